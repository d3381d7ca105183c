#pragma once

#include <gtest/gtest.h>

#include "database/connection_setup.h"
#include "database/schema/schema_driver.h"
#include "database/sqlite/connection.h"
#include "database/tables/server_config_table.h"
#include "database/tables/table_writer.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

namespace tarlo::test {

// A fresh database file, set up as every connection of the program is
// (WAL, foreign keys on, busy handler), with helpers for the sync
// bookkeeping tests.
class SyncRunTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = Connection::open(databasePath());
        busy_ = configureConnection(*db_, kDefaultBusyLimit);
        ensureSchema(*db_);
    }

    QString databasePath() const { return dir_.filePath(QStringLiteral("tarlo.sqlite")); }

    qint64 addServer(const QString& url = QStringLiteral("https://music.example"))
    {
        TableWriter writer(*db_);
        return writer
            .insert(ServerConfigTable(),
                    ServerConfigTableCompanion::insert(url, QStringLiteral("me"), QStringLiteral("1.16.1")))
            .value();
    }

    void deleteServer(qint64 id)
    {
        Statement remove = db_->prepare(QStringLiteral("DELETE FROM server_config WHERE id = ?"));
        remove.bindInt64(1, id);
        remove.run();
    }

    qint64 count(const QString& table, const QString& where = QStringLiteral("1"))
    {
        return db_->queryInt64(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where)).value_or(-1);
    }

    qint64 integer(const QString& sql) { return db_->queryInt64(sql).value_or(-1); }

    // A whole second in UTC.
    static QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

    QTemporaryDir dir_;
    // Declared before the connection, which must go first.
    std::unique_ptr<BusyWaiter> busy_;
    std::unique_ptr<Connection> db_;
};

} // namespace tarlo::test
