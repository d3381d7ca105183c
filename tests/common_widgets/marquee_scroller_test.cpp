// The sliding of a line that does not fit, on a hand-driven clock.

#include "common_widgets/marquee_scroller.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

TEST(MarqueeScroller, CycleLengthAndOffsetFollowTheOverflow)
{
    // The text slides 35 units a second, whatever the overflow. An overflow of 1 takes 1/35 s,
    // which is 28571.4 µs and is cut to 28571.
    EXPECT_EQ(marqueeScrollDuration(35), 1s);
    EXPECT_EQ(marqueeCycleDuration(35), 3550ms) << "1 s of sliding plus 2.55 s of rests";
    EXPECT_EQ(marqueeScrollDuration(350), 10s);
    EXPECT_EQ(marqueeScrollDuration(1), std::chrono::microseconds(28571)) << "whole microseconds";

    struct OffsetCase {
        double elapsedMs;
        double offset;
    };
    // For an overflow of 35 the cycle rests for 1750 ms, slides for 1000 ms and rests for 800 ms.
    // At 2000 ms a quarter of the slide is done, giving 8.75, and from 2750 ms to the end the
    // offset stays at 35.
    const OffsetCase cases[] = {{0, 0}, {1750, 0}, {2000, 8.75}, {2250, 17.5}, {2750, 35}, {3550, 35}};
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.elapsedMs);
        EXPECT_NEAR(marqueeOffset(c.elapsedMs / 3550, 35), c.offset, 1e-9);
    }
}

// A scroller on a hand-moved clock: each step is one frame that late.
class MarqueeScrollerRun : public ::testing::Test {
protected:
    struct ManualFrames {
        MarqueeScroller* scroller = nullptr;
        qint64 nowMs = 0;
        void step(qint64 ms)
        {
            // The time moves before the tick, because the scroller reads the clock while it
            // handles the tick.
            nowMs += ms;
            scroller->tick();
        }
    };
    void attach(MarqueeScroller& scroller)
    {
        clock_.scroller = &scroller;
        scroller.setClock([this] { return clock_.nowMs; });
    }
    ManualFrames clock_;
};

TEST_F(MarqueeScrollerRun, TwoCyclesEndAtRestAndStayThereUntilReconfigured)
{
    MarqueeScroller scroller;
    attach(scroller);
    scroller.setText(QStringLiteral("A long title"));
    scroller.setRepeatCount(2);
    // The overflow is what sets the scroller going, so the text and repeat count are in place
    // first and time 0 of the run is here.
    scroller.setScrollExtent(35);
    EXPECT_TRUE(scroller.running());
    clock_.step(2250);
    EXPECT_NEAR(scroller.offset(), 17.5, 0.1);
    // 5800 ms in all, less one cycle of 3550, is 2250 again: the middle of the slide.
    clock_.step(3550);
    EXPECT_NEAR(scroller.offset(), 17.5, 0.1) << "the second cycle";
    EXPECT_FALSE(scroller.finished());
    // 7200 ms lies past the end of two cycles at 7100.
    clock_.step(1400);
    EXPECT_TRUE(scroller.finished());
    EXPECT_EQ(scroller.offset(), 0) << "rests at its start";
    clock_.step(5000);
    EXPECT_EQ(scroller.offset(), 0);
    EXPECT_FALSE(scroller.running());

    scroller.setText(QStringLiteral("Another long title"));
    EXPECT_FALSE(scroller.finished()) << "a new text starts the cycles again";
    EXPECT_TRUE(scroller.running());
}

TEST_F(MarqueeScrollerRun, OffScreenItFreezesAndResumesWhereItWas)
{
    MarqueeScroller scroller;
    attach(scroller);
    scroller.setScrollExtent(350);
    // 1750 ms of rest and 5000 of the 10000 ms slide put it at half of 350.
    clock_.step(6750);
    const double frozen = scroller.offset();
    EXPECT_NEAR(frozen, 175, 0.5);
    scroller.setOnScreen(false);
    EXPECT_FALSE(scroller.running());
    // These three seconds must not count towards the cycle, or the text would leap by 105 on its
    // return.
    clock_.step(3000);
    EXPECT_EQ(scroller.offset(), frozen) << "nothing moves off screen";
    EXPECT_FALSE(scroller.finished()) << "an endless run stopped for visibility is not finished";
    scroller.setOnScreen(true);
    EXPECT_NEAR(scroller.offset(), frozen, 0.5);
    clock_.step(1000);
    EXPECT_NEAR(scroller.offset(), frozen + 35, 0.5);
}

TEST_F(MarqueeScrollerRun, AStoppedCountedRunStartsItsCyclesAfreshFromWhereItStood)
{
    MarqueeScroller scroller;
    attach(scroller);
    scroller.setRepeatCount(1);
    scroller.setScrollExtent(35);
    clock_.step(2250);
    scroller.setOnScreen(false);
    EXPECT_FALSE(scroller.finished()) << "the interruption is ignored";
    scroller.setOnScreen(true);
    // The run goes on from 2250 ms into the cycle. Another second makes 3250, in the closing rest,
    // and 400 ms more pass 3550, which completes the one cycle asked for.
    clock_.step(1000);
    EXPECT_FALSE(scroller.finished());
    EXPECT_NEAR(scroller.offset(), 35, 0.1) << "resting at the end";
    clock_.step(400);
    EXPECT_TRUE(scroller.finished());
}

TEST_F(MarqueeScrollerRun, AnUnchangedConfigurationDoesNotRestartTheCycle)
{
    MarqueeScroller scroller;
    attach(scroller);
    scroller.setText(QStringLiteral("Title"));
    scroller.setScrollExtent(35);
    clock_.step(2250);
    scroller.setText(QStringLiteral("Title"));
    scroller.setScrollExtent(35);
    EXPECT_NEAR(scroller.offset(), 17.5, 0.1) << "the same text and overflow keep the cycle";
    scroller.setScrollExtent(70);
    EXPECT_EQ(scroller.offset(), 0) << "a new overflow restarts from the start";
}

} // namespace
} // namespace tarlo
