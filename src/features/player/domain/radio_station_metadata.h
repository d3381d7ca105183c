#pragma once

#include "features/player/domain/playback_types.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace tarlo {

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
