/*
 * Tracks which albums are still pending and turns each change into a published state. Every
 * publishing method copies the last state, changes some fields and goes through publish, so fields
 * it does not name carry over. total_ stays fixed, while giving albums up lowers only the
 * remaining count.
 */
#include "features/library/data/album_hydration_progress.h"

namespace tarlo {

AlbumHydrationProgress::AlbumHydrationProgress(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics,
                                               LibrarySyncState state, SyncProgressCallback onProgress,
                                               QSet<QString> pendingIds, QStringList priorityIds, qint64 total)
    : engine_(engine)
    , metrics_(metrics)
    , state_(std::move(state))
    , onProgress_(std::move(onProgress))
    , pendingIds_(std::move(pendingIds))
    , priorityIds_(std::move(priorityIds))
    , total_(total)
    , remaining_(total)
{
    // Throughput is measured from construction, so time spent in the bulk song search counts too.
    started_.start();
}

void AlbumHydrationProgress::publish(LibrarySyncState state)
{
    // Stored before the callback runs and even without one, so state() returns the latest state
    // with metrics.
    state_ = withMetrics(state, metrics_);
    if (onProgress_) {
        onProgress_(state_);
    }
}

void AlbumHydrationProgress::publishProgress(const QStringList& hydratedIds)
{
    // Runs even for an empty list. If it throws, no count has changed yet.
    engine_.ensureNetworkAllowed(metrics_);
    if (hydratedIds.isEmpty()) {
        return;
    }
    hydrated_ += hydratedIds.size();
    remaining_ -= hydratedIds.size();
    for (const QString& id : hydratedIds) {
        pendingIds_.remove(id);
        priorityIds_.removeOne(id);
    }
    const qint64 elapsedMs = started_.elapsed();
    // 40 albums after 8000 ms give 5.0 per second; an elapsed time of 0 gives 0.0 instead of a
    // division by zero.
    const double throughput =
        elapsedMs > 0 ? static_cast<double>(hydrated_) / (static_cast<double>(elapsedMs) / 1000.0) : 0.0;
    metrics_.hydrationAlbumsPerSecond = throughput;
    publish(state_.copyWith({.metadataReady = true,
                             .isHydrating = true,
                             .processed = hydrated_,
                             .total = total_,
                             .hydratedAlbums = hydrated_,
                             .pendingHydrationCount = std::max<qint64>(0, remaining_),
                             .hydrationThroughputAlbumsPerSecond = throughput}));
}

void AlbumHydrationProgress::publishSongIndexProgress(qint64 songsScanned)
{
    publish(state_.copyWith({.metadataReady = true,
                             .isHydrating = true,
                             .fastPathActive = true,
                             .songIndexEntriesScanned = songsScanned}));
}

void AlbumHydrationProgress::giveUp(const QString& id)
{
    // An id that is no longer pending is ignored, so repeated calls lower the count once.
    if (pendingIds_.remove(id)) {
        priorityIds_.removeOne(id);
        remaining_ -= 1;
    }
}

void AlbumHydrationProgress::publishPending()
{
    publish(state_.copyWith(
        {.metadataReady = true, .isHydrating = true, .pendingHydrationCount = std::max<qint64>(0, remaining_)}));
}

void AlbumHydrationProgress::publishFastPath(bool active)
{
    publish(state_.copyWith({.metadataReady = true, .isHydrating = true, .fastPathActive = active}));
}

void AlbumHydrationProgress::addCarriedForward(qint64 count)
{
    // Changes the stored state without publishing; the next publish carries it.
    state_.carriedForwardEntityCount += count;
}

} // namespace tarlo
