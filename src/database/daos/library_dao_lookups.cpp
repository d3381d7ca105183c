/*
 * Answers lookups on songs, albums and artists by id, along with catalogue counts and the lists of
 * albums still to be hydrated or verified. Id lists are trimmed, passed to SQL as one JSON text
 * and, for long lists, cut into slices. Each public method packs its SQL into a job for runRead,
 * which uses the open transaction if there is one and the database otherwise. Rows fetched by id
 * are put back into the order of the request, because the statements sort by id. The ById
 * functions on a plain connection can also join a longer job.
 */
#include "database/daos/library_dao.h"

#include "database/daos/library_dao_internal.h"
#include "database/tables/column_codec.h"
#include "database/tables/database_tables.h"

#include <algorithm>

namespace tarlo {

using namespace library_dao_detail;

namespace {

constexpr char kSongByIdSql[] = "SELECT * FROM songs WHERE id = ? LIMIT 1";
constexpr char kAlbumByIdSql[] = "SELECT * FROM albums WHERE id = ? LIMIT 1";
constexpr char kArtistByIdSql[] = "SELECT * FROM artists WHERE id = ? LIMIT 1";
// json_each turns one bound text into rows, so the statement keeps a single parameter whether the
// slice holds 1 id or 500.
constexpr char kSongsInSliceSql[] = "SELECT * FROM songs WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id";
constexpr char kSongIdsInSliceSql[] = "SELECT id FROM songs WHERE id IN (SELECT value FROM json_each(?))";
// Same as kSongsInSliceSql, minus the songs that carry a server_deleted_at.
constexpr char kListedSongsInSliceSql[] =
    "SELECT * FROM songs WHERE id IN (SELECT value FROM json_each(?)) AND server_deleted_at IS NULL ORDER BY id";
constexpr char kAlbumsInSliceSql[] = "SELECT * FROM albums WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id";
constexpr char kAlbumsOfArtistsInSliceSql[] =
    "SELECT * FROM albums WHERE artist_id IN (SELECT value FROM json_each(?)) ORDER BY id";
constexpr char kArtistsInSliceSql[] =
    "SELECT * FROM artists WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id";
constexpr char kCatalogArtistIdsSql[] = "SELECT id FROM artists WHERE is_provisional = 0 ORDER BY id";

// These three count all rows of their table, provisional ones included, so the artist count can
// exceed the number of ids kCatalogArtistIdsSql lists.
constexpr char kCountArtistsSql[] = "SELECT COUNT(id) AS n FROM artists";
constexpr char kCountAlbumsSql[] = "SELECT COUNT(id) AS n FROM albums";
constexpr char kCountSongsSql[] = "SELECT COUNT(id) AS n FROM songs";
// The three-part condition is repeated in kCountUnhydratedSql and kUnhydratedAmongSql. Change all
// three together, or the count will no longer match the list.
constexpr char kUnhydratedAlbumIdsSql[] =
    "SELECT id FROM albums WHERE songs_hydrated = 0 AND is_provisional = 0 AND is_external = 0 ORDER BY id";
constexpr char kCountUnhydratedSql[] =
    "SELECT COUNT(id) AS n FROM albums WHERE songs_hydrated = 0 AND is_provisional = 0 AND is_external = 0";
// A provisional song counts only if it is external too, and a server-deleted one not at all.
// kAlbumHasSongsSql has no such filter, so an album can have songs and still count 0.
constexpr char kCountAlbumSongsSql[] =
    "SELECT COUNT(id) AS n FROM songs WHERE album_id = ? AND (is_provisional = 0 OR is_external = 1) "
    "AND server_deleted_at IS NULL";
constexpr char kAlbumHasSongsSql[] = "SELECT EXISTS (SELECT 1 FROM songs WHERE album_id = ?)";
// SQLite sorts NULL first in ascending order, so albums never verified lead, then the longest
// unverified. A time equal to the cutoff is due, and one call yields at most 16 ids.
constexpr char kDueForVerificationSql[] =
    "SELECT id FROM albums WHERE is_provisional = 0 AND is_external = 0 AND songs_hydrated = 1 "
    "AND (songs_verified_at IS NULL OR songs_verified_at <= ?) "
    "ORDER BY songs_verified_at ASC, id ASC LIMIT 16";
constexpr char kUnhydratedAmongSql[] =
    "SELECT * FROM albums WHERE songs_hydrated = 0 AND is_provisional = 0 AND is_external = 0 "
    "AND id IN (SELECT value FROM json_each(?)) ORDER BY id";
constexpr char kAlbumSongCountsSql[] =
    "SELECT id, song_count FROM albums WHERE id IN (SELECT value FROM json_each(?)) ORDER BY id";

template <typename Table>
std::optional<typename Table::Data> rowById(Connection& connection, const char* sql, const QString& id)
{
    Statement select = connection.prepare(QString::fromLatin1(sql));
    select.bindText(1, id);
    if (select.step() != StepResult::Row) {
        return std::nullopt;
    }
    return tablesOf(connection).template of<Table>().map(select);
}

// The statement must take the id list as its only parameter, as JSON text.
template <typename Table>
QList<typename Table::Data> rowsInSlice(Connection& connection, const QString& sql, const QStringList& slice)
{
    return dao::allRows<Table>(connection, sql, {jsonIdList(slice)});
}

qint64 countOf(Connection& connection, const char* sql)
{
    return connection.queryInt64(QString::fromLatin1(sql)).value_or(0);
}

// The column is found by name, so the statement has to return one called "id"; where it stands in
// the select does not matter.
QStringList idColumn(Connection& connection, const char* sql, const SqlParams& params = {})
{
    Statement select = connection.prepare(QString::fromLatin1(sql));
    bindParams(select, params);
    const int id = select.columnIndex(QStringLiteral("id"));
    QStringList ids;
    while (select.step() == StepResult::Row) {
        ids.append(select.columnText(id));
    }
    return ids;
}

} // namespace

namespace library_dao_detail {

// The id is trimmed before it is bound, so " 42 " finds the row "42". A blank id gives none
// without preparing a statement.
std::optional<SongsTableData> songById(Connection& connection, const QString& id)
{
    const QString trimmed = id.trimmed();
    return trimmed.isEmpty() ? std::nullopt : rowById<SongsTable>(connection, kSongByIdSql, trimmed);
}

std::optional<AlbumsTableData> albumById(Connection& connection, const QString& id)
{
    const QString trimmed = id.trimmed();
    return trimmed.isEmpty() ? std::nullopt : rowById<AlbumsTable>(connection, kAlbumByIdSql, trimmed);
}

std::optional<ArtistsTableData> artistById(Connection& connection, const QString& id)
{
    const QString trimmed = id.trimmed();
    return trimmed.isEmpty() ? std::nullopt : rowById<ArtistsTable>(connection, kArtistByIdSql, trimmed);
}

} // namespace library_dao_detail

namespace {

// One awaited select per slice of 500, then the rows in request order.
template <typename Table, typename Run>
QCoro::Task<QList<typename Table::Data>> rowsByIds(Run run, QStringList ids, QString sql)
{
    const QStringList wanted = trimmedIds(ids);
    if (wanted.isEmpty()) {
        co_return {};
    }
    // Keyed by id because rows arrive slice by slice, each slice sorted by id, while the caller
    // wants its own order. An id repeated in two slices just overwrites its entry.
    QHash<QString, typename Table::Data> byId;
    for (const QStringList& slice : slices(wanted)) {
        // Each slice is its own read job, so outside a transaction a write may land between two
        // slices.
        auto read = [sql, slice](Connection& connection) { return rowsInSlice<Table>(connection, sql, slice); };
        const QList<typename Table::Data> rows = co_await run(std::move(read));
        for (const auto& row : rows) {
            byId.insert(row.id, row);
        }
    }
    QList<typename Table::Data> result;
    result.reserve(wanted.size());
    // Walking the request restores order and repeats and skips unknown ids: a request for b, x, a,
    // b with no row x returns b, a, b.
    for (const QString& id : wanted) {
        const auto found = byId.constFind(id);
        if (found != byId.constEnd()) {
            result.append(*found);
        }
    }
    co_return result;
}

} // namespace

QCoro::Task<std::optional<SongsTableData>> LibraryDao::getSongById(QString id)
{
    // Checked before the job is built, so a blank id costs no read; songById checks again for
    // callers that hold a connection already.
    if (id.trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    auto read = [id](Connection& connection) { return songById(connection, id); };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<std::optional<AlbumsTableData>> LibraryDao::getAlbumById(QString id)
{
    if (id.trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    auto read = [id](Connection& connection) { return albumById(connection, id); };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<std::optional<ArtistsTableData>> LibraryDao::getArtistById(QString id)
{
    if (id.trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    auto read = [id](Connection& connection) { return artistById(connection, id); };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<QList<SongsTableData>> LibraryDao::getSongsByIds(QStringList ids, bool includeLocalOnly)
{
    // Lets the free function rowsByIds reach the member runRead. It captures this, so the object
    // must outlive the awaited task.
    auto run = [this](auto job) { return runRead(std::move(job)); };
    const QString sql = QString::fromLatin1(includeLocalOnly ? kSongsInSliceSql : kListedSongsInSliceSql);
    co_return co_await rowsByIds<SongsTable>(run, std::move(ids), sql);
}

QCoro::Task<QStringList> LibraryDao::getKnownSongIds(QStringList ids)
{
    const QStringList wanted = trimmedIds(ids);
    if (wanted.isEmpty()) {
        co_return {};
    }
    auto read = [wanted](Connection& connection) {
        QSet<QString> found;
        // Repeats are dropped only for the query; the loop over wanted below brings them back in
        // request order. All slices run inside this one job, unlike in rowsByIds.
        for (const QStringList& slice : slices(distinctIds(wanted))) {
            for (const QString& id : idColumn(connection, kSongIdsInSliceSql, {jsonIdList(slice)})) {
                found.insert(id);
            }
        }
        QStringList known;
        known.reserve(wanted.size());
        for (const QString& id : wanted) {
            if (found.contains(id)) {
                known.append(id);
            }
        }
        return known;
    };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<QList<AlbumsTableData>> LibraryDao::getAlbumsByIds(QStringList ids)
{
    auto run = [this](auto job) { return runRead(std::move(job)); };
    co_return co_await rowsByIds<AlbumsTable>(run, std::move(ids), QString::fromLatin1(kAlbumsInSliceSql));
}

QCoro::Task<QList<AlbumsTableData>> LibraryDao::getAlbumsByArtistIds(QStringList artistIds)
{
    const QStringList wanted = trimmedIds(artistIds);
    // The map keeps the result sorted by album id across slices, which the ORDER BY of a single
    // slice cannot do. It also holds an album once when its artist id was given twice and fell
    // into different slices.
    QMap<QString, AlbumsTableData> byId;
    for (const QStringList& slice : slices(wanted)) {
        auto read = [slice](Connection& connection) {
            return rowsInSlice<AlbumsTable>(connection, QString::fromLatin1(kAlbumsOfArtistsInSliceSql), slice);
        };
        for (const AlbumsTableData& row : co_await runRead(std::move(read))) {
            byId.insert(row.id, row);
        }
    }
    co_return byId.values();
}

QCoro::Task<QList<ArtistsTableData>> LibraryDao::getArtistsByIds(QStringList ids)
{
    auto run = [this](auto job) { return runRead(std::move(job)); };
    co_return co_await rowsByIds<ArtistsTable>(run, std::move(ids), QString::fromLatin1(kArtistsInSliceSql));
}

QCoro::Task<QSet<QString>> LibraryDao::getAllArtistIds()
{
    auto read = [](Connection& connection) {
        const QStringList ids = idColumn(connection, kCatalogArtistIdsSql);
        return QSet<QString>(ids.begin(), ids.end());
    };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<LibraryCatalogCounts> LibraryDao::getCatalogCounts()
{
    auto read = [](Connection& connection) {
        return LibraryCatalogCounts{countOf(connection, kCountArtistsSql), countOf(connection, kCountAlbumsSql),
                                    countOf(connection, kCountSongsSql)};
    };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<QStringList> LibraryDao::getUnhydratedAlbumIds()
{
    auto read = [](Connection& connection) { return idColumn(connection, kUnhydratedAlbumIdsSql); };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<qint64> LibraryDao::countUnhydratedAlbums()
{
    auto read = [](Connection& connection) { return countOf(connection, kCountUnhydratedSql); };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<qint64> LibraryDao::countAlbumSongs(QString albumId)
{
    // The album id is bound as given, without the trimming that the id-list methods do.
    auto read = [albumId](Connection& connection) {
        Statement select = connection.prepare(QString::fromLatin1(kCountAlbumSongsSql));
        select.bindText(1, albumId);
        if (select.step() != StepResult::Row || select.columnIsNull(0)) {
            return qint64(0);
        }
        return select.columnInt64(0);
    };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<bool> LibraryDao::albumHasSongs(QString albumId)
{
    auto read = [albumId](Connection& connection) {
        Statement select = connection.prepare(QString::fromLatin1(kAlbumHasSongsSql));
        select.bindText(1, albumId);
        // EXISTS yields one row holding 0 or 1, so the value decides, not the presence of a row.
        return select.step() == StepResult::Row && select.columnInt64(0) != 0;
    };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<QStringList> LibraryDao::getAlbumsDueForVerification(QDateTime cutoff)
{
    // The cutoff is turned into seconds, the form in which it is compared with songs_verified_at.
    const SqlParams params{dateTimeToSeconds(cutoff)};
    auto read = [params](Connection& connection) { return idColumn(connection, kDueForVerificationSql, params); };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<QList<AlbumsTableData>> LibraryDao::getUnhydratedAlbumsAmong(QStringList ids, int limit)
{
    // Repeats must go, since a repeated id would appear twice in the result and use up the limit.
    const QStringList wanted = distinctIds(trimmedIds(ids));
    if (wanted.isEmpty()) {
        co_return {};
    }
    // One number serves as slice size and as cap on the result. A limit of 0 or less becomes 1,
    // and one above kIdSlice becomes kIdSlice.
    const int step = std::clamp(limit, 1, kIdSlice);
    QList<AlbumsTableData> result;
    // Slices are read only until the cap is met. With limit 20 and 50 ids the slices hold 20, 20
    // and 10; if the first yields 12 albums and the second 9, the method returns after the eighth
    // of the second and never reads the third.
    for (const QStringList& slice : slices(wanted, step)) {
        auto read = [slice](Connection& connection) {
            return rowsInSlice<AlbumsTable>(connection, QString::fromLatin1(kUnhydratedAmongSql), slice);
        };
        const QList<AlbumsTableData> rows = co_await runRead(std::move(read));
        QHash<QString, AlbumsTableData> byId;
        for (const AlbumsTableData& row : rows) {
            byId.insert(row.id, row);
        }
        // Follows the request order, so when the cap cuts the list, the ids named first win.
        for (const QString& id : slice) {
            const auto found = byId.constFind(id);
            if (found == byId.constEnd()) {
                continue;
            }
            result.append(*found);
            if (result.size() >= step) {
                co_return result;
            }
        }
    }
    co_return result;
}

QCoro::Task<QHash<QString, std::optional<qint64>>> LibraryDao::getAlbumSongCounts(QStringList ids)
{
    const QStringList wanted = trimmedIds(ids);
    if (wanted.isEmpty()) {
        co_return {};
    }
    // The whole list goes into one JSON text and one statement, without slices.
    const QString list = jsonIdList(wanted);
    auto read = [list](Connection& connection) {
        Statement select = connection.prepare(QString::fromLatin1(kAlbumSongCountsSql));
        select.bindText(1, list);
        const int id = select.columnIndex(QStringLiteral("id"));
        const int count = select.columnIndex(QStringLiteral("song_count"));
        QHash<QString, std::optional<qint64>> counts;
        while (select.step() == StepResult::Row) {
            // An album with a NULL song_count is in the result with no value, while an id without
            // an album row has no entry at all. Callers can tell the two apart with contains().
            counts.insert(select.columnText(id),
                          select.columnIsNull(count) ? std::nullopt : std::optional(select.columnInt64(count)));
        }
        return counts;
    };
    co_return co_await runRead(std::move(read));
}

} // namespace tarlo
