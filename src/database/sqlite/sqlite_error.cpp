/*
 * Builds the exception for a failed SQLite call, with code, message and any SQL in its what()
 * text.
 */
#include "database/sqlite/sqlite_error.h"

namespace tarlo {

namespace {

std::string describe(int code, const QString& message, const QString& sql)
{
    // The code goes in first, so a "%1" inside the message is not replaced.
    QString text = QStringLiteral("SqliteException(%1): %2").arg(code).arg(message);
    if (!sql.isEmpty()) {
        text += QStringLiteral(", SQL: ") + sql;
    }
    return text.toStdString();
}

} // namespace

SqliteException::SqliteException(int extendedCode, const QString& message, const QString& sql)
    : std::runtime_error(describe(extendedCode, message, sql))
    , extendedCode_(extendedCode)
    , message_(message)
    , sql_(sql)
{
}

} // namespace tarlo
