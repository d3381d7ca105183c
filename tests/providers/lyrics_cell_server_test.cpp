// The lyrics cell against supysonic behind a relay that holds the lyrics
// answers: recomputes while a look-up runs send nothing more, even when the
// client is rebuilt for the same server meanwhile.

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
    // LRCLIB stays off until the settings are read, and its setting is part of
    // what a look-up asks: read them first, or the recomputes below ask anew.
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));

    std::shared_ptr<AsyncCell<LyricsResolution>> lyrics = graph.playbackState().lyrics(QStringLiteral("song-1"));
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }, 30s));
    // Invalidated twice while the first look-up waits for its answer, then
    // again by a client rebuilt for another network (and in the background,
    // by whatever else rebuilds it after a sign-in).
    lyrics->start();
    lyrics->start();
    const SubsonicApiClient* before = graph.subsonicApi().get();
    connections.set(QList<ConnectionKind>{ConnectionKind::mobile});
    ASSERT_TRUE(waitUntil([&] { return graph.subsonicApi() && graph.subsonicApi().get() != before; }));
    const std::function<void()> first = held.takeFirst();
    first();
    ASSERT_TRUE(waitUntil([&] { return !lyrics->state().loading; }, 30s))
        << proxy.count(QStringLiteral("getLyricsBySongId")) << " look-ups sent";
    ASSERT_TRUE(lyrics->state().hasValue());
    EXPECT_EQ(lyrics->state().value->source, LyricsSource::serverPlain);
    EXPECT_EQ(proxy.count(QStringLiteral("getLyricsBySongId")), 1);

    // Once it has ended, an invalidation looks again (the Retry of the view),
    // on the client that is current when it sends: this one is rebuilt while
    // the look-up still reads the song's rows.
    lyrics->start();
    connections.set(QList<ConnectionKind>{ConnectionKind::wifi});
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }, 30s))
        << proxy.count(QStringLiteral("getLyricsBySongId")) << " look-ups sent";
    held.takeFirst()();
    ASSERT_TRUE(waitUntil([&] { return !lyrics->state().loading; }, 30s));
    ASSERT_TRUE(lyrics->state().hasValue());
    EXPECT_EQ(lyrics->state().value->source, LyricsSource::serverPlain);
    EXPECT_FALSE(lyrics->state().value->serverLookupFailed);
    EXPECT_EQ(proxy.count(QStringLiteral("getLyricsBySongId")), 2);

    lyrics.reset();
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
