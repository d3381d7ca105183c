#include "common_widgets/showcase_backdrop_state.h"

#include "support/task_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::waitUntil;

TEST(ShowcaseBackdropState, StoresADifferentCoverOnTheNextTurnOnlyWhileItsPublisherLives)
{
    ShowcaseBackdropState state;
    QSignalSpy changes(&state, &ShowcaseBackdropState::coverChanged);
    QObject pager;
    state.publish(QStringLiteral("c1"), 2, &pager);
    // Not while the frame is built.
    EXPECT_FALSE(state.cover());
    ASSERT_TRUE(waitUntil([&] { return changes.count() == 1; }));
    EXPECT_EQ(state.cover(), (ShowcaseBackdropCover{QStringLiteral("c1"), 2}));

    // The same cover on every rebuild stores nothing; a gone publisher's
    // cover is dropped. A later publish shows both were handled.
    state.publish(QStringLiteral("c1"), 2, &pager);
    {
        QObject gone;
        state.publish(QStringLiteral("c2"), 0, &gone);
    }
    state.publish(std::nullopt, 0, &pager);
    ASSERT_TRUE(waitUntil([&] { return changes.count() == 2; }));
    EXPECT_EQ(state.cover(), (ShowcaseBackdropCover{std::nullopt, 0}));
}

} // namespace
} // namespace tarlo
