/*
 * Sums the stored network usage events from a given time on and turns one usage report into a row
 * ready for storing. The totals and the groups come from two queries with the same time bound, so
 * the groups are the breakdown of the totals. networkUsageRow touches no database; storing the row
 * is up to its caller.
 */
#include "database/rules/network_usage_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"

namespace tarlo {

NetworkUsageTotals networkUsageSince(Connection& connection, const QDateTime& since)
{
    NetworkUsageTotals totals;
    // A sum over no events is NULL in SQL, and ifnull turns it into 0. The grouped query below
    // gives no rows in that case, so `groups` stays empty.
    CachedStatement allLease = connection.cached(QStringLiteral(
        "SELECT ifnull(sum(bytes), 0), ifnull(sum(request_count), 0) FROM network_usage_events WHERE occurred_at >= ?"));
    Statement& all = *allLease;
    all.bindInt64(1, dateTimeToSeconds(since));
    if (all.step() == StepResult::Row) {
        totals.totalBytes = all.columnInt64(0);
        totals.totalRequests = all.columnInt64(1);
    }
    CachedStatement groupedLease = connection.cached(QStringLiteral(
        "SELECT category, network_type, sum(bytes) AS total_bytes, sum(request_count) AS total_requests "
        "FROM network_usage_events WHERE occurred_at >= ? GROUP BY category, network_type "
        "ORDER BY total_bytes DESC, category ASC, network_type ASC"));
    Statement& grouped = *groupedLease;
    grouped.bindInt64(1, dateTimeToSeconds(since));
    while (grouped.step() == StepResult::Row) {
        totals.groups.append({grouped.columnText(0), grouped.columnText(1), grouped.columnInt64(2), grouped.columnInt64(3)});
    }
    return totals;
}

std::optional<NetworkUsageTableCompanion> networkUsageRow(qint64 bytes, const QString& category,
                                                          const QString& networkType, const QDateTime& occurredAt,
                                                          const std::optional<QString>& operation,
                                                          qint64 requestCount)
{
    if (bytes <= 0 && requestCount <= 0) {
        return std::nullopt;
    }
    NetworkUsageTableCompanion row = NetworkUsageTableCompanion::insert(category, networkType, occurredAt);
    // A report of 500 bytes and 0 requests becomes 500 and 1; one of -1 bytes and 2 requests
    // becomes 0 and 2.
    row.bytes = std::max<qint64>(bytes, 0);
    row.requestCount = requestCount <= 0 ? 1 : requestCount;
    row.operation = operation;
    return row;
}

} // namespace tarlo
