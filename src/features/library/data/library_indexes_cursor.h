#pragma once

#include "features/library/data/database_library_sync_engine.h"

namespace tarlo {

// After a full snapshot (or a finished hydration pass): the index's time
// becomes the cursor and the library counts as current. Only the errors
// that stop a run propagate; a missing or failing index leaves the library
// current with the index marked unusable.
QCoro::Task<void> establishIndexesCursor(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics);

// A list endpoint the server does not offer: not found, or HTTP 404 or 501.
bool isEndpointUnavailable(const std::exception_ptr& error);

// The metadata update of a pending verification, and the one that clears it.
SyncMetadataUpdates pendingIndexesMetadata(const QStringList& orderedArtistIds, std::optional<QDateTime> cursor,
                                           const QString& fingerprint, qint64 offset);
SyncMetadataUpdates clearedPendingIndexes();

} // namespace tarlo
