// The router's session redirects fed by the real cache-upgrade and
// onboarding cells, over real database files.

#include "app/root/tarlo_app_state.h"
#include "app/wiring/app_state_wiring.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_system_state_dao.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "routing/app_router.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Builds a new graph and app state for each row of a table of stored states and checks where the
// router ends up. A pass first writes the cache epoch, the onboarding version, the server and its
// sync times, and only then creates the app state, so the router's inputs are answered from data
// already in place. Credentials stay in memory and the connection reader reports no connections.
// The app state must be gone before its graph is disposed.
class NoConnections : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return {}; }
};

struct GateCase {
    const char* what;
    bool signedIn;
    // Read only when signedIn is true, because sync times are written only after a server has been
    // saved.
    bool synced;
    // 2014 equals the epoch of the version set by the test; 2013 is one behind and makes a synced
    // library need the upgrade.
    qint64 storedEpoch;
    bool onboarded;
    QString expected;
};

TEST(SessionGateRedirectTest, TheSessionPhaseCacheUpgradeAndOnboardingChooseTheLocation)
{
    // The application version is shared by the whole process, so it is put back after the table
    // has run.
    const QString versionBefore = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.14.3")); // epoch 2014
    const QString upgrade = requiredLibraryRebuildLocation(RequiredLibraryRebuildReason::cacheUpgrade);
    // Differs from the plain upgrade location only in the last flag, which the not yet onboarded
    // case expects.
    const QString upgradeWarm = requiredLibraryRebuildLocation(RequiredLibraryRebuildReason::cacheUpgrade, false, true);
    const GateCase cases[] = {
        {"signed out", false, false, 2014, false, QStringLiteral("/login")},
        {"synced, current epoch, onboarded", true, true, 2014, true, QStringLiteral("/")},
        {"synced, current epoch, not onboarded", true, true, 2014, false, QStringLiteral("/onboarding")},
        {"synced, older epoch, onboarded", true, true, 2013, true, upgrade},
        {"synced, older epoch, not onboarded: the rebuild warms the home", true, true, 2013, false, upgradeWarm},
        {"never synced, older epoch: the epoch is taken, the first sync runs", true, false, 2013, true,
         QStringLiteral("/initial-sync")},
        {"never synced, not onboarded", true, false, 2014, false, QStringLiteral("/initial-sync?homeWarmupEligible=1")},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::FreshHome home;
        // Declared before the graph, which keeps a pointer to it, so that it is destroyed after
        // the graph.
        NoConnections connections;
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections;
        AppGraph graph(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
        runTask(CacheSystemStateDao(graph.database()).setCacheSystemVersion(c.storedEpoch));
        if (c.onboarded) {
            runTask(AppSettingsDao(graph.database()).setOnboardingVersion());
        }
        if (c.signedIn) {
            ServerConfigModel model;
            model.name = QStringLiteral("Home");
            model.url = QStringLiteral("http://127.0.0.1:9");
            model.username = QStringLiteral("ann");
            model.password = QStringLiteral("secret");
            model.apiVersion = QStringLiteral("1.16.1");
            runTask(graph.serverConfigState().saveServer(model));
            if (c.synced) {
                const QDateTime now = QDateTime::currentDateTimeUtc();
                // The times go in through the repository, so the notifier is reloaded afterwards
                // to take them up.
                runTask(graph.serverConfigRepository().updateLastSynced(now, now));
                runTask(graph.serverConfigState().reload());
            }
        }
        {
            // The inner scope ends the app state's life before dispose() runs on the graph it was
            // built from.
            TarloAppState state(tarloAppStateDepsOf(graph), TarloAppState::Inputs{});
            // Nothing is known before the first answers arrive: no redirect yet.
            // (The upgrade check may have answered already: the sync cells made
            // at sign-in ask it.)
            EXPECT_EQ(state.appRouter().redirectInputs().onboardingRequired, std::nullopt);
            // Both flags are optionals, so this waits for an answer of either kind: a false counts
            // as answered. The location is then read without a further wait, so the redirect has
            // to be applied by the time the inputs are complete.
            ASSERT_TRUE(waitUntil(
                [&] {
                    const SessionRedirectInputs& inputs = state.appRouter().redirectInputs();
                    return inputs.phase != SessionRoutePhase::loading && inputs.onboardingRequired
                        && inputs.cacheUpgradeRequired;
                },
                5s));
            EXPECT_EQ(state.appRouter().location(), c.expected);
        }
        runTask(graph.dispose());
    }
    QCoreApplication::setApplicationVersion(versionBefore);
}

} // namespace
} // namespace tarlo
