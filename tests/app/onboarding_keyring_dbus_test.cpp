// The onboarding's ListenBrainz token in the desktop keyring of a private
// session (gnome-keyring), read at start, written by a check, and refused
// once the keyring is locked; ListenBrainz is a stub on 127.0.0.1.

#include "../providers/graph_test_support.h"
#include "app/wiring/onboarding_screen_factory.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/settings/data/settings_repository.h"
#include "providers/integration_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/secret_tool.h"
#include "support/task_runner.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// Runs the token check of two onboarding screens, one after the other, over one graph and one
// keyring. The stub calls a token valid without looking at it, so the refusal in the second half
// comes from the keyring and not from the service. The first screen has to find the token saved
// before it and replace it. The second has to find the replacement, and then have its own write
// refused.
LoopbackHttpServer::Response validTokens(const LoopbackHttpServer::Request& request)
{
    if (request.path.endsWith(QStringLiteral("/validate-token"))) {
        return LoopbackHttpServer::Response::json(R"({"code":200,"valid":true,"user_name":"ann"})");
    }
    // Any other path gets a 404, so a request to the wrong address cannot pass for a valid token.
    return LoopbackHttpServer::Response::json("{}", 404, "Not Found");
}

// Locks the login collection: later writes are refused.
// The screen never leaves here.
OnboardingScreenHooks noExits()
{
    return OnboardingScreenHooks{
        .go = [](const QString&) {},
        .popOrGo = [](const QString&) {},
        .currentLocation = [] { return QStringLiteral("/onboarding"); },
        .precacheCover = [](QString, int) -> QCoro::Task<bool> { co_return false; },
    };
}

// True only when gdbus ended within 20 seconds with exit code 0. If gdbus cannot start,
// waitForFinished() fails and the result is false too. Lock takes an array of object paths, here
// the login collection alone.
bool lockKeyring()
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                 QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                 QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                 QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
    return gdbus.waitForFinished(20000) && gdbus.exitCode() == 0;
}

TEST(OnboardingKeyringTest, TheTokenIsReadAtStartStoredTrimmedAndALockedKeyringSaysSo)
{
    FreshHome home;
    SwitchableConnections connections;
    LoopbackHttpServer server(validTokens);
    AppGraphOverrides overrides;
    overrides.connectivity = &connections;
    const QUrl base = server.baseUrl();
    // The stub's address is given whichever service asks. base is captured by copy, and server is
    // declared before graph, so it outlives it.
    overrides.integrationBaseUrl = [base](IntegrationService) -> std::optional<QUrl> { return base; };
    AppGraph graph(overrides);
    // Saved before a screen exists, so the first screen can only show this token by loading it.
    runTask(graph.integrations().externalScrobbleCredentials().saveListenBrainzToken(QStringLiteral("stored-one")));

    {
        std::unique_ptr<OnboardingScreenModel> screen(
            makeOnboardingScreen(graph, onboardingRouteArgumentsOf(QStringLiteral("/onboarding")), noExits(), nullptr));
        ASSERT_TRUE(waitUntil([&] { return screen->initialised(); }, 30s));
        ASSERT_TRUE(waitUntil([&] { return screen->listenBrainzToken() == QStringLiteral("stored-one"); }, 30s))
            << "the field starts with the stored token";

        // Blanks in front, a blank and a tab behind: the request header and the stored secret must
        // both hold the bare token-two.
        screen->setListenBrainzToken(QStringLiteral("  token-two \t"));
        runTask(screen->runListenBrainzCheck(), 60s);
        EXPECT_EQ(screen->listenBrainzError(), QString());
        EXPECT_EQ(server.requests().last().headers.value("authorization"), QByteArray("Token token-two"));
        EXPECT_EQ(secretToolLookup(kListenBrainzTokenKey), QStringLiteral("token-two")) << "trimmed in the keyring";
        EXPECT_TRUE(screen->pendingSettings()->listenBrainzTokenValid());
        EXPECT_FALSE(runTask(graph.settingsRepository().loadSettings()).listenBrainzTokenValid())
            << "the connection fields wait for the finish";
    }
    {
        std::unique_ptr<OnboardingScreenModel> screen(
            makeOnboardingScreen(graph, onboardingRouteArgumentsOf(QStringLiteral("/onboarding")), noExits(), nullptr));
        ASSERT_TRUE(waitUntil([&] { return screen->listenBrainzToken() == QStringLiteral("token-two"); }, 30s));
        // Locked only once the field shows token-two, because the start has to read the keyring
        // while it is still open.
        ASSERT_TRUE(lockKeyring());
        screen->setListenBrainzToken(QStringLiteral("token-three"));
        runTask(screen->runListenBrainzCheck(), 60s);
        // The keyring failed, not ListenBrainz.
        EXPECT_EQ(screen->listenBrainzError(),
                  QStringLiteral("Couldn't use the system keyring to store your token. Unlock the keyring and try "
                                 "again."));
        // The stub accepted token-three, yet the flag stays off because the token could not be
        // stored.
        EXPECT_FALSE(screen->pendingSettings()->listenBrainzTokenValid());
        EXPECT_FALSE(screen->listenBrainzValidating());
    }
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo::test
