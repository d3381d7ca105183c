#pragma once

#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/songs_table.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace tarlo {

// Narrows liked songs to downloaded ones (when ids are given) and to a
// query over title, artist and album.
QList<SongsTableData> filterLikedSongs(const QList<SongsTableData>& songs,
                                       const std::optional<QSet<QString>>& downloadedSongIds,
                                       const QString& query = {});

// The shelves' measures for the page's available width.
struct LikedShelfMeasures {
    Q_GADGET
    Q_PROPERTY(double padding MEMBER padding CONSTANT FINAL)
    Q_PROPERTY(double contentWidth MEMBER contentWidth CONSTANT FINAL)
    Q_PROPERTY(bool wide MEMBER wide CONSTANT FINAL)
    Q_PROPERTY(double spacing MEMBER spacing CONSTANT FINAL)
    Q_PROPERTY(double albumTileWidth MEMBER albumTileWidth CONSTANT FINAL)
    Q_PROPERTY(double artistAvatar MEMBER artistAvatar CONSTANT FINAL)
    Q_PROPERTY(double artistTileWidth MEMBER artistTileWidth CONSTANT FINAL)
    Q_PROPERTY(int artistCount MEMBER artistCount CONSTANT FINAL)
    Q_PROPERTY(int albumCount MEMBER albumCount CONSTANT FINAL)

public:
    double padding = 12;
    double contentWidth = 0;
    bool wide = false;
    double spacing = 8;
    double albumTileWidth = 128;
    double artistAvatar = 56;
    double artistTileWidth = 80;
    // The tiles one row takes (shelfItemCount); the page fills them in.
    int artistCount = 1;
    int albumCount = 1;
};
LikedShelfMeasures likedShelfMeasures(double width);
// One row of tiles across the width, the last possibly cut off.
int shelfItemCount(double contentWidth, double tileWidth, double spacing);

// What a tap on a liked song hands the queue: the whole play order from
// that song when both queue settings are on and there is more than one,
// else the song alone.
struct LikedSongPlayback {
    QList<SongsTableData> songs;
    int startIndex = 0;
};
LikedSongPlayback likedSongPlayback(const SongsTableData& song, const QList<SongsTableData>& playbackSongs,
                                    bool albumQueueEnabled, bool likedQueueEnabled);

struct LikedPageInputs {
    QList<AlbumsTableData> albums;
    QList<ArtistsTableData> artists;
    QList<SongsTableData> songs;
    QList<SongsTableData> playbackSongs;
    bool downloadedOnly = false;
    // None while not known; only read with downloadedOnly on.
    std::optional<QSet<QString>> downloadedAlbumIds;
    std::optional<QSet<QString>> downloadedArtistIds;
    std::optional<QSet<QString>> downloadedSongIds;
    QString query;
    bool desktop = true;
};

struct LikedPageContent {
    QList<AlbumsTableData> shownAlbums;
    QList<ArtistsTableData> shownArtists;
    QList<SongsTableData> shownSongs;
    QList<SongsTableData> playbackSongs;
    // The page's own search field (never on the desktop).
    bool showField = false;
    // Nothing liked passes the downloaded-only filter, whatever the query:
    // only then does a failed or loading source stand for the page.
    bool nothingBeforeQuery = true;
    bool empty = false;
    bool noResults = false;
    QString emptyTitle;
    QString emptyMessage;
    QString emptyIcon;
};
LikedPageContent buildLikedPageContent(const LikedPageInputs& inputs);

} // namespace tarlo
