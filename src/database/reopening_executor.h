#pragma once

#include "database/connection_pool.h"
#include "database/connection_setup.h"
#include "common/completer.h"

#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tarlo {

// Where the damage detection plugs into the open pass.
class DatabaseOpenGuard {
public:
    virtual ~DatabaseOpenGuard() = default;
    // True while a damage is recorded: the open pass then runs in full and
    // beforeOpen refuses it.
    virtual bool blocksOpen() const = 0;
    // Before the attempts of every open pass: the damage gate, and (until
    // the first successful open) the marker handling. Throws to refuse.
    virtual QCoro::Task<void> beforeOpen(QString databaseFile, bool openedOnce) = 0;
    // After a corruption error on the second or third attempt: the forced
    // check. Throws DatabaseDamagedException when it records a damage.
    virtual QCoro::Task<void> afterCorruptOpen(std::exception_ptr error) = 0;
};

// Finds the database file, opens the connection pool on it, retries an open
// that failed on a lock or on corruption, and replaces a broken pool with a
// fresh one. Lives on the UI thread; all its state changes happen there.
class ReopeningExecutor {
public:
    struct Options {
        std::chrono::milliseconds busyLimit = kDefaultBusyLimit;
        // Finds the database file; resolveDatabaseFile() when empty.
        std::function<QCoro::Task<QString>()> resolveFile;
        // Records a databaseOpen start-up event (attempt, success); fire and
        // forget. The start-up timeline when empty.
        std::function<void(int attempt, bool success)> recordOpenEvent;
    };

    static constexpr int kMaxOpenAttempts = 3;

    ReopeningExecutor();
    explicit ReopeningExecutor(Options options);
    ~ReopeningExecutor();
    ReopeningExecutor(const ReopeningExecutor&) = delete;
    ReopeningExecutor& operator=(const ReopeningExecutor&) = delete;

    // Makes sure the pool is open and the schema is set up. Concurrent
    // callers share one open pass. Fails with "database closed" after close.
    QCoro::Task<bool> ensureOpen();
    // True when an operation may go straight to the pool.
    bool isReady() const;

    // The database file, resolved once; a failed resolution is retried by
    // the next call.
    QCoro::Task<QString> databaseFile();

    // The pool that serves operations now. Held by shared pointer so that an
    // operation keeps the pool it started on even when it is replaced.
    std::shared_ptr<ConnectionPool> delegate() const { return delegate_; }
    // Closes the current pool and puts a fresh one in its place that opens
    // on first use.
    QCoro::Task<void> replaceDelegate();

    void setOpenGuard(std::shared_ptr<DatabaseOpenGuard> guard) { guard_ = std::move(guard); }
    // The table definitions every connection of this and each later pool
    // hands to the statements run on it. Set before the first open.
    void attachTables(std::shared_ptr<const DatabaseTables> tables);

    QCoro::Task<void> close();
    bool isClosed() const { return closed_; }
    bool openedOnce() const { return openedOnce_; }
    std::chrono::milliseconds busyLimit() const { return options_.busyLimit; }

private:
    QCoro::Task<void> openPass(std::shared_ptr<detail::CompletionState<bool>> state);
    QCoro::Task<bool> runOpenPass();
    QCoro::Task<void> resolve(std::shared_ptr<detail::CompletionState<QString>> state);
    std::shared_ptr<ConnectionPool> newPool() const;

    Options options_;
    std::shared_ptr<const DatabaseTables> tables_;
    std::shared_ptr<ConnectionPool> delegate_;
    std::shared_ptr<detail::CompletionState<bool>> inFlight_;
    std::shared_ptr<detail::CompletionState<QString>> file_;
    std::shared_ptr<DatabaseOpenGuard> guard_;
    bool closed_ = false;
    bool openedOnce_ = false;
};

} // namespace tarlo
