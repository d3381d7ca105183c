/*
 * Reads and writes recovery reviews, starred absences, the operation ledger and local mutations.
 * The methods mostly copy their arguments into a lambda over a Connection and hand it to runWrite
 * or runRead with the caller's scope, while the rules sit in functions that take the connection.
 * The watch methods give their query to database_.watch instead and take no scope. Where a write
 * needs a time and the caller gives none, now() is read while the lambda is built, not when it
 * runs.
 */
#include "database/daos/library_sync_dao.h"

#include "database/rules/library_sync_execution_lease_rules.h"
#include "database/rules/library_sync_local_mutations_rules.h"
#include "database/rules/library_sync_work_rules.h"
#include "database/tables/starred_absence_candidates_table.h"
#include "database/tables/database_tables.h"

namespace tarlo {

// ---- Recovery reviews ----

QCoro::Task<void> LibrarySyncDao::upsertRecoveryReview(RecoveryReviewInput review, ScopePtr scope)
{
    // The tarlo:: prefix is required: inside a member function the plain name finds the method of
    // the same name first, which hides the free function. The same holds for the other qualified
    // calls below.
    auto upsert = [review, at = now()](Connection& c) { tarlo::upsertRecoveryReview(c, review, at); };
    co_await runWrite(upsert, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::recordMissingFromCatalogReviews(qint64 serverId, qint64 evidenceGeneration,
                                                                  QList<SongsTableData> songs, ScopePtr scope)
{
    if (songs.isEmpty()) {
        co_return;
    }
    // Only the id, title and artist name travel into the write, so the lambda copies these short
    // records instead of whole song rows.
    QList<MissingSong> missing;
    missing.reserve(songs.size());
    for (const SongsTableData& song : songs) {
        missing.append(MissingSong{song.id, song.title, song.artistName});
    }
    auto record = [serverId, evidenceGeneration, missing, at = now()](Connection& c) {
        insertMissingSongReviews(c, serverId, evidenceGeneration, missing, at);
    };
    co_await runWrite(record, std::move(scope));
}

QCoro::Task<int> LibrarySyncDao::pruneResolvedRecoveryReviews(qint64 serverId, qint64 generation,
                                                              std::optional<QString> userName, ScopePtr scope)
{
    auto prune = [serverId, generation, userName](Connection& c) {
        return tarlo::pruneResolvedRecoveryReviews(c, serverId, generation, userName);
    };
    co_return co_await runWrite(prune, std::move(scope));
}

QCoro::Task<QSet<QString>> LibrarySyncDao::getIdsWithUserState(IdentityKind entityType, QStringList ids,
                                                               std::optional<QString> userName, bool ownStateOnly,
                                                               ScopePtr scope)
{
    // Nothing to look up gives an empty set without a read.
    if (ids.isEmpty()) {
        co_return QSet<QString>();
    }
    auto read = [entityType, ids, userName, ownStateOnly](Connection& c) {
        return idsWithUserState(c, entityType, ids, userName, ownStateOnly);
    };
    co_return co_await runRead(read, std::move(scope));
}

QCoro::Task<bool> LibrarySyncDao::hasUserState(IdentityKind entityType, QString id, std::optional<QString> userName,
                                                ScopePtr scope)
{
    // A single id goes through the batch lookup, so both methods share one definition of user
    // state. ownStateOnly is fixed to false here; a caller that needs that filter has to use
    // getIdsWithUserState.
    QStringList one;
    one.append(id);
    const QSet<QString> withState = co_await getIdsWithUserState(entityType, one, userName, false, std::move(scope));
    co_return withState.contains(id);
}

std::unique_ptr<Watch<QList<LibraryRecoveryReviewTableData>>> LibrarySyncDao::watchPendingReviews(qint64 serverId)
{
    // Names the table the query reads. A query changed to read a second table needs that table
    // listed here as well.
    const WatchedTables tables{LibraryRecoveryReviewTable::info()};
    std::function<QList<LibraryRecoveryReviewTableData>(Connection&)> query = [serverId](Connection& c) {
        Statement select = c.prepare(QStringLiteral(
            "SELECT * FROM library_recovery_review WHERE server_id = ? AND disposition = 'pending'"));
        select.bindInt64(1, serverId);
        // The table definition is looked up from the connection that runs the query, so the lambda
        // needs nothing from this DAO and captures only serverId by value.
        const LibraryRecoveryReviewTable& table = tablesOf(c).libraryRecoveryReviewTable();
        QList<LibraryRecoveryReviewTableData> rows;
        while (select.step() == StepResult::Row) {
            rows.append(table.map(select));
        }
        return rows;
    };
    return database_.watch(tables, query);
}

std::unique_ptr<Watch<qint64>> LibrarySyncDao::watchPendingReviewCount(qint64 serverId)
{
    const WatchedTables tables{LibraryRecoveryReviewTable::info()};
    std::function<qint64(Connection&)> query = [serverId](Connection& c) {
        Statement select = c.prepare(QStringLiteral(
            "SELECT COUNT(id) FROM library_recovery_review WHERE server_id = ? AND disposition = 'pending'"));
        select.bindInt64(1, serverId);
        // Parameters are bound from 1 but columns are read from 0. COUNT without GROUP BY yields
        // one row even when no review matches, so the fallback of 0 covers only a step that gives
        // no row.
        return select.step() == StepResult::Row ? select.columnInt64(0) : qint64(0);
    };
    return database_.watch(tables, query);
}

QCoro::Task<int> LibrarySyncDao::keepAllPendingReviews(qint64 serverId)
{
    auto keep = [serverId, at = now()](Connection& c) { return tarlo::keepAllPendingReviews(c, serverId, at); };
    // There is no scope parameter to pass on, so runWrite gets an empty ScopePtr;
    // setRecoveryReviewDisposition does the same.
    co_return co_await runWrite(keep, ScopePtr());
}

QCoro::Task<void> LibrarySyncDao::setRecoveryReviewDisposition(qint64 reviewId, QString disposition)
{
    // The review watches above match the exact text 'pending', so a review given any other
    // disposition drops out of their list and count.
    auto set = [reviewId, disposition, at = now()](Connection& c) {
        tarlo::setRecoveryReviewDisposition(c, reviewId, disposition, at);
    };
    co_await runWrite(set, ScopePtr());
}

// ---- Starred absence, ledger reads, local mutations ----

QCoro::Task<QSet<QString>> LibrarySyncDao::recordStarredAbsence(qint64 serverId, QString entityType, QStringList ids,
                                                                QDateTime observedAt, ScopePtr scope)
{
    // With no ids nothing is recorded, and the returned set is empty.
    if (ids.isEmpty()) {
        co_return QSet<QString>();
    }
    auto record = [serverId, entityType, ids, observedAt](Connection& c) {
        return recordStarredAbsences(c, serverId, entityType, ids, observedAt);
    };
    co_return co_await runWrite(record, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::clearStarredAbsence(qint64 serverId, QString entityType, QStringList ids,
                                                      ScopePtr scope)
{
    // An empty list clears nothing; it does not stand for every id of the entity type.
    if (ids.isEmpty()) {
        co_return;
    }
    auto clear = [serverId, entityType, ids](Connection& c) { clearStarredAbsences(c, serverId, entityType, ids); };
    co_await runWrite(clear, std::move(scope));
}

QCoro::Task<QStringList> LibrarySyncDao::reconcileStarredAbsences(LikeReconciliationInput input, QDateTime now,
                                                                  ScopePtr scope)
{
    // now is the parameter here and hides the now() method, so the caller sets the time used for
    // the reconciliation.
    auto reconcile = [input, now](Connection& c) { return tarlo::reconcileStarredAbsences(c, input, now); };
    co_return co_await runWrite(reconcile, std::move(scope));
}

std::unique_ptr<Watch<QList<LibrarySyncOperationLedgerTableData>>> LibrarySyncDao::watchOperationLedger(
    qint64 serverId)
{
    const WatchedTables tables{LibrarySyncOperationLedgerTable::info()};
    std::function<QList<LibrarySyncOperationLedgerTableData>(Connection&)> query = [serverId](Connection& c) {
        return readOperationLedger(c, serverId);
    };
    return database_.watch(tables, query);
}

QCoro::Task<QHash<QString, QSet<QString>>> LibrarySyncDao::getLocalMutationIds(QDateTime since, QString operation,
                                                                               ScopePtr scope)
{
    auto read = [since, operation](Connection& c) {
        QHash<QString, QSet<QString>> ids = protectedEntityIds(c, operation, since);
        // Lets callers look up these three kinds without testing for the key. If only "song" has
        // ids, the result also gets empty sets for "artist" and "album".
        for (const char* kind : {"artist", "album", "song"}) {
            const QString key = QLatin1String(kind);
            // QHash::insert replaces the value of an existing key, so without this test the ids
            // already found would be lost.
            if (!ids.contains(key)) {
                ids.insert(key, {});
            }
        }
        return ids;
    };
    co_return co_await runRead(read, std::move(scope));
}

QCoro::Task<int> LibrarySyncDao::clearLocalMutations(ScopePtr scope)
{
    auto clear = [](Connection& c) { return tarlo::clearLocalMutations(c); };
    co_return co_await runWrite(clear, std::move(scope));
}

QCoro::Task<int> LibrarySyncDao::completeRunningCatalogWork(qint64 serverId, ScopePtr scope)
{
    auto complete = [serverId, at = now()](Connection& c) {
        return LibrarySyncWorkStore(c).completeRunningCatalogWork(serverId, at);
    };
    co_return co_await runWrite(complete, std::move(scope));
}

} // namespace tarlo
