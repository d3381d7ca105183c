// The lyrics cell against supysonic behind a relay that holds the lyrics
// answers: recomputes while a look-up runs send nothing more, even when the
// client is rebuilt for the same server meanwhile.

#include "fake_playback_handler.h"
#include "features/player/data/audio_bootstrap.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "features/server/domain/session_transition.h"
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

// A sign-out takes the playing item and the client away while the lyrics of
// the playing song are shown: nothing of the old account is looked up again.
TEST(LyricsCellServerTest, ASignOutStartsNoLookUpOfTheOldAccount)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    test::FreshHome home;
    test::SwitchableConnections connections;
    test::CountingProxy proxy(server->baseUrl());
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    ServerConfigModel model = test::supysonicModel(*server);
    model.url = proxy.baseUrl().toString();
    runTask(graph.serverConfigState().saveServer(model));
    ASSERT_TRUE(waitUntil([&] { return graph.subsonicApi() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));
    auto handler = std::make_shared<test::PublishingHandler>();
    runTask(graph.audioHandlerState().attach(handler));
    PlaybackQueueItem playing;
    playing.id = QStringLiteral("song-1");
    playing.title = QStringLiteral("Night Drive");
    playing.artist = QStringLiteral("Band");
    handler->publishItem(playing);

    std::shared_ptr<AsyncCell<LyricsResolution>> lyrics = graph.playbackState().lyrics(QStringLiteral("song-1"));
    ASSERT_TRUE(waitUntil([&] { return !lyrics->state().loading; }, 30s));
    int asked = proxy.count(QStringLiteral("getLyricsBySongId"));
    EXPECT_EQ(asked, 1);
    int startedDuringSignOut = 0;
    QObject::connect(lyrics.get(), &StateCell::changed, [&] {
        if (lyrics->state().loading && graph.sessionTransitions().state() != SessionTransition::idle) {
            ++startedDuringSignOut;
        }
    });

    for (const bool wipe : {false, true}) {
        SCOPED_TRACE(wipe ? "with the data cleared" : "keeping the data");
        runTask(graph.signOutService().signOut(wipe), 60s);
        EXPECT_EQ(startedDuringSignOut, 0);
        EXPECT_FALSE(lyrics->state().retryPending);
        EXPECT_EQ(proxy.count(QStringLiteral("getLyricsBySongId")), asked);
        if (!wipe) {
            runTask(graph.serverConfigState().saveServer(model));
            ASSERT_TRUE(waitUntil([&] { return graph.subsonicApi() != nullptr && !lyrics->state().loading; }, 30s));
            ASSERT_TRUE(waitUntil([&] { return graph.audioHandler() == nullptr; }));
            runTask(graph.audioHandlerState().attach(handler));
            handler->publishItem(playing);
            ASSERT_TRUE(waitUntil([&] { return !lyrics->state().loading; }, 30s));
            asked = proxy.count(QStringLiteral("getLyricsBySongId"));
        }
    }

    lyrics.reset();
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
