#pragma once

#include "common/network_type.h"
#include "common/network_usage_category.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tarlo {



// Where the meter writes its sums: the network usage data-access object.
class NetworkUsageStore {
public:
    virtual ~NetworkUsageStore() = default;
    virtual QCoro::Task<void> insertEvent(qint64 bytes, QString category, QString networkType, QDateTime occurredAt,
                                          std::optional<QString> operation, qint64 requestCount) = 0;
    // Gives the number of rows deleted.
    virtual QCoro::Task<int> deleteOlderThan(QDateTime cutoff) = 0;
};

// Adds up the traffic that every feature reports and writes the sums in
// batches: at most one batch per 5 s, or at once when 64 distinct keys have
// gathered. Sums live in memory until then; dispose() flushes them.
// All calls come on the UI thread.
class NetworkUsageMeter : public QObject {
    Q_OBJECT

public:
    static constexpr int kFlushKeyCount = 64;
    static constexpr std::chrono::milliseconds kFlushDelay{5000};
    static constexpr std::chrono::seconds kRetention{2'592'000}; // 30 days

    NetworkUsageMeter(std::shared_ptr<NetworkUsageStore> store, std::function<NetworkType()> currentNetworkType,
                      std::function<QDateTime()> clock = {}, QObject* parent = nullptr);
    ~NetworkUsageMeter() override;

    // Reports with neither bytes nor requests are dropped. Returns at once.
    void record(NetworkUsageCategory category, qint64 bytes, std::optional<NetworkType> networkType = std::nullopt,
                std::optional<QString> operation = std::nullopt, qint64 requestCount = 1);
    // Writes and clears the pending sums; a failed row is logged and lost.
    QCoro::Task<void> flush();
    // Deletes the rows older than 30 days.
    QCoro::Task<void> pruneExpired();
    // Starts the prune without waiting; a failure is logged as
    // "Network usage prune failed: ..." (done right after creation).
    void startPrune();
    // Flushes without waiting.
    void dispose();

    int pendingKeyCount() const { return static_cast<int>(pending_.size()); }
    bool flushScheduled() const { return timer_.isActive(); }

private:
    struct Key {
        QString category;
        QString networkType;
        std::optional<QString> operation;
        bool operator==(const Key&) const = default;
    };
    struct Sums {
        qint64 bytes = 0;
        qint64 requests = 0;
    };

    std::shared_ptr<NetworkUsageStore> store_;
    std::function<NetworkType()> currentNetworkType_;
    std::function<QDateTime()> clock_;
    // In the order the keys first came.
    std::vector<std::pair<Key, Sums>> pending_;
    QTimer timer_;
};

// Whether the active network is metered. The desktop has no such platform
// channel, so the answer is always "not known".
class NetworkCostBridge {
public:
    static std::optional<bool> isActiveNetworkMetered();
};

} // namespace tarlo
