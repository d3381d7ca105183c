#pragma once

#include "common/error_description.h"

#include <QString>

#include <stdexcept>

namespace tarlo {

// A failure reported by SQLite. Keeps the extended result code so callers can
// tell a lock (5, 6) or damage (11, 26) from everything else.
class SqliteException : public std::runtime_error, public NamedError {
public:
    SqliteException(int extendedCode, const QString& message, const QString& sql = {});

    int extendedCode() const { return extendedCode_; }
    int primaryCode() const { return extendedCode_ & 0xFF; }
    const QString& message() const { return message_; }
    const QString& sql() const { return sql_; }
    const char* typeName() const override { return "SqliteException"; }

private:
    int extendedCode_;
    QString message_;
    QString sql_;
};

} // namespace tarlo
