// An account or Last.fm key change while an outside request is in flight:
// the replaced catalogue, artist resolver and Last.fm client finish that
// request (run under AddressSanitizer, a freed one is a use after free).

#include "api/lastfm_api_client.h"
#include "common/cancellation_token.h"
#include "common/completer.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/data/settings_repository.h"
#include "graph_test_support.h"
#include "providers/integration_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// The last bytes of every answer: trailing blanks, which a JSON reader skips,
// so one write completes every held answer alike.
const QByteArray kAnswerTail(16, ' ');

// Every request gets its head and its body but the tail; the tail is sent
// when the test says, so the request stays in flight across the change.
LoopbackHttpServer::Response heldAnswer(const LoopbackHttpServer::Request& request)
{
    QByteArray body;
    if (request.hasQueryKey(QStringLiteral("method"))) {
        body = R"({"toptracks":{"track":[{"name":"Held Song","playcount":"7","listeners":"3",)"
               R"("artist":{"name":"Held Artist"},"@attr":{"rank":"1"}}]}})";
    } else if (request.path.contains(QStringLiteral("search/artist"))) {
        body = R"({"data":[],"total":0})";
    } else {
        body = R"({"data":[{"id":3135556,"title":"Held Song","duration":200,"rank":1,)"
               R"("artist":{"id":27,"name":"Held Artist"},"album":{"id":302127,"title":"Held Album"}}],"total":1})";
    }
    LoopbackHttpServer::Response response = LoopbackHttpServer::Response::json(body);
    response.announcedLength = body.size() + kAnswerTail.size();
    response.holdOpen = true;
    return response;
}

class IntegrationKeyChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<LoopbackHttpServer>(heldAnswer);
        AppGraphOverrides overrides = graphOverrides(connections_);
        const QUrl base = server_->baseUrl();
        overrides.integrationBaseUrl = [base](IntegrationService) -> std::optional<QUrl> { return base; };
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    }
    void TearDown() override
    {
        if (graph_) {
            runTask(graph_->dispose());
        }
        graph_.reset();
    }

    IntegrationCells& cells() { return graph_->integrations(); }
    // The request has reached the server and waits for the rest of its body.
    void waitForRequests(int count)
    {
        ASSERT_TRUE(waitUntil([&] { return server_->requests().size() >= count; }, 20s));
    }
    void sendRest() { server_->sendOnHeldConnections(kAnswerTail); }

    void setLastFmKey(const QString& key)
    {
        runTask(graph_->settingsRepository().setLastFmApiKey(key));
        // A key in the keyring changes no row: the settings are read again.
        graph_->appSettings().refresh();
        ASSERT_TRUE(waitUntil([&] { return cells().lastFmApiKey().value() == key; }));
    }
    void signIn(const QString& user)
    {
        ServerConfigModel model;
        model.name = QStringLiteral("loopback");
        model.url = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort());
        model.username = user;
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
        const std::optional<QString> scope = integrationAccountScopeOf(model.url, model.username);
        ASSERT_TRUE(waitUntil([&] { return cells().accountScope().value() == scope; }));
    }

    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<LoopbackHttpServer> server_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(IntegrationKeyChangeTest, ALastFmKeyChangeLetsTheReplacedClientFinishItsRequest)
{
    setLastFmKey(QStringLiteral("0123456789abcdef0123456789abcdef"));
    LastFmApiClient* before = cells().lastFmApiClient();
    ASSERT_NE(before, nullptr);
    const Completer<QList<LastFmArtistTopTrack>> running =
        share(before->getArtistTopTracks(QStringLiteral("Held Artist"), 5));
    waitForRequests(1);

    setLastFmKey(QStringLiteral("fedcba9876543210fedcba9876543210"));
    ASSERT_NE(cells().lastFmApiClient(), before) << "the key change makes a new client";
    sendRest();
    ASSERT_TRUE(waitUntil([&] { return running.isCompleted(); }, 20s));
    const QList<LastFmArtistTopTrack> tracks = runTask(running.wait());
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks.first().title, QStringLiteral("Held Song"));
    EXPECT_EQ(server_->requests().first().queryValue(QStringLiteral("api_key")),
              QStringLiteral("0123456789abcdef0123456789abcdef"));
}

TEST_F(IntegrationKeyChangeTest, AnAccountChangeLetsTheReplacedCatalogueAndResolverFinishTheirRequests)
{
    ASSERT_EQ(cells().accountScope().value(), std::nullopt);
    DeezerCatalog* catalogue = &cells().deezerCatalog();
    DeezerArtistResolver* resolver = &cells().deezerArtistResolver();
    const Completer<QList<DeezerTrack>> chart = share(catalogue->chart());
    waitForRequests(1);
    const Completer<std::optional<qint64>> artist =
        share(resolver->resolveArtistId(QStringLiteral("ar1"), CancellationToken(), QStringLiteral("Held Artist")));
    waitForRequests(2);

    // Signing in is the change from no account to one.
    signIn(QStringLiteral("ann"));
    ASSERT_NE(&cells().deezerCatalog(), catalogue) << "the account change makes a new catalogue";
    ASSERT_NE(&cells().deezerArtistResolver(), resolver);
    sendRest();
    ASSERT_TRUE(waitUntil([&] { return chart.isCompleted() && artist.isCompleted(); }, 20s));
    const QList<DeezerTrack> tracks = runTask(chart.wait());
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks.first().title, QStringLiteral("Held Song"));
    EXPECT_EQ(runTask(artist.wait()), std::nullopt) << "no artist of that name";
    EXPECT_EQ(resolver->inFlightCount(), 0);
}

} // namespace
} // namespace tarlo::test
