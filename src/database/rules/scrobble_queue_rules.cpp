/*
 * Keeps a stored queue of plays to report, one row for each play and provider. newScrobbleRow
 * builds a row that is due at once and queueScrobble inserts it. From then on the row's state lies
 * in attempts, last_error, next_attempt_at and expires_at. Sending starts with dueScrobbles, takes
 * a row with claimScrobble and asks scrobbleRowAction for its fate; the claim then ends in
 * deleteScrobble, handBackScrobble or recordScrobbleFailure. The last two need the row as it was
 * read before the claim, because the claim overwrites next_attempt_at.
 */
#include "database/rules/scrobble_queue_rules.h"

#include "common/exponential_backoff.h"
#include "common/credential_redaction.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

std::optional<QString> trimmedOrNull(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

void bindId(Statement& statement, int index, qint64 id) { statement.bindInt64(index, id); }

} // namespace

// These words are stored in the queue. If one is changed, rows already queued under the old word
// are read as "subsonic".
QString scrobbleProviderKey(ScrobbleProvider provider)
{
    switch (provider) {
    case ScrobbleProvider::subsonic:
        return QStringLiteral("subsonic");
    case ScrobbleProvider::lastFm:
        return QStringLiteral("lastfm");
    case ScrobbleProvider::listenBrainz:
        return QStringLiteral("listenbrainz");
    }
    return QStringLiteral("subsonic");
}

// Searches through scrobbleProviderKey, so the two directions cannot disagree. The match is exact
// and case-sensitive, and a new provider must be added to this list to be found.
std::optional<ScrobbleProvider> scrobbleProviderOfKey(const QString& key)
{
    for (ScrobbleProvider provider :
         {ScrobbleProvider::subsonic, ScrobbleProvider::lastFm, ScrobbleProvider::listenBrainz}) {
        if (scrobbleProviderKey(provider) == key) {
            return provider;
        }
    }
    return std::nullopt;
}

ScrobbleProvider scrobbleProviderOfStoredWord(const QString& word)
{
    return scrobbleProviderOfKey(word).value_or(ScrobbleProvider::subsonic);
}

qint64 scrobbleRetryDelaySeconds(qint64 earlierAttempts)
{
    // No earlier attempt gives 15 s and three give 120 s; seven would give 1920 s and are held at
    // 1800 s.
    return exponentialBackoff(15, earlierAttempts, 1800);
}

QString scrobblePlayKey(const QString& songId, qint64 startedAtMicroseconds)
{
    return songId + QLatin1Char('_') + QString::number(startedAtMicroseconds);
}

ScrobbleQueueTableCompanion newScrobbleRow(const ScrobblePlay& play, ScrobbleProvider provider, bool submission,
                                           const QDateTime& now)
{
    const QDateTime expires =
        now.addSecs(submission ? kSubmissionLifetimeSeconds : kNowPlayingLifetimeSeconds);
    ScrobbleQueueTableCompanion row =
        ScrobbleQueueTableCompanion::insert(play.songId, submission, now, now, expires, play.sessionKey);
    row.provider = scrobbleProviderKey(provider);
    row.trackTitle = trimmedOrNull(play.title);
    row.artistName = trimmedOrNull(play.artist);
    row.albumName = trimmedOrNull(play.album);
    // A missing, zero or negative length becomes NULL. The division drops the fraction: 215900000
    // microseconds are stored as 215.
    row.durationSeconds = play.durationMicroseconds && *play.durationMicroseconds > 0
                              ? std::optional<qint64>(*play.durationMicroseconds / 1000000)
                              : std::nullopt;
    return row;
}

bool shouldClearScrobbleQueue(const ScrobbleSendState& state)
{
    // Asks whether the server is enabled, not whether it is sendable: while it is switched on but
    // has no client, the rows stay and scrobbleRowAction hands them back.
    return !state.subsonicEnabled && !state.listenBrainzEnabled;
}

ScrobbleRowAction scrobbleRowAction(const ScrobbleQueueTableData& row, const ScrobbleSendState& state)
{
    switch (scrobbleProviderOfStoredWord(row.provider)) {
    case ScrobbleProvider::lastFm:
        return ScrobbleRowAction::drop;
    case ScrobbleProvider::listenBrainz:
        if (!state.listenBrainzEnabled) {
            return ScrobbleRowAction::drop;
        }
        // Tested before the waiting flag, so a row without a title or artist is dropped at once
        // and not handed back again and again.
        if (!row.trackTitle || row.trackTitle->trimmed().isEmpty() || !row.artistName
            || row.artistName->trimmed().isEmpty()) {
            return ScrobbleRowAction::dropIncomplete;
        }
        return state.listenBrainzWaiting ? ScrobbleRowAction::handBack : ScrobbleRowAction::send;
    case ScrobbleProvider::subsonic:
        break;
    }
    // Rows with an unknown stored word arrive here too, since the switch reads them as subsonic.
    return state.subsonicSendable ? ScrobbleRowAction::send : ScrobbleRowAction::handBack;
}

std::optional<qint64> queueScrobble(Connection& db, const ScrobbleQueueTableCompanion& row)
{
    return TableWriter(db).insert(tablesOf(db).scrobbleQueueTable(), row, InsertMode::OrIgnore);
}

int deleteExpiredScrobbles(Connection& db, const QDateTime& now)
{
    // The exact counterpart of "expires_at > ?1" in dueScrobbles: a row in the very second of its
    // expiry is deleted here and no longer counts as due.
    CachedStatement remove = db.cached(QStringLiteral("DELETE FROM scrobble_queue WHERE expires_at <= ?"));
    remove->bindInt64(1, dateTimeToSeconds(now));
    remove->run();
    return db.changes();
}

QList<ScrobbleQueueTableData> dueScrobbles(Connection& db, const QDateTime& now, bool submissionsOnly)
{
    // A provider that is switched off gets its rows handed back with their
    // old, early next attempt, so a plain "earliest first LIMIT 50" would
    // read the same held rows on every run. Ranking the rows within their
    // provider lets each provider take its turn.
    CachedStatement select = db.cached(QStringLiteral(
        "SELECT * FROM (SELECT *, row_number() OVER (PARTITION BY provider ORDER BY next_attempt_at, id) AS turn "
        "FROM scrobble_queue WHERE next_attempt_at <= ?1 AND expires_at > ?1 AND (?2 = 0 OR submission = 1)) "
        "ORDER BY turn, next_attempt_at, id LIMIT ?3"));
    // ?1 stands twice in the text but is bound once, and ?2 = 0 lets both kinds through. With 60
    // subsonic and 2 listenbrainz rows due, the turns run 1, 1, 2, 2, 3, 4 and so on, so the 50
    // rows read are 48 subsonic and both listenbrainz ones.
    select->bindInt64(1, dateTimeToSeconds(now));
    select->bindBool(2, submissionsOnly);
    select->bindInt64(3, kScrobbleDueBatch);
    QList<ScrobbleQueueTableData> rows;
    while (select->step() == StepResult::Row) {
        rows.append(tablesOf(db).scrobbleQueueTable().map(*select));
    }
    return rows;
}

bool claimScrobble(Connection& db, qint64 id, const QDateTime& now)
{
    // Test and change are one statement, so of two callers with the same now the second finds
    // next_attempt_at already moved, changes no row and gets false. If the sender stops before it
    // finishes the row, the row falls due again after 120 s.
    CachedStatement claim = db.cached(
        QStringLiteral("UPDATE scrobble_queue SET next_attempt_at = ? WHERE id = ? AND next_attempt_at <= ?"));
    claim->bindInt64(1, dateTimeToSeconds(now) + kScrobbleClaimSeconds);
    bindId(*claim, 2, id);
    claim->bindInt64(3, dateTimeToSeconds(now));
    claim->run();
    return db.changes() == 1;
}

void handBackScrobble(Connection& db, const ScrobbleQueueTableData& readBeforeClaim)
{
    CachedStatement update = db.cached(QStringLiteral(
        "UPDATE scrobble_queue SET attempts = ?, last_error = ?, next_attempt_at = ? WHERE id = ?"));
    // Undoes the claim without counting an attempt. A row read after the claim would write the
    // claim's own time back and leave the row held.
    update->bindInt64(1, readBeforeClaim.attempts);
    update->bindOptional(2, readBeforeClaim.lastError);
    update->bindInt64(3, dateTimeToSeconds(readBeforeClaim.nextAttemptAt));
    bindId(*update, 4, readBeforeClaim.id);
    update->run();
}

bool recordScrobbleFailure(Connection& db, const ScrobbleQueueTableData& readBeforeClaim, const QString& errorTypeName,
                           const QDateTime& now)
{
    const qint64 next = dateTimeToSeconds(now) + scrobbleRetryDelaySeconds(readBeforeClaim.attempts);
    // A retry at or after the expiry could not be picked up by dueScrobbles, so the row goes now.
    // With two earlier attempts the delay is 60 s, and a row that expires in 60 s or less is
    // deleted.
    if (next >= dateTimeToSeconds(readBeforeClaim.expiresAt)) {
        deleteScrobble(db, readBeforeClaim.id);
        return false;
    }
    CachedStatement update = db.cached(QStringLiteral(
        "UPDATE scrobble_queue SET attempts = ?, last_error = ?, next_attempt_at = ? WHERE id = ?"));
    update->bindInt64(1, readBeforeClaim.attempts + 1);
    update->bindText(2, redactCredentials(errorTypeName));
    update->bindInt64(3, next);
    bindId(*update, 4, readBeforeClaim.id);
    update->run();
    // Also false when the row has gone in the meantime, as the update then matches nothing.
    return db.changes() == 1;
}

void deleteScrobble(Connection& db, qint64 id)
{
    CachedStatement remove = db.cached(QStringLiteral("DELETE FROM scrobble_queue WHERE id = ?"));
    bindId(*remove, 1, id);
    remove->run();
}

void clearScrobbleQueue(Connection& db)
{
    db.execute(QStringLiteral("DELETE FROM scrobble_queue"));
}

int deleteScrobblesOfProvider(Connection& db, ScrobbleProvider provider)
{
    // ?2 is true for subsonic alone and adds the unknown words, the same fallback as
    // scrobbleProviderOfStoredWord. The list must name every key of scrobbleProviderKey: a
    // provider left out would lose its rows whenever those of subsonic are deleted.
    CachedStatement remove = db.cached(QStringLiteral(
        "DELETE FROM scrobble_queue WHERE provider = ?1 OR (?2 AND provider NOT IN ('subsonic', 'lastfm', 'listenbrainz'))"));
    remove->bindText(1, scrobbleProviderKey(provider));
    remove->bindBool(2, provider == ScrobbleProvider::subsonic);
    remove->run();
    return db.changes();
}

qint64 countScrobbles(Connection& db)
{
    return db.queryInt64(QStringLiteral("SELECT count(*) FROM scrobble_queue")).value_or(0);
}

int remapScrobbleSong(Connection& db, const QString& oldId, const QString& newId)
{
    // Needed for more than speed: with equal ids the DELETE below would remove the very rows that
    // were to be kept.
    if (oldId == newId) {
        return 0;
    }
    JoinedTransaction own(db);
    // OR IGNORE skips a row that would collide with one already under the new id. Such rows keep
    // the old id, and the DELETE that follows removes them.
    CachedStatement move = db.cached(QStringLiteral("UPDATE OR IGNORE scrobble_queue SET song_id = ? WHERE song_id = ?"));
    move->bindText(1, newId);
    move->bindText(2, oldId);
    move->run();
    // Read before the DELETE runs, which sets the change count anew.
    const int moved = db.changes();
    CachedStatement leftOver = db.cached(QStringLiteral("DELETE FROM scrobble_queue WHERE song_id = ?"));
    leftOver->bindText(1, oldId);
    leftOver->run();
    own.commit();
    return moved;
}

} // namespace tarlo
