/*
 * Turns one traffic report into an insertable row, normalising both numbers on the way.
 */
#include "database/tables/network_usage_rules.h"

#include <algorithm>

namespace tarlo {

std::optional<NetworkUsageTableCompanion> networkUsageRow(qint64 bytes, const QString& category,
                                                          const QString& networkType, const QDateTime& occurredAt,
                                                          const std::optional<QString>& operation,
                                                          qint64 requestCount)
{
    // Both numbers must be zero or less to drop the report: -5 bytes with 0 requests gives
    // nothing, while 500 bytes with 0 requests is kept and counts as 1 request.
    if (bytes <= 0 && requestCount <= 0) {
        return std::nullopt;
    }
    NetworkUsageTableCompanion row = NetworkUsageTableCompanion::insert(category, networkType, occurredAt);
    row.bytes = std::max<qint64>(bytes, 0);
    row.requestCount = requestCount <= 0 ? 1 : requestCount;
    row.operation = operation;
    return row;
}

} // namespace tarlo
