#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

namespace network_usage_enums {
Q_NAMESPACE
// What a transfer was for.
enum class NetworkUsageCategory {
    audioStream,
    download,
    coverArt,
    librarySync,
    lyrics,
    scrobble,
    recommendations,
    updates,
    otherApi,
};
Q_ENUM_NS(NetworkUsageCategory)
} // namespace network_usage_enums

using network_usage_enums::NetworkUsageCategory;

// The key stored in network_usage_events.category ("audio_stream", ...),
// not the value name.
QString networkUsageCategoryKey(NetworkUsageCategory category);
std::optional<NetworkUsageCategory> networkUsageCategoryFromKey(const QString& key);

} // namespace tarlo
