#pragma once

#include <gtest/gtest.h>

#include "database/connection_setup.h"
#include "database/schema/schema_driver.h"
#include "database/sqlite/connection.h"
#include "database/tables/server_config_table.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tarlo::test {

// A fresh database file set up as the program sets up its connections (WAL,
// foreign keys on), at the current schema, with a writer for change sets.
class TableFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = Connection::open(databasePath());
        busy_ = configureConnection(*db_, kDefaultBusyLimit);
        ensureSchema(*db_);
        ASSERT_EQ(db_->queryInt64(QStringLiteral("PRAGMA foreign_keys")), 1);
        ASSERT_EQ(db_->queryText(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
        writer_.emplace(*db_);
    }

    QString databasePath() const { return dir_.filePath(QStringLiteral("tarlo.sqlite")); }

    qint64 addServer(const QString& url = QStringLiteral("https://music.example"))
    {
        return writer_
            ->insert(unattachedTables().serverConfigTable(),
                     ServerConfigTableCompanion::insert(url, QStringLiteral("me"), QStringLiteral("1.16.1")))
            .value_or(-1);
    }

    void deleteServer(qint64 id)
    {
        Statement remove = db_->prepare(QStringLiteral("DELETE FROM server_config WHERE id = ?"));
        remove.bindInt64(1, id);
        remove.run();
    }

    qint64 count(const QString& tableAndWhere)
    {
        return db_->queryInt64(QStringLiteral("SELECT count(*) FROM ") + tableAndWhere).value_or(-1);
    }

    template <typename Table>
    std::optional<typename Table::Data> readOne(const Table& table, const QString& where)
    {
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM ") + table.actualTableName()
                                        + QStringLiteral(" WHERE ") + where);
        if (select.step() != StepResult::Row) {
            return std::nullopt;
        }
        return table.map(select);
    }

    // A point in time in UTC: whole seconds, plus milliseconds where a test
    // needs a fraction.
    static QDateTime at(qint64 seconds, int milliseconds = 0)
    {
        return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + milliseconds, Qt::UTC);
    }

    QTemporaryDir dir_;
    // Outlives the connection it is installed on.
    std::unique_ptr<BusyWaiter> busy_;
    std::unique_ptr<Connection> db_;
    std::optional<TableWriter> writer_;
};

} // namespace tarlo::test
