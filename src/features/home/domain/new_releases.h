#pragma once

#include "api/models/deezer_models.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"

#include <QDate>
#include <QDateTime>
#include <QList>

#include <optional>

namespace tarlo {

// A catalogue album of one of the listener's artists, released lately.
struct HomeNewRelease {
    DeezerAlbum album;
    // Local midnight of the release day (its first moment where a zone
    // skips midnight).
    QDateTime releaseDate;
    // The library artist it was found for.
    QString artistName;
    // The library's own copy of the album, when it has one.
    std::optional<AlbumsTableData> libraryAlbum;

    bool operator==(const HomeNewRelease&) const = default;
};

// What the catalogue lists for one library artist.
struct HomeArtistReleases {
    ArtistsTableData artist;
    QList<AlbumsTableData> libraryAlbums;
    QList<DeezerAlbum> releases;
};

inline constexpr int kHomeNewReleasesWindowDays = 30;
inline constexpr qsizetype kHomeNewReleasesLimit = 12;

// "YYYY-MM-DD" with a day the month has; anything else is no date.
std::optional<QDate> parseReleaseDate(const std::optional<QString>& text);
// The library album with the catalogue album's "ext-deezer-album-" id, else
// the first whose title has the same edition key.
std::optional<AlbumsTableData> matchLibraryAlbumForRelease(const DeezerAlbum& release,
                                                           const QList<AlbumsTableData>& libraryAlbums);
// Releases of the last 30 days up to today (both ends included), each
// catalogue album once and each (artist, edition title) once, newest first,
// then by the artist's place in `results`; at most 12. Days are compared as
// dates, never as times, so a zone whose clocks skip midnight changes nothing.
QList<HomeNewRelease> selectHomeNewReleases(const QList<HomeArtistReleases>& results, const QDateTime& now);

} // namespace tarlo
