/*
 * Logs plays and search texts and reads them back newest first. Writes run as jobs that take the
 * UTC time themselves. The recently played reads are static functions over a connection, so a
 * watch and a single read share one statement: it walks the newest plays joined to their songs or
 * albums, and the repeats are dropped in C++ until enough distinct rows are found. Each watch
 * names the tables its result depends on.
 */
#include "database/daos/history_dao.h"

#include "database/daos/dao_support.h"
#include "database/rules/play_history_rules.h"
#include "database/rules/recent_searches_rules.h"
#include "database/tables/database_tables.h"

#include <QSet>

namespace tarlo {

namespace {

// Plays read for each result asked for. With a limit of 10 the newest 50 plays are read; if they
// cover only 3 songs, 3 come back, even when older plays name others.
constexpr int kPlaysScannedPerResult = 5;
constexpr int kPlayHistoryLimit = 200;

} // namespace

HistoryDao::HistoryDao(TarloDatabase& database)
    : database_(database)
{
}

QCoro::Task<void> HistoryDao::recordPlay(QString songId)
{
    // The time is taken when the job runs, so a play that has to wait is stamped later than the
    // call.
    auto job = [songId](Connection& connection) {
        insertPlayHistory(connection, songId, QDateTime::currentDateTimeUtc());
    };
    co_await database_.write(job);
}

QCoro::Task<void> HistoryDao::clearHistory()
{
    // As two separate writes, a failure of the second would leave the searches behind with the
    // plays already gone.
    auto job = [](Connection& connection) {
        connection.execute(QStringLiteral("DELETE FROM play_history"));
        connection.execute(QStringLiteral("DELETE FROM recent_searches"));
    };
    co_await database_.write(job);
}

QCoro::Task<void> HistoryDao::clearRecentSearches()
{
    auto job = [](Connection& connection) { connection.execute(QStringLiteral("DELETE FROM recent_searches")); };
    co_await database_.write(job);
}

QCoro::Task<void> HistoryDao::addRecentSearch(QString query)
{
    // The text is passed on as typed; trimming it and skipping blanks is left to
    // recordRecentSearch.
    auto job = [query](Connection& connection) {
        recordRecentSearch(connection, query, QDateTime::currentDateTimeUtc());
    };
    co_await database_.write(job);
}

QList<SongsTableData> HistoryDao::recentlyPlayedSongs(Connection& connection, int limit)
{
    QList<SongsTableData> songs;
    if (limit < 1) {
        return songs;
    }
    // The inner join drops plays without a songs row before LIMIT counts, so they do not use up
    // the scan.
    Statement select = connection.prepare(QStringLiteral(
        "SELECT s.* FROM play_history h JOIN songs s ON s.id = h.song_id ORDER BY h.played_at DESC LIMIT ?"));
    // Widened before multiplying: as an int, a limit above 429,496,729 would overflow when
    // multiplied by 5.
    select.bindInt64(1, qint64(limit) * kPlaysScannedPerResult);
    const SongsTable& table = tablesOf(connection).songsTable();
    QSet<QString> seen;
    // The size is tested first, so a full list fetches no further row. The first sight of a song
    // fixes its place: plays A, B, A, C with limit 3 give A, B, C.
    while (songs.size() < limit && select.step() == StepResult::Row) {
        SongsTableData song = table.map(select);
        if (!seen.contains(song.id)) {
            // The id is noted before the move below, which may empty it.
            seen.insert(song.id);
            songs.append(std::move(song));
        }
    }
    return songs;
}

QList<AlbumsTableData> HistoryDao::recentlyPlayedAlbums(Connection& connection, std::optional<int> limit)
{
    QList<AlbumsTableData> albums;
    // No limit and a limit of zero differ: the first reads everything, the second gives an empty
    // list.
    if (limit && *limit < 1) {
        return albums;
    }
    // Different songs of one album repeat it too, so the same limit can yield fewer albums than
    // songs.
    Statement select = connection.prepare(QStringLiteral(
        "SELECT a.* FROM play_history h JOIN songs s ON s.id = h.song_id JOIN albums a ON a.id = s.album_id "
        "ORDER BY h.played_at DESC LIMIT ?"));
    // SQLite takes -1 as no limit. A limit of 4 reads 20 joined rows.
    select.bindInt64(1, limit ? qint64(*limit) * kPlaysScannedPerResult : -1);
    const AlbumsTable& table = tablesOf(connection).albumsTable();
    QSet<QString> seen;
    while ((!limit || albums.size() < *limit) && select.step() == StepResult::Row) {
        AlbumsTableData album = table.map(select);
        if (!seen.contains(album.id)) {
            seen.insert(album.id);
            albums.append(std::move(album));
        }
    }
    return albums;
}

std::unique_ptr<Watch<QList<SongsTableData>>> HistoryDao::watchRecentlyPlayedSongs(int limit)
{
    // The result holds whole song rows, so an edited song must refresh it even without a new play.
    return database_.watch<QList<SongsTableData>>({PlayHistoryTable::info(), SongsTable::info()},
        [limit](Connection& connection) { return recentlyPlayedSongs(connection, limit); });
}

QCoro::Task<QList<SongsTableData>> HistoryDao::getRecentlyPlayedSongs(int limit)
{
    auto job = [limit](Connection& connection) { return recentlyPlayedSongs(connection, limit); };
    co_return co_await database_.read(job);
}

std::unique_ptr<Watch<QList<AlbumsTableData>>> HistoryDao::watchRecentlyPlayedAlbums(std::optional<int> limit)
{
    // A song moved to another album changes this result through the songs table alone.
    return database_.watch<QList<AlbumsTableData>>({PlayHistoryTable::info(), SongsTable::info(), AlbumsTable::info()},
        [limit](Connection& connection) { return recentlyPlayedAlbums(connection, limit); });
}

std::unique_ptr<Watch<QList<PlayHistoryTableData>>> HistoryDao::watchPlayHistory()
{
    return database_.watch<QList<PlayHistoryTableData>>({PlayHistoryTable::info()}, &HistoryDao::playHistory);
}

QList<PlayHistoryTableData> HistoryDao::playHistory(Connection& connection)
{
    // Reads the plays without joining songs, and keeps repeats.
    return dao::allRows<PlayHistoryTable>(connection,
                                          QStringLiteral("SELECT * FROM play_history ORDER BY played_at DESC LIMIT ?"),
                                          {qint64(kPlayHistoryLimit)});
}

std::unique_ptr<Watch<QList<RecentSearchesTableData>>> HistoryDao::watchRecentSearches()
{
    return database_.watch<QList<RecentSearchesTableData>>({RecentSearchesTable::info()}, [](Connection& connection) {
            return dao::allRows<RecentSearchesTable>(
                connection, QStringLiteral("SELECT * FROM recent_searches ORDER BY searched_at DESC LIMIT ?"),
                {qint64(kRecentSearchLimit)});
        });
}

const PlayHistoryTable& HistoryDao::playHistoryTable() const
{
    return database_.playHistoryTable();
}

const RecentSearchesTable& HistoryDao::recentSearchesTable() const
{
    return database_.recentSearchesTable();
}

const AlbumsTable& HistoryDao::albumsTable() const
{
    return database_.albumsTable();
}

const SongsTable& HistoryDao::songsTable() const
{
    return database_.songsTable();
}

} // namespace tarlo
