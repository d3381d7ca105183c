#pragma once

#include <QString>

namespace tarlo {

// Categories of the network usage meter, reported by their stored key.
enum class NetworkUsageCategory { audioStream, download, coverArt, librarySync, lyrics, scrobble, recommendations,
                                  updates, otherApi };

QString networkUsageCategoryKey(NetworkUsageCategory category);
NetworkUsageCategory networkUsageCategoryForPath(const QString& path);

} // namespace tarlo
