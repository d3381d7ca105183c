// The lyrics cell against supysonic behind a relay that holds the lyrics
// answers: recomputes while a look-up runs send nothing more.

#include "features/server/data/server_config_notifier.h"
#include "graph_test_support.h"
#include "providers/playback_state_cells.h"
#include "support/counting_proxy.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;

TEST(LyricsCellServerTest, RecomputesWhileALookUpRunsWaitForItAndALaterOneAsksAgain)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    test::FreshHome home;
    test::SwitchableConnections connections;
    test::CountingProxy proxy(server->baseUrl());
    QList<std::function<void()>> held;
    proxy.interceptEvery(QStringLiteral("getLyricsBySongId"),
                         [&held](test::CountingProxy::Query&) -> std::optional<LoopbackHttpServer::Response> {
                             LoopbackHttpServer::Response answer = LoopbackHttpServer::Response::subsonicOk(
                                 R"("lyricsList":{"structuredLyrics":[{"lang":"en","synced":false,)"
                                 R"("line":[{"value":"Held line"}]}]})");
                             answer.defer = [&held](std::function<void()> send) { held.append(std::move(send)); };
                             return answer;
                         });
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    ServerConfigModel model = test::supysonicModel(*server);
    model.url = proxy.baseUrl().toString();
    runTask(graph.serverConfigState().saveServer(model));
    ASSERT_TRUE(waitUntil([&] { return graph.subsonicApi() != nullptr; }));

    std::shared_ptr<AsyncCell<LyricsResolution>> lyrics = graph.playbackState().lyrics(QStringLiteral("song-1"));
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }, 30s));
    // Invalidated twice while the first look-up waits for its answer.
    lyrics->start();
    lyrics->start();
    const std::function<void()> first = held.takeFirst();
    first();
    ASSERT_TRUE(waitUntil([&] { return !lyrics->state().loading; }, 30s))
        << proxy.count(QStringLiteral("getLyricsBySongId")) << " look-ups sent";
    ASSERT_TRUE(lyrics->state().hasValue());
    EXPECT_EQ(lyrics->state().value->source, LyricsSource::serverPlain);
    EXPECT_EQ(proxy.count(QStringLiteral("getLyricsBySongId")), 1);

    // Once it has ended, an invalidation looks again (the Retry of the view).
    lyrics->start();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }, 30s));
    held.takeFirst()();
    ASSERT_TRUE(waitUntil([&] { return !lyrics->state().loading; }, 30s));
    EXPECT_EQ(proxy.count(QStringLiteral("getLyricsBySongId")), 2);

    lyrics.reset();
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
