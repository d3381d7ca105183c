// Large deletions of a candidate generation wait for the user's
// confirmation of exactly what would go.

#include "features/library/data/catalog_candidate_pipeline.h"

#include "database/rules/library_sync_state_rules.h"

namespace tarlo {

// The test multiplies instead of dividing, so no fraction is lost to integer rounding. With 95
// local albums, 9 deletions give 90 and pass, while 10 give 100 and count as large. Exactly a
// tenth still passes, and a local count of zero makes a single deletion large. Songs have a fixed
// limit instead: 500 pass, 501 do not.
bool isLargeDeletion(qint64 localAlbumCount, qint64 localArtistCount, const CatalogDeletions& deletions)
{
    return 10 * static_cast<qint64>(deletions.artistIds.size()) > localArtistCount ||
           10 * static_cast<qint64>(deletions.albumIds.size()) > localAlbumCount || deletions.songIds.size() > 500;
}

QString deletionFingerprint(qint64 generation, const QDateTime& collectionStart, const CatalogDeletions& deletions)
{
    return deletionCandidate(generation, collectionStart, deletions.artistIds, deletions.albumIds, deletions.songIds)
        .fingerprint;
}

QCoro::Task<bool> checkDeletionConfirmation(DatabaseLibrarySyncEngine& engine, qint64 localAlbumCount,
                                            qint64 localArtistCount, QDateTime collectionStart,
                                            std::optional<qint64> confirmedCount, qint64 generation,
                                            LibrarySyncDao::StateRow stored, qint64 serverId,
                                            CatalogDeletions deletions, SyncRunMetrics& metrics)
{
    if (deletions.isEmpty() || !isLargeDeletion(localAlbumCount, localArtistCount, deletions)) {
        co_return true;
    }
    const DeletionCandidate held = deletionCandidate(generation, collectionStart, deletions.artistIds,
                                                     deletions.albumIds, deletions.songIds);
    // The confirmed count alone is not enough, because another set of ids can have the same size.
    // The stored fingerprint must also match the one computed now. An absent confirmation never
    // equals a count.
    if (confirmedCount == held.count && stored.deletionCandidateFingerprint == held.fingerprint &&
        stored.deletionCandidateCount == held.count) {
        co_return true;
    }
    // Storing the candidate is what allows a later call to match it. A large deletion that differs
    // from the stored one is therefore refused, even when a count was confirmed.
    LibrarySyncStateTableCompanion change;
    change.serverId = serverId;
    change.deletionCandidateFingerprint = std::optional<QString>(held.fingerprint);
    change.deletionCandidateCount = held.count;
    LibrarySyncDao& sync = engine.database().librarySyncDao();
    co_await sync.upsertSyncState(change, metrics.handles.writeScope);
    co_return false;
}

QCoro::Task<bool> candidateGenerationChanged(DatabaseLibrarySyncEngine& engine, qint64 generation, qint64 serverId,
                                             SyncRunMetrics& metrics)
{
    LibrarySyncDao& sync = engine.database().librarySyncDao();
    // The row is read again here, since the generation passed in may have been overtaken while the
    // caller was suspended.
    const LibrarySyncDao::StateRow row = co_await sync.ensureSyncState(serverId, metrics.handles.writeScope);
    co_return row.candidateGeneration != generation;
}

} // namespace tarlo
