// The server lookups of the library cells against supysonic behind a
// counting relay: each is asked once per key for the life of the graph.

#include "features/server/data/server_config_notifier.h"
#include "graph_test_support.h"
#include "providers/library_cells.h"
#include "support/counting_proxy.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::CountingProxy;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;

// Artist and album information outlive the pages that read them: reopening
// a page asks nothing again; a new client asks again, at once for a member a
// page holds and for the others when they are next read. The album's server
// fails, so no cached entry answers in its place.
TEST(LibraryCellsServerTest, InformationIsAskedOncePerKeyAndAgainOnlyWhenReadOnANewClient)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    test::FreshHome home;
    test::SwitchableConnections connections;
    CountingProxy proxy(server->baseUrl());
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    ServerConfigModel model = test::supysonicModel(*server);
    model.url = proxy.baseUrl().toString();
    runTask(graph.serverConfigState().saveServer(model));
    ASSERT_TRUE(waitUntil([&] { return graph.subsonicApi() != nullptr; }));
    LibraryCells& library = graph.library();

    struct Lookup {
        const char* name;
        const char* endpoint;
        LoopbackHttpServer::Response answer;
        // Reads the member as a page does and gives it.
        std::function<std::shared_ptr<StateCell>(const QString&)> read;
        std::function<bool(const StateCell&)> settled;
    };
    const Lookup lookups[] = {
        {"artist information", "getArtistInfo2",
         LoopbackHttpServer::Response::subsonicOk(R"("artistInfo2":{"biography":"Formed in a garage."})"),
         [&library](const QString& id) -> std::shared_ptr<StateCell> { return library.artistInfo(id); },
         [](const StateCell& cell) {
             const auto& state = static_cast<const AsyncCell<std::optional<ArtistInfo>>&>(cell).state();
             return !state.loading && state.value && *state.value
                 && (*state.value)->biography == QStringLiteral("Formed in a garage.");
         }},
        {"album information", "getAlbumInfo2", LoopbackHttpServer::Response::subsonicError(70, "Album not found"),
         [&library](const QString& id) -> std::shared_ptr<StateCell> { return library.albumInfo(id); },
         [](const StateCell& cell) {
             const auto& state = static_cast<const AsyncCell<std::optional<AlbumInfo>>&>(cell).state();
             return !state.loading && state.error != nullptr;
         }},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        const QString endpoint = QString::fromLatin1(lookup.endpoint);
        proxy.interceptEvery(endpoint, [answer = lookup.answer](CountingProxy::Query&) { return std::optional(answer); });
        auto readAndRelease = [&](const QString& id) {
            std::shared_ptr<StateCell> cell = lookup.read(id);
            EXPECT_TRUE(waitUntil([&] { return lookup.settled(*cell); }, 30s));
        };
        readAndRelease(QStringLiteral("quiet"));
        EXPECT_EQ(proxy.count(endpoint), 1);
        // The page closed and opened again: the answer is still there.
        QCoreApplication::processEvents();
        readAndRelease(QStringLiteral("quiet"));
        EXPECT_EQ(proxy.count(endpoint), 1) << "asked again on reopening";

        // A page shows another key while the client is rebuilt for another
        // network.
        std::shared_ptr<StateCell> shown = lookup.read(QStringLiteral("shown"));
        ASSERT_TRUE(waitUntil([&] { return lookup.settled(*shown); }, 30s));
        EXPECT_EQ(proxy.count(endpoint), 2);
        const SubsonicApiClient* old = graph.subsonicApi().get();
        const bool onMobile = connections.list && connections.list->contains(ConnectionKind::mobile);
        connections.set(QList<ConnectionKind>{onMobile ? ConnectionKind::wifi : ConnectionKind::mobile});
        ASSERT_TRUE(waitUntil([&] { return graph.subsonicApi() && graph.subsonicApi().get() != old; }));
        ASSERT_TRUE(waitUntil([&] { return proxy.count(endpoint) == 3 && lookup.settled(*shown); }, 30s))
            << "the shown one is asked on the new client";
        shown.reset();
        EXPECT_EQ(proxy.count(endpoint), 3) << "the one nobody holds waits for its next read";
        readAndRelease(QStringLiteral("quiet"));
        EXPECT_EQ(proxy.count(endpoint), 4);
        readAndRelease(QStringLiteral("quiet"));
        readAndRelease(QStringLiteral("shown"));
        EXPECT_EQ(proxy.count(endpoint), 4);
    }
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
