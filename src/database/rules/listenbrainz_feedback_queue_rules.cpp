/*
 * Keeps like changes in a database table until they have been sent to ListenBrainz; the sending
 * itself is left to the caller. Queueing replaces the song's earlier row, a due batch is then read
 * by time, and each row either goes by id or is pushed back by a recorded failure. The link
 * between these steps is next_attempt_at: a failure moves it forward, and the due query passes
 * over the row until then. The functions hold no state of their own and take the current time as a
 * parameter.
 */
#include "database/rules/listenbrainz_feedback_queue_rules.h"

#include "common/exponential_backoff.h"
#include "common/credential_redaction.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

} // namespace

qint64 listenBrainzFeedbackRetryDelaySeconds(qint64 earlierAttempts)
{
    // The cap comes before the power is computed, so a large attempt count never reaches the
    // helper. With 4 earlier attempts the wait is 60 * 2^4 = 960 s; with 5 it jumps to 3600 s
    // instead of 1920 s.
    if (earlierAttempts >= 5) {
        return 60 * 60;
    }
    return exponentialBackoff(60, earlierAttempts);
}

std::optional<ListenBrainzFeedbackQueueTableCompanion> newListenBrainzFeedbackRow(const ListenBrainzFeedbackSong& song,
                                                                                  bool liked, const QDateTime& now)
{
    const QString title = song.title.trimmed();
    const QString artist = song.artist.trimmed();
    if (title.isEmpty() || artist.isEmpty()) {
        return std::nullopt;
    }
    // Both timestamps start as now, so a fresh row is due at once.
    ListenBrainzFeedbackQueueTableCompanion row =
        ListenBrainzFeedbackQueueTableCompanion::insert(song.songId, liked ? 1 : 0, title, artist, now, now);
    row.recordingMbid = song.recordingMbid;
    row.album = song.album;
    row.attempts = qint64(0);
    row.lastError = std::optional<QString>();
    return row;
}

bool needsRecordingLookup(const ListenBrainzFeedbackQueueTableData& row)
{
    // A blank stored id counts as missing, just like NULL.
    return !row.recordingMbid || row.recordingMbid->trimmed().isEmpty();
}

std::optional<qint64> queueListenBrainzFeedback(Connection& db, const ListenBrainzFeedbackSong& song, bool liked,
                                                const QDateTime& now)
{
    // Built before the transaction opens: a song without usable metadata returns here, and a row
    // it already has in the queue stays untouched.
    const std::optional<ListenBrainzFeedbackQueueTableCompanion> row = newListenBrainzFeedbackRow(song, liked, now);
    if (!row) {
        return std::nullopt;
    }
    JoinedTransaction own(db);
    // Deleting first leaves the song with its latest state alone: a like followed by its
    // withdrawal ends as one row with score 0, and the retry count starts again from 0.
    CachedStatement remove = db.cached(QStringLiteral("DELETE FROM listenbrainz_feedback_queue WHERE song_id = ?"));
    remove->bindText(1, song.songId);
    remove->run();
    const std::optional<qint64> id = TableWriter(db).insert(tablesOf(db).listenBrainzFeedbackQueueTable(), *row);
    own.commit();
    return id;
}

QList<ListenBrainzFeedbackQueueTableData> dueListenBrainzFeedback(Connection& db, const QDateTime& now)
{
    // The id breaks ties, so rows that fall due in the same second come in a fixed order.
    CachedStatement select = db.cached(QStringLiteral(
        "SELECT * FROM listenbrainz_feedback_queue WHERE next_attempt_at <= ? ORDER BY next_attempt_at, id LIMIT ?"));
    select->bindInt64(1, dateTimeToSeconds(now));
    select->bindInt64(2, kListenBrainzFeedbackBatch);
    QList<ListenBrainzFeedbackQueueTableData> rows;
    while (select->step() == StepResult::Row) {
        rows.append(tablesOf(db).listenBrainzFeedbackQueueTable().map(*select));
    }
    return rows;
}

bool recordListenBrainzFeedbackFailure(Connection& db, qint64 id, const QString& errorText, const QDateTime& now)
{
    JoinedTransaction own(db);
    CachedStatement read = db.cached(QStringLiteral("SELECT attempts FROM listenbrainz_feedback_queue WHERE id = ?"));
    read->bindInt64(1, id);
    // The row may have been deleted since the caller read it. Nothing has been written at this
    // point, so there is nothing to commit.
    if (read->step() != StepResult::Row) {
        return false;
    }
    const qint64 earlier = read->columnInt64(0);
    CachedStatement update = db.cached(QStringLiteral(
        "UPDATE listenbrainz_feedback_queue SET attempts = ?, next_attempt_at = ?, last_error = ? WHERE id = ?"));
    update->bindInt64(1, earlier + 1);
    // The delay takes the count from before this failure. If attempts was 2, the row now stores 3
    // and waits 60 * 2^2 = 240 s.
    update->bindInt64(2, dateTimeToSeconds(now) + listenBrainzFeedbackRetryDelaySeconds(earlier));
    // Request errors can carry the full URL with its credentials.
    update->bindText(3, redactCredentials(errorText));
    update->bindInt64(4, id);
    update->run();
    own.commit();
    return true;
}

void storeFoundRecordingMbid(Connection& db, qint64 id, const QString& songId, const QString& recordingMbid)
{
    // One transaction keeps the queue row and the song in step. An UPDATE that matches no row is
    // no error, so a queue row that is already gone does not keep the id from the song.
    JoinedTransaction own(db);
    CachedStatement row = db.cached(QStringLiteral("UPDATE listenbrainz_feedback_queue SET recording_mbid = ? WHERE id = ?"));
    row->bindText(1, recordingMbid);
    row->bindInt64(2, id);
    row->run();
    CachedStatement song = db.cached(QStringLiteral("UPDATE songs SET recording_mbid = ? WHERE id = ?"));
    song->bindText(1, recordingMbid);
    song->bindText(2, songId);
    song->run();
    own.commit();
}

void deleteListenBrainzFeedback(Connection& db, qint64 id)
{
    CachedStatement remove = db.cached(QStringLiteral("DELETE FROM listenbrainz_feedback_queue WHERE id = ?"));
    remove->bindInt64(1, id);
    remove->run();
}

int deleteListenBrainzFeedbackQueuedBefore(Connection& db, const QDateTime& cutoff)
{
    // The comparison is strict: a row whose queued_at equals the cutoff second stays.
    CachedStatement remove = db.cached(QStringLiteral("DELETE FROM listenbrainz_feedback_queue WHERE queued_at < ?"));
    remove->bindInt64(1, dateTimeToSeconds(cutoff));
    remove->run();
    return db.changes();
}

void clearListenBrainzFeedbackQueue(Connection& db)
{
    db.execute(QStringLiteral("DELETE FROM listenbrainz_feedback_queue"));
}

bool remapListenBrainzFeedbackSong(Connection& db, const QString& oldId, const QString& newId)
{
    // Needed for more than speed: with equal ids the EXISTS below would find the song's own row,
    // and the DELETE would remove it.
    if (oldId == newId) {
        return false;
    }
    JoinedTransaction own(db);
    // Must run before the move. It drops the old row only if the new id already has one, which
    // leaves the UPDATE nothing to match and makes the result false.
    CachedStatement shadowed = db.cached(QStringLiteral(
        "DELETE FROM listenbrainz_feedback_queue WHERE song_id = ?1 AND EXISTS (SELECT 1 FROM "
        "listenbrainz_feedback_queue own WHERE own.song_id = ?2)"));
    shadowed->bindText(1, oldId);
    shadowed->bindText(2, newId);
    shadowed->run();
    CachedStatement move = db.cached(QStringLiteral("UPDATE listenbrainz_feedback_queue SET song_id = ? WHERE song_id = ?"));
    move->bindText(1, newId);
    move->bindText(2, oldId);
    move->run();
    // Read directly after the UPDATE, because SQLite reports the count of the latest data change;
    // the DELETE above does not show up in it.
    const bool moved = db.changes() > 0;
    own.commit();
    return moved;
}

} // namespace tarlo
