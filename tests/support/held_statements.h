#pragma once

#include "database/database_interceptor.h"
#include "database/sqlite/connection.h"
#include "support/statement_trace.h"

#include <QByteArray>

#include <sqlite3.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace tarlo::test {

// Once added to a database, holds every operation that ran a statement the
// match of hold() accepts, after it ran and before its result goes back,
// until release(); other operations pass. The held one keeps its worker (a
// reader, say), so what queues behind it there waits too. One to a
// database: each sets the connection's statement trace.
class HeldStatements final : public DatabaseInterceptor {
public:
    void intercept(const OperationInfo&, Connection& connection, const Next& next) override
    {
        Run run{this};
        {
            StatementTrace tracing(connection, &HeldStatements::traced, &run);
            next(connection);
        }
        if (run.matched) {
            std::unique_lock<std::mutex> held(lock_);
            opened_.wait(held, [this] { return !match_; });
        }
    }
    void hold(std::function<bool(const QByteArray& sql)> match)
    {
        const std::lock_guard<std::mutex> held(lock_);
        match_ = std::move(match);
    }
    void release()
    {
        const std::lock_guard<std::mutex> held(lock_);
        match_ = nullptr;
        opened_.notify_all();
    }

private:
    struct Run {
        HeldStatements* self;
        bool matched = false;
    };
    static int traced(unsigned, void* context, void*, void* sql)
    {
        Run& run = *static_cast<Run*>(context);
        const std::lock_guard<std::mutex> held(run.self->lock_);
        run.matched = run.matched || (run.self->match_ && run.self->match_(QByteArray(static_cast<const char*>(sql))));
        return 0;
    }

    std::function<bool(const QByteArray&)> match_;
    std::mutex lock_;
    std::condition_variable opened_;
};

} // namespace tarlo::test
