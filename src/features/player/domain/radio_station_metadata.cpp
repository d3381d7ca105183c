/*
 * Derives the server base and station name of an AzuraCast stream from the address text alone,
 * without any request, and names metadata sources as text.
 */
#include "features/player/domain/radio_station_metadata.h"

#include <QStringList>
#include <QUrl>

namespace tarlo {

QString radioMetadataSourceText(RadioMetadataSource source)
{
    switch (source) {
    case RadioMetadataSource::azuracast: return QStringLiteral("RadioMetadataSource.azuracast");
    case RadioMetadataSource::icy: return QStringLiteral("RadioMetadataSource.icy");
    case RadioMetadataSource::none: break;
    }
    return QStringLiteral("RadioMetadataSource.none");
}

std::optional<AzuraCastStation> azuraCastStationOf(const QString& streamUrl)
{
    const QUrl url(streamUrl);
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        return std::nullopt;
    }
    // Empty segments are skipped, so doubled slashes do not shift the name: /listen//jazz/live
    // gives jazz.
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() < 2) {
        return std::nullopt;
    }
    // The first listen segment wins over hls wherever they stand; if nothing follows it, hls is
    // tried.
    for (const char* marker : {"listen", "hls"}) {
        const int at = int(segments.indexOf(QLatin1String(marker)));
        if (at >= 0 && at + 1 < segments.size()) {
            QString base = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
            // QUrl reports -1 when the address names no port, and the base then carries none.
            if (url.port() >= 0) {
                base += QLatin1Char(':') + QString::number(url.port());
            }
            return AzuraCastStation{base, segments[at + 1]};
        }
    }
    return std::nullopt;
}

} // namespace tarlo
