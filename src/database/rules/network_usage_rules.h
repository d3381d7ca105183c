#pragma once

#include "common/network_type.h"
#include "common/network_usage_category.h"
#include "database/tables/network_usage_table.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

inline constexpr qint64 kNetworkUsageRetentionSeconds = 2592000;

// Recordings summed per (category, network type, operation) until written.
class NetworkUsageSums {
public:
    // False when the recording carries neither bytes nor requests.
    bool add(NetworkUsageCategory category, qint64 bytes, NetworkType networkType,
             const std::optional<QString>& operation, qint64 requestCount);
    int keyCount() const { return static_cast<int>(order_.size()); }
    bool isEmpty() const { return order_.isEmpty(); }
    // One row per key written at `now` (bytes at least 0, requests at least
    // 1), skipping keys with neither; the sums start again empty.
    QList<NetworkUsageTableCompanion> takeRows(const QDateTime& now);

private:
    struct Key {
        QString category;
        QString networkType;
        std::optional<QString> operation;
        bool operator==(const Key&) const = default;
    };
    struct Sum {
        qint64 bytes = 0;
        qint64 requests = 0;
    };
    QList<Key> order_;
    QList<Sum> sums_;
};

// Inserts each row on its own: a failed insert is logged and the others are
// still written. Returns the rows written.
int writeNetworkUsageRows(Connection& connection, const QList<NetworkUsageTableCompanion>& rows);
// Deletes the events more than 30 days before now.
void pruneNetworkUsage(Connection& connection, const QDateTime& now);

struct NetworkUsageGroup {
    QString category;
    QString networkType;
    qint64 totalBytes = 0;
    qint64 totalRequests = 0;
    bool operator==(const NetworkUsageGroup&) const = default;
};
struct NetworkUsageTotals {
    qint64 totalBytes = 0;
    qint64 totalRequests = 0;
    // By total bytes descending, then category and network type.
    QList<NetworkUsageGroup> groups;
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
