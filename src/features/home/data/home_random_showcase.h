#pragma once

#include "features/home/domain/home_random_showcase.h"
#include "common/required_hook.h"
#include "database/tables/songs_table.h"

#include <QHash>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class SubsonicApiClient;

inline constexpr std::chrono::milliseconds kShowcaseSimilarSongsLimit{1200};
inline constexpr int kShowcaseLikedSongsNeeded = 5;

// The server's similar songs of one liked song, cut off after 1.2 s; empty
// on a time-out, a transport error or any other exception.
QCoro::Task<QList<Song>> similarSongsForShowcaseSeed(std::shared_ptr<SubsonicApiClient> client, QString songId);

// Albums of songs similar to three shuffled liked songs: albums not liked
// yet first, then liked ones, each in the order found.
QCoro::Task<QList<HomeRandomShowcaseAlbum>> discoverLikedSongAlbums(std::shared_ptr<SubsonicApiClient> client,
                                                                    QList<SongsTableData> likedSongs,
                                                                    QHash<QString, AlbumsTableData> localAlbums,
                                                                    int seed);

// What one showcase computation reads.
struct HomeRandomShowcaseInputs {
    bool downloadedOnly = false;
    bool likedOnly = false;
    bool offline = false;
    int seed = 0;
    std::shared_ptr<SubsonicApiClient> client;
    RequiredHook<QCoro::Task<QList<AlbumsTableData>>()> catalogAlbums;
    RequiredHook<QCoro::Task<QList<AlbumsTableData>>()> starredAlbums;
    QList<SongsTableData> likedSongs;
    // None while not known: nothing passes the downloaded filter then.
    std::optional<QSet<QString>> downloadedAlbumIds;
    std::optional<QSet<QString>> downloadedSongIds;
    // homeRandomAlbumsProvider's albums.
    RequiredHook<QCoro::Task<QList<Album>>()> serverRandomAlbums;
};

// homeRandomAlbumShowcaseProvider's list: liked discovery, else the
// server's random albums, else the seeded shuffle of local albums; at most 12.
QCoro::Task<QList<HomeRandomShowcaseAlbum>> buildHomeRandomAlbumShowcase(HomeRandomShowcaseInputs inputs);

} // namespace tarlo
