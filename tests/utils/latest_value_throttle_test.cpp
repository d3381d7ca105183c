/*
 * Tests a throttle that delivers a first value at once, holds back later ones and hands over the
 * newest when the interval ends. Time comes from two sources: FakeClock decides how much of the
 * interval has passed, while the delivery timer runs in real time and needs a running event loop.
 * The tests therefore move the clock by hand, then process events and look at the vector that the
 * callback fills.
 */
#include <gtest/gtest.h>

#include "support/task_runner.h"
#include "utils/latest_value_throttle.h"

#include <QElapsedTimer>

#include <vector>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

using Throttle = LatestValueThrottle<int>;

// A clock the test moves by hand; the timers still run in real time.
struct FakeClock {
    Throttle::Clock::time_point now{};
    Throttle::TimeSource source()
    {
        // The returned function refers to this object, so the clock must outlive the throttle; the
        // tests declare it first for that reason.
        return [this] { return now; };
    }
};

// Keeps the event loop turning for the given time, since a plain sleep would let no timer fire and
// the checks for silence would prove nothing.
void spin(std::chrono::milliseconds duration)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

TEST(LatestValueThrottle, DeliversOnlyTheLatestOfABurstWhenTheIntervalIsUp)
{
    FakeClock clock;
    std::vector<int> delivered;
    Throttle throttle(250ms, [&](const int& value) { delivered.push_back(value); }, clock.source());

    throttle.push(0);
    EXPECT_EQ(delivered, std::vector<int>{0});

    clock.now += 100ms;
    QElapsedTimer sinceBurst;
    sinceBurst.start();
    throttle.push(1);
    throttle.push(2);
    throttle.push(3);
    EXPECT_EQ(delivered, std::vector<int>{0});
    EXPECT_TRUE(throttle.hasPending());

    ASSERT_TRUE(test::waitUntil([&] { return delivered.size() == 2; }, 5s));
    EXPECT_EQ(delivered, (std::vector<int>{0, 3}));
    // It waited for the rest of the interval (150 ms), not for nothing.
    EXPECT_GE(sinceBurst.elapsed(), 100);
    // A further wait shows that 1 and 2 were replaced by 3 and not queued behind it.
    spin(50ms);
    EXPECT_EQ(delivered.size(), 2u);
}

TEST(LatestValueThrottle, AnImmediatePushDeliversAtOnceAndCancelsThePendingValue)
{
    FakeClock clock;
    std::vector<int> delivered;
    Throttle throttle(40ms, [&](const int& value) { delivered.push_back(value); }, clock.source());
    throttle.push(1);
    clock.now += 10ms;
    throttle.push(2);
    throttle.push(3, true);
    EXPECT_EQ(delivered, (std::vector<int>{1, 3}));
    EXPECT_FALSE(throttle.hasPending());
    // 100 ms is well past the 40 ms interval, so a timer still holding the 2 would have fired by
    // now.
    spin(100ms);
    EXPECT_EQ(delivered, (std::vector<int>{1, 3}));

    // Once the interval has passed, a push is delivered at once.
    clock.now += 40ms;
    throttle.push(4);
    EXPECT_EQ(delivered, (std::vector<int>{1, 3, 4}));
}

TEST(LatestValueThrottle, NothingIsDeliveredAfterClose)
{
    FakeClock clock;
    std::vector<int> delivered;
    Throttle throttle(30ms, [&](const int& value) { delivered.push_back(value); }, clock.source());
    throttle.push(1);
    throttle.push(2);
    throttle.close();
    // Even an immediate push is dropped once the throttle is closed.
    throttle.push(3, true);
    spin(80ms);
    EXPECT_EQ(delivered, std::vector<int>{1});
    EXPECT_TRUE(throttle.isClosed());
    EXPECT_FALSE(throttle.hasPending());
}

TEST(LatestValueThrottle, ThrottleDestroyedWithAPendingValueIsQuiet)
{
    // Declared outside the inner scope so that it can still be inspected after the throttle is
    // gone.
    std::vector<int> delivered;
    {
        Throttle throttle(20ms, [&](const int& value) { delivered.push_back(value); });
        throttle.push(1);
        throttle.push(2);
    }
    spin(60ms);
    EXPECT_EQ(delivered, std::vector<int>{1});
}

} // namespace
} // namespace tarlo
