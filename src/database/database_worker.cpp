/*
 * Runs jobs one after another on a single thread that owns its connection state. Posting adds to a
 * queue under the mutex and wakes the thread; finishing refuses new jobs but lets queued ones run.
 */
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
    // The thread uses the mutex and queue, so it must end before they are destroyed.
    wait();
}

bool DatabaseWorker::post(Job job)
{
    return postJob(std::move(job), false);
}

bool DatabaseWorker::postJob(Job job, bool endsItself)
{
    {
        std::lock_guard lock(mutex_);
        if (finishing_) {
            return false;
        }
        jobs_.push_back(Queued{std::move(job), endsItself});
        // Counted under the lock, before the worker can take the job, so jobDone() never runs
        // ahead of it.
        ++load_;
    }
    wake_.notify_one();
    return true;
}

void DatabaseWorker::jobDone()
{
    --load_;
}

int DatabaseWorker::pendingJobs() const
{
    return load_.load();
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
    // Set after runJobs() returned and its local connection was destroyed.
    ended_->setValue(Unit{});
}

void DatabaseWorker::runJobs()
{
    WorkerConnection worker;
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty() || finishing_; });
            // Finishing ends the loop only once the queue is empty.
            if (jobs_.empty()) {
                break;
            }
            next = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            next.job(worker);
        } catch (...) {
            // submit() hands errors to the awaiting side; a bare post() has no one to tell.
        }
        if (!next.endsItself) {
            jobDone();
        }
    }
    // The connection closes on the thread that opened it.
}

} // namespace tarlo
