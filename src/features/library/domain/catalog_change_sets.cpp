#include "features/library/domain/catalog_change_sets.h"

#include "utils/catalog_source.h"
#include "utils/genre_key.h"

namespace tarlo {

namespace {

bool externalFlag(const QString& id, std::optional<bool> own, bool inheritWhenMissing)
{
    // The item's own flag, true or false, takes precedence; only a missing one becomes true when
    // inheriting is on. The result still goes through isExternalCatalogId together with the id.
    std::optional<bool> flag = own;
    if (!flag && inheritWhenMissing) {
        flag = true;
    }
    return isExternalCatalogId(id, flag);
}

} // namespace

QList<AlbumsTableCompanion> toAlbumCompanions(const QList<Album>& albums, const QSet<QString>& pendingAlbumIds,
                                              const AlbumChangeSetOptions& options)
{
    QList<AlbumsTableCompanion> changes;
    changes.reserve(albums.size());
    for (const Album& album : albums) {
        AlbumsTableCompanion change;
        change.id = album.id;
        change.name = album.name;
        change.artistId = album.artistId;
        change.artistName = album.artist;
        change.artists = album.artists;
        change.songCount = album.songCount;
        change.duration = album.duration;
        change.year = album.year;
        change.coverArt = album.coverArt;
        // An album in the pending set is marked as not having its songs yet; the ids are compared
        // untrimmed.
        change.songsHydrated = !pendingAlbumIds.contains(album.id);
        change.starred = album.starred;
        change.userRating = album.userRating;
        change.playCount = album.playCount;
        change.serverCreatedAt = album.created;
        change.releaseMbid = album.musicBrainzId;
        // Albums without a rank leave the field unassigned rather than setting it to an empty
        // value. The generation below is treated the same way.
        if (const auto rank = options.newestRanks.constFind(album.id); rank != options.newestRanks.cend()) {
            change.recentlyAddedRank = std::optional<qint64>(*rank);
        }
        change.isExternal = externalFlag(album.id, album.isExternal, options.inheritExternalWhenMissing);
        if (options.catalogGeneration) {
            change.catalogGeneration = *options.catalogGeneration;
        }
        changes.append(change);
    }
    return changes;
}

QList<ArtistsTableCompanion> toArtistCompanions(const QList<Artist>& artists, std::optional<qint64> catalogGeneration)
{
    QList<ArtistsTableCompanion> changes;
    changes.reserve(artists.size());
    for (const Artist& artist : artists) {
        ArtistsTableCompanion change;
        change.id = artist.id;
        change.name = artist.name;
        change.albumCount = artist.albumCount;
        change.coverArt = artist.coverArt;
        change.starred = artist.starred;
        change.artistMbid = artist.musicBrainzId;
        // Artists have no inherit option: a missing flag is passed on as missing.
        change.isExternal = isExternalCatalogId(artist.id, artist.isExternal);
        if (catalogGeneration) {
            change.catalogGeneration = *catalogGeneration;
        }
        changes.append(change);
    }
    return changes;
}

std::optional<QString> knownArtistIdOrNull(const std::optional<QString>& artistId, const QSet<QString>& knownIds)
{
    if (!artistId) {
        return std::nullopt;
    }
    // The lookup uses the trimmed id, so the known set must hold trimmed ids; " a1 " matches "a1"
    // and is returned as "a1".
    const QString trimmed = artistId->trimmed();
    if (trimmed.isEmpty() || !knownIds.contains(trimmed)) {
        return std::nullopt;
    }
    return trimmed;
}

QList<SongsTableCompanion> toSongCompanions(const QList<Song>& songs, const QSet<QString>& knownArtistIds,
                                            const SongChangeSetOptions& options)
{
    QList<SongsTableCompanion> changes;
    changes.reserve(songs.size());
    for (const Song& song : songs) {
        // The song's own conversion fills the row first; the assignments below then replace the
        // fields that depend on the options or the known artists, so they must stay after it.
        SongsTableCompanion change = song.toSongsCompanion();
        // A default album id overrides the song's own id even when the song has one.
        change.albumId = options.defaultAlbumId ? options.defaultAlbumId : song.albumId;
        // An id outside the known set is written as none, so the row does not point at an artist
        // the caller has not vouched for.
        change.artistId = knownArtistIdOrNull(song.artistId, knownArtistIds);
        change.isExternal = externalFlag(song.id, song.isExternal, options.inheritExternalWhenMissing);
        QList<std::optional<QString>> genres;
        for (const QString& genre : song.genres) {
            genres.append(genre);
        }
        change.genres = std::optional<QStringList>(dedupeGenresByKey(genres));
        if (options.catalogGeneration) {
            change.catalogGeneration = *options.catalogGeneration;
        }
        changes.append(change);
    }
    return changes;
}

// Albums contribute only their artists; album rows come from songs alone. An album in the given
// list is not left out of those rows when a song refers to it.
ReferencedParents referencedParentPlaceholders(const QList<Song>& songs, const QList<Album>& albums)
{
    // QHash has no fixed iteration order, so the lists keep the first-seen order and the hashes
    // hold the rows.
    QList<QString> artistOrder;
    QHash<QString, ArtistsTableCompanion> artists;
    QList<QString> albumOrder;
    QHash<QString, AlbumsTableCompanion> albumRows;
    auto placeholderArtist = [](const QString& id, const std::optional<QString>& name) {
        ArtistsTableCompanion artist;
        artist.id = id;
        // Only a missing name gets the default text; a name that is present but empty is kept.
        artist.name = name.value_or(QStringLiteral("Unknown Artist"));
        artist.isExternal = isExternalCatalogId(id);
        return artist;
    };
    for (const Album& album : albums) {
        const QString id = album.artistId.value_or(QString()).trimmed();
        if (id.isEmpty()) {
            continue;
        }
        if (!artists.contains(id)) {
            artistOrder.append(id);
        }
        // A later album with the same artist id replaces the row but not its place in the order:
        // "a1" named X, then "a1" named Y, gives one row named Y.
        artists.insert(id, placeholderArtist(id, album.artist));
    }
    for (const Song& song : songs) {
        const QString artistId = song.artistId.value_or(QString()).trimmed();
        // Albums are handled first, so this check keeps their artist rows. Among songs, the first
        // one to mention an id supplies the name.
        if (!artistId.isEmpty() && !artists.contains(artistId)) {
            artistOrder.append(artistId);
            artists.insert(artistId, placeholderArtist(artistId, song.artist));
        }
        const QString albumId = song.albumId.value_or(QString()).trimmed();
        if (!albumId.isEmpty() && !albumRows.contains(albumId)) {
            AlbumsTableCompanion album;
            album.id = albumId;
            album.name = song.album.value_or(QStringLiteral("Unknown Album"));
            // A blank artist id becomes none, so the album row does not refer to an artist with an
            // empty id. A non-blank one has its artist row by now.
            album.artistId = artistId.isEmpty() ? std::nullopt : std::optional<QString>(artistId);
            album.artistName = song.artist;
            album.isExternal = isExternalCatalogId(albumId, song.isExternal);
            // The placeholder is known only through a song that names it, so its song list must
            // not count as loaded.
            album.songsHydrated = false;
            albumOrder.append(albumId);
            albumRows.insert(albumId, album);
        }
    }
    ReferencedParents parents;
    for (const QString& id : artistOrder) {
        parents.artists.append(artists.value(id));
    }
    for (const QString& id : albumOrder) {
        parents.albums.append(albumRows.value(id));
    }
    return parents;
}

} // namespace tarlo
