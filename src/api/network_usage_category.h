#pragma once

#include "common/network_usage_category.h"

#include <QString>

namespace tarlo {

// The category of a Subsonic request, from its endpoint path.
NetworkUsageCategory networkUsageCategoryForPath(const QString& path);

} // namespace tarlo
