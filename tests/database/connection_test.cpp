/*
 * Checks the SQLite wrapper against a real database file, made anew with one table t for each
 * test. Statements come either from prepare or from cached, which lends a kept statement through a
 * handle. The end of that handle is what gives the statement back, so several tests open a block
 * only to end one at a chosen point. Transactions are scoped the same way, and a change tracker
 * attached to the connection is asked which tables a run wrote.
 */
#include <gtest/gtest.h>

#include "database/sqlite/connection.h"
#include "database/table_change_tracker.h"

#include <QTemporaryDir>

#include <limits>

namespace tarlo {
namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and keeps the test body from running.
        ASSERT_TRUE(dir_.isValid());
        db_ = Connection::open(dir_.filePath(QStringLiteral("t.sqlite")));
        db_->execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, n INTEGER, b BLOB)"));
    }

    // Declared before db_ and so destroyed after it: the connection is gone before the directory
    // and its file are removed.
    QTemporaryDir dir_;
    std::unique_ptr<Connection> db_;
};

TEST_F(ConnectionTest, BoundValuesRoundTripAtTheirLimits)
{
    // Six UTF-16 units, the last two a surrogate pair. Once unit 1, the space, is NUL, text
    // measured up to its first NUL would come back as just "a".
    QString awkward = QStringLiteral("a b\u00e9\U0001F3B5");
    awkward[1] = QChar(0); // embedded NUL
    Statement insert = db_->prepare(QStringLiteral("INSERT INTO t (v, n, b) VALUES (?, ?, ?)"));
    const qint64 limits[] = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0};
    for (qint64 n : limits) {
        insert.bindText(1, awkward);
        insert.bindInt64(2, n);
        // The length is passed because QByteArray would otherwise stop at the leading zero byte
        // and be empty.
        insert.bindBlob(3, QByteArray("\x00\x01", 2));
        insert.run();
        // SQLite takes no new bindings for a statement that has been stepped and not yet reset.
        insert.reset();
    }
    // Ids are handed out in rising order here, so ordering by id lines each row up with its entry
    // in limits.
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
        // The low byte of an extended code is the primary one: 1555 is 6 * 256 + 19.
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
        // Nothing commits before the closing brace, so the destructor undoes the insert and the
        // count is back at 0.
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

TEST_F(ConnectionTest, CachedStatementsAreKeptResetAndUnbound)
{
    const QString insert = QStringLiteral("INSERT INTO t (v, n) VALUES (?, ?)");
    sqlite3_stmt* first = nullptr;
    {
        CachedStatement statement = db_->cached(insert);
        first = statement->raw();
        statement->bindText(1, QStringLiteral("a"));
        statement->bindInt64(2, 1);
        statement->run();
    }
    {
        CachedStatement statement = db_->cached(insert);
        EXPECT_EQ(statement->raw(), first);
        statement->bindText(1, QStringLiteral("b")); // n left unbound: NULL, not the 1 of before
        statement->run();
    }
    // The CREATE TABLE in SetUp went through execute and is not counted, so the 1 is the INSERT
    // that both blocks shared.
    EXPECT_EQ(db_->cachedStatementCount(), 1u);
    EXPECT_EQ(db_->queryInt64(QStringLiteral("SELECT count(*) FROM t WHERE v = 'b' AND n IS NULL")), 1);

    // A select left half-read is reset when its handle goes, so it holds no
    // read lock and starts over next time.
    const QString select = QStringLiteral("SELECT v FROM t ORDER BY id");
    // Without the reset the second run would step on to the row "b" instead of reading "a" again.
    for (int run = 0; run < 2; ++run) {
        CachedStatement statement = db_->cached(select);
        ASSERT_EQ(statement->step(), StepResult::Row);
        EXPECT_EQ(statement->columnText(0), QStringLiteral("a"));
    }
}

TEST_F(ConnectionTest, TheSameCachedTextNestedInItsOwnUseGetsAStatementOfItsOwn)
{
    db_->execute(QStringLiteral("INSERT INTO t (v) VALUES ('x'), ('y')"));
    const QString select = QStringLiteral("SELECT v FROM t ORDER BY id");
    QStringList pairs;
    CachedStatement outer = db_->cached(select);
    while (outer->step() == StepResult::Row) {
        // The outer handle still holds the kept statement in the middle of its rows. If both
        // shared it, the inner loop would use up the outer rows; with two statements, two rows
        // each give 2 * 2 = 4 pairs.
        CachedStatement inner = db_->cached(select);
        EXPECT_NE(inner->raw(), outer->raw());
        while (inner->step() == StepResult::Row) {
            pairs << outer->columnText(0) + inner->columnText(0);
        }
    }
    EXPECT_EQ(pairs, QStringList({"xx", "xy", "yx", "yy"}));
}

TEST_F(ConnectionTest, TheCacheDropsTheLeastRecentlyUsedStatementsBeyondItsSize)
{
    const QString kept = QStringLiteral("SELECT 'kept'");
    // The temporary handle ends with this line, which leaves the statement in the cache. The
    // pointer is kept only to be compared later.
    sqlite3_stmt* keptStatement = db_->cached(kept)->raw();
    // With the kept text, size + 11 different statements pass through, so 11 must go. At most 8
    // others come between two uses of the kept one, which holds it in any cache of 9 or more.
    for (std::size_t i = 0; i < Connection::kCachedStatements + 10; ++i) {
        db_->cached(QStringLiteral("SELECT %1").arg(i));
        if (i % 8 == 0) {
            db_->cached(kept); // used now and then, so never the oldest
        }
    }
    EXPECT_EQ(db_->cachedStatementCount(), Connection::kCachedStatements);
    EXPECT_EQ(db_->cached(kept)->raw(), keptStatement);
}

TEST_F(ConnectionTest, ACachedStatementThatWritesNamesItsTablesOnEveryUse)
{
    db_->execute(QStringLiteral("CREATE TABLE log (v TEXT)"));
    db_->execute(QStringLiteral("CREATE TRIGGER t_log AFTER INSERT ON t BEGIN INSERT INTO log (v) VALUES (new.v); END"));
    TableChangeTracker tracker(*db_);
    const QString insert = QStringLiteral("INSERT INTO t (v) VALUES (?)");
    // Runs 1 and 2 reuse the statement prepared in run 0, so table names gathered only while
    // preparing would be missing from them. The name log comes from the trigger, as the INSERT
    // itself mentions just t.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        tracker.clear();
        CachedStatement statement = db_->cached(insert);
        statement->bindText(1, QStringLiteral("v%1").arg(run));
        statement->run();
        EXPECT_EQ(tracker.take(), QSet<QString>({QStringLiteral("t"), QStringLiteral("log")}));
    }
    tracker.clear();
    db_->cached(QStringLiteral("SELECT v FROM t"))->step();
    EXPECT_TRUE(tracker.tables().isEmpty());
    // A run that changed no row names none, kept or not.
    db_->cached(QStringLiteral("DELETE FROM t WHERE v = 'none'"))->run();
    db_->execute(QStringLiteral("UPDATE t SET v = 'x' WHERE v = 'none'"));
    EXPECT_TRUE(tracker.tables().isEmpty());
}

TEST_F(ConnectionTest, ColumnsAreLookedUpAgainAfterTheSchemaChanged)
{
    const QString select = QStringLiteral("SELECT * FROM t");
    db_->execute(QStringLiteral("INSERT INTO t (v) VALUES ('x')"));
    {
        CachedStatement statement = db_->cached(select);
        ASSERT_EQ(statement->step(), StepResult::Row);
        EXPECT_EQ(statement->columnIndex(QStringLiteral("added")), -1);
    }
    db_->execute(QStringLiteral("ALTER TABLE t ADD COLUMN added TEXT DEFAULT 'new'"));
    CachedStatement statement = db_->cached(select);
    // The step has to come before the lookup: SQLite compiles the statement again when it is
    // stepped after a schema change, and only then does the star include the new column. A
    // remembered lookup would still say -1.
    ASSERT_EQ(statement->step(), StepResult::Row);
    const int added = statement->columnIndex(QStringLiteral("added"));
    ASSERT_GE(added, 0);
    EXPECT_EQ(statement->columnText(added), QStringLiteral("new"));
}

TEST_F(ConnectionTest, StatementsTellWhetherTheyWrite)
{
    struct Case {
        const char* sql;
        bool readOnly;
    };
    // The word RETURNING inside a literal leaves a SELECT read-only, while an INSERT that returns
    // rows still writes, in either letter case. So neither the word nor the presence of result
    // columns can decide the answer.
    const Case cases[] = {
        {"SELECT v FROM t", true},
        {"SELECT 'RETURNING' AS word", true},
        {"WITH x AS (SELECT 1) SELECT * FROM x", true},
        {"INSERT INTO t (v) VALUES ('a') RETURNING id", false},
        {"insert into t (v) values ('a') returning id", false},
        {"UPDATE t SET v = 'b'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // The statements are only prepared, so none of the writes takes place.
        EXPECT_EQ(db_->prepare(QString::fromLatin1(c.sql)).isReadOnly(), c.readOnly);
    }
}

} // namespace
} // namespace tarlo
