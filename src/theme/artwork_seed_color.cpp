/*
 * Follows one cover's seed through a cached lookup or a detached load, and reports the outcome
 * through changed(). recompute() runs at construction and on both accent signals; it raises
 * generation_, so a load still running from an earlier call loses its right to settle.
 */
#include "theme/artwork_seed_color.h"

#include "common/detached_task.h"

namespace tarlo {

ArtworkSeedColor::ArtworkSeedColor(DynamicAccentCells& accent, QString coverArtId, int size, QObject* parent)
    : QObject(parent)
    , accent_(&accent)
    , cache_(accent.sharedCache())
    , coverArtId_(std::move(coverArtId))
    , size_(size)
{
    connect(&accent, &DynamicAccentCells::fetchAllowedChanged, this, &ArtworkSeedColor::recompute);
    connect(&accent, &DynamicAccentCells::artworkSourcesChanged, this, &ArtworkSeedColor::recompute);
    recompute();
}

ArtworkSeedColor::~ArtworkSeedColor() = default;

void ArtworkSeedColor::recompute()
{
    const quint64 generation = ++generation_;
    // The cache is asked before the permission, so a known seed shows even while fetching is not
    // allowed.
    if (const std::optional<Argb> cached = cache_->cachedSeedForArtwork(coverArtId_, size_)) {
        settle(cached);
        return;
    }
    if (!accent_ || !accent_->fetchAllowed()) {
        settle(std::nullopt);
        return;
    }
    if (!loading_) {
        loading_ = true;
        emit changed();
    }
    launchDetached(load(artworkSourceKey(coverArtId_, size_), generation), QStringLiteral("cover seed"));
}

QCoro::Task<void> ArtworkSeedColor::load(QString key, quint64 generation)
{
    const std::weak_ptr<void> alive = alive_;
    const std::shared_ptr<DynamicAccentColorCache> cache = cache_; // outlives this object while loading
    std::optional<Argb> seed;
    try {
        seed = co_await cache->seedFor(key);
    } catch (...) {
        // No seed: the view keeps its own surface.
    }
    // Order matters: generation_ is a member and may be read only once the object is known to be
    // alive.
    if (alive.expired() || generation != generation_) {
        co_return;
    }
    settle(seed);
}

void ArtworkSeedColor::settle(std::optional<Argb> seed)
{
    // Leaving the loading state is a change in itself, so a load that ends without a seed is
    // announced too.
    if (loading_ || seed != seed_) {
        loading_ = false;
        seed_ = seed;
        emit changed();
    }
}

} // namespace tarlo
