#pragma once

#include "database/database_errors.h"
#include "common/completer.h"

#include <QString>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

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
        const bool posted = post([state, fn = std::move(fn)](WorkerConnection& worker) mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn(worker);
                    state->setValue(Unit{});
                } else {
                    state->setValue(fn(worker));
                }
            } catch (...) {
                state->setError(std::current_exception());
            }
        });
        if (!posted) {
            state->setError(std::make_exception_ptr(DatabaseStateException(QStringLiteral("database connection closed"))));
        }
        return detail::Completion<Value>(state);
    }

protected:
    void run() override;

private:
    void runJobs();

    QString role_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool finishing_ = false;
    std::shared_ptr<detail::CompletionState<Unit>> ended_ =
        std::make_shared<detail::CompletionState<Unit>>();
};

} // namespace tarlo
