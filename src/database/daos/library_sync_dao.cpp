/*
 * Runs the lease, ledger, sync-state and scan operations as callbacks on a database connection. A
 * method copies its arguments into a lambda and gives it to runRead or runWrite, which use the
 * caller's open transaction when there is one and the database otherwise. Most of the row logic
 * sits in free functions that the lambdas call, so what is decided here is the grouping into one
 * write, the time stamp, the scope and what happens after the write. Taking a lease has such a
 * follow-up: the lock file of a vanished owner is removed once the write is done.
 */
#include "database/daos/library_sync_dao.h"

#include "database/rules/library_scan_observation_rules.h"
#include "database/rules/library_sync_candidate_rules.h"
#include "database/rules/rule_support.h"
#include "database/tables/table_writer.h"

namespace tarlo {

// transaction_ keeps its null default, which is what sends each operation to the database and lets
// removeGoneOwnerAfterCommit act.
LibrarySyncDao::LibrarySyncDao(TarloDatabase& database, Clock clock)
    : database_(database)
    , clock_(std::move(clock))
{
}

// The transaction is borrowed, not owned: it must outlive this object and the tasks started from
// it.
LibrarySyncDao::LibrarySyncDao(TarloDatabase& database, DatabaseTransaction& transaction, Clock clock)
    : database_(database)
    , transaction_(&transaction)
    , clock_(std::move(clock))
{
}

// An empty std::function tests as false, and then the system's UTC time is used. A given clock's
// value is returned unconverted.
QDateTime LibrarySyncDao::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

// ---- Execution lease ----

QCoro::Task<bool> LibrarySyncDao::acquireExecutionLease(qint64 serverId, QString ownerToken,
                                                        SyncLeaseOwnerKind ownerKind, QDateTime now)
{
    auto take = [serverId, ownerToken, ownerKind, now](Connection& c) {
        // The path is taken from the connection inside the callback, since it is needed after the
        // write, when the connection is no longer at hand.
        return std::make_pair(takeExecutionLeaseRow(c, now, ownerKind, ownerToken, serverId), c.path());
    };
    const auto [taken, databaseFile] = co_await runWrite(take, ScopePtr());
    // This follows the awaited write because the lock file may go only once the new lease row
    // stands. It also reads transaction_, so this object must still exist when the task resumes.
    removeGoneOwnerAfterCommit(databaseFile, taken.goneOwnerToken);
    co_return taken.held;
}

// If the write throws, the exception passes the caller before this is reached, so the file stays.
void LibrarySyncDao::removeGoneOwnerAfterCommit(const QString& databaseFile,
                                                const std::optional<QString>& goneOwnerToken) const
{
    // Inside a caller's transaction the commit is still to come, and the
    // file must outlive a rollback: it stays.
    if (goneOwnerToken && !transaction_) {
        SyncLeaseOwnerLock::removeGoneOwner(databaseFile, *goneOwnerToken);
    }
}

QCoro::Task<LibrarySyncDao::ExecutionLeaseGrant> LibrarySyncDao::takeExecutionLease(qint64 serverId,
                                                                                   QString ownerToken,
                                                                                   SyncLeaseOwnerKind ownerKind,
                                                                                   QDateTime now)
{
    // Locking and taking the row happen in one callback, so a failure in either ends the write
    // before a grant is returned.
    auto take = [serverId, ownerToken, ownerKind, now](Connection& c) {
        ExecutionLeaseGrant grant;
        // Locked before the row names the token, so that the row is never
        // seen without its live holder's lock.
        std::shared_ptr<SyncLeaseOwnerLock> lock = SyncLeaseOwnerLock::hold(c.path(), ownerToken);
        const ExecutionLeaseTake taken = takeExecutionLeaseRow(c, now, ownerKind, ownerToken, serverId);
        grant.held = taken.held;
        // The lock moves into the grant only when the lease was obtained. Otherwise the local
        // pointer drops it as the callback returns, and a refused caller doesn't keep showing
        // itself as an owner.
        if (grant.held) {
            grant.ownerLock = std::move(lock);
        }
        return std::make_tuple(grant, taken.goneOwnerToken, c.path());
    };
    const auto [grant, goneOwnerToken, databaseFile] = co_await runWrite(take, ScopePtr());
    removeGoneOwnerAfterCommit(databaseFile, goneOwnerToken);
    co_return grant;
}

QCoro::Task<bool> LibrarySyncDao::renewExecutionLease(qint64 serverId, QString ownerToken, QDateTime now)
{
    auto renew = [serverId, ownerToken, now](Connection& c) {
        // The tarlo:: prefix is needed: inside a member function the plain name would find this
        // class's own method, which hides the free function. The same holds for the other prefixed
        // calls below.
        return tarlo::renewExecutionLease(c, now, ownerToken, serverId);
    };
    co_return co_await runWrite(renew, ScopePtr());
}

QCoro::Task<int> LibrarySyncDao::releaseExecutionLease(qint64 serverId, QString ownerToken)
{
    auto release = [serverId, ownerToken](Connection& c) {
        return tarlo::releaseExecutionLease(c, ownerToken, serverId);
    };
    co_return co_await runWrite(release, ScopePtr());
}

// Takes no owner token, in contrast to releaseExecutionLease, because the caller lifting a
// sign-out lease is not the one who wrote it.
QCoro::Task<int> LibrarySyncDao::releaseSignOutLease(qint64 serverId)
{
    auto release = [serverId](Connection& c) { return clearSignoutLease(c, serverId); };
    co_return co_await runWrite(release, ScopePtr());
}

QCoro::Task<void> LibrarySyncDao::writeSignOutLease(QDateTime now)
{
    auto block = [now](Connection& c) { writeSignOutLeases(c, now); };
    co_await runWrite(block, ScopePtr());
}

QCoro::Task<std::optional<LibrarySyncExecutionLeaseTableData>> LibrarySyncDao::getExecutionLease(qint64 serverId,
                                                                                                ScopePtr scope)
{
    auto read = [serverId](Connection& c) { return tarlo::getExecutionLease(c, serverId); };
    co_return co_await runRead(read, std::move(scope));
}

// ---- Operation ledger ----

QCoro::Task<void> LibrarySyncDao::appendLedgerEntry(qint64 serverId, QString operation, QString reason,
                                                    OrderedJson details, ScopePtr scope)
{
    // The time is read when the lambda is built, so the entry carries the moment of the call, even
    // if the write has to wait. It also spares the lambda from capturing this object.
    auto append = [serverId, operation, reason, details, at = now()](Connection& c) {
        tarlo::appendLedgerEntry(c, at, details, operation, reason, serverId);
    };
    co_await runWrite(append, std::move(scope));
}

// ---- Sync state ----

QCoro::Task<LibrarySyncStateTableData> LibrarySyncDao::ensureSyncState(qint64 serverId, ScopePtr scope)
{
    // Runs as a write although it returns a row, because the row may have to be created first. Use
    // getSyncState where nothing may be written.
    auto ensure = [serverId](Connection& c) { return tarlo::ensureSyncState(c, serverId); };
    co_return co_await runWrite(ensure, std::move(scope));
}

QCoro::Task<std::optional<LibrarySyncStateTableData>> LibrarySyncDao::getSyncState(qint64 serverId, ScopePtr scope)
{
    auto read = [serverId](Connection& c) {
        Statement select = c.prepare(QStringLiteral("SELECT * FROM library_sync_state WHERE server_id = ?"));
        // Parameters are numbered from 1, so this fills the only placeholder.
        select.bindInt64(1, serverId);
        return rule_sql::readOptionalRow<LibrarySyncStateTable>(select);
    };
    co_return co_await runRead(read, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::upsertSyncState(LibrarySyncStateTableCompanion change, ScopePtr scope)
{
    auto upsert = [change](Connection& c) { tarlo::upsertSyncState(c, change); };
    co_await runWrite(upsert, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::updateAndroidBackgroundState(qint64 serverId, AndroidBackgroundStateUpdate update,
                                                               ScopePtr scope)
{
    auto write = [serverId, update](Connection& c) { tarlo::updateAndroidBackgroundState(c, serverId, update); };
    co_await runWrite(write, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::setNextAutomaticCheckAt(qint64 serverId, std::optional<QDateTime> at,
                                                          ScopePtr scope)
{
    LibrarySyncStateTableCompanion change;
    change.serverId = serverId;
    // The field is assigned in both cases, so a missing time enters the change as an empty value
    // instead of being left out. A given time is converted first: 14:00 at +02:00 is passed on as
    // 12:00 UTC.
    change.nextAutomaticCheckAt = at ? std::optional<QDateTime>(at->toUTC()) : std::optional<QDateTime>();
    co_await upsertSyncState(std::move(change), std::move(scope));
}

// The flag and its time go into one change, so a single write carries both.
QCoro::Task<void> LibrarySyncDao::markBackgroundSyncEnabled(qint64 serverId, ScopePtr scope)
{
    LibrarySyncStateTableCompanion change;
    change.serverId = serverId;
    change.androidBackgroundSyncEnabled = true;
    change.androidScheduleReconciledAt = std::optional<QDateTime>(now());
    co_await upsertSyncState(std::move(change), std::move(scope));
}

// Goes straight to the database even when this object was built on a transaction. The query holds
// only the server id, not this object. The watch names the table and not a row, so a change to
// another server's row also triggers it.
std::unique_ptr<Watch<std::optional<LibrarySyncStateTableData>>>
LibrarySyncDao::watchAndroidBackgroundSyncStatus(qint64 serverId)
{
    const WatchedTables tables{LibrarySyncStateTable::info()};
    std::function<std::optional<LibrarySyncStateTableData>(Connection&)> query = [serverId](Connection& c) {
        Statement select = c.prepare(QStringLiteral("SELECT * FROM library_sync_state WHERE server_id = ?"));
        select.bindInt64(1, serverId);
        return rule_sql::readOptionalRow<LibrarySyncStateTable>(select);
    };
    return database_.watch(tables, query);
}

// The callback takes no server id, so the reset is not limited to one server.
QCoro::Task<void> LibrarySyncDao::resetSyncWorkForSignOut(ScopePtr scope)
{
    auto reset = [](Connection& c) { LibrarySyncWorkStore(c).clearDurableSyncWork(); };
    co_await runWrite(reset, std::move(scope));
}

// The checks and the deletions share one write callback, so the state that was tested is the state
// that is acted on.
QCoro::Task<bool> LibrarySyncDao::discardDeletionCandidate(qint64 serverId, qint64 generation, ScopePtr scope)
{
    auto discard = [serverId, generation, at = now()](Connection& c) -> bool {
        const LibrarySyncStateTableData state = tarlo::ensureSyncState(c, serverId);
        // Both must match. A request for generation 6 is refused when the state holds 7, so a late
        // confirmation can't discard a newer candidate.
        if (state.candidateGeneration != generation
            || state.candidateStatus != SyncCandidateStatus::awaitingDeletionConfirmation) {
            return false;
        }
        const std::optional<LibrarySyncExecutionLeaseTableData> lease = tarlo::getExecutionLease(c, serverId);
        // A lease row alone doesn't block: one that is no longer valid at the time of the call is
        // passed over.
        if (lease && isLeaseValid(*lease, at)) {
            return false; // a run is in progress
        }
        TableWriter writer(c);
        CandidateStaging staging(writer);
        // The rows go batch by batch until a call deletes none, so the last call always finds
        // nothing. If a batch held 100 rows, 250 rows would take four calls: 100, 100, 50 and 0.
        while (staging.deleteGenerationBatch(serverId, generation) > 0) {
        }
        LibrarySyncWorkStore(c).discardFullRepairWork(serverId);
        // The state is rewritten last, after the rows and the repair work are gone. An exception
        // in an earlier step leaves the callback before the candidate fields are touched.
        tarlo::upsertSyncState(c, discardCandidateChange(serverId));
        return true;
    };
    co_return co_await runWrite(discard, std::move(scope));
}

// ---- Scan observation ----

QCoro::Task<std::optional<LibraryScanObservationTableData>> LibrarySyncDao::getScanObservation(qint64 serverId,
                                                                                              ScopePtr scope)
{
    auto read = [serverId](Connection& c) { return tarlo::getScanObservation(c, serverId); };
    co_return co_await runRead(read, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::recordScanObservation(qint64 serverId, bool scanning, bool supported,
                                                        std::optional<QString> providerScanToken, ScopePtr scope)
{
    // A missing scan token is passed on as an empty optional, which keeps it distinct from an
    // empty string.
    auto record = [serverId, scanning, supported, providerScanToken, at = now()](Connection& c) {
        tarlo::recordScanObservation(c, at, serverId, scanning, supported, providerScanToken);
    };
    co_await runWrite(record, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::markScanReconciled(qint64 serverId, QString token, ScopePtr scope)
{
    auto mark = [serverId, token, at = now()](Connection& c) { tarlo::markScanReconciled(c, at, serverId, token); };
    co_await runWrite(mark, std::move(scope));
}

// This and the accessors below return references to table objects that the database holds, so they
// must not be used after the database is gone. They run no statement and need no scope.
const LibrarySyncStateTable& LibrarySyncDao::librarySyncStateTable() const
{
    return database_.librarySyncStateTable();
}

const LibrarySyncWorkTable& LibrarySyncDao::librarySyncWorkTable() const
{
    return database_.librarySyncWorkTable();
}

const LibrarySyncLocalMutationsTable& LibrarySyncDao::librarySyncLocalMutationsTable() const
{
    return database_.librarySyncLocalMutationsTable();
}

const StarredAbsenceCandidatesTable& LibrarySyncDao::starredAbsenceCandidatesTable() const
{
    return database_.starredAbsenceCandidatesTable();
}

const LibrarySyncOperationLedgerTable& LibrarySyncDao::librarySyncOperationLedgerTable() const
{
    return database_.librarySyncOperationLedgerTable();
}

const LibrarySyncExecutionLeaseTable& LibrarySyncDao::librarySyncExecutionLeaseTable() const
{
    return database_.librarySyncExecutionLeaseTable();
}

const LibrarySyncRunRequestTable& LibrarySyncDao::librarySyncRunRequestTable() const
{
    return database_.librarySyncRunRequestTable();
}

const LibrarySyncRunAttemptTable& LibrarySyncDao::librarySyncRunAttemptTable() const
{
    return database_.librarySyncRunAttemptTable();
}

const LibrarySyncRunOutcomeTable& LibrarySyncDao::librarySyncRunOutcomeTable() const
{
    return database_.librarySyncRunOutcomeTable();
}

const LibraryScanObservationTable& LibrarySyncDao::libraryScanObservationTable() const
{
    return database_.libraryScanObservationTable();
}

const LibraryRecoveryReviewTable& LibrarySyncDao::libraryRecoveryReviewTable() const
{
    return database_.libraryRecoveryReviewTable();
}

} // namespace tarlo
