#pragma once

#include "common/ordered_json.h"
#include "database/rules/library_recovery_review_rules.h"
#include "database/rules/library_sync_execution_lease_rules.h"
#include "database/rules/library_sync_run_rules.h"
#include "database/rules/library_sync_state_rules.h"
#include "database/rules/library_sync_work_rules.h"
#include "database/sync_lease_owner_lock.h"
#include "database/tables/library_recovery_review_table.h"
#include "database/tables/library_scan_observation_table.h"
#include "database/tables/library_sync_operation_ledger_table.h"
#include "database/tables/songs_table.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// What filing a run answers: the request the plan joined or created.
struct EnqueuedRunRequest {
    qint64 id = 0;
    bool operator==(const EnqueuedRunRequest&) const = default;
};

// The library-sync bookkeeping: the execution lease, the work queue, the
// per-server sync state, the scan observation and the run requests,
// attempts and outcomes. The statements are the row rules of those tables;
// this object runs them on the database.
//
// Every operation that a sync run calls takes the run's scope (its
// SyncWriteFence) and hands it to the database: a write under a lease that
// was taken over fails with SyncLeaseLostException and changes nothing.
// Built over an open transaction, the operations run inside it and the
// transaction's own scope applies; the scope arguments are then unused.
// The lease operations themselves are never fenced: they are how a holder
// gets, keeps and gives up the lease.
class LibrarySyncDao {
public:
    using Clock = std::function<QDateTime()>;
    using WorkRow = LibrarySyncWorkTableData;
    using StateRow = LibrarySyncStateTableData;
    using LeaseRow = LibrarySyncExecutionLeaseTableData;
    using ScanRow = LibraryScanObservationTableData;
    using AttemptRow = LibrarySyncRunAttemptTableData;

    // The clock gives "now" where an operation takes none (UTC now unless
    // given).
    explicit LibrarySyncDao(TarloDatabase& database, Clock clock = {});
    LibrarySyncDao(TarloDatabase& database, DatabaseTransaction& transaction, Clock clock = {});

    // The database's definitions of the tables this object keeps.
    const LibrarySyncStateTable& librarySyncStateTable() const;
    const LibrarySyncWorkTable& librarySyncWorkTable() const;
    const LibrarySyncLocalMutationsTable& librarySyncLocalMutationsTable() const;
    const StarredAbsenceCandidatesTable& starredAbsenceCandidatesTable() const;
    const LibrarySyncOperationLedgerTable& librarySyncOperationLedgerTable() const;
    const LibrarySyncExecutionLeaseTable& librarySyncExecutionLeaseTable() const;
    const LibrarySyncRunRequestTable& librarySyncRunRequestTable() const;
    const LibrarySyncRunAttemptTable& librarySyncRunAttemptTable() const;
    const LibrarySyncRunOutcomeTable& librarySyncRunOutcomeTable() const;
    const LibraryScanObservationTable& libraryScanObservationTable() const;
    const LibraryRecoveryReviewTable& libraryRecoveryReviewTable() const;

    // ---- Execution lease ----
    // Takes or renews the lease for 600 s; true when the caller holds it
    // afterwards. Taking it from another token puts that holder's running
    // work and runs back into the queue, in the same transaction.
    QCoro::Task<bool> acquireExecutionLease(qint64 serverId, QString ownerToken, SyncLeaseOwnerKind ownerKind,
                                            QDateTime now);
    // As acquireExecutionLease, holding the owner lock that shows this
    // process alive: a process killed while it holds the lease leaves a row
    // that the next taker may take at once. Keep the lock until the lease
    // is released.
    struct ExecutionLeaseGrant {
        bool held = false;
        // None when not held, or when the database file takes no lock.
        std::shared_ptr<SyncLeaseOwnerLock> ownerLock;
    };
    QCoro::Task<ExecutionLeaseGrant> takeExecutionLease(qint64 serverId, QString ownerToken,
                                                        SyncLeaseOwnerKind ownerKind, QDateTime now);
    // The heartbeat: true when exactly the holder's row moved on.
    QCoro::Task<bool> renewExecutionLease(qint64 serverId, QString ownerToken, QDateTime now);
    // Rows deleted (0 or 1); another holder's row is left alone.
    QCoro::Task<int> releaseExecutionLease(qint64 serverId, QString ownerToken);
    // Lifts the lease that sign-out left, whoever's token it carries.
    QCoro::Task<int> releaseSignOutLease(qint64 serverId);
    // Sign-out blocks runs of every configured server for 900 s.
    QCoro::Task<void> writeSignOutLease(QDateTime now);
    QCoro::Task<std::optional<LeaseRow>> getExecutionLease(qint64 serverId, ScopePtr scope = {});

    // ---- Operation ledger ----
    // The server keeps its newest 50 entries. An entry about a lost lease is
    // written without the lost lease's scope.
    QCoro::Task<void> appendLedgerEntry(qint64 serverId, QString operation, QString reason, OrderedJson details,
                                        ScopePtr scope = {});

    // ---- Work queue ----
    QCoro::Task<void> upsertWork(WorkEnqueue work, ScopePtr scope = {});
    QCoro::Task<std::optional<WorkRow>> findWork(LibrarySyncWorkKind kind, qint64 serverId, QString entityId = {},
                                                 ScopePtr scope = {});
    // An update without a time is stamped with the clock's now.
    QCoro::Task<int> updateWork(WorkFilter filter, WorkUpdate update, ScopePtr scope = {});
    QCoro::Task<void> failWork(qint64 id, QString lastErrorType, std::optional<QDateTime> notBefore, QDateTime now,
                               ScopePtr scope = {});
    QCoro::Task<int> updateWorkCheckpoint(qint64 id, std::optional<QString> checkpointJson, ScopePtr scope = {});
    QCoro::Task<void> cancelQueuedWork(qint64 serverId, LibrarySyncWorkKind kind, QString entityId, QDateTime now,
                                       ScopePtr scope = {});
    QCoro::Task<QList<WorkRow>> listDueWork(qint64 serverId, QDateTime now, ScopePtr scope = {});
    QCoro::Task<qint64> countPendingWork(qint64 serverId, ScopePtr scope = {});
    // The count now and after every committed change of the work table.
    std::unique_ptr<Watch<qint64>> watchPendingWorkCount(qint64 serverId);
    QCoro::Task<void> deleteWork(qint64 serverId, LibrarySyncWorkKind kind, QStringList entityIds, ScopePtr scope = {});
    QCoro::Task<int> deleteWorkRows(qint64 serverId, qint64 generation, ScopePtr scope = {});
    QCoro::Task<QList<WorkRow>> listCompletedAlbumPageBounds(qint64 serverId, qint64 generation, ScopePtr scope = {});
    // The catalogue scan's resume marks: a staged album page (filed,
    // checkpointed and completed at once) and the newest-ranks walk of a
    // generation.
    QCoro::Task<void> recordAlbumPageMark(qint64 serverId, qint64 generation, qint64 offset, AlbumPageMark mark,
                                          ScopePtr scope = {});
    QCoro::Task<void> recordNewestRanksMark(qint64 serverId, qint64 generation, ScopePtr scope = {});
    QCoro::Task<int> deleteCompletedWork(QDateTime cutoff, ScopePtr scope = {});
    QCoro::Task<int> deleteAllWork(qint64 serverId, ScopePtr scope = {});
    QCoro::Task<bool> shouldRunTargetedHydration(qint64 serverId, LibrarySyncTarget target, ScopePtr scope = {});

    // The transitions of one claimed item during a run. Each leaves an item
    // that was completed meanwhile alone and answers whether it changed it.
    QCoro::Task<bool> claimWork(qint64 id, QDateTime now, ScopePtr scope = {});
    QCoro::Task<bool> completeWork(qint64 id, QDateTime now, ScopePtr scope = {});
    QCoro::Task<bool> requeueWork(qint64 id, std::optional<QDateTime> notBefore, QDateTime now, ScopePtr scope = {});
    QCoro::Task<bool> cancelWork(qint64 id, QDateTime now, ScopePtr scope = {});
    QCoro::Task<bool> markWorkAwaitingConfirmation(qint64 id, QDateTime now, ScopePtr scope = {});
    QCoro::Task<bool> isWorkCompleted(qint64 id, ScopePtr scope = {});
    // What an earlier holder left running goes back to queued.
    QCoro::Task<int> requeueRunningWork(qint64 serverId, QDateTime now, ScopePtr scope = {});

    // ---- Sync state ----
    QCoro::Task<StateRow> ensureSyncState(qint64 serverId, ScopePtr scope = {});
    // The server's row as it is; none when it has none (nothing is created).
    QCoro::Task<std::optional<StateRow>> getSyncState(qint64 serverId, ScopePtr scope = {});
    QCoro::Task<void> upsertSyncState(LibrarySyncStateTableCompanion change, ScopePtr scope = {});
    QCoro::Task<void> updateAndroidBackgroundState(qint64 serverId, AndroidBackgroundStateUpdate update,
                                                   ScopePtr scope = {});
    QCoro::Task<void> setNextAutomaticCheckAt(qint64 serverId, std::optional<QDateTime> at, ScopePtr scope = {});
    QCoro::Task<void> markBackgroundSyncEnabled(qint64 serverId, ScopePtr scope = {});
    // The server's row (none while it has none), again after every
    // committed change of the state table.
    std::unique_ptr<Watch<std::optional<StateRow>>> watchAndroidBackgroundSyncStatus(qint64 serverId);
    // Sign-out: every work item goes and no staged candidate stays.
    QCoro::Task<void> resetSyncWorkForSignOut(ScopePtr scope = {});
    // Gives up a candidate that waits for the user's confirmation of its
    // deletions; false (nothing changed) when that is not the state, or
    // while a run holds a live lease.
    QCoro::Task<bool> discardDeletionCandidate(qint64 serverId, qint64 generation, ScopePtr scope = {});

    // ---- Scan observation ----
    QCoro::Task<std::optional<ScanRow>> getScanObservation(qint64 serverId, ScopePtr scope = {});
    QCoro::Task<void> recordScanObservation(qint64 serverId, bool scanning, bool supported,
                                            std::optional<QString> providerScanToken = std::nullopt,
                                            ScopePtr scope = {});
    QCoro::Task<void> markScanReconciled(qint64 serverId, QString token, ScopePtr scope = {});

    // ---- Run requests, attempts and outcomes ----
    // The plan is given as its request and its plan kind.
    QCoro::Task<EnqueuedRunRequest> enqueueRunRequest(qint64 serverId, LibrarySyncRequest request,
                                                      LibrarySyncPlanKind planKind, QDateTime now,
                                                      ScopePtr scope = {});
    // None when the request has finished (or is gone).
    QCoro::Task<std::optional<AttemptRow>> startRunAttempt(qint64 requestId, bool backgroundExecution, QDateTime now,
                                                           ScopePtr scope = {});
    QCoro::Task<void> updateRunAttempt(qint64 attemptId, OrderedJson telemetry, ScopePtr scope = {});
    QCoro::Task<void> completeRun(qint64 requestId, SyncRunOutcome outcome, QDateTime now,
                                  std::optional<qint64> attemptId = std::nullopt, ScopePtr scope = {});
    QCoro::Task<void> requeueInterruptedRuns(qint64 serverId, std::optional<QDateTime> now = std::nullopt,
                                             ScopePtr scope = {});
    QCoro::Task<QList<LibrarySyncRunHistoryEntry>> listRunHistory(qint64 serverId, ScopePtr scope = {});
    QCoro::Task<void> clearAttemptTelemetry(QDateTime cutoff, ScopePtr scope = {});
    QCoro::Task<void> pruneRunHistory(QDateTime cutoff, ScopePtr scope = {});

    // ---- Recovery reviews ----
    // The promotion writes these inside its transaction (a data-access
    // object made on it). A review the user has decided is never changed.
    using ReviewRow = LibraryRecoveryReviewTableData;
    QCoro::Task<void> upsertRecoveryReview(RecoveryReviewInput review, ScopePtr scope = {});
    // A "missingFromCatalog" review for each song that has none yet.
    QCoro::Task<void> recordMissingFromCatalogReviews(qint64 serverId, qint64 evidenceGeneration,
                                                      QList<SongsTableData> songs, ScopePtr scope = {});
    // Deletes the pending reviews whose evidence no longer holds after the
    // generation was promoted; returns how many.
    QCoro::Task<int> pruneResolvedRecoveryReviews(qint64 serverId, qint64 generation,
                                                  std::optional<QString> userName, ScopePtr scope = {});
    QCoro::Task<QSet<QString>> getIdsWithUserState(IdentityKind entityType, QStringList ids,
                                                   std::optional<QString> userName, bool ownStateOnly = false,
                                                   ScopePtr scope = {});
    // Whether the one id carries user state (getIdsWithUserState of just it).
    QCoro::Task<bool> hasUserState(IdentityKind entityType, QString id, std::optional<QString> userName,
                                   ScopePtr scope = {});
    // The review screen: unsorted pending rows of the server, and their
    // number, again after every committed change of the table.
    std::unique_ptr<Watch<QList<ReviewRow>>> watchPendingReviews(qint64 serverId);
    std::unique_ptr<Watch<qint64>> watchPendingReviewCount(qint64 serverId);
    // The user's decisions; not sync writes, so not fenced.
    QCoro::Task<int> keepAllPendingReviews(qint64 serverId);
    QCoro::Task<void> setRecoveryReviewDisposition(qint64 reviewId, QString disposition);

    // ---- Starred absence, ledger reads, local mutations ----
    // The ids whose absence had been observed before this call.
    QCoro::Task<QSet<QString>> recordStarredAbsence(qint64 serverId, QString entityType, QStringList ids,
                                                    QDateTime observedAt, ScopePtr scope = {});
    QCoro::Task<void> clearStarredAbsence(qint64 serverId, QString entityType, QStringList ids, ScopePtr scope = {});
    // One reconciliation of a kind's likes against the server's: the ids
    // whose absence is now seen for the second time in a row.
    QCoro::Task<QStringList> reconcileStarredAbsences(LikeReconciliationInput input, QDateTime now,
                                                      ScopePtr scope = {});
    // The server's newest 50 entries, newest first, again after every append.
    std::unique_ptr<Watch<QList<LibrarySyncOperationLedgerTableData>>> watchOperationLedger(qint64 serverId);
    // "artist", "album" and "song", each to the ids with a local change of
    // the operation ("star" or "rating") at or after since.
    QCoro::Task<QHash<QString, QSet<QString>>> getLocalMutationIds(QDateTime since, QString operation,
                                                                   ScopePtr scope = {});
    // Sign-out: every row of every server; returns the rows deleted.
    QCoro::Task<int> clearLocalMutations(ScopePtr scope = {});
    // The promotion's end: running full-repair and snapshot work completed.
    QCoro::Task<int> completeRunningCatalogWork(qint64 serverId, ScopePtr scope = {});
    // Drops a held repair candidate in one transaction: its candidate rows,
    // the waiting full-repair work and the candidate fields of the state.
    // False, with nothing changed, when the state holds another generation
    // or no confirmation, or a live execution lease says a run is on.
    QCoro::Task<bool> discardRepairCandidate(qint64 serverId, qint64 generation);

private:
    QDateTime now() const;

    template <typename Fn>
    QCoro::Task<detail::ResultOf<Fn, Connection&>> runRead(Fn fn, ScopePtr scope)
    {
        if (transaction_) {
            co_return co_await transaction_->read(std::move(fn));
        }
        co_return co_await database_.read(std::move(fn), std::move(scope));
    }

    template <typename Fn>
    QCoro::Task<detail::ResultOf<Fn, Connection&>> runWrite(Fn fn, ScopePtr scope)
    {
        if (transaction_) {
            co_return co_await transaction_->write(std::move(fn));
        }
        co_return co_await database_.write(std::move(fn), std::move(scope));
    }

    void removeGoneOwnerAfterCommit(const QString& databaseFile, const std::optional<QString>& goneOwnerToken) const;

    TarloDatabase& database_;
    DatabaseTransaction* transaction_ = nullptr;
    Clock clock_;
};

} // namespace tarlo
