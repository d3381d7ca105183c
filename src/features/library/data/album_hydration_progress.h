#pragma once

#include "features/library/data/database_library_sync_engine.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>

namespace tarlo {

// The pending-album bookkeeping of the hydration phase and the two states it
// publishes while albums get their details.
class AlbumHydrationProgress {
public:
    AlbumHydrationProgress(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics, LibrarySyncState state,
                           SyncProgressCallback onProgress, QSet<QString> pendingIds, QStringList priorityIds,
                           qint64 total);

    // Passes the network checkpoint (which may throw), then counts the
    // albums of the last batch and publishes the progress.
    void publishProgress(const QStringList& hydratedIds);
    void publishSongIndexProgress(qint64 songsScanned);
    // An album given up for this run: not tried again, no longer counted
    // as remaining.
    void giveUp(const QString& id);
    // The remaining count after albums were given up.
    void publishPending();
    void publishFastPath(bool active);
    void addCarriedForward(qint64 count);
    // With the run's metrics applied.
    void publish(LibrarySyncState state);

    const LibrarySyncState& state() const { return state_; }
    qint64 hydrated() const { return hydrated_; }
    qint64 remaining() const { return remaining_; }
    const QSet<QString>& pendingIds() const { return pendingIds_; }
    const QStringList& priorityIds() const { return priorityIds_; }

private:

    DatabaseLibrarySyncEngine& engine_;
    SyncRunMetrics& metrics_;
    LibrarySyncState state_;
    SyncProgressCallback onProgress_;
    QSet<QString> pendingIds_;
    QStringList priorityIds_;
    qint64 total_ = 0;
    qint64 hydrated_ = 0;
    qint64 remaining_ = 0;
    QElapsedTimer started_;
};

} // namespace tarlo
