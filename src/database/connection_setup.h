#pragma once

#include <QString>

#include <chrono>
#include <memory>

namespace tarlo {

class Connection;

// The default time one wait for a lock may last before SQLite reports busy.
inline constexpr std::chrono::milliseconds kDefaultBusyLimit{5000};

// Per-connection state that the busy handler reads. Must outlive the
// connection it was installed on.
class BusyWaiter {
public:
    explicit BusyWaiter(std::chrono::milliseconds limit);
    ~BusyWaiter();
    BusyWaiter(const BusyWaiter&) = delete;
    BusyWaiter& operator=(const BusyWaiter&) = delete;

    // SQLite's busy callback: true to try again, false to give up.
    bool shouldRetry(int priorCalls);
    std::chrono::milliseconds limit() const { return limit_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::chrono::milliseconds limit_;
};

// The page cache each connection keeps, in KiB. A connection fills its cache
// as it works and keeps it until freed memory is handed back
// (ConnectionPool::releaseCacheMemory), so three times this is what the pool
// holds at most.
inline constexpr int kPageCacheKiB = 8192;

// The set-up every pool connection runs once, before any statement:
// tarlo_fold, foreign keys, WAL, the busy handler, then the cache and
// journal pragmas. Throws SqliteException when a step fails.
[[nodiscard]] std::unique_ptr<BusyWaiter> configureConnection(Connection& connection,
                                                              std::chrono::milliseconds busyLimit);

// Registers tarlo_fold(x): the search fold of lower-cased text, NULL for
// anything that is not text; and tarlo_search_source_usable(source, title,
// artist, album): 1 when a stored song search source was built from these
// fields (any version), else 0; and the full-text function
// tarlo_first_match(fts): the offset of the row's first match of the query.
void registerTarloFold(Connection& connection);

// What tarlo_fold computes for a text.
QString tarloFold(const QString& text);

} // namespace tarlo
