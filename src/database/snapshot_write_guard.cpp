/*
 * Filters a server snapshot's song and album changes so that star and rating changes made locally
 * survive the write. loadSnapshotWriteGuard reads the local mutations and the star queue into key
 * sets and a map, and guardSong and guardAlbum then check one change set at a time against them
 * without touching the database. A protected field is made absent, or for a queued star replaced
 * by the queued value.
 */
#include "database/snapshot_write_guard.h"

#include "database/tables/column_codec.h"
#include "database/tarlo_database.h"

namespace tarlo {

namespace {

// The loader and the guards must build keys the same way or lookups miss. Keys are compared and
// not split, so an id of "a:1" is fine: it gives "song:a:1".
QString keyOf(const QString& entityType, const QString& entityId)
{
    return entityType + QLatin1Char(':') + entityId;
}

template <typename Change>
Change guard(const SnapshotWriteGuard& self, const QString& type, Change change)
{
    const QString& id = change.id.value();
    change.starred = self.starredValue(type, id, change.starred);
    // A rating has no queued value to put in its place, so the server's rating is dropped and the
    // stored one stays.
    if (self.localRatingKeys.contains(keyOf(type, id))) {
        change.userRating = absent;
    }
    return change;
}

constexpr char kLocalMutationsSql[] =
    "SELECT entity_type, entity_id, operation FROM library_sync_local_mutations WHERE created_at >= ? ORDER BY id";
// Reading in id order lets a later row for the same item replace an earlier one in queuedStars.
constexpr char kStarQueueSql[] =
    "SELECT item_id, item_type, action, operation, queued_at FROM star_sync_queue ORDER BY id";

} // namespace

SnapshotWriteGuard::Starred SnapshotWriteGuard::starredValue(const QString& entityType, const QString& entityId,
                                                             const Starred& starred) const
{
    const QString key = keyOf(entityType, entityId);
    // A recorded local star change outranks the queue: the stored value already stands, so nothing
    // is written for it.
    if (localStarKeys.contains(key)) {
        return absent; // the stored value stays
    }
    const auto local = queuedStars.find(key);
    if (local != queuedStars.end()) {
        // A nullopt here is a present value that clears the star, which differs from absent, where
        // the column is left alone.
        return *local;
    }
    return starred;
}

SongsTableCompanion SnapshotWriteGuard::guardSong(SongsTableCompanion change) const
{
    return guard(*this, QStringLiteral("song"), std::move(change));
}

AlbumsTableCompanion SnapshotWriteGuard::guardAlbum(AlbumsTableCompanion change) const
{
    return guard(*this, QStringLiteral("album"), std::move(change));
}

SnapshotWriteGuard loadSnapshotWriteGuard(Connection& connection, const std::optional<QDateTime>& since)
{
    SnapshotWriteGuard result;
    if (since) {
        Statement mutations = connection.prepare(QString::fromLatin1(kLocalMutationsSql));
        // The comparison is in whole seconds and inclusive, so a mutation stamped with the very
        // second of the bound still counts.
        mutations.bindInt64(1, dateTimeToSeconds(*since));
        const int type = mutations.columnIndex(QStringLiteral("entity_type"));
        const int id = mutations.columnIndex(QStringLiteral("entity_id"));
        const int operation = mutations.columnIndex(QStringLiteral("operation"));
        while (mutations.step() == StepResult::Row) {
            const QString key = keyOf(mutations.columnText(type), mutations.columnText(id));
            const QString op = mutations.columnText(operation);
            if (op == QLatin1String("star")) {
                result.localStarKeys.insert(key);
            } else if (op == QLatin1String("rating")) {
                result.localRatingKeys.insert(key);
            }
        }
    }
    // The queue is read whole, whatever `since` is, because its age does not matter while an
    // action still waits.
    Statement queue = connection.prepare(QString::fromLatin1(kStarQueueSql));
    const int itemId = queue.columnIndex(QStringLiteral("item_id"));
    const int itemType = queue.columnIndex(QStringLiteral("item_type"));
    const int action = queue.columnIndex(QStringLiteral("action"));
    const int operation = queue.columnIndex(QStringLiteral("operation"));
    const int queuedAt = queue.columnIndex(QStringLiteral("queued_at"));
    while (queue.step() == StepResult::Row) {
        const QString key = keyOf(queue.columnText(itemType), queue.columnText(itemId));
        const QString op = queue.columnText(operation);
        if (op == QLatin1String("rating")) {
            result.localRatingKeys.insert(key);
        } else if (op == QLatin1String("star")) {
            if (queue.columnText(action) == QLatin1String("star")) {
                result.queuedStars.insert(key, dateTimeFromSeconds(queue.columnInt64(queuedAt)));
            } else {
                // An action other than "star" counts as an unstar. A star followed by an unstar of
                // the same item therefore ends as nullopt.
                result.queuedStars.insert(key, std::nullopt);
            }
        }
    }
    return result;
}

} // namespace tarlo
