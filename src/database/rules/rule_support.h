#pragma once

// Small helpers shared by the row rules of the tables.

#include "common/ordered_json.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/database_tables.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace tarlo::rule_sql {

// Multi-row statements carry at most this many rows.
inline constexpr int kIndexRowsPerStatement = 500;
// Joins the parts of the derived index fingerprints.
inline constexpr QChar kUnitSeparator(0x1F);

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

// The texts as one JSON array, for a json_each(?) parameter.
inline QString jsonTextArray(const QStringList& texts)
{
    OrderedJson array = OrderedJson::array();
    for (const QString& text : texts) {
        array.push_back(jsonString(text));
    }
    return dumpOrderedJson(array);
}

// Reads the first row of a SELECT * through the table's row reading.
template <typename Table>
std::optional<typename Table::Data> readOptionalRow(Statement& select)
{
    if (select.step() != StepResult::Row) {
        return std::nullopt;
    }
    return tablesOf(select.connection()).of<Table>().map(select);
}

inline std::optional<QString> optionalText(const Statement& row, int column)
{
    if (row.columnIsNull(column)) {
        return std::nullopt;
    }
    return row.columnText(column);
}

// Runs "prefix (?, ..), (?, ..) suffix" over the rows in bounded chunks.
template <typename Row, typename Bind>
void writeInChunks(Connection& connection, const QList<Row>& rows, const char* prefix, const char* group,
                   const char* suffix, int valuesPerRow, Bind&& bind)
{
    for (qsizetype start = 0; start < rows.size(); start += kIndexRowsPerStatement) {
        const qsizetype count = std::min<qsizetype>(kIndexRowsPerStatement, rows.size() - start);
        QStringList groups;
        groups.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            groups.append(QLatin1String(group));
        }
        Statement statement = connection.prepare(QLatin1String(prefix) + groups.join(QStringLiteral(", "))
                                                 + QLatin1String(suffix));
        int index = 1;
        for (qsizetype i = 0; i < count; ++i) {
            bind(statement, index, rows[start + i]);
            index += valuesPerRow;
        }
        statement.run();
    }
}

} // namespace tarlo::rule_sql
