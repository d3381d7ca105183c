#pragma once

#include "api/models/album.h"
#include "api/models/artist.h"
#include "api/models/song.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/songs_table.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace tarlo {

// How every phase turns server albums and songs into change sets of the
// library tables, and the placeholder parent rows written before songs that
// point at an artist or album without a row.

struct AlbumChangeSetOptions {
    std::optional<qint64> catalogGeneration;
    bool inheritExternalWhenMissing = false;
    QHash<QString, qint64> newestRanks;
};

struct SongChangeSetOptions {
    std::optional<QString> defaultAlbumId;
    std::optional<qint64> catalogGeneration;
    bool inheritExternalWhenMissing = false;
};

QList<AlbumsTableCompanion> toAlbumCompanions(const QList<Album>& albums, const QSet<QString>& pendingAlbumIds,
                                              const AlbumChangeSetOptions& options = {});
QList<SongsTableCompanion> toSongCompanions(const QList<Song>& songs, const QSet<QString>& knownArtistIds,
                                            const SongChangeSetOptions& options = {});
// Id, name, album count, cover art, starred time, MusicBrainz id and the
// external flag of each artist, in input order.
QList<ArtistsTableCompanion> toArtistCompanions(const QList<Artist>& artists,
                                                std::optional<qint64> catalogGeneration = std::nullopt);

// The trimmed id when it is not blank and among the known ids, else none.
std::optional<QString> knownArtistIdOrNull(const std::optional<QString>& artistId, const QSet<QString>& knownIds);

// The placeholder rows the songs (and albums) refer to, keyed by trimmed id
// in first-seen order; an album's artist entry wins over a song's.
struct ReferencedParents {
    QList<ArtistsTableCompanion> artists;
    QList<AlbumsTableCompanion> albums;
};
ReferencedParents referencedParentPlaceholders(const QList<Song>& songs, const QList<Album>& albums = {});

} // namespace tarlo
