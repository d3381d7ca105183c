#include "database/database_damage_interceptor.h"

#include "database/database_damage.h"
#include "database/database_damage_monitor.h"
#include "database/sqlite/sqlite_error.h"

#include <optional>

namespace tarlo {

namespace {

// The text of the failing statement: the operation's own; "batch" for a
// write of several statements; for a read of several, the one the SQLite
// error names. None for a commit.
std::optional<QString> failingStatement(const OperationInfo& operation, const std::exception_ptr& error)
{
    if (operation.kind == OperationKind::Commit || operation.kind == OperationKind::Begin
        || operation.kind == OperationKind::Rollback) {
        return std::nullopt;
    }
    QString sql = operation.sql;
    if (sql.isEmpty() && operation.kind != OperationKind::Read) {
        return QStringLiteral("batch");
    }
    if (sql.isEmpty()) {
        try {
            std::rethrow_exception(unwrapDatabaseError(error));
        } catch (const SqliteException& e) {
            sql = e.sql();
        } catch (...) {
        }
    }
    if (sql.isEmpty()) {
        return std::nullopt;
    }
    return sql.left(DatabaseDamageInterceptor::kStatementLimit);
}

QCoro::Task<void> verifyQuietly(std::shared_ptr<DatabaseDamageMonitor> monitor, std::exception_ptr error,
                                std::optional<QString> statement)
{
    try {
        co_await monitor->verifyDamage(error, false, QStringLiteral("query"), std::move(statement));
    } catch (...) {
        // The statement's caller has its own error; this one goes nowhere.
    }
}

} // namespace

DatabaseDamageInterceptor::DatabaseDamageInterceptor(std::weak_ptr<DatabaseDamageMonitor> monitor)
    : monitor_(std::move(monitor))
{
}

void DatabaseDamageInterceptor::operationFailed(const OperationInfo& operation, const std::exception_ptr& error)
{
    if (!isDatabaseDamageError(error)) {
        return;
    }
    if (operation.kind == OperationKind::Begin || operation.kind == OperationKind::Rollback) {
        return; // not watched
    }
    if (auto monitor = monitor_.lock()) {
        verifyQuietly(monitor, error, failingStatement(operation, error));
    }
}

} // namespace tarlo
