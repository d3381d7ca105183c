#pragma once

#include "database/tables/network_usage_table.h"

#include <optional>

namespace tarlo {

// The row one usage report becomes: nothing when it has neither bytes nor
// requests; negative bytes are stored as 0 and a count of 0 or less as 1.
std::optional<NetworkUsageTableCompanion> networkUsageRow(qint64 bytes, const QString& category,
                                                          const QString& networkType, const QDateTime& occurredAt,
                                                          const std::optional<QString>& operation,
                                                          qint64 requestCount);

} // namespace tarlo
