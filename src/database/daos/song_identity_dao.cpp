/*
 * Moves everything the database holds under one song, album or artist id to another id and records
 * the pair as an alias. It also reads those aliases back and lists, confirms and removes
 * provisional rows. All three kinds pass through remapIdentity, which picks its SQL by kind; songs
 * reach it through remapSongRows, which adds the cached files and the provisional flag. A song
 * remap changes rows first and only reports the files it gave up, so that files are deleted after
 * the write has finished. A DAO bound to a transaction must hand those paths to its caller
 * instead.
 */
#include "database/daos/song_identity_dao.h"

#include "database/daos/cached_file_paths.h"
#include "database/daos/dao_support.h"
#include "database/daos/library_dao.h"
#include "database/rules/cached_tracks_rules.h"
#include "database/rules/download_queue_rules.h"
#include "database/rules/library_sync_local_mutations_rules.h"
#include "database/rules/listenbrainz_feedback_queue_rules.h"
#include "database/rules/match_flows_rules.h"
#include "database/rules/scrobble_queue_rules.h"
#include "database/rules/songs_rules.h"
#include "database/rules/star_sync_queue_rules.h"
#include "database/tables/column_codec.h"
#include "database/tables/entity_identity_aliases_table.h"

#include <array>
#include "utils/catalog_source.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

// What differs between the kinds, so that remapIdentity can be written once. The SQL texts are
// fixed literals because a table name cannot be bound as a parameter.
struct KindTables {
    const char* label;
    // Lower-case name used in messages, handed to remapMutationEntity as the entity type and
    // compared when the table to update is chosen, so a changed spelling would change the rows
    // that are touched.
    const char* word;
    // Reads starred and user_rating (NULL where the kind has none).
    const char* userStateSql;
    const char* deleteSql;
    // False for artists, whose userStateSql selects NULL in the rating column so that both columns
    // can be read the same way for every kind.
    bool hasUserRating;
    // When true, a missing old row ends the remap before anything is written, alias included.
    // Songs go on without one, since queue, history or playlist rows may still name the old id.
    bool requiresOldRow;
    AnnotatedItemType itemType;
};

// Every statement that names a table is chosen here from the kind.
const KindTables& tablesOf(IdentityKind kind)
{
    // Function-local statics are built once and live until the program ends, so the returned
    // reference stays valid for callers that keep it.
    static const KindTables song{"Song",
                                 "song",
                                 "SELECT starred, user_rating FROM songs WHERE id = ?",
                                 "DELETE FROM songs WHERE id = ?",
                                 true,
                                 false,
                                 AnnotatedItemType::song};
    static const KindTables album{"Album",
                                  "album",
                                  "SELECT starred, user_rating FROM albums WHERE id = ?",
                                  "DELETE FROM albums WHERE id = ?",
                                  true,
                                  true,
                                  AnnotatedItemType::album};
    static const KindTables artist{"Artist",
                                   "artist",
                                   "SELECT starred, NULL FROM artists WHERE id = ?",
                                   "DELETE FROM artists WHERE id = ?",
                                   false,
                                   true,
                                   AnnotatedItemType::artist};
    switch (kind) {
    case IdentityKind::album:
        return album;
    case IdentityKind::artist:
        return artist;
    case IdentityKind::song:
        break;
    }
    return song;
}

// The plain reference columns of each kind, moved in this order.
QList<const char*> referenceUpdates(IdentityKind kind)
{
    // These are plain UPDATEs without OR IGNORE: a uniqueness collision would be an error here,
    // not a dropped row. Tables where two rows may collide are handled through kSongKeyedTables or
    // a rule function instead.
    switch (kind) {
    case IdentityKind::song:
        return {"UPDATE play_queue_items SET song_id = ? WHERE song_id = ?",
                "UPDATE playlist_songs SET song_id = ? WHERE song_id = ?"};
    case IdentityKind::album:
        return {"UPDATE songs SET album_id = ? WHERE album_id = ?"};
    case IdentityKind::artist:
        return {"UPDATE songs SET artist_id = ? WHERE artist_id = ?",
                "UPDATE albums SET artist_id = ? WHERE artist_id = ?"};
    }
    return {};
}

// Song tables without a row rule of their own for a remap: a row of the old
// song whose key collides with one of the new song is dropped.
const char* const kSongKeyedTables[][2] = {
    {"UPDATE OR IGNORE play_history SET song_id = ? WHERE song_id = ?", "DELETE FROM play_history WHERE song_id = ?"},
    {"UPDATE OR IGNORE external_lyrics_cache SET song_id = ? WHERE song_id = ?",
     "DELETE FROM external_lyrics_cache WHERE song_id = ?"},
};

// The SQL must take the new id as its first parameter and the old id as its second. The strings
// are both ids, so swapping them would compile and move rows the wrong way.
void moveIds(Connection& c, const char* sql, const QString& oldId, const QString& newId)
{
    CachedStatement update = c.cached(QLatin1String(sql));
    update->bindText(1, newId);
    update->bindText(2, oldId);
    update->run();
}

// Deletes by a single bound id; when no row matches, nothing changes, so callers need not check
// first.
void deleteId(Connection& c, const char* sql, const QString& id)
{
    CachedStatement remove = c.cached(QLatin1String(sql));
    remove->bindText(1, id);
    remove->run();
}

// An empty field stands for SQL NULL, which is how "not liked" and "not rated" are told apart from
// a stored value.
struct UserState {
    std::optional<qint64> starred;
    std::optional<qint64> userRating;
};

// Two levels of absence matter here: nullopt means there is no such row, while a UserState with
// both fields empty means the row exists without a like or rating. remapIdentity throws or returns
// early on the first and treats the second as room to carry values over.
std::optional<UserState> readUserState(Connection& c, const KindTables& tables, const QString& id)
{
    CachedStatement select = c.cached(QLatin1String(tables.userStateSql));
    select->bindText(1, id);
    if (select->step() != StepResult::Row) {
        return std::nullopt;
    }
    UserState state;
    if (!select->columnIsNull(0)) {
        state.starred = select->columnInt64(0);
    }
    if (!select->columnIsNull(1)) {
        state.userRating = select->columnInt64(1);
    }
    return state;
}

// Asks about one direction of change only, so a remap can tell a queued "star" from a queued
// "unstar" of the same song.
bool hasQueuedStarChange(Connection& c, const QString& itemId, const char* action)
{
    CachedStatement select = c.cached(QStringLiteral(
        "SELECT 1 FROM star_sync_queue WHERE item_type = 'song' AND operation = 'star' AND item_id = ? AND action = ?"));
    select->bindText(1, itemId);
    select->bindText(2, QLatin1String(action));
    return select->step() == StepResult::Row;
}

// The action of the newest queued rating of the song, if any.
std::optional<QString> queuedRating(Connection& c, const QString& itemId)
{
    // The highest id is the latest entry: with a rating "3" queued as id 10 and "5" as id 12, the
    // result is "5".
    CachedStatement select = c.cached(QStringLiteral("SELECT action FROM star_sync_queue WHERE item_type = 'song' AND "
                                                "operation = 'rating' AND item_id = ? ORDER BY id DESC LIMIT 1"));
    select->bindText(1, itemId);
    if (select->step() != StepResult::Row) {
        return std::nullopt;
    }
    return select->columnText(0);
}

// Extra steps for one kind, run on the connection of the remap so they succeed or fail with it.
// Either may be left unset, as recordEntityAlias does for albums and artists.
struct RemapHooks {
    std::function<void(Connection&)> beforeReferences;
    std::function<void(Connection&)> afterAlias;
};

// The side tables a song remap moves rows of.
enum class SongSideTable { cachedTracks, downloads, history, matchFlows, lyrics, scrobbles, feedback, starQueue, mutations };
// Must equal the number of SongSideTable values, nine here. The enum value is used as the index
// into both the queries and the id sets, so a new table needs its enumerator and its query at the
// same position.
constexpr std::size_t kSongSideTables = 9;

// Which of the ids (a JSON list) each side table holds rows of.
const char* const kSideTableIdsSql[kSongSideTables] = {
    "SELECT song_id FROM cached_tracks WHERE song_id IN (SELECT value FROM json_each(?))",
    "SELECT song_id FROM download_queue WHERE song_id IN (SELECT value FROM json_each(?))",
    "SELECT song_id FROM play_history WHERE song_id IN (SELECT value FROM json_each(?))",
    "SELECT song_id FROM match_flow_songs WHERE song_id IN (SELECT value FROM json_each(?))",
    "SELECT song_id FROM external_lyrics_cache WHERE song_id IN (SELECT value FROM json_each(?))",
    "SELECT song_id FROM scrobble_queue WHERE song_id IN (SELECT value FROM json_each(?))",
    "SELECT song_id FROM listenbrainz_feedback_queue WHERE song_id IN (SELECT value FROM json_each(?))",
    "SELECT item_id FROM star_sync_queue WHERE item_type = 'song' AND item_id IN (SELECT value FROM json_each(?))",
    "SELECT entity_id FROM library_sync_local_mutations WHERE entity_type = 'song' AND entity_id IN (SELECT value "
    "FROM json_each(?))",
};

// For a group of song remaps in one transaction: a side table that holds
// neither id of a remap is left alone, since every statement on it would
// change nothing. Most songs have no history, downloads or queued changes,
// and those statements were most of a remap's cost. Ids an earlier remap
// of the group touched count as held everywhere.
class SongRemapPresence {
public:
    // Runs nine queries for the whole group, however many remaps it has, by passing the ids as one
    // JSON parameter. The result is a snapshot: rows moved afterwards are not seen, which touch()
    // makes up for.
    SongRemapPresence(Connection& c, const QStringList& ids)
    {
        const QString json = dao::jsonIdList(ids);
        for (std::size_t t = 0; t < kSongSideTables; ++t) {
            CachedStatement select = c.cached(QLatin1String(kSideTableIdsSql[t]));
            select->bindText(1, json);
            while (select->step() == StepResult::Row) {
                held_[t].insert(select->columnText(0));
            }
        }
    }
    // Either id is enough: rows of the old id may have to move, and rows of the new id may decide
    // what happens to them. A needless true only costs statements that change nothing, while a
    // wrong false would leave rows under the old id.
    bool holds(SongSideTable table, const QString& oldId, const QString& newId) const
    {
        const QSet<QString>& held = held_[std::size_t(table)];
        return held.contains(oldId) || held.contains(newId) || touched_.contains(oldId) || touched_.contains(newId);
    }
    // Needed for chains. With A to B and then B to C in one group, history held only by A is under
    // B after the first remap, yet the snapshot knows it only for A. Since B was touched, the
    // second remap still moves it to C.
    void touch(const QString& oldId, const QString& newId)
    {
        touched_.insert(oldId);
        touched_.insert(newId);
    }

private:
    std::array<QSet<QString>, kSongSideTables> held_;
    QSet<QString> touched_;
};

// Expects trimmed ids: " 7 " and "7" differ as given but become equal once trimmed, and are then
// refused. Equal ids must not pass, because the remap ends by deleting the old row, which would be
// the new one too.
void checkDistinct(IdentityKind kind, const QString& oldId, const QString& newId)
{
    if (oldId.isEmpty() || newId.isEmpty() || oldId == newId) {
        throw IdentityRemapException(QLatin1String(tablesOf(kind).label)
                                     + QStringLiteral(" identity remapping requires two distinct IDs."));
    }
}

// The one remap of all three kinds, inside the caller's transaction. Ids are
// trimmed and distinct. Returns whether a like was carried to the new row.
bool remapIdentity(Connection& c, IdentityKind kind, const QString& oldId, const QString& newId,
                   const QString& matchReason, const QDateTime& matchedAt, const RemapHooks& hooks,
                   const SongRemapPresence* presence = nullptr)
{
    // Without a presence object each table counts as held, so a single remap runs all its
    // statements and needs no lookup beforehand.
    auto holds = [&](SongSideTable table) { return !presence || presence->holds(table, oldId, newId); };
    const KindTables& tables = tablesOf(kind);
    const QString word = QLatin1String(tables.word);
    // Both rows are read before the first write, so the later choices about like and rating rest
    // on the state before the remap. A missing target throws while nothing has changed yet.
    const std::optional<UserState> newRow = readUserState(c, tables, newId);
    if (!newRow) {
        throw CanonicalIdentityMissingException(QStringLiteral("Canonical %1 %2 does not exist.").arg(word, newId));
    }
    const std::optional<UserState> oldRow = readUserState(c, tables, oldId);
    // Applies to albums and artists. The false returned here looks the same as a completed remap
    // that carried no like, so callers cannot tell the two apart from the result.
    if (!oldRow && tables.requiresOldRow) {
        return false;
    }
    // For songs this is where cached tracks are moved and their old file path is noted, while the
    // rows still carry the old id.
    if (hooks.beforeReferences) {
        hooks.beforeReferences(c);
    }
    if (kind == IdentityKind::song && holds(SongSideTable::downloads)) {
        // The old song's download rows go when the new song has one, else they move.
        remapDownloadSong(c, oldId, newId);
    }
    for (const char* sql : referenceUpdates(kind)) {
        moveIds(c, sql, oldId, newId);
    }
    if (kind == IdentityKind::song) {
        const auto& historyAndLyrics = kSongKeyedTables;
        // UPDATE first, DELETE second. OR IGNORE leaves a colliding row under the old id, and the
        // DELETE then removes it: of three old rows with one collision, two move and one goes. In
        // the reverse order all three would be lost.
        if (holds(SongSideTable::history)) {
            moveIds(c, historyAndLyrics[0][0], oldId, newId);
            deleteId(c, historyAndLyrics[0][1], oldId);
        }
        if (holds(SongSideTable::matchFlows)) {
            remapMatchFlowSong(c, oldId, newId);
        }
        // Same pair of steps as for history: lyrics already stored for the new song win over a
        // colliding row of the old one.
        if (holds(SongSideTable::lyrics)) {
            moveIds(c, historyAndLyrics[1][0], oldId, newId);
            deleteId(c, historyAndLyrics[1][1], oldId);
        }
        if (holds(SongSideTable::scrobbles)) {
            remapScrobbleSong(c, oldId, newId);
        }
        if (holds(SongSideTable::feedback)) {
            remapListenBrainzFeedbackSong(c, oldId, newId);
        }
    }

    // A server song's like follows only with a queued star the new song has
    // not taken back; its other queued changes are dropped, except a rating
    // still to be delivered, which is queued for the new id when the new song
    // has no rating of its own, stored or queued: dropped, the rating would
    // never reach the server and the next sync would take it back. An item
    // still waiting for its server id carries its like, and its queued
    // changes move.
    const bool serverSong = kind == IdentityKind::song && isServerItemId(oldId);
    // Both stay unset unless the old id is a server song's with queued changes. The steps below
    // use them to carry the like or rating and to queue it again.
    bool pendingStar = false;
    std::optional<QString> pendingRating;
    // For a server song this also means that its like stays behind, since pendingStar remains
    // false. For other songs the like can still be carried from the row itself.
    if (kind == IdentityKind::song && !holds(SongSideTable::starQueue)) {
        // Nothing queued for either id.
    } else if (serverSong) {
        // The three outcomes: old has "star" and new has no "unstar" gives true; old has "star"
        // but new has "unstar" gives false; no queued "star" on the old id gives false whatever
        // the new id has.
        pendingStar = hasQueuedStarChange(c, oldId, "star") && !hasQueuedStarChange(c, newId, "unstar");
        if (!newRow->userRating && !queuedRating(c, newId)) {
            pendingRating = queuedRating(c, oldId);
        }
        // Must come after the lookups above, which read these very rows. What is to survive is
        // queued again under the new id further down.
        deleteId(c, "DELETE FROM star_sync_queue WHERE item_type = 'song' AND item_id = ?", oldId);
    } else {
        // Reached by albums, artists and songs whose old id is not a server item's.
        remapStarSyncItem(c, tables.itemType, oldId, newId, false, matchedAt);
    }
    // The new row's own like is kept, with its time. Example: old starred is 500 and new is NULL;
    // a non-server song passes 500 on, while a server song does so only if pendingStar is set. A
    // missing old row carries nothing.
    const bool carryStarred = oldRow && !newRow->starred && oldRow->starred && (!serverSong || pendingStar);
    // The rating on its way to the server is the one the new row shows.
    const bool carryRating =
        pendingRating || (oldRow && tables.hasUserRating && !newRow->userRating && oldRow->userRating);
    // One UPDATE covers both values. The parameters are positional, so each must be added together
    // with its assignment and the id must come last.
    if (carryStarred || carryRating) {
        QStringList assignments;
        SqlParams params;
        if (carryStarred) {
            assignments.append(QStringLiteral("starred = ?"));
            params.emplace_back(*oldRow->starred);
        }
        // Tested before carryRating, which is also true in this case: the queued value takes
        // precedence over the one stored in the old row, and the old row may not even exist.
        if (pendingRating) {
            assignments.append(QStringLiteral("user_rating = ?"));
            // The queued action is text. "4" is stored as 4, while "0" becomes NULL, as does text
            // that is not a number, because toLongLong then returns 0.
            const qint64 rating = pendingRating->toLongLong();
            params.emplace_back(rating > 0 ? SqlValue(rating) : SqlValue());
        } else if (carryRating) {
            // Without a pending rating, carryRating can only be true if the old row exists and has
            // a rating, so both dereferences hold a value.
            assignments.append(QStringLiteral("user_rating = ?"));
            params.emplace_back(*oldRow->userRating);
        }
        params.emplace_back(newId);
        // The name is one of three literals and is joined into the SQL because an identifier
        // cannot be bound; the values themselves still go in as parameters.
        const QString table = word == QLatin1String("song")    ? QStringLiteral("songs")
                              : word == QLatin1String("album") ? QStringLiteral("albums")
                                                               : QStringLiteral("artists");
        executeStatement(c, QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ")
                                + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"),
                         params);
    }
    // A carried like is queued for the new id, in place of whatever change
    // of its like was queued there.
    if (carryStarred || (pendingStar && !newRow->starred)) {
        // Also runs when a star was queued for the old id but the old row is gone or shows no
        // like. The change is then still sent on for the new id, although no starred value was
        // written and the function returns false.
        queueStarSyncOperation(c, newId, tables.itemType, storedWordOf(StarAction::star), QStringLiteral("star"),
                               matchedAt);
    }
    // Queued with the original text, not the converted number, so a "0" that was stored as NULL
    // above still goes out as "0".
    if (pendingRating) {
        queueStarSyncOperation(c, newId, tables.itemType, *pendingRating, QStringLiteral("rating"), matchedAt);
    }
    if (kind != IdentityKind::song || holds(SongSideTable::mutations)) {
        remapMutationEntity(c, word, oldId, newId);
    }
    // The alias; pending reviews of the old id go, starred absences move.
    recordIdentityAlias(c, kind, oldId, newId, matchReason, matchedAt);
    if (hooks.afterAlias) {
        hooks.afterAlias(c);
    }
    // Last, after the references have moved and the alias is recorded. For a song that had no row
    // from the start this deletes nothing.
    deleteId(c, tables.deleteSql, oldId);
    return carryStarred;
}

// Carries what must outlive the database work: the file paths are collected while rows change, and
// the callers act on them after the write.
struct SongRemapOutcome {
    bool starredTransferred = false;
    QStringList obsoletePaths;
    // Empty when the old song had no cached track row, or when the presence check skipped the
    // lookup.
    std::optional<QString> oldCachedPath;

    // The cached files the remap gave up; with retainOld the old song's own
    // file stays.
    QStringList obsoleteFiles(bool retainOld) const
    {
        // Works on a copy, so the outcome itself is unchanged. With obsolete paths a and b and old
        // path a, retainOld gives only b; without it both are returned.
        QStringList files = obsoletePaths;
        if (retainOld && oldCachedPath) {
            files.removeAll(*oldCachedPath);
        }
        return files;
    }
};

// One song remap inside the caller's transaction; ids trimmed and distinct.
SongRemapOutcome remapSongRows(Connection& c, const QString& from, const QString& to, const QString& matchReason,
                               const QDateTime& matchedAt, SongRemapPresence* presence = nullptr)
{
    SongRemapOutcome outcome;
    RemapHooks hooks;
    // The hooks capture locals by reference. That holds because remapIdentity calls them before it
    // returns and nothing stores them.
    hooks.beforeReferences = [&](Connection& connection) {
        if (presence && !presence->holds(SongSideTable::cachedTracks, from, to)) {
            return;
        }
        // Read before remapCachedTrackSong, after which the row may no longer be found under the
        // old id.
        CachedStatement oldPath =
            connection.cached(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = ?"));
        oldPath->bindText(1, from);
        if (oldPath->step() == StepResult::Row) {
            outcome.oldCachedPath = oldPath->columnText(0);
        }
        outcome.obsoletePaths = remapCachedTrackSong(connection, from, to).obsoletePaths;
    };
    hooks.afterAlias = [&](Connection& connection) {
        // No WHERE clause: the whole weekly cache is emptied, not just entries of the remapped
        // song, and this happens on each song remap.
        connection.cached(QStringLiteral("DELETE FROM listenbrainz_weekly_cache"))->run();
        // A song that others are mapped to counts as confirmed, so it drops out of the provisional
        // rows that collectProvisionalGarbage may delete.
        executeStatement(connection, QStringLiteral("UPDATE songs SET is_provisional = 0 WHERE id = ?"), {to});
    };
    // For remapSong this call is what ties the statements of a remap together, so a failure midway
    // does not leave half of the rows under the new id. In applySongIdentitySteps it runs inside
    // the one opened for the group.
    rule_sql::inOneTransaction(c, [&] {
        outcome.starredTransferred =
            remapIdentity(c, IdentityKind::song, from, to, matchReason, matchedAt, hooks, presence);
    });
    // Comes after the remap, whose own checks should see the state left by earlier steps only.
    // Marking the ids first would make each side table count as held and undo the saving.
    if (presence) {
        presence->touch(from, to);
    }
    return outcome;
}

// Shared by clearProvisionalFlag and the confirm steps. An unknown id matches no row and is no
// error.
void clearProvisionalSong(Connection& c, const QString& songId)
{
    executeStatement(c, QStringLiteral("UPDATE songs SET is_provisional = 0 WHERE id = ?"), {songId});
}

} // namespace

SongIdentityDao::SongIdentityDao(TarloDatabase& database, Options options)
    : database_(database)
    , options_(std::move(options))
{
}

// Keeps the address of the transaction, so the transaction must outlive this object. Reads and
// writes then go through it, and song remaps require a list for their file deletions.
SongIdentityDao::SongIdentityDao(TarloDatabase& database, DatabaseTransaction& transaction, Options options)
    : database_(database)
    , transaction_(&transaction)
    , options_(std::move(options))
{
}

// Options may supply a clock, which lets a caller fix the time that ends up in matched_at and in
// queued changes.
QDateTime SongIdentityDao::now() const
{
    return options_.clock ? options_.clock() : QDateTime::currentDateTimeUtc();
}

// ---- Aliases ----

std::vector<SongIdentityAlias> SongIdentityDao::selectLatestSongAliases(Connection& connection,
                                                                         std::optional<QDateTime> matchedSince,
                                                                         std::optional<QString> oldId)
{
    // One row per old id, the one with the highest id. If X was first mapped to Y and later to Z,
    // only X to Z is returned. Chains are not followed.
    QString sql = QStringLiteral(
        "SELECT a.* FROM entity_identity_aliases a WHERE a.entity_type = 'song' AND a.id = (SELECT MAX(latest.id) "
        "FROM entity_identity_aliases latest WHERE latest.entity_type = a.entity_type AND latest.old_id = a.old_id) ");
    SqlParams params;
    // Filters the latest rows and does not change which row is latest: if the newest alias of an
    // id is older than the limit, that id is left out rather than answered with an earlier alias.
    if (matchedSince) {
        sql += QStringLiteral("AND a.matched_at >= ? ");
        params.emplace_back(dateTimeToSeconds(*matchedSince));
    }
    if (oldId) {
        sql += QStringLiteral("AND a.old_id = ? ");
        params.emplace_back(*oldId);
    }
    // Looks columns up by name, since the query selects a.* and their positions depend on the
    // table definition.
    const RowMapper<SongIdentityAlias> mapper = [](const Statement& row) {
        return SongIdentityAlias{row.columnText(row.columnIndex(QStringLiteral("old_id"))),
                                 row.columnText(row.columnIndex(QStringLiteral("new_id")))};
    };
    return selectRows<SongIdentityAlias>(connection, sql, params, mapper);
}

std::unique_ptr<Watch<std::vector<SongIdentityAlias>>>
SongIdentityDao::watchLatestSongAliases(std::optional<QDateTime> matchedSince, std::optional<QString> oldId)
{
    // The alias table is the only one named because the query reads no other. The filters are
    // captured by value, as the watch goes on using them after this call has returned.
    return database_.watch<std::vector<SongIdentityAlias>>(
        WatchedTables{EntityIdentityAliasTable::info()},
        [matchedSince, oldId](Connection& c) { return selectLatestSongAliases(c, matchedSince, oldId); });
}

QCoro::Task<QList<SongIdentityAlias>> SongIdentityDao::getSongAliases(ScopePtr scope)
{
    auto select = [](Connection& c) {
        const auto rows = selectLatestSongAliases(c);
        return QList<SongIdentityAlias>(rows.begin(), rows.end());
    };
    co_return co_await dao::read(database_, transaction_, select, std::move(scope));
}

QCoro::Task<QList<SongIdentityAlias>> SongIdentityDao::getSongAliasesSince(QDateTime since, ScopePtr scope)
{
    auto select = [since](Connection& c) {
        const auto rows = selectLatestSongAliases(c, since);
        return QList<SongIdentityAlias>(rows.begin(), rows.end());
    };
    co_return co_await dao::read(database_, transaction_, select, std::move(scope));
}

// Follows a single step per id and leaves ids without an alias out of the result, so callers must
// handle a missing key. The whole list travels as one JSON parameter, which keeps the SQL text the
// same for any number of ids.
QCoro::Task<QHash<QString, QString>> SongIdentityDao::lookupSongAliases(QStringList songIds, ScopePtr scope)
{
    QStringList distinct;
    for (const QString& id : songIds) {
        if (!distinct.contains(id)) {
            distinct.append(id);
        }
    }
    if (distinct.isEmpty()) {
        co_return {};
    }
    auto select = [ids = dao::jsonIdList(distinct)](Connection& c) {
        CachedStatement rows = c.cached(QStringLiteral(
            "SELECT old_id, new_id FROM entity_identity_aliases WHERE entity_type = 'song' AND old_id IN "
            "(SELECT value FROM json_each(?)) ORDER BY id"));
        rows->bindText(1, ids);
        QHash<QString, QString> aliases;
        while (rows->step() == StepResult::Row) {
            // Rows arrive in id order and insert replaces an earlier value, so the latest alias of
            // an id wins: rows X to Y and then X to Z leave X with Z. Without the ORDER BY the
            // winner would be arbitrary.
            aliases.insert(rows->columnText(0), rows->columnText(1));
        }
        return aliases;
    };
    co_return co_await dao::read(database_, transaction_, select, std::move(scope));
}

QCoro::Task<QString> SongIdentityDao::resolveCurrentSongId(QString songId, ScopePtr scope)
{
    auto resolve = [songId](Connection& c) { return resolveIdentityAlias(c, IdentityKind::song, songId); };
    co_return co_await dao::read(database_, transaction_, resolve, std::move(scope));
}

// ---- Provisional rows ----

QCoro::Task<QList<SongsTableData>> SongIdentityDao::getProvisionalSongs(ScopePtr scope)
{
    // Amounts to "provisional or deleted on the server": a row with server_deleted_at set is
    // returned even when it is not provisional. The album and artist versions below look at
    // is_provisional alone.
    auto select = [](Connection& c) {
        return dao::allRows<SongsTable>(c, QStringLiteral("SELECT * FROM songs WHERE (is_provisional = 1 AND "
                                                     "server_deleted_at IS NULL) OR server_deleted_at IS NOT NULL "
                                                     "ORDER BY rowid"));
    };
    co_return co_await dao::read(database_, transaction_, select, std::move(scope));
}

QCoro::Task<QList<AlbumsTableData>> SongIdentityDao::getProvisionalAlbums(ScopePtr scope)
{
    auto select = [](Connection& c) {
        return dao::allRows<AlbumsTable>(c, QStringLiteral("SELECT * FROM albums WHERE is_provisional = 1 ORDER BY rowid"));
    };
    co_return co_await dao::read(database_, transaction_, select, std::move(scope));
}

QCoro::Task<QList<ArtistsTableData>> SongIdentityDao::getProvisionalArtists(ScopePtr scope)
{
    auto select = [](Connection& c) {
        return dao::allRows<ArtistsTable>(c,
                                     QStringLiteral("SELECT * FROM artists WHERE is_provisional = 1 ORDER BY rowid"));
    };
    co_return co_await dao::read(database_, transaction_, select, std::move(scope));
}

QCoro::Task<QList<SongsTableData>> SongIdentityDao::getExternalProvisionalSongs(QStringList songIds, ScopePtr scope)
{
    // The tarlo:: prefix is required: inside the class the member of the same name hides the free
    // function that does the work.
    auto select = [songIds](Connection& c) { return tarlo::getExternalProvisionalSongs(c, songIds); };
    co_return co_await dao::read(database_, transaction_, select, std::move(scope));
}

QCoro::Task<QList<SongsTableData>> SongIdentityDao::findCatalogSongsByTitles(QStringList titles, ScopePtr scope)
{
    auto select = [titles](Connection& c) { return tarlo::findCatalogSongsByTitles(c, titles); };
    co_return co_await dao::read(database_, transaction_, select, std::move(scope));
}

QCoro::Task<void> SongIdentityDao::clearProvisionalFlag(QString songId, ScopePtr scope)
{
    auto clear = [songId](Connection& c) { clearProvisionalSong(c, songId); };
    co_await dao::write(database_, transaction_, clear, std::move(scope));
}

// Clears songs_hydrated only for an album that is neither external nor provisional itself and
// still has at least one external provisional song. Otherwise nothing changes and the returned
// count is 0.
QCoro::Task<int> SongIdentityDao::reopenAlbumHydration(QString albumId, ScopePtr scope)
{
    auto reopen = [albumId](Connection& c) {
        return executeStatement(c,
                                QStringLiteral("UPDATE albums SET songs_hydrated = 0 WHERE id = ? AND is_external = 0 "
                                               "AND is_provisional = 0 AND EXISTS (SELECT 1 FROM songs s WHERE "
                                               "s.album_id = albums.id AND s.is_external = 1 AND "
                                               "s.is_provisional = 1)"),
                                {albumId});
    };
    co_return co_await dao::write(database_, transaction_, reopen, std::move(scope));
}

// The order lets one call clear a whole chain. A provisional artist whose one album has one unused
// provisional song loses all three: the song goes first, which empties the album, which frees the
// artist. Starting with the artist would leave the album and artist for a later call.
QCoro::Task<ProvisionalGarbageCollectionResult> SongIdentityDao::collectProvisionalGarbage(ScopePtr scope)
{
    auto collect = [](Connection& c) {
        ProvisionalGarbageCollectionResult result;
        // A song survives if it is liked or if one of the listed tables still names it. Cached
        // lyrics are not among them, so lyrics alone do not keep a song.
        result.deletedSongs = executeStatement(
            c,
            QStringLiteral(
                "DELETE FROM songs WHERE is_provisional = 1 AND starred IS NULL"
                " AND NOT EXISTS (SELECT 1 FROM cached_tracks t WHERE t.song_id = songs.id)"
                " AND NOT EXISTS (SELECT 1 FROM download_queue t WHERE t.song_id = songs.id)"
                " AND NOT EXISTS (SELECT 1 FROM play_queue_items t WHERE t.song_id = songs.id)"
                " AND NOT EXISTS (SELECT 1 FROM playlist_songs t WHERE t.song_id = songs.id)"
                " AND NOT EXISTS (SELECT 1 FROM play_history t WHERE t.song_id = songs.id)"
                " AND NOT EXISTS (SELECT 1 FROM match_flow_songs t WHERE t.song_id = songs.id)"
                " AND NOT EXISTS (SELECT 1 FROM scrobble_queue t WHERE t.song_id = songs.id)"
                " AND NOT EXISTS (SELECT 1 FROM listenbrainz_feedback_queue t WHERE t.song_id = songs.id)"
                " AND NOT EXISTS (SELECT 1 FROM star_sync_queue t WHERE t.item_type = 'song' AND t.item_id = "
                "songs.id)"),
            {});
        // After the songs, so lyrics of those just deleted are found too. Lyrics without a song
        // row stay only while a cached track of type 'permanent' has the same song id.
        executeStatement(c,
                         QStringLiteral("DELETE FROM external_lyrics_cache WHERE NOT EXISTS (SELECT 1 FROM songs s "
                                        "WHERE s.id = external_lyrics_cache.song_id) AND NOT EXISTS (SELECT 1 FROM "
                                        "cached_tracks t WHERE t.song_id = external_lyrics_cache.song_id AND "
                                        "t.cache_type = 'permanent')"),
                         {});
        result.deletedAlbums = executeStatement(
            c,
            QStringLiteral("DELETE FROM albums WHERE is_provisional = 1 AND starred IS NULL AND NOT EXISTS (SELECT 1 "
                           "FROM songs s WHERE s.album_id = albums.id)"),
            {});
        result.deletedArtists = executeStatement(
            c,
            QStringLiteral("DELETE FROM artists WHERE is_provisional = 1 AND starred IS NULL AND NOT EXISTS (SELECT 1 "
                           "FROM albums a WHERE a.artist_id = artists.id) AND NOT EXISTS (SELECT 1 FROM songs s "
                           "WHERE s.artist_id = artists.id)"),
            {});
        return result;
    };
    co_return co_await dao::write(database_, transaction_, collect, std::move(scope));
}

// ---- Remaps ----

QCoro::Task<SongIdentityRemapResult> SongIdentityDao::remapSong(QString newId, QString matchReason, QString oldId,
                                                                std::shared_ptr<QStringList> deferredFileDeletions,
                                                                bool retainOldCacheFile, ScopePtr scope)
{
    // Trimmed before the check and used from here on, so the stored alias and the returned result
    // hold the trimmed ids.
    const QString from = oldId.trimmed();
    const QString to = newId.trimmed();
    checkDistinct(IdentityKind::song, from, to);
    if (transaction_ && !deferredFileDeletions) {
        // Files must not go before the rows that name them are committed,
        // and only the caller knows when its transaction commits.
        throw IdentityRemapException(
            QStringLiteral("A song remap inside a transaction hands its file deletions to the caller."));
    }
    // The time is taken when the lambda is made, not when it runs, so waiting for the write does
    // not shift matched_at.
    auto remap = [from, to, matchReason, matchedAt = now()](Connection& c) {
        return remapSongRows(c, from, to, matchReason, matchedAt);
    };
    const SongRemapOutcome outcome = co_await dao::write(database_, transaction_, remap, std::move(scope));

    const QStringList obsolete = outcome.obsoleteFiles(retainOldCacheFile);
    // A given list is used even without a transaction; the caller then has to delete the files.
    // Otherwise they go now, after the awaited write has returned, so a remap that throws removes
    // no file.
    if (deferredFileDeletions) {
        deferredFileDeletions->append(obsolete);
    } else if (!obsolete.isEmpty()) {
        deleteCachedFiles(obsolete, options_.cacheRoots);
    }
    co_return SongIdentityRemapResult{SongIdentityAlias{from, to}, outcome.starredTransferred};
}

QCoro::Task<void> SongIdentityDao::applySongIdentitySteps(
    QList<SongIdentityStep> steps, std::shared_ptr<QStringList> deferredFileDeletions,
    std::function<void(qsizetype, const QList<SongIdentityRemapResult>&)> onCommitted, ScopePtr scope)
{
    if (transaction_ && !deferredFileDeletions) {
        throw IdentityRemapException(
            QStringLiteral("A song remap inside a transaction hands its file deletions to the caller."));
    }
    // All steps are trimmed and checked before the first write, so an unusable pair late in the
    // list throws while no group has been applied. Confirm steps use newId only and leave oldId as
    // it is.
    for (SongIdentityStep& step : steps) {
        step.newId = step.newId.trimmed();
        if (step.kind == SongIdentityStep::Kind::remap) {
            step.oldId = step.oldId.trimmed();
            checkDistinct(IdentityKind::song, step.oldId, step.newId);
        }
    }
    struct GroupOutcome {
        QList<SongIdentityRemapResult> results;
        QStringList obsolete;
    };
    // One time for the whole call, so aliases from different groups share the same matched_at.
    const QDateTime matchedAt = now();
    // The work is split so that no single transaction holds all steps. The price is that a failure
    // in a later group does not undo earlier ones, unless an outer transaction does.
    for (qsizetype first = 0; first < steps.size(); first += kStepsPerTransaction) {
        const qsizetype count = std::min(kStepsPerTransaction, steps.size() - first);
        auto group = [group = steps.mid(first, count), matchedAt](Connection& c) {
            GroupOutcome out;
            rule_sql::inOneTransaction(c, [&] {
                // Only remap steps add ids, because confirming a song touches none of the side
                // tables.
                QStringList ids;
                for (const SongIdentityStep& step : group) {
                    if (step.kind == SongIdentityStep::Kind::remap) {
                        ids << step.oldId << step.newId;
                    }
                }
                // Built inside the transaction and once per group, so it sees what earlier groups
                // wrote and nothing else can change the tables between the lookup and the remaps.
                SongRemapPresence presence(c, ids);
                // Steps run in list order, which matters when a later step names an id that an
                // earlier one remapped.
                for (const SongIdentityStep& step : group) {
                    if (step.kind == SongIdentityStep::Kind::confirm) {
                        clearProvisionalSong(c, step.newId);
                        continue;
                    }
                    const SongRemapOutcome outcome =
                        remapSongRows(c, step.oldId, step.newId, step.matchReason, matchedAt, &presence);
                    // The choice to retain the old file is made per step, so it has to be applied
                    // here, before the paths of the group are merged into one list.
                    out.obsolete.append(outcome.obsoleteFiles(step.retainOldCacheFile));
                    out.results.append(SongIdentityRemapResult{SongIdentityAlias{step.oldId, step.newId},
                                                               outcome.starredTransferred});
                }
            });
            return out;
        };
        // The scope is copied rather than moved, unlike in the other methods, because the next
        // group needs it again.
        const GroupOutcome outcome = co_await dao::write(database_, transaction_, group, scope);
        if (deferredFileDeletions) {
            deferredFileDeletions->append(outcome.obsolete);
        } else if (!outcome.obsolete.isEmpty()) {
            deleteCachedFiles(outcome.obsolete, options_.cacheRoots);
        }
        if (onCommitted) {
            // The first argument counts all steps done so far, confirms included, while the
            // results cover only the remaps of this group. If kStepsPerTransaction were 50, 120
            // steps would report 50, 100 and 120.
            onCommitted(first + count, outcome.results);
        }
    }
}

QCoro::Task<bool> SongIdentityDao::recordAlbumAlias(QString newId, QString matchReason, QString oldId,
                                                    std::optional<QDateTime> matchedAt, ScopePtr scope)
{
    co_return co_await recordEntityAlias(IdentityKind::album, newId, matchReason, oldId, matchedAt, std::move(scope));
}

QCoro::Task<bool> SongIdentityDao::recordArtistAlias(QString newId, QString matchReason, QString oldId,
                                                     std::optional<QDateTime> matchedAt, ScopePtr scope)
{
    co_return co_await recordEntityAlias(IdentityKind::artist, newId, matchReason, oldId, matchedAt, std::move(scope));
}

// Despite the name this is a full remap: references, like and rating move and the old row is
// deleted. It returns whether a like was carried, so false does not mean failure. If the old row
// does not exist, no alias is recorded.
QCoro::Task<bool> SongIdentityDao::recordEntityAlias(IdentityKind kind, QString newId, QString matchReason,
                                                     QString oldId, std::optional<QDateTime> matchedAt, ScopePtr scope)
{
    const QString from = oldId.trimmed();
    const QString to = newId.trimmed();
    checkDistinct(kind, from, to);
    auto remap = [kind, from, to, matchReason, at = matchedAt.value_or(now())](Connection& c) {
        // With empty hooks, neither the weekly cache nor the provisional flag of the target is
        // touched, in contrast to a song remap.
        return rule_sql::inOneTransaction(c, [&] { return remapIdentity(c, kind, from, to, matchReason, at, {}); });
    };
    co_return co_await dao::write(database_, transaction_, remap, std::move(scope));
}

QCoro::Task<bool> SongIdentityDao::searchTextsComplete()
{
    if (transaction_) {
        // Asks through the open transaction, so the answer takes its uncommitted changes into
        // account. The temporary LibraryDao lives until the awaited expression is finished.
        co_return co_await LibraryDao(database_, *transaction_).isSongSearchIndexCurrent();
    }
    co_return co_await database_.libraryDao().isSongSearchIndexCurrent();
}

// This and the accessors that follow forward to the database object and do not depend on whether
// the DAO is bound to a transaction.
const EntityIdentityAliasTable& SongIdentityDao::entityIdentityAliasTable() const
{
    return database_.entityIdentityAliasTable();
}

const AlbumsTable& SongIdentityDao::albumsTable() const
{
    return database_.albumsTable();
}

const ArtistsTable& SongIdentityDao::artistsTable() const
{
    return database_.artistsTable();
}

const CachedTracksTable& SongIdentityDao::cachedTracksTable() const
{
    return database_.cachedTracksTable();
}

const DownloadQueueTable& SongIdentityDao::downloadQueueTable() const
{
    return database_.downloadQueueTable();
}

const ExternalLyricsCacheTable& SongIdentityDao::externalLyricsCacheTable() const
{
    return database_.externalLyricsCacheTable();
}

const LibrarySyncLocalMutationsTable& SongIdentityDao::librarySyncLocalMutationsTable() const
{
    return database_.librarySyncLocalMutationsTable();
}

const ListenBrainzFeedbackQueueTable& SongIdentityDao::listenBrainzFeedbackQueueTable() const
{
    return database_.listenBrainzFeedbackQueueTable();
}

const ListenBrainzWeeklyCacheTable& SongIdentityDao::listenBrainzWeeklyCacheTable() const
{
    return database_.listenBrainzWeeklyCacheTable();
}

const MatchFlowSongsTable& SongIdentityDao::matchFlowSongsTable() const
{
    return database_.matchFlowSongsTable();
}

const PlayHistoryTable& SongIdentityDao::playHistoryTable() const
{
    return database_.playHistoryTable();
}

const PlayQueueItemsTable& SongIdentityDao::playQueueItemsTable() const
{
    return database_.playQueueItemsTable();
}

const PlaylistSongsTable& SongIdentityDao::playlistSongsTable() const
{
    return database_.playlistSongsTable();
}

const ScrobbleQueueTable& SongIdentityDao::scrobbleQueueTable() const
{
    return database_.scrobbleQueueTable();
}

const SongsTable& SongIdentityDao::songsTable() const
{
    return database_.songsTable();
}

const StarSyncQueueTable& SongIdentityDao::starSyncQueueTable() const
{
    return database_.starSyncQueueTable();
}

} // namespace tarlo
