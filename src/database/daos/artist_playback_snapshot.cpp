/*
 * Makes a new snapshot in which one album's songs are replaced by a given list, leaving the
 * snapshot it is called on unchanged. Songs of the other albums keep their order, and the new ones
 * go where the album's position in the album list puts them. An album that is not in the snapshot
 * gives an unchanged copy.
 */
#include "database/daos/library_dao.h"

#include <QHash>
#include <QSet>

namespace tarlo {

ArtistPlaybackSnapshot ArtistPlaybackSnapshot::withAlbumSongs(const QString& albumId,
                                                              const std::optional<AlbumsTableData>& album,
                                                              const QList<SongsTableData>& albumSongs) const
{
    int at = -1;
    for (int i = 0; i < albums.size(); ++i) {
        if (albums[i].id == albumId) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return *this;
    }
    ArtistPlaybackSnapshot next{.artist = artist, .albums = albums, .songs = {}};
    if (album) {
        next.albums[at] = *album;
    }
    QHash<QString, int> albumPlace;
    for (int i = 0; i < next.albums.size(); ++i) {
        albumPlace.insert(next.albums[i].id, i);
    }
    QSet<QString> kept;
    for (const auto& song : songs) {
        if (song.albumId != albumId) {
            next.songs.append(song);
            kept.insert(song.id);
        }
    }
    // With albums A, B, C and songs a1, b1, c1, replacing B's songs by b2, b3 first leaves a1, c1.
    // c1 is the first song of a later album, so the result is a1, b2, b3, c1.
    int insertAt = int(next.songs.size());
    for (int i = 0; i < next.songs.size(); ++i) {
        const auto& songAlbum = next.songs[i].albumId;
        if (!songAlbum || !albumPlace.contains(*songAlbum) || albumPlace.value(*songAlbum) > at) {
            insertAt = i;
            break;
        }
    }
    QList<SongsTableData> inserted;
    for (const auto& song : albumSongs) {
        if (!kept.contains(song.id)) {
            kept.insert(song.id);
            inserted.append(song);
        }
    }
    for (int k = 0; k < inserted.size(); ++k) {
        next.songs.insert(insertAt + k, inserted[k]);
    }
    return next;
}

} // namespace tarlo
