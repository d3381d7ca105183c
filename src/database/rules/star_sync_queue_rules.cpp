/*
 * Queues likes and ratings made locally until they are delivered, and guards the delivery with a
 * lease. A local change updates the item and replaces its queue row in one transaction. A
 * dispatcher takes the lease, reads the due rows and records each outcome through
 * writeUnderAnnotationLease, which refuses the write once the lease is lost. A delivered row is
 * deleted and noted as a local mutation; a failed one stays with a later not_before. The remaining
 * functions move or clear queue rows when item ids or external songs change.
 */
#include "database/rules/star_sync_queue_rules.h"

#include "common/credential_redaction.h"
#include "common/exponential_backoff.h"
#include "common/ordered_json.h"
#include "database/rules/library_sync_local_mutations_rules.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <QUuid>

#include <algorithm>

namespace tarlo {

namespace {

// The table of an item's id, chosen here and never taken from the caller's text.
QString itemTableOf(AnnotatedItemType type)
{
    switch (type) {
    case AnnotatedItemType::song:
        return QStringLiteral("songs");
    case AnnotatedItemType::album:
        return QStringLiteral("albums");
    case AnnotatedItemType::artist:
        return QStringLiteral("artists");
    }
    // Reached only by a value outside the three enumerators; the switch handles the named ones.
    return QStringLiteral("songs");
}

} // namespace

// Only songs are held back by their id: "EXT-12" is not deliverable as a song but is as an album.
// dueStarSyncRows and nextAnnotationRunAt repeat this test in SQL, so the three have to change
// together.
bool isDeliverableStarSyncRow(const StoredName<AnnotatedItemType>& itemType, const QString& itemId)
{
    if (itemType != AnnotatedItemType::song) {
        return true;
    }
    return !itemId.startsWith(QLatin1String("ext-"), Qt::CaseInsensitive)
           && !itemId.startsWith(QLatin1String("remote-"), Qt::CaseInsensitive);
}

qint64 annotationRetryDelaySeconds(qint64 earlierAttempts, bool authenticationFailure)
{
    // An authentication failure waits a full day however many attempts came before;
    // releaseAuthenticationHolds ends that wait early.
    if (authenticationFailure) {
        return 86400;
    }
    return exponentialBackoff(15, earlierAttempts, 3600);
}

// The later of the two times wins, so the server can lengthen the wait but not shorten it. After
// an authentication failure at noon, a server time of 13:00 is ignored and the row waits until
// noon the next day. An invalid server time counts as none.
QDateTime annotationNotBefore(const QDateTime& now, qint64 earlierAttempts, bool authenticationFailure,
                              const std::optional<QDateTime>& serverRetryAt)
{
    const QDateTime afterDelay = now.addSecs(annotationRetryDelaySeconds(earlierAttempts, authenticationFailure));
    if (serverRetryAt && serverRetryAt->isValid() && *serverRetryAt > afterDelay) {
        return *serverRetryAt;
    }
    return afterDelay;
}

qint64 queueStarSyncOperation(Connection& db, const QString& itemId, AnnotatedItemType itemType,
                              const QString& action, const QString& operation, const QDateTime& now)
{
    // Only star actions are checked against the known words; for other operations the action is
    // stored as given, such as the digit of a rating.
    if (operation == QLatin1String("star") && !valueOfStoredWord<StarAction>(action)) {
        throw StarSyncArgumentException(QString::fromLatin1(kInvalidStarOperation));
    }
    JoinedTransaction own(db);
    // The earlier row of the same item and operation goes first, so the last action wins and the
    // old attempt count and retry time go with it. A queued rating stays when a like is queued,
    // because the operation is part of the match.
    CachedStatement remove = db.cached(
        QStringLiteral("DELETE FROM star_sync_queue WHERE item_id = ? AND item_type = ? AND operation = ?"));
    remove->bindText(1, itemId);
    remove->bindText(2, storedWordOf(itemType));
    remove->bindText(3, operation);
    remove->run();
    StarSyncQueueTableCompanion row = StarSyncQueueTableCompanion::insert(itemId, itemType, action, now);
    row.operation = operation;
    const qint64 id = TableWriter(db).insert(tablesOf(db).starSyncQueueTable(), row).value_or(0);
    own.commit();
    return id;
}

// The item's row and the queue entry are written under one transaction, so a like is not kept
// locally without being queued. An id that matches no row changes nothing in the item table but is
// still queued.
void setLike(Connection& db, AnnotatedItemType type, const QString& itemId, bool liked, const QDateTime& now)
{
    JoinedTransaction own(db);
    Statement update = db.prepare(QStringLiteral("UPDATE %1 SET starred = ? WHERE id = ?").arg(itemTableOf(type)));
    bindOptionalSeconds(update, 1, liked ? std::optional<QDateTime>(now) : std::nullopt);
    update.bindText(2, itemId);
    update.run();
    queueStarSyncOperation(db, itemId, type, storedWordOf(liked ? StarAction::star : StarAction::unstar),
                           QStringLiteral("star"), now);
    own.commit();
}

void setRating(Connection& db, AnnotatedItemType type, const QString& itemId, qint64 rating, const QDateTime& now)
{
    if (type == AnnotatedItemType::artist) {
        // Ratings are for songs and albums.
        throw StarSyncArgumentException(QStringLiteral("type"), storedWordOf(type));
    }
    // Out-of-range ratings are moved to the nearest bound: 7 becomes 5 and -1 becomes 0.
    const qint64 clamped = std::clamp<qint64>(rating, 0, 5);
    JoinedTransaction own(db);
    Statement update = db.prepare(QStringLiteral("UPDATE %1 SET user_rating = ? WHERE id = ?").arg(itemTableOf(type)));
    // Zero means no rating and is stored as NULL in the item's row, while the queue entry still
    // carries "0" as its action.
    if (clamped == 0) {
        update.bindNull(1);
    } else {
        update.bindInt64(1, clamped);
    }
    update.bindText(2, itemId);
    update.run();
    queueStarSyncOperation(db, itemId, type, QString::number(clamped),
                           QStringLiteral("rating"), now);
    own.commit();
}

QList<StarSyncQueueTableData> dueStarSyncRows(Connection& db, const QDateTime& now, int limit)
{
    // A row without not_before is due at once. Undeliverable songs are filtered out here rather
    // than after reading, so they do not use up the limit. The lowest ids come first.
    CachedStatement select = db.cached(QStringLiteral(
        "SELECT * FROM star_sync_queue WHERE (not_before IS NULL OR not_before <= ?) AND NOT (item_type = 'song' AND "
        "(substr(lower(item_id), 1, 4) = 'ext-' OR substr(lower(item_id), 1, 7) = 'remote-')) ORDER BY id LIMIT ?"));
    select->bindInt64(1, dateTimeToSeconds(now));
    select->bindInt64(2, limit);
    QList<StarSyncQueueTableData> rows;
    while (select->step() == StepResult::Row) {
        rows.append(tablesOf(db).starSyncQueueTable().map(*select));
    }
    return rows;
}

std::optional<StarSyncQueueTableData> starSyncRow(Connection& db, qint64 id)
{
    CachedStatement select = db.cached(QStringLiteral("SELECT * FROM star_sync_queue WHERE id = ?"));
    select->bindInt64(1, id);
    if (select->step() != StepResult::Row) {
        return std::nullopt;
    }
    return tablesOf(db).starSyncQueueTable().map(*select);
}

std::optional<QDateTime> nextAnnotationRunAt(Connection& db, const QDateTime& now)
{
    const qint64 seconds = dateTimeToSeconds(now);
    // A row without not_before counts as due now. The numbered parameter ?1 stands for the current
    // time.
    CachedStatement select = db.cached(QStringLiteral(
        "SELECT min(coalesce(not_before, ?1)) FROM star_sync_queue WHERE NOT (item_type = 'song' AND "
        "(substr(lower(item_id), 1, 4) = 'ext-' OR substr(lower(item_id), 1, 7) = 'remote-'))"));
    select->bindInt64(1, seconds);
    // min() over no rows still returns one row holding NULL, so the NULL check is what detects a
    // queue with nothing to deliver.
    if (select->step() != StepResult::Row || select->columnIsNull(0)) {
        return std::nullopt;
    }
    const qint64 earliest = select->columnInt64(0);
    // Rows already due are given another 30 seconds instead of a time in the past. With now at
    // 1000, an earliest time of 950 gives 1030 and one of 1200 gives 1200.
    return earliest <= seconds ? now.addSecs(30) : dateTimeFromSeconds(earliest);
}

int releaseAuthenticationHolds(Connection& db)
{
    // The attempt count is kept, so a later failure of another kind continues from it. The match
    // is on the stored text, which recordAnnotationFailure passes through redactCredentials, so
    // kAuthenticationErrorType has to be a word that call leaves unchanged.
    CachedStatement update = db.cached(QStringLiteral(
        "UPDATE star_sync_queue SET not_before = NULL, last_error_type = NULL WHERE last_error_type = ?"));
    update->bindText(1, QString::fromLatin1(kAuthenticationErrorType));
    update->run();
    return db.changes();
}

int deleteQueuedStars(Connection& db, AnnotatedItemType type, const QStringList& itemIds)
{
    CachedStatement remove = db.cached(QStringLiteral(
        "DELETE FROM star_sync_queue WHERE operation = 'star' AND item_type = ? AND item_id IN "
        "(SELECT value FROM json_each(?))"));
    int deleted = 0;
    constexpr qsizetype kGroup = 500;
    // The ids go in groups of 500, so 1200 ids take three runs of 500, 500 and 200. An empty list
    // runs nothing and returns 0.
    for (qsizetype start = 0; start < itemIds.size(); start += kGroup) {
        OrderedJson group = OrderedJson::array();
        for (const QString& id : itemIds.mid(start, kGroup)) {
            group.push_back(jsonString(id));
        }
        // SQLite accepts new bindings only on a statement that has been reset, and the same one
        // serves each group.
        remove->reset();
        remove->bindText(1, storedWordOf(type));
        remove->bindText(2, dumpOrderedJson(group));
        remove->run();
        deleted += db.changes();
    }
    return deleted;
}

void clearStarSyncQueue(Connection& db)
{
    db.execute(QStringLiteral("DELETE FROM star_sync_queue"));
}

// ---- Lease ----

QString newAnnotationOwnerToken()
{
    // Each call gives a new token, so a holder has to keep its own to renew, write under or
    // release the lease.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// There is a single lease row with id 1. It is inserted when absent and taken over only once
// expired. A lease ending at 1000 can be taken at 1000, while renewing it or writing under it
// works up to 999, so the old and the new holder never overlap for the same clock.
bool takeAnnotationLease(Connection& db, const QString& token, const QDateTime& now)
{
    const qint64 seconds = dateTimeToSeconds(now);
    JoinedTransaction own(db);
    CachedStatement take = db.cached(QStringLiteral(
        "INSERT INTO annotation_dispatch_lease (id, owner_token, expires_at) VALUES (1, ?, ?) ON CONFLICT(id) DO "
        "UPDATE SET owner_token = excluded.owner_token, expires_at = excluded.expires_at WHERE "
        "annotation_dispatch_lease.expires_at <= ?"));
    take->bindText(1, token);
    take->bindInt64(2, seconds + kAnnotationLeaseSeconds);
    take->bindInt64(3, seconds);
    take->run();
    // Reading the holder back also gives true when this token already held a live lease; the
    // upsert then leaves its expiry as it was.
    const std::optional<QString> holder =
        db.queryText(QStringLiteral("SELECT owner_token FROM annotation_dispatch_lease WHERE id = 1"));
    own.commit();
    return holder == token;
}

// Extends the lease only while it is still held and unexpired. False means it ran out or belongs
// to another token, and takeAnnotationLease is needed again.
bool renewAnnotationLease(Connection& db, const QString& token, const QDateTime& now)
{
    const qint64 seconds = dateTimeToSeconds(now);
    CachedStatement renew = db.cached(QStringLiteral(
        "UPDATE annotation_dispatch_lease SET expires_at = ? WHERE id = 1 AND owner_token = ? AND expires_at > ?"));
    renew->bindInt64(1, seconds + kAnnotationLeaseSeconds);
    renew->bindText(2, token);
    renew->bindInt64(3, seconds);
    renew->run();
    return db.changes() == 1;
}

void releaseAnnotationLease(Connection& db, const QString& token)
{
    // Matching the token keeps a former holder from deleting a lease that someone else has since
    // taken.
    CachedStatement release = db.cached(QStringLiteral("DELETE FROM annotation_dispatch_lease WHERE id = 1 AND owner_token = ?"));
    release->bindText(1, token);
    release->run();
}

std::optional<AnnotationDispatchLeaseTableData> annotationLease(Connection& db)
{
    // The expiry is not looked at, so the row returned may be of a lease that has already ended.
    CachedStatement select = db.cached(QStringLiteral("SELECT * FROM annotation_dispatch_lease WHERE id = 1"));
    if (select->step() != StepResult::Row) {
        return std::nullopt;
    }
    return tablesOf(db).annotationDispatchLeaseTable().map(*select);
}

bool writeUnderAnnotationLease(Connection& db, const QString& token, const QDateTime& now,
                               const std::function<void()>& write)
{
    JoinedTransaction own(db);
    // The update leaves the value as it is but counts the matching row, and it takes SQLite's
    // write lock. No other connection can then take the lease between this check and the commit.
    CachedStatement check = db.cached(QStringLiteral(
        "UPDATE annotation_dispatch_lease SET owner_token = owner_token WHERE id = 1 AND owner_token = ? AND "
        "expires_at > ?"));
    check->bindText(1, token);
    check->bindInt64(2, dateTimeToSeconds(now));
    check->run();
    // Returning here skips both the write and the commit. An exception from the write also leaves
    // before the commit.
    if (db.changes() != 1) {
        return false;
    }
    write();
    own.commit();
    return true;
}

bool recordAnnotationDelivered(Connection& db, const QString& token, const QDateTime& now, qint64 rowId)
{
    return writeUnderAnnotationLease(db, token, now, [&] {
        // The row is read before it is deleted because the local mutation needs its type, id and
        // operation. When it is already gone, nothing is recorded, yet the result is still true:
        // it only tells whether the lease was held.
        const std::optional<StarSyncQueueTableData> row = starSyncRow(db, rowId);
        if (!row) {
            return;
        }
        CachedStatement remove = db.cached(QStringLiteral("DELETE FROM star_sync_queue WHERE id = ?"));
        remove->bindInt64(1, rowId);
        remove->run();
        recordLocalMutation(db, row->itemType.text(), row->itemId,
                            QString::fromLatin1(row->operation == QLatin1String("rating") ? kMutationRating
                                                                                          : kMutationStar),
                            now);
    });
}

bool recordAnnotationFailure(Connection& db, const QString& token, const QDateTime& now,
                             const StarSyncQueueTableData& row, const QString& errorType,
                             const std::optional<QDateTime>& serverRetryAt)
{
    const bool authentication = errorType == QLatin1String(kAuthenticationErrorType);
    // The delay uses the count from before this failure, as the row was read; the update below
    // then adds one to the stored count.
    const QDateTime notBefore = annotationNotBefore(now, row.attemptCount, authentication, serverRetryAt);
    return writeUnderAnnotationLease(db, token, now, [&] {
        Statement update = db.prepare(QStringLiteral(
            "UPDATE star_sync_queue SET attempt_count = attempt_count + 1, not_before = ?, last_error_type = ? "
            "WHERE id = ?"));
        update.bindInt64(1, dateTimeToSeconds(notBefore));
        update.bindText(2, redactCredentials(errorType));
        update.bindInt64(3, row.id);
        update.run();
    });
}

// ---- Identity changes ----

int remapStarSyncItem(Connection& db, AnnotatedItemType type, const QString& oldId, const QString& newId,
                      bool likeCarriedOver, const QDateTime& now)
{
    // With equal ids there is nothing to move, and no like is queued either, even when
    // likeCarriedOver is set.
    if (oldId == newId) {
        return 0;
    }
    const QString typeWord = storedWordOf(type);
    JoinedTransaction own(db);
    CachedStatement move =
        db.cached(QStringLiteral("UPDATE star_sync_queue SET item_id = ? WHERE item_type = ? AND item_id = ?"));
    move->bindText(1, newId);
    move->bindText(2, typeWord);
    move->bindText(3, oldId);
    move->run();
    // The count is taken before any further statement, since another write would replace it. A
    // like queued below is not included.
    const int moved = db.changes();
    if (likeCarriedOver) {
        // The action is not tested, so a queued unstar also counts and is not overwritten by the
        // carried-over like.
        CachedStatement queued = db.cached(QStringLiteral(
            "SELECT 1 FROM star_sync_queue WHERE item_type = ? AND item_id = ? AND operation = 'star'"));
        queued->bindText(1, typeWord);
        queued->bindText(2, newId);
        const bool changeQueued = queued->step() == StepResult::Row;
        // Stepping stopped at the first row, so the read is ended here before the queue table is
        // changed and the transaction committed.
        queued->reset();
        if (!changeQueued) {
            queueStarSyncOperation(db, newId, type, storedWordOf(StarAction::star), QStringLiteral("star"), now);
        }
    }
    own.commit();
    return moved;
}

// Returns the number of songs whose like was cleared, not the queue rows deleted. With
// sparePendingStars, songs with a star still waiting keep both the like and that queue row.
int clearExternalStars(Connection& db, bool sparePendingStars)
{
    // LIKE ignores ASCII case in SQLite, so these prefixes match as in isDeliverableStarSyncRow.
    // Songs flagged is_external are covered too, whatever their id. The same text serves both
    // statements, with the column name put in for each %1.
    static constexpr char kExternalSong[] =
        "(%1 LIKE 'ext-%' OR %1 LIKE 'remote-%' OR %1 IN (SELECT id FROM songs WHERE is_external = 1))";
    JoinedTransaction own(db);
    Statement clear = db.prepare(
        QStringLiteral("UPDATE songs SET starred = NULL WHERE starred IS NOT NULL AND ")
        + QLatin1String(kExternalSong).arg(QStringLiteral("id"))
        + (sparePendingStars ? QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM star_sync_queue q WHERE q.item_type = "
                                              "'song' AND q.operation = 'star' AND q.action = 'star' AND q.item_id = "
                                              "songs.id)")
                             : QString()));
    clear.run();
    const int cleared = db.changes();
    // Ratings of these songs are deleted along with likes. When pending stars are spared, only
    // rows with the action 'star' stay; unstars and ratings still go.
    Statement rows = db.prepare(QStringLiteral("DELETE FROM star_sync_queue WHERE item_type = 'song' AND ")
                                + QLatin1String(kExternalSong).arg(QStringLiteral("item_id"))
                                + (sparePendingStars ? QStringLiteral(" AND action <> 'star'") : QString()));
    rows.run();
    own.commit();
    return cleared;
}

} // namespace tarlo
