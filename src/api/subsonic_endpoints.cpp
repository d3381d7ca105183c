/*
 * Keeps one static row per Subsonic operation and answers lookups over it in two directions. Going
 * out, an enumerator indexes the table directly and its name becomes a "/rest/<name>.view" path.
 * Coming back, a path segment is looked up in a hash built from the same rows, which gives the
 * HTTP client the retry flag and the usage meter a category. Nothing changes after the hash is
 * built, so the pointers and references handed out stay valid for the rest of the program.
 */
#include "api/subsonic_endpoints.h"

#include <QHash>

#include <stdexcept>

namespace tarlo {

namespace {

using E = SubsonicEndpoint;
using C = NetworkUsageCategory;

// A row's position must equal its enumerator's value, because lookups index by it: search3 is 1,
// so its row is the second. Add or move an endpoint in the enumeration and here together.
constexpr SubsonicEndpointInfo kEndpoints[] = {
    {E::ping, "ping", true, C::otherApi},
    {E::search3, "search3", true, C::librarySync},
    {E::stream, "stream", true, C::otherApi},
    {E::download, "download", true, C::otherApi},
    {E::getAlbum, "getAlbum", true, C::librarySync},
    {E::getAlbumInfo2, "getAlbumInfo2", true, C::librarySync},
    {E::getAlbumList2, "getAlbumList2", true, C::librarySync},
    {E::getArtist, "getArtist", true, C::librarySync},
    {E::getArtistInfo2, "getArtistInfo2", true, C::librarySync},
    {E::getArtists, "getArtists", true, C::librarySync},
    {E::getCoverArt, "getCoverArt", true, C::otherApi},
    {E::getIndexes, "getIndexes", true, C::librarySync},
    {E::getInstantMix, "getInstantMix", true, C::otherApi},
    {E::getInternetRadioStations, "getInternetRadioStations", true, C::otherApi},
    {E::getLyrics, "getLyrics", true, C::lyrics},
    {E::getLyricsBySongId, "getLyricsBySongId", true, C::lyrics},
    {E::getOpenSubsonicExtensions, "getOpenSubsonicExtensions", true, C::otherApi},
    {E::getPlaylist, "getPlaylist", true, C::librarySync},
    {E::getPlaylists, "getPlaylists", true, C::librarySync},
    {E::getRandomSongs, "getRandomSongs", true, C::recommendations},
    {E::getScanStatus, "getScanStatus", true, C::otherApi},
    {E::getSimilarSongs, "getSimilarSongs", true, C::recommendations},
    {E::getSimilarSongs2, "getSimilarSongs2", true, C::recommendations},
    {E::getSonicSimilarTracks, "getSonicSimilarTracks", true, C::recommendations},
    {E::getSong, "getSong", true, C::otherApi},
    {E::getStarred2, "getStarred2", true, C::librarySync},
    // Writes and the user lookup are never repeated.
    {E::scrobble, "scrobble", false, C::scrobble},
    {E::star, "star", false, C::otherApi},
    {E::unstar, "unstar", false, C::otherApi},
    {E::setRating, "setRating", false, C::otherApi},
    {E::createPlaylist, "createPlaylist", false, C::otherApi},
    {E::updatePlaylist, "updatePlaylist", false, C::otherApi},
    {E::deletePlaylist, "deletePlaylist", false, C::otherApi},
    {E::createInternetRadioStation, "createInternetRadioStation", false, C::otherApi},
    {E::updateInternetRadioStation, "updateInternetRadioStation", false, C::otherApi},
    {E::deleteInternetRadioStation, "deleteInternetRadioStation", false, C::otherApi},
    {E::getUser, "getUser", false, C::otherApi},
};

constexpr bool inEnumOrder()
{
    for (std::size_t i = 0; i < std::size(kEndpoints); ++i) {
        if (static_cast<std::size_t>(kEndpoints[i].endpoint) != i) {
            return false;
        }
    }
    return true;
}
static_assert(inEnumOrder(), "one row per endpoint, in the enumeration's order");

// Keys carry the ".view" suffix, so a segment taken from a URL matches without trimming. The hash
// is filled on the first call, and its values point into kEndpoints rather than at copies.
const QHash<QString, const SubsonicEndpointInfo*>& bySegment()
{
    static const QHash<QString, const SubsonicEndpointInfo*> index = [] {
        QHash<QString, const SubsonicEndpointInfo*> map;
        for (const SubsonicEndpointInfo& info : kEndpoints) {
            map.insert(QLatin1String(info.name) + QLatin1String(".view"), &info);
        }
        return map;
    }();
    return index;
}

} // namespace

std::span<const SubsonicEndpointInfo> subsonicEndpoints()
{
    return kEndpoints;
}

const SubsonicEndpointInfo& subsonicEndpointInfo(SubsonicEndpoint endpoint)
{
    const auto index = static_cast<std::size_t>(endpoint);
    // The cast is to an unsigned type, so a negative value becomes a huge index and this one test
    // covers both ends of the table.
    if (index >= std::size(kEndpoints)) {
        throw std::invalid_argument("unknown Subsonic endpoint");
    }
    return kEndpoints[index];
}

QString subsonicEndpointPath(SubsonicEndpoint endpoint)
{
    return QLatin1String("/rest/") + QLatin1String(subsonicEndpointInfo(endpoint).name) + QLatin1String(".view");
}

// The match is exact and case-sensitive: "getAlbum.view" is found, "getAlbum" and "getalbum.view"
// give null.
const SubsonicEndpointInfo* subsonicEndpointBySegment(QStringView segment)
{
    return bySegment().value(segment.toString(), nullptr);
}

NetworkUsageCategory networkUsageCategoryForPath(const QString& path)
{
    // 6 is the length of "/rest/", so the search sees only a further slash:
    // "/rest/x/getAlbum.view" has one at 7 and is turned away, although its last segment is known.
    if (!path.startsWith(QLatin1String("/rest/")) || path.indexOf(QLatin1Char('/'), 6) >= 0) {
        return NetworkUsageCategory::otherApi;
    }
    const SubsonicEndpointInfo* info = subsonicEndpointBySegment(QStringView(path).mid(6));
    // An unknown name, or the empty segment of a bare "/rest/", finds no row and lands here as
    // null.
    return info ? info->category : NetworkUsageCategory::otherApi;
}

} // namespace tarlo
