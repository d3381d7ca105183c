#pragma once

#include "database/sqlite/connection.h"

#include <sqlite3.h>

namespace tarlo::test {

// Traces the statements a connection runs while it lives, and takes the trace
// off again however the work under it ends: a trace left behind would call
// into a context that has gone.
class StatementTrace {
public:
    using Callback = int (*)(unsigned, void*, void*, void*);

    StatementTrace(Connection& connection, Callback traced, void* context)
        : raw_(connection.raw())
    {
        sqlite3_trace_v2(raw_, SQLITE_TRACE_STMT, traced, context);
    }
    ~StatementTrace() { sqlite3_trace_v2(raw_, 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

private:
    sqlite3* raw_;
};

} // namespace tarlo::test
