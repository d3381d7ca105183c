/*
 * Keeps the queue of sync work in library_sync_work, one row for each server, kind and entity id.
 * upsertWork files or refreshes a row, dueWork offers the due ones, takeForRun claims one, and
 * completeWork, recordFailure or one of the endRun methods closes the run. Each change of status
 * is an UPDATE whose WHERE clause names the states it may leave, and the returned bool or count
 * tells whether a row matched. Methods that need several statements join the caller's transaction
 * or open their own. Completed rows also serve as resume marks for catalog pages and newest ranks.
 */
#include "database/tables/library_sync_work_store.h"

#include "common/credential_redaction.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"

#include <functional>

namespace tarlo {

namespace {

// Ends in a space because callers append their WHERE clause directly.
constexpr char kSelectWork[] = "SELECT * FROM library_sync_work ";

void bindNullableTime(Statement& statement, int index, const std::optional<QDateTime>& time)
{
    if (time) {
        statement.bindInt64(index, dateTimeToSeconds(*time));
    } else {
        statement.bindNull(index);
    }
}

void bindNullableText(Statement& statement, int index, const std::optional<QString>& text)
{
    if (text) {
        statement.bindText(index, *text);
    } else {
        statement.bindNull(index);
    }
}

// A transaction of our own unless the caller already holds one.
class OwnTransaction {
public:
    // Must be built before the first statement of the unit. When a method of this store calls
    // another, the inner one finds the transaction open and starts none.
    explicit OwnTransaction(Connection& db)
    {
        if (!db.inTransaction()) {
            transaction_.emplace(db);
        }
    }
    // Does nothing inside a caller's transaction, so the work becomes durable only when the caller
    // commits.
    void commit()
    {
        if (transaction_) {
            transaction_->commit();
        }
    }

private:
    // Empty when the caller holds the transaction.
    std::optional<Transaction> transaction_;
};

} // namespace

LibrarySyncWorkStore::LibrarySyncWorkStore(Connection& connection)
    : db_(connection)
{
}

// Appends the condition to the shared SELECT, lets the caller bind its placeholders and maps the
// first row only, so the condition should single out one row.
std::optional<LibrarySyncWorkTableData> LibrarySyncWorkStore::readOne(const QString& sql,
                                                                      const std::function<void(Statement&)>& bind)
{
    Statement select = db_.prepare(QLatin1String(kSelectWork) + sql);
    bind(select);
    if (select.step() != StepResult::Row) {
        return std::nullopt;
    }
    return LibrarySyncWorkTable().map(select);
}

// These three columns are the conflict target of the upsert and therefore unique, so at most one
// row matches. The entity id has to be in the form it was stored in.
std::optional<LibrarySyncWorkTableData> LibrarySyncWorkStore::workByKey(qint64 serverId, const QString& kind,
                                                                        const QString& entityId)
{
    return readOne(QStringLiteral("WHERE server_id = ? AND kind = ? AND entity_id = ?"), [&](Statement& s) {
        s.bindInt64(1, serverId);
        s.bindText(2, kind);
        s.bindText(3, entityId);
    });
}

std::optional<LibrarySyncWorkTableData> LibrarySyncWorkStore::workById(qint64 id)
{
    return readOne(QStringLiteral("WHERE id = ?"), [&](Statement& s) { s.bindInt64(1, id); });
}

// Files new work as queued, or folds the request into the row with the same key. Priority only
// rises, and interactive, once set, stays. A queued, running or failed row keeps its status and
// attempt count; one in another state goes back to queued with count 0 only when reactivate holds.
// The cooldown ends only with releaseCooldown, while last_error_type is cleared every time.
// Returns the id of the row in both cases.
qint64 LibrarySyncWorkStore::upsertWork(const WorkEnqueue& work)
{
    const QDateTime now = work.now.value_or(QDateTime::currentDateTimeUtc());
    std::optional<QString> checkpoint = work.checkpointJson;
    bool reactivate = work.reactivate;
    bool releaseCooldown = work.releaseCooldown;

    // Opened before the stored checkpoint is read, so that the merge and the write work on the
    // same state of the row.
    OwnTransaction transaction(db_);
    if (work.evidenceVersion) {
        const auto stored = workByKey(work.serverId, work.kind, work.entityId);
        const EvidenceMerge merge = mergeEvidence(stored.has_value(), stored ? stored->checkpointJson : std::nullopt,
                                                  work.checkpointJson, *work.evidenceVersion);
        checkpoint = merge.checkpointJson;
        // New evidence overrides the caller's flags: a completed row is queued again and a waiting
        // row loses its cooldown. The same version leaves both flags as given.
        if (merge.evidenceChanged) {
            reactivate = true;
            releaseCooldown = true;
        }
    }
    // In the update part the bare column names are the stored values.
    Statement upsert = db_.prepare(QStringLiteral(
        "INSERT INTO library_sync_work (server_id, kind, entity_id, priority, work_class, status, checkpoint_json, "
        "attempt_count, not_before, last_error_type, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'queued', ?6, 0, NULL, NULL, ?7, ?7) "
        "ON CONFLICT (server_id, kind, entity_id) DO UPDATE SET "
        "priority = max(priority, excluded.priority), "
        "work_class = CASE WHEN excluded.work_class = 'interactive' OR work_class = 'interactive' "
        "THEN 'interactive' ELSE 'background' END, "
        "status = CASE WHEN status IN ('queued', 'running', 'failed') THEN status "
        "WHEN ?8 THEN 'queued' ELSE status END, "
        "checkpoint_json = CASE WHEN ?9 THEN excluded.checkpoint_json ELSE checkpoint_json END, "
        "attempt_count = CASE WHEN ?8 AND status NOT IN ('queued', 'running', 'failed') THEN 0 "
        "ELSE attempt_count END, "
        "not_before = CASE WHEN ?10 THEN NULL ELSE not_before END, "
        "last_error_type = NULL, "
        "updated_at = excluded.updated_at "
        "RETURNING id"));
    upsert.bindInt64(1, work.serverId);
    upsert.bindText(2, work.kind);
    upsert.bindText(3, work.entityId);
    upsert.bindInt64(4, work.priority);
    upsert.bindText(5, normalizedWorkClass(work.workClass));
    bindNullableText(upsert, 6, checkpoint);
    upsert.bindInt64(7, dateTimeToSeconds(now));
    upsert.bindBool(8, reactivate);
    // Tells "no checkpoint given" apart from a value, so an update without one keeps the stored
    // text instead of writing NULL.
    upsert.bindBool(9, checkpoint.has_value());
    upsert.bindBool(10, releaseCooldown);
    upsert.step();
    // Comes from RETURNING, which yields the id for an insert and an update alike; it has to be
    // read before the reset.
    const qint64 id = upsert.columnInt64(0);
    // The statement was stepped to its row but not to its end, and SQLite refuses a COMMIT while a
    // writing statement is still in progress.
    upsert.reset();
    transaction.commit();
    return id;
}

// Applies the same test as isWorkDue and sorts by priority, then age. The id breaks ties, since
// created_at counts whole seconds. The rows are only read here, so each one still has to be
// claimed with takeForRun.
QList<LibrarySyncWorkTableData> LibrarySyncWorkStore::dueWork(qint64 serverId, const QDateTime& now, int limit)
{
    Statement select = db_.prepare(QLatin1String(kSelectWork)
                                   + QStringLiteral("WHERE server_id = ? AND status IN ('queued', 'failed') "
                                                    "AND (not_before IS NULL OR not_before <= ?) "
                                                    "ORDER BY priority DESC, created_at ASC, id ASC LIMIT ?"));
    select.bindInt64(1, serverId);
    select.bindInt64(2, dateTimeToSeconds(now));
    select.bindInt64(3, limit);
    QList<LibrarySyncWorkTableData> rows;
    const LibrarySyncWorkTable table;
    while (select.step() == StepResult::Row) {
        rows.append(table.map(select));
    }
    return rows;
}

namespace {

// Reads changes() straight after the run, because the next writing statement on the connection
// replaces the count.
int runChange(Connection& db, const QString& sql, const std::function<void(Statement&)>& bind)
{
    Statement statement = db.prepare(sql);
    bind(statement);
    statement.run();
    return db.changes();
}

} // namespace

// Checks and claims in one statement. The first caller turns the row to running and gets true; a
// second finds no queued or failed row and gets false. A row that dueWork listed can therefore
// still be refused here.
bool LibrarySyncWorkStore::takeForRun(qint64 id, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'running', updated_at = ?1 "
                                    "WHERE id = ?2 AND status IN ('queued', 'failed') "
                                    "AND (not_before IS NULL OR not_before <= ?1)"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, id);
                     })
        > 0;
}

// Accepts any state but completed, not just running, and the mark methods count on that to finish
// a row they have just queued. A second call changes nothing, so updated_at, from which
// pruneCompleted reckons, keeps its value. The checkpoint stays for later readers.
bool LibrarySyncWorkStore::completeWork(qint64 id, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'completed', last_error_type = NULL, "
                                    "not_before = NULL, updated_at = ? WHERE id = ? AND status <> 'completed'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, id);
                     })
        > 0;
}

// Writes 'cancelled' as the error type as well, which cancelQueued does not. The row is no longer
// due; only an upsert that reactivates it queues it again, with its attempt count back at 0.
bool LibrarySyncWorkStore::endRunCancelled(qint64 id, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'cancelled', last_error_type = 'cancelled', "
                                    "not_before = NULL, updated_at = ? WHERE id = ? AND status <> 'completed'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, id);
                     })
        > 0;
}

// Puts the row back without counting an attempt, unlike recordFailure. Without a retryAt,
// not_before becomes NULL and the row is due at once.
bool LibrarySyncWorkStore::endRunRequeued(qint64 id, const std::optional<QDateTime>& retryAt, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'queued', last_error_type = NULL, "
                                    "not_before = ?, updated_at = ? WHERE id = ? AND status <> 'completed'"),
                     [&](Statement& s) {
                         bindNullableTime(s, 1, retryAt);
                         s.bindInt64(2, dateTimeToSeconds(now));
                         s.bindInt64(3, id);
                     })
        > 0;
}

// Parks the row in a state that dueWork, takeForRun and pendingWorkCount all pass over, so it does
// not run by itself. An upsert with reactivate queues it again, and discardFullRepairWork drops it
// if it is a full repair.
bool LibrarySyncWorkStore::endRunAwaitingConfirmation(qint64 id, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'awaitingConfirmation', "
                                    "last_error_type = NULL, not_before = NULL, updated_at = ? "
                                    "WHERE id = ? AND status <> 'completed'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, id);
                     })
        > 0;
}

// Raises the attempt count and sets the time of the next try from the new count. A row at count 0
// that fails on a busy database at 12:00:00 is stored with count 1 and not_before 12:01:00, unless
// retryAt is later. Returns false, with nothing written, for a missing or completed row.
bool LibrarySyncWorkStore::recordFailure(qint64 id, const QString& errorWord, bool busyDatabase,
                                         const std::optional<QDateTime>& retryAt, const QDateTime& now)
{
    // Holds the read and the write together, so the count can't move in between and the UPDATE
    // needs no status test of its own.
    OwnTransaction transaction(db_);
    const auto stored = workById(id);
    if (!stored || stored->status == QLatin1String(kWorkCompleted)) {
        return false;
    }
    const qint64 newCount = stored->attemptCount + 1;
    const QDateTime notBefore = workRetryAt(now, newCount, busyDatabase, retryAt);
    const int changed = runChange(db_,
                                  QStringLiteral("UPDATE library_sync_work SET status = 'failed', attempt_count = ?, "
                                                 "not_before = ?, last_error_type = ?, updated_at = ? WHERE id = ?"),
                                  [&](Statement& s) {
                                      s.bindInt64(1, newCount);
                                      s.bindInt64(2, dateTimeToSeconds(notBefore));
                                      // The text is stored in the database, so credentials are
                                      // redacted before it is bound.
                                      s.bindText(3, redactCredentials(errorWord));
                                      s.bindInt64(4, dateTimeToSeconds(now));
                                      s.bindInt64(5, id);
                                  });
    transaction.commit();
    return changed > 0;
}

// Takes every running row of the server and keeps attempt count, cooldown and checkpoint, so the
// work can resume where its checkpoint stands. A row that is still being worked on would be
// offered a second time by dueWork.
int LibrarySyncWorkStore::requeueRunning(qint64 serverId, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'queued', updated_at = ? "
                                    "WHERE server_id = ? AND status = 'running'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, serverId);
                     });
}

// Touches the row only while it is queued; running and failed rows stay, and the result is then
// false.
bool LibrarySyncWorkStore::cancelQueued(qint64 serverId, const QString& kind, const QString& entityId,
                                        const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'cancelled', updated_at = ? "
                                    "WHERE server_id = ? AND kind = ? AND entity_id = ? AND status = 'queued'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, serverId);
                         s.bindText(3, kind);
                         s.bindText(4, entityId);
                     })
        > 0;
}

// Closes full repairs and catalog snapshots of the server together, since one finished catalog run
// settles both. Unlike completeWork it also drops the checkpoint. The stored evidence version goes
// with it, so the next upsert that carries one counts as changed and queues the row again.
int LibrarySyncWorkStore::completeRunningCatalogWork(qint64 serverId, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'completed', checkpoint_json = NULL, "
                                    "not_before = NULL, last_error_type = NULL, updated_at = ? "
                                    "WHERE server_id = ? AND kind IN ('fullRepair', 'catalogSnapshot') "
                                    "AND status = 'running'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, serverId);
                     });
}

// Deletes completed rows older than the retention time, measured back from the end of the run; a
// row exactly at the cutoff stays. Resume marks are completed rows too and go the same way.
// Cancelled and failed rows are kept.
int LibrarySyncWorkStore::pruneCompleted(const QDateTime& runCompletedAt)
{
    return runChange(db_,
                     QStringLiteral("DELETE FROM library_sync_work WHERE status = 'completed' AND updated_at < ?"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(runCompletedAt) - kCompletedWorkRetentionSeconds);
                     });
}

// Removes rows in every state, running ones included. A run that later reports on its id matches
// no row and gets false.
int LibrarySyncWorkStore::deleteServerWork(qint64 serverId)
{
    return runChange(db_, QStringLiteral("DELETE FROM library_sync_work WHERE server_id = ?"),
                     [&](Statement& s) { s.bindInt64(1, serverId); });
}

int LibrarySyncWorkStore::deleteAlbumPageMarks(qint64 serverId, qint64 generation)
{
    // The generation is a number, so the pattern holds no wildcard of its own.
    return runChange(db_,
                     QStringLiteral("DELETE FROM library_sync_work WHERE server_id = ? AND kind = 'catalogAlbumPage' "
                                    "AND entity_id LIKE ?"),
                     [&](Statement& s) {
                         s.bindInt64(1, serverId);
                         // For generation 7 the pattern "7:%" takes "7:0" and "7:500" but not
                         // "70:0", because the colon is part of it.
                         s.bindText(2, QString::number(generation) + QStringLiteral(":%"));
                     });
}

// Runs one DELETE for each id and adds up the counts; an empty list deletes nothing. There is no
// transaction around the loop, so a caller who needs all or none has to hold one.
int LibrarySyncWorkStore::deletePlaylistHydration(qint64 serverId, const QStringList& playlistIds)
{
    int deleted = 0;
    for (const QString& id : playlistIds) {
        deleted += runChange(db_,
                             QStringLiteral("DELETE FROM library_sync_work WHERE server_id = ? "
                                            "AND kind = 'targetedHydration' AND entity_id = ?"),
                             [&](Statement& s) {
                                 s.bindInt64(1, serverId);
                                 // Builds the key with the rule that trims ids, so " 9 " finds the
                                 // row "playlist:9".
                                 s.bindText(2, syncTargetKey(QStringLiteral("playlist"), id));
                             });
    }
    return deleted;
}

// Drops full repairs that wait, whether for confirmation, their turn or a retry. A running one is
// left to finish, and completed or cancelled rows stay as well.
int LibrarySyncWorkStore::discardFullRepairWork(qint64 serverId)
{
    return runChange(db_,
                     QStringLiteral("DELETE FROM library_sync_work WHERE server_id = ? AND kind = 'fullRepair' "
                                    "AND status IN ('awaitingConfirmation', 'queued', 'failed')"),
                     [&](Statement& s) { s.bindInt64(1, serverId); });
}

// Applies to all servers. Both statements share a transaction, so no state is left in which the
// rows are gone but a candidate still stands.
void LibrarySyncWorkStore::clearDurableSyncWork()
{
    OwnTransaction transaction(db_);
    db_.execute(QStringLiteral("DELETE FROM library_sync_work"));
    // With the work gone no candidate exists, so neither may a deletion
    // that waits for its confirmation.
    db_.execute(QStringLiteral(
        "UPDATE library_sync_state SET candidate_generation = NULL, candidate_status = NULL, "
        "candidate_started_at = NULL, candidate_carried_forward_count = 0, "
        "deletion_candidate_fingerprint = NULL, deletion_candidate_count = 0"));
    transaction.commit();
}

// Counts failed rows as pending because they come due again, and ignores not_before, so the number
// can be above 0 while dueWork returns nothing.
qint64 LibrarySyncWorkStore::pendingWorkCount(qint64 serverId)
{
    Statement count = db_.prepare(QStringLiteral(
        "SELECT count(*) FROM library_sync_work WHERE server_id = ? AND status IN ('queued', 'running', 'failed')"));
    count.bindInt64(1, serverId);
    count.step();
    return count.columnInt64(0);
}

// Files the page row, replaces its checkpoint with the mark and completes it in one transaction.
// Since completedAlbumPageMark accepts completed rows only, a page whose recording broke off
// doesn't count as done.
void LibrarySyncWorkStore::recordAlbumPageMark(qint64 serverId, qint64 generation, qint64 offset,
                                               const AlbumPageMark& mark, const QDateTime& now)
{
    OwnTransaction transaction(db_);
    const qint64 id = upsertWork({.serverId = serverId,
                                  .kind = QString::fromLatin1(kWorkKindCatalogAlbumPage),
                                  .priority = kResumeMarkPriority,
                                  .entityId = albumPageEntityId(generation, offset),
                                  .now = now});
    // Overwrites the whole checkpoint, so nothing of an earlier mark for the same page remains.
    runChange(db_, QStringLiteral("UPDATE library_sync_work SET checkpoint_json = ?, updated_at = ? WHERE id = ?"),
              [&](Statement& s) {
                  s.bindText(1, albumPageMarkJson(mark));
                  s.bindInt64(2, dateTimeToSeconds(now));
                  s.bindInt64(3, id);
              });
    // Whatever state the upsert left the row in, it ends as completed; for a row that already was,
    // this changes nothing and the false result is of no interest.
    completeWork(id, now);
    transaction.commit();
}

// Returns nothing for a missing row, one not completed, and a mark that parseAlbumPageMark
// rejects. The caller can't tell these apart and has to treat the page as not yet done.
std::optional<AlbumPageMark> LibrarySyncWorkStore::completedAlbumPageMark(qint64 serverId, qint64 generation,
                                                                          qint64 offset)
{
    const auto row = workByKey(serverId, QString::fromLatin1(kWorkKindCatalogAlbumPage),
                               albumPageEntityId(generation, offset));
    if (!row || row->status != QLatin1String(kWorkCompleted)) {
        return std::nullopt;
    }
    return parseAlbumPageMark(row->checkpointJson);
}

// The completed status is itself the mark and no checkpoint is written. The entity id is the bare
// generation, so a generation has one such row on each server.
void LibrarySyncWorkStore::recordNewestRanksMark(qint64 serverId, qint64 generation, const QDateTime& now)
{
    OwnTransaction transaction(db_);
    const qint64 id = upsertWork({.serverId = serverId,
                                  .kind = QString::fromLatin1(kWorkKindCatalogNewestRanks),
                                  .priority = kResumeMarkPriority,
                                  .entityId = QString::number(generation),
                                  .now = now});
    completeWork(id, now);
    transaction.commit();
}

// True only for the exact generation, and no longer once pruneCompleted or deleteServerWork has
// removed the row.
bool LibrarySyncWorkStore::hasNewestRanksMark(qint64 serverId, qint64 generation)
{
    const auto row = workByKey(serverId, QString::fromLatin1(kWorkKindCatalogNewestRanks), QString::number(generation));
    return row && row->status == QLatin1String(kWorkCompleted);
}

} // namespace tarlo
