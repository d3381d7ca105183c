#pragma once

#include "common/error_description.h"

#include <QString>

#include <exception>
#include <stdexcept>

namespace tarlo {

// Base of the failures of the database layer (other than SqliteException,
// which the thin SQLite layer throws as it is).
class DatabaseException : public std::runtime_error, public NamedError {
public:
    explicit DatabaseException(const QString& message);
    const char* typeName() const override { return "DatabaseException"; }
};

// The database object is in a state that does not allow the operation
// (for example "database closed").
class DatabaseStateException : public DatabaseException {
public:
    using DatabaseException::DatabaseException;
    const char* typeName() const override { return "DatabaseStateException"; }
};

// The server a row was asked for has no configuration row any more: a
// sign-out took it while the caller still held the old session.
class ServerNotConfiguredException : public DatabaseStateException {
public:
    explicit ServerNotConfiguredException(qint64 serverId);
    const char* typeName() const override { return "ServerNotConfiguredException"; }
};

// A yielding transaction gave the writer up to the operations queued
// behind it (DatabaseTransaction::yieldToWaitingWrites); its attempt was
// rolled back and TarloDatabase::yieldingTransaction starts it again.
class TransactionYieldedException : public DatabaseException {
public:
    TransactionYieldedException();
    const char* typeName() const override { return "TransactionYieldedException"; }
};

// A worker of the connection pool failed to set up its connection; the
// cause is the error the worker saw.
class DatabaseWorkerException : public DatabaseException {
public:
    DatabaseWorkerException(const QString& role, std::exception_ptr cause);
    const char* typeName() const override { return "DatabaseWorkerException"; }
    const std::exception_ptr& cause() const { return cause_; }

private:
    std::exception_ptr cause_;
};

// Follows DatabaseWorkerException causes to the error underneath.
std::exception_ptr unwrapDatabaseError(std::exception_ptr error);

// The SQLite primary result code of an (unwrapped) error, or 0 when it is
// no SQLite error.
int sqlitePrimaryCode(const std::exception_ptr& error);

// True when the error, once unwrapped, is SQLITE_BUSY or SQLITE_LOCKED.
bool isDatabaseLockTimeout(const std::exception_ptr& error);
bool isDatabaseLockTimeout(const std::exception& error);

} // namespace tarlo
