/*
 * Works out the theme's seed colour from the playing artwork and falls back to the user's seed.
 * Setters ignore unchanged values; a new source is answered from the cache or by a detached load,
 * and recompute then signals only if the effective seed really differs. A generation counter makes
 * loads for earlier sources drop their results. Prefetching the next seed waits until the current
 * one has finished loading.
 */
#include "theme/dynamic_accent_cells.h"

#include "common/detached_task.h"

namespace tarlo {

std::optional<QString> playingArtworkSource(const PlayingArtwork& playing,
                                            const std::function<SongCoverLookup(const QString&)>& songCover,
                                            const std::function<bool(const QUrl&)>& radioArtAllowed)
{
    // Radio mode never falls back to a song's cover: missing or refused station art means no
    // source at all.
    if (playing.isRadioMode) {
        const QString art = playing.radioArtUrl.value_or(QString()).trimmed();
        if (art.isEmpty()) {
            return std::nullopt;
        }
        const QUrl url(art, QUrl::StrictMode);
        // An address without a scheme, such as "art.png", is refused, and so is every address when
        // no permission callback is set.
        if (!url.isValid() || url.scheme().isEmpty() || !radioArtAllowed || !radioArtAllowed(url)) {
            return std::nullopt;
        }
        return QStringLiteral("url:") + art;
    }
    const QString songId = playing.currentSongId.value_or(QString()).trimmed();
    if (songId.isEmpty() || !songCover) {
        return std::nullopt;
    }
    const SongCoverLookup row = songCover(songId);
    // Pending differs from no source: pending keeps the previous seed on screen, while no source
    // drops it.
    if (row.loading) {
        return kPendingArtworkSource;
    }
    const QString cover = row.coverArt.value_or(QString()).trimmed();
    if (cover.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("id:") + cover;
}

bool coverColourFetchAllowed(bool prefetchNextOnMobileData, NetworkType type, std::optional<bool> metered)
{
    if (type == NetworkType::offline) {
        return false;
    }
    // The user's setting overrides both the cellular and the metered test. An unknown metered
    // state counts as unmetered, so Wi-Fi with no answer is allowed.
    return prefetchNextOnMobileData || (type != NetworkType::cellular && !metered.value_or(false));
}

DynamicAccentCells::DynamicAccentCells(std::shared_ptr<DynamicAccentColorCache> cache, QObject* parent)
    : QObject(parent)
    , cache_(std::move(cache))
{
}

DynamicAccentCells::~DynamicAccentCells() = default;

void DynamicAccentCells::setEnabled(bool enabled)
{
    if (enabled_ != enabled) {
        enabled_ = enabled;
        sourceChanged();
    }
}

void DynamicAccentCells::setUserSeed(std::optional<qint64> seed)
{
    if (userSeed_ != seed) {
        userSeed_ = seed;
        recompute();
    }
}

void DynamicAccentCells::setPlayingSource(std::optional<QString> key)
{
    if (playing_ != key) {
        playing_ = std::move(key);
        sourceChanged();
    }
}

void DynamicAccentCells::setNextSource(std::optional<QString> key)
{
    if (next_ != key) {
        next_ = std::move(key);
        maybePrefetch();
    }
}

void DynamicAccentCells::setFetchAllowed(bool allowed)
{
    if (fetchAllowed_ != allowed) {
        fetchAllowed_ = allowed;
        emit fetchAllowedChanged();
        maybePrefetch();
    }
}

void DynamicAccentCells::sourceChanged()
{
    const std::optional<QString> key = source();
    if (key == currentSource_) {
        return;
    }
    currentSource_ = key;
    // Raised on every source change, also when the source is cleared or cached, so an older load
    // that ends later cannot overwrite the new state.
    const quint64 generation = ++generation_;
    dynamicError_ = false;
    if (!key) {
        dynamicValue_.reset();
        loading_ = false;
    } else if (*key == kPendingArtworkSource) {
        loading_ = true; // never completes: the previous seed stays
    } else if (const std::optional<Argb> stored = cache_->valueFor(*key)) {
        dynamicValue_ = stored;
        loading_ = false;
    } else {
        // The old dynamicValue_ stays, so the theme keeps its colour while loading. The flag is
        // set before the launch because QCoro tasks start at once and loadSeed may already clear
        // it.
        loading_ = true;
        launchDetached(loadSeed(*key, generation), QStringLiteral("artwork seed"));
    }
    recompute();
    maybePrefetch();
}

QCoro::Task<void> DynamicAccentCells::loadSeed(QString key, quint64 generation)
{
    // Taken before the first co_await, since this object may be destroyed during the wait. The
    // expiry test below must stay first, as reading generation_ touches the object.
    const std::weak_ptr<void> alive = alive_;
    std::optional<Argb> seed;
    bool failed = false;
    const std::shared_ptr<DynamicAccentColorCache> cache = cache_; // outlives this object while loading
    try {
        seed = co_await cache->seedFor(key);
    } catch (...) {
        failed = true;
    }
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    dynamicValue_ = seed;
    dynamicError_ = failed;
    loading_ = false;
    recompute();
    maybePrefetch();
}

void DynamicAccentCells::recompute()
{
    std::optional<qint64> seed;
    if (!dynamicError_ && dynamicValue_) {
        seed = qint64(*dynamicValue_);
    }
    // After an empty or failed load the cache may hold the seed by now through another request.
    // The pending key names no artwork, so it is not looked up.
    if (!seed && currentSource_ && *currentSource_ != kPendingArtworkSource) {
        if (const std::optional<Argb> cached = cache_->valueFor(*currentSource_)) {
            seed = qint64(*cached);
        }
    }
    if (!seed) {
        seed = userSeed_;
    }
    if (seed != effective_) {
        effective_ = seed;
        emit effectiveSeedChanged();
    }
}

void DynamicAccentCells::maybePrefetch()
{
    if (!enabled_ || !fetchAllowed_ || !next_ || next_->trimmed().isEmpty() || next_ == currentSource_) {
        return;
    }
    if (loading_) {
        return; // the current artwork goes first
    }
    // A key whose load found nothing is neither stored nor in flight, so it is requested again on
    // a later call.
    if (cache_->valueFor(*next_) || cache_->inFlight(*next_)) {
        return;
    }
    launchDetached(prefetch(*next_), QStringLiteral("next artwork seed"));
}

QCoro::Task<void> DynamicAccentCells::prefetch(QString key)
{
    // The local copy keeps the cache alive during the wait. No member is touched afterwards, so no
    // lifetime check is needed here.
    const std::shared_ptr<DynamicAccentColorCache> cache = cache_;
    try {
        co_await cache->seedFor(key);
    } catch (...) {
        // Ignored: the key is tried again when it plays.
    }
}

} // namespace tarlo
