// The mixes inside the whole graph, signed in to a real supysonic server:
// supysonic computes no similar songs, so Instant Mix stops with its
// "unsupported" error and the session reports why.

#include "api/subsonic_api_client.h"
#include "features/server/data/server_config_notifier.h"
#include "features/integrations/data/recommendation_service.h"
#include "graph_test_support.h"
#include "providers/app_graph.h"
#include "providers/mix_cells.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

TEST(MixCellsServerTest, InstantMixOnAServerWithoutSimilarSongsStopsAsUnsupported)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    runTask(graph.serverConfigState().saveServer(test::supysonicModel(server)));
    const std::shared_ptr<SubsonicApiClient> client = graph.subsonicApi();
    ASSERT_NE(client, nullptr);
    const QList<Song> songs = runTask(client->search3(QString(), 0, 0, 1)).songs;
    ASSERT_FALSE(songs.isEmpty());

    MixCells& mixes = graph.mixes();
    runTask(mixes.instantMix().start(songs.first().id), 60s);
    EXPECT_EQ(mixes.instantMix().state(), InstantMixState{.error = InstantMixError::unsupported});
    EXPECT_EQ(mixes.recommendationSession().status().phase, QStringLiteral("failed"));
    EXPECT_EQ(mixes.recommendationSession().status().errorCategory, QStringLiteral("unsupported"));
    EXPECT_EQ(mixes.recommendationSession().status().mode, RecommendationMode::serverMix);

    runTask(graph.dispose(), 60s);
}

TEST(MixCellsServerTest, AnOutsideSongSeedsAServerMixOnlyWhenTheServerKnowsItUnderAnotherId)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    MixCells& mixes = graph.mixes();
    EXPECT_EQ(mixes.serverMixSeedAvailable(QStringLiteral("ext-1")), false) << "no client";

    runTask(graph.serverConfigState().saveServer(test::supysonicModel(server)));
    ASSERT_NE(graph.subsonicApi(), nullptr);
    // A server id needs no request.
    EXPECT_EQ(mixes.serverMixSeedAvailable(QStringLiteral("s1")), true);
    // An outside id is unknown while the server is asked; meanwhile the
    // watch says what its id says. supysonic has no such song.
    EXPECT_EQ(mixes.serverMixSeedAvailable(QStringLiteral("ext-1")), std::nullopt);
    EXPECT_FALSE(mixes.watchServerMixSeedAvailable(QStringLiteral("ext-1")));
    EXPECT_TRUE(mixes.watchServerMixSeedAvailable(QStringLiteral("s2")));
    ASSERT_TRUE(waitUntil([&] { return mixes.serverMixSeedAvailable(QStringLiteral("ext-1")).has_value(); }, 30s));
    EXPECT_EQ(mixes.serverMixSeedAvailable(QStringLiteral("ext-1")), false);
    EXPECT_EQ(runTask(RecommendationService::resolveServerSeedId(graph.subsonicApi(), QStringLiteral("ext-1"))),
              std::nullopt);
    runTask(graph.dispose(), 60s);
}

} // namespace
} // namespace tarlo
