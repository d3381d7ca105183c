/*
 * Reads and watches artist rows, and sorts an artist's albums into two lists: those credited to
 * the artist and those that only feature the artist. Plain reads go through runRead, while watches
 * hand the database a query together with the tables it reads. The bucket watch is built around a
 * load callback; the overload without one supplies a copy of this DAO that calls
 * loadArtistAlbumBuckets. splitArtistAlbums makes the two lists from rows it is given, and like
 * albumCreditsArtist it compares names as match keys, not as raw text.
 */
#include "database/daos/library_dao.h"

#include "database/daos/artist_album_buckets_watch.h"
#include "database/daos/library_dao_internal.h"
#include "database/tables/library_recovery_review_table.h"
#include "utils/title_match_key.h"

#include <algorithm>

namespace tarlo {

using namespace library_dao_detail;

namespace {

constexpr char kCatalogArtistsSql[] = "SELECT * FROM artists WHERE is_provisional = 0";
constexpr char kArtistsByNameSql[] = "SELECT * FROM artists WHERE is_provisional = 0 ORDER BY name ASC";
// An artist counts as liked through its own star or through a starred song or album. The own star
// is ignored while a provisional artist waits in the recovery review, but a starred song or album
// still lists it. MAX with several arguments yields NULL in SQLite as soon as one of them is NULL,
// hence the IFNULLs: no own star, song 500 and album 300 sort as 500.
constexpr char kLikedArtistsSql[] =
    "SELECT DISTINCT a.* FROM artists a "
    "LEFT JOIN (SELECT s.artist_id, MAX(s.starred) AS song_starred FROM songs s WHERE s.starred IS NOT NULL "
    "GROUP BY s.artist_id) song_likes ON song_likes.artist_id = a.id "
    "LEFT JOIN (SELECT al.artist_id, MAX(al.starred) AS album_starred FROM albums al WHERE al.starred IS NOT NULL "
    "GROUP BY al.artist_id) album_likes ON album_likes.artist_id = a.id "
    "WHERE (a.starred IS NOT NULL AND NOT (a.is_provisional = 1 AND EXISTS (SELECT 1 FROM library_recovery_review r "
    "WHERE r.entity_type = 'artist' AND r.old_id = a.id AND r.disposition IN ('pending', 'keptForLater')))) "
    "OR song_likes.song_starred IS NOT NULL OR album_likes.album_starred IS NOT NULL "
    "ORDER BY MAX(IFNULL(a.starred, 0), IFNULL(song_likes.song_starred, 0), IFNULL(album_likes.album_starred, 0)) DESC, "
    "LOWER(a.name) ASC";

// The later of the server's creation time and the newest song's.
std::optional<QDateTime> addedTime(const AlbumsTableData& album, const QHash<QString, QDateTime>& songAddedAt)
{
    const auto song = songAddedAt.constFind(album.id);
    if (song == songAddedAt.constEnd()) {
        return album.serverCreatedAt;
    }
    if (!album.serverCreatedAt) {
        return *song;
    }
    return std::max(*album.serverCreatedAt, *song);
}

void sortInBucketOrder(QList<AlbumsTableData>& albums, const QHash<QString, QDateTime>& songAddedAt)
{
    // Newest year first, then latest added time, then lower-cased name. A missing year or time
    // sorts after a present one, so 2020, none, 2021 becomes 2021, 2020, none. The final id
    // comparison fixes the order of albums that agree in all else.
    std::stable_sort(albums.begin(), albums.end(), [&songAddedAt](const AlbumsTableData& a, const AlbumsTableData& b) {
        if (a.year != b.year) {
            if (!a.year || !b.year) {
                return a.year.has_value();
            }
            return *a.year > *b.year;
        }
        const auto addedA = addedTime(a, songAddedAt);
        const auto addedB = addedTime(b, songAddedAt);
        if (addedA != addedB) {
            if (!addedA || !addedB) {
                return addedA.has_value();
            }
            return *addedA > *addedB;
        }
        const QString nameA = a.name.toLower();
        const QString nameB = b.name.toLower();
        if (nameA != nameB) {
            return nameA < nameB;
        }
        return a.id < b.id;
    });
}

} // namespace

bool ArtistAlbumBuckets::operator==(const ArtistAlbumBuckets& other) const
{
    return dao::sameRowValues(albums, other.albums) && dao::sameRowValues(featuredIn, other.featuredIn);
}

const ArtistAlbumBuckets& ArtistAlbumBuckets::empty()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const ArtistAlbumBuckets none;
    return none;
}

QCoro::Task<QList<ArtistsTableData>> LibraryDao::getAllArtists()
{
    auto read = [](Connection& connection) {
        return dao::allRows<ArtistsTable>(connection, QString::fromLatin1(kCatalogArtistsSql));
    };
    co_return co_await runRead(std::move(read));
}

std::unique_ptr<Watch<QList<ArtistsTableData>>> LibraryDao::watchArtists()
{
    return database_.watch<QList<ArtistsTableData>>({ArtistsTable::info()}, [](Connection& connection) {
        return dao::allRows<ArtistsTable>(connection, QString::fromLatin1(kArtistsByNameSql));
    });
}

std::unique_ptr<Watch<QList<ArtistsTableData>>> LibraryDao::watchLikedArtists()
{
    // The query reads all four tables, so each must be listed: a star on a song or a settled
    // review changes the result without touching an artist row.
    return database_.watch<QList<ArtistsTableData>>(
        {ArtistsTable::info(), SongsTable::info(), AlbumsTable::info(), LibraryRecoveryReviewTable::info()},
        [](Connection& connection) { return dao::allRows<ArtistsTable>(connection, QString::fromLatin1(kLikedArtistsSql)); });
}

std::unique_ptr<Watch<std::optional<ArtistsTableData>>> LibraryDao::watchArtistById(QString id)
{
    const SqlParams params{id};
    return database_.watch<std::optional<ArtistsTableData>>({ArtistsTable::info()}, [params](Connection& connection) {
        // Provisional artists are found here too, unlike in watchArtists. No row gives an empty
        // optional.
        const auto rows =
            dao::allRows<ArtistsTable>(connection, QStringLiteral("SELECT * FROM artists WHERE id = ? LIMIT 1"), params);
        return rows.isEmpty() ? std::nullopt : std::optional(rows.front());
    });
}

std::unique_ptr<ArtistAlbumBucketsWatch> LibraryDao::watchArtistAlbumBuckets(
    QString artistId, std::function<QCoro::Task<ArtistAlbumBuckets>(QString, std::optional<QString>)> load)
{
    return std::make_unique<ArtistAlbumBucketsWatch>(database_, *this, std::move(artistId), std::move(load));
}

std::unique_ptr<ArtistAlbumBucketsWatch> LibraryDao::watchArtistAlbumBuckets(QString artistId)
{
    // Loads on the database, as every watch does.
    LibraryDao loader(database_, scope_);
    // The copy goes into each load's frame: a load may outlive the watch.
    auto loadOn = [](LibraryDao dao, QString id, std::optional<QString> name) -> QCoro::Task<ArtistAlbumBuckets> {
        co_return co_await dao.loadArtistAlbumBuckets(std::move(id), std::move(name));
    };
    // loadOn captures nothing and gets the DAO as an argument, because the captures of a coroutine
    // lambda stay in the closure object and die with it.
    return watchArtistAlbumBuckets(std::move(artistId), [loader, loadOn](QString id, std::optional<QString> name) {
        return loadOn(loader, std::move(id), std::move(name));
    });
}

ArtistAlbumBuckets LibraryDao::splitArtistAlbums(const QList<AlbumsTableData>& albums, const QString& artistId,
                                                 const std::optional<QString>& artistName,
                                                 const QSet<QString>& songAlbumIds,
                                                 const QHash<QString, QDateTime>& songAddedAt)
{
    const QString nameKey = titleKeyOf(artistName);
    QList<AlbumsTableData> credited;
    QList<AlbumsTableData> featuring;
    QSet<QString> creditedIds;
    QSet<QString> featuringIds;
    for (const AlbumsTableData& album : albums) {
        const QString ownId = album.artistId.value_or(QString()).trimmed();
        // An album with an artist id is judged by that id alone; the name decides only when the id
        // is blank. For artist id 7 named X, an album with id 9 and name X is not credited, while
        // one with no id and name X is. An empty name key never matches, or unnamed albums would
        // all be credited.
        const bool isCredited = ownId.isEmpty() ? (!nameKey.isEmpty() && titleKeyOf(album.artistName) == nameKey)
                                                : ownId == artistId;
        if (isCredited) {
            if (!creditedIds.contains(album.id)) {
                creditedIds.insert(album.id);
                credited.append(album);
            }
            continue;
        }
        // One song of the artist on the album is enough; otherwise the album's artist list is
        // searched by id or name until an entry matches.
        bool isFeaturing = songAlbumIds.contains(album.id);
        for (const ArtistRef& ref : album.artists) {
            if (isFeaturing) {
                break;
            }
            isFeaturing = (!artistId.isEmpty() && ref.id.trimmed() == artistId) || (!nameKey.isEmpty() && titleMatchKey(ref.name) == nameKey);
        }
        if (isFeaturing && !featuringIds.contains(album.id)) {
            featuringIds.insert(album.id);
            featuring.append(album);
        }
    }
    // The input may hold one album id twice, with one row credited and another featuring. Credited
    // wins, whichever came first.
    featuring.removeIf([&creditedIds](const AlbumsTableData& album) { return creditedIds.contains(album.id); });
    sortInBucketOrder(credited, songAddedAt);
    sortInBucketOrder(featuring, songAddedAt);
    return ArtistAlbumBuckets{std::move(credited), std::move(featuring)};
}

// Looser than the split above: a different artist id does not end the search, so the name may
// still match. nameKey must already be a match key, since it is compared with keys. Ids are
// compared as stored, without trimming.
bool LibraryDao::albumCreditsArtist(const AlbumsTableData& album, const std::optional<QString>& artistId,
                                    const QString& nameKey)
{
    if (artistId && !artistId->isEmpty()) {
        if (album.artistId == *artistId) {
            return true;
        }
        for (const ArtistRef& ref : album.artists) {
            if (ref.id == *artistId) {
                return true;
            }
        }
    }
    if (nameKey.isEmpty()) {
        return false;
    }
    if (titleKeyOf(album.artistName) == nameKey) {
        return true;
    }
    return std::any_of(album.artists.begin(), album.artists.end(),
                       [&nameKey](const ArtistRef& ref) { return titleMatchKey(ref.name) == nameKey; });
}

} // namespace tarlo
