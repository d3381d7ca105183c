#include <gtest/gtest.h>

#include "database/sqlite/connection.h"

#include <QTemporaryDir>

#include <limits>

namespace tarlo {
namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = Connection::open(dir_.filePath(QStringLiteral("t.sqlite")));
        db_->execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, n INTEGER, b BLOB)"));
    }

    QTemporaryDir dir_;
    std::unique_ptr<Connection> db_;
};

TEST_F(ConnectionTest, BoundValuesRoundTripAtTheirLimits)
{
    QString awkward = QStringLiteral("a b\u00e9\U0001F3B5");
    awkward[1] = QChar(0); // embedded NUL
    Statement insert = db_->prepare(QStringLiteral("INSERT INTO t (v, n, b) VALUES (?, ?, ?)"));
    const qint64 limits[] = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0};
    for (qint64 n : limits) {
        insert.bindText(1, awkward);
        insert.bindInt64(2, n);
        insert.bindBlob(3, QByteArray("\x00\x01", 2));
        insert.run();
        insert.reset();
    }
    Statement select = db_->prepare(QStringLiteral("SELECT v, n, b FROM t ORDER BY id"));
    int row = 0;
    while (select.step() == StepResult::Row) {
        EXPECT_EQ(select.columnText(select.columnIndex(QStringLiteral("v"))), awkward);
        EXPECT_EQ(select.columnInt64(select.columnIndex(QStringLiteral("n"))), limits[row]);
        EXPECT_EQ(select.columnBlob(2), QByteArray("\x00\x01", 2));
        ++row;
    }
    EXPECT_EQ(row, 3);
    EXPECT_EQ(select.columnIndex(QStringLiteral("missing")), -1);
}

TEST_F(ConnectionTest, ErrorsCarryTheExtendedCodeAndReachTheHook)
{
    int hooked = 0;
    db_->setErrorHook([&](int code, const QString&, const QString& sql) {
        ++hooked;
        EXPECT_EQ(code & 0xFF, 19); // SQLITE_CONSTRAINT
        EXPECT_TRUE(sql.contains(QStringLiteral("INSERT")));
    });
    db_->execute(QStringLiteral("INSERT INTO t (id) VALUES (1)"));
    try {
        db_->execute(QStringLiteral("INSERT INTO t (id) VALUES (1)"));
        FAIL() << "duplicate key accepted";
    } catch (const SqliteException& e) {
        EXPECT_EQ(e.primaryCode(), 19);
        EXPECT_EQ(e.extendedCode(), 1555); // SQLITE_CONSTRAINT_PRIMARYKEY
    }
    EXPECT_EQ(hooked, 1);
}

TEST_F(ConnectionTest, TransactionRollsBackUnlessCommitted)
{
    {
        Transaction tx(*db_);
        db_->execute(QStringLiteral("INSERT INTO t (v) VALUES ('gone')"));
    }
    EXPECT_EQ(db_->queryInt64(QStringLiteral("SELECT count(*) FROM t")), 0);
    {
        Transaction tx(*db_);
        db_->execute(QStringLiteral("INSERT INTO t (v) VALUES ('kept')"));
        tx.commit();
    }
    EXPECT_EQ(db_->queryText(QStringLiteral("SELECT v FROM t")), QStringLiteral("kept"));
    EXPECT_FALSE(db_->inTransaction());
}

} // namespace
} // namespace tarlo
