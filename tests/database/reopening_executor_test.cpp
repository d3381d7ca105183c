/*
 * Tests how ReopeningExecutor opens a database file, using real SQLite files that are locked,
 * damaged or replaced by a directory. Locks come from a second connection or a sqlite3 process,
 * and a recorder notes the attempts so that tests can compare them with the expected sequence. A
 * lock leads to up to three attempts, corruption to a second one on a new pool, and other errors
 * fail at once. Timing checks use mostly lower bounds, with locks released from the recorder so
 * that attempts do not race the release. The last tests cover the recognition of lock errors and
 * the busy waiter on their own.
 */
#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "common/startup_timeline.h"
#include "database/connection_setup.h"
#include "common/file_system_exception.h"
#include "database/database_errors.h"
#include "database/database_startup_events.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "database_test_support.h"
#include "support/task_runner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::OpenEvent;
using test::runTask;

qint64 msSince(const QElapsedTimer& timer)
{
    return timer.elapsed();
}

// True while another connection holds a lock that keeps readers out.
bool fileIsLocked(const QString& path)
{
    try {
        auto probe = Connection::open(path);
        // Opening a file takes no lock in SQLite; the first read does, so the query is what meets
        // the other connection's lock.
        probe->queryInt64(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        return false;
    } catch (const SqliteException& e) {
        // 5 is SQLITE_BUSY. Other SQLite errors count as not locked, so a caller waiting for the
        // lock keeps waiting.
        return e.primaryCode() == 5;
    }
}

// Holds an exclusive lock on a file in rollback-journal mode from a
// connection of its own (in this process).
class LockHolder {
public:
    explicit LockHolder(const QString& path)
        : connection_(Connection::open(path))
    {
        // Runs before the transaction, so the table is committed and remains after release. The
        // file must not be in WAL mode yet, where readers would get past the exclusive lock; an
        // executor that opens the file switches it to WAL.
        connection_->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS held (x)"));
        connection_->execute(QStringLiteral("BEGIN EXCLUSIVE"));
        connection_->execute(QStringLiteral("INSERT INTO held (x) VALUES (1)"));
    }
    // Good for one call per holder, since SQLite rejects a ROLLBACK outside a transaction.
    void release() { connection_->execute(QStringLiteral("ROLLBACK")); }

private:
    std::unique_ptr<Connection> connection_;
};

class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
    }

    // Executors made in the same test report to the same event list, so a test that makes several
    // clears it in between.
    std::unique_ptr<ReopeningExecutor> makeExecutor(std::chrono::milliseconds busyLimit = kDefaultBusyLimit)
    {
        return std::make_unique<ReopeningExecutor>(test::executorOptions(path_, busyLimit, events_));
    }

    static void closeQuietly(ReopeningExecutor& executor) { runTask(executor.close()); }

    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<std::vector<OpenEvent>> events_ = std::make_shared<std::vector<OpenEvent>>();
};

// A first attempt that succeeds is not reported. Events appear only for an open that had to be
// retried or gave up.
TEST_F(ExecutorTest, FirstAttemptSuccessRecordsNoEvent)
{
    auto executor = makeExecutor();
    EXPECT_TRUE(runTask(executor->ensureOpen()));
    EXPECT_TRUE(executor->isReady());
    EXPECT_TRUE(QFile::exists(path_));
    EXPECT_TRUE(events_->empty());
    closeQuietly(*executor);
}

TEST_F(ExecutorTest, ShortLockFromAnotherProcessIsWaitedOutByTheSecondAttempt)
{
    // The temporary connection closes at the end of this statement, leaving a file in
    // rollback-journal mode with nobody holding it.
    Connection::open(path_)->execute(QStringLiteral("CREATE TABLE held (x)"));
    QProcess cli;
    cli.start(QStringLiteral("sqlite3"), {path_});
    ASSERT_TRUE(cli.waitForStarted());
    // Standard input stays open after these lines, so the process keeps running with its
    // transaction, and with it the lock, until it is told to commit.
    cli.write(".timeout 5000\nBEGIN EXCLUSIVE;\nINSERT INTO held (x) VALUES (1);\n");
    // Starting the process does not mean its commands have run. Without this wait the executor
    // could open the file before the lock exists.
    ASSERT_TRUE(test::waitUntil([&] { return fileIsLocked(path_); }));

    // The other process lets go once the first attempt has failed, and is
    // gone before the second: the attempts do not race its commit.
    ReopeningExecutor::Options options = test::executorOptions(path_, kDefaultBusyLimit, events_);
    // Replaces the recorder set up by executorOptions, so it has to add to events_ itself.
    options.recordOpenEvent = [this, &cli](int attempt, bool success) {
        events_->push_back({attempt, success});
        if (attempt == 1 && !success) {
            cli.write("COMMIT;\n.quit\n");
            cli.closeWriteChannel();
            cli.waitForFinished();
        }
    };
    auto executor = std::make_unique<ReopeningExecutor>(options);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(runTask(executor->ensureOpen()));
    // The lock goes as soon as the first attempt has failed, so this second is the length of that
    // attempt and the pause after it.
    EXPECT_GE(msSince(timer), 1000);
    EXPECT_EQ(*events_, (std::vector<OpenEvent>{{1, false}, {2, true}}));
    // waitForFinished returns false for a process that has already ended, so the state is asked
    // first.
    EXPECT_TRUE(cli.state() == QProcess::NotRunning || cli.waitForFinished());
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // The other process's work is there, and the file is now in WAL mode.
    TarloDatabase db(std::move(executor));
    EXPECT_EQ(runTask(db.read([](Connection& c) { return *c.queryInt64(QStringLiteral("SELECT count(*) FROM held")); })),
              1);
    EXPECT_EQ(runTask(db.exclusive([](Connection& c) { return *c.queryText(QStringLiteral("PRAGMA journal_mode")); })),
              QStringLiteral("wal"));
    runTask(db.close());
}

TEST_F(ExecutorTest, RetriedOpenIsWrittenToTheStartupTimeline)
{
    QTemporaryDir home;
    const test::ScopedEnvironment environment({
        {"HOME", home.path().toUtf8()},
        {"XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8()},
        {"XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8()},
    });
    StartupTimeline& timeline = AppLogger::startupTimeline();
    // The timeline is shared by the whole process. If an earlier test created it, it still points
    // to a directory outside this home, and its entries would not belong to this test.
    if (!timeline.directory().startsWith(home.path())) {
        GTEST_SKIP() << "the shared timeline does not follow the environment";
    }
    auto holder = std::make_unique<LockHolder>(path_);
    ReopeningExecutor::Options options = test::executorOptions(path_);
    // The real timeline; the lock goes once the first attempt has failed,
    // so neither attempt races its release.
    options.recordOpenEvent = [&holder](int attempt, bool success) {
        recordDatabaseOpenEvent(attempt, success);
        if (attempt == 1 && !success) {
            holder->release();
        }
    };
    ReopeningExecutor executor(options);
    EXPECT_TRUE(runTask(executor.ensureOpen()));
    // Entries are written in the background, so reading before the timeline is idle could miss the
    // last one.
    runTask(timeline.waitUntilIdle());

    QList<StartupTimelineEntry> opens;
    for (const StartupTimelineEntry& entry : StartupTimeline::readEntries(timeline.timelinePath(), 200)) {
        if (entry.event == StartupEvent::databaseOpen) {
            opens << entry;
        }
    }
    // Asserted, not just expected, because the checks below index both entries.
    ASSERT_EQ(opens.size(), 2);
    EXPECT_EQ(opens[0].attempt, 1);
    EXPECT_EQ(opens[0].outcome, StartupOutcome::failure);
    EXPECT_EQ(opens[0].failureType, StartupFailure::storage);
    EXPECT_EQ(opens[1].attempt, 2);
    EXPECT_EQ(opens[1].outcome, StartupOutcome::success);
    EXPECT_EQ(opens[1].failureType, std::nullopt);
    closeQuietly(executor);
}

TEST_F(ExecutorTest, LockHeldThroughAllAttemptsFailsWithTheBusyError)
{
    // Held for the whole open, so all three attempts meet the lock.
    LockHolder holder(path_);
    auto executor = makeExecutor();
    QElapsedTimer timer;
    timer.start();
    std::exception_ptr error;
    try {
        runTask(executor->ensureOpen());
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(isDatabaseLockTimeout(error));
    // Three failed attempts at about a second or more each, pauses included.
    EXPECT_GE(msSince(timer), 3000);
    EXPECT_EQ(*events_, (std::vector<OpenEvent>{{1, false}, {2, false}, {3, false}}));
    holder.release();
    // A later open starts over and succeeds.
    events_->clear();
    EXPECT_TRUE(runTask(executor->ensureOpen()));
    // The failed open left no count behind: the new one succeeds at its first attempt, which again
    // records nothing.
    EXPECT_TRUE(events_->empty());
    closeQuietly(*executor);
}

TEST_F(ExecutorTest, CloseDuringTheRetryWaitEndsTheOpen)
{
    LockHolder holder(path_);
    auto executor = makeExecutor();
    // Fires while runTask keeps the event loop going for the open. The lock is never released, so
    // only the close can end the open before its remaining attempts.
    QTimer::singleShot(200ms, [&] { executor->close(); });
    std::exception_ptr error;
    try {
        runTask(executor->ensureOpen());
    } catch (...) {
        error = std::current_exception();
    }
    // The caller gets the lock error of the attempt that failed, not an error about the closed
    // executor. Only opens that begin after the close get the state error.
    EXPECT_TRUE(isDatabaseLockTimeout(error));
    EXPECT_EQ(*events_, (std::vector<OpenEvent>{{1, false}}));
    EXPECT_THROW(runTask(executor->ensureOpen()), DatabaseStateException);
}

TEST_F(ExecutorTest, LongLockMakesAWriteFailAfterTheBusyLimitWithNothingWritten)
{
    TarloDatabase db(makeExecutor(400ms));
    // Opens the database first, which puts the file into WAL mode, so the lock below blocks
    // writers but not readers.
    runTask(db.exclusive(
        [](Connection& c) { c.execute(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)")); }));

    auto other = Connection::open(path_);
    // IMMEDIATE takes the write lock at once instead of at the first INSERT.
    other->execute(QStringLiteral("BEGIN IMMEDIATE"));
    other->execute(QStringLiteral("INSERT INTO items (name) VALUES ('other')"));

    QElapsedTimer timer;
    timer.start();
    try {
        runTask(db.write([](Connection& c) {
            c.execute(QStringLiteral("INSERT INTO items (name) VALUES ('one')"));
            c.execute(QStringLiteral("INSERT INTO items (name) VALUES ('two')"));
        }));
        ADD_FAILURE() << "the write went through a held lock";
    } catch (const SqliteException& e) {
        EXPECT_TRUE(isDatabaseLockTimeout(e));
        EXPECT_EQ(e.primaryCode(), 5);
    }
    const qint64 waited = msSince(timer);
    EXPECT_GE(waited, 400);
    // The wait must last the 400 ms limit but stay well below the three seconds that a full round
    // of open attempts takes: a busy write is not retried like an open.
    EXPECT_LT(waited, 3000);

    other->execute(QStringLiteral("ROLLBACK"));
    const auto countItems = [](Connection& c) { return *c.queryInt64(QStringLiteral("SELECT count(*) FROM items")); };
    // Counts 0 because the other connection rolled its row back and neither of the two inserts of
    // the failed job got through.
    EXPECT_EQ(runTask(db.read(countItems)), 0);
    // Shows that the pool is still usable after the lock error.
    runTask(db.execute(QStringLiteral("INSERT INTO items (name) VALUES ('later')")));
    EXPECT_EQ(runTask(db.read(countItems)), 1);
    runTask(db.close());
}

TEST_F(ExecutorTest, OtherErrorsFailAtOnceAndKeepThePool)
{
    QDir().mkpath(path_); // a directory where the file should be
    auto executor = makeExecutor();
    // Kept to compare with the pool after the failure.
    const auto pool = executor->delegate();
    QElapsedTimer timer;
    timer.start();
    try {
        runTask(executor->ensureOpen());
        ADD_FAILURE() << "opened a directory";
    } catch (...) {
        EXPECT_EQ(sqlitePrimaryCode(std::current_exception()), 14); // SQLITE_CANTOPEN
    }
    // Less than the second that a retry after a lock takes, so there was no pause and no second
    // attempt.
    EXPECT_LT(msSince(timer), 900);
    EXPECT_TRUE(events_->empty());
    // A new pool is made after corruption, not after an error like this one.
    EXPECT_EQ(executor->delegate(), pool);
    closeQuietly(*executor);
}

// Stands in for the damage detection at its two hooks.
class CountingGuard : public DatabaseOpenGuard {
public:
    bool blocksOpen() const override { return blocks; }
    QCoro::Task<void> beforeOpen(QString, bool) override
    {
        // Counted before the check, so refused opens are included.
        ++beforeOpenCalls;
        if (blocks) {
            throw std::runtime_error("damaged");
        }
        co_return;
    }
    QCoro::Task<void> afterCorruptOpen(std::exception_ptr error) override
    {
        corruptCodes.push_back(sqlitePrimaryCode(error));
        // Throwing here replaces the error the opener sees. Returning normally leaves the original
        // SQLite error in place.
        if (recordDamage) {
            throw std::runtime_error("damage recorded");
        }
        co_return;
    }

    bool blocks = false;
    bool recordDamage = false;
    int beforeOpenCalls = 0;
    std::vector<int> corruptCodes;
};

TEST_F(ExecutorTest, ConcurrentOpensShareOnePass)
{
    auto executor = makeExecutor();
    auto guard = std::make_shared<CountingGuard>();
    executor->setOpenGuard(guard);
    int done = 0;
    auto open = [&]() -> QCoro::Task<void> {
        EXPECT_TRUE(co_await executor->ensureOpen());
        ++done;
    };
    // QCoro tasks start running when called, so the first open is already under way when the
    // second asks. The lambda is a named local because the coroutines use its captures until they
    // finish.
    auto first = open();
    auto second = open();
    ASSERT_TRUE(test::waitUntil([&] { return done == 2; }));
    // Two callers but one call to the guard, so the second joined the pass of the first.
    EXPECT_EQ(guard->beforeOpenCalls, 1);

    // A recorded damage sends every statement through the gate.
    guard->blocks = true;
    // The pool is open and healthy, yet the guard alone makes the executor not ready, and the next
    // ensureOpen asks the guard again and fails with its error.
    EXPECT_FALSE(executor->isReady());
    EXPECT_THROW(runTask(executor->ensureOpen()), std::runtime_error);
    closeQuietly(*executor);
}

TEST_F(ExecutorTest, CorruptionTwiceRunsTheForcedCheck)
{
    {
        // The inner scope closes the file, which flushes the bytes to disk before an executor
        // opens it.
        QFile garbage(path_);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }
    struct Case {
        bool recordDamage;
        const char* expectedError;
    };
    // Without recorded damage the SQLite error reaches the caller; with it, the error thrown by
    // the guard takes its place.
    for (const Case c : {Case{false, "not a database"}, Case{true, "damage recorded"}}) {
        SCOPED_TRACE(c.expectedError);
        events_->clear();
        auto executor = makeExecutor();
        auto guard = std::make_shared<CountingGuard>();
        guard->recordDamage = c.recordDamage;
        executor->setOpenGuard(guard);
        const auto firstPool = executor->delegate();
        try {
            runTask(executor->ensureOpen());
            ADD_FAILURE() << "opened a file that is not a database";
        } catch (const std::exception& e) {
            EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QLatin1String(c.expectedError)), -1) << e.what();
        }
        // Two attempts failed but the guard is told once, after the second. 26 is SQLITE_NOTADB,
        // the code for a file without a SQLite header.
        EXPECT_EQ(guard->corruptCodes, std::vector<int>({26}));
        EXPECT_EQ(*events_, (std::vector<OpenEvent>{{1, false}, {2, false}}));
        // The second attempt runs on a new pool, so a fault in the first pool's connections alone
        // would not be taken for damage.
        EXPECT_NE(executor->delegate(), firstPool);
        closeQuietly(*executor);
    }
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'x')); // the file is left as it was
}

TEST_F(ExecutorTest, FailedResolutionIsForgottenAndRetried)
{
    int resolves = 0;
    ReopeningExecutor::Options options = test::executorOptions(path_);
    // Copies the path but counts through a reference, so resolves must outlive the executor.
    options.resolveFile = [&resolves, path = path_]() -> QCoro::Task<QString> {
        if (++resolves == 1) {
            throw FileSystemException(QStringLiteral("documents directory unavailable"));
        }
        return test::fixedFile(path);
    };
    ReopeningExecutor executor(options);
    EXPECT_THROW(runTask(executor.ensureOpen()), FileSystemException);
    EXPECT_EQ(runTask(executor.databaseFile()), path_);
    EXPECT_EQ(runTask(executor.databaseFile()), path_);
    EXPECT_TRUE(runTask(executor.ensureOpen()));
    // The open that failed used the first call and databaseFile the second. That result is kept,
    // so the second databaseFile and the last ensureOpen resolve nothing.
    EXPECT_EQ(resolves, 2);
    closeQuietly(executor);
}

TEST(LockTimeout, RecognisesBusyAndLockedThroughWrappers)
{
    // Puts an error inside a worker exception; applied twice it gives two layers to look through.
    const auto wrap = [](std::exception_ptr cause) {
        return std::make_exception_ptr(DatabaseWorkerException(QStringLiteral("worker"), std::move(cause)));
    };
    const auto sqlite = [](int code) { return std::make_exception_ptr(SqliteException(code, QStringLiteral("x"))); };
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool expected;
    };
    // Extended codes carry the primary code in their low byte: 517 = 2 * 256 + 5 and 261 = 256 +
    // 5, both busy. The type and code decide, not the message, so a runtime_error saying "busy"
    // does not count, and a null pointer is simply no timeout.
    const Case cases[] = {
        {"busy", sqlite(5), true},
        {"locked", sqlite(6), true},
        {"busy snapshot", sqlite(517), true},
        {"busy in a wrapper", wrap(sqlite(5)), true},
        {"busy recovery in two wrappers", wrap(wrap(sqlite(261))), true},
        {"corrupt", sqlite(11), false},
        {"corrupt in a wrapper", wrap(sqlite(11)), false},
        {"not sqlite", std::make_exception_ptr(std::runtime_error("busy")), false},
        {"state", std::make_exception_ptr(DatabaseStateException(QStringLiteral("database closed"))), false},
        {"nothing", std::exception_ptr(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDatabaseLockTimeout(c.error), c.expected) << c.name;
    }
    // The overload that takes the exception itself has to agree with the one for exception
    // pointers.
    EXPECT_TRUE(isDatabaseLockTimeout(SqliteException(517, QStringLiteral("x"))));
    EXPECT_FALSE(isDatabaseLockTimeout(std::runtime_error("x")));
}

TEST(BusyWaiter, RetriesEveryTenMillisecondsUntilTheLimit)
{
    BusyWaiter waiter(100ms);
    QElapsedTimer timer;
    timer.start();
    int calls = 0;
    while (waiter.shouldRetry(calls)) {
        ++calls;
    }
    EXPECT_GE(timer.elapsed(), 100);
    // At 10 ms per retry, 100 ms allow about 10 calls. The upper bound leaves one spare, and the
    // lower bound of 5 allows for a slow machine that oversleeps.
    EXPECT_GE(calls, 5);
    EXPECT_LE(calls, 11);
    // A new wait starts its own clock.
    EXPECT_TRUE(waiter.shouldRetry(0));
}

} // namespace
} // namespace tarlo
