/*
 * Checks that destroying an mpv handle happens off the event loop's thread and leaves nothing
 * running. The fixture swaps one entry of the mpv function table for a watched version, which
 * reports through static counters and can be held at a gate; the real function is still called.
 * Tests shut the gate, dispose players, look at the state in between, then open it. The table must
 * be restored only after the last destruction has finished.
 */
#include "mpv_test_fixture.h"

#include "audio/mpv_backend/mpv_api.h"

#include <QDir>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarlo::test {
namespace {

// Linux keeps one directory per thread of the process here, so the number of entries is the number
// of live threads.
int threadCount() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// Stands in for mpv_terminate_destroy: records where it runs and, while the
// gate is shut, holds the destruction the way a slow shutdown of mpv does.
struct WatchedTeardown {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool gateOpen = true;
    static inline std::atomic<int> started{0};
    static inline std::atomic<int> finished{0};
    // Written before started goes up, so a test that has seen the new count can read it.
    static inline std::thread::id lastThread;
    static inline decltype(&::mpv_terminate_destroy) real = nullptr;

    static void terminateDestroy(mpv_handle* handle)
    {
        {
            std::unique_lock lock(mutex);
            lastThread = std::this_thread::get_id();
            ++started;
            // Bounded so that a destruction on the waiting thread cannot hang the suite.
            changed.wait_for(lock, std::chrono::seconds(20), [] { return gateOpen; });
        }
        // Called outside the lock, so setGate is not blocked while mpv shuts down; finished goes
        // up only once the real call has returned.
        real(handle);
        ++finished;
    }

    static void setGate(bool open)
    {
        {
            std::lock_guard lock(mutex);
            gateOpen = open;
        }
        changed.notify_all();
    }
};

class MpvHandleTeardownTest : public MpvBackendTest {
protected:
    void SetUp() override
    {
        MpvBackendTest::SetUp();
        // Copied after the base set-up, which makes sure that libmpv is loaded.
        original_ = *mpv::api();
        WatchedTeardown::real = original_.terminateDestroy;
        WatchedTeardown::started = 0;
        WatchedTeardown::finished = 0;
        WatchedTeardown::setGate(true);
        mpv::Api watched = original_;
        watched.terminateDestroy = &WatchedTeardown::terminateDestroy;
        mpv::replaceApiForTesting(watched);
    }
    void TearDown() override
    {
        // Opened first: a test that stopped early may have left it shut, and the disposal below
        // waits for the destructions.
        WatchedTeardown::setGate(true);
        MpvBackendTest::TearDown();
        EXPECT_TRUE(waitUntil([] { return WatchedTeardown::finished == WatchedTeardown::started; }, kLong));
        mpv::replaceApiForTesting(original_);
    }

    mpv::Api original_;
};

TEST_F(MpvHandleTeardownTest, TheEventLoopRunsWhileAHandleIsDestroyed)
{
    MpvAudioPlayer* player = create();
    const QString id = player->id();
    WatchedTeardown::setGate(false);
    const Completer<Unit> disposed = share(backend_.disposePlayer(DisposePlayerRequest{id}));
    ASSERT_TRUE(waitUntil([] { return WatchedTeardown::started == 1; }, kLong));
    EXPECT_NE(WatchedTeardown::lastThread, std::this_thread::get_id()) << "destroyed on the event loop's thread";

    // The player object is gone already; the handle still shuts down.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(waitUntil([&] { return ticked; }, kLong));
    EXPECT_EQ(WatchedTeardown::finished, 0);
    EXPECT_FALSE(disposed.isCompleted()) << "disposal finished before mpv let go of the handle";
    EXPECT_EQ(backend_.playerCount(), 0);

    WatchedTeardown::setGate(true);
    runTask(disposed.wait(), kLong);
    EXPECT_EQ(WatchedTeardown::finished, 1);
}

TEST_F(MpvHandleTeardownTest, ManyDestroyedPlayersLeaveNoHandleOrThreadBehind)
{
    // The first player may start threads that live for the process.
    create();
    runTask(backend_.disposeAllPlayers(), kLong);
    ASSERT_TRUE(waitUntil([] { return WatchedTeardown::finished == 1; }, kLong));
    const int threadsBefore = threadCount();

    constexpr int kPlayers = 8;
    for (int i = 0; i < kPlayers; ++i) {
        create();
    }
    EXPECT_GT(threadCount(), threadsBefore);
    // More that go with their back end, undisposed.
    {
        MpvAudioBackend other;
        for (int i = 0; i < kPlayers; ++i) {
            runTask(other.init(InitRequest{QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt}), kLong);
        }
    }
    runTask(backend_.disposeAllPlayers(), kLong);
    // One warm-up player, eight disposed here and eight that went with the other back end: 1 + 2 *
    // 8 = 17.
    EXPECT_TRUE(waitUntil([] { return WatchedTeardown::finished == 1 + 2 * kPlayers; }, kLong))
        << WatchedTeardown::finished << " handles destroyed";
    // Polled, since a thread may end a little after its handle is gone.
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= threadsBefore; }, kLong))
        << threadCount() - threadsBefore << " threads more than before";
}

} // namespace
} // namespace tarlo::test
