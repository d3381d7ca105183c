#pragma once

// Small helpers shared by the statements of the sync bookkeeping tables.

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"

#include <QDateTime>

#include <optional>
#include <utility>

namespace tarlo::sync_sql {

// Runs the work in one transaction, or joins the caller's when one is open,
// so a statement group commits together either way.
template <typename Fn>
auto inOneTransaction(Connection& connection, Fn&& work) -> decltype(work())
{
    JoinedTransaction transaction(connection);
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        transaction.commit();
    } else {
        auto result = work();
        transaction.commit();
        return result;
    }
}

inline qint64 seconds(const QDateTime& value)
{
    return dateTimeToSeconds(value);
}

// Reads the first row of a SELECT * through the table's row reading.
template <typename Table>
std::optional<typename Table::Data> readOptionalRow(Statement& select)
{
    if (select.step() != StepResult::Row) {
        return std::nullopt;
    }
    return Table().map(select);
}

} // namespace tarlo::sync_sql
