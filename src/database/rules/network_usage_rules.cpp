#include "database/rules/network_usage_rules.h"

#include "common/app_logger.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"

#include <array>
#include <exception>

namespace tarlo {

bool NetworkUsageSums::add(NetworkUsageCategory category, qint64 bytes, NetworkType networkType,
                           const std::optional<QString>& operation, qint64 requestCount)
{
    if (bytes <= 0 && requestCount <= 0) {
        return false;
    }
    const Key key{networkUsageCategoryKey(category), networkTypeName(networkType), operation};
    qsizetype index = order_.indexOf(key);
    if (index < 0) {
        order_.append(key);
        sums_.append(Sum{});
        index = order_.size() - 1;
    }
    sums_[index].bytes += bytes;
    sums_[index].requests += requestCount;
    return true;
}

QList<NetworkUsageTableCompanion> NetworkUsageSums::takeRows(const QDateTime& now)
{
    QList<NetworkUsageTableCompanion> rows;
    for (qsizetype i = 0; i < order_.size(); ++i) {
        const Sum& sum = sums_[i];
        if (sum.bytes <= 0 && sum.requests <= 0) {
            continue;
        }
        NetworkUsageTableCompanion row =
            NetworkUsageTableCompanion::insert(order_[i].category, order_[i].networkType, now);
        row.operation = order_[i].operation;
        row.bytes = std::max<qint64>(0, sum.bytes);
        row.requestCount = sum.requests <= 0 ? 1 : sum.requests;
        rows.append(std::move(row));
    }
    order_.clear();
    sums_.clear();
    return rows;
}

int writeNetworkUsageRows(Connection& connection, const QList<NetworkUsageTableCompanion>& rows)
{
    TableWriter writer(connection);
    const NetworkUsageTable table;
    int written = 0;
    for (const NetworkUsageTableCompanion& row : rows) {
        try {
            writer.insert(table, row);
            ++written;
        } catch (const std::exception& e) {
            AppLogger::warning(QStringLiteral("Network usage record failed: ") + QString::fromUtf8(e.what()));
        }
    }
    return written;
}

void pruneNetworkUsage(Connection& connection, const QDateTime& now)
{
    CachedStatement pruneLease = connection.cached(QStringLiteral("DELETE FROM network_usage_events WHERE occurred_at < ?"));
    Statement& prune = *pruneLease;
    prune.bindInt64(1, dateTimeToSeconds(now) - kNetworkUsageRetentionSeconds);
    prune.run();
}

NetworkUsageTotals networkUsageSince(Connection& connection, const QDateTime& since)
{
    NetworkUsageTotals totals;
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
    row.bytes = std::max<qint64>(bytes, 0);
    row.requestCount = requestCount <= 0 ? 1 : requestCount;
    row.operation = operation;
    return row;
}

} // namespace tarlo
