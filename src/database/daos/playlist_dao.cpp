/*
 * Reads, watches and writes playlists and their entries, both those from the server (is_local = 0)
 * and those of the device (is_local = 1). An object works either on the database or inside a
 * transaction it was given; reads and writes pass both to the dao helpers, and the watches use the
 * database alone. Work with several awaited steps goes through inTransaction, which hands the body
 * a second object bound to the transaction. Methods with a plain job share the helpers at the top,
 * which join a transaction that is already open. Song rows that come with a playlist are written
 * by a replaceable song writer.
 */
#include "database/daos/playlist_dao.h"

#include "database/daos/dao_support.h"
#include "database/daos/library_dao.h"
#include "database/rules/library_sync_local_mutations_rules.h"
#include "database/rules/local_radio_stations_rules.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

constexpr char kPlaylistEntity[] = "playlist";

void upsertPlaylistRow(Connection& connection, const PlaylistsTableCompanion& playlist)
{
    TableWriter(connection).upsert(tablesOf(connection).playlistsTable(), playlist);
}

// Records a local upsert of the playlist with the current UTC time. Callers run it in the same job
// as the write of the row, so that the two belong together.
void recordMutation(Connection& connection, const QString& playlistId)
{
    recordLocalMutation(connection, QLatin1String(kPlaylistEntity), playlistId, QLatin1String(kMutationUpsert),
                        QDateTime::currentDateTimeUtc());
}

// Deletes all entries of the playlist and inserts the given ones; an empty list leaves it empty.
// The entries carry their own playlist id, which must be the one passed here, since the delete
// goes by the parameter alone. The commit comes after the last insert, so a failed insert does not
// leave a half-filled playlist.
void replaceEntries(Connection& connection, const QString& playlistId,
                    const QList<PlaylistSongsTableCompanion>& entries)
{
    JoinedTransaction transaction(connection);
    Statement clear = connection.prepare(QStringLiteral("DELETE FROM playlist_songs WHERE playlist_id = ?"));
    clear.bindText(1, playlistId);
    clear.run();
    TableWriter writer(connection);
    const PlaylistSongsTable& table = tablesOf(connection).playlistSongsTable();
    for (const PlaylistSongsTableCompanion& entry : entries) {
        writer.insert(table, entry);
    }
    transaction.commit();
}

// Removes the entries, the rows and the recorded mutations of the given playlists, whether server
// or device ones. It opens no transaction itself, so a caller must hold one around it, or a
// failure midway would leave some slices deleted and others not.
void deletePlaylists(Connection& connection, const QStringList& ids)
{
    dao::forEachIdSlice(ids, [&connection](const QStringList& slice) {
        const QString json = dao::jsonIdList(slice);
        // Entries go first, so that at no point an entry names a playlist that has been deleted.
        for (const char* sql : {"DELETE FROM playlist_songs WHERE playlist_id IN (SELECT value FROM json_each(?))",
                                "DELETE FROM playlists WHERE id IN (SELECT value FROM json_each(?))"}) {
            Statement remove = connection.prepare(QLatin1String(sql));
            remove.bindText(1, json);
            remove.run();
        }
    });
    deletePlaylistMutations(connection, ids);
}

// The songs of the entries in entry order, the first `limit` of them when given.
QList<SongsTableData> playlistSongs(Connection& connection, const QString& playlistId, std::optional<int> limit)
{
    // The join leaves out entries whose song has no row, and they do not use up the limit. A song
    // that is listed twice comes twice.
    Statement select = connection.prepare(
        limit ? QStringLiteral("SELECT s.* FROM songs s JOIN playlist_songs ps ON ps.song_id = s.id WHERE ps.playlist_id = ? "
                               "ORDER BY ps.sort_order ASC LIMIT ?")
              : QStringLiteral("SELECT s.* FROM songs s JOIN playlist_songs ps ON ps.song_id = s.id WHERE ps.playlist_id = ? "
                               "ORDER BY ps.sort_order ASC"));
    select.bindText(1, playlistId);
    // Tests whether a limit was given, not its value: 0 binds LIMIT 0 and gives no songs, while
    // SQLite takes a negative LIMIT as none.
    if (limit) {
        select.bindInt64(2, *limit);
    }
    const SongsTable& table = tablesOf(connection).songsTable();
    QList<SongsTableData> songs;
    while (select.step() == StepResult::Row) {
        songs.append(table.map(select));
    }
    return songs;
}

// The two song columns that the playlist's totals are made of; both can be NULL in the table.
struct EntrySong {
    std::optional<qint64> duration;
    std::optional<QString> coverArt;
};

// Makes the given songs the content of a device playlist, brings the count, duration and cover in
// its row up to date, and gives the number of ids left out for want of a songs row. With ids A, X,
// B, A, where X is unknown, A lasts 100 and B 50, three entries get the places 0, 1 and 2, the
// duration is 250 and the result is 1.
int setDeviceSongs(Connection& connection, const QString& playlistId, const QStringList& songIds)
{
    JoinedTransaction transaction(connection);
    Statement playlist = connection.prepare(QStringLiteral("SELECT id FROM playlists WHERE id = ? AND is_local = 1"));
    playlist.bindText(1, playlistId);
    // Throws for an unknown id and for a server playlist alike, before anything has been written.
    if (playlist.step() != StepResult::Row) {
        throw PlaylistStateException(kDevicePlaylistMissingMessage);
    }
    // Repeats are removed for the lookup only. The entries are built from songIds itself, so a
    // song given twice is stored twice.
    QStringList distinct;
    QSet<QString> seen;
    for (const QString& id : songIds) {
        if (!seen.contains(id)) {
            seen.insert(id);
            distinct.append(id);
        }
    }
    QHash<QString, EntrySong> songs;
    dao::forEachIdSlice(distinct, [&connection, &songs](const QStringList& slice) {
        Statement select = connection.prepare(QStringLiteral(
            "SELECT id, duration, cover_art FROM songs WHERE id IN (SELECT value FROM json_each(?))"));
        select.bindText(1, dao::jsonIdList(slice));
        const int id = select.columnIndex(QStringLiteral("id"));
        const int duration = select.columnIndex(QStringLiteral("duration"));
        const int coverArt = select.columnIndex(QStringLiteral("cover_art"));
        while (select.step() == StepResult::Row) {
            songs.insert(select.columnText(id),
                         EntrySong{select.columnIsNull(duration) ? std::nullopt
                                                                 : std::optional(select.columnInt64(duration)),
                                   select.columnIsNull(coverArt) ? std::nullopt
                                                                 : std::optional(select.columnText(coverArt))});
        }
    });
    QList<PlaylistSongsTableCompanion> entries;
    qint64 duration = 0;
    std::optional<QString> coverArt;
    for (const QString& id : songIds) {
        const auto song = songs.constFind(id);
        if (song == songs.constEnd()) {
            continue;
        }
        // True just for the first song that is kept. Its cover becomes that of the playlist, even
        // if it is null; later songs are not tried.
        if (entries.isEmpty()) {
            coverArt = song->coverArt;
        }
        // A song of unknown length adds nothing to the total.
        duration += song->duration.value_or(0);
        // The size before the append is the place of the new entry, so ids left out cause no gaps
        // in sort_order.
        entries.append(PlaylistSongsTableCompanion::insert(playlistId, id, entries.size()));
    }
    replaceEntries(connection, playlistId, entries);
    PlaylistsTableCompanion totals;
    totals.songCount = std::optional<qint64>(entries.size());
    totals.duration = std::optional<qint64>(duration);
    // Assigned in every case, so a playlist whose first song has no cover, or that has no songs,
    // gets a null here.
    totals.coverArt = coverArt;
    const SqlParams where{playlistId};
    TableWriter(connection).update(tablesOf(connection).playlistsTable(), totals, QStringLiteral("id = ?"), where);
    transaction.commit();
    return static_cast<int>(songIds.size() - entries.size());
}

// Runs a query on playlists and maps each row with the table object. The mapping gets the whole
// row, which is why the callers select every column.
QList<PlaylistsTableData> playlistRows(Connection& connection, const QString& sql, const SqlParams& params)
{
    const PlaylistsTable& table = tablesOf(connection).playlistsTable();
    QList<PlaylistsTableData> rows;
    for (auto& row : selectRows<PlaylistsTableData>(connection, sql, params,
                                                    [&table](const Statement& s) { return table.map(s); })) {
        rows.append(std::move(row));
    }
    return rows;
}

// The library's catalogue song write, as a step of the playlist's
// transaction.
SongCompanionWriter librarySongWriter(TarloDatabase& database)
{
    // The writer holds this pointer for as long as it is stored, so the database has to outlive
    // the writer.
    TarloDatabase* db = &database;
    return [db](DatabaseTransaction& transaction, QList<SongsTableCompanion> songs,
                std::optional<QDateTime> snapshotStartedAt) -> QCoro::Task<void> {
        // Bound to the transaction passed in, not to the database, so the song rows are committed
        // or undone together with the playlist.
        LibraryDao library(*db, transaction);
        co_await library.upsertSongCompanions(std::move(songs), snapshotStartedAt);
    };
}

} // namespace

// Sets no transaction, so the methods go to the database directly. An empty writer is replaced by
// the library's own, so songWriter_ can be called without a check.
PlaylistDao::PlaylistDao(TarloDatabase& database, SongCompanionWriter songWriter)
    : database_(database)
    , songWriter_(songWriter ? std::move(songWriter) : librarySongWriter(database))
{
}

// Works inside a transaction that someone else owns. Only its address is kept, so this object must
// not be used after the transaction has ended.
PlaylistDao::PlaylistDao(TarloDatabase& database, DatabaseTransaction& transaction, SongCompanionWriter songWriter)
    : database_(database)
    , transaction_(&transaction)
    , songWriter_(songWriter ? std::move(songWriter) : librarySongWriter(database))
{
}

// Runs the body in a transaction and gives it a PlaylistDao bound to that transaction. The body
// must do its work through this view: calls on the outer object would not be part of the new
// transaction.
template <typename Body>
auto PlaylistDao::inTransaction(Body body)
{
    TarloDatabase* database = &database_;
    // The song writer is copied along, so a writer given to the constructor also serves the view.
    auto run = [database, writer = songWriter_, body](DatabaseTransaction& tx) {
        return body(PlaylistDao(*database, tx, writer));
    };
    // Already inside a transaction, the work is opened within that one, which lets a body call
    // further methods that use inTransaction. The return type is deduced, so both branches must
    // give the same type.
    if (transaction_) {
        return transaction_->transaction(run);
    }
    return database_.transaction(run);
}

// ---- reads ----

QCoro::Task<QList<PlaylistsTableData>> PlaylistDao::getServerPlaylists()
{
    auto job = [](Connection& connection) {
        return playlistRows(connection, QStringLiteral("SELECT * FROM playlists WHERE is_local = 0 ORDER BY id"), {});
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<qint64> PlaylistDao::getLatestLocalMutationId()
{
    // Gives the mutation watermark as a number; replaceServerPlaylists takes a watermark of the
    // same type to tell later local writes apart.
    auto job = [](Connection& connection) { return localMutationWatermark(connection); };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<QHash<QString, qint64>> PlaylistDao::getPlaylistSongCounts()
{
    auto job = [](Connection& connection) {
        // Counts entries without a join, so entries whose song has no row are included. A playlist
        // without entries has no group and is absent from the hash; read a missing key as 0.
        Statement select = connection.prepare(QStringLiteral(
            "SELECT playlist_id, COUNT(song_id) AS entries FROM playlist_songs GROUP BY playlist_id ORDER BY playlist_id"));
        const int id = select.columnIndex(QStringLiteral("playlist_id"));
        const int entries = select.columnIndex(QStringLiteral("entries"));
        QHash<QString, qint64> counts;
        while (select.step() == StepResult::Row) {
            counts.insert(select.columnText(id), select.columnInt64(entries));
        }
        return counts;
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<std::optional<PlaylistsTableData>> PlaylistDao::getPlaylist(QString id)
{
    auto job = [id](Connection& connection) {
        const SqlParams params{id};
        // nullopt when there is no playlist with this id.
        return dao::firstRow<PlaylistsTable>(connection, QStringLiteral("SELECT * FROM playlists WHERE id = ? LIMIT 1"),
                                             params);
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<PlaylistHead> PlaylistDao::getPlaylistHead(QString playlistId, int limit)
{
    auto job = [playlistId, limit](Connection& connection) {
        // Row, first songs and total are read in one job. A missing playlist leaves only the row
        // empty; the other two reads still run.
        PlaylistHead head;
        const SqlParams params{playlistId};
        head.playlist = dao::firstRow<PlaylistsTable>(
            connection, QStringLiteral("SELECT * FROM playlists WHERE id = ? LIMIT 1"), params);
        head.songs = playlistSongs(connection, playlistId, limit);
        // Joined with songs to match the list above, which skips entries without a song row. With
        // 10 entries, 2 of them without a song, and a limit of 5, the head has 5 songs and a total
        // of 8.
        Statement count = connection.prepare(QStringLiteral(
            "SELECT COUNT(*) AS total FROM playlist_songs ps JOIN songs s ON s.id = ps.song_id WHERE ps.playlist_id = ?"));
        count.bindText(1, playlistId);
        if (count.step() == StepResult::Row) {
            head.total = int(count.columnInt64(count.columnIndex(QStringLiteral("total"))));
        }
        return head;
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<QStringList> PlaylistDao::getPlaylistSongIds(QString playlistId)
{
    auto job = [playlistId](Connection& connection) {
        // The join limits the ids to songs that have a row, so the list can be shorter than the
        // stored entries. A repeated song stays repeated.
        Statement select = connection.prepare(QStringLiteral(
            "SELECT ps.song_id AS song_id FROM playlist_songs ps JOIN songs s ON s.id = ps.song_id "
            "WHERE ps.playlist_id = ? ORDER BY ps.sort_order ASC"));
        select.bindText(1, playlistId);
        const int songId = select.columnIndex(QStringLiteral("song_id"));
        QStringList ids;
        while (select.step() == StepResult::Row) {
            ids.append(select.columnText(songId));
        }
        return ids;
    };
    co_return co_await dao::read(database_, transaction_, job);
}

// ---- watches ----

std::unique_ptr<Watch<QList<PlaylistsTableData>>> PlaylistDao::watchPlaylists()
{
    // No filter on is_local: server and device playlists come in one list, sorted by name with
    // ASCII case ignored.
    return database_.watch<QList<PlaylistsTableData>>({PlaylistsTable::info()}, [](Connection& connection) {
        return playlistRows(connection, QStringLiteral("SELECT * FROM playlists ORDER BY name COLLATE NOCASE ASC"), {});
    });
}

std::unique_ptr<Watch<std::optional<PlaylistsTableData>>> PlaylistDao::watchPlaylist(QString id)
{
    return database_.watch<std::optional<PlaylistsTableData>>({PlaylistsTable::info()}, [id](Connection& connection) {
            const SqlParams params{id};
            return dao::firstRow<PlaylistsTable>(connection, QStringLiteral("SELECT * FROM playlists WHERE id = ? LIMIT 1"),
                                                 params);
        });
}

std::unique_ptr<Watch<QList<SongsTableData>>> PlaylistDao::watchPlaylistSongs(QString playlistId)
{
    // The songs table is watched too, since a change to a song's row alters the list without
    // touching the entries. The playlist's own row is not: a rename does not wake this watch.
    return database_.watch<QList<SongsTableData>>({SongsTable::info(), PlaylistSongsTable::info()}, [playlistId](Connection& connection) {
            return playlistSongs(connection, playlistId, std::nullopt);
        });
}

std::unique_ptr<Watch<PlaylistCoverArtMap>> PlaylistDao::watchDevicePlaylistCoverArtIds()
{
    // Many writes to these three tables leave the covers as they were, for example a new song
    // title. emitOnlyChanges is set so that such writes do not give out the same map again.
    return database_.watch<PlaylistCoverArtMap>({PlaylistsTable::info(), PlaylistSongsTable::info(), SongsTable::info()},
        [](Connection& connection) {
            // Grouping by playlist and cover yields each cover once, with the lowest place where
            // it occurs. Songs with the covers a, b, a, c give a at 0, b at 1 and c at 3, so the
            // covers come in the order of their first appearance.
            Statement select = connection.prepare(QStringLiteral(
                "SELECT ps.playlist_id AS playlist_id, s.cover_art AS cover_art, MIN(ps.sort_order) AS first_order "
                "FROM playlist_songs ps JOIN songs s ON s.id = ps.song_id JOIN playlists p ON p.id = ps.playlist_id "
                "WHERE p.is_local = 1 AND s.cover_art IS NOT NULL GROUP BY ps.playlist_id, s.cover_art "
                "ORDER BY ps.playlist_id ASC, first_order ASC"));
            const int playlist = select.columnIndex(QStringLiteral("playlist_id"));
            const int coverArt = select.columnIndex(QStringLiteral("cover_art"));
            PlaylistCoverArtMap map;
            while (select.step() == StepResult::Row) {
                // The list is created by the first row of a playlist, so a device playlist without
                // any cover has no key in the map.
                QStringList& ids = map[select.columnText(playlist)];
                // At most four covers are kept. The rows come sorted, so these are the first four
                // different ones.
                if (ids.size() < 4) {
                    ids.append(select.columnText(coverArt));
                }
            }
            return map;
        },
        WatchOptions{.emitOnlyChanges = true});
}

// ---- writes ----

QCoro::Task<int> PlaylistDao::renameLocalPlaylist(QString id, QString name)
{
    auto job = [id, name](Connection& connection) {
        PlaylistsTableCompanion change;
        change.name = name;
        const SqlParams where{id};
        // The condition on is_local makes the rename of a server playlist match no row. No
        // mutation is recorded here.
        return TableWriter(connection).update(tablesOf(connection).playlistsTable(), change, QStringLiteral("id = ? AND is_local = 1"),
                                              where);
    };
    co_return co_await dao::write(database_, transaction_, job);
}

QCoro::Task<void> PlaylistDao::recordPlaylistMutation(QString playlistId)
{
    auto job = [playlistId](Connection& connection) { recordMutation(connection, playlistId); };
    co_await dao::write(database_, transaction_, job);
}

// Takes over a list of server playlists without undoing local writes made after the watermark, and
// gives the ids it deleted. Say A, B, C and D are stored, the list has A and B, and B and C were
// written after the watermark: A is updated, B and C stay as they are, D is deleted and returned.
QCoro::Task<QStringList> PlaylistDao::replaceServerPlaylists(QList<PlaylistsTableCompanion> playlists,
                                                             QStringList serverIds, qint64 watermark)
{
    auto job = [playlists, serverIds, watermark](Connection& connection) {
        JoinedTransaction transaction(connection);
        // Has to be read before the loops below, because they record mutations of their own, which
        // must not be taken for earlier local writes.
        const QSet<QString> mutated = playlistsWrittenAfter(connection, watermark);
        {
            JoinedTransaction writes(connection);
            for (const PlaylistsTableCompanion& playlist : playlists) {
                // Entries without an id are passed over, as there is no row they could be matched
                // to.
                if (playlist.id.isPresent() && !mutated.contains(playlist.id.value())) {
                    upsertPlaylistRow(connection, playlist);
                }
            }
            for (const PlaylistsTableCompanion& playlist : playlists) {
                if (playlist.id.isPresent() && !mutated.contains(playlist.id.value())) {
                    recordMutation(connection, playlist.id.value());
                }
            }
            writes.commit();
        }
        // A playlist written here after the watermark may be missing from the server's list, so
        // its id is added to those that stay.
        QStringList keep = serverIds;
        for (const QString& id : mutated) {
            keep.append(id);
        }
        // is_local = 0 protects device playlists, which the server does not know. If both lists
        // are empty, every server playlist counts as stale.
        Statement select = connection.prepare(QStringLiteral(
            "SELECT id FROM playlists WHERE is_local = 0 AND id NOT IN (SELECT value FROM json_each(?)) ORDER BY id"));
        select.bindText(1, dao::jsonIdList(keep));
        const int idColumn = select.columnIndex(QStringLiteral("id"));
        // The ids are collected first and deleted afterwards, so the query does not run over rows
        // that are being removed. They are also the result of the call.
        QStringList stale;
        while (select.step() == StepResult::Row) {
            stale.append(select.columnText(idColumn));
        }
        if (!stale.isEmpty()) {
            deletePlaylists(connection, stale);
        }
        transaction.commit();
        return stale;
    };
    co_return co_await dao::write(database_, transaction_, job);
}

// Writes the playlist's row, then the songs, then the entries, in one transaction. The order
// matters because an entry names both a playlist and a song, which should be there before it. The
// playlist must carry an id, since it is read without a check.
QCoro::Task<void> PlaylistDao::savePlaylistWithSongs(PlaylistsTableCompanion playlist, QList<SongsTableCompanion> songs,
                                                     QList<PlaylistSongsTableCompanion> entries,
                                                     std::optional<QDateTime> snapshotStartedAt)
{
    auto body = [playlist, songs, entries, snapshotStartedAt](PlaylistDao view) -> QCoro::Task<void> {
        const QString id = playlist.id.value();
        auto store = [playlist, id](Connection& connection) {
            upsertPlaylistRow(connection, playlist);
            recordMutation(connection, id);
        };
        // transaction_ is set here without fail, because inTransaction builds the view with the
        // constructor that takes a transaction.
        co_await view.transaction_->write(store);
        // Without songs the writer is not called, but the entries are replaced all the same.
        if (!songs.isEmpty()) {
            co_await view.songWriter_(*view.transaction_, songs, snapshotStartedAt);
        }
        auto replace = [id, entries](Connection& connection) { replaceEntries(connection, id, entries); };
        co_await view.transaction_->write(replace);
    };
    co_await inTransaction(body);
}

QCoro::Task<void> PlaylistDao::replacePlaylistSongs(QString playlistId, QList<PlaylistSongsTableCompanion> entries)
{
    // Changes the entries alone. The playlist's row with its count, duration and cover is not
    // written, and no mutation is recorded; a caller that needs these does them itself.
    auto job = [playlistId, entries](Connection& connection) { replaceEntries(connection, playlistId, entries); };
    co_await dao::write(database_, transaction_, job);
}

// ---- device playlists ----

QCoro::Task<QString> PlaylistDao::createDevicePlaylist(QString name, QStringList songIds)
{
    auto job = [name, songIds](Connection& connection) {
        JoinedTransaction transaction(connection);
        const QString id = newLocalId();
        PlaylistsTableCompanion row = PlaylistsTableCompanion::insert(id, name);
        row.isLocal = true;
        // The row has to exist, marked as local, before the songs are set, because setDeviceSongs
        // throws when it finds no such row.
        TableWriter(connection).insert(tablesOf(connection).playlistsTable(), row);
        // Songs without a row are dropped, and their number is not passed on to the caller. If
        // this step throws, the commit is not reached, so no empty playlist is left behind.
        setDeviceSongs(connection, id, songIds);
        transaction.commit();
        return id;
    };
    co_return co_await dao::write(database_, transaction_, job);
}

QCoro::Task<int> PlaylistDao::setDevicePlaylistSongs(QString playlistId, QStringList songIds)
{
    auto job = [playlistId, songIds](Connection& connection) { return setDeviceSongs(connection, playlistId, songIds); };
    co_return co_await dao::write(database_, transaction_, job);
}

QCoro::Task<void> PlaylistDao::deleteDevicePlaylist(QString playlistId)
{
    // Device and server playlists are deleted along the same path, so entries, row and recorded
    // mutations go together.
    co_await deletePlaylist(std::move(playlistId));
}

QCoro::Task<void> PlaylistDao::deletePlaylist(QString playlistId)
{
    auto job = [playlistId](Connection& connection) {
        // deletePlaylists runs several statements and relies on this transaction to make them one
        // step.
        JoinedTransaction transaction(connection);
        deletePlaylists(connection, {playlistId});
        transaction.commit();
    };
    co_await dao::write(database_, transaction_, job);
}

// Stores a device playlist's server copy and deletes the device one if it still is what the caller
// last saw. The server copy is saved in either case. The result is true when the device playlist
// did not match and no delete was done, which includes the case that it no longer exists.
QCoro::Task<bool> PlaylistDao::moveDevicePlaylistToServer(QString devicePlaylistId,
                                                          PlaylistsTableCompanion serverPlaylist,
                                                          QStringList serverSongIds, QList<SongsTableCompanion> songs,
                                                          QString expectedName, QStringList expectedSongIds)
{
    auto body = [devicePlaylistId, serverPlaylist, serverSongIds, songs, expectedName,
                 expectedSongIds](PlaylistDao view) -> QCoro::Task<bool> {
        auto check = [devicePlaylistId, expectedName, expectedSongIds](Connection& connection) {
            Statement playlist =
                connection.prepare(QStringLiteral("SELECT name, is_local FROM playlists WHERE id = ? LIMIT 1"));
            playlist.bindText(1, devicePlaylistId);
            // A missing row, a playlist that is not local and a different name all count as
            // changed. The order of the tests matters, since the columns may be read only when
            // there is a row.
            if (playlist.step() != StepResult::Row
                || playlist.columnInt64(playlist.columnIndex(QStringLiteral("is_local"))) != 1
                || playlist.columnText(playlist.columnIndex(QStringLiteral("name"))) != expectedName) {
                return false;
            }
            // Read without a join on songs, so an entry whose song row is gone still counts. The
            // comparison takes in order and repeats: A, B differs from B, A and from A, A, B.
            Statement entries = connection.prepare(
                QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order ASC"));
            entries.bindText(1, devicePlaylistId);
            const int songId = entries.columnIndex(QStringLiteral("song_id"));
            QStringList stored;
            while (entries.step() == StepResult::Row) {
                stored.append(entries.columnText(songId));
            }
            return stored == expectedSongIds;
        };
        // Read inside the same transaction as the delete below, so the answer still holds when it
        // is used.
        const bool unchanged = co_await view.transaction_->read(check);
        const QString serverId = serverPlaylist.id.value();
        QList<PlaylistSongsTableCompanion> entries;
        for (qsizetype i = 0; i < serverSongIds.size(); ++i) {
            // The places follow the order of the server's ids, starting at 0.
            entries.append(PlaylistSongsTableCompanion::insert(serverId, serverSongIds[i], i));
        }
        // Called on the view, so its inTransaction opens within the current transaction, and a
        // failure later on takes the server copy back as well.
        co_await view.savePlaylistWithSongs(serverPlaylist, songs, entries);
        // Comes last: the device playlist goes only after its server copy has been written.
        if (unchanged) {
            co_await view.deleteDevicePlaylist(devicePlaylistId);
        }
        co_return !unchanged;
    };
    co_return co_await inTransaction(body);
}

const PlaylistsTable& PlaylistDao::playlistsTable() const
{
    return database_.playlistsTable();
}

const PlaylistSongsTable& PlaylistDao::playlistSongsTable() const
{
    return database_.playlistSongsTable();
}

const SongsTable& PlaylistDao::songsTable() const
{
    return database_.songsTable();
}

} // namespace tarlo
