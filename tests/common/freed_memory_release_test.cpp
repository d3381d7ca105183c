#include <gtest/gtest.h>

#include "common/completer.h"
#include "common/freed_memory_release.h"
#include "support/task_runner.h"

#include <QFile>
#include <QThreadPool>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tarlo {
namespace {

qint64 residentAnonymousKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:")) {
            return line.mid(8).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// What a closed page leaves: many small blocks freed between a few that
// live on, so that no free space reaches the top of the heap.
TEST(FreedMemoryReleaseTest, TheHolesLeftBetweenLiveBlocksLeaveTheResidentSet)
{
    constexpr int kBlock = 512;
    constexpr int kBlocks = 160 * 1024; // 80 MiB
    constexpr int kKeepEvery = 256;     // one live block in every 128 KiB
    const qint64 start = residentAnonymousKiB();
    ASSERT_GT(start, 0);
    std::vector<void*> blocks(kBlocks);
    for (void*& block : blocks) {
        block = std::malloc(kBlock);
        std::memset(block, 1, kBlock);
    }
    for (int i = 0; i < kBlocks; ++i) {
        if (i % kKeepEvery != kKeepEvery - 1) {
            std::free(blocks[i]);
        }
    }
    const qint64 freed = residentAnonymousKiB();
    // The allocator kept the freed space: this is what the walk is for.
    ASSERT_GT(freed - start, 60 * 1024);

    test::runTask(FreedMemoryRelease::request());

    const qint64 released = residentAnonymousKiB();
    EXPECT_LT(released - start, 8 * 1024) << "freed " << freed - start << " KiB, after the walk "
                                          << released - start << " KiB";
    for (int i = kKeepEvery - 1; i < kBlocks; i += kKeepEvery) {
        std::free(blocks[i]);
    }
}

// A source's memory is dropped before the walk and the walk waits for it:
// what it frees is in the heap's holes by the time malloc_trim looks. Until
// the walk has ended the release is not idle, and a source that fails does
// not hold the walk up.
TEST(FreedMemoryReleaseTest, TheWalkBeginsOnceEverySourceHasDroppedItsMemory)
{
    Completer<> gate;
    int asked = 0;
    const auto held = FreedMemoryRelease::addSource([&]() -> QCoro::Task<void> {
        ++asked;
        co_await gate.wait();
    });
    const auto failing = FreedMemoryRelease::addSource([]() -> QCoro::Task<void> {
        throw std::runtime_error("nothing to drop");
        co_return;
    });
    const int walks = FreedMemoryRelease::completedWalks();
    bool ended = false;
    const auto request = [&]() -> QCoro::Task<void> {
        co_await FreedMemoryRelease::request();
        ended = true;
    };
    auto requested = request();
    // Asked for in the same turn: shares the walk.
    auto second = FreedMemoryRelease::request();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(FreedMemoryRelease::idle());
    // A walk started regardless of the source would have ended here.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(FreedMemoryRelease::completedWalks(), walks);

    gate.complete();
    test::runTask(std::move(requested));
    test::runTask(std::move(second));
    EXPECT_TRUE(ended);
    EXPECT_EQ(FreedMemoryRelease::completedWalks(), walks + 1);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(FreedMemoryRelease::idle());
}

// A source whose handle has gone is not asked again.
TEST(FreedMemoryReleaseTest, ASourceWhoseHandleHasGoneIsNotAsked)
{
    int asked = 0;
    auto handle = FreedMemoryRelease::addSource([&]() -> QCoro::Task<void> {
        ++asked;
        co_return;
    });
    test::runTask(FreedMemoryRelease::request());
    handle.reset();
    test::runTask(FreedMemoryRelease::request());
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace tarlo
