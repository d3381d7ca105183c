#pragma once

#include "common/network_type.h"
#include "database/tables/network_usage_table.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tarlo {

class Connection;

// What caused traffic; stored by its key text ("audio_stream"), not its name.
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

QString networkUsageCategoryKey(NetworkUsageCategory category);
std::optional<NetworkUsageCategory> networkUsageCategoryFromKey(const QString& key);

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

// The usage meter: sums recordings and writes them a while after the first
// one that found no write pending, at once at 64 distinct keys, and when it
// is destroyed. Lives on the thread that creates it.
class NetworkUsageMeter {
public:
    using WriteRows = std::function<void(const QList<NetworkUsageTableCompanion>&)>;
    using Prune = std::function<void()>;
    using CurrentNetwork = std::function<NetworkType()>;

    static constexpr int kFlushDelayMs = 5000;
    static constexpr int kMaxPendingKeys = 64;

    // Prunes once at creation; a failed prune is logged and ignored.
    NetworkUsageMeter(WriteRows write, Prune prune, CurrentNetwork currentNetwork, int flushDelayMs = kFlushDelayMs);
    ~NetworkUsageMeter();
    NetworkUsageMeter(const NetworkUsageMeter&) = delete;
    NetworkUsageMeter& operator=(const NetworkUsageMeter&) = delete;

    void record(NetworkUsageCategory category, qint64 bytes, std::optional<NetworkType> networkType = std::nullopt,
                const std::optional<QString>& operation = std::nullopt, std::optional<qint64> requestCount = std::nullopt);
    void flush();
    bool writePending() const;

private:
    WriteRows write_;
    CurrentNetwork currentNetwork_;
    NetworkUsageSums sums_;
    std::unique_ptr<QTimer> timer_;
};

} // namespace tarlo
