#pragma once

#include "common/network_usage_category.h"

#include <QString>
#include <QStringView>

#include <span>

namespace tarlo {

// Every server operation the client calls or builds a URL for.
enum class SubsonicEndpoint {
    ping,
    search3,
    stream,
    download,
    getAlbum,
    getAlbumInfo2,
    getAlbumList2,
    getArtist,
    getArtistInfo2,
    getArtists,
    getCoverArt,
    getIndexes,
    getInstantMix,
    getInternetRadioStations,
    getLyrics,
    getLyricsBySongId,
    getOpenSubsonicExtensions,
    getPlaylist,
    getPlaylists,
    getRandomSongs,
    getScanStatus,
    getSimilarSongs,
    getSimilarSongs2,
    getSonicSimilarTracks,
    getSong,
    getStarred2,
    scrobble,
    star,
    unstar,
    setRating,
    createPlaylist,
    updatePlaylist,
    deletePlaylist,
    createInternetRadioStation,
    updateInternetRadioStation,
    deleteInternetRadioStation,
    getUser,
};

// The one table of endpoints: what the retry interceptor may repeat and what
// the usage meter counts each answer as.
struct SubsonicEndpointInfo {
    SubsonicEndpoint endpoint;
    const char* name; // "getAlbum": the path is "/rest/getAlbum.view"
    // An idempotent read, repeated once after a transient failure.
    bool retry;
    NetworkUsageCategory category;
};

std::span<const SubsonicEndpointInfo> subsonicEndpoints();
const SubsonicEndpointInfo& subsonicEndpointInfo(SubsonicEndpoint endpoint);
// "/rest/<name>.view"
QString subsonicEndpointPath(SubsonicEndpoint endpoint);
// The endpoint whose "<name>.view" is this last path segment, or null.
const SubsonicEndpointInfo* subsonicEndpointBySegment(QStringView segment);
// The category of a request by its exact path ("/rest/getAlbum.view"); any
// other path, one under a base path included, is otherApi.
NetworkUsageCategory networkUsageCategoryForPath(const QString& path);

} // namespace tarlo
