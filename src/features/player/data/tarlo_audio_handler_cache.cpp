#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/tarlo_audio_handler_cache.h"
#include "features/player/data/playback_clock.h"

#include "common/app_logger.h"
#include "database/daos/play_queue_dao.h"
#include "features/downloads/data/rolling_cache_manager.h"

namespace tarlo {

PlaybackCache::PlaybackCache(Deps deps)
    : deps_(std::move(deps))
{
}

PlaybackCache::~PlaybackCache() = default;

void PlaybackCache::keepFullyCachedOnly(const std::optional<QString>& songId)
{
    const bool wasComplete = songId && fullyCached_.contains(*songId);
    fullyCached_.clear();
    if (wasComplete) {
        fullyCached_.insert(*songId);
    }
}

void PlaybackCache::registerSidecarSource(const SongsTableData& row, const QUrl& uri)
{
    sidecarRows_.insert(row.id, row);
    sidecarUris_.insert(row.id, uri);
}

std::optional<std::pair<SongsTableData, QUrl>> PlaybackCache::sidecarSource(const QString& songId) const
{
    const auto row = sidecarRows_.constFind(songId);
    const auto uri = sidecarUris_.constFind(songId);
    if (row == sidecarRows_.constEnd() || uri == sidecarUris_.constEnd()) {
        return std::nullopt;
    }
    return std::make_pair(*row, *uri);
}

bool PlaybackCache::hasSidecarSource(const QString& songId) const
{
    return sidecarRows_.contains(songId) && sidecarUris_.contains(songId);
}

const SongsTableData* PlaybackCache::sidecarRow(const QString& songId) const
{
    const auto it = sidecarRows_.constFind(songId);
    return it == sidecarRows_.constEnd() ? nullptr : &*it;
}

void PlaybackCache::clearSidecarSources()
{
    sidecarRows_.clear();
    sidecarUris_.clear();
    activities_.clear();
}

void PlaybackCache::noteActivity(const QString& path, const QString& songId, double progress)
{
    bool found = false;
    for (auto& activity : activities_) {
        if (activity.path == path) {
            activity.songId = songId;
            activity.progress = progress;
            found = true;
        }
    }
    if (!found) {
        activities_.append(CacheActivity{path, songId, progress});
    }
}

void PlaybackCache::clearActivity(const QString& path)
{
    for (int i = int(activities_.size()) - 1; i >= 0; --i) {
        if (activities_[i].path == path) {
            activities_.removeAt(i);
        }
    }
}

void PlaybackCache::forgetPrefetch()
{
    lastPrefetchKey_.reset();
    prefetchRetryBlock_.reset();
}

bool PlaybackCache::prefetchHeldBack(const QString& key) const
{
    return lastPrefetchKey_ == key
        || (prefetchRetryBlock_ && prefetchRetryBlock_->first == key && deps_.clock->nowMs() < prefetchRetryBlock_->second);
}

void PlaybackCache::prefetchEnded(const QString& songId, const std::optional<QString>& currentSongId)
{
    if (!lastPrefetchKey_ || !lastPrefetchKey_->endsWith(QLatin1Char('>') + songId)) {
        return;
    }
    const QString key = *lastPrefetchKey_;
    lastPrefetchKey_.reset();
    if (currentSongId && key.startsWith(*currentSongId + QLatin1Char('>'))) {
        prefetchRetryBlock_ = std::make_pair(key, deps_.clock->nowMs() + kPrefetchRetryDelayMs);
    }
}

bool PlaybackCache::probeMatches(const QString& songId, const QString& path) const
{
    return probe_ && probe_->songId == songId && probe_->path == path;
}

bool PlaybackCache::beginProbe(const QString& songId, const QString& path, bool retry)
{
    if (!probeMatches(songId, path)) {
        probe_ = CachedExtentProbe{songId, path, std::nullopt, false, std::nullopt, 0};
    }
    if (!retry && probe_->failures >= kProbeFailureLimit) {
        probe_->failures = 0;
    }
    const qint64 now = deps_.clock->nowMs();
    if (probe_->inFlight || (probe_->startedAtMs && now - *probe_->startedAtMs < kProbeIntervalMs)) {
        return false;
    }
    probe_->inFlight = true;
    probe_->startedAtMs = now;
    ++probeCount_;
    return true;
}

bool PlaybackCache::takeProbeResult(const QString& songId, const QString& path, OptMicros extent)
{
    if (!probeMatches(songId, path)) {
        return false;
    }
    probe_->inFlight = false;
    if (!extent || (probe_->bestExtent && *extent <= *probe_->bestExtent)) {
        ++probe_->failures;
    } else {
        probe_->bestExtent = extent;
        probe_->failures = 0;
    }
    return true;
}

bool PlaybackCache::dropProbeUnless(const std::optional<QString>& songId)
{
    if (!probe_ || probe_->songId == songId) {
        return false;
    }
    probe_.reset();
    return true;
}

bool PlaybackCache::probeRetryPending() const
{
    return probeRetryTimer_ && probeRetryTimer_->isActive();
}

void PlaybackCache::cancelProbeRetry()
{
    if (probeRetryTimer_) {
        probeRetryTimer_->cancel();
    }
}

void PlaybackCache::scheduleProbeRetry(std::function<void()> retry)
{
    if (!probeRetryTimer_) {
        probeRetryTimer_ = deps_.clock->createTimer();
    }
    probeRetryTimer_->start(std::chrono::milliseconds(kProbeIntervalMs), std::move(retry));
}

QCoro::Task<void> PlaybackCache::startupMaintenance() const
{
    if (!startupMaintenance_) {
        co_return;
    }
    auto run = *startupMaintenance_;
    co_await run.wait();
}

QSet<QString> TarloAudioHandler::protectedCacheSongIds()
{
    QSet<QString> ids;
    if (const auto item = currentEntry().item) {
        ids.insert(canonicalSongId(item->id));
        for (const auto& other : {queue_.nextSongIdFor(item->id), queue_.previousSongIdFor(item->id)}) {
            if (other) {
                ids.insert(canonicalSongId(*other));
            }
        }
    }
    // A song the decks may still open is kept whatever its place: the
    // window's items and both decks' sources that name a rolling file.
    RollingCacheManager* cache = inputs_.rollingCache;
    if (!cache) {
        return ids;
    }
    auto namesRollingFile = [cache](const QVariant& path) {
        return path.isValid() && !path.isNull() && cache->isRollingFilePath(path.toString());
    };
    for (const auto& item : queue_.window().items()) {
        if (namesRollingFile(item.extras.value(QString::fromUtf8("cachedFilePath")))
            || namesRollingFile(item.extras.value(QString::fromUtf8("sidecarCacheFilePath")))) {
            ids.insert(canonicalSongId(item.id));
        }
    }
    for (PlaybackDeck* deck : {player_.get(), secondDeck_.get()}) {
        if (!deck) {
            continue;
        }
        for (const auto& source : deck->sequence()) {
            const auto* uriSource = dynamic_cast<const UriAudioSource*>(source.get());
            if (!uriSource || !source->tag.canConvert<PlaybackQueueItem>()) {
                continue;
            }
            const QUrl uri = uriSource->uriValue;
            if (uri.isLocalFile() && cache->isRollingFilePath(uri.toLocalFile())) {
                ids.insert(canonicalSongId(source->tag.value<PlaybackQueueItem>().id));
            }
        }
    }
    return ids;
}

QCoro::Task<void> TarloAudioHandler::evictCutRollingCacheHook(QString songId)
{
    // Whatever the database says, the cut file is not the whole song.
    cache_.forgetFullyCached(songId);
    cache_.forgetFullyCached(canonicalSongId(songId));
    if (RollingCacheManager* cache = inputs_.rollingCache) {
        co_await cache->evictRollingSong(songId);
    }
}

QCoro::Task<void> TarloAudioHandler::startupCacheMaintenance()
{
    return cache_.startupMaintenance();
}

QCoro::Task<void> TarloAudioHandler::runStartupCacheMaintenance()
{
    RollingCacheManager* cache = inputs_.rollingCache;
    if (!cache) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    std::exception_ptr failure;
    try {
        co_await cache->pruneRollingEntries();
        co_await cache->prunePermanentMissing();
        co_await cache->sweepOrphans();
        if (!self || disposed_) {
            co_return;
        }
        QSet<QString> keep;
        if (inputs_.playQueueDao) {
            const auto songs = co_await inputs_.playQueueDao->getQueueSongs();
            const auto state = co_await inputs_.playQueueDao->getQueueState();
            if (!self || disposed_) {
                co_return;
            }
            if (!songs.isEmpty()) {
                const int count = int(songs.size());
                const int index = std::clamp(int(state && state->currentIndex ? *state->currentIndex : 0), 0, count - 1);
                const RepeatMode repeat = state ? state->repeatMode : RepeatMode::off;
                keep.insert(canonicalSongId(songs[index].id));
                if (repeat != RepeatMode::one) {
                    if (index + 1 < count) {
                        keep.insert(canonicalSongId(songs[index + 1].id));
                    } else if (repeat == RepeatMode::all) {
                        keep.insert(canonicalSongId(songs.first().id));
                    }
                }
            }
        }
        // Taken after the reads: the user may have picked a song meanwhile,
        // and a load that has not shown its song yet still names it.
        keep.unite(protectedCacheSongIds());
        if (loading_.loadingSongId()) {
            keep.insert(canonicalSongId(*loading_.loadingSongId()));
        }
        const qint64 budget = inputs_.rollingCacheBudgetBytes();
        co_await cache->enforceBudget(keep, budget);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning(playbackWarning(QString::fromUtf8("Cache maintenance failed during startup: "), failure));
    }
}

} // namespace tarlo
