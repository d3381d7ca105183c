#pragma once

#include "database/table_file_fixture.h"

#include <QList>

#include <nlohmann/json.hpp>

namespace tarlo::test {

// A fresh database file with the whole schema, for row record round trips.
class RowTestDatabase : public TableFileTest {
protected:
    // Every row of the table, read through its record mapping, by rowid.
    template <typename Table>
    QList<typename Table::Data> readAll(const Table& table, const QString& where = QStringLiteral("1"))
    {
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM ") + table.actualTableName()
                                        + QStringLiteral(" WHERE ") + where + QStringLiteral(" ORDER BY rowid"));
        QList<typename Table::Data> rows;
        while (select.step() == StepResult::Row) {
            rows.append(table.map(select));
        }
        return rows;
    }

    template <typename Table>
    typename Table::Data readOnly(const Table& table, const QString& where = QStringLiteral("1"))
    {
        const auto rows = readAll(table, where);
        if (rows.size() != 1) {
            ADD_FAILURE() << "expected one row in " << table.actualTableName().toStdString() << ", found "
                          << rows.size();
            return {};
        }
        return rows.front();
    }
};

} // namespace tarlo::test
