/*
 * Runs the database layer against real SQLite files in temporary directories, covering the
 * connection pool, reads and writes, transactions, watches, interceptors, closing, and refusal of
 * a newer schema. Most tests share a fixture that opens one database and adds a few plain tables,
 * then hand lambdas to worker connections while the test thread waits in runTask or waitUntil.
 * Tests about ordering use one coroutine that holds a transaction and starts other writes without
 * awaiting them at once. Ids in the items table grow as rows are inserted, so the names read back
 * in id order show which write got the writer first.
 */
#include <gtest/gtest.h>

#include "database/connection_setup.h"
#include "database/database_errors.h"
#include "database/schema/schema_exceptions.h"
#include "database/tables/all_tables.h"
#include "database/tables/database_tables.h"
#include "database/tables/songs_table.h"
#include "database/tarlo_database.h"
#include "database_test_support.h"
#include "support/event_flush.h"
#include "support/task_runner.h"
#include "utils/search_text.h"

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <qcoro/qcorotimer.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// The UNIQUE name gives a write something to fail on, and other is the table whose changes must
// leave watches on items alone. The child table is WITHOUT ROWID on purpose: SQLite's update hook
// is not called for such tables, so a change there has to be noticed by other means.
constexpr char kSchemaSql[] = R"(
CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE other (id INTEGER PRIMARY KEY, v TEXT);
CREATE TABLE parent (id INTEGER PRIMARY KEY);
CREATE TABLE child (
  parent_id INTEGER NOT NULL REFERENCES parent (id) ON DELETE CASCADE,
  k TEXT NOT NULL,
  PRIMARY KEY (parent_id, k)
) WITHOUT ROWID;
)";

// Returns the insert as a closure instead of running it, so the same call can be passed to
// write(), read() or a transaction, or be applied directly to a connection. The name is captured
// by copy because the closure can run after the caller's string is gone. The id is left out, so
// SQLite picks one above the largest present.
auto insertItem(const QString& name)
{
    return [name](Connection& c) {
        executeStatement(c, QStringLiteral("INSERT INTO items (name) VALUES (?)"), {name});
    };
}

// A table name cannot be a bound parameter, so it is joined into the SQL text, and callers pass
// literals. count(*) gives one row even for an empty table, which is why the result is
// dereferenced without a check; a missing table is an SQL error instead.
qint64 countRows(Connection& c, const char* table)
{
    return *c.queryInt64(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table));
}

// Gives each test its own directory, file and open database, so no rows carry over from one test
// to the next.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
        db_ = test::openDatabase(path_, 1500ms);
        // The tables are committed to the file here, so a test that reopens the same path finds
        // them without running this SQL again.
        runTask(db_->exclusive([](Connection& c) { c.execute(QString::fromLatin1(kSchemaSql)); }));
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp stopped at its ASSERT, and some tests close
        // the database themselves and then reset db_. In both cases there is nothing left to
        // close.
        if (db_) {
            runTask(db_->close());
        }
    }

    // Goes through read(), so it counts committed rows only, and it blocks the test thread until
    // the answer is there. Coroutine bodies co_await a read with countRows instead.
    qint64 count(const char* table)
    {
        return runTask(db_->read([table](Connection& c) { return countRows(c, table); }));
    }

    // Sorting by id turns the result into a record of insertion order. If "a" and "c" are written
    // in a transaction while "b" waits, the list reads a, c, b. An id used by a rolled back insert
    // is free again, so such rows leave no trace.
    QStringList itemNames()
    {
        return runTask(db_->read([](Connection& c) {
            QStringList names;
            Statement s = c.prepare(QStringLiteral("SELECT name FROM items ORDER BY id"));
            while (s.step() == StepResult::Row) {
                names << s.columnText(s.columnIndex(QStringLiteral("name")));
            }
            return names;
        }));
    }

    // Members are destroyed in reverse order, so db_ goes before dir_ deletes the directory with
    // the database file in it. Keep db_ declared after dir_.
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<TarloDatabase> db_;
};

TEST_F(DatabaseTest, EveryConnectionIsSetUpTheSameWay)
{
    // Values are compared as text, the way queryText returns them. In SQLite's terms synchronous 1
    // is NORMAL, temp_store 2 is MEMORY, and a negative cache_size counts KiB, so -8192 means 8
    // MiB. These settings, apart from the WAL mode, belong to a connection and not to the file,
    // hence the check on each one.
    struct Pragma {
        const char* sql;
        const char* expected;
    };
    const Pragma pragmas[] = {
        {"PRAGMA journal_mode", "wal"},       {"PRAGMA foreign_keys", "1"},
        {"PRAGMA synchronous", "1"},          {"PRAGMA cache_size", "-8192"},
        {"PRAGMA temp_store", "2"},           {"PRAGMA journal_size_limit", "67108864"},
    };
    auto readAll = [&pragmas](WorkerConnection& worker) {
        QStringList values;
        for (const Pragma& p : pragmas) {
            values << worker.connection->queryText(QLatin1String(p.sql)).value_or(QStringLiteral("<none>"));
        }
        return values;
    };
    QStringList expected;
    for (const Pragma& p : pragmas) {
        expected << QLatin1String(p.expected);
    }
    auto pool = db_->executor().delegate();
    ASSERT_TRUE(pool->isOpen());
    // The lambda is called on the spot and its coroutine keeps using the captures through the
    // closure object. That temporary lives until the end of the full expression, and runTask
    // finishes within it. Storing the task and running it in a later statement would leave the
    // captures dangling.
    EXPECT_EQ(runTask([&]() -> QCoro::Task<QStringList> { co_return co_await pool->writer().submit(readAll); }()),
              expected);
    // An ordinary read() does not say which reader served it, so each reader is addressed by index
    // to make sure none is skipped.
    for (int i = 0; i < ConnectionPool::kReaderCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runTask([&]() -> QCoro::Task<QStringList> { co_return co_await pool->readerAt(i).submit(readAll); }()),
                  expected);
    }
}

// The database holds one definition of each table, in the order of the
// schema and made over itself, and every connection of its pool (a
// replaced pool's too) hands those same definitions to the statements.
TEST_F(DatabaseTest, StatementsReachTheDatabasesOwnTableDefinitions)
{
    // Collects addresses, not copies: the comparison with allTables() passes only if the accessors
    // return the very same objects in the very same order. The macro is expanded once for each
    // table in the list, so a newly listed table is checked without touching this test.
    std::vector<const TableInfo*> held;
#define TARLO_HELD_TABLE(Type, accessor)                          \
    held.push_back(&db_->accessor().tableInfo());                 \
    EXPECT_EQ(db_->accessor().attachedDatabase(), db_.get());     \
    EXPECT_TRUE(db_->accessor().alias().isEmpty());
    TARLO_DATABASE_TABLES(TARLO_HELD_TABLE)
#undef TARLO_HELD_TABLE
    EXPECT_EQ(held, allTables());

    // The address of the database's own set of tables is what the writer and the readers must
    // return. Equal content in a second copy would not pass.
    const DatabaseTables* own = &db_->tables();
    auto tablesOn = [](WorkerConnection& worker) { return &tablesOf(*worker.connection); };
    // The first round looks at the pool opened by SetUp, and the replaceDelegate() at its end
    // makes the second round look at a new one. The pool pointer is fetched again inside the loop,
    // because one kept from round 0 would refer to the replaced pool.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(runTask(db_->read([](Connection& c) { return &tablesOf(c).songsTable(); })), &db_->songsTable());
        auto pool = db_->executor().delegate();
        ASSERT_TRUE(pool->isOpen());
        EXPECT_EQ(runTask([&]() -> QCoro::Task<const DatabaseTables*> { co_return co_await pool->writer().submit(tablesOn); }()),
                  own);
        for (int i = 0; i < ConnectionPool::kReaderCount; ++i) {
            EXPECT_EQ(runTask([&]() -> QCoro::Task<const DatabaseTables*> {
                          co_return co_await pool->readerAt(i).submit(tablesOn);
                      }()),
                      own);
        }
        runTask(db_->executor().replaceDelegate());
    }
    // A connection outside any database gets definitions of none.
    const std::unique_ptr<Connection> alone = Connection::open(dir_.filePath(QStringLiteral("alone.sqlite")));
    EXPECT_EQ(tablesOf(*alone).songsTable().attachedDatabase(), nullptr);
}

TEST_F(DatabaseTest, TarloFoldAnswersOnAReaderLikeTheCppFold)
{
    // Input that is not text, meaning NULL, an integer, a real or a blob, must fold to NULL. Most
    // expected values are computed from input already in lower case, so they match only if the SQL
    // function ignores case beyond ASCII too. In the last case char(201) is U+00C9, the capital of
    // the U+00E9 in the expected text.
    struct Case {
        const char* expression;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"NULL", std::nullopt},
        {"42", std::nullopt},
        {"4.5", std::nullopt},
        {"x'414243'", std::nullopt},
        {"'ABC'", foldSearchText(QStringLiteral("abc"))},
        {"'Ærøskøbing Straße'", foldSearchText(QStringLiteral("ærøskøbing straße"))},
        {"'Беларусь ΆΛΦΑ'", foldSearchText(QStringLiteral("беларусь άλφα"))},
        {"'坂本龍一 Ｆｕｌｌ'", foldSearchText(QStringLiteral("坂本龍一 ｆｕｌｌ"))},
        {"''", foldSearchText(QString())},
        {"'AC/DC @ [Live] `Zz` ~1980_'", tarloFold(QStringLiteral("AC/DC @ [Live] `Zz` ~1980_"))},
        {"'Caf' || char(201) || ' Ab'", foldSearchText(QStringLiteral("caf\u00E9 ab"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const QString sql = QStringLiteral("SELECT tarlo_fold(%1) AS folded").arg(QString::fromUtf8(c.expression));
        // NULL is turned into nullopt before the text is read, so "no fold for this type" cannot
        // be confused with folded text.
        auto rows = runTask(db_->select<std::optional<QString>>(sql, {}, [](const Statement& s) {
            const int column = s.columnIndex(QStringLiteral("folded"));
            return s.columnIsNull(column) ? std::nullopt : std::optional<QString>(s.columnText(column));
        }));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], c.expected);
    }
    // The table mixes expectations from foldSearchText and tarloFold; this line ties the two C++
    // functions to each other on plain input.
    EXPECT_EQ(tarloFold(QStringLiteral("ABC")), foldSearchText(QStringLiteral("abc")));
}

TEST_F(DatabaseTest, TarloFoldIsRefusedInsideTheSchema)
{
    // Direct-only: a view or an index may not call it.
    EXPECT_THROW(runTask(db_->exclusive([](Connection& c) {
                     // SQLite does not look up the functions of a view when the view is created,
                     // so the view has to be queried before the refusal shows. An index expression
                     // is resolved at creation, and there the CREATE statement alone is enough.
                     c.execute(QStringLiteral("CREATE VIEW folded AS SELECT tarlo_fold(name) AS f FROM items"));
                     c.execute(QStringLiteral("SELECT f FROM folded"));
                 })),
                 SqliteException);
    EXPECT_THROW(runTask(db_->exclusive([](Connection& c) {
                     c.execute(QStringLiteral("CREATE INDEX items_fold ON items (tarlo_fold(name))"));
                 })),
                 SqliteException);
}

TEST_F(DatabaseTest, CallersResumeOnTheirThreadWhileTheLoopKeepsRunning)
{
    // The read holds its worker until the caller's loop has ticked five
    // times: it can only return if the loop runs while the caller waits.
    std::atomic<int> ticks = 0;
    // The timer fires from the test thread's event loop, so ticks grows only while that loop is
    // being run. The counter is atomic because the worker reads it at the same time.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    QThread* workerThread = nullptr;
    QThread* resumedOn = nullptr;
    bool sawTicks = false;
    runTask([&]() -> QCoro::Task<void> {
        workerThread = co_await db_->read([&](Connection&) {
            // Without the deadline a blocked loop would leave the worker spinning for ever. With
            // it the read returns after 60 seconds, sawTicks stays false and the test fails with a
            // clear cause.
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (ticks < 5 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            sawTicks = ticks >= 5;
            return QThread::currentThread();
        });
        // Runs after the co_await, so it records the thread on which the coroutine was resumed. It
        // must be the test thread and not the worker that produced the result.
        resumedOn = QThread::currentThread();
    }());
    EXPECT_NE(workerThread, QThread::currentThread());
    EXPECT_EQ(resumedOn, QThread::currentThread());
    EXPECT_TRUE(sawTicks);
}

TEST_F(DatabaseTest, TransactionHoldsTheWriterAcrossAwaitsAndWritesQueueBehindIt)
{
    bool queuedDone = false;
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write(insertItem(QStringLiteral("a")));
        // The lambda has a name because its coroutine reaches the captures through the closure,
        // which therefore has to live until the task has been awaited.
        auto queuedBody = [&]() -> QCoro::Task<void> {
            co_await db_->write(insertItem(QStringLiteral("b")));
            queuedDone = true;
        };
        // A QCoro task starts running when it is called, so the write of "b" is already waiting
        // before the sleep begins. Awaiting it here instead would never end: it waits for the
        // commit that this coroutine reaches only later.
        auto queued = queuedBody();
        // Gives the queued write time to finish if it wrongly could; without the pause queuedDone
        // might be false merely because nothing had run yet.
        co_await QCoro::sleepFor(150ms);
        EXPECT_FALSE(queuedDone);
        // Readers see only what was committed.
        EXPECT_EQ(co_await db_->read([](Connection& c) { return countRows(c, "items"); }), 0);
        EXPECT_EQ(co_await tx.read([](Connection& c) { return countRows(c, "items"); }), 1);
        // "c" is asked for after "b" but belongs to the transaction that holds the writer, so it
        // gets the lower id. The final order a, c, b depends on this line.
        co_await tx.write(insertItem(QStringLiteral("c")));
        co_await tx.commit();
        co_await std::move(queued);
    }());
    EXPECT_TRUE(queuedDone);
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
}

TEST_F(DatabaseTest, SelectWithReturningQueuesOnTheWriter)
{
    // On a reader this insert would wait for the transaction's lock and time
    // out; on the writer it waits its turn.
    db_ = nullptr;
    // The old database is destroyed before the same file is opened again. The limit is now 200 ms,
    // shorter than the 500 ms for which the transaction is held below, so an insert that waited on
    // SQLite's lock would run out of time before the commit.
    db_ = test::openDatabase(path_, 200ms);
    std::vector<qint64> ids;
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write(insertItem(QStringLiteral("first")));
        auto returningBody = [&]() -> QCoro::Task<void> {
            ids = co_await db_->select<qint64>(QStringLiteral("INSERT INTO items (name) VALUES ('second') RETURNING id"),
                                               {}, test::firstInt);
        };
        auto returning = returningBody();
        co_await QCoro::sleepFor(500ms);
        co_await tx.commit();
        co_await std::move(returning);
    }());
    // "first" took id 1 inside the transaction. An id of 2 shows that the returning insert ran
    // after that commit and on top of its row.
    EXPECT_EQ(ids, std::vector<qint64>({2}));
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(DatabaseTest, ASelectGoesToTheWriterByWhatItDoesNotByTheWordsInIt)
{
    // While a transaction holds the writer, a select that only reads answers
    // from a reader; one that writes waits its turn on the writer.
    std::vector<QString> words;
    std::vector<qint64> ids;
    bool wordsBeforeCommit = false;
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write(insertItem(QStringLiteral("first")));
        auto writingBody = [&]() -> QCoro::Task<void> {
            ids = co_await db_->select<qint64>(QStringLiteral("insert into items (name) values ('second') returning id"),
                                               {}, test::firstInt);
        };
        // Started but not awaited: this statement writes, so it has to stay queued while the plain
        // select below is answered.
        auto writing = writingBody();
        // The literal contains the word RETURNING, yet the statement only reads. Sent to the
        // writer, it would wait for a commit that this same coroutine performs two steps later,
        // and neither would ever finish.
        words = co_await db_->select<QString>(QStringLiteral("SELECT 'RETURNING' AS word"), {},
                                              [](const Statement& s) { return s.columnText(0); });
        // The transaction being still open at this point proves that the answer did not need the
        // writer.
        wordsBeforeCommit = tx.isOpen();
        co_await tx.commit();
        co_await std::move(writing);
    }());
    EXPECT_TRUE(wordsBeforeCommit);
    EXPECT_EQ(words, std::vector<QString>({QStringLiteral("RETURNING")}));
    EXPECT_EQ(ids, std::vector<qint64>({2}));
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(DatabaseTest, AWriteThroughReadFailsAndChangesNothing)
{
    // Three kinds of change: an insert with a bound value, a delete, and a change of the schema.
    const std::function<void(Connection&)> writes[] = {
        insertItem(QStringLiteral("through a reader")),
        [](Connection& c) { c.execute(QStringLiteral("DELETE FROM other")); },
        [](Connection& c) { c.execute(QStringLiteral("CREATE TABLE made_by_a_reader (id INTEGER)")); },
    };
    // Puts a row into other so that the DELETE has something to remove; on an empty table a delete
    // that got through would look the same as one that was refused.
    runTask(db_->execute(QStringLiteral("INSERT INTO other (v) VALUES ('kept')")));
    for (std::size_t i = 0; i < std::size(writes); ++i) {
        SCOPED_TRACE(i);
        try {
            runTask(db_->read(writes[i]));
            ADD_FAILURE() << "a reader wrote";
        } catch (const DatabaseStateException& e) {
            // The message has to name write(), so that the caller learns which method to use
            // instead.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("write()"))) << e.what();
        }
    }
    EXPECT_EQ(count("items"), 0);
    EXPECT_EQ(count("other"), 1);
    // The table must not exist, so counting its rows would throw. Its absence is checked through
    // sqlite_schema, where a created table would have an entry.
    EXPECT_EQ(runTask(db_->read([](Connection& c) {
                  return *c.queryInt64(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'made_by_a_reader'"));
              })),
              0);
}

TEST_F(DatabaseTest, WatchRunsAgainAfterCommitButNotAfterRollback)
{
    // The counter is shared with the query closure by value, so it lives as long as either holder.
    // It is atomic because the query runs on a worker while the test thread reads it.
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto watch = db_->watch<qint64>({WatchedTable::undeclared(QStringLiteral("items"))}, [runs](Connection& c) {
        ++*runs;
        return countRows(c, "items");
    });
    // Waiting for the first result fixes the starting point at one run; otherwise a commit could
    // fall together with the initial run and blur the counts below.
    ASSERT_TRUE(waitUntil([&] { return watch->value().has_value(); }));
    EXPECT_EQ(*watch->value(), 0);

    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write(insertItem(QStringLiteral("rolled back")));
        co_await tx.rollback();
    }());
    // This one does commit, but to a table the watch did not name, so it must not cause a run
    // either.
    runTask(db_->execute(QStringLiteral("INSERT INTO other (v) VALUES ('unrelated')")));
    ASSERT_TRUE(test::flushPostedEvents());
    EXPECT_EQ(*runs, 1);
    // A stray run still on its way shows in the count after the next commit.

    QSignalSpy updated(watch.get(), &WatchQuery::updated);
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write(insertItem(QStringLiteral("kept")));
        co_await tx.commit();
    }());
    ASSERT_TRUE(waitUntil([&] { return updated.count() > 0; }));
    EXPECT_EQ(*watch->value(), 1);
    // Two runs in all: the initial one and the one after the commit of "kept". A run set off by
    // the rollback or by the insert into other would make it three.
    EXPECT_EQ(*runs, 2);
}

// A holder of rows read earlier must hear of a commit before the writer goes
// on, or an older read landing just after the write would pass for current.
TEST_F(DatabaseTest, AWatchIsToldOfACommitOnItsTablesBeforeTheWriterGoesOn)
{
    auto watch = db_->watch<qint64>({WatchedTable::undeclared(QStringLiteral("items"))},
                                    [](Connection& c) { return countRows(c, "items"); });
    ASSERT_TRUE(waitUntil([&] { return watch->value().has_value(); }));
    // Counts tablesTouched, which is sent for the commit itself, unlike updated, which has to wait
    // for a new result.
    int told = 0;
    QObject::connect(watch.get(), &WatchQuery::tablesTouched, [&told] { ++told; });

    // Here told is the number of signals expected by the time the write has returned, not at some
    // later moment.
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> write;
        int told;
    };
    // Two statements name items without matching a row, and the insert into other makes the commit
    // a real one. The watch must go by rows changed, not by the tables a statement mentions.
    const std::function<void(Connection&)> matchNothingBesideOther = [](Connection& c) {
        c.execute(QStringLiteral("UPDATE items SET name = 'x' WHERE name = 'none'"));
        c.execute(QStringLiteral("DELETE FROM items WHERE name = 'none'"));
        c.execute(QStringLiteral("INSERT INTO other (v) VALUES ('elsewhere')"));
    };
    const SqlParams one{QStringLiteral("one")};
    const std::vector<Case> cases{
        {"a write of its own", [&]() -> QCoro::Task<void> {
             auto insert = insertItem(QStringLiteral("one"));
             co_await db_->write(insert);
         }, 1},
        {"a statement", [&]() -> QCoro::Task<void> {
             co_await db_->execute(QStringLiteral("INSERT INTO items (name) VALUES ('two')"));
         }, 1},
        {"a committed transaction", [&]() -> QCoro::Task<void> {
             // Two rows go into items within one transaction, and the watch is still told once, at
             // the commit.
             DatabaseTransaction tx = co_await db_->beginTransaction();
             auto three = insertItem(QStringLiteral("three"));
             co_await tx.write(three);
             auto four = insertItem(QStringLiteral("four"));
             co_await tx.write(four);
             co_await tx.commit();
         }, 1},
        {"a rolled back transaction", [&]() -> QCoro::Task<void> {
             DatabaseTransaction tx = co_await db_->beginTransaction();
             auto gone = insertItem(QStringLiteral("gone"));
             co_await tx.write(gone);
             co_await tx.rollback();
         }, 0},
        {"another table", [&]() -> QCoro::Task<void> {
             co_await db_->execute(QStringLiteral("INSERT INTO other (v) VALUES ('unrelated')"));
         }, 0},
        {"writes that match no row, beside a change elsewhere", [&]() -> QCoro::Task<void> {
             co_await db_->write(matchNothingBesideOther);
         }, 0},
        {"a cached statement that changed rows once and then none", [&]() -> QCoro::Task<void> {
             // The first run removes the row "one" that the first case inserted, and the second
             // finds nothing, so the expected total is 1. The cases therefore depend on their
             // order. The same text and parameters are used twice so that the statement is run
             // again from the cache.
             co_await db_->execute(QStringLiteral("DELETE FROM items WHERE name = ?"), one);
             co_await db_->execute(QStringLiteral("DELETE FROM items WHERE name = ?"), one);
         }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told = 0;
        // Reads told directly after the co_await, in the same coroutine. Checking only after
        // runTask had gone back through the event loop could also count a signal that came too
        // late.
        auto toldOnReturn = [&]() -> QCoro::Task<int> {
            co_await c.write();
            co_return told;
        };
        EXPECT_EQ(runTask(toldOnReturn()), c.told);
    }
}

TEST_F(DatabaseTest, AConsumerThatConnectsRightAfterWatchHearsTheFirstResult)
{
    // An unwatched read first, so the readers are warm and a run could end
    // before watch() returns.
    EXPECT_EQ(count("items"), 0);
    const WatchedTables items{WatchedTable::undeclared(QStringLiteral("items"))};
    auto watch = db_->watch<qint64>(items, [](Connection& c) { return countRows(c, "items"); });
    // The spy can connect only once watch() has returned, so a result announced inside that call
    // would be lost to it. Together with the empty value checked next, this pins down that the
    // first result is told later.
    QSignalSpy updated(watch.get(), &WatchQuery::updated);
    EXPECT_FALSE(watch->value().has_value()); // nothing told inside watch()
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 1; }));
    EXPECT_EQ(watch->value(), 0);

    // A failure too: on a closed database the first run fails at once.
    runTask(db_->close());
    auto closed = db_->watch<qint64>(items, [](Connection& c) { return countRows(c, "items"); });
    QSignalSpy failed(closed.get(), &WatchQuery::failed);
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_TRUE(closed->errorText().contains(QLatin1String("database closed"))) << closed->errorText().toStdString();
    // Already closed above; with db_ empty, TearDown skips its own close().
    db_.reset();
}

TEST_F(DatabaseTest, AWatchOnATableThatDoesNotExistFails)
{
    // The misspelt name is intended. The query itself reads the existing table items and would
    // succeed, so the failure can come only from checking the watched name, and the error text
    // must repeat it.
    auto watch = db_->watch<qint64>({WatchedTable::undeclared(QStringLiteral("itmes"))},
                                    [](Connection& c) { return countRows(c, "items"); });
    QSignalSpy failed(watch.get(), &WatchQuery::failed);
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    EXPECT_TRUE(watch->errorText().contains(QLatin1String("itmes"))) << watch->errorText().toStdString();
    EXPECT_FALSE(watch->value().has_value());
}

TEST_F(DatabaseTest, AWatchOnADeclaredTableRunsAgainAfterItsWrites)
{
    // The songs table comes from the database's own schema, not from the SQL of this fixture, and
    // is named by its declaration instead of by a string.
    auto watch = db_->watch<qint64>({SongsTable::info()}, [](Connection& c) { return countRows(c, "songs"); });
    QSignalSpy updated(watch.get(), &WatchQuery::updated);
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 1; }));
    runTask(db_->execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'One')")));
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 2; }));
    EXPECT_EQ(watch->value(), 1);
}

TEST_F(DatabaseTest, AWatchAskedForChangesOnlyStaysQuietWhileItsValueStaysTheSame)
{
    runTask(db_->write(insertItem(QStringLiteral("a"))));
    const WatchedTables items{WatchedTable::undeclared(QStringLiteral("items"))};
    auto query = [](Connection& c) { return countRows(c, "items"); };
    // The first watch reports each run and acts as the clock: once it has updated twice, the write
    // that leaves the count unchanged has been processed. The second watch runs the same query and
    // must stay silent for it.
    auto every = db_->watch<qint64>(items, query);
    auto changes = db_->watch<qint64>(items, query, WatchOptions{.emitOnlyChanges = true});
    QSignalSpy everyRun(every.get(), &WatchQuery::updated);
    QList<qint64> told;
    // Keeps the values and not just a number of signals, so a repeated value would be visible in
    // the list.
    QObject::connect(changes.get(), &WatchQuery::updated, [&] { told << *changes->value(); });
    ASSERT_TRUE(waitUntil([&] { return everyRun.count() == 1 && told.size() == 1; }));

    runTask(db_->execute(QStringLiteral("UPDATE items SET name = 'b'"))); // the count stays 1
    ASSERT_TRUE(waitUntil([&] { return everyRun.count() == 2; }));

    // The next change is told after whatever the quiet run told: only it.
    runTask(db_->write(insertItem(QStringLiteral("c"))));
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty() && told.last() == 2; }));
    // One row at first, then two. Had the rename been told as well, the list would read 1, 1, 2.
    EXPECT_EQ(told, (QList<qint64>{1, 2}));
    EXPECT_EQ(changes->value(), 2);
}

TEST_F(DatabaseTest, EveryRunOfACachedWritingStatementWakesTheWatches)
{
    // execute() keeps the statement prepared; SQLite names its table only
    // when it is compiled, the first time.
    auto watch = db_->watch<qint64>({WatchedTable::undeclared(QStringLiteral("items"))},
                                    [](Connection& c) { return countRows(c, "items"); });
    QSignalSpy updated(watch.get(), &WatchQuery::updated);
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 1; }));
    // Each pass waits for its own update before the next insert, so that commits cannot merge into
    // one run. For i = 1 that means two updates, the initial one and this one, and a count of 1.
    for (int i = 1; i <= 3; ++i) {
        runTask(db_->execute(QStringLiteral("INSERT INTO items (name) VALUES (?)"), {QStringLiteral("n%1").arg(i)}));
        ASSERT_TRUE(waitUntil([&] { return updated.count() == i + 1; })) << i;
        EXPECT_EQ(watch->value(), i);
    }
}

TEST_F(DatabaseTest, WatchSeesRowsRemovedByACascadeIntoAWithoutRowidTable)
{
    runTask(db_->write([](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO parent (id) VALUES (1)"));
        c.execute(QStringLiteral("INSERT INTO child (parent_id, k) VALUES (1, 'a'), (1, 'b')"));
    }));
    // Uses the form of watch() that takes SQL, parameters, watched tables and a row mapper, so its
    // value is a list of rows and not a single number.
    auto watch = db_->watch<QString>(
        QStringLiteral("SELECT k FROM child ORDER BY k"), {}, {WatchedTable::undeclared(QStringLiteral("child"))},
        RowMapper<QString>([](const Statement& s) { return s.columnText(s.columnIndex(QStringLiteral("k"))); }));
    ASSERT_TRUE(waitUntil([&] { return watch->value().has_value(); }));
    EXPECT_EQ(watch->value()->size(), 2u);

    QSignalSpy updated(watch.get(), &WatchQuery::updated);
    // The statement names only parent; both child rows go through ON DELETE CASCADE, which needs
    // foreign keys switched on for the writer. The watch on child must notice although no
    // statement mentions that table.
    runTask(db_->execute(QStringLiteral("DELETE FROM parent WHERE id = ?"), {qint64(1)}));
    ASSERT_TRUE(waitUntil([&] { return updated.count() > 0; }));
    EXPECT_TRUE(watch->value()->empty());
}

TEST_F(DatabaseTest, ManyCommitsWhileAWatchRunsEndWithTheLatestResult)
{
    auto watch = db_->watch<qint64>({WatchedTable::undeclared(QStringLiteral("items"))}, [](Connection& c) { return countRows(c, "items"); });
    for (int i = 0; i < 20; ++i) {
        runTask(db_->write(insertItem(QStringLiteral("n%1").arg(i))));
    }
    // How often the query runs is left open, as commits may arrive while a run is under way. What
    // counts is that the last commit is not missed and the value settles at 20.
    EXPECT_TRUE(waitUntil([&] { return watch->value() == 20; }));
}

TEST_F(DatabaseTest, AWriteQueuedBehindATransactionUsesTheReplacementPool)
{
    // The pool can be replaced (damage, repair) while writes wait their turn.
    bool commitRefused = false;
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write(insertItem(QStringLiteral("in the old pool")));
        auto queuedBody = [&]() -> QCoro::Task<void> { co_await db_->write(insertItem(QStringLiteral("in the new pool"))); };
        // Queued while the old pool is still in use, so this write must not hold on to that pool's
        // connection until its turn comes.
        auto queued = queuedBody();
        // Replaces the pool under an open transaction. The commit must then throw instead of
        // appearing to succeed, and the row written on the old connection is lost with it.
        co_await db_->executor().replaceDelegate();
        try {
            co_await tx.commit();
        } catch (const DatabaseStateException&) {
            commitRefused = true;
        }
        co_await std::move(queued);
    }());
    EXPECT_TRUE(commitRefused);
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("in the new pool")}));
}

TEST_F(DatabaseTest, DroppedTransactionRollsBackAndFreesTheWriter)
{
    runTask([&]() -> QCoro::Task<void> {
        {
            // The inner scope ends without commit() or rollback(), so undoing the insert is left
            // to the destructor. A destructor cannot co_await, which is why the write that follows
            // matters: it shows that the writer does become free again.
            DatabaseTransaction tx = co_await db_->beginTransaction();
            co_await tx.write(insertItem(QStringLiteral("lost")));
        }
        co_await db_->write(insertItem(QStringLiteral("after")));
    }(), 10s);
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("after")}));
}

TEST_F(DatabaseTest, NestedTransactionsJoinTheOuterOne)
{
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write(insertItem(QStringLiteral("outer")));
        {
            // A level inside the outer transaction, at depth 1. Rolling it back removes only
            // "undone"; "outer" stays and the outer transaction goes on.
            DatabaseTransaction undone = co_await tx.begin();
            EXPECT_EQ(undone.depth(), 1);
            co_await undone.write(insertItem(QStringLiteral("undone")));
            co_await undone.rollback();
        }
        // The helper form commits the nested level when its body returns, so "nested" becomes part
        // of the outer transaction.
        co_await tx.transaction([](DatabaseTransaction& nested) -> QCoro::Task<void> {
            co_await nested.write(insertItem(QStringLiteral("nested")));
        });
        // Left open on purpose: the outer level may not be committed while a level inside it is
        // unfinished. The refusal must not end the transaction, since committing the inner level
        // and then the outer one has to work afterwards.
        DatabaseTransaction open = co_await tx.begin();
        bool refused = false;
        try {
            co_await tx.commit();
        } catch (const DatabaseStateException&) {
            refused = true;
        }
        EXPECT_TRUE(refused);
        co_await open.commit();
        co_await tx.commit();
    }());
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("outer"), QStringLiteral("nested")}));
}

TEST_F(DatabaseTest, TransactionHelperCommitsOnReturnAndRollsBackOnThrow)
{
    // The body's return value is handed through by the helper, which commits first; 7 merely has
    // to come back unchanged.
    const int value = runTask(db_->transaction([](DatabaseTransaction& tx) -> QCoro::Task<int> {
        co_await tx.write(insertItem(QStringLiteral("kept")));
        co_return 7;
    }));
    EXPECT_EQ(value, 7);
    // The caller must get the body's own exception, not a database error put in its place, and
    // "dropped" must be gone.
    EXPECT_THROW(runTask(db_->transaction([](DatabaseTransaction& tx) -> QCoro::Task<void> {
                     co_await tx.write(insertItem(QStringLiteral("dropped")));
                     throw std::runtime_error("body failed");
                 })),
                 std::runtime_error);
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("kept")}));
}

TEST_F(DatabaseTest, AYieldingTransactionLetsAWaitingWriteGoFirstAndCommitsOnce)
{
    int attempts = 0;
    bool likeDone = false;
    std::optional<QCoro::Task<void>> like;
    qint64 seenByReaderInRetry = -1;
    // Starts an independent write that competes with the yielding transaction; it needs the
    // writer, so it cannot finish while an attempt holds it.
    auto likeBody = [&]() -> QCoro::Task<void> {
        co_await db_->write(insertItem(QStringLiteral("like")));
        likeDone = true;
    };
    auto body = [&](DatabaseTransaction& tx) -> QCoro::Task<void> {
        ++attempts;
        if (attempts == 2) {
            // The like is committed; the rolled-back pages never were.
            seenByReaderInRetry = co_await db_->read([](Connection& c) { return countRows(c, "items"); });
        }
        // In attempt 1 nothing waits at pages 0 and 1. The like is started during page 1, so the
        // yield at page 2 ends the attempt and rolls back page-0 and page-1. The like commits, and
        // attempt 2 writes all three pages from the start. Since a body can run more than once,
        // whatever it changes outside the database has to allow for that.
        for (int page = 0; page < 3; ++page) {
            tx.yieldToWaitingWrites();
            // The optional also serves as a marker that the like has been started, so the second
            // attempt does not start another.
            if (page == 1 && !like) {
                like.emplace(likeBody());
            }
            co_await tx.write(insertItem(QStringLiteral("page-%1").arg(page)));
        }
    };
    // The 2 is the number of times the transaction may give way. Only one is used here, hence two
    // attempts.
    runTask(db_->yieldingTransaction(body, 2));
    runTask(std::move(*like));
    EXPECT_TRUE(likeDone);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(seenByReaderInRetry, 1);
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("like"), QStringLiteral("page-0"), QStringLiteral("page-1"),
                                        QStringLiteral("page-2")}));
}

TEST_F(DatabaseTest, AYieldingTransactionHoldsTheWriterOnceItsYieldsAreSpent)
{
    int attempts = 0;
    std::vector<QCoro::Task<void>> waiting;
    auto body = [&](DatabaseTransaction& tx) -> QCoro::Task<void> {
        ++attempts;
        // With one yield allowed, attempt 1 queues write-1 at page 0 and gives way at page 1, so
        // write-1 commits. Attempt 2 queues write-2, but its yield at page 1 no longer gives way,
        // so page-2-0 and page-2-1 commit before write-2. Without such a limit, a steady stream of
        // writes could keep the transaction from ever finishing.
        for (int page = 0; page < 2; ++page) {
            tx.yieldToWaitingWrites();
            if (page == 0) {
                // Every attempt finds a write waiting behind it.
                waiting.push_back(db_->write(insertItem(QStringLiteral("write-%1").arg(attempts))));
            }
            co_await tx.write(insertItem(QStringLiteral("page-%1-%2").arg(attempts).arg(page)));
        }
    };
    runTask(db_->yieldingTransaction(body, 1));
    // The tasks have been running since they were created; awaiting them here makes sure both
    // writes are done before the rows are compared.
    for (QCoro::Task<void>& write : waiting) {
        runTask(std::move(write));
    }
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("write-1"), QStringLiteral("page-2-0"),
                                        QStringLiteral("page-2-1"), QStringLiteral("write-2")}));
}

TEST_F(DatabaseTest, OnlyTheOutermostLevelOfAYieldingAttemptGivesWay)
{
    // A plain transaction, a nested one inside a yielding attempt, and a
    // yielding attempt that fails for its own reasons: none starts again.
    std::vector<QCoro::Task<void>> waiting;
    runTask(db_->transaction([&](DatabaseTransaction& tx) -> QCoro::Task<void> {
        // The write is already waiting when the yield is called, so there is someone to give way
        // to. A plain transaction ignores that and commits "plain" first.
        waiting.push_back(db_->write(insertItem(QStringLiteral("after-plain"))));
        tx.yieldToWaitingWrites();
        co_await tx.write(insertItem(QStringLiteral("plain")));
    }));
    int attempts = 0;
    runTask(db_->yieldingTransaction(
        [&](DatabaseTransaction& tx) -> QCoro::Task<void> {
            ++attempts;
            co_await tx.transaction([&](DatabaseTransaction& nested) -> QCoro::Task<void> {
                // Only the first attempt queues a write. With nobody waiting in the second, its
                // outer yield returns and the attempt can commit.
                if (attempts == 1) {
                    waiting.push_back(db_->write(insertItem(QStringLiteral("after-nested"))));
                }
                // A write is waiting, but a nested level does not give way, so nested-1 is still
                // written. The outer yield after it ends the attempt and takes nested-1 along,
                // which is why only nested-2 is in the result.
                nested.yieldToWaitingWrites();
                co_await nested.write(insertItem(QStringLiteral("nested-%1").arg(attempts)));
            });
            tx.yieldToWaitingWrites();
        },
        2));
    EXPECT_EQ(attempts, 2);
    int failing = 0;
    // Two yields are allowed, yet an exception from the body is not a yield: the body runs once,
    // its row is rolled back and the error reaches the caller.
    EXPECT_THROW(runTask(db_->yieldingTransaction(
                     [&](DatabaseTransaction& tx) -> QCoro::Task<void> {
                         ++failing;
                         co_await tx.write(insertItem(QStringLiteral("failed")));
                         throw std::runtime_error("body failed");
                     },
                     2)),
                 std::runtime_error);
    EXPECT_EQ(failing, 1);
    for (QCoro::Task<void>& write : waiting) {
        runTask(std::move(write));
    }
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("plain"), QStringLiteral("after-plain"),
                                        QStringLiteral("after-nested"), QStringLiteral("nested-2")}));
}

TEST_F(DatabaseTest, AFailedWriteLeavesNothingHalfWritten)
{
    runTask(db_->write(insertItem(QStringLiteral("dup"))));
    try {
        // Both inserts share one write(), so they stand or fall together. "fresh" succeeds on its
        // own, and the UNIQUE error on "dup" must undo it as well.
        runTask(db_->write([](Connection& c) {
            insertItem(QStringLiteral("fresh"))(c);
            insertItem(QStringLiteral("dup"))(c);
        }));
        ADD_FAILURE() << "the duplicate was accepted";
    } catch (const SqliteException& e) {
        EXPECT_EQ(e.primaryCode(), 19); // SQLITE_CONSTRAINT
    }
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("dup")}));
}

TEST_F(DatabaseTest, StatementsAfterTheTransactionEndedUnderneathAreRefused)
{
    bool refused = false;
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write(insertItem(QStringLiteral("first")));
        // Ends the SQLite transaction behind the back of the transaction object. The connection is
        // then in autocommit mode, where the next insert would be committed at once and by itself;
        // that is why further statements have to be refused.
        co_await tx.write([](Connection& c) { c.execute(QStringLiteral("ROLLBACK")); });
        try {
            co_await tx.write(insertItem(QStringLiteral("would commit alone")));
        } catch (const DatabaseStateException&) {
            refused = true;
        }
        try {
            // Whether this throws is not the point here, so any outcome is accepted. What matters
            // is the write after it, which succeeds only if the broken transaction has let go of
            // the writer.
            co_await tx.commit();
        } catch (...) {
        }
        co_await db_->write(insertItem(QStringLiteral("writer is free")));
    }());
    EXPECT_TRUE(refused);
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("writer is free")}));
}

TEST_F(DatabaseTest, ExclusiveUseMayNotLeaveATransactionOpen)
{
    // The body itself succeeds but leaves its BEGIN open, which is reported as a state error, and
    // the insert is not kept.
    EXPECT_THROW(runTask(db_->exclusive([](Connection& c) {
                     c.execute(QStringLiteral("BEGIN"));
                     insertItem(QStringLiteral("left open"))(c);
                 })),
                 DatabaseStateException);
    // Here a statement fails while the transaction is open. The caller must see the SQL error, the
    // actual cause, and not the complaint about the open transaction.
    EXPECT_THROW(runTask(db_->exclusive([](Connection& c) {
                     c.execute(QStringLiteral("BEGIN"));
                     insertItem(QStringLiteral("failed inside"))(c);
                     c.execute(QStringLiteral("INSERT INTO no_such_table VALUES (1)"));
                 })),
                 SqliteException);
    // An open transaction left on the connection would get in the way of this write or bring back
    // the earlier rows. "next" standing alone rules out both.
    runTask(db_->write(insertItem(QStringLiteral("next"))));
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("next")}));
}

TEST_F(DatabaseTest, DataVersionChangesWhenAnotherConnectionCommits)
{
    const qint64 before = runTask(db_->readDataVersion());
    // With no commit in between the number must repeat. SQLite's data version can be compared only
    // between readings on the same connection, so the two calls may not answer from different
    // ones.
    EXPECT_EQ(runTask(db_->readDataVersion()), before);
    // Opened directly on the file and outside the pool, so the database learns of this commit only
    // through the file, as it would with another process.
    auto other = Connection::open(path_);
    other->execute(QStringLiteral("INSERT INTO other (v) VALUES ('from elsewhere')"));
    EXPECT_NE(runTask(db_->readDataVersion()), before);
}

TEST_F(DatabaseTest, CleanupCheckOpensAndReportsTheRebaseFlag)
{
    // The answer is the flag, not whether opening worked: false after a normal opening, and true
    // once the flag has been set.
    EXPECT_FALSE(runTask(db_->ensureOpenedForCleanup()));
    db_->setPathRebaseFailed(true);
    EXPECT_TRUE(runTask(db_->ensureOpenedForCleanup()));
}

TEST_F(DatabaseTest, ClosedDatabaseRefusesEverything)
{
    auto watch = db_->watch<qint64>({WatchedTable::undeclared(QStringLiteral("items"))}, [](Connection& c) { return countRows(c, "items"); });
    ASSERT_TRUE(waitUntil([&] { return watch->value().has_value(); }));
    runTask(db_->close());
    try {
        runTask(db_->read([](Connection& c) { return countRows(c, "items"); }));
        ADD_FAILURE() << "read after close";
    } catch (const DatabaseStateException& e) {
        // The exact text is compared, as it is what the caller gets to see.
        EXPECT_STREQ(e.what(), "database closed");
    }
    EXPECT_THROW(runTask(db_->write(insertItem(QStringLiteral("x")))), DatabaseStateException);
    EXPECT_THROW(runTask(db_->beginTransaction()), DatabaseStateException);
    // A refresh after closing must neither crash nor clear what was read before: after pending
    // events are flushed the watch still holds its last value, 0. The watch is declared in this
    // test and so outlives db_, which is reset below.
    watch->refresh();
    ASSERT_TRUE(test::flushPostedEvents());
    EXPECT_EQ(watch->value(), 0);
    db_.reset();
}

TEST(DatabaseClosed, EnsureOpenAfterCloseTouchesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("never.sqlite"));
    // Built without the fixture, whose SetUp would already have opened a database. Creating the
    // object must not open anything, since the file may not exist at the end of the test.
    TarloDatabase db(std::make_unique<ReopeningExecutor>(test::executorOptions(path)));
    runTask(db.close());
    EXPECT_THROW(runTask(db.executor().ensureOpen()), DatabaseStateException);
    // SQLite creates a missing file when it opens and writes it, so the missing file shows that
    // ensureOpen() was refused before it got that far.
    EXPECT_FALSE(QFile::exists(path));
}

// Records what passes through the chain; refuses writes when asked.
class RecordingInterceptor : public DatabaseInterceptor {
public:
    // The scope pointer is kept only to compare identity; it does not own the scope and must not
    // be followed once the operation is over.
    struct Seen {
        OperationKind kind;
        quint64 transactionId;
        int depth;
        const OperationScope* scope;
    };

    // Notes the operation first, so refused ones are recorded too, and then either throws or
    // passes the connection on. Without the call to next() the operation does not happen. The lock
    // covers just the push and is released before next(), so it is not held while the operation
    // runs.
    void intercept(const OperationInfo& op, Connection& connection, const Next& next) override
    {
        {
            std::lock_guard lock(mutex);
            seen.push_back({op.kind, op.transactionId, op.depth, op.scope.get()});
        }
        // Goes by kind alone, so refuseCommits would also stop the commit of a nested level.
        if ((refuseWrites && op.kind == OperationKind::Write) || (refuseCommits && op.kind == OperationKind::Commit)) {
            throw std::runtime_error("refused");
        }
        next(connection);
    }

    void operationFailed(const OperationInfo& op, const std::exception_ptr&) override { ++failures; }

    std::mutex mutex;
    std::vector<Seen> seen;
    std::atomic<bool> refuseWrites = false;
    std::atomic<bool> refuseCommits = false;
    int failures = 0;
};

TEST_F(DatabaseTest, InterceptorsSeeEveryOperationWithItsTransactionAndScope)
{
    auto recorder = std::make_shared<RecordingInterceptor>();
    // Added after SetUp has created the tables, so the list starts empty and the first entry is
    // the Begin below.
    db_->addInterceptor(recorder);
    auto scope = std::make_shared<OperationScope>();
    quint64 id = 0;
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction(scope);
        id = tx.id();
        co_await tx.write(insertItem(QStringLiteral("x")));
        DatabaseTransaction nested = co_await tx.begin();
        co_await nested.commit();
        co_await tx.commit();
    }());
    ASSERT_EQ(recorder->seen.size(), 5u);
    // The nested level has its own Begin and Commit between those of the outer one, so the order
    // is outer Begin, Write, nested Begin, nested Commit, outer Commit. All five carry the scope
    // given to beginTransaction(), including the two of the nested level, which was not given one
    // itself.
    const OperationKind kinds[] = {OperationKind::Begin, OperationKind::Write, OperationKind::Begin,
                                   OperationKind::Commit, OperationKind::Commit};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(recorder->seen[i].kind, kinds[i]) << i;
        EXPECT_EQ(recorder->seen[i].scope, scope.get()) << i;
    }
    EXPECT_EQ(recorder->seen[0].transactionId, id);
    EXPECT_EQ(recorder->seen[2].depth, 1);

    recorder->refuseWrites = true;
    // The refusal must come out of write() as the interceptor's own exception and be reported to
    // operationFailed() once. The read in itemNames() still works, as reads are not refused.
    EXPECT_THROW(runTask(db_->write(insertItem(QStringLiteral("refused")))), std::runtime_error);
    EXPECT_EQ(recorder->failures, 1);
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("x")}));
}

TEST_F(DatabaseTest, ARefusedCommitKeepsNothingAndFreesTheWriter)
{
    auto recorder = std::make_shared<RecordingInterceptor>();
    recorder->refuseCommits = true;
    db_->addInterceptor(recorder);
    bool refused = false;
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write(insertItem(QStringLiteral("not committed")));
        try {
            co_await tx.commit();
        } catch (const std::runtime_error&) {
            refused = true;
        }
        // The commit threw, yet the transaction counts as over and cannot be tried again. Its row
        // must be gone, which the list with "next" alone confirms.
        EXPECT_FALSE(tx.isOpen());
    }());
    EXPECT_TRUE(refused);
    recorder->refuseCommits = false;
    runTask(db_->write(insertItem(QStringLiteral("next"))));
    EXPECT_EQ(itemNames(), QStringList({QStringLiteral("next")}));
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

// Refused on the first statement, before the set-up of the connection could
// switch the journal mode: the file of the newer release stays as it was.
TEST(DatabaseOfANewerRelease, IsRefusedThroughTheDatabaseAndLeftByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
    {
        // The block closes this connection before the file is read, so the bytes taken as the
        // reference are complete and nothing else has the file open.
        auto connection = Connection::open(path);
        connection->execute(QStringLiteral("CREATE TABLE songs (id TEXT PRIMARY KEY); PRAGMA user_version = 150;"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    auto db = test::openDatabase(path);
    bool refused = false;
    try {
        // Opening the object above stands outside the try block; it is this first use that has to
        // reach the file and be refused. The exception must also carry the version found in the
        // file, 150.
        runTask(db->ensureOpenedForCleanup());
    } catch (const SchemaFromNewerReleaseException& e) {
        refused = e.storedVersion() == 150;
    }
    EXPECT_TRUE(refused);
    runTask(db->close());

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Switching a database to WAL changes bytes in its file header, so a set-up that ran before
    // the version check would show here even if the side file had been removed on closing.
    EXPECT_EQ(file.readAll(), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
}

} // namespace
} // namespace tarlo
