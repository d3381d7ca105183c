#pragma once

#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>

namespace tarlo {

class Connection;

// What an operation of TarloDatabase is, as the interceptors see it.
enum class OperationKind {
    Read,      // a read on a reader (or, inside a transaction, on the writer)
    Write,     // a write: its own transaction, or a step of an open one
    Begin,     // start of a transaction handle (or of a nested savepoint)
    Commit,    // commit of a transaction handle (or release of a savepoint)
    Rollback,  // rollback of a transaction handle (or of a savepoint)
    Exclusive, // raw use of the writer outside any transaction
};

// A value that the caller attaches to operations and that interceptors can
// look for (for example the holder of a write lease). Passed explicitly down
// the call chain; transactions hand theirs to everything run through them.
class OperationScope {
public:
    virtual ~OperationScope() = default;
    // True when a select with this text must run on the writer under this
    // scope (a fenced statement, say), even without "RETURNING".
    virtual bool routesToWriter(const QString& sql) const { return false; }
};

struct OperationInfo {
    OperationKind kind = OperationKind::Read;
    bool onWriter = false;
    // Id of the transaction handle the operation belongs to; 0 for none.
    quint64 transactionId = 0;
    // 0 for the outermost transaction, 1 and more for savepoints.
    int depth = 0;
    // The statement text when the operation is a single statement.
    QString sql;
    std::shared_ptr<const OperationScope> scope;
};

// A link of the executor chain. Every operation passes through every
// interceptor, outermost first, on the worker thread that runs it.
class DatabaseInterceptor {
public:
    using Next = std::function<void(Connection&)>;

    virtual ~DatabaseInterceptor() = default;

    // Runs on the worker thread. Calls next(connection) once to let the
    // operation run; may run statements of its own around it on the same
    // connection (inside the same transaction), or throw to refuse it.
    virtual void intercept(const OperationInfo& operation, Connection& connection, const Next& next)
    {
        next(connection);
    }

    // Runs on the thread that awaited the operation, after it failed. Work
    // that must not hold the worker (a file check, say) starts here.
    virtual void operationFailed(const OperationInfo& operation, const std::exception_ptr& error) {}
};

} // namespace tarlo
