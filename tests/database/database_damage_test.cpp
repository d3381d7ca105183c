/*
 * Damages a real SQLite file, or sets the verdict of the file check by hand, and follows what the
 * database does next: check the file, publish the damage, write a JSON marker beside the file and
 * refuse later calls. The tests that open a database pass the options of a CheckCounter to
 * openWith, so that they can count, hold or replace the check. After a failed statement they wait
 * on damageListenable, because the caller has its error before the verdict is in. The remaining
 * tests call the file check, the marker functions and the report text directly. Database and
 * marker share one temporary directory per test, so tests that loop over cases clear what the last
 * case left.
 */
#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "common/ordered_json.h"
#include "database/database_damage.h"
#include "database/database_damage_interceptor.h"
#include "database/database_damage_monitor.h"
#include "database/sqlite/sqlite_error.h"
#include "database/tarlo_database.h"
#include "database_test_support.h"
#include "support/task_runner.h"
#include "support/file_bytes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <memory>

#include <qcoro/qcorotimer.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Replaces the whole content of the file. The bytes are flushed when the QFile is destroyed on
// return, so a caller can read them back at once. A failed assertion leaves only this helper; the
// calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Counts the file checks and can hold them until the test lets them go.
struct CheckCounter {
    std::atomic<int> calls = 0;
    // Left empty, it holds nothing.
    std::function<bool()> holdUntil;
    // When set, this is the verdict and the file is not looked at.
    std::optional<DamageVerdict> fixed;

    // self must be the shared pointer that owns this object. The check keeps a copy, so the
    // counter lives as long as any monitor that holds these options. The options are not stored
    // here, so no ownership cycle arises.
    DamageMonitorOptions options(std::shared_ptr<CheckCounter> self)
    {
        DamageMonitorOptions options;
        // The path is taken by value so that the coroutine owns it across its suspensions. The
        // captured self lives in the closure instead, so the stored function has to outlive a
        // running check.
        options.checkFile = [self](QString path) -> QCoro::Task<DamageVerdict> {
            // Counted before the hold, so a check that is still being held already shows in calls.
            ++self->calls;
            while (self->holdUntil && !self->holdUntil()) {
                // Polls every 5 ms through the event loop. A blocking wait here could stop the
                // very work that makes holdUntil true.
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(5);
                co_await qCoro(timer).waitForTimeout();
            }
            if (self->fixed) {
                co_return *self->fixed;
            }
            co_return co_await checkDatabaseFile(path);
        };
        return options;
    }
};

// Errors of opening are expected from the first statement and not from here: the test with a file
// full of x calls this outside its try block.
std::unique_ptr<TarloDatabase> openWith(const QString& path, DamageMonitorOptions options)
{
    return std::make_unique<TarloDatabase>(std::make_unique<ReopeningExecutor>(test::executorOptions(path)),
                                           std::move(options));
}

// No row equals the literal, so the WHERE clause drops nothing and the sum has to read the whole
// table, damaged page included. The literal is there to put a URL with credentials into the SQL,
// which the recorded statement must not show.
constexpr char kSumSql[] = "SELECT sum(length(v)) FROM blobs WHERE v <> 'https://h.test/rest/ping?u=bob&p=hunter2'";

qint64 sumOf(TarloDatabase& db)
{
    // An aggregate without GROUP BY gives exactly one row, so at(0) has something to read.
    auto rows = runTask(db.select<qint64>(QString::fromLatin1(kSumSql), {}, test::firstInt));
    return rows.at(0);
}

// Fills a table over many pages, then overwrites its root page in the file
// while the database stays open.
void corruptBlobsTable(TarloDatabase& db, const QString& path)
{
    runTask(db.exclusive([](Connection& c) {
        c.execute(QStringLiteral("CREATE TABLE blobs (id INTEGER PRIMARY KEY, v TEXT NOT NULL)"));
        c.execute(QStringLiteral("CREATE TABLE other (id INTEGER PRIMARY KEY)"));
        // One transaction around the 300 inserts spares a commit for each row. The 300 rows of
        // 1000 characters are more than any SQLite page can hold, so the table spreads beyond its
        // root page.
        c.execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < 300; ++i) {
            executeStatement(c, QStringLiteral("INSERT INTO blobs (v) VALUES (?)"), {QString(1000, QChar(u'a' + i % 26))});
        }
        c.execute(QStringLiteral("COMMIT"));
        // Moves every page from the WAL into the main file. Otherwise readers would find the
        // intact root page in the WAL and not see the overwritten one.
        c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }));
    // The root page number and the page size give the place to overwrite. SQLite counts pages from
    // 1, hence root - 1 below: with root 2 and pages of 4096 bytes, dd skips one block and writes
    // at offset 4096.
    const auto [root, pageSize] = runTask(db.exclusive([](Connection& c) {
        return std::pair(*c.queryInt64(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'blobs'")),
                         *c.queryInt64(QStringLiteral("PRAGMA page_size")));
    }));
    // dd in a process of its own: closing a descriptor of the database
    // file in this process would drop the locks SQLite holds on it.
    const QString garbage = path + QStringLiteral(".garbage");
    // Exactly one page of 0xff bytes. That is no valid b-tree page type, so SQLite reports the
    // page as malformed when it reads it.
    writeAll(garbage, QByteArray(pageSize, '\xff'));
    // conv=notrunc keeps the rest of the file; without it dd would cut the file off after the
    // written page.
    const int rc = QProcess::execute(
        QStringLiteral("dd"), {QStringLiteral("if=") + garbage, QStringLiteral("of=") + path,
                               QStringLiteral("bs=%1").arg(pageSize), QStringLiteral("seek=%1").arg(root - 1),
                               QStringLiteral("count=1"), QStringLiteral("conv=notrunc"), QStringLiteral("status=none")});
    ASSERT_EQ(rc, 0);
    QFile::remove(garbage);
    // A write changes the WAL, so every reader drops its page cache.
    runTask(db.execute(QStringLiteral("INSERT INTO other (id) VALUES (1)")));
}

// Gives each test a directory of its own, so no marker carries over from one test to another.
class DamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
    }

    // Spells out the marker's name on disk, the database path plus ".damage". The tests read and
    // write the marker under this name, so renaming it in the database code has to be matched
    // here.
    QString marker() const { return path_ + QStringLiteral(".damage"); }

    QTemporaryDir dir_;
    QString path_;
};

TEST_F(DamageTest, AnOverwrittenPageIsConfirmedOnceRecordedAndRefusedAfterRestart)
{
    auto counter = std::make_shared<CheckCounter>();
    auto db = openWith(path_, counter->options(counter));
    corruptBlobsTable(*db, path_);

    // The failing statement gets its own SQLite error.
    try {
        sumOf(*db);
        FAIL() << "read a damaged page";
    } catch (const SqliteException& e) {
        EXPECT_EQ(e.primaryCode(), 11);
    }
    // The check runs on after the statement has failed, so the marker and the counter are read
    // only once the damage is published.
    ASSERT_TRUE(waitUntil([&] { return db->damageListenable().value().has_value(); }));
    EXPECT_EQ(counter->calls, 1);

    const OrderedJson json = parseOrderedJsonUtf8(test::fileBytes(marker()).toStdString());
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    // Compares the keys in order, which is why the marker is parsed into a JSON type that keeps
    // the order of the file. Values that are not set appear as null and are not left out.
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "stage", "statement", "at", "appVersion", "setAside"}));
    EXPECT_EQ(json["code"], 11);
    EXPECT_EQ(json["stage"], "query");
    EXPECT_TRUE(json["appVersion"].is_null());
    EXPECT_TRUE(json["setAside"].is_null());
    const QString statement = qStringOf(json["statement"]);
    EXPECT_TRUE(statement.startsWith(QLatin1String("SELECT sum(length(v)) FROM blobs"))) << statement.toStdString();
    // The stored SQL keeps no credentials.
    EXPECT_FALSE(statement.contains(QLatin1String("hunter2"))) << statement.toStdString();
    EXPECT_FALSE(test::fileBytes(marker()).contains("hunter2"));
    EXPECT_TRUE(QString::fromStdString(json["at"].get<std::string>()).endsWith(QLatin1Char('Z')));

    // The same query now fails with another exception type, because the recorded damage refuses
    // it. The message names only the code, so no SQL reaches a log through what().
    try {
        sumOf(*db);
        FAIL() << "a damaged database answered";
    } catch (const DatabaseDamagedException& e) {
        EXPECT_EQ(e.damage().code, 11);
        EXPECT_STREQ(e.what(), "DatabaseDamagedException(code 11)");
    }
    // Another damage error while one is recorded needs no check.
    const auto corrupt = std::make_exception_ptr(SqliteException(11, QStringLiteral("malformed")));
    EXPECT_EQ(runTask(db->verifyDamage(corrupt)), DamageVerdict::damaged);
    EXPECT_EQ(counter->calls, 1);
    runTask(db->close());

    // A new counter shows that the verdict is not simply taken over from the marker: the marker
    // has no setAside, so the file is checked once more and found damaged again.
    auto restartCounter = std::make_shared<CheckCounter>();
    auto restarted = openWith(path_, restartCounter->options(restartCounter));
    // The table "other" was not overwritten, yet the insert is refused: the refusal covers the
    // whole database and not just the damaged table.
    EXPECT_THROW(runTask(restarted->execute(QStringLiteral("INSERT INTO other (id) VALUES (2)"))),
                 DatabaseDamagedException);
    EXPECT_EQ(restartCounter->calls, 1);
    EXPECT_TRUE(restarted->damageListenable().value().has_value());
    runTask(restarted->close());
}

TEST_F(DamageTest, AWriteOfSeveralStatementsOnADamagedPageIsRecordedAsABatch)
{
    auto counter = std::make_shared<CheckCounter>();
    auto db = openWith(path_, counter->options(counter));
    corruptBlobsTable(*db, path_);
    // The writer would still hold the page it wrote: open afresh.
    runTask(db->close());
    db = openWith(path_, counter->options(counter));

    // The first statement succeeds and the second meets the damaged page. A write of several
    // statements has no single SQL text, so the record says "batch" and not the UPDATE that
    // failed.
    auto batch = [](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO other (id) VALUES (7)"));
        c.execute(QStringLiteral("UPDATE blobs SET v = 'b' WHERE v <> 'https://h.test/rest/ping?u=bob&p=hunter2'"));
    };
    EXPECT_THROW(runTask(db->write(batch)), SqliteException);
    ASSERT_TRUE(waitUntil([&] { return db->damageListenable().value().has_value(); }));
    EXPECT_EQ(db->damageListenable().value()->statement, QStringLiteral("batch"));
    const OrderedJson json = parseOrderedJsonUtf8(test::fileBytes(marker()).toStdString());
    EXPECT_EQ(json["statement"], "batch");
    runTask(db->close());
}

TEST_F(DamageTest, ConcurrentFailuresShareOneCheck)
{
    auto counter = std::make_shared<CheckCounter>();
    std::atomic<int> failures = 0;
    // Holds the check until both selects have failed. If it ended earlier, the damage could be
    // recorded before the second select ran, which would then get a DatabaseDamagedException that
    // failOnce does not catch.
    counter->holdUntil = [&failures] { return failures == 2; };
    auto db = openWith(path_, counter->options(counter));
    corruptBlobsTable(*db, path_);

    auto failOnce = [&]() -> QCoro::Task<void> {
        try {
            co_await db->select<qint64>(QString::fromLatin1(kSumSql), {}, test::firstInt);
        } catch (const SqliteException&) {
            ++failures;
        }
    };
    // QCoro tasks start when they are called, so both selects are under way before the wait
    // begins. The tasks stay in locals, and failOnce, which they use through its captures,
    // outlives them.
    auto first = failOnce();
    auto second = failOnce();
    ASSERT_TRUE(waitUntil([&] { return db->damageListenable().value().has_value(); }));
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(counter->calls, 1);
    runTask(db->close());
}

TEST_F(DamageTest, QuietTimeAfterACleanCheck)
{
    // The two delays lie on either side of the quiet time. After 5 minutes the second call gets
    // the verdict unknown and the count stays at 1; after 11 minutes the file is checked again,
    // which gives clean and a count of 2. With force set, 1 minute is enough for a second check.
    struct Case {
        const char* name;
        std::chrono::minutes later;
        bool force;
        int expectedChecks;
    };
    const Case cases[] = {
        {"5 minutes later", 5min, false, 1},
        {"11 minutes later", 11min, false, 2},
        {"forced", 1min, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto counter = std::make_shared<CheckCounter>();
        counter->fixed = DamageVerdict::clean;
        QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        DamageMonitorOptions options = counter->options(counter);
        // The clock reads the local variable by reference, so moving now forward moves the
        // monitor's time without real waiting. It has to be set before the options are handed to
        // the database.
        options.clock = [&now] { return now; };
        auto db = openWith(path_, options);
        const auto corrupt = std::make_exception_ptr(SqliteException(11, QStringLiteral("database disk image is malformed")));
        EXPECT_EQ(runTask(db->damageMonitor().verifyDamage(corrupt)), DamageVerdict::clean);
        now = now.addSecs(std::chrono::duration_cast<std::chrono::seconds>(c.later).count());
        const DamageVerdict second = runTask(db->damageMonitor().verifyDamage(corrupt, c.force));
        EXPECT_EQ(second, c.expectedChecks == 2 ? DamageVerdict::clean : DamageVerdict::unknown);
        EXPECT_EQ(counter->calls, c.expectedChecks);
        // Neither a clean nor an unknown verdict leaves a marker.
        EXPECT_FALSE(QFile::exists(marker()));
        runTask(db->close());
    }
}

TEST_F(DamageTest, FileCheckVerdicts)
{
    const QString file = dir_.filePath(QStringLiteral("check.sqlite"));
    // A file that cannot be found proves nothing about damage, so the verdict is unknown and not
    // damaged.
    EXPECT_EQ(checkDatabaseFileNow(file), DamageVerdict::unknown); // missing

    writeAll(file, QByteArray("0123456789"));
    EXPECT_EQ(checkDatabaseFileNow(file), DamageVerdict::damaged); // not a database, foreign header

    // Without this the connection below would open the ten foreign bytes instead of creating a new
    // database.
    QFile::remove(file);
    {
        auto c = Connection::open(file);
        c->execute(QStringLiteral("CREATE TABLE t (x INTEGER NOT NULL)"));
        c->execute(QStringLiteral("INSERT INTO t (x) VALUES (1)"));
    }
    EXPECT_EQ(runTask(checkDatabaseFile(file)), DamageVerdict::clean);
}

TEST_F(DamageTest, MarkerReading)
{
    // A marker that exists counts as damage even if it cannot be read: code 0, stage "open" and
    // time 0 stand in. A value of the wrong type discards the others too, so "query" in the third
    // case becomes "open". A time that cannot be parsed costs only the time, and code 11 stays. In
    // the full case 05:06:07.089Z gives 1741064767 seconds, with the 89 milliseconds cut off.
    struct Case {
        const char* name;
        QByteArray content;
        int code;
        const char* stage;
        std::optional<qint64> setAside;
        qint64 atSeconds;
    };
    const Case cases[] = {
        {"no JSON", "not json", 0, "open", std::nullopt, 0},
        {"not an object", "[1]", 0, "open", std::nullopt, 0},
        {"wrong type", R"({"code":"11","stage":"query"})", 0, "open", std::nullopt, 0},
        {"bad UTF-8", "{\"code\":11,\"stage\":\"\xff\"}", 0, "open", std::nullopt, 0},
        {"no stage", R"({"code":26})", 26, "open", std::nullopt, 0},
        {"full", R"({"code":11,"stage":"query","statement":null,"at":"2025-03-04T05:06:07.089Z","appVersion":null,"setAside":2})",
         11, "query", 2, 1741064767},
        {"unparsable time", R"({"code":11,"at":"yesterday"})", 11, "open", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(marker(), c.content);
        const auto damage = readDatabaseDamageMarker(path_);
        ASSERT_TRUE(damage.has_value());
        EXPECT_EQ(damage->code, c.code);
        EXPECT_EQ(damage->stage, QLatin1String(c.stage));
        EXPECT_EQ(damage->setAside, c.setAside);
        EXPECT_EQ(damage->at.toSecsSinceEpoch(), c.atSeconds);
    }
    QFile::remove(marker());
    EXPECT_FALSE(readDatabaseDamageMarker(path_).has_value());
    EXPECT_NO_THROW(deleteDatabaseDamageMarker(path_)); // a missing marker is no error

    DatabaseDamage damage;
    damage.code = 26;
    damage.stage = QStringLiteral("open");
    damage.at = QDateTime::fromMSecsSinceEpoch(1741064767089, Qt::UTC);
    writeDatabaseDamageMarker(path_, damage.withSetAside(3));
    // Compares the exact bytes, which fixes the order of the keys, the form without spaces and the
    // time in UTC with milliseconds.
    EXPECT_EQ(test::fileBytes(marker()),
              R"({"code":26,"stage":"open","statement":null,"at":"2025-03-04T05:06:07.089Z","appVersion":null,"setAside":3})");
    // withSetAside leaves damage itself unchanged, so calling it again gives the value that was
    // written.
    EXPECT_EQ(readDatabaseDamageMarker(path_), damage.withSetAside(3));
    // No temporary file may stay beside the marker after a write.
    EXPECT_FALSE(QFile::exists(marker() + QStringLiteral(".tmp")));
}

TEST_F(DamageTest, MarkerFoundAtTheFirstOpen)
{
    // The rows show which fact decides. A setAside value, even 0, refuses the database without a
    // check, so the clean verdict of the first row is not asked for. A missing file drops the
    // marker, also without a check. Otherwise the verdict counts: clean deletes the marker,
    // unknown opens the database but keeps the marker for later, and damaged refuses.
    struct Case {
        const char* name;
        bool fileExists;
        std::optional<qint64> setAside;
        DamageVerdict verdict;
        bool refused;
        bool markerStays;
        int checks;
    };
    const Case cases[] = {
        {"set aside", true, 0, DamageVerdict::clean, true, true, 0},
        {"file missing", false, std::nullopt, DamageVerdict::damaged, false, false, 0},
        {"file clean", true, std::nullopt, DamageVerdict::clean, false, false, 1},
        {"check undecided", true, std::nullopt, DamageVerdict::unknown, false, true, 1},
        {"file damaged", true, std::nullopt, DamageVerdict::damaged, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so the database and the .readopt file of the case before must
        // go first. The marker needs no removal, as it is written anew below.
        QFile::remove(path_);
        QFile::remove(path_ + QStringLiteral(".readopt"));
        if (c.fileExists) {
            // The connection ends with this block, before the database under test opens the file.
            auto created = Connection::open(path_);
            created->execute(QStringLiteral("CREATE TABLE t (x)"));
        }
        DatabaseDamage damage;
        damage.code = 11;
        damage.stage = QStringLiteral("query");
        // A fixed time that the marker can hold exactly, so that the damage read back equals this
        // one in the comparison below.
        damage.at = QDateTime::fromSecsSinceEpoch(1, Qt::UTC);
        damage.setAside = c.setAside;
        writeDatabaseDamageMarker(path_, damage);

        auto counter = std::make_shared<CheckCounter>();
        counter->fixed = c.verdict;
        auto db = openWith(path_, counter->options(counter));
        auto open = [&] { return runTask(db->select<qint64>(QStringLiteral("SELECT 1"), {}, test::firstInt)); };
        if (c.refused) {
            EXPECT_THROW(open(), DatabaseDamagedException);
            EXPECT_EQ(db->damageListenable().value(), damage);
        } else {
            EXPECT_EQ(open().at(0), 1);
            EXPECT_FALSE(db->damageListenable().value().has_value());
        }
        EXPECT_EQ(QFile::exists(marker()), c.markerStays);
        // Only the case without a database file leaves a .readopt file.
        EXPECT_EQ(QFile::exists(path_ + QStringLiteral(".readopt")), !c.fileExists);
        EXPECT_EQ(counter->calls, c.checks);
        runTask(db->close());
    }
}

TEST_F(DamageTest, TheFailingStatementIsRecordedShortened)
{
    // 7 characters of "SELECT " and 243 of x make 250, which is 50 more than the record keeps.
    const QString longSql = QStringLiteral("SELECT ") + QString(243, QLatin1Char('x'));
    ASSERT_EQ(longSql.size(), 250);
    struct Case {
        const char* name;
        OperationKind kind;
        QString operationSql;
        QString errorSql;
        int code;
        bool checked;
        std::optional<QString> statement;
    };
    // The operation's own SQL comes first, cut to 200 characters. Without it a write is recorded
    // as "batch", a read takes the SQL from the error, and a commit records no statement. Code 5
    // starts no check, and neither does code 11 when a transaction begins.
    const Case cases[] = {
        {"long statement", OperationKind::Read, longSql, {}, 11, true, longSql.left(200)},
        {"batch of writes", OperationKind::Write, {}, QStringLiteral("UPDATE t SET x = 1"), 26, true,
         QStringLiteral("batch")},
        {"read of several statements", OperationKind::Read, {}, QStringLiteral("SELECT x FROM t"), 11, true,
         QStringLiteral("SELECT x FROM t")},
        {"commit", OperationKind::Commit, {}, QStringLiteral("COMMIT"), 11, true, std::nullopt},
        {"busy is no damage", OperationKind::Write, QStringLiteral("UPDATE t SET x = 1"), {}, 5, false, std::nullopt},
        {"start of a transaction is not watched", OperationKind::Begin, {}, {}, 11, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto counter = std::make_shared<CheckCounter>();
        counter->fixed = DamageVerdict::damaged;
        auto db = openWith(path_, counter->options(counter));
        // The monitor belongs to the database. The empty deleter gives the interceptor the pointer
        // type it takes without a second owner, so this pointer is valid only while db lives.
        auto monitor = std::shared_ptr<DatabaseDamageMonitor>(&db->damageMonitor(), [](auto*) {});
        DatabaseDamageInterceptor watcher(monitor);
        OperationInfo info;
        info.kind = c.kind;
        info.sql = c.operationSql;
        const SqliteException failure(c.code, QStringLiteral("boom"), c.errorSql);
        // Hands the failure straight to the interceptor. No statement runs, so the tables and
        // columns named in the cases need not exist.
        watcher.operationFailed(info, std::make_exception_ptr(failure));
        if (c.checked) {
            ASSERT_TRUE(waitUntil([&] { return db->damageListenable().value().has_value(); }));
            EXPECT_EQ(db->damageListenable().value()->statement, c.statement);
            EXPECT_EQ(db->damageListenable().value()->code, c.code);
            EXPECT_EQ(db->damageListenable().value()->stage, QLatin1String("query"));
        } else {
            // Lets pending events run, so that a check started by mistake has a chance to show.
            QCoreApplication::processEvents();
            EXPECT_FALSE(db->damageListenable().value().has_value());
        }
        EXPECT_EQ(counter->calls, c.checked ? 1 : 0);
        runTask(db->close());
        // The next case opens the same path and would otherwise find this marker.
        QFile::remove(marker());
    }
}

TEST_F(DamageTest, CorruptionOnARepeatedOpenIsCheckedAndRecorded)
{
    writeAll(path_, QByteArray(4096, 'x'));
    auto counter = std::make_shared<CheckCounter>();
    auto db = openWith(path_, counter->options(counter));
    try {
        // Here the first call already gets the DatabaseDamagedException, so the check is over when
        // it is thrown and no wait is needed. A damaged page found by a query gives the SQLite
        // error first.
        runTask(db->select<qint64>(QStringLiteral("SELECT 1"), {}, test::firstInt));
        FAIL() << "opened a file that is not a database";
    } catch (const DatabaseDamagedException& e) {
        EXPECT_EQ(e.damage().code, 26);
        EXPECT_EQ(e.damage().stage, QLatin1String("open"));
        EXPECT_EQ(e.damage().statement, std::nullopt);
    }
    EXPECT_EQ(counter->calls, 1);
    EXPECT_EQ(readDatabaseDamageMarker(path_)->code, 26);
    // Refusing the file must leave its bytes as they were, neither replaced nor emptied.
    EXPECT_EQ(test::fileBytes(path_), QByteArray(4096, 'x'));
    runTask(db->close());
}

TEST_F(DamageTest, DetailsTextForHelp)
{
    // Two of these three files count as earlier copies, the plain one and the numbered one. The
    // -wal file belongs to a copy and is not counted by itself.
    writeAll(dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite.corrupt")), "x");
    writeAll(dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite.corrupt.1")), "x");
    writeAll(dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite.corrupt-wal")), "x");
    DatabaseDamage damage;
    damage.code = 26;
    damage.stage = QStringLiteral("open");
    damage.at = QDateTime::fromMSecsSinceEpoch(1741064767089, Qt::UTC);
    const QStringList lines = databaseDamageReport(damage, dir_.path()).split(QLatin1Char('\n'));
    // Statement and app version are not set, and the report has no lines for them.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QLatin1String("Tarlo database damage"));
    EXPECT_EQ(lines[1], QLatin1String("code 26, found while opening"));
    EXPECT_EQ(lines[2], QLatin1String("at 2025-03-04T05:06:07.089Z"));
    EXPECT_TRUE(lines[3].startsWith(QLatin1String("platform: linux "))) << lines[3].toStdString();
    EXPECT_EQ(lines[4], QLatin1String("earlier damaged copies: 2"));

    damage.stage = QStringLiteral("query");
    damage.statement = QStringLiteral("SELECT * FROM songs WHERE url = 'https://music.example.org/rest/x?u=al&p=sesame'");
    damage.appVersion = QStringLiteral("1.2.3");
    // Without a directory there is nothing to count, so the report says 0 although the copies
    // above still exist.
    const QString text = databaseDamageReport(damage, std::nullopt);
    EXPECT_TRUE(text.contains(QLatin1String("found while reading")));
    EXPECT_TRUE(text.contains(QLatin1String("app version: 1.2.3")));
    EXPECT_TRUE(text.contains(QLatin1String("earlier damaged copies: 0")));
    // Copied texts leave the process: no password, no server address.
    EXPECT_FALSE(text.contains(QLatin1String("sesame")));
    EXPECT_FALSE(text.contains(QLatin1String("music.example.org")));
}

} // namespace
} // namespace tarlo
