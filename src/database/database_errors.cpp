/*
 * Builds the exceptions of the database layer and finds the SQLite error inside them.
 * unwrapDatabaseError peels off worker wrappers, sqlitePrimaryCode reads the code of what is left,
 * and the lock tests compare it with busy and locked. An error from elsewhere gives 0 and so is no
 * lock timeout.
 */
#include "database/database_errors.h"

#include "common/error_description.h"
#include "database/sqlite/sqlite_error.h"

namespace tarlo {

namespace {

// Primary result codes; an extended code has further bits above the low byte and would not compare
// equal.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

QString whatOf(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Reached for a null error and for one that is no std::exception.
    return typeNameOf(error);
}

} // namespace

ServerNotConfiguredException::ServerNotConfiguredException(qint64 serverId)
    : DatabaseStateException(QStringLiteral("No sync state for server %1: the server is not configured").arg(serverId))
{
}

DatabaseException::DatabaseException(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

TransactionYieldedException::TransactionYieldedException()
    : DatabaseException(QStringLiteral("transaction gave way to waiting writes"))
{
}

DatabaseWorkerException::DatabaseWorkerException(const QString& role, std::exception_ptr cause)
    : DatabaseException(QStringLiteral("Database %1 failed: %2").arg(role, whatOf(cause)))
    , cause_(std::move(cause))
{
}

std::exception_ptr unwrapDatabaseError(std::exception_ptr error)
{
    // Bounded, so a wrapper that somehow holds itself cannot loop forever.
    for (int depth = 0; error && depth < 16; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const DatabaseWorkerException& wrapper) {
            // A wrapper without a cause is itself the innermost error.
            if (!wrapper.cause()) {
                return error;
            }
            // A wrapper around a wrapper around a SqliteException takes two turns here; the third
            // returns from the handler below.
            error = wrapper.cause();
        } catch (...) {
            return error;
        }
    }
    return error;
}

int sqlitePrimaryCode(const std::exception_ptr& error)
{
    const std::exception_ptr cause = unwrapDatabaseError(error);
    if (!cause) {
        return 0;
    }
    try {
        std::rethrow_exception(cause);
    } catch (const SqliteException& e) {
        return e.primaryCode();
    } catch (...) {
        return 0;
    }
}

bool isDatabaseLockTimeout(const std::exception_ptr& error)
{
    const int code = sqlitePrimaryCode(error);
    return code == kSqliteBusy || code == kSqliteLocked;
}

bool isDatabaseLockTimeout(const std::exception& error)
{
    if (const auto* sqlite = dynamic_cast<const SqliteException*>(&error)) {
        return sqlite->primaryCode() == kSqliteBusy || sqlite->primaryCode() == kSqliteLocked;
    }
    if (const auto* wrapper = dynamic_cast<const DatabaseWorkerException*>(&error)) {
        // The other overload unwraps any further wrappers; a null cause gives false.
        return isDatabaseLockTimeout(wrapper->cause());
    }
    return false;
}

} // namespace tarlo
