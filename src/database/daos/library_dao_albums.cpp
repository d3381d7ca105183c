/*
 * Builds the SQL for album lists, counts and single-album lookups, and runs it either once through
 * runRead or inside a Watch on the tables named with it. Catalog reads share one condition
 * (neither provisional nor external), liked reads share likedAlbumClause, and artist reads share
 * artistAlbumsSql. The SQL text is put together from fixed pieces, while ids and limits are bound
 * as parameters. The helpers in library_dao_detail have external linkage, so a change to them can
 * reach callers beyond the methods below.
 */
#include "database/daos/library_dao.h"

#include "database/daos/library_dao_internal.h"
#include "database/tables/library_recovery_review_table.h"
#include "utils/title_match_key.h"

#include <algorithm>

namespace tarlo {

using namespace library_dao_detail;

namespace {

// The two count queries below repeat this WHERE condition, so all three must change together or a
// count will disagree with the list it belongs to.
constexpr char kCatalogAlbumsSql[] = "SELECT * FROM albums WHERE albums.is_provisional = 0 AND albums.is_external = 0";
constexpr char kAlbumCountSql[] =
    "SELECT COUNT(albums.id) FROM albums WHERE albums.is_provisional = 0 AND albums.is_external = 0";
constexpr char kUnhydratedAlbumCountSql[] =
    "SELECT COUNT(albums.id) FROM albums WHERE albums.is_provisional = 0 AND albums.is_external = 0 "
    "AND albums.songs_hydrated = 0";

// The order terms of each album sort order; chosen here, never from text.
const char* albumOrderTerms(AlbumSortOrder sort)
{
    switch (sort) {
    case AlbumSortOrder::recentlyAdded:
        // SQLite sorts NULL before other values in ascending order, so without NULLS LAST the
        // albums that have no rank would lead the list. The closing id term settles ties between
        // equal names, which keeps the order the same from one read to the next.
        return "recently_added_rank ASC NULLS LAST, server_created_at DESC NULLS LAST, name ASC, id ASC";
    case AlbumSortOrder::newest:
        return "year DESC, name ASC, id ASC";
    case AlbumSortOrder::name:
        return "name ASC, id ASC";
    case AlbumSortOrder::artist:
        return "artist_name ASC, name ASC, id ASC";
    }
    // Each case returns, so control gets here only with a value that has no case. Reaching
    // Q_UNREACHABLE is undefined behaviour, so a new sort order needs its own case here and in
    // albumSortOrderText.
    Q_UNREACHABLE();
}

QString sortedCatalogAlbumsSql(AlbumSortOrder sort)
{
    return QString::fromLatin1(kCatalogAlbumsSql) + QStringLiteral(" ORDER BY ")
        + QString::fromLatin1(albumOrderTerms(sort));
}

// An album by artist id, or one without an artist id by the artist's name.
// The name fallback needs a name: an unknown artist id must not pick up
// every album whose artist name is empty.
constexpr char kArtistAlbumCondition[] =
    "(al.artist_id = ?1 OR ((al.artist_id IS NULL OR al.artist_id = '') "
    "AND COALESCE((SELECT name FROM artists WHERE id = ?1 LIMIT 1), '') <> '' "
    "AND LOWER(COALESCE(al.artist_name, '')) = LOWER(COALESCE((SELECT name FROM artists WHERE id = ?1 LIMIT 1), ''))))";
// "year IS NULL ASC" yields 0 for a known year and 1 for a missing one, so albums without a year
// come last; server_created_at is handled the same way.
constexpr char kArtistAlbumOrder[] =
    " ORDER BY al.year IS NULL ASC, al.year DESC, al.server_created_at IS NULL ASC, al.server_created_at DESC, "
    "al.name ASC, al.id ASC";

// The condition uses ?1 in several places, so the caller binds the artist id once. Its outer
// parentheses matter: without them the visibility test joined by AND would cover just the first
// half of the OR.
QString artistAlbumsSql(bool visibleOnly)
{
    QString sql = QStringLiteral("SELECT al.* FROM albums al WHERE ");
    if (visibleOnly) {
        sql += QStringLiteral("(al.is_provisional = 0 OR al.is_external = 1) AND ");
    }
    return sql + QString::fromLatin1(kArtistAlbumCondition) + QString::fromLatin1(kArtistAlbumOrder);
}

QString albumsByYearSql(bool likedOnly, bool includeUnknownYearsLast)
{
    QString sql = QStringLiteral("SELECT albums.* FROM albums WHERE ");
    // The alias has to match the table name in FROM. The clause for liked albums does not require
    // a catalog album, so a starred external or provisional album can pass.
    sql += likedOnly ? likedAlbumClause(AlbumAlias::albums)
                     : QStringLiteral("albums.is_provisional = 0 AND albums.is_external = 0");
    sql += QStringLiteral(" ORDER BY ");
    sql += includeUnknownYearsLast ? QStringLiteral("year IS NULL ASC, year DESC, name ASC, id ASC")
                                   : QStringLiteral("year DESC, name ASC, id ASC");
    return sql;
}

} // namespace

// Gives the enumerator's name as text with its type in front, as in "AlbumSortOrder.newest". This
// is not SQL; the ORDER BY terms come from albumOrderTerms.
QString albumSortOrderText(AlbumSortOrder order)
{
    switch (order) {
    case AlbumSortOrder::recentlyAdded:
        return QStringLiteral("AlbumSortOrder.recentlyAdded");
    case AlbumSortOrder::newest:
        return QStringLiteral("AlbumSortOrder.newest");
    case AlbumSortOrder::name:
        return QStringLiteral("AlbumSortOrder.name");
    case AlbumSortOrder::artist:
        return QStringLiteral("AlbumSortOrder.artist");
    }
    Q_UNREACHABLE();
}

namespace library_dao_detail {

// Reads the first column of the first row. No row and a NULL both give 0, so use optionalInt where
// a missing value must stay distinct from zero.
qint64 singleCount(Connection& connection, const QString& sql, const SqlParams& params)
{
    Statement select = connection.prepare(sql);
    bindParams(select, params);
    // The order of the tests matters: a column may be read only after step has returned a row.
    if (select.step() != StepResult::Row || select.columnIsNull(0)) {
        return 0;
    }
    return select.columnInt64(0);
}

std::optional<qint64> optionalInt(Connection& connection, const QString& sql, const SqlParams& params)
{
    Statement select = connection.prepare(sql);
    bindParams(select, params);
    if (select.step() != StepResult::Row || select.columnIsNull(0)) {
        return std::nullopt;
    }
    return select.columnInt64(0);
}

// Missing text is turned into an empty string before the key is made, so callers need no null
// check of their own.
QString titleKeyOf(const std::optional<QString>& text)
{
    return titleMatchKey(text.value_or(QString()));
}

// True for a provisional album that has a review row still marked 'pending' or 'keptForLater';
// another disposition ends the hold. The subquery refers to the outer album by name, so the alias
// must be the one the surrounding query uses.
QString recoveryReviewHoldClause(AlbumAlias alias)
{
    const QString name = alias == AlbumAlias::albums ? QStringLiteral("albums") : QStringLiteral("al");
    return QStringLiteral("(%1.is_provisional = 1 AND EXISTS (SELECT 1 FROM library_recovery_review r "
                          "WHERE r.entity_type = 'album' AND r.old_id = %1.id "
                          "AND r.disposition IN ('pending', 'keptForLater')))")
        .arg(name);
}

// Keeps starred albums except those that are provisional, have no song and are held for review,
// all three at once. For example, a starred provisional album under 'pending' review is left out
// with no songs, but stays as soon as one song row points to it.
QString likedAlbumClause(AlbumAlias alias)
{
    const QString name = alias == AlbumAlias::albums ? QStringLiteral("albums") : QStringLiteral("al");
    return QStringLiteral("%1.starred IS NOT NULL AND NOT (%1.is_provisional = 1 AND NOT EXISTS "
                          "(SELECT 1 FROM songs s WHERE s.album_id = %1.id) AND %2)")
        .arg(name, recoveryReviewHoldClause(alias));
}

} // namespace library_dao_detail

QCoro::Task<QList<AlbumsTableData>> LibraryDao::getCatalogAlbums()
{
    auto read = [](Connection& connection) {
        return dao::allRows<AlbumsTable>(connection, QString::fromLatin1(kCatalogAlbumsSql));
    };
    co_return co_await runRead(std::move(read));
}

std::unique_ptr<Watch<QList<AlbumsTableData>>> LibraryDao::watchAlbums(AlbumSortOrder sort)
{
    const QString sql = sortedCatalogAlbumsSql(sort);
    return database_.watch<QList<AlbumsTableData>>(
        {AlbumsTable::info()}, [sql](Connection& connection) { return dao::allRows<AlbumsTable>(connection, sql); });
}

std::unique_ptr<Watch<QList<AlbumsTableData>>> LibraryDao::watchAlbumsPage(int limit, AlbumSortOrder sort)
{
    // The limit placeholder comes after the ORDER BY, so the page is cut from the sorted list and
    // not from an arbitrary set of rows.
    const QString sql = sortedCatalogAlbumsSql(sort) + QStringLiteral(" LIMIT ? OFFSET 0");
    // SQLite reads a negative LIMIT as no limit at all, so the value is raised to at least 1: both
    // 0 and -5 ask for one album.
    const SqlParams params{qint64(std::max(limit, 1))};
    return database_.watch<QList<AlbumsTableData>>({AlbumsTable::info()}, [sql, params](Connection& connection) {
        return dao::allRows<AlbumsTable>(connection, sql, params);
    });
}

std::unique_ptr<Watch<qint64>> LibraryDao::watchAlbumCount()
{
    return database_.watch<qint64>({AlbumsTable::info()}, [](Connection& connection) {
        return singleCount(connection, QString::fromLatin1(kAlbumCountSql));
    });
}

std::unique_ptr<Watch<qint64>> LibraryDao::watchUnhydratedAlbumCount()
{
    return database_.watch<qint64>({AlbumsTable::info()}, [](Connection& connection) {
        return singleCount(connection, QString::fromLatin1(kUnhydratedAlbumCountSql));
    });
}

QCoro::Task<QList<AlbumsTableData>> LibraryDao::getLikedAlbums()
{
    // The IS NULL test is needed because NULL != 'confirmedMissing' is NULL, not true, and would
    // drop each album whose availability is unknown. The liked watches below do not apply this
    // availability filter.
    const QString sql = QStringLiteral("SELECT albums.* FROM albums WHERE ") + likedAlbumClause(AlbumAlias::albums)
        + QStringLiteral(" AND (albums.catalog_availability IS NULL OR albums.catalog_availability != "
                         "'confirmedMissing') ORDER BY albums.year DESC, albums.name ASC, albums.id ASC");
    auto read = [sql](Connection& connection) { return dao::allRows<AlbumsTable>(connection, sql); };
    co_return co_await runRead(std::move(read));
}

std::unique_ptr<Watch<QList<AlbumsTableData>>> LibraryDao::watchLikedAlbumsRecent()
{
    const QString sql = QStringLiteral("SELECT albums.* FROM albums WHERE ") + likedAlbumClause(AlbumAlias::albums)
        + QStringLiteral(" ORDER BY albums.starred DESC NULLS LAST, albums.name ASC, albums.id ASC");
    // The review table is named next to albums because the liked clause reads it, and a changed
    // disposition can add or remove an album without touching its row.
    return database_.watch<QList<AlbumsTableData>>(
        {AlbumsTable::info(), LibraryRecoveryReviewTable::info()},
        [sql](Connection& connection) { return dao::allRows<AlbumsTable>(connection, sql); });
}

std::unique_ptr<Watch<QList<AlbumsTableData>>> LibraryDao::watchAlbumsByYear(bool likedOnly,
                                                                             bool includeUnknownYearsLast)
{
    const QString sql = albumsByYearSql(likedOnly, includeUnknownYearsLast);
    return database_.watch<QList<AlbumsTableData>>(
        {AlbumsTable::info(), LibraryRecoveryReviewTable::info()},
        [sql](Connection& connection) { return dao::allRows<AlbumsTable>(connection, sql); });
}

std::unique_ptr<Watch<QList<AlbumsTableData>>> LibraryDao::watchLikedAlbums()
{
    // Leaves includeUnknownYearsLast at the default given in the declaration.
    return watchAlbumsByYear(true);
}

std::unique_ptr<Watch<QList<AlbumsTableData>>> LibraryDao::watchAlbumYearSections(bool likedOnly)
{
    return watchAlbumsByYear(likedOnly, true);
}

// Finds albums by their own artist columns and does not use the album artist index, unlike the
// overload that takes an artist name and song album ids. Passing false also lets hidden
// provisional albums through, which watchArtistAlbums filters out.
QCoro::Task<QList<AlbumsTableData>> LibraryDao::getArtistAlbums(QString artistId)
{
    const QString sql = artistAlbumsSql(false);
    const SqlParams params{artistId};
    auto read = [sql, params](Connection& connection) { return dao::allRows<AlbumsTable>(connection, sql, params); };
    co_return co_await runRead(std::move(read));
}

std::unique_ptr<Watch<QList<AlbumsTableData>>> LibraryDao::watchArtistAlbums(QString artistId)
{
    const QString sql = artistAlbumsSql(true);
    const SqlParams params{artistId};
    // The artists table is named too, since the name fallback looks up the artist's name there and
    // a rename can change which albums match.
    return database_.watch<QList<AlbumsTableData>>(
        {AlbumsTable::info(), ArtistsTable::info()},
        [sql, params](Connection& connection) { return dao::allRows<AlbumsTable>(connection, sql, params); });
}

std::unique_ptr<Watch<std::optional<AlbumsTableData>>> LibraryDao::watchAlbumById(QString id)
{
    const SqlParams params{id};
    return database_.watch<std::optional<AlbumsTableData>>({AlbumsTable::info()}, [params](Connection& connection) {
        const auto rows = dao::allRows<AlbumsTable>(connection, QStringLiteral("SELECT * FROM albums WHERE id = ? LIMIT 1"),
                                                params);
        // An unknown id gives an empty optional, so a watcher can tell a missing album from a
        // loaded one.
        return rows.isEmpty() ? std::nullopt : std::optional(rows.front());
    });
}

// The result is empty both when the album does not exist and when it has no rating; the two cannot
// be told apart here.
std::unique_ptr<Watch<std::optional<qint64>>> LibraryDao::watchAlbumRating(QString id)
{
    const SqlParams params{id};
    return database_.watch<std::optional<qint64>>({AlbumsTable::info()}, [params](Connection& connection) {
        return optionalInt(connection, QStringLiteral("SELECT user_rating FROM albums WHERE id = ? LIMIT 1"), params);
    });
}

} // namespace tarlo
