#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace tarlo {

// The internet radio station that plays, with what it plays now.
struct RadioStationMetadata {
    QString stationId;
    QString stationName;
    QString streamUrl;
    std::optional<QString> homepageUrl;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> artUrl;
    bool operator==(const RadioStationMetadata&) const = default;
};

// Where the now-playing values come from.
enum class RadioMetadataSource { azuracast, icy, none };

// "RadioMetadataSource.<value>".
QString radioMetadataSourceText(RadioMetadataSource source);

// The AzuraCast server and station short name behind a stream address
// ("<scheme>://<host>[:port]/.../listen|hls/<short name>/..."); none when the
// address does not look like one.
struct AzuraCastStation {
    QString baseUrl;
    QString shortName;
    bool operator==(const AzuraCastStation&) const = default;
};
std::optional<AzuraCastStation> azuraCastStationOf(const QString& streamUrl);

} // namespace tarlo

Q_DECLARE_METATYPE(tarlo::RadioStationMetadata)
