#include <gtest/gtest.h>

#include "common/freed_memory_release.h"
#include "database/connection_pool.h"
#include "database/sqlite/connection.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace tarlo {
namespace {

using test::runTask;

// Descriptors of this process that point at the file or its side files
// (only at the file itself with exactFile: one per connection).
int openDescriptors(const QString& path, bool exactFile = false)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int count = 0;
    for (const QString& name : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(name));
        if (exactFile ? target == path : target.startsWith(path)) {
            ++count;
        }
    }
    return count;
}

// The writer and two readers and nothing else: a fourth connection would
// hold a page cache and a thread of its own.
TEST(ConnectionPoolOpen, HoldsTheWriterAndTwoReadersOnTheFile)
{
    QTemporaryDir dir;
    // The descriptors' targets are canonical paths.
    const QString path = QDir(dir.path()).canonicalPath() + QStringLiteral("/tarlo.sqlite.sqlite");
    ConnectionPool pool(std::chrono::milliseconds(1000));
    runTask(pool.open(path));
    EXPECT_EQ(openDescriptors(path, true), 1 + ConnectionPool::kReaderCount);
    runTask(pool.close());
}

TEST(ConnectionPoolClose, ASecondCloseWaitsForTheConnectionsOfTheFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
    ConnectionPool pool(std::chrono::milliseconds(1000));
    runTask(pool.open(path));
    ASSERT_GT(openDescriptors(path), 0);

    auto first = pool.close(); // runs on while the second is awaited
    runTask(pool.close());
    // Open connections would keep their file locks, and a new connection
    // (an integrity check, a restart) would find the file busy.
    EXPECT_EQ(openDescriptors(path), 0);
    runTask(std::move(first));
}

// SQLite's rule for the last connection: it checkpoints and deletes the log.
// A -wal left behind (or one that still holds frames) means the last to close
// was a reader, which may not write.
TEST(ConnectionPoolClose, LeavesNoWriteAheadLogAfterWritesAndReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
    // Several rounds: which worker ends last used to vary from run to run.
    for (int round = 0; round < 5; ++round) {
        ConnectionPool pool(std::chrono::milliseconds(1000));
        runTask(pool.open(path));
        runTask([&]() -> QCoro::Task<void> {
            co_await pool.writer().submit([round](WorkerConnection& slot) {
                slot.connection->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS probe (n INTEGER)"));
                slot.connection->execute(QStringLiteral("INSERT INTO probe (n) VALUES (%1)").arg(round));
            });
            for (int i = 0; i < ConnectionPool::kReaderCount; ++i) {
                const auto rows = co_await pool.readerAt(i).submit([](WorkerConnection& slot) {
                    return slot.connection->queryInt64(QStringLiteral("SELECT count(*) FROM probe"));
                });
                EXPECT_EQ(rows, std::optional<qint64>(round + 1));
            }
        }());
        ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
        runTask(pool.close());

        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QFileInfo sidecar(path + suffix);
            EXPECT_TRUE(!sidecar.exists() || sidecar.size() == 0) << "round " << round << ": " << suffix.toStdString();
        }
    }
    // The rows reached the main file.
    auto check = Connection::open(path, Connection::OpenMode::ReadOnly);
    EXPECT_EQ(check->queryInt64(QStringLiteral("SELECT count(*) FROM probe")), 5);
}

// Commits past SQLite's checkpoint threshold (1000 pages) reach the main file
// while the pool stays open: the writer folds the log after the commit that
// passes it; a log folded by no one would only ever be folded at close.
TEST(ConnectionPoolCheckpoints, FoldsTheLogIntoTheMainFileWhileOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
    ConnectionPool pool(std::chrono::milliseconds(1000));
    runTask(pool.open(path));
    const qint64 before = QFileInfo(path).size();
    constexpr qint64 kBlobBytes = 64 * 1024;
    constexpr int kTransactions = 80; // about 1300 pages of 4 KiB
    runTask([&]() -> QCoro::Task<void> {
        co_await pool.writer().submit([](WorkerConnection& slot) {
            slot.connection->execute(QStringLiteral("CREATE TABLE probe (b BLOB)"));
        });
        for (int i = 0; i < kTransactions; ++i) {
            co_await pool.writer().submit([](WorkerConnection& slot) {
                Transaction transaction(*slot.connection);
                slot.connection->execute(QStringLiteral("INSERT INTO probe (b) VALUES (randomblob(%1))").arg(kBlobBytes));
                transaction.commit();
            });
        }
    }());
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo(path).size() >= before + kBlobBytes * kTransactions / 2; },
                                std::chrono::seconds(60)))
        << "main file " << QFileInfo(path).size() << " bytes";
    // Readers see every row while the log is folded beneath them.
    runTask([&]() -> QCoro::Task<void> {
        const auto rows = co_await pool.reader().submit([](WorkerConnection& slot) {
            return slot.connection->queryInt64(QStringLiteral("SELECT count(*) FROM probe"));
        });
        EXPECT_EQ(rows, std::optional<qint64>(kTransactions));
    }());
    runTask(pool.close());
}

// A read that is running counts as load: a read sent while one reader is
// busy with a long job goes to the other, even after the other has just
// taken its turn.
TEST(ConnectionPoolReaders, AReadGoesPastAReaderBusyWithALongJob)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
    ConnectionPool pool(std::chrono::milliseconds(1000));
    runTask(pool.open(path));
    QSemaphore started;
    QSemaphore gate;
    bool opened = false;
    // Whatever fails below, the held reader is let go before the pool ends.
    const auto letGo = qScopeGuard([&] {
        if (!opened) {
            gate.release();
        }
    });
    auto hold = [&](WorkerConnection&) {
        started.release();
        gate.acquire();
    };
    auto held = pool.reader().submit(hold);
    started.acquire();
    const auto probe = [](WorkerConnection& slot) { return slot.connection->queryInt64(QStringLiteral("SELECT 1")); };
    for (int read = 0; read < 3; ++read) {
        // Each would hang here behind the held job.
        auto readOne = [&]() -> QCoro::Task<std::optional<qint64>> { co_return co_await pool.reader().submit(probe); };
        EXPECT_EQ(runTask(readOne()), std::optional<qint64>(1)) << "read " << read;
    }
    opened = true;
    gate.release();
    runTask([&]() -> QCoro::Task<void> { co_await std::move(held); }());
    runTask(pool.close());
}

// The bytes the connection's page caches hold, the temporary database's included.
int cachedBytes(DatabaseWorker& worker)
{
    const auto read = [&]() -> QCoro::Task<int> {
        auto used = worker.submit([](WorkerConnection& slot) {
            int bytes = 0;
            int highest = 0;
            sqlite3_db_status(slot.connection->raw(), SQLITE_DBSTATUS_CACHE_USED, &bytes, &highest, 0);
            return bytes;
        });
        co_return co_await std::move(used);
    };
    return runTask(read());
}

void run(DatabaseWorker& worker, const QString& sql)
{
    const auto execute = [&]() -> QCoro::Task<void> {
        // Named before the await: g++ 12 would destroy a temporary's captures twice.
        auto done = worker.submit([sql](WorkerConnection& slot) { slot.connection->execute(sql); });
        co_await std::move(done);
    };
    runTask(execute());
}

constexpr int kFilled = 1024 * 1024;
// About 3 MiB of rows: more than a reader's cache holds, less than the writer's.
QString fill(const QString& table)
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                          "INSERT INTO ")
           + table + QStringLiteral(" SELECT printf('%0300d', i) FROM n");
}

// What the pages of a closed screen's reads and a sync's writes hold stays
// with the connection until something asks: every hand-back of freed memory
// does, on the connections that are idle, and does not wait for a busy one.
TEST(ConnectionPoolMemory, AHandBackOfFreedMemoryEmptiesTheIdleConnectionsCaches)
{
    QTemporaryDir dir;
    ConnectionPool pool(std::chrono::milliseconds(1000));
    runTask(pool.open(dir.filePath(QStringLiteral("tarlo.sqlite"))));
    run(pool.writer(), QStringLiteral("CREATE TABLE rows (v TEXT)"));
    run(pool.writer(), fill(QStringLiteral("rows")));
    const QString readAll = QStringLiteral("SELECT count(*) FROM rows WHERE v LIKE '%x%'");
    for (int i = 0; i < ConnectionPool::kReaderCount; ++i) {
        run(pool.readerAt(i), readAll);
    }
    ASSERT_GT(cachedBytes(pool.writer()), kFilled);
    ASSERT_GT(cachedBytes(pool.readerAt(0)), kFilled);
    ASSERT_GT(cachedBytes(pool.readerAt(1)), kFilled);

    // The second reader is busy with a long job all through the hand-back.
    QSemaphore started;
    QSemaphore gate;
    bool letGo = false;
    const auto release = qScopeGuard([&] {
        if (!letGo) {
            gate.release();
        }
    });
    auto held = pool.readerAt(1).submit([&](WorkerConnection&) {
        started.release();
        gate.acquire();
    });
    started.acquire();
    runTask(FreedMemoryRelease::request());
    letGo = true;
    gate.release();
    runTask([&]() -> QCoro::Task<void> { co_await std::move(held); }());

    EXPECT_LT(cachedBytes(pool.writer()), kFilled / 8);
    EXPECT_LT(cachedBytes(pool.readerAt(0)), kFilled / 8);
    EXPECT_GT(cachedBytes(pool.readerAt(1)), kFilled);
    // The rows read back as before.
    const auto count = [&]() -> QCoro::Task<std::optional<qint64>> {
        auto rows = pool.readerAt(0).submit(
            [](WorkerConnection& slot) { return slot.connection->queryInt64(QStringLiteral("SELECT count(*) FROM rows")); });
        co_return co_await std::move(rows);
    };
    EXPECT_EQ(runTask(count()), std::optional<qint64>(10000));
    runTask(pool.close());
}

// Temporary tables are held in memory: one that is dropped gives its pages
// back at once rather than leaving them to the connection for its life.
TEST(ConnectionPoolMemory, ADroppedTemporaryTableLeavesNoPagesBehind)
{
    QTemporaryDir dir;
    ConnectionPool pool(std::chrono::milliseconds(1000));
    runTask(pool.open(dir.filePath(QStringLiteral("tarlo.sqlite"))));
    const int before = cachedBytes(pool.writer());
    run(pool.writer(), QStringLiteral("CREATE TEMP TABLE staged (v TEXT)"));
    run(pool.writer(), fill(QStringLiteral("temp.staged")));
    ASSERT_GT(cachedBytes(pool.writer()) - before, kFilled);

    run(pool.writer(), QStringLiteral("DROP TABLE temp.staged"));
    EXPECT_LT(cachedBytes(pool.writer()) - before, kFilled / 8);
    runTask(pool.close());
}

} // namespace
} // namespace tarlo
