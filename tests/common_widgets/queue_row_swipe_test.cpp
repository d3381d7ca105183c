// A queue row's swipe: the threshold haptics, the confirmed swipe that
// animates out quietly, and a removal that runs once however often it is
// asked for.

#include "common_widgets/queue_row_swipe.h"
#include "common_widgets/tarlo_haptics.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace tarlo {
namespace {

struct HapticRecorder {
    HapticRecorder()
    {
        TarloHaptics::setPerformHook([this](Haptic kind, PlatformFeedback) { played.push_back(kind); });
    }
    ~HapticRecorder() { TarloHaptics::setPerformHook({}); }
    std::vector<Haptic> played;
};

TEST(QueueRowSwipeTest, SwipeUpdatesPlayEachThresholdCrossingOnce)
{
    struct Case {
        const char* name;
        std::vector<double> progress;
        // Let go after the updates, and what follows while it animates.
        bool release;
        std::vector<double> afterRelease;
        std::vector<Haptic> haptics;
        bool removes;
    };
    const Case cases[] = {
        {"crosses and returns", {0.2, 0.5, 0.6, 0.3, 0.1, 0.0}, false, {}, {Haptic::thresholdOn, Haptic::thresholdOff},
         false},
        {"exactly at the threshold is not past it", {0.3, QueueRowSwipe::kDismissThreshold}, true, {}, {}, false},
        {"let go short of it", {0.2, 0.4}, true, {}, {}, false},
        {"let go past it animates out without threshold-off", {0.2, 0.46}, true, {0.7, 1.0},
         {Haptic::thresholdOn, Haptic::reject}, true},
    };
    for (const Case& c : cases) {
        HapticRecorder haptics;
        QueueRowSwipe swipe;
        for (double p : c.progress) {
            swipe.update(p);
        }
        bool removes = false;
        if (c.release) {
            removes = swipe.release();
        }
        for (double p : c.afterRelease) {
            swipe.update(p);
        }
        EXPECT_EQ(haptics.played, c.haptics) << c.name;
        EXPECT_EQ(removes, c.removes) << c.name;
    }
}

TEST(QueueRowSwipeTest, TheSwipingFlagFollowsTheProgressAndEndsWithTheRemoval)
{
    QueueRowSwipe swipe;
    QSignalSpy swiping(&swipe, &QueueRowSwipe::swipingChanged);
    swipe.update(0.1);
    swipe.update(0.3);
    swipe.update(0.0);
    swipe.update(0.5);
    ASSERT_EQ(swiping.count(), 3);
    EXPECT_TRUE(swiping.at(0).at(0).toBool());
    EXPECT_FALSE(swiping.at(1).at(0).toBool());
    EXPECT_TRUE(swiping.at(2).at(0).toBool());

    ASSERT_TRUE(swipe.release());
    ASSERT_TRUE(swipe.beginRemoval());
    EXPECT_TRUE(swipe.removing());
    EXPECT_EQ(swiping.count(), 4) << "the removal ends the swipe";
    EXPECT_FALSE(swiping.at(3).at(0).toBool());

    // The swipe and the button or the accessibility action at once: once.
    EXPECT_FALSE(swipe.beginRemoval());
    EXPECT_FALSE(swipe.release());

    // Nothing was removed: the row shows again and can be swiped anew.
    swipe.endRemoval();
    EXPECT_FALSE(swipe.removing());
    EXPECT_FALSE(swipe.dismissConfirmed());
    EXPECT_FALSE(swipe.thresholdReached());
    EXPECT_TRUE(swipe.beginRemoval());
}

TEST(QueueRowSwipeTest, AConfirmedSwipeCountsAgainOnceItIsBackAtRest)
{
    HapticRecorder haptics;
    QueueRowSwipe swipe;
    swipe.update(0.5);
    ASSERT_TRUE(swipe.release());
    swipe.update(0.2);
    EXPECT_TRUE(swipe.dismissConfirmed()) << "only a return to exactly 0 ends it";
    swipe.update(0.0);
    EXPECT_FALSE(swipe.dismissConfirmed());
    haptics.played.clear();
    swipe.update(0.1);
    EXPECT_TRUE(haptics.played.empty());
    swipe.update(0.5);
    EXPECT_EQ(haptics.played, std::vector<Haptic>{Haptic::thresholdOn});
}

} // namespace
} // namespace tarlo
