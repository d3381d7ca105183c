/*
 * Carries the sync work queue: items are looked up by server, kind and entity id, claimed by row
 * id, and then completed, failed, requeued, cancelled or left awaiting confirmation. The methods
 * pass the change or query to a LibrarySyncWorkStore made inside the lambda, where the Connection
 * is at hand, and runWrite or runRead executes it with the caller's scope. Methods with a now
 * parameter use the caller's time, which hides the now() method; several others read now()
 * themselves.
 */
#include "database/daos/library_sync_dao.h"

namespace tarlo {

QCoro::Task<void> LibrarySyncDao::upsertWork(WorkEnqueue work, ScopePtr scope)
{
    // work is this coroutine's own copy, so filling in the time does not reach the caller. It has
    // to happen before the lambda below takes its copy.
    if (!work.now) {
        work.now = now();
    }
    auto upsert = [work](Connection& c) { LibrarySyncWorkStore(c).upsertWork(work); };
    co_await runWrite(upsert, std::move(scope));
}

QCoro::Task<std::optional<LibrarySyncWorkTableData>> LibrarySyncDao::findWork(LibrarySyncWorkKind kind, qint64 serverId,
                                                                             QString entityId, ScopePtr scope)
{
    auto find = [kind, serverId, entityId](Connection& c) {
        // The key is ordered differently on the two sides: the method takes kind first, workByKey
        // takes serverId first.
        return LibrarySyncWorkStore(c).workByKey(serverId, kind, entityId);
    };
    co_return co_await runRead(find, std::move(scope));
}

QCoro::Task<int> LibrarySyncDao::updateWork(WorkFilter filter, WorkUpdate update, ScopePtr scope)
{
    // An invalid QDateTime, which is what a default-constructed one is, stands for no time given.
    // upsertWork has an optional for the same purpose, so the two tests differ.
    if (!update.now.isValid()) {
        update.now = now();
    }
    auto write = [filter, update](Connection& c) { return LibrarySyncWorkStore(c).updateWork(filter, update); };
    co_return co_await runWrite(write, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::failWork(qint64 id, QString lastErrorType, std::optional<QDateTime> notBefore,
                                           QDateTime now, ScopePtr scope)
{
    auto fail = [id, lastErrorType, notBefore, now](Connection& c) {
        // Nothing is returned, unlike the transitions of a claimed item further down, so a caller
        // that must know the row's state has to read it.
        LibrarySyncWorkStore(c).failWork(id, lastErrorType, notBefore, now);
    };
    co_await runWrite(fail, std::move(scope));
}

QCoro::Task<int> LibrarySyncDao::updateWorkCheckpoint(qint64 id, std::optional<QString> checkpointJson,
                                                      ScopePtr scope)
{
    // An empty checkpointJson is handed to the store like any other value and is not taken as
    // nothing to do.
    auto write = [id, checkpointJson, at = now()](Connection& c) {
        return LibrarySyncWorkStore(c).updateWorkCheckpoint(id, checkpointJson, at);
    };
    co_return co_await runWrite(write, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::cancelQueuedWork(qint64 serverId, LibrarySyncWorkKind kind, QString entityId,
                                                   QDateTime now, ScopePtr scope)
{
    // Addresses the item by its key and reaches only cancelQueued; ending a claimed item is the
    // task of cancelWork, which takes the row id.
    auto cancel = [serverId, kind, entityId, now](Connection& c) {
        LibrarySyncWorkStore(c).cancelQueued(serverId, kind, entityId, now);
    };
    co_await runWrite(cancel, std::move(scope));
}

QCoro::Task<QList<LibrarySyncWorkTableData>> LibrarySyncDao::listDueWork(qint64 serverId, QDateTime now,
                                                                        ScopePtr scope)
{
    auto list = [serverId, now](Connection& c) { return LibrarySyncWorkStore(c).dueWork(serverId, now); };
    co_return co_await runRead(list, std::move(scope));
}

QCoro::Task<qint64> LibrarySyncDao::countPendingWork(qint64 serverId, ScopePtr scope)
{
    auto count = [serverId](Connection& c) { return LibrarySyncWorkStore(c).pendingWorkCount(serverId); };
    co_return co_await runRead(count, std::move(scope));
}

std::unique_ptr<Watch<qint64>> LibrarySyncDao::watchPendingWorkCount(qint64 serverId)
{
    const WatchedTables tables{LibrarySyncWorkTable::info()};
    // Uses the same pendingWorkCount as countPendingWork, so the watched number and the one read
    // once cannot differ in what they count as pending.
    std::function<qint64(Connection&)> query = [serverId](Connection& c) {
        return LibrarySyncWorkStore(c).pendingWorkCount(serverId);
    };
    return database_.watch(tables, query);
}

QCoro::Task<void> LibrarySyncDao::deleteWork(qint64 serverId, LibrarySyncWorkKind kind, QStringList entityIds,
                                             ScopePtr scope)
{
    auto remove = [serverId, kind, entityIds](Connection& c) {
        LibrarySyncWorkStore(c).deleteWork(serverId, kind, entityIds);
    };
    co_await runWrite(remove, std::move(scope));
}

QCoro::Task<int> LibrarySyncDao::deleteWorkRows(qint64 serverId, qint64 generation, ScopePtr scope)
{
    // Narrower than the method's name: only the album page marks of one generation are addressed.
    // deleteAllWork is the call that passes the whole server to the store.
    auto remove = [serverId, generation](Connection& c) {
        return LibrarySyncWorkStore(c).deleteAlbumPageMarks(serverId, generation);
    };
    co_return co_await runWrite(remove, std::move(scope));
}

QCoro::Task<QList<LibrarySyncWorkTableData>> LibrarySyncDao::listCompletedAlbumPageBounds(qint64 serverId,
                                                                                         qint64 generation,
                                                                                         ScopePtr scope)
{
    auto list = [serverId, generation](Connection& c) {
        return LibrarySyncWorkStore(c).completedAlbumPageBounds(serverId, generation);
    };
    co_return co_await runRead(list, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::recordAlbumPageMark(qint64 serverId, qint64 generation, qint64 offset,
                                                      AlbumPageMark mark, ScopePtr scope)
{
    // Server and generation together scope a mark, as they do in listCompletedAlbumPageBounds and
    // deleteWorkRows, so the same pair has to be used to record, list and delete it.
    auto record = [serverId, generation, offset, mark, at = now()](Connection& c) {
        LibrarySyncWorkStore(c).recordAlbumPageMark(serverId, generation, offset, mark, at);
    };
    co_await runWrite(record, std::move(scope));
}

QCoro::Task<void> LibrarySyncDao::recordNewestRanksMark(qint64 serverId, qint64 generation, ScopePtr scope)
{
    auto record = [serverId, generation, at = now()](Connection& c) {
        LibrarySyncWorkStore(c).recordNewestRanksMark(serverId, generation, at);
    };
    co_await runWrite(record, std::move(scope));
}

QCoro::Task<int> LibrarySyncDao::deleteCompletedWork(QDateTime cutoff, ScopePtr scope)
{
    auto remove = [cutoff](Connection& c) { return LibrarySyncWorkStore(c).deleteCompletedBefore(cutoff); };
    co_return co_await runWrite(remove, std::move(scope));
}

QCoro::Task<int> LibrarySyncDao::deleteAllWork(qint64 serverId, ScopePtr scope)
{
    auto remove = [serverId](Connection& c) { return LibrarySyncWorkStore(c).deleteServerWork(serverId); };
    co_return co_await runWrite(remove, std::move(scope));
}

QCoro::Task<bool> LibrarySyncDao::shouldRunTargetedHydration(qint64 serverId, LibrarySyncTarget target,
                                                             ScopePtr scope)
{
    // findWork compares this key with the entity id of the stored item, so both must be built the
    // same way or the lookup finds nothing. A target without an id contributes an empty string.
    const QString key = syncTargetKey(syncEnumName(target.kind), target.id.value_or(QString()));
    const auto work = co_await findWork(LibrarySyncWorkKind::targetedHydration, serverId, key, std::move(scope));
    // The clock is read after the lookup has finished, so time spent waiting counts too. work may
    // be empty, and isTargetedHydrationDue decides that case as well. The answer reserves nothing:
    // the item can change before the caller acts on it.
    co_return isTargetedHydrationDue(work, now());
}

// ---- Transitions of a claimed item ----

QCoro::Task<bool> LibrarySyncDao::claimWork(qint64 id, QDateTime now, ScopePtr scope)
{
    // The claim is a single store call within one write, and its bool goes back so that the caller
    // can tell whether the item was taken.
    auto claim = [id, now](Connection& c) { return LibrarySyncWorkStore(c).takeForRun(id, now); };
    co_return co_await runWrite(claim, std::move(scope));
}

QCoro::Task<bool> LibrarySyncDao::completeWork(qint64 id, QDateTime now, ScopePtr scope)
{
    auto complete = [id, now](Connection& c) { return LibrarySyncWorkStore(c).completeWork(id, now); };
    co_return co_await runWrite(complete, std::move(scope));
}

QCoro::Task<bool> LibrarySyncDao::requeueWork(qint64 id, std::optional<QDateTime> notBefore, QDateTime now,
                                              ScopePtr scope)
{
    auto requeue = [id, notBefore, now](Connection& c) {
        return LibrarySyncWorkStore(c).endRunRequeued(id, notBefore, now);
    };
    co_return co_await runWrite(requeue, std::move(scope));
}

QCoro::Task<bool> LibrarySyncDao::cancelWork(qint64 id, QDateTime now, ScopePtr scope)
{
    auto cancel = [id, now](Connection& c) { return LibrarySyncWorkStore(c).endRunCancelled(id, now); };
    co_return co_await runWrite(cancel, std::move(scope));
}

QCoro::Task<bool> LibrarySyncDao::markWorkAwaitingConfirmation(qint64 id, QDateTime now, ScopePtr scope)
{
    // A fullRepair item left in the awaitingConfirmation status is among those that
    // discardRepairCandidate deletes.
    auto mark = [id, now](Connection& c) { return LibrarySyncWorkStore(c).endRunAwaitingConfirmation(id, now); };
    co_return co_await runWrite(mark, std::move(scope));
}

QCoro::Task<bool> LibrarySyncDao::isWorkCompleted(qint64 id, ScopePtr scope)
{
    auto read = [id](Connection& c) {
        const auto row = LibrarySyncWorkStore(c).workById(id);
        // A row that is gone gives false, just like one in another status. Once
        // deleteCompletedWork has removed a finished item, its id therefore reads as not
        // completed.
        return row && row->status == LibrarySyncWorkStatus::completed;
    };
    co_return co_await runRead(read, std::move(scope));
}

QCoro::Task<int> LibrarySyncDao::requeueRunningWork(qint64 serverId, QDateTime now, ScopePtr scope)
{
    // Covers the running items of a whole server in one write and returns a count, where
    // requeueWork handles one item by its id.
    auto requeue = [serverId, now](Connection& c) { return LibrarySyncWorkStore(c).requeueRunning(serverId, now); };
    co_return co_await runWrite(requeue, std::move(scope));
}

} // namespace tarlo
