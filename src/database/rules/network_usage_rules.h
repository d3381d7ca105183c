#pragma once

#include "database/tables/network_usage_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

struct NetworkUsageCategoryTotal {
    QString category;
    QString networkType;
    qint64 totalBytes = 0;
    qint64 totalRequests = 0;
    bool operator==(const NetworkUsageCategoryTotal&) const = default;
};
struct NetworkUsageTotals {
    qint64 totalBytes = 0;
    qint64 totalRequests = 0;
    // By total bytes descending, then category and network type.
    QList<NetworkUsageCategoryTotal> groups;
};
// The sums over the events at or after `since`.
NetworkUsageTotals networkUsageSince(Connection& connection, const QDateTime& since);

// The row one usage report becomes: nothing when it has neither bytes nor
// requests; negative bytes are stored as 0 and a count of 0 or less as 1.
std::optional<NetworkUsageTableCompanion> networkUsageRow(qint64 bytes, const QString& category,
                                                          const QString& networkType, const QDateTime& occurredAt,
                                                          const std::optional<QString>& operation,
                                                          qint64 requestCount);

} // namespace tarlo
