#pragma once

#include "database/connection_pool.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"

#include <QSemaphore>

namespace tarlo::test {

// Holds every reader of an open database until release() (or destruction):
// reads started meanwhile wait behind the held ones, so a test can put writes
// and other work before them, however quick a reader would have been.
class DatabaseReaderBlocker {
public:
    explicit DatabaseReaderBlocker(TarloDatabase& database)
    {
        const std::shared_ptr<ConnectionPool> pool = database.executor().delegate();
        // One job on each reader by index: the pool's own choice could put
        // two behind each other when a reader is still busy.
        for (int i = 0; i < ConnectionPool::kReaderCount; ++i) {
            pool->readerAt(i).submit([this](WorkerConnection&) {
                started_.release();
                gate_.acquire();
                left_.release();
            });
        }
        started_.acquire(ConnectionPool::kReaderCount);
    }
    // A woken reader must be out of the semaphores before they go.
    ~DatabaseReaderBlocker()
    {
        release();
        left_.acquire(ConnectionPool::kReaderCount);
    }
    DatabaseReaderBlocker(const DatabaseReaderBlocker&) = delete;
    DatabaseReaderBlocker& operator=(const DatabaseReaderBlocker&) = delete;

    void release()
    {
        if (!released_) {
            released_ = true;
            gate_.release(ConnectionPool::kReaderCount);
        }
    }

private:
    QSemaphore started_;
    QSemaphore gate_;
    QSemaphore left_;
    bool released_ = false;
};

} // namespace tarlo::test
