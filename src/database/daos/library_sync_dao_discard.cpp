/*
 * Drops a repair candidate that waits for deletion confirmation: its generation's candidate rows,
 * the server's matching repair work and the candidate columns of the sync state. The checks and
 * the deletions share one transaction, so a discard is never left half done.
 */
#include "database/daos/dao_support.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/tarlo_database.h"

namespace tarlo {

QCoro::Task<bool> LibrarySyncDao::discardRepairCandidate(qint64 serverId, qint64 generation)
{
    const QDateTime at = now();
    TarloDatabase* database = &database_;
    auto body = [database, serverId, generation, at](DatabaseTransaction& tx) -> QCoro::Task<bool> {
        // A second DAO bound to tx keeps these reads in the same transaction as the deletions
        // below.
        LibrarySyncDao dao(*database, tx);
        const StateRow state = co_await dao.ensureSyncState(serverId);
        // A server with no candidate stops here too, because an empty optional never equals a
        // filled one. If generation 7 is stored, a call for 6 returns false and deletes nothing.
        if (state.candidateGeneration != std::optional<qint64>(generation)
            || state.candidateStatus != SyncCandidateStatus::awaitingDeletionConfirmation) {
            co_return false;
        }
        const std::optional<LeaseRow> lease = co_await dao.getExecutionLease(serverId);
        // Only a lease that ends after the time taken at entry blocks the discard; one that ends
        // exactly then does not.
        if (lease && lease->expiresAt > at) {
            co_return false;
        }
        co_await LibrarySyncCandidateDao(*database, tx).deleteGeneration(serverId, generation);
        // The work rows are matched by server, not by generation, and a fullRepair row in any
        // status outside the three listed stays.
        auto clear = [serverId](Connection& c) {
            executeStatement(c,
                             QStringLiteral("DELETE FROM library_sync_work WHERE server_id = ? AND kind = 'fullRepair' "
                                            "AND status IN ('awaitingConfirmation', 'queued', 'failed')"),
                             {serverId});
            executeStatement(c,
                             QStringLiteral("UPDATE library_sync_state SET candidate_generation = NULL, "
                                            "candidate_status = NULL, candidate_started_at = NULL, "
                                            "deletion_candidate_fingerprint = NULL, candidate_carried_forward_count = 0, "
                                            "deletion_candidate_count = 0 WHERE server_id = ?"),
                             {serverId});
        };
        co_await tx.write(clear);
        co_return true;
    };
    // When this DAO already belongs to a transaction, the body runs through that one, so it shares
    // the fate of the caller's other changes.
    if (transaction_) {
        co_return co_await transaction_->transaction(body);
    }
    co_return co_await database_.transaction(body);
}

} // namespace tarlo
