/*
 * Reads songs for LibraryDao, both as live watches and as one-shot coroutine reads. The SQL sits
 * in constants or is put together by small helpers. A watch method gives database_.watch the
 * tables its SQL depends on plus a reader, and a get method hands its reader to runRead. Readers
 * capture their SQL and parameters by value, because they run outside the method that built them.
 * When a query starts to read another table, the watch's table list has to grow with it, or
 * changes there will not refresh the result.
 */
#include "database/daos/library_dao.h"

#include "database/daos/library_dao_internal.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/download_queue_table.h"
#include "database/tables/play_history_table.h"

namespace tarlo {

using namespace library_dao_detail;

namespace {

// Provisional rows are let in only when they are also external. A missing disc number counts as
// disc 1, and "track IS NULL" yields 0 or 1, so songs without a track number go to the end of
// their disc. For example (no disc, track 2), (disc 1, no track), (disc 2, track 1) come out in
// exactly that order.
constexpr char kAlbumSongsSql[] =
    "SELECT * FROM songs WHERE album_id = ? AND (is_provisional = 0 OR is_external = 1) "
    "AND server_deleted_at IS NULL "
    "ORDER BY COALESCE(disc_number, 1) ASC, track IS NULL ASC, track ASC, id ASC";
// Unlike starredSongsSql, this does not use kAvailableSongFilter, so its result depends on the
// songs table alone.
constexpr char kHomeLikedSongsSql[] =
    "SELECT * FROM songs WHERE starred IS NOT NULL AND server_deleted_at IS NULL ORDER BY starred DESC LIMIT 5";
// The history is reduced to one row per song before the join, so many plays of one song do not
// repeat it. The LEFT JOIN keeps songs that have a play count but no history; among equal counts
// they come after those with a date. With counts 7 (no history), 5 (last played at 200) and 5 (no
// history), the order is as listed.
constexpr char kMostPlayedSongsSql[] =
    "SELECT s.* FROM songs s "
    "LEFT JOIN (SELECT song_id, MAX(played_at) AS last_played_at FROM play_history GROUP BY song_id) ph "
    "ON ph.song_id = s.id "
    "WHERE s.play_count > 0 AND s.server_deleted_at IS NULL AND s.is_provisional = 0 "
    "ORDER BY s.play_count DESC, ph.last_played_at IS NULL ASC, ph.last_played_at DESC, "
    "LOWER(COALESCE(s.title, '')) ASC, s.id ASC";
// The DISTINCT applies to the pair, so an album whose songs have different artists still gives
// several rows; the reader's sets merge them.
constexpr char kDownloadedContentIdsSql[] =
    "SELECT DISTINCT songs.album_id AS album_id, songs.artist_id AS artist_id FROM cached_tracks c "
    "JOIN songs ON songs.id = c.song_id WHERE c.cache_type = ?";

// A macro rather than a constant, so that the text can be joined into two larger string literals
// at compile time. UNION drops duplicates, so a song that is both cached and queued counts once. A
// queue row counts whatever its status.
#define TARLO_DOWNLOAD_SONG_IDS                                                                  \
    "SELECT song_id FROM cached_tracks WHERE cache_type = 'permanent' "                           \
    "UNION SELECT song_id FROM download_queue WHERE song_id IS NOT NULL"

// IN, rather than a join, returns each song once. Rows deleted on the server are not filtered out,
// so their downloads can still be looked up.
constexpr char kDownloadRelatedSongsSql[] = "SELECT s.* FROM songs s WHERE s.id IN (" TARLO_DOWNLOAD_SONG_IDS ")";
// An album appears once one of its songs is downloaded or queued, but the counts then cover its
// other eligible songs too. Only the queue row with the highest id per song is used. IS NOT
// 'permanent' is also true for a song with no cache row, where != would give NULL. Four songs, one
// permanent, one downloading at 0.5, one queued and one untouched, give total 4, downloaded 1,
// in_flight 0.5 and queued 1.
constexpr char kAlbumDownloadSummariesSql[] =
    "WITH active_albums AS (SELECT DISTINCT s.album_id FROM songs s "
    "WHERE s.album_id IS NOT NULL AND s.id IN (" TARLO_DOWNLOAD_SONG_IDS ")), "
    "queue AS (SELECT song_id, status, progress FROM download_queue WHERE id IN ("
    "SELECT MAX(id) FROM download_queue WHERE song_id IS NOT NULL GROUP BY song_id)) "
    "SELECT s.album_id AS album_id, COUNT(*) AS total, "
    "SUM(CASE WHEN c.cache_type = 'permanent' THEN 1 ELSE 0 END) AS downloaded, "
    "SUM(CASE WHEN c.cache_type IS NOT 'permanent' AND q.status = 'downloading' "
    "THEN MIN(MAX(q.progress, 0.0), 1.0) ELSE 0.0 END) AS in_flight, "
    "MAX(CASE WHEN c.cache_type IS NOT 'permanent' AND q.status IN ('downloading', 'queued', 'failed') "
    "THEN 1 ELSE 0 END) AS queued "
    "FROM songs s JOIN active_albums a ON a.album_id = s.album_id "
    "LEFT JOIN cached_tracks c ON c.song_id = s.id "
    "LEFT JOIN queue q ON q.song_id = s.id "
    "WHERE (s.is_provisional = 0 OR s.is_external = 1) AND s.server_deleted_at IS NULL "
    "GROUP BY s.album_id ORDER BY s.album_id";

#undef TARLO_DOWNLOAD_SONG_IDS

// The id settles equal titles, so the LIMIT cuts at the same place on each run over the same data.
constexpr char kBrowsableSongsSql[] =
    "SELECT * FROM songs WHERE server_deleted_at IS NULL AND is_provisional = 0 ORDER BY title ASC, id ASC LIMIT ?";

QString starredSongsSql()
{
    return QStringLiteral("SELECT * FROM songs WHERE starred IS NOT NULL AND ") + QLatin1String(kAvailableSongFilter)
        + QStringLiteral(" ORDER BY starred DESC");
}

// The album id is compared before disc and track, so two albums with the same name and star time
// do not have their songs mixed. The inner join leaves out songs whose album has no row.
QString likedAlbumSongsSql()
{
    return QStringLiteral("SELECT s.* FROM songs s INNER JOIN albums al ON al.id = s.album_id WHERE ")
        + likedAlbumClause(AlbumAlias::al)
        + QStringLiteral(" AND s.server_deleted_at IS NULL ORDER BY al.starred DESC NULLS LAST, "
                         "LOWER(COALESCE(al.name, '')) ASC, al.id ASC, COALESCE(s.disc_number, 1) ASC, "
                         "s.track IS NULL ASC, s.track ASC, LOWER(COALESCE(s.title, '')) ASC, s.id ASC");
}

// Asks only whether one candidate exists, so SQLite can stop at the first match. A song deleted on
// the server still qualifies while it has a cached copy of whatever cache type; downloadedOnly
// then demands a permanent one. The two flags combine: with both set, a song must be starred and
// permanently cached.
QString homeRadioSql(bool downloadedOnly, bool likedOnly)
{
    QString sql = QStringLiteral(
        "SELECT EXISTS (SELECT 1 FROM songs s WHERE s.is_external = 0 AND s.is_provisional = 0 "
        "AND (s.server_deleted_at IS NULL OR s.id IN (SELECT song_id FROM cached_tracks))");
    if (likedOnly) {
        sql += QStringLiteral(" AND s.starred IS NOT NULL");
    }
    sql += QLatin1Char(' ');
    if (downloadedOnly) {
        sql += QStringLiteral("AND s.id IN (SELECT song_id FROM cached_tracks WHERE cache_type = 'permanent')");
    }
    // Closes the EXISTS parenthesis opened in the first fragment, so further conditions must be
    // appended before this point.
    return sql + QStringLiteral(") AS has_candidate");
}

// A song qualifies through its own star or through a liked album, and comes back once even if both
// hold. COALESCE makes an album with no recorded availability count as present; a bare != on NULL
// would drop it. The last condition skips songs already queued or downloading, while a song whose
// only queue row is 'failed' is returned again.
QString likedSongsForDownloadSql()
{
    return QStringLiteral("SELECT * FROM songs WHERE server_deleted_at IS NULL AND ((starred IS NOT NULL AND ")
        + QLatin1String(kAvailableSongFilter)
        + QStringLiteral(") OR (songs.album_id IN (SELECT albums.id FROM albums WHERE ")
        + likedAlbumClause(AlbumAlias::albums)
        + QStringLiteral(" AND COALESCE(albums.catalog_availability, 'present') != 'confirmedMissing') "
                         "AND (songs.is_provisional = 0 OR songs.is_external = 1))) "
                         "AND NOT EXISTS (SELECT 1 FROM download_queue q WHERE q.song_id = songs.id "
                         "AND q.status IN ('queued', 'downloading'))");
}

} // namespace

// Neither deletion nor provisional state is filtered here, so a row marked deleted on the server
// is still delivered. An id without a row yields nullopt.
std::unique_ptr<Watch<std::optional<SongsTableData>>> LibraryDao::watchSongById(QString id)
{
    const SqlParams params{id};
    return database_.watch<std::optional<SongsTableData>>({SongsTable::info()}, [params](Connection& connection) {
        const auto rows =
            dao::allRows<SongsTable>(connection, QStringLiteral("SELECT * FROM songs WHERE id = ? LIMIT 1"), params);
        return rows.isEmpty() ? std::nullopt : std::optional(rows.front());
    });
}

std::unique_ptr<Watch<std::optional<qint64>>> LibraryDao::watchSongRating(QString id)
{
    const SqlParams params{id};
    return database_.watch<std::optional<qint64>>({SongsTable::info()}, [params](Connection& connection) {
        return optionalInt(connection, QStringLiteral("SELECT user_rating FROM songs WHERE id = ? LIMIT 1"), params);
    });
}

std::unique_ptr<Watch<bool>> LibraryDao::watchSongStarred(QString id)
{
    const SqlParams params{id};
    return database_.watch<bool>({SongsTable::info()}, [params](Connection& connection) {
        // EXISTS returns one row holding 0 or 1 even for an unknown id, which therefore reads as
        // not starred.
        return singleCount(connection,
                           QStringLiteral("SELECT EXISTS (SELECT 1 FROM songs WHERE id = ? AND starred IS NOT NULL)"),
                           params)
            != 0;
    });
}

// Shares its SQL with getAlbumSongs, so the live list and the one-shot list keep the same filter
// and order.
std::unique_ptr<Watch<QList<SongsTableData>>> LibraryDao::watchAlbumSongs(QString albumId)
{
    const SqlParams params{albumId};
    return database_.watch<QList<SongsTableData>>({SongsTable::info()}, [params](Connection& connection) {
        return dao::allRows<SongsTable>(connection, QString::fromLatin1(kAlbumSongsSql), params);
    });
}

// The id is taken by value because a coroutine can suspend and outlive the caller's string; a
// reference could then dangle.
QCoro::Task<QList<SongsTableData>> LibraryDao::getAlbumSongs(QString albumId)
{
    const SqlParams params{albumId};
    auto read = [params](Connection& connection) {
        return dao::allRows<SongsTable>(connection, QString::fromLatin1(kAlbumSongsSql), params);
    };
    co_return co_await runRead(std::move(read));
}

std::unique_ptr<Watch<QList<SongsTableData>>> LibraryDao::watchStarredSongs()
{
    // Availability reads cached_tracks: a copy that comes or goes changes
    // the list, so the watch follows that table too.
    const QString sql = starredSongsSql();
    return database_.watch<QList<SongsTableData>>(
        {SongsTable::info(), CachedTracksTable::info()},
        [sql](Connection& connection) { return dao::allRows<SongsTable>(connection, sql); });
}

QCoro::Task<QList<SongsTableData>> LibraryDao::getStarredSongs()
{
    const QString sql = starredSongsSql();
    auto read = [sql](Connection& connection) { return dao::allRows<SongsTable>(connection, sql); };
    co_return co_await runRead(std::move(read));
}

// Leaves out provisional rows even when they are external, which the album queries would accept.
// Sorting by SQLite's rowid gives a repeatable order that does not depend on titles.
QCoro::Task<QList<SongsTableData>> LibraryDao::getActiveSongs()
{
    auto read = [](Connection& connection) {
        return dao::allRows<SongsTable>(
            connection,
            QStringLiteral("SELECT * FROM songs WHERE server_deleted_at IS NULL AND is_provisional = 0 ORDER BY rowid"));
    };
    co_return co_await runRead(std::move(read));
}

std::unique_ptr<Watch<QList<SongsTableData>>> LibraryDao::watchHomeLikedSongs()
{
    return database_.watch<QList<SongsTableData>>({SongsTable::info()}, [](Connection& connection) {
        return dao::allRows<SongsTable>(connection, QString::fromLatin1(kHomeLikedSongsSql));
    });
}

// Follows albums as well as songs, since starring or renaming an album changes this list or its
// order without touching a song row.
std::unique_ptr<Watch<QList<SongsTableData>>> LibraryDao::watchLikedAlbumSongs()
{
    const QString sql = likedAlbumSongsSql();
    return database_.watch<QList<SongsTableData>>(
        {SongsTable::info(), AlbumsTable::info()},
        [sql](Connection& connection) { return dao::allRows<SongsTable>(connection, sql); });
}

std::unique_ptr<Watch<QList<SongsTableData>>> LibraryDao::watchMostPlayedSongs(std::optional<int> limit)
{
    QString sql = QString::fromLatin1(kMostPlayedSongsSql);
    SqlParams params;
    // Without a limit the whole ranking is returned. A limit of 0 gives an empty list, and a
    // negative one is treated by SQLite as no limit.
    if (limit) {
        sql += QStringLiteral(" LIMIT ?");
        params.push_back(qint64(*limit));
    }
    return database_.watch<QList<SongsTableData>>(
        {SongsTable::info(), PlayHistoryTable::info()},
        [sql, params](Connection& connection) { return dao::allRows<SongsTable>(connection, sql, params); });
}

std::unique_ptr<Watch<DownloadedContentIds>> LibraryDao::watchDownloadedContentIds()
{
    return database_.watch<DownloadedContentIds>(
        {CachedTracksTable::info(), SongsTable::info()}, [](Connection& connection) {
            Statement select = connection.prepare(QString::fromLatin1(kDownloadedContentIdsSql));
            // Bind positions count from 1, whereas the column positions looked up below count from
            // 0.
            select.bindText(1, QStringLiteral("permanent"));
            const int album = select.columnIndex(QStringLiteral("album_id"));
            const int artist = select.columnIndex(QStringLiteral("artist_id"));
            DownloadedContentIds ids;
            while (select.step() == StepResult::Row) {
                // Album and artist are tested separately, so a song without an album still
                // contributes its artist.
                if (!select.columnIsNull(album)) {
                    ids.albumIds.insert(select.columnText(album));
                }
                if (!select.columnIsNull(artist)) {
                    ids.artistIds.insert(select.columnText(artist));
                }
            }
            return ids;
        });
}

std::unique_ptr<Watch<QHash<QString, SongsTableData>>> LibraryDao::watchDownloadRelatedSongs()
{
    return database_.watch<QHash<QString, SongsTableData>>(
        {SongsTable::info(), CachedTracksTable::info(), DownloadQueueTable::info()}, [](Connection& connection) {
            QHash<QString, SongsTableData> byId;
            for (SongsTableData& row : dao::allRows<SongsTable>(connection, QString::fromLatin1(kDownloadRelatedSongsSql))) {
                // The key is copied out first, so it does not refer into the row that is handed
                // over by move.
                const QString id = row.id;
                byId.insert(id, std::move(row));
            }
            return byId;
        });
}

// All three tables feed the totals: songs decide the album size, cached tracks the finished part
// and the queue the running part.
std::unique_ptr<Watch<QList<AlbumDownloadSummary>>> LibraryDao::watchAlbumDownloadSummaries()
{
    return database_.watch<QList<AlbumDownloadSummary>>(
        {SongsTable::info(), CachedTracksTable::info(), DownloadQueueTable::info()}, [](Connection& connection) {
            Statement select = connection.prepare(QString::fromLatin1(kAlbumDownloadSummariesSql));
            // Columns are found by their SQL aliases, so the select list may be reordered but an
            // alias must be renamed in both places.
            const int album = select.columnIndex(QStringLiteral("album_id"));
            const int total = select.columnIndex(QStringLiteral("total"));
            const int downloaded = select.columnIndex(QStringLiteral("downloaded"));
            const int inFlight = select.columnIndex(QStringLiteral("in_flight"));
            const int queued = select.columnIndex(QStringLiteral("queued"));
            QList<AlbumDownloadSummary> summaries;
            while (select.step() == StepResult::Row) {
                // The values are given by position and must follow the field order of
                // AlbumDownloadSummary. MAX over 0 and 1 makes queued a flag meaning that at least
                // one song is waiting, running or failed.
                summaries.append(AlbumDownloadSummary{select.columnText(album), select.columnInt64(total),
                                                      select.columnInt64(downloaded), select.columnDouble(inFlight),
                                                      select.columnInt64(queued) == 1});
            }
            return summaries;
        });
}

std::unique_ptr<Watch<bool>> LibraryDao::watchHomeRadioAvailable(bool downloadedOnly, bool likedOnly)
{
    const QString sql = homeRadioSql(downloadedOnly, likedOnly);
    // Cached tracks matter even when downloadedOnly is false, because a cached copy keeps a
    // server-deleted song eligible.
    return database_.watch<bool>({SongsTable::info(), CachedTracksTable::info()},
                                 [sql](Connection& connection) { return singleCount(connection, sql) != 0; });
}

// The query has no ORDER BY, so callers cannot rely on the order of the rows.
QCoro::Task<QList<SongsTableData>> LibraryDao::getLikedSongsForDownload()
{
    const QString sql = likedSongsForDownloadSql();
    auto read = [sql](Connection& connection) { return dao::allRows<SongsTable>(connection, sql); };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<QList<SongsTableData>> LibraryDao::selectBrowsableSongs(int limit)
{
    // SQLite takes a negative LIMIT as unlimited. Clamping turns -1 into 0, which returns nothing
    // instead of the whole table.
    const SqlParams params{qint64(std::max(limit, 0))};
    auto read = [params](Connection& connection) {
        return dao::allRows<SongsTable>(connection, QString::fromLatin1(kBrowsableSongsSql), params);
    };
    co_return co_await runRead(std::move(read));
}

} // namespace tarlo
