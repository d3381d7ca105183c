/*
 * Decides which songs, albums and artists survive when their albums or artists are removed, and
 * flags the survivors as provisional. The id sets travel through one temporary table, where a kind
 * column tells them apart; SQLite ties such a table to its connection, so creating, filling and
 * reading it must happen on the same one. A preservation run clears the table, loads the removed
 * ids, selects the protected songs, widens that to the rows to keep, updates them and clears the
 * table again. Marking rows as external is a separate path that passes its ids as JSON and may add
 * a ledger entry.
 */
#include "database/daos/library_dao.h"

#include "common/ordered_json.h"
#include "database/daos/library_dao_internal.h"
#include "database/rules/library_recovery_review_rules.h"
#include "database/rules/library_sync_execution_lease_rules.h"

namespace tarlo {

using namespace library_dao_detail;

namespace {

// The key is the pair of kind and id, so the same id can sit under several kinds at once. IF NOT
// EXISTS leaves the rows of an earlier use in place, which is why creation is followed by a clear.
constexpr char kCreateTableSql[] = "CREATE TEMP TABLE IF NOT EXISTS tarlo_preservation_ids (kind TEXT NOT NULL, "
                                   "id TEXT NOT NULL, PRIMARY KEY (kind, id)) WITHOUT ROWID;";
constexpr char kClearTableSql[] = "DELETE FROM temp.tarlo_preservation_ids;";
// json_each turns one bound array into one row per id, and OR IGNORE lets an id already stored
// under that kind pass without an error.
constexpr char kInsertIdsSql[] =
    "INSERT OR IGNORE INTO temp.tarlo_preservation_ids (kind, id) SELECT ?, value FROM json_each(?);";
// A song must meet both halves: it is downloaded or listed as protected, and its artist or album
// is being removed. The LEFT JOIN keeps songs that have no cached_tracks row, which can still
// qualify through the 'song' kind.
constexpr char kProtectedSongsSql[] =
    "SELECT DISTINCT s.id, s.album_id, s.artist_id FROM songs s "
    "LEFT JOIN cached_tracks c ON c.song_id = s.id "
    "WHERE (c.download_status = 'complete' "
    "OR s.id IN (SELECT id FROM temp.tarlo_preservation_ids WHERE kind = 'song')) "
    "AND (s.artist_id IN (SELECT id FROM temp.tarlo_preservation_ids WHERE kind = 'artist') "
    "OR s.album_id IN (SELECT id FROM temp.tarlo_preservation_ids WHERE kind = 'album')) "
    "ORDER BY s.id;";
// Wider than the protected songs: one protected song brings in the other songs of its removed
// album or artist. The 'kept-album' and 'kept-artist' kinds are left out here, so a parent kept
// just for its own state brings in none.
constexpr char kRetainedSongsSql[] =
    "SELECT id FROM songs "
    "WHERE id IN (SELECT id FROM temp.tarlo_preservation_ids WHERE kind = 'protected-song') "
    "OR album_id IN (SELECT id FROM temp.tarlo_preservation_ids WHERE kind = 'protected-album') "
    "OR artist_id IN (SELECT id FROM temp.tarlo_preservation_ids WHERE kind = 'protected-artist') "
    "ORDER BY id;";
constexpr const char* kMarkProvisionalSql[] = {
    "UPDATE songs SET is_provisional = 1 "
    "WHERE id IN (SELECT id FROM temp.tarlo_preservation_ids WHERE kind = 'retained-song');",
    "UPDATE albums SET is_provisional = 1 "
    "WHERE id IN (SELECT id FROM temp.tarlo_preservation_ids WHERE kind = 'kept-album');",
    "UPDATE artists SET is_provisional = 1 "
    "WHERE id IN (SELECT id FROM temp.tarlo_preservation_ids WHERE kind = 'kept-artist');",
};

void createTable(Connection& connection)
{
    connection.execute(QString::fromLatin1(kCreateTableSql));
}

void clearTable(Connection& connection)
{
    connection.execute(QString::fromLatin1(kClearTableSql));
}

void insertIds(Connection& connection, const QList<std::pair<QString, QStringList>>& idsByKind)
{
    for (const auto& [kind, ids] : idsByKind) {
        for (const QStringList& slice : slices(ids)) {
            executeStatement(connection, QString::fromLatin1(kInsertIdsSql), {kind, jsonIdList(slice)});
        }
    }
}

// A QSet has no stable iteration order; sorting gives the same parameters for the same set.
QStringList sorted(const QSet<QString>& ids)
{
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return list;
}

// Expects removed ids that are already trimmed and distinct. Example: album A1 is removed and its
// song S1 is downloaded, while S1's artist is not removed. S1 and A1 are protected, S2 on the same
// album is retained with them, and the artist is left alone.
PreservedProvisionalTree preserve(Connection& connection, const QSet<QString>& albumsWithState,
                                  const QSet<QString>& artistsWithState, const QStringList& protectedSongs,
                                  const QStringList& albums, const QStringList& artists)
{
    createTable(connection);
    clearTable(connection);
    insertIds(connection, {{QStringLiteral("artist"), artists},
                           {QStringLiteral("album"), albums},
                           {QStringLiteral("song"), protectedSongs}});

    const QSet<QString> removedAlbums(albums.begin(), albums.end());
    const QSet<QString> removedArtists(artists.begin(), artists.end());
    QSet<QString> songs;
    QSet<QString> keptAlbums;
    QSet<QString> keptArtists;
    Statement select = connection.prepare(QString::fromLatin1(kProtectedSongsSql));
    const int idColumn = select.columnIndex(QStringLiteral("id"));
    const int albumColumn = select.columnIndex(QStringLiteral("album_id"));
    const int artistColumn = select.columnIndex(QStringLiteral("artist_id"));
    while (select.step() == StepResult::Row) {
        songs.insert(select.columnText(idColumn));
        // A song can be selected through one parent while the other is not being removed. Only a
        // parent in the removed set may be kept, or an untouched album or artist would be turned
        // provisional.
        if (!select.columnIsNull(albumColumn) && removedAlbums.contains(select.columnText(albumColumn))) {
            keptAlbums.insert(select.columnText(albumColumn));
        }
        if (!select.columnIsNull(artistColumn) && removedArtists.contains(select.columnText(artistColumn))) {
            keptArtists.insert(select.columnText(artistColumn));
        }
    }
    // Copied before the ids with their own state are added below. The copies decide which songs
    // are pulled in, the larger sets which album and artist rows are marked.
    const QSet<QString> protectedAlbums = keptAlbums;
    const QSet<QString> protectedArtists = keptArtists;
    // Ids with state that are not being removed are passed over, since nothing threatens them.
    for (const QString& id : albumsWithState) {
        if (removedAlbums.contains(id)) {
            keptAlbums.insert(id);
        }
    }
    for (const QString& id : artistsWithState) {
        if (removedArtists.contains(id)) {
            keptArtists.insert(id);
        }
    }
    if (songs.isEmpty() && keptAlbums.isEmpty() && keptArtists.isEmpty()) {
        clearTable(connection);
        return {};
    }
    // The 'artist', 'album' and 'song' rows from the first step are still in the table; the new
    // kind names keep the two rounds apart.
    insertIds(connection, {{QStringLiteral("protected-song"), sorted(songs)},
                           {QStringLiteral("protected-album"), sorted(protectedAlbums)},
                           {QStringLiteral("protected-artist"), sorted(protectedArtists)},
                           {QStringLiteral("kept-album"), sorted(keptAlbums)},
                           {QStringLiteral("kept-artist"), sorted(keptArtists)}});

    PreservedProvisionalTree tree{keptArtists, keptAlbums, {}};
    Statement retained = connection.prepare(QString::fromLatin1(kRetainedSongsSql));
    while (retained.step() == StepResult::Row) {
        tree.songIds.insert(retained.columnText(0));
    }
    // Must come before the updates: the one for songs picks its rows by the 'retained-song' kind.
    insertIds(connection, {{QStringLiteral("retained-song"), sorted(tree.songIds)}});
    for (const char* sql : kMarkProvisionalSql) {
        connection.execute(QString::fromLatin1(sql));
    }
    clearTable(connection);
    return tree;
}

} // namespace

QString LibraryDao::songRetentionPredicate(SongRowAlias alias)
{
    // The tarlo:: qualifier is needed, as the bare name would find this member function instead of
    // the free one.
    return tarlo::songRetentionPredicate(alias == SongRowAlias::x ? QStringLiteral("x") : QStringLiteral("s"));
}

QCoro::Task<void> LibraryDao::ensurePreservationTable()
{
    auto write = [](Connection& connection) {
        createTable(connection);
        clearTable(connection);
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::clearPreservationTable()
{
    auto write = [](Connection& connection) { clearTable(connection); };
    co_await runWrite(std::move(write));
}

// Adds to what the table holds and does not create it, so ensurePreservationTable has to run
// first.
QCoro::Task<void> LibraryDao::insertPreservationIds(QList<std::pair<QString, QStringList>> idsByKind)
{
    auto write = [idsByKind](Connection& connection) { insertIds(connection, idsByKind); };
    co_await runWrite(std::move(write));
}

QCoro::Task<PreservedProvisionalTree> LibraryDao::preserveProvisionalTree(QSet<QString> albumIdsWithOwnState,
                                                                          QSet<QString> artistIdsWithOwnState,
                                                                          QStringList protectedSongIds,
                                                                          QStringList removedAlbumIds,
                                                                          QStringList removedArtistIds)
{
    const QStringList albums = distinctIds(trimmedIds(removedAlbumIds));
    const QStringList artists = distinctIds(trimmedIds(removedArtistIds));
    const QStringList songs = distinctIds(trimmedIds(protectedSongIds));
    // Without a removed album or artist no song can match, so protected ids alone cause no write.
    if (albums.isEmpty() && artists.isEmpty()) {
        co_return {};
    }
    auto write = [albumIdsWithOwnState, artistIdsWithOwnState, songs, albums, artists](Connection& connection) {
        return preserve(connection, albumIdsWithOwnState, artistIdsWithOwnState, songs, albums, artists);
    };
    co_return co_await runWrite(std::move(write));
}

// Returns the number of changed rows under each table name, with 0 for a table where nothing
// changed.
QCoro::Task<QMap<QString, qint64>> LibraryDao::markExternal(QStringList albumIds, QStringList artistIds,
                                                            std::optional<qint64> serverId, QStringList songIds)
{
    const QList<std::pair<CatalogKind, QStringList>> work{
        {CatalogKind::artist, distinctIds(nonBlankIds(artistIds))},
        {CatalogKind::album, distinctIds(nonBlankIds(albumIds))},
        {CatalogKind::song, distinctIds(nonBlankIds(songIds))},
    };
    auto write = [work, serverId](Connection& connection) {
        QList<std::pair<QString, qint64>> totals;
        for (const auto& [kind, ids] : work) {
            const QString table = tableName(kind);
            // Skips rows that carry both flags already: provisional 1 and external 0 matches, 1
            // and 1 does not. A repeated call therefore counts 0 and writes no ledger entry.
            const QString condition =
                QStringLiteral("id IN (SELECT value FROM json_each(?)) AND (is_provisional = 0 OR is_external = 0)");
            qint64 total = 0;
            for (const QStringList& slice : slices(ids)) {
                const QString list = jsonIdList(slice);
                // Counted before the update, because the updated rows no longer meet the
                // condition.
                Statement count = connection.prepare(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table
                                                     + QStringLiteral(" WHERE ") + condition);
                count.bindText(1, list);
                const qint64 n = count.step() == StepResult::Row ? count.columnInt64(0) : 0;
                if (n > 0) {
                    executeStatement(connection,
                                     QStringLiteral("UPDATE ") + table
                                         + QStringLiteral(" SET is_provisional = 1, is_external = 1 WHERE ")
                                         + condition,
                                     {list});
                }
                total += n;
            }
            totals.append({table, total});
        }
        QMap<QString, qint64> result;
        OrderedJson details = OrderedJson::object();
        bool changed = false;
        for (const auto& [table, total] : totals) {
            result.insert(table, total);
            details[table.toStdString()] = total;
            changed = changed || total > 0;
        }
        // An entry needs both a server id and at least one changed row; its details list the
        // unchanged tables too, with 0.
        if (serverId && changed) {
            appendLedgerEntry(connection, QDateTime::currentDateTime(), details,
                              QStringLiteral("sourceEvidenceRepair"), QStringLiteral("explicitExternalResponse"),
                              *serverId);
        }
        return result;
    };
    co_return co_await runWrite(std::move(write));
}

} // namespace tarlo
