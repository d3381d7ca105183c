// The ListenBrainz token of the integrations page in the desktop keyring of
// a private session (gnome-keyring), unlocked and then locked, with a
// ListenBrainz stub on 127.0.0.1.

#include "features/integrations/presentation/integrations_settings_screen_model.h"

#include "../../providers/graph_test_support.h"
#include "app/wiring/integrations_screens.h"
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

// Accepts whatever token is sent, so once the keyring is locked a failed validation can't come
// from ListenBrainz refusing the token.
LoopbackHttpServer::Response validTokens(const LoopbackHttpServer::Request& request)
{
    if (request.path.endsWith(QStringLiteral("/validate-token"))) {
        return LoopbackHttpServer::Response::json(R"({"code":200,"valid":true,"user_name":"ann"})");
    }
    return LoopbackHttpServer::Response::json("{}", 404, "Not Found");
}

// Locks the login collection: later writes are refused, as when the user
// locked the keyring.
bool lockKeyring()
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                 QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                 QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                 QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
    // waitForFinished is false when gdbus can't be started or runs past 20 s; the exit code counts
    // only after a finished run.
    return gdbus.waitForFinished(20000) && gdbus.exitCode() == 0;
}

TEST(IntegrationsKeyringTest, TheTokenGoesToTheKeyringAndALockedOneSaysSo)
{
    FreshHome home;
    SwitchableConnections connections;
    // The server and connections are declared before the graph, so they are destroyed after it.
    LoopbackHttpServer server(validTokens);
    AppGraphOverrides overrides;
    overrides.connectivity = &connections;
    const QUrl base = server.baseUrl();
    // Sends every integration service to the stub; the URL is captured by value.
    overrides.integrationBaseUrl = [base](IntegrationService) -> std::optional<QUrl> { return base; };
    AppGraph graph(overrides);
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));
    {
        // The block ends this page's life before the second page is built on the same graph, so
        // the later token can only come from storage.
        IntegrationsSettingsScreenModel screen(integrationsSettingsDepsOf(graph));
        screen.setListenBrainzToken(QStringLiteral("token-one"));
        screen.validateListenBrainz();
        // Both conditions are needed for the result to be final: the page has no work left and the
        // validation itself has ended.
        ASSERT_TRUE(waitUntil([&] { return screen.idle() && !screen.listenBrainzValidating(); }, 30s));
        EXPECT_EQ(screen.listenBrainzError(), QString());
        // Looks in the keyring for the token itself, while the next check covers the separate
        // valid flag in the settings.
        EXPECT_EQ(secretToolLookup(kListenBrainzTokenKey), QStringLiteral("token-one"));
        EXPECT_TRUE(runTask(graph.settingsRepository().loadSettings()).listenBrainzTokenValid());
    }
    // A new page reads the stored token into its field.
    {
        IntegrationsSettingsScreenModel screen(integrationsSettingsDepsOf(graph));
        ASSERT_TRUE(waitUntil([&] { return screen.listenBrainzToken() == QStringLiteral("token-one"); }, 30s));
        // Filling the field may not be the page's last step. Waiting for idle keeps its start-up
        // work from running into the lock.
        ASSERT_TRUE(waitUntil([&] { return screen.idle(); }, 30s));

        ASSERT_TRUE(lockKeyring());
        screen.setListenBrainzToken(QStringLiteral("token-two"));
        screen.validateListenBrainz();
        ASSERT_TRUE(waitUntil([&] { return screen.idle() && !screen.listenBrainzValidating(); }, 60s));
        // The keyring failed, not ListenBrainz.
        EXPECT_EQ(screen.listenBrainzError(),
                  QStringLiteral("Couldn't use the system keyring to store your token. Unlock the keyring and try "
                                 "again."));
    }
    // Runs after both pages are gone, since they work on the graph's dependencies.
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo::test
