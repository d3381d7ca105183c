/*
 * Turns a playlist's optional image text into a web address, or into nothing if it does not
 * qualify.
 */
#include "features/home/presentation/listenbrainz_playlist_artwork.h"

namespace tarlo {

std::optional<QUrl> listenBrainzPlaylistImageUrl(const std::optional<QString>& image)
{
    if (!image) {
        return std::nullopt;
    }
    const QUrl url(image->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A bare path such as cover.png has no scheme and is refused as relative.
    if (!url.isValid() || url.isRelative() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

} // namespace tarlo
