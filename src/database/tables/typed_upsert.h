#pragma once

// Upserts bound straight from a change set, for the writes that run for
// every row of a sync: the members go into a statement kept for the row's
// shape, with no column values built in between. The rows written are those
// of TableWriter::upsert for the same members.

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/database_tables.h"
#include "database/tables/table_definition.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarlo {

// One bit per column, in the table's column order; the top bit stands for a
// change set's implicit rowid member.
using ColumnMask = std::uint64_t;
inline constexpr ColumnMask kRowidColumnBit = ColumnMask(1) << 63;

// The bit of a column, found by its SQL name when the program is compiled.
template <typename Table>
consteval ColumnMask columnBit(std::string_view sqlName)
{
    static_assert(std::size(Table::kColumns) < 63, "a column mask holds 63 columns and the rowid");
    for (std::size_t i = 0; i < std::size(Table::kColumns); ++i) {
        if (std::string_view(Table::kColumns[i].sqlName) == sqlName) {
            return ColumnMask(1) << i;
        }
    }
    throw std::invalid_argument("no such column");
}

// The members present in the change set.
template <typename Companion>
ColumnMask presentColumns(const Companion& row)
{
    ColumnMask mask = 0;
    Companion::visit(row, [&](int i, const auto& member) {
        if (member.isPresent()) {
            mask |= ColumnMask(1) << i;
        }
    });
    if constexpr (Companion::kHasRowid) {
        if (row.rowid.isPresent()) {
            mask |= kRowidColumnBit;
        }
    }
    return mask;
}

// How an upsert of one shape is written: the columns inserted; on a conflict
// on the primary key every inserted column but the key and `kept` is set from
// the new row, and `cleared` are set to NULL.
struct UpsertShape {
    ColumnMask inserted = 0;
    ColumnMask kept = 0;
    ColumnMask cleared = 0;
    bool operator==(const UpsertShape&) const = default;
};

namespace typed_upsert {

// The statement of a shape, built once and kept in the connection's cache.
CachedStatement statementFor(Connection& connection, const TableInfo& table, const UpsertShape& shape);

template <typename T>
void bindField(Statement& statement, int index, const T& value)
{
    if constexpr (IsOptional<T>::value) {
        if (!value) {
            statement.bindNull(index);
        } else {
            bindField(statement, index, *value);
        }
    } else if constexpr (std::is_same_v<T, QString>) {
        statement.bindText(index, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        statement.bindBool(index, value);
    } else if constexpr (std::is_same_v<T, qint64>) {
        statement.bindInt64(index, value);
    } else if constexpr (std::is_same_v<T, double>) {
        statement.bindDouble(index, value);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        statement.bindInt64(index, dateTimeToSeconds(value));
    } else {
        // Enumeration names and JSON lists, as their codec stores them.
        bindSqlValue(statement, index, ColumnCodec<T>::encode(value));
    }
}

} // namespace typed_upsert

// Upserts of one table through its writer's connection. Keeps the statement
// of the last shape between rows, so it belongs inside one transaction (a
// change tracker hears of the table when the statement is taken).
template <typename Table>
class TypedUpsert {
public:
    using Companion = typename Table::Companion;

    explicit TypedUpsert(Connection& connection)
        : connection_(connection)
        , table_(tablesOf(connection).template of<Table>())
    {
    }

    // Writes the shape's columns of the row, which must all be present.
    // The row passes the table's insert check first, as with TableWriter.
    void write(const Companion& row, const UpsertShape& shape)
    {
        const QList<ValidationFailure> failures = table_.validateIntegrity(row, true);
        if (!failures.isEmpty()) {
            throw InvalidDataException(table_.actualTableName(), failures);
        }
        if ((shape.inserted & ~presentColumns(row)) != 0) {
            throw std::invalid_argument("an upsert shape names an absent member");
        }
        if (!statement_ || !(shape_ == shape)) {
            statement_.reset();
            statement_.emplace(typed_upsert::statementFor(connection_, Table::info(), shape));
            shape_ = shape;
        }
        Statement& statement = **statement_;
        statement.reset();
        int index = 1;
        Companion::visit(row, [&](int i, const auto& member) {
            if (shape.inserted & (ColumnMask(1) << i)) {
                typed_upsert::bindField(statement, index++, member.value());
            }
        });
        if constexpr (Companion::kHasRowid) {
            if (shape.inserted & kRowidColumnBit) {
                statement.bindInt64(index++, row.rowid.value());
            }
        }
        statement.run();
    }

private:
    Connection& connection_;
    const Table& table_;
    std::optional<CachedStatement> statement_;
    UpsertShape shape_;
};

} // namespace tarlo
