// The integrations step's token and key checks through the real ListenBrainz
// and Last.fm clients, answered by loopback stubs.

#include "api/lastfm_api_client.h"
#include "api/listenbrainz_api_client.h"
#include "common/app_logger.h"
#include "features/integrations/integration_test_support.h"
#include "features/onboarding/onboarding_test_services.h"
#include "features/onboarding/presentation/onboarding_screen.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/server/data/secure_credential_store.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// Serves both checks from one local server. A test sets handler, types a token or key into screen,
// runs the check and then looks at the requests, the credentials and the pending settings. Members
// are built in the order they are declared and destroyed in reverse, so screen goes before the
// clients and stores its services point to.
struct OnboardingChecksTest : ::testing::Test {
    // The server's callback looks up handler at each request instead of copying it, so a test can
    // swap the reply between two checks without a new server.
    OnboardingChecksTest()
        : server([this](const LoopbackHttpServer::Request& request) { return handler(request); })
    {
        // Built in the body because it needs the address of the running server. Resolving "/1"
        // replaces the path of that address and keeps its host and port.
        listenBrainz = std::make_unique<ListenBrainzApiClient>(
            harness.factory.createExternalHttpClient(
                IntegrationService::listenBrainz,
                ListenBrainzApiClient::baseOptions(server.baseUrl().resolved(QUrl(QStringLiteral("/1"))))),
            clock.clock());
        OnboardingSaveServices services = test::inertOnboardingServices();
        // The check captures a raw pointer. That holds because listenBrainz is declared before
        // screen and so outlives it.
        ListenBrainzApiClient* client = listenBrainz.get();
        services.checks.validateListenBrainzToken = [client](QString token) {
            return client->validateToken(token, std::nullopt, true);
        };
        IntegrationHarness* h = &harness;
        LoopbackHttpServer* s = &server;
        // The lambda is no coroutine itself: it passes its captures on as arguments, and the
        // coroutine keeps those in its own frame.
        services.checks.validateLastFmKey = [h, s](QString key) { return validateKey(h, s, key); };
        services.checks.credentials = &credentials;
        screen = std::make_unique<OnboardingScreenModel>(services, false, false);
        // The second argument says that onboarding is known to be owed. With it and the settings
        // in hand the screen has pending settings, which the tests read through pendingSettings().
        screen->takeStoredSettings(AppSettingsModel::defaults(), true, {});
    }
    using IntegrationHarness = test::IntegrationHarness;

    // The client lives for the call, as the step makes one per key.
    static QCoro::Task<LastFmApiKeyValidationResult> validateKey(IntegrationHarness* harness, LoopbackHttpServer* server,
                                                                 QString key)
    {
        auto client = std::make_unique<LastFmApiClient>(
            harness->factory.createExternalHttpClient(
                IntegrationService::lastFm,
                LastFmApiClient::baseOptions(server->baseUrl().resolved(QUrl(QStringLiteral("/2.0"))))),
            key);
        // The co_await matters: client is a local of this coroutine and must stay alive until the
        // reply has been read. Handing back the inner task unawaited would destroy the client
        // first.
        co_return co_await client->validateApiKey();
    }

    // The default reply accepts a ListenBrainz token for the user "listener". It is declared
    // before server, so it is ready before the first request can arrive.
    std::function<Response(const LoopbackHttpServer::Request&)> handler = [](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"valid":true,"user_name":"listener"})");
    };
    test::IntegrationHarness harness;
    test::ManualClock clock;
    LoopbackHttpServer server;
    std::unique_ptr<ListenBrainzApiClient> listenBrainz;
    // A plain pointer kept so that a test can make the backend fail. The unique_ptr in storage's
    // initialiser takes ownership, so nothing else may delete it, and it has to be declared before
    // storage.
    InMemoryCredentialBackend* backend = new InMemoryCredentialBackend;
    SecureCredentialStore storage{std::unique_ptr<CredentialBackend>(backend)};
    SecureExternalScrobbleCredentialStore credentials{storage};
    std::unique_ptr<OnboardingScreenModel> screen;
};

TEST_F(OnboardingChecksTest, AValidTokenIsTrimmedStoredAndConnectsThePendingSettings)
{
    // The spaces around the token must be gone both in the Authorization header and in the stored
    // credential, and both are checked below.
    screen->setListenBrainzToken(QStringLiteral("  tok-123  "));
    runTask(screen->runListenBrainzCheck());
    EXPECT_TRUE(screen->listenBrainzError().isEmpty());
    EXPECT_FALSE(screen->listenBrainzValidating());
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().last().headers.value("authorization"), QByteArray("Token tok-123"));
    EXPECT_EQ(runTask(credentials.readListenBrainzToken()), std::optional<QString>(QStringLiteral("tok-123")));
    const AppSettingsModel& pending = *screen->pendingSettings();
    EXPECT_TRUE(pending.listenBrainzTokenValid());
    EXPECT_TRUE(pending.listenBrainzScrobblingEnabled());
    EXPECT_EQ(pending.listenBrainzUserName(), std::optional<QString>(QStringLiteral("listener")));
    EXPECT_EQ(screen->listenBrainzConnectedText(), QStringLiteral("Connected as listener."));
}

TEST_F(OnboardingChecksTest, AFailedTokenCheckSaysWhyAndKeepsTheEarlierState)
{
    // Just the reply with "valid":false blames the token. 429 and 503 say that it was not
    // rejected, so a user does not throw away a good token over a passing problem.
    const struct {
        const char* name;
        Response response;
        QString error;
    } cases[] = {
        {"refused", Response::json(R"({"valid":false})"), QStringLiteral("Invalid ListenBrainz token.")},
        {"rate limited", Response::json(R"({"error":"slow down"})", 429),
         QStringLiteral("ListenBrainz is limiting requests right now. Your token was not rejected. Try again later.")},
        {"unavailable", Response::json(R"({"error":"down"})", 503),
         QStringLiteral("ListenBrainz isn't accepting connections right now (HTTP 503). This is on their side; your "
                        "token wasn't rejected. Try again later.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler gets its own copy of the reply, as it stays set after this turn of the loop
        // has ended.
        const Response response = c.response;
        handler = [response](const LoopbackHttpServer::Request&) { return response; };
        clock.advance(std::chrono::hours(1)); // past any rate-limit window of the case before
        screen->setListenBrainzToken(QStringLiteral("tok"));
        runTask(screen->runListenBrainzCheck());
        EXPECT_EQ(screen->listenBrainzError(), c.error);
        EXPECT_FALSE(screen->pendingSettings()->listenBrainzTokenValid());
        EXPECT_FALSE(screen->listenBrainzValidating());
    }
    // None of the three failures may leave a token in the credential store, not even the ones
    // where the token might be good.
    EXPECT_FALSE(runTask(credentials.readListenBrainzToken()));

    screen->setListenBrainzToken(QStringLiteral("   "));
    // Blank input is trimmed to nothing and refused before a request is made. The count is taken
    // here because the cases above have already sent some.
    const int before = int(server.requests().size());
    runTask(screen->runListenBrainzCheck());
    EXPECT_EQ(screen->listenBrainzError(), QStringLiteral("Enter a ListenBrainz user token."));
    EXPECT_EQ(server.requests().size(), before) << "nothing is sent for an empty token";
}

TEST_F(OnboardingChecksTest, ALockedKeyringSaysSoAndTheTokenDoesNotConnect)
{
    // The server still accepts the token, so the failing write is the sole reason for the error. A
    // token that could not be stored must not mark the pending settings as connected.
    backend->failNext(InMemoryCredentialBackend::Operation::write);
    screen->setListenBrainzToken(QStringLiteral("tok"));
    runTask(screen->runListenBrainzCheck());
    EXPECT_EQ(screen->listenBrainzError(),
              QStringLiteral("Couldn't use the system keyring to store your token. Unlock the keyring and try again."));
    EXPECT_FALSE(screen->pendingSettings()->listenBrainzTokenValid());
}

TEST_F(OnboardingChecksTest, StoredOnlineServicesOffBlocksBothChecks)
{
    // Sets the stored switch alone, while the pending settings stay at their defaults. The checks
    // have to obey the stored one: no request goes out, no error text appears and the key is not
    // taken over.
    screen->setStoredMaster(false);
    screen->setListenBrainzToken(QStringLiteral("tok"));
    screen->setLastFmKey(QStringLiteral("key"));
    runTask(screen->runListenBrainzCheck());
    runTask(screen->runLastFmCheck());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(screen->listenBrainzError().isEmpty());
    EXPECT_FALSE(screen->pendingSettings()->lastFmApiKey());
}

TEST_F(OnboardingChecksTest, LastFmKeyChecks)
{
    // The body counts as well as the status: error 10 arrives with HTTP 200 and still means an
    // invalid key. 403 gives the same text, while 429 asks to try later.
    const struct {
        const char* name;
        Response response;
        QString error; // empty: the key is taken
    } cases[] = {
        {"valid", Response::json(R"({"artists":{"artist":[]}})"), QString()},
        {"error 10", Response::json(R"({"error":10,"message":"Invalid API key"})", 200),
         QStringLiteral("Invalid Last.fm API key.")},
        {"403", Response::json(R"({"message":"forbidden"})", 403), QStringLiteral("Invalid Last.fm API key.")},
        {"429", Response::json(R"({"message":"slow"})", 429),
         QStringLiteral("Last.fm is rate limiting validation. Try again later.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->takeStoredSettings(AppSettingsModel::defaults(), true, {});
        AppSettingsModel::Changes clear;
        // The "valid" case leaves "lf-key" in the pending settings. Without this clear the next
        // case, which expects no key, could see the old one.
        clear.clearLastFmApiKey = true;
        screen->editPending(clear);
        const Response response = c.response;
        handler = [response](const LoopbackHttpServer::Request&) { return response; };
        screen->setLastFmKey(QStringLiteral(" lf-key "));
        runTask(screen->runLastFmCheck());
        EXPECT_EQ(screen->lastFmError(), c.error);
        // The key reaches the pending settings when there is no error, and then without the spaces
        // it was typed with.
        EXPECT_EQ(screen->pendingSettings()->lastFmApiKey(),
                  c.error.isEmpty() ? std::optional<QString>(QStringLiteral("lf-key")) : std::nullopt);
        EXPECT_EQ(server.requests().last().queryValue(QStringLiteral("api_key")), QStringLiteral("lf-key"));
    }

    // An empty field clears the pending key without asking Last.fm.
    const int before = int(server.requests().size());
    screen->setLastFmKey(QString());
    runTask(screen->runLastFmCheck());
    EXPECT_FALSE(screen->pendingSettings()->lastFmApiKey());
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(OnboardingChecksTest, AnUnexpectedLastFmFailureIsLoggedWithoutTheKey)
{
    OnboardingSaveServices services = test::inertOnboardingServices();
    // The co_return after the throw is not reached, but it makes this lambda a coroutine. The
    // exception is therefore held in the task and comes out where the check awaits it, not at the
    // call.
    services.checks.validateLastFmKey = [](QString key) -> QCoro::Task<LastFmApiKeyValidationResult> {
        throw std::runtime_error(("GET https://ws.example/2.0/?api_key=" + key + "&format=json").toStdString());
        co_return {};
    };
    // Replaces the fixture's screen with one whose key check throws, so the loopback server plays
    // no part here.
    screen = std::make_unique<OnboardingScreenModel>(services, false, false);
    screen->takeStoredSettings(AppSettingsModel::defaults(), true, {});
    screen->setLastFmKey(QStringLiteral("secretkey123"));
    runTask(screen->runLastFmCheck());
    EXPECT_EQ(screen->lastFmError(), QStringLiteral("Could not validate this Last.fm API key."));
    const QList<LogEntry> warnings = AppLogger::warningEntries();
    ASSERT_FALSE(warnings.isEmpty());
    // The exception text carries the key inside a URL, so logging that text unchanged would show
    // it. The line must have the fixed opening and no trace of the key.
    const QString line = warnings.last().text;
    EXPECT_TRUE(line.startsWith(QStringLiteral("Last.fm key validation failed. "))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("secretkey123"))) << line.toStdString();
}

} // namespace
} // namespace tarlo
