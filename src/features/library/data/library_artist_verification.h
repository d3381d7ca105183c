#pragma once

#include "features/library/data/database_library_sync_engine.h"

namespace tarlo {

// One window of artists fetched with getArtist, several at a time.
struct ArtistBatchFetch {
    QList<Artist> artists; // window order, failed ids left out
    QSet<QString> failedIds;
    // What stopped the window early; rethrown by the caller after the
    // window's writes.
    std::exception_ptr fatalError;
};

struct ArtistBatchApply {
    QStringList unchangedAlbumIds; // written and confirmed hydrated
    bool catalogArtistFetched = false;
};

// The phase's current state, with processed counted up per artist.
struct ArtistBatchProgress {
    SyncProgressCallback onProgress;
    LibrarySyncState state;
};

// Workers: 4, or 2 on a metered connection, never more than the plan lets
// run at once (at least 2).
int artistDetailConcurrency(const DatabaseLibrarySyncEngine& engine);

QCoro::Task<ArtistBatchFetch> fetchArtistBatch(DatabaseLibrarySyncEngine& engine, QStringList ids,
                                               SyncRunMetrics& metrics, ArtistBatchProgress& progress);
// Writes the changed artists and albums in one transaction, with the
// pending verification record when one is given.
QCoro::Task<ArtistBatchApply> applyArtistBatch(DatabaseLibrarySyncEngine& engine, QList<Artist> artists,
                                               SyncRunMetrics& metrics, ArtistBatchProgress& progress,
                                               QDateTime snapshotStartedAt,
                                               std::optional<SyncMetadataUpdates> pendingRecord);

bool artistNeedsWrite(const ArtistsTableData& row, const Artist& artist);

} // namespace tarlo
