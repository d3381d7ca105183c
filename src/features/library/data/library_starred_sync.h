#pragma once

#include "features/library/data/database_library_sync_engine.h"

namespace tarlo {

// The starred run: the server's likes brought in line with the local ones
// without losing a like the server has not received yet, and without
// unstarring an item on one incomplete answer.
LibrarySyncPhases::TrackedRun starredSyncPhase();

// The body of the starred run; throws SyncCancelledException after a
// cancel and any failure of the request or the transaction.
QCoro::Task<void> syncStarredContentStrict(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics);

// Hands pending likes of songs from outside the library to the engine's
// relink callback, then clears those likes locally. Never throws.
QCoro::Task<void> relinkRemoteSongLikes(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics);

} // namespace tarlo
