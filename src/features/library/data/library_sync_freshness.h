#pragma once

#include "api/models/browse_models.h"
#include "features/library/data/database_library_sync_engine.h"

#include <QHash>

namespace tarlo {

// The artists of an index by trimmed id, in the index's order; blank ids
// are skipped and a later artist with the same id replaces the earlier one.
struct IndexArtists {
    QStringList ids;
    QHash<QString, Artist> byId;
    void insert(const Artist& artist);
};
IndexArtists indexArtistsById(const Indexes& indexes);
// SHA-1 (lower-case hex) of the trimmed, non-blank, distinct ids, sorted
// and joined with "\n".
QString artistIdsFingerprint(const QStringList& ids);
QString indexesFingerprint(const Indexes& indexes);

// The state with fresh hydration figures; drops the evidence of albums
// that no longer wait or whose fingerprint changed.
QCoro::Task<LibrarySyncState> refreshHydrationState(DatabaseLibrarySyncEngine& engine, LibrarySyncState state,
                                                    QStringList unhydratedIds, SyncRunMetrics& metrics,
                                                    std::optional<qint64> catalogGeneration = std::nullopt,
                                                    std::optional<qint64> candidateServerId = std::nullopt);
// The end of a hydration-only catalogue pass: the freshness verdict.
QCoro::Task<LibrarySyncState> finishHydrationPass(DatabaseLibrarySyncEngine& engine, LibrarySyncState state,
                                                  SyncRunMetrics& metrics);

LibrarySyncPhases::HydrationRefresh hydrationRefreshPhase();
// The probe run: one getIndexes with the stored cursor tells whether the
// catalogue changed.
LibrarySyncPhases::TrackedRun catalogProbePhase();

} // namespace tarlo
