/*
 * Gathers traffic reports in memory, summed per category, network type and operation, and hands
 * them to the store one row per key. A report either starts the flush timer or, once enough keys
 * have gathered, flushes directly. Flushing and pruning are coroutines that work on their own
 * copies of what they need, so they may finish after the call that started them. Destruction alone
 * writes nothing, so dispose() has to come first.
 */
#include "common/network_usage_meter.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"

#include <algorithm>

namespace tarlo {

namespace {

void logFailure(const char* what, const std::exception_ptr& error)
{
    AppLogger::debug(QString::fromLatin1(what) + errorText(error) + QLatin1Char('\n') + captureStackTrace());
}

} // namespace

NetworkUsageMeter::NetworkUsageMeter(std::shared_ptr<NetworkUsageStore> store,
                                     std::function<NetworkType()> currentNetworkType,
                                     std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , currentNetworkType_(std::move(currentNetworkType))
    , clock_(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
    connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
}

NetworkUsageMeter::~NetworkUsageMeter() = default;

void NetworkUsageMeter::record(NetworkUsageCategory category, qint64 bytes, std::optional<NetworkType> networkType,
                               std::optional<QString> operation, qint64 requestCount)
{
    // A report of 0 bytes with 1 request still counts; it is dropped when neither number is
    // positive.
    if (bytes <= 0 && requestCount <= 0) {
        return;
    }
    // Settled when the report arrives, so a network change before the flush does not move traffic
    // to the wrong type.
    const NetworkType type = networkType ? *networkType : currentNetworkType_();
    Key key{networkUsageCategoryKey(category), networkTypeName(type), std::move(operation)};
    // A linear search is enough, as reaching 64 keys empties the list.
    auto it = std::find_if(pending_.begin(), pending_.end(), [&key](const auto& entry) { return entry.first == key; });
    if (it == pending_.end()) {
        pending_.emplace_back(std::move(key), Sums{});
        it = std::prev(pending_.end());
    }
    it->second.bytes += bytes;
    it->second.requests += requestCount;
    if (static_cast<int>(pending_.size()) >= kFlushKeyCount) {
        flush(); // runs on by itself
    } else if (!timer_.isActive()) {
        // Not restarted by later reports: a batch waits at most 5 s.
        timer_.start(kFlushDelay);
    }
}

QCoro::Task<void> NetworkUsageMeter::flush()
{
    // Stopped even for a flush forced by the key count, so that the next report starts a full 5 s
    // wait.
    timer_.stop();
    if (pending_.empty()) {
        co_return;
    }
    // Reports that arrive during the writes start a new batch.
    std::vector<std::pair<Key, Sums>> batch;
    // Taken before the first co_await: record() may append to pending_ while a write is suspended,
    // which would invalidate the loop's references.
    batch.swap(pending_);
    // The local copy keeps the store alive across the writes, and nothing after this point needs
    // the meter's members once suspended.
    const auto store = store_;
    // One time for the whole batch: rows carry the moment of the flush, not that of the reports.
    const QDateTime now = clock_();
    for (const auto& [key, sums] : batch) {
        try {
            co_await store->insertEvent(sums.bytes, key.category, key.networkType, now, key.operation, sums.requests);
        } catch (...) {
            // Caught per row, so one failed insert does not stop the rest.
            logFailure("Network usage record failed: ", std::current_exception());
        }
    }
}

QCoro::Task<void> NetworkUsageMeter::pruneExpired()
{
    const auto store = store_;
    const QDateTime cutoff = clock_().addSecs(-kRetention.count());
    co_await store->deleteOlderThan(cutoff);
}

void NetworkUsageMeter::startPrune()
{
    // The task is a parameter, not a capture: parameters live in the coroutine frame, while
    // captures would die with the lambda when startPrune() returns.
    auto prune = [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (...) {
            logFailure("Network usage prune failed: ", std::current_exception());
        }
    };
    prune(pruneExpired());
}

void NetworkUsageMeter::dispose()
{
    flush();
}

std::optional<bool> NetworkCostBridge::isActiveNetworkMetered()
{
    return std::nullopt;
}

} // namespace tarlo
