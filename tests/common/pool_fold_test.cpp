// The chunks that pool threads and the thread that wants the result share.

#include "common/pool_fold.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// A pool thread stalls in its second chunk; the caller then does the chunks
// nobody has begun, waits for the stalled one, and finds every slot written,
// the first chunk by the pool and the third by itself.
TEST(PoolChunksTest, TheCallerDoesWhatThePoolHasNotBegunAndWaitsForTheChunkUnderWay)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    constexpr int kCount = 10;
    constexpr int kChunk = 2;
    auto written = std::make_shared<std::vector<int>>(kCount, 0);
    auto doneOn = std::make_shared<std::vector<QThread*>>(kCount / kChunk, nullptr);
    QSemaphore inSecond;
    QSemaphore letSecondGo;
    QThread* const caller = QThread::currentThread();
    const auto chunks = PoolChunks::start(kCount, kChunk, 1, [&, written, doneOn](int begin, int end) {
        if (begin == kChunk && QThread::currentThread() != caller) {
            inSecond.release();
            letSecondGo.acquire();
        }
        // The stalled chunk goes on once the caller has begun one of its own.
        if (QThread::currentThread() == caller) {
            letSecondGo.release();
        }
        for (int i = begin; i < end; ++i) {
            (*written)[i] = i + 1;
        }
        (*doneOn)[begin / kChunk] = QThread::currentThread();
    });
    inSecond.acquire();
    chunks->finish();
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ((*written)[i], i + 1) << i;
    }
    EXPECT_NE((*doneOn)[0], caller);
    EXPECT_NE((*doneOn)[1], caller);
    EXPECT_EQ((*doneOn)[2], caller);
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
}

// Dropped before the pool begins, no chunk is done; an empty range finishes
// at once.
TEST(PoolChunksTest, ADroppedFoldDoesNothingAndAnEmptyOneFinishesAtOnce)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore busy;
    QSemaphore started;
    pool->start([&] {
        started.release();
        busy.acquire();
    });
    started.acquire();
    auto ran = std::make_shared<std::atomic<int>>(0);
    const auto chunks = PoolChunks::start(8, 2, 1, [ran](int, int) { ++*ran; });
    chunks->drop();
    busy.release();
    pool->waitForDone();
    EXPECT_EQ(ran->load(), 0);
    pool->setMaxThreadCount(threads);

    PoolChunks::start(0, 4, 2, [ran](int, int) { ++*ran; })->finish();
    EXPECT_EQ(ran->load(), 0);
}

} // namespace
} // namespace tarlo
