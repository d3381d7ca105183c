// The mixes inside the whole graph, signed in to a real supysonic server:
// supysonic computes no similar songs, so Instant Mix stops with its
// "unsupported" error and the session reports why.

#include "api/subsonic_api_client.h"
#include "features/server/data/server_config_notifier.h"
#include "features/integrations/data/recommendation_service.h"
#include "features/mixes/data/same_vibes_mapping.h"
#include "graph_test_support.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/mix_cells.h"
#include "features/settings/data/settings_repository.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// The seed is a song the server really holds, so the mix can't stop merely for want of a seed. The
// outcome is checked in two places: the state of the Instant Mix itself and the status of the
// recommendation session.
TEST(MixCellsServerTest, InstantMixOnAServerWithoutSimilarSongsStopsAsUnsupported)
{
    // Locals are destroyed in reverse order, so the home, declared first, outlasts the server, the
    // connections and the graph.
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    // A server that does not start fails the test here, with its error text in the output.
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    runTask(graph.serverConfigState().saveServer(test::supysonicModel(server)));
    const std::shared_ptr<SubsonicApiClient> client = graph.subsonicApi();
    ASSERT_NE(client, nullptr);
    // Asks for no artists, no albums and one song; which song comes back does not matter, only
    // that its id is real.
    const QList<Song> songs = runTask(client->search3(QString(), 0, 0, 1)).songs;
    ASSERT_FALSE(songs.isEmpty());

    MixCells& mixes = graph.mixes();
    runTask(mixes.instantMix().start(songs.first().id), 60s);
    // Only the error is named, so the other fields of the expected state keep their defaults.
    EXPECT_EQ(mixes.instantMix().state(), InstantMixState{.error = InstantMixError::unsupported});
    EXPECT_EQ(mixes.recommendationSession().status().phase, RecommendationPhase::failed);
    EXPECT_EQ(mixes.recommendationSession().status().errorCategory, QStringLiteral("unsupported"));
    EXPECT_EQ(mixes.recommendationSession().status().mode, RecommendationMode::serverMix);

    // The graph is disposed of while the server is still up, since both live to the end of the
    // scope.
    runTask(graph.dispose(), 60s);
}

// The seed check has three answers: true, false, and nullopt while the server is still being
// asked. The test meets false without a client, true for "s1", then nullopt turning into false for
// "ext-1".
TEST(MixCellsServerTest, AnOutsideSongSeedsAServerMixOnlyWhenTheServerKnowsItUnderAnotherId)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    // Taken before the sign-in and used after it, so the same cells must notice the client that
    // appears in between.
    MixCells& mixes = graph.mixes();
    EXPECT_EQ(mixes.serverMixSeedAvailable(QStringLiteral("ext-1")), false) << "no client";

    runTask(graph.serverConfigState().saveServer(test::supysonicModel(server)));
    ASSERT_NE(graph.subsonicApi(), nullptr);
    // A server id needs no request.
    EXPECT_EQ(mixes.serverMixSeedAvailable(QStringLiteral("s1")), true);
    // An outside id is unknown while the server is asked; meanwhile the
    // watch says what its id says. supysonic has no such song.
    EXPECT_EQ(mixes.serverMixSeedAvailable(QStringLiteral("ext-1")), std::nullopt);
    // The watch returns a plain bool and cannot say "unknown": "ext-1" gives false and "s2" gives
    // true, while the check itself still has no answer for "ext-1".
    EXPECT_FALSE(mixes.watchServerMixSeedAvailable(QStringLiteral("ext-1")));
    EXPECT_TRUE(mixes.watchServerMixSeedAvailable(QStringLiteral("s2")));
    // Waits for either answer, so a wrong true fails at the next check instead of running into the
    // time limit.
    ASSERT_TRUE(waitUntil([&] { return mixes.serverMixSeedAvailable(QStringLiteral("ext-1")).has_value(); }, 30s));
    EXPECT_EQ(mixes.serverMixSeedAvailable(QStringLiteral("ext-1")), false);
    // Asks the service directly, past the cells. Here nullopt is the final result, no matching
    // song, whereas from the cells it means not known yet.
    EXPECT_EQ(runTask(RecommendationService::resolveServerSeedId(graph.subsonicApi(), QStringLiteral("ext-1"))),
              std::nullopt);
    runTask(graph.dispose(), 60s);
}

// The library holds both "Salt + Pepper" and "Salt Pepper", so a search that lost the plus sign
// has a wrong title to find. The song found then becomes the seed of the mix below.
TEST(MixCellsServerTest, SameVibesFindsTitlesWithPlusSignsAndStopsWhereTheServerHasNoSimilarSongs)
{
    test::FreshHome home;
    // "+" must reach the server as itself, not as a space.
    test::SupysonicServer server(QStringLiteral("127.0.0.1"),
                                 {{QStringLiteral("Duo"), QStringLiteral("Pairs"), QStringLiteral("Salt + Pepper"),
                                   QStringLiteral("Pop"), 1, false},
                                  {QStringLiteral("Duo"), QStringLiteral("Pairs"), QStringLiteral("Salt Pepper"),
                                   QStringLiteral("Pop"), 2, false}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    runTask(graph.serverConfigState().saveServer(test::supysonicModel(server)));
    const std::shared_ptr<SubsonicApiClient> client = graph.subsonicApi();
    ASSERT_NE(client, nullptr);

    // Only the search reaches the server; the other inputs are fixed answers that keep the mapping
    // going and supply no album counts.
    SameVibesMappingInputs mapping{
        .alive = [] { return true; },
        .searchSongs = [client](QString query) -> QCoro::Task<QList<Song>> {
            // The inner lambda is the coroutine and captures nothing: its parameters are kept in
            // the coroutine frame, while captures would be lost if the lambda object went away
            // before the search resumed.
            return [](std::shared_ptr<SubsonicApiClient> c, QString q) -> QCoro::Task<QList<Song>> {
                QCoro::Task<SearchResult3> searching = c->search3(q, 0, 0, 8);
                const SearchResult3 found = co_await std::move(searching);
                co_return found.songs;
            }(client, std::move(query));
        },
        .albumSongCounts = [](QStringList) -> QCoro::Task<QHash<QString, std::optional<qint64>>> { co_return {}; },
        .onChunk = [](QList<Song>) -> QCoro::Task<bool> { co_return true; },
    };
    const std::optional<Song> found = runTask(
        searchAndPick(mapping, {}, LastFmTrackRecommendation{QStringLiteral("Duo"), QStringLiteral("Salt + Pepper"), 1.0}),
        60s);
    ASSERT_TRUE(found);
    // Both titles contain "Salt" and "Pepper", so only the exact title shows that the right one
    // was picked.
    EXPECT_EQ(found->title, QStringLiteral("Salt + Pepper"));

    // With the outside services off only the server could help, and it has
    // no similar-songs call.
    runTask(graph.settingsRepository().setExternalIntegrationsEnabled(false));
    // The mix must not start until the policy reflects the setting, or the outside service could
    // still be allowed.
    ASSERT_TRUE(waitUntil([&] {
        return !graph.integrations().policy().value().allowsFeature(IntegrationFeature::deezerSameVibes);
    }));
    MixCells& mixes = graph.mixes();
    runTask(mixes.sameVibes().start(found->id), 60s);
    EXPECT_EQ(mixes.sameVibes().state(), SameVibesState{.error = SameVibesError::unsupported});
    EXPECT_EQ(mixes.recommendationSession().status().errorCategory, QStringLiteral("unsupported"));
    // Passes when no refill was recorded or when the recorded one added nothing; the nullopt test
    // comes first so that an empty value is not dereferenced.
    ASSERT_TRUE(mixes.sameVibes().lastRefill() == std::nullopt || mixes.sameVibes().lastRefill()->inserted == 0);
    runTask(graph.dispose(), 60s);
}

} // namespace
} // namespace tarlo
