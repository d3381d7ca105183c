/*
 * Feeds chunks to a writer that queues them and writes them on a thread pool, then compares the
 * file, byte count and SHA-256 with what was sent. Blocking a one-thread pool holds the queue
 * still, which makes the full state, the room callback and the drop of an unfinished writer
 * repeatable. In each test the pool is declared before the writer and so outlives it. Callbacks
 * are awaited with waitUntil, and finish gives the final result, including a write error.
 */
#include "features/downloads/data/part_file_writer.h"

#include "support/file_bytes.h"
#include "support/task_runner.h"
#include "support/thread_pool_blocker.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cerrno>

namespace tarlo::test {
namespace {

// Each chunk starts 31 higher than the one before, modulo 256: index 1 gives 31, 32, 33 and index
// 9 starts at 23. Chunks written in the wrong order therefore change the file.
QByteArray chunkOf(int index, int size)
{
    QByteArray chunk(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        chunk[i] = char((index * 31 + i) & 0xff);
    }
    return chunk;
}

TEST(PartFileWriterTest, WritesAndHashesTheChunksInOrderOnAPoolOfManyThreads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.mp3.tarlo-part"));
    QThreadPool pool;
    // With eight threads, chunks could overtake each other if the writer did not keep them in
    // order.
    pool.setMaxThreadCount(8);
    QByteArray expected;
    const auto opened = runTask(PartFileWriter::open(pool, path, QStringLiteral("open failed")));
    PartFileWriter& writer = *opened;
    for (int i = 0; i < 300; ++i) {
        // Sizes that do not line up with anything.
        QByteArray chunk = chunkOf(i, 1000 + i * 37);
        // Copied before the move, after which the chunk's content can't be relied on.
        expected += chunk;
        writer.append(std::move(chunk));
    }
    // An empty chunk is accepted and adds nothing to the counts.
    writer.append(QByteArray());
    EXPECT_EQ(writer.received(), expected.size());
    const PartFileResult result = runTask(writer.finish());
    EXPECT_FALSE(result.failure.has_value());
    EXPECT_EQ(result.written, expected.size());
    EXPECT_EQ(result.sha256, QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(test::fileBytes(path), expected);
    // The file is closed: a second finish gives the same answer.
    EXPECT_EQ(runTask(writer.finish()).written, expected.size());
}

TEST(PartFileWriterTest, AFullQueueCallsForMoreOnceItHasRoom)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.flac.tarlo-part"));
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    const auto opened = runTask(PartFileWriter::open(pool, path, QStringLiteral("open failed")));
    PartFileWriter& writer = *opened;
    // Nothing queued is written until the test says so.
    auto held = std::make_unique<ThreadPoolBlocker>(pool);
    int calls = 0;
    writer.setOnRoom([&calls] { ++calls; });
    QByteArray expected;
    int chunks = 0;
    while (!writer.full()) {
        QByteArray chunk = chunkOf(chunks++, 512 * 1024);
        expected += chunk;
        writer.append(std::move(chunk));
        // Stops a queue without a limit at 64 chunks of 512 KiB, which is 32 MiB.
        ASSERT_LT(chunks, 64) << "the queue never filled";
    }
    EXPECT_GE(expected.size(), 2 * 1024 * 1024);
    EXPECT_EQ(calls, 0);
    held->release();
    ASSERT_TRUE(waitUntil([&calls] { return calls > 0; }));
    EXPECT_FALSE(writer.full());
    const PartFileResult result = runTask(writer.finish());
    EXPECT_EQ(result.written, expected.size());
    EXPECT_EQ(test::fileBytes(path), expected);
    // Checked after finish: draining several chunks makes one call, not one for each chunk.
    EXPECT_EQ(calls, 1);
}

TEST(PartFileWriterTest, AFailedWriteIsReportedWithItsErrorAndCallsAtOnce)
{
    // This Linux device opens normally, but writes to it fail with ENOSPC.
    if (!QFile::exists(QStringLiteral("/dev/full"))) {
        GTEST_SKIP() << "no /dev/full here";
    }
    QThreadPool pool;
    const auto opened = runTask(PartFileWriter::open(pool, QStringLiteral("/dev/full"), QStringLiteral("open failed")));
    PartFileWriter& writer = *opened;
    bool called = false;
    writer.setOnRoom([&called] { called = true; });
    writer.append(chunkOf(0, 4096));
    // The single 4 KiB chunk is far from filling the queue, so this call comes from the failure.
    // It wakes a sender that would otherwise wait for room.
    ASSERT_TRUE(waitUntil([&called] { return called; }));
    EXPECT_TRUE(writer.failed());
    // Appending after a failure is allowed and does not replace the recorded error.
    writer.append(chunkOf(1, 4096));
    const PartFileResult result = runTask(writer.finish());
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->code, ENOSPC);
    EXPECT_FALSE(result.failure->message.isEmpty());
    EXPECT_EQ(result.written, 0);
}

TEST(PartFileWriterTest, OpeningMakesTheFolderAndAFileThatCannotBeOpenedThrowsTheGivenText)
{
    QTemporaryDir dir;
    QThreadPool pool;
    // A missing folder is made; a file where the folder would be is not.
    const QString made = dir.filePath(QStringLiteral("new/folder/song.tarlo-part"));
    EXPECT_NE(runTask(PartFileWriter::open(pool, made, QStringLiteral("open failed"))), nullptr);
    EXPECT_TRUE(QFile::exists(made));
    // An ordinary file in the place of the parent folder makes the open fail with ENOTDIR.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    try {
        runTask(PartFileWriter::open(pool, dir.filePath(QStringLiteral("file/song.tarlo-part")),
                                     QStringLiteral("Could not open the temporary download file.")));
        // FAIL returns from the test instead of throwing, so the catch below cannot hide it.
        FAIL() << "opened a file under a file";
    } catch (const FileSystemException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Could not open the temporary download file."));
        EXPECT_EQ(error.path(), dir.filePath(QStringLiteral("file/song.tarlo-part")));
        ASSERT_TRUE(error.osError().has_value());
        EXPECT_EQ(error.osError()->code, ENOTDIR);
    }
}

TEST(PartFileWriterTest, AWriterDroppedUnfinishedStillWritesWhatWasQueuedAndClosesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("left.mp3.tarlo-part"));
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    // Declared outside the inner scope so that the pool is still blocked when the writer is
    // destroyed.
    std::unique_ptr<ThreadPoolBlocker> held;
    QByteArray expected;
    {
        const auto opened = runTask(PartFileWriter::open(pool, path, QStringLiteral("open failed")));
        PartFileWriter& writer = *opened;
        held = std::make_unique<ThreadPoolBlocker>(pool);
        writer.setOnRoom([] { FAIL() << "called after the writer went"; });
        // Six chunks make 3 MiB, enough to fill the queue, and all of them are still unwritten
        // when the scope ends.
        for (int i = 0; i < 6; ++i) {
            QByteArray chunk = chunkOf(i, 512 * 1024);
            expected += chunk;
            writer.append(std::move(chunk));
        }
        EXPECT_TRUE(writer.full());
    }
    // Lets the pool run; waitForDone then returns once the queued writes are over.
    held.reset();
    pool.waitForDone();
    // Anything the pool posted for the gone writer is dropped with it.
    QCoreApplication::processEvents();
    EXPECT_EQ(test::fileBytes(path), expected);
}

} // namespace
} // namespace tarlo::test
