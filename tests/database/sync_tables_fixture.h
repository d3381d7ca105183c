#pragma once

#include <gtest/gtest.h>

#include "database/schema/schema_driver.h"
#include "database/sqlite/connection.h"
#include "database/tables/server_config_table.h"
#include "database/tables/table_writer.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tarlo::test {

// A fresh database file (WAL, foreign keys on) with one configured server.
class SyncTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = Connection::open(dir_.filePath(QStringLiteral("library.sqlite")));
        ensureSchema(*db_);
        ASSERT_EQ(db_->queryInt64(QStringLiteral("PRAGMA foreign_keys")), 1);
        writer_.emplace(*db_);
        server_ = addServer(QStringLiteral("https://music.example"));
    }

    qint64 addServer(const QString& url)
    {
        return writer_
            ->insert(ServerConfigTable(),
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

    // Whole seconds, UTC.
    static QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

    QTemporaryDir dir_;
    std::unique_ptr<Connection> db_;
    std::optional<TableWriter> writer_;
    qint64 server_ = 0;
};

} // namespace tarlo::test
