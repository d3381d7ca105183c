#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <variant>

namespace tarlo {

class Statement;

// One value as SQLite stores it; std::nullptr_t is SQL NULL.
using SqlValue = std::variant<std::nullptr_t, qint64, double, QString, QByteArray>;

inline bool isSqlNull(const SqlValue& value)
{
    return std::holds_alternative<std::nullptr_t>(value);
}

// Binds any SqlValue at the 1-based parameter index.
void bindSqlValue(Statement& statement, int index, const SqlValue& value);

} // namespace tarlo
