// Admission of cover downloads: limits, reserve, priorities, cancellation.

#include "common/operation_cancelled_exception.h"
#include "features/cover_art/data/cover_art_load_coordinator.h"
#include "support/task_runner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarlo {
namespace {

using test::waitUntil;

// Outcome of one acquire, shared by the test and the coroutine that fills it. Once done is set,
// either the lease or the error is set, not both.
struct Waiter {
    std::optional<CoverArtLoadLease> lease;
    std::exception_ptr error;
    bool done = false;
};

// The key, waiter and token are taken by value because the coroutine can stay suspended after its
// caller has returned. The coordinator is only referenced and has to outlive it.
QCoro::Task<void> wait(CoverArtLoadCoordinator& coordinator, QString key, std::shared_ptr<Waiter> waiter,
                       std::optional<CancellationToken> token)
{
    try {
        waiter->lease.emplace(co_await coordinator.acquire(key, token));
    } catch (...) {
        // Nobody awaits these tasks for their result, so the exception is kept here for the test
        // to rethrow and check.
        waiter->error = std::current_exception();
    }
    // Set last and on both paths, so a test that sees done can read the outcome.
    waiter->done = true;
}

class CoverArtLoadCoordinatorTest : public ::testing::Test {
protected:
    // A QCoro task runs at once up to its first suspension, so requests reach the coordinator in
    // the order of these calls. A key without a registered interest is treated as background.
    std::shared_ptr<Waiter> acquire(const QString& key, std::optional<CancellationToken> token = std::nullopt)
    {
        auto waiter = std::make_shared<Waiter>();
        tasks_.push_back(wait(coordinator_, key, waiter, token));
        return waiter;
    }
    // Lets queued lease deliveries run.
    void settle()
    {
        // A fixed number of passes, since a delivery may queue further events. Tests call this
        // before checking that something has not happened; without it a wrong grant could still be
        // on its way.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // A failed wait also sets done, so the lease has to be checked as well.
    static bool granted(const std::shared_ptr<Waiter>& w) { return w->done && w->lease.has_value(); }

    CoverArtLoadCoordinator coordinator_;
    // Declared after the coordinator and therefore destroyed before it, as the coroutines refer to
    // it.
    std::vector<QCoro::Task<void>> tasks_;
};

TEST(CoverArtLoadLimitsTest, LimitsFollowActiveAndReserve)
{
    // Non-critical loads get active minus reserve, but at least 1: 4 - 1 = 3, while 3 - 5 = -2
    // becomes 1. In these rows background gets one less than that, again at least 1: 3 gives 2,
    // and 1 stays 1.
    const struct {
        int active, reserve, nonCritical, background;
    } cases[] = {{4, 1, 3, 2}, {2, 0, 2, 1}, {1, 1, 1, 1}, {3, 5, 1, 1}};
    for (const auto& c : cases) {
        CoverArtLoadCoordinator coordinator(c.active, c.reserve);
        EXPECT_EQ(coordinator.nonCriticalLimit(), c.nonCritical) << c.active << "," << c.reserve;
        EXPECT_EQ(coordinator.backgroundLimit(), c.background) << c.active << "," << c.reserve;
    }
}

TEST_F(CoverArtLoadCoordinatorTest, BackgroundLoadsStartTwoAtATimeInArrivalOrder)
{
    std::vector<std::shared_ptr<Waiter>> waiters;
    for (int i = 0; i < 6; ++i) {
        waiters.push_back(acquire(QStringLiteral("k%1:0").arg(i)));
    }
    ASSERT_TRUE(waitUntil([&] { return granted(waiters[0]) && granted(waiters[1]); }));
    settle();
    for (int i = 2; i < 6; ++i) {
        EXPECT_FALSE(waiters[i]->done) << i;
    }
    // One freed slot admits exactly one load, and it is the oldest in the queue: k2 starts and k3
    // keeps waiting.
    waiters[0]->lease->release();
    ASSERT_TRUE(waitUntil([&] { return granted(waiters[2]); }));
    settle();
    EXPECT_FALSE(waiters[3]->done);
    EXPECT_EQ(coordinator_.activeCount(), 2);
}

TEST_F(CoverArtLoadCoordinatorTest, CriticalTakesTheReservedSlotWhileAFourthVisibleWaits)
{
    // Holds the interests to the end of the test, so that no key loses its priority while it
    // waits.
    std::vector<CoverArtLoadInterest> interests;
    std::vector<std::shared_ptr<Waiter>> visible;
    for (int i = 0; i < 4; ++i) {
        const QString key = QStringLiteral("v%1:0").arg(i);
        // Registered before the acquire, so the request enters the queue as visible and not as
        // background.
        interests.push_back(coordinator_.registerInterest(key, CoverArtLoadPriority::visible));
        visible.push_back(acquire(key));
    }
    // The critical key arrives last, behind the waiting v3, and still starts: three visible loads
    // fill the non-critical limit, and the fourth slot is open to critical loads only.
    interests.push_back(coordinator_.registerInterest(QStringLiteral("c:0"), CoverArtLoadPriority::critical));
    auto critical = acquire(QStringLiteral("c:0"));
    ASSERT_TRUE(waitUntil([&] { return granted(visible[2]) && granted(critical); }));
    settle();
    EXPECT_TRUE(granted(visible[0]) && granted(visible[1]));
    EXPECT_FALSE(visible[3]->done);
    // This leaves two visible loads running, below their limit of three, so v3 can start although
    // the critical load still holds its slot.
    visible[1]->lease->release();
    ASSERT_TRUE(waitUntil([&] { return granted(visible[3]); }));
}

TEST_F(CoverArtLoadCoordinatorTest, ASecondAcquireJoinsAndTheRequestEndsWithTheLastLease)
{
    auto first = acquire(QStringLiteral("a:0"));
    auto second = acquire(QStringLiteral("a:0"));
    ASSERT_TRUE(waitUntil([&] { return granted(first) && granted(second); }));
    // Two leases on one key share a single download and take up one slot.
    EXPECT_EQ(coordinator_.activeCount(), 1);
    first->lease->release();
    EXPECT_TRUE(coordinator_.isStarted(QStringLiteral("a:0")));
    // Were the second release counted, it would use up the other waiter's share and end the
    // request under it.
    first->lease->release(); // twice changes nothing
    EXPECT_TRUE(coordinator_.isStarted(QStringLiteral("a:0")));
    second->lease.reset(); // the destructor releases
    EXPECT_EQ(coordinator_.activeCount(), 0);
    EXPECT_FALSE(coordinator_.isStarted(QStringLiteral("a:0")));
}

TEST_F(CoverArtLoadCoordinatorTest, AQueuedLoadWhoseViewGoesIsCancelledAndAStartedOneRunsOn)
{
    // Fill both background slots so the watched key has to queue.
    auto busy1 = acquire(QStringLiteral("b1:0"));
    auto busy2 = acquire(QStringLiteral("b2:0"));
    ASSERT_TRUE(waitUntil([&] { return granted(busy1) && granted(busy2); }));
    CoverArtLoadInterest interest = coordinator_.registerInterest(QStringLiteral("w:0"), CoverArtLoadPriority::background);
    auto watched = acquire(QStringLiteral("w:0"));
    settle();
    ASSERT_FALSE(watched->done);
    // This was the only interest in the key. Losing the last one cancels a queued load; never
    // having had one does not, as the two busy keys show.
    interest.release();
    ASSERT_TRUE(waitUntil([&] { return watched->done; }));
    ASSERT_TRUE(watched->error);
    // A different type from the OperationCancelledException a waiter gets when its own token is
    // cancelled.
    EXPECT_THROW(std::rethrow_exception(watched->error), CoverArtLoadCanceledException);
    EXPECT_EQ(coordinator_.queuedCount(), 0);

    // Critical, so that it starts even though both background slots are still taken.
    CoverArtLoadInterest running = coordinator_.registerInterest(QStringLiteral("r:0"), CoverArtLoadPriority::critical);
    auto started = acquire(QStringLiteral("r:0"));
    ASSERT_TRUE(waitUntil([&] { return granted(started); }));
    running.release();
    EXPECT_TRUE(coordinator_.isStarted(QStringLiteral("r:0")));
}

TEST_F(CoverArtLoadCoordinatorTest, ACriticalInterestMovesAQueuedRequestAheadAndFallsBackToVisible)
{
    auto busy1 = acquire(QStringLiteral("b1:0"));
    auto busy2 = acquire(QStringLiteral("b2:0"));
    ASSERT_TRUE(waitUntil([&] { return granted(busy1) && granted(busy2); }));
    // Queued before k:0, so k:0 starting first shows that priority outranks arrival order.
    auto queuedBackground = acquire(QStringLiteral("q:0"));
    CoverArtLoadInterest visible = coordinator_.registerInterest(QStringLiteral("k:0"), CoverArtLoadPriority::visible);
    // Occupy the third non-critical slot with a visible load.
    CoverArtLoadInterest other = coordinator_.registerInterest(QStringLiteral("o:0"), CoverArtLoadPriority::visible);
    auto occupying = acquire(QStringLiteral("o:0"));
    ASSERT_TRUE(waitUntil([&] { return granted(occupying); }));
    auto key = acquire(QStringLiteral("k:0"));
    settle();
    ASSERT_FALSE(key->done);
    EXPECT_EQ(coordinator_.scheduledPriority(QStringLiteral("k:0")), CoverArtLoadPriority::visible);
    {
        // A second interest in the same key: the highest one counts, and it also moves a request
        // that is already queued.
        CoverArtLoadInterest critical =
            coordinator_.registerInterest(QStringLiteral("k:0"), CoverArtLoadPriority::critical);
        // Critical starts in the reserved slot at once.
        ASSERT_TRUE(waitUntil([&] { return granted(key); }));
    }
    EXPECT_FALSE(queuedBackground->done);

    // A queued key that loses its critical interest falls back to visible.
    auto another = acquire(QStringLiteral("n:0"));
    // The leases of b1, b2, o and k now fill all four slots, so n:0 stays queued even as critical
    // and its scheduled priority can be read.
    CoverArtLoadInterest nVisible = coordinator_.registerInterest(QStringLiteral("n:0"), CoverArtLoadPriority::visible);
    CoverArtLoadInterest nCritical = coordinator_.registerInterest(QStringLiteral("n:0"), CoverArtLoadPriority::critical);
    EXPECT_EQ(coordinator_.scheduledPriority(QStringLiteral("n:0")), CoverArtLoadPriority::critical);
    nCritical.release();
    EXPECT_EQ(coordinator_.scheduledPriority(QStringLiteral("n:0")), CoverArtLoadPriority::visible);
    // A repeated release must not take away the visible interest that remains.
    nCritical.release();
    EXPECT_EQ(coordinator_.currentPriority(QStringLiteral("n:0")), CoverArtLoadPriority::visible);
}

TEST_F(CoverArtLoadCoordinatorTest, AWaiterThatGivesUpFreesItsSlotQueuedOrRunning)
{
    auto busy = acquire(QStringLiteral("b1:0"));
    CancellationToken runningToken;
    auto running = acquire(QStringLiteral("b2:0"), runningToken);
    CancellationToken queuedToken;
    auto queued = acquire(QStringLiteral("q:0"), queuedToken);
    // Two background loads are running, so q:0 and n:0 both wait, in that order.
    auto next = acquire(QStringLiteral("n:0"));
    ASSERT_TRUE(waitUntil([&] { return granted(busy) && granted(running); }));
    settle();
    ASSERT_FALSE(queued->done);

    // Cancelling removes only this request from the queue; with q:0 gone, n:0 is next in line for
    // a slot.
    queuedToken.cancel();
    ASSERT_TRUE(waitUntil([&] { return queued->done; }));
    EXPECT_THROW(std::rethrow_exception(queued->error), OperationCancelledException);
    EXPECT_EQ(coordinator_.queuedCount(), 1) << "only the next one is left waiting";

    // The running waiter's lease is held by the caller; giving up there is
    // dropping the lease, which frees the slot for the next one.
    running->lease.reset();
    ASSERT_TRUE(waitUntil([&] { return granted(next); }));
}

} // namespace
} // namespace tarlo
