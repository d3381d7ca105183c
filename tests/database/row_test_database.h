#pragma once

#include "database/connection_setup.h"
#include "database/schema/schema_driver.h"
#include "database/sqlite/connection.h"
#include "database/tables/server_config_table.h"
#include "database/tables/table_writer.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarlo::test {

// A fresh database file with the whole schema, its connection set up as the
// pool sets up its own (WAL, foreign keys on, busy handler, tarlo_fold).
class RowTestDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = Connection::open(dir_.filePath(QStringLiteral("rows.sqlite")));
        busy_ = configureConnection(*db_, kDefaultBusyLimit);
        ensureSchema(*db_);
        ASSERT_EQ(db_->queryText(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
        ASSERT_EQ(db_->queryInt64(QStringLiteral("PRAGMA foreign_keys")), 1);
        writer_.emplace(*db_);
    }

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

    qint64 count(const QString& table)
    {
        return db_->queryInt64(QStringLiteral("SELECT count(*) FROM ") + table).value_or(-1);
    }

    qint64 addServer(const QString& url = QStringLiteral("https://music.example"))
    {
        return writer_
            ->insert(ServerConfigTable(),
                     ServerConfigTableCompanion::insert(url, QStringLiteral("me"), QStringLiteral("1.16.1")))
            .value_or(-1);
    }

    QTemporaryDir dir_;
    std::unique_ptr<BusyWaiter> busy_;
    std::unique_ptr<Connection> db_;
    std::optional<TableWriter> writer_;
};

} // namespace tarlo::test
