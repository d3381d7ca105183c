#include "database/database_worker.h"

#include "database/connection_setup.h"
#include "database/sqlite/connection.h"
#include "database/table_change_tracker.h"

#include <QFileInfo>

namespace tarlo {

WorkerConnection::~WorkerConnection()
{
    changes.reset();
    connection.reset();
    busyWaiter.reset();
}

DatabaseWorker::DatabaseWorker(const QString& role, const QString& path)
    : role_(role)
{
    setObjectName(QStringLiteral("tarlo-db-%1 %2").arg(role, QFileInfo(path).fileName()));
}

DatabaseWorker::~DatabaseWorker()
{
    finish();
    wait();
}

bool DatabaseWorker::post(Job job)
{
    {
        std::lock_guard lock(mutex_);
        if (finishing_) {
            return false;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

int DatabaseWorker::pendingJobs() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(jobs_.size());
}

void DatabaseWorker::finish()
{
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
}

void DatabaseWorker::run()
{
    runJobs();
    ended_->setValue(Unit{});
}

void DatabaseWorker::runJobs()
{
    WorkerConnection worker;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty() || finishing_; });
            if (jobs_.empty()) {
                break;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job(worker);
        } catch (...) {
            // submit() hands errors to the awaiting side; a bare post() has no one to tell.
        }
    }
    // The connection closes on the thread that opened it.
}

} // namespace tarlo
