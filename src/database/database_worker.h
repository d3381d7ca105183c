#pragma once

#include "database/database_errors.h"
#include "common/completer.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarlo {

class BusyWaiter;
class Connection;
class TableChangeTracker;

// What a worker thread holds. Members are destroyed bottom-up: the tracker
// and the connection go before the busy state they point to.
struct WorkerConnection {
    std::unique_ptr<BusyWaiter> busyWaiter;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<TableChangeTracker> changes; // writer only
    ~WorkerConnection();
};

// One thread with one SQLite connection, running posted jobs in order.
class DatabaseWorker : public QThread {
public:
    using Job = std::function<void(WorkerConnection&)>;

    DatabaseWorker(const QString& role, const QString& path);
    ~DatabaseWorker() override;

    const QString& role() const { return role_; }

    // Runs the job on the worker thread after those posted before it. False
    // (and the job dropped) once the worker is finishing.
    bool post(Job job);
    // Jobs posted and not yet done, the running one included: what a new
    // job would wait behind.
    int pendingJobs() const;
    // Lets the worker finish the queued jobs, close its connection and end.
    void finish();
    // Completes once the thread has closed its connection and is ending.
    detail::Completion<Unit, true> whenFinished() const { return detail::Completion<Unit, true>(ended_); }

    // Posts a job and gives an awaitable of its result. The job's error,
    // if any, reaches the awaiting coroutine.
    template <typename Fn, typename R = std::invoke_result_t<Fn&, WorkerConnection&>>
    auto submit(Fn fn)
    {
        using Value = std::conditional_t<std::is_void_v<R>, Unit, R>;
        auto state = std::make_shared<detail::CompletionState<Value>>();
        const bool posted = postJob(
            [this, state, fn = std::move(fn)](WorkerConnection& worker) mutable {
                std::optional<Value> value;
                std::exception_ptr error;
                try {
                    if constexpr (std::is_void_v<R>) {
                        fn(worker);
                        value.emplace(Unit{});
                    } else {
                        value.emplace(fn(worker));
                    }
                } catch (...) {
                    error = std::current_exception();
                }
                // Done before the waiting side resumes: the next read it
                // sends must not count this one as still running.
                jobDone();
                if (error) {
                    state->setError(error);
                } else {
                    state->setValue(std::move(*value));
                }
            },
            true);
        if (!posted) {
            state->setError(std::make_exception_ptr(DatabaseStateException(QStringLiteral("database connection closed"))));
        }
        return detail::Completion<Value>(state);
    }

protected:
    void run() override;

private:
    struct Queued {
        Job job;
        bool endsItself = false; // calls jobDone() on its own
    };

    bool postJob(Job job, bool endsItself);
    void jobDone();
    void runJobs();

    QString role_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> jobs_;
    std::atomic<int> load_{0};
    bool finishing_ = false;
    std::shared_ptr<detail::CompletionState<Unit>> ended_ =
        std::make_shared<detail::CompletionState<Unit>>();
};

} // namespace tarlo
