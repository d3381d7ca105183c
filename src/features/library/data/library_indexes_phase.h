#pragma once

#include "features/library/data/database_library_sync_engine.h"
#include "features/library/data/library_sync_freshness.h"

namespace tarlo {

// The incremental catalogue run: the server's artist index (or, where it is
// unusable, a bounded stand-in) tells which artists to verify, one bounded
// window per run, resumed from the sync metadata; new albums come from the
// newest-album probe.
QCoro::Task<LibrarySyncState> runIndexesPhase(DatabaseLibrarySyncEngine& engine, CatalogPassContext& context);
LibrarySyncPhases::CatalogBody indexesCursorPhase();

struct ArtistVerificationOrder {
    QStringList artistIds; // new, changed, gone, unchanged
    qsizetype urgentCount = 0;
};
QCoro::Task<ArtistVerificationOrder> orderArtistsForVerification(DatabaseLibrarySyncEngine& engine,
                                                                  IndexArtists serverArtists);

// Trimmed ids of the sequences in order, each at its first occurrence.
QStringList mergeUniqueIds(const QList<QStringList>& sequences);

} // namespace tarlo
