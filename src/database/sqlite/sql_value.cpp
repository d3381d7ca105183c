/*
 * Passes a SqlValue to the bind call that fits its held type, with the branch picked at compile
 * time for each alternative.
 */
#include "database/sqlite/sql_value.h"

#include "database/sqlite/connection.h"

namespace tarlo {

void bindSqlValue(Statement& statement, int index, const SqlValue& value)
{
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                statement.bindNull(index);
            } else if constexpr (std::is_same_v<V, qint64>) {
                statement.bindInt64(index, v);
            } else if constexpr (std::is_same_v<V, double>) {
                statement.bindDouble(index, v);
            } else if constexpr (std::is_same_v<V, QString>) {
                statement.bindText(index, v);
            } else {
                // Only QByteArray is left here; an alternative added to SqlValue would land here
                // too without its own branch.
                statement.bindBlob(index, v);
            }
        },
        value);
}

} // namespace tarlo
