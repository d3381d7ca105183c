#include <gtest/gtest.h>

#include "database/connection_pool.h"
#include "database/sqlite/connection.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

namespace tarlo {
namespace {

using test::runTask;

// Descriptors of this process that point at the file or its side files.
int openDescriptors(const QString& path)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int count = 0;
    for (const QString& name : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(name)).startsWith(path)) {
            ++count;
        }
    }
    return count;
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
// while the pool stays open: the writer hands the log to the checkpointer,
// and a log handed to no one would only ever be folded at close.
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

} // namespace
} // namespace tarlo
