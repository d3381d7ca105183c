/*
 * Stores likes and ratings and drives the queue that carries them to the server. The operations
 * wrap their SQL in a lambda over a Connection and pass it to dao::write or dao::read together
 * with transaction_, which is null unless the object was built over an open transaction. User
 * changes go through setStarred, toggleSongLike and setRating, which also record a local mutation.
 * A dispatcher takes the lease, asks getNextDue for a row, and can do its writes through
 * runWhileLeaseHeld, which gives it a second StarSyncDao bound to the transaction that checked the
 * lease. A row then ends in completeItem or stays queued after markAttemptFailed.
 */
#include "database/daos/star_sync_dao.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "database/daos/dao_support.h"
#include "database/rules/library_sync_local_mutations_rules.h"
#include "database/tables/column_codec.h"
#include "utils/catalog_source.h"

namespace tarlo {

namespace {

// The local column of the type, chosen here from the type.
QString starredUpdateSql(AnnotatedItemType type)
{
    // A table name cannot be bound as a parameter, so each type has its own complete statement and
    // only the id is bound. Songs leave the switch and use the last return.
    switch (type) {
    case AnnotatedItemType::album:
        return QStringLiteral("UPDATE albums SET starred = NULL WHERE id = ?");
    case AnnotatedItemType::artist:
        return QStringLiteral("UPDATE artists SET starred = NULL WHERE id = ?");
    case AnnotatedItemType::song:
        break;
    }
    return QStringLiteral("UPDATE songs SET starred = NULL WHERE id = ?");
}

// Serves both the one-off read and the watch, so the two list rows in the same id order. Only
// nullopt means "all rows"; an empty string is still compared with the operation column.
QList<StarSyncQueueTableData> queuedRows(Connection& c, const std::optional<QString>& operation)
{
    if (operation) {
        return dao::allRows<StarSyncQueueTable>(
            c, QStringLiteral("SELECT * FROM star_sync_queue WHERE operation = ? ORDER BY id"), {*operation});
    }
    return dao::allRows<StarSyncQueueTable>(c, QStringLiteral("SELECT * FROM star_sync_queue ORDER BY id"));
}

} // namespace

StarSyncDao::StarSyncDao(TarloDatabase& database, Clock clock)
    : database_(database)
    , clock_(std::move(clock))
{
}

StarSyncDao::StarSyncDao(TarloDatabase& database, DatabaseTransaction& transaction, Clock clock)
    : database_(database)
    , transaction_(&transaction)
    , clock_(std::move(clock))
{
}

// Callers evaluate this in the lambda capture, before the write is handed to the database, so
// waiting for the writer does not shift the recorded time.
QDateTime StarSyncDao::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

// ---- Likes and ratings ----

QCoro::Task<void> StarSyncDao::setStarred(QString itemId, AnnotatedItemType type, bool starred)
{
    // One captured time serves both writes, so the like and its mutation carry the same timestamp.
    auto write = [itemId, type, starred, at = now()](Connection& c) {
        rule_sql::inOneTransaction(c, [&] {
            setLike(c, type, itemId, starred, at);
            recordLocalMutation(c, storedWordOf(type), itemId, QString::fromLatin1(kMutationStar), at);
        });
    };
    co_await dao::write(database_, transaction_, write);
}

QCoro::Task<std::optional<bool>> StarSyncDao::toggleSongLike(QString songId)
{
    // The old state is read in the transaction that writes the new one, so no other write can slip
    // in between. With starred NULL, wasLiked is false, setLike receives true and the caller gets
    // true.
    auto toggle = [songId, at = now()](Connection& c) -> std::optional<bool> {
        return rule_sql::inOneTransaction(c, [&]() -> std::optional<bool> {
            // Catches songs that are marked external in their row although their id passes both id
            // tests. It is stepped only when those tests have not already refused the id.
            Statement external = c.prepare(QStringLiteral("SELECT 1 FROM songs WHERE id = ? AND is_external = 1"));
            external.bindText(1, songId);
            // The server can like neither a made-up id nor a catalogue one.
            if (!isServerItemId(songId) || isExternalCatalogId(songId) || external.step() == StepResult::Row) {
                return std::nullopt;
            }
            // Ends this read before the writes below, so no statement is left open on the
            // connection while they run.
            external.reset();
            Statement starred = c.prepare(QStringLiteral("SELECT starred FROM songs WHERE id = ?"));
            starred.bindText(1, songId);
            // A missing row and a NULL column both count as not liked, so the toggle then asks for
            // a like.
            const bool wasLiked = starred.step() == StepResult::Row && !starred.columnIsNull(0);
            starred.reset();
            setLike(c, AnnotatedItemType::song, songId, !wasLiked, at);
            recordLocalMutation(c, storedWordOf(AnnotatedItemType::song), songId, QString::fromLatin1(kMutationStar),
                                at);
            return !wasLiked;
        });
    };
    const std::optional<bool> liked = co_await dao::write(database_, transaction_, toggle);
    if (!liked) {
        AppLogger::info(QStringLiteral("StarSyncDao: like refused for remote song %1").arg(songId));
    }
    co_return liked;
}

QCoro::Task<void> StarSyncDao::setRating(QString itemId, AnnotatedItemType type, qint64 rating)
{
    auto write = [itemId, type, rating, at = now()](Connection& c) {
        rule_sql::inOneTransaction(c, [&] {
            // The qualifier is required: inside the class the plain name finds the member
            // setRating, which hides the free function.
            tarlo::setRating(c, type, itemId, rating, at);
            recordLocalMutation(c, storedWordOf(type), itemId, QString::fromLatin1(kMutationRating), at);
        });
    };
    co_await dao::write(database_, transaction_, write);
}

QCoro::Task<void> StarSyncDao::unstarItems(QStringList itemIds, AnnotatedItemType type, ScopePtr scope)
{
    auto write = [itemIds, type, at = now()](Connection& c) {
        rule_sql::inOneTransaction(c, [&] {
            // Prepared once and reused for each id. The reset has to precede the bind, because
            // SQLite refuses to bind to a statement that has been stepped and not reset.
            Statement clear = c.prepare(starredUpdateSql(type));
            for (const QString& id : itemIds) {
                clear.reset();
                clear.bindText(1, id);
                clear.run();
                // Recorded whether or not the update matched a row, since its count is not looked
                // at.
                recordLocalMutation(c, storedWordOf(type), id, QString::fromLatin1(kMutationStar), at);
            }
            // Belongs in the same transaction as the clearing: a queued star left behind could
            // still be sent and like the item on the server again.
            deleteQueuedStars(c, type, itemIds);
        });
    };
    co_await dao::write(database_, transaction_, write, std::move(scope));
}

QCoro::Task<void> StarSyncDao::clearLocalStars(QStringList itemIds, AnnotatedItemType itemType)
{
    co_await unstarItems(std::move(itemIds), itemType);
}

QCoro::Task<int> StarSyncDao::clearExternalStars(bool sparePendingStars, ScopePtr scope)
{
    auto clear = [sparePendingStars](Connection& c) { return tarlo::clearExternalStars(c, sparePendingStars); };
    co_return co_await dao::write(database_, transaction_, clear, std::move(scope));
}

// ---- The queue ----

QCoro::Task<void> StarSyncDao::enqueue(StarAction action, QString itemId, AnnotatedItemType itemType)
{
    // Calls neither setLike nor recordLocalMutation, unlike setStarred; a caller that also wants
    // the local value changed has to do that separately.
    auto write = [action, itemId, itemType, at = now()](Connection& c) {
        queueStarSyncOperation(c, itemId, itemType, storedWordOf(action), QStringLiteral("star"), at);
    };
    co_await dao::write(database_, transaction_, write);
}

QCoro::Task<QList<StarSyncDao::Row>> StarSyncDao::getQueuedOperations(std::optional<QString> operation)
{
    auto select = [operation](Connection& c) { return queuedRows(c, operation); };
    co_return co_await dao::read(database_, transaction_, select);
}

std::unique_ptr<Watch<QList<StarSyncDao::Row>>> StarSyncDao::watchQueue()
{
    // The watched set must name the tables queuedRows reads. If that query ever reads another
    // table, add it here, or changes there will not refresh the watch.
    return database_.watch<QList<Row>>(WatchedTables{StarSyncQueueTable::info()},
                                       [](Connection& c) { return queuedRows(c, std::nullopt); });
}

QCoro::Task<int> StarSyncDao::clearQueue()
{
    // The change count belongs to the latest statement on the connection, so it is read before
    // anything else runs there.
    auto clear = [](Connection& c) {
        clearStarSyncQueue(c);
        return c.changes();
    };
    co_return co_await dao::write(database_, transaction_, clear);
}

// ---- Dispatch ----

QCoro::Task<std::optional<StarSyncDao::Row>> StarSyncDao::getNextDue(QDateTime now)
{
    // The caller's time decides what is due; the parameter hides the now() member, so clock_ plays
    // no part. The lease operations below work the same way.
    auto select = [now](Connection& c) -> std::optional<Row> {
        const QList<Row> rows = dueStarSyncRows(c, now, 1);
        if (rows.isEmpty()) {
            return std::nullopt;
        }
        return rows.first();
    };
    co_return co_await dao::read(database_, transaction_, select);
}

QCoro::Task<bool> StarSyncDao::isQueued(qint64 id)
{
    auto select = [id](Connection& c) { return starSyncRow(c, id).has_value(); };
    co_return co_await dao::read(database_, transaction_, select);
}

QCoro::Task<bool> StarSyncDao::tryAcquireDispatchLease(QString ownerToken, QDateTime now)
{
    auto take = [ownerToken, now](Connection& c) { return takeAnnotationLease(c, ownerToken, now); };
    co_return co_await dao::write(database_, transaction_, take);
}

QCoro::Task<bool> StarSyncDao::renewDispatchLease(QString ownerToken, QDateTime now)
{
    auto renew = [ownerToken, now](Connection& c) { return renewAnnotationLease(c, ownerToken, now); };
    co_return co_await dao::write(database_, transaction_, renew);
}

QCoro::Task<void> StarSyncDao::releaseDispatchLease(QString ownerToken)
{
    auto release = [ownerToken](Connection& c) { releaseAnnotationLease(c, ownerToken); };
    co_await dao::write(database_, transaction_, release);
}

QCoro::Task<bool> StarSyncDao::runWhileLeaseHeld(QString ownerToken, QDateTime now, LeasedAction action)
{
    // The lease check and the action share one transaction, so the lease cannot change hands
    // between them. The lambda is a coroutine that reads its captures after suspending, so it must
    // stay a named local that outlives the await.
    auto body = [this, ownerToken, now, action](DatabaseTransaction& tx) -> QCoro::Task<bool> {
        auto check = [ownerToken, now](Connection& c) {
            // Assigning owner_token to itself alters no value, but it makes the check a write and
            // yields a row count. The expiry is exclusive: if now converts to 1000, an expires_at
            // of 1000 matches no row and the check fails, while 1001 matches one and passes.
            return executeStatement(c,
                                    QStringLiteral("UPDATE annotation_dispatch_lease SET owner_token = owner_token "
                                                   "WHERE id = 1 AND owner_token = ? AND expires_at > ?"),
                                    {ownerToken, dateTimeToSeconds(now)})
                   == 1;
        };
        if (!co_await tx.write(check)) {
            co_return false;
        }
        // Lives only as long as this coroutine, so the action must not keep the reference once its
        // task has finished.
        StarSyncDao underLease(database_, tx, clock_);
        co_await action(underLease);
        co_return true;
    };
    // An object built over a transaction nests inside it; going through database_ here would leave
    // the caller's transaction. The dao passed to an action takes this branch.
    if (transaction_) {
        co_return co_await transaction_->transaction(body);
    }
    co_return co_await database_.transaction(body);
}

QCoro::Task<int> StarSyncDao::completeItem(qint64 id)
{
    // The row is read before it is deleted because it supplies the type and id for the mutation. A
    // row that is already gone returns 0 and records nothing.
    auto complete = [id, at = now()](Connection& c) {
        return rule_sql::inOneTransaction(c, [&] {
            const std::optional<Row> row = starSyncRow(c, id);
            if (!row) {
                return 0;
            }
            // Only the operation "rating" maps to the rating mutation; every other one counts as a
            // star change. The time is that of completion, not that of the user's original change.
            recordLocalMutation(c, row->itemType.text(), row->itemId,
                                QString::fromLatin1(row->operation == QLatin1String("rating") ? kMutationRating
                                                                                              : kMutationStar),
                                at);
            return executeStatement(c, QStringLiteral("DELETE FROM star_sync_queue WHERE id = ?"), {id});
        });
    };
    co_return co_await dao::write(database_, transaction_, complete);
}

QCoro::Task<void> StarSyncDao::markAttemptFailed(Row row, std::optional<QString> errorType,
                                                 std::optional<QDateTime> notBefore)
{
    // The count comes from the row passed in, not from the table: a Row with attemptCount 2 stores
    // 3, and passing the same Row again stores 3 once more. An absent notBefore or errorType
    // writes NULL over the earlier value. If the row has been deleted, the update matches nothing
    // and raises no error.
    auto update = [row, errorType, notBefore](Connection& c) {
        executeStatement(c,
                         QStringLiteral("UPDATE star_sync_queue SET attempt_count = ?, not_before = ?, "
                                        "last_error_type = ? WHERE id = ?"),
                         {row.attemptCount + 1, notBefore ? SqlValue(dateTimeToSeconds(*notBefore)) : SqlValue(),
                          errorType ? SqlValue(redactCredentials(*errorType)) : SqlValue(), row.id});
    };
    co_await dao::write(database_, transaction_, update);
}

QCoro::Task<void> StarSyncDao::releaseAuthenticationHolds()
{
    // Needs the qualifier for the same reason as setRating: the member of that name would be found
    // first.
    auto release = [](Connection& c) { tarlo::releaseAuthenticationHolds(c); };
    co_await dao::write(database_, transaction_, release);
}

const StarSyncQueueTable& StarSyncDao::starSyncQueueTable() const
{
    return database_.starSyncQueueTable();
}

const AnnotationDispatchLeaseTable& StarSyncDao::annotationDispatchLeaseTable() const
{
    return database_.annotationDispatchLeaseTable();
}

const AlbumsTable& StarSyncDao::albumsTable() const
{
    return database_.albumsTable();
}

const ArtistsTable& StarSyncDao::artistsTable() const
{
    return database_.artistsTable();
}

const SongsTable& StarSyncDao::songsTable() const
{
    return database_.songsTable();
}

} // namespace tarlo
