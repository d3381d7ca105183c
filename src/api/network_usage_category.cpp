/*
 * Sorts a request path into one of five usage categories by exact lookup. The path alone decides,
 * so a search3 request counts as library sync whatever caused it.
 */
#include "api/network_usage_category.h"

#include <QSet>

namespace tarlo {

NetworkUsageCategory networkUsageCategoryForPath(const QString& path)
{
    // The sets are built once, on the first call, and shared by later ones.
    static const QSet<QString> sync{
        QStringLiteral("/rest/getAlbum.view"),     QStringLiteral("/rest/getArtist.view"),
        QStringLiteral("/rest/getArtists.view"),   QStringLiteral("/rest/getAlbumList2.view"),
        QStringLiteral("/rest/getIndexes.view"),   QStringLiteral("/rest/getStarred2.view"),
        QStringLiteral("/rest/search3.view"),      QStringLiteral("/rest/getPlaylists.view"),
        QStringLiteral("/rest/getPlaylist.view"),  QStringLiteral("/rest/getAlbumInfo2.view"),
        QStringLiteral("/rest/getArtistInfo2.view")};
    static const QSet<QString> lyrics{QStringLiteral("/rest/getLyricsBySongId.view"),
                                      QStringLiteral("/rest/getLyrics.view")};
    static const QSet<QString> recommendations{
        QStringLiteral("/rest/getRandomSongs.view"), QStringLiteral("/rest/getSimilarSongs.view"),
        QStringLiteral("/rest/getSimilarSongs2.view"), QStringLiteral("/rest/getSonicSimilarTracks.view")};
    // No path appears in two groups, so the order of these tests does not affect the result.
    if (sync.contains(path)) {
        return NetworkUsageCategory::librarySync;
    }
    if (lyrics.contains(path)) {
        return NetworkUsageCategory::lyrics;
    }
    if (path == QLatin1String("/rest/scrobble.view")) {
        return NetworkUsageCategory::scrobble;
    }
    if (recommendations.contains(path)) {
        return NetworkUsageCategory::recommendations;
    }
    // Matching is case-sensitive and needs the full form: "/rest/getAlbum" without ".view" ends up
    // here.
    return NetworkUsageCategory::otherApi;
}

} // namespace tarlo
