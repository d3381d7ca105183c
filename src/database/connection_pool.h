#pragma once

#include "database/database_worker.h"

#include <QString>

#include <array>
#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tarlo {

class DatabaseTables;

// One writer and two readers, each a worker thread with its own connection
// to the same file. Nothing starts before the first open(); the first open
// also brings the schema up to date on the writer.
class ConnectionPool {
public:
    static constexpr int kReaderCount = 2;

    explicit ConnectionPool(std::chrono::milliseconds busyLimit, std::shared_ptr<const DatabaseTables> tables = {});
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Opens the pool on the file; concurrent callers share one open. After a
    // failed open the next call tries again from the start.
    QCoro::Task<void> open(QString path);
    bool isOpen() const { return open_; }
    // Before the open: the definitions its connections hand on.
    void attachTables(std::shared_ptr<const DatabaseTables> tables) { tables_ = std::move(tables); }
    const QString& path() const { return path_; }

    // Only while open; a closed or unopened pool throws DatabaseStateException.
    DatabaseWorker& writer();
    DatabaseWorker& reader();
    DatabaseWorker& readerAt(int index);

    // Waits for an open under way, lets the workers finish their queues and
    // closes the connections. A pool that never opened closes at once.
    QCoro::Task<void> close();

    // Each idle connection gives up the cached pages that no statement
    // holds; a busy one keeps its cache for the work under way. Every
    // hand-back of freed memory (FreedMemoryRelease) asks for it while the
    // pool is open: a closed page's reads and a finished sync leave no
    // cache behind at rest, and what a later read needs comes back from
    // the system's file cache.
    QCoro::Task<void> releaseCacheMemory();

private:
    QCoro::Task<void> openWorkers();
    QCoro::Task<void> stopWorkers();

    std::chrono::milliseconds busyLimit_;
    std::shared_ptr<const DatabaseTables> tables_;
    QString path_;
    bool open_ = false;
    bool closed_ = false;
    std::shared_ptr<detail::CompletionState<Unit>> opening_;
    std::shared_ptr<detail::CompletionState<Unit>> closing_;
    std::unique_ptr<DatabaseWorker> writer_;
    std::array<std::unique_ptr<DatabaseWorker>, kReaderCount> readers_;
    int nextReader_ = 0;
    // Last: it goes before the workers it reaches.
    std::shared_ptr<void> memorySource_;
};

} // namespace tarlo
