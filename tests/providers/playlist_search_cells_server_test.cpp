// The graph's search pipeline signed in to supysonic: the diagnostics flag
// forceSearchRemoteFailure fails the server leg of a harnessed graph only.

#include "features/search/data/search_pipeline.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "providers/playlist_search_cells.h"
#include "graph_test_support.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

TEST(PlaylistSearchCellsServerTest, OnlyAHarnessThatAsksFailsTheServerLegOfASearch)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "as shipped");
        test::SwitchableConnections connections;
        AppGraphOverrides overrides = test::graphOverrides(connections);
        overrides.diagnostics.syncOverrides.forceSearchRemoteFailure = forced;
        AppGraph graph(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
        runTask(graph.serverConfigState().saveServer(test::supysonicModel(server)));
        ASSERT_NE(graph.subsonicApi(), nullptr);

        std::unique_ptr<SearchPipeline> pipeline = graph.playlistSearch().makeSearchPipeline();
        pipeline->setQuery(QStringLiteral("zzzz"));
        // The library answers first, then the server leg ends one way or the other.
        ASSERT_TRUE(waitUntil([&] { return pipeline->state() && !pipeline->state()->isLoadingRemote; }, 30s));
        EXPECT_EQ(pipeline->state()->remoteFailed, forced);
        runTask(graph.dispose());
    }
}

} // namespace
} // namespace tarlo
