// A sign-out leaves no mix running and no failed playback action of the
// old session behind.

#include "features/integrations/domain/same_vibes_ranking.h"
#include "features/mixes/data/instant_mix_notifier.h"
#include "features/mixes/data/personal_radio_notifier.h"
#include "features/player/data/queue_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "graph_test_support.h"
#include "providers/app_graph.h"
#include "providers/mix_cells.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarlo {
namespace {

using test::runTask;

// Puts both kinds of leftover in place first, an instant mix in its error state and a queued
// playback error, then signs out and expects each holder to be back at its default.
TEST(SignOutTransientUi, TheMixesAndThePlaybackActionErrorsStartAfresh)
{
    test::FreshHome home;
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    // The server config is loaded first, so the mix below fails for want of a server and not
    // because loading is unfinished.
    ASSERT_TRUE(test::waitUntil([&] { return graph.serverConfigState().isLoaded(); }));

    // A mix asked for without a server ends in its error.
    InstantMixNotifier& instantMix = graph.mixes().instantMix();
    runTask(instantMix.start(QStringLiteral("s1")));
    // Guards the test itself: if start() had left the default state, the check after the sign-out
    // would pass without anything being reset.
    ASSERT_NE(instantMix.state(), InstantMixState{});
    graph.queue().playbackActionErrors().push(
        PlaybackActionError{std::make_exception_ptr(std::runtime_error("gone")), QStringLiteral("gone")});

    runTask(graph.signOutService().signOut(false));
    EXPECT_EQ(instantMix.state(), InstantMixState{});
    // sameVibes was never started here, so this only shows that the sign-out leaves it at its
    // default.
    EXPECT_EQ(graph.mixes().sameVibes().state(), SameVibesState{});
    EXPECT_FALSE(graph.queue().playbackActionErrors().latest().has_value());
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
