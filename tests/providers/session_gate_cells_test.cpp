// The cache-upgrade and onboarding checks over real database files.

#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_system_state_dao.h"
#include "database/tarlo_database.h"
#include "features/onboarding/presentation/onboarding_provider.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/secure_credential_store.h"
#include "graph_test_support.h"
#include "features/server/data/initial_sync_requirement.h"
#include "providers/session_gate_cells.h"
#include "support/event_flush.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

using test::VersionScope;

// No test here starts a server at this address, so the outcomes rest on what is stored locally and
// not on a reply.
ServerConfigModel homeServer()
{
    ServerConfigModel model;
    model.name = QStringLiteral("Home");
    model.url = QStringLiteral("http://127.0.0.1:9");
    model.username = QStringLiteral("ann");
    model.password = QStringLiteral("secret");
    model.apiVersion = QStringLiteral("1.16.1");
    return model;
}

TEST(SessionGateStatesTest, TheAnswersFollowTheCheckStates)
{
    // A default AsyncValue is a check that has not answered yet. The finished ones have to switch
    // loading off explicitly, whether they carry a value or an error.
    const auto loading = AsyncValue<bool>{};
    const auto failed = AsyncValue<bool>{.loading = false, .error = std::make_exception_ptr(std::runtime_error("x"))};
    const auto yes = AsyncValue<bool>{.loading = false, .value = true};
    const auto no = AsyncValue<bool>{.loading = false, .value = false};
    // A recompute keeps the last answer rather than falling back to none.
    const auto reloading = AsyncValue<bool>{.loading = true, .value = true};
    // The arguments are whether the configuration is loaded, whether someone is signed in, and the
    // check's state. The first two decide before the check is looked at: with the same "yes" the
    // answer is unknown in one case and false in the next.
    EXPECT_EQ(cacheUpgradeRequiredOf(false, true, yes), std::nullopt) << "configuration not loaded";
    EXPECT_EQ(cacheUpgradeRequiredOf(true, false, yes), false) << "nobody signed in";
    EXPECT_EQ(cacheUpgradeRequiredOf(true, true, loading), std::nullopt);
    // A failed check counts as "required", so an error is never taken for a library that is up to
    // date.
    EXPECT_EQ(cacheUpgradeRequiredOf(true, true, failed), true);
    EXPECT_EQ(cacheUpgradeRequiredOf(true, true, yes), true);
    EXPECT_EQ(cacheUpgradeRequiredOf(true, true, no), false);
    EXPECT_EQ(cacheUpgradeRequiredOf(true, true, reloading), true);

    // The limit is 1: versions 1 and 2 count as done, 0 and -3 do not. A failed read asks for the
    // onboarding as well, while a read still under way gives no answer, which keeps "unknown"
    // apart from "required".
    const struct {
        AsyncValue<qint64> version;
        std::optional<bool> required;
    } onboarding[] = {
        {AsyncValue<qint64>{}, std::nullopt},
        {AsyncValue<qint64>{.loading = false, .error = std::make_exception_ptr(std::runtime_error("x"))}, true},
        {AsyncValue<qint64>{.loading = false, .value = 0}, true},
        {AsyncValue<qint64>{.loading = false, .value = -3}, true},
        {AsyncValue<qint64>{.loading = false, .value = 1}, false},
        {AsyncValue<qint64>{.loading = false, .value = 2}, false},
    };
    for (const auto& c : onboarding) {
        EXPECT_EQ(onboardingRequiredOf(c.version), c.required);
    }
}

TEST(SessionGateStatesTest, TheSessionPhaseFollowsTheFirstSyncRequirement)
{
    const auto failure = std::make_exception_ptr(std::runtime_error("x"));
    const struct {
        const char* name;
        bool configLoaded;
        bool signedIn;
        // An error outranks a value kept from before: the "retry pending" case holds false, which
        // alone would mean ready, and still ends in initialSyncRequired.
        AsyncValue<bool> required;
        // A refresh and an input change leave the same AsyncValue, loading with the earlier
        // answer, and this flag tells them apart. With a kept value of false, a refresh stays
        // ready, but an input change goes back to loading, because the old answer belonged to
        // other inputs.
        bool reloading;
        SessionRoutePhase phase;
    } cases[] = {
        {"configuration loading", false, true, {.loading = false, .value = false}, false, SessionRoutePhase::loading},
        {"nobody signed in", true, false, {.loading = false, .value = true}, false, SessionRoutePhase::unauthenticated},
        {"first computation", true, true, {}, true, SessionRoutePhase::loading},
        {"required", true, true, {.loading = false, .value = true}, false, SessionRoutePhase::initialSyncRequired},
        {"done", true, true, {.loading = false, .value = false}, false, SessionRoutePhase::ready},
        {"failed", true, true, {.loading = false, .error = failure}, false, SessionRoutePhase::initialSyncRequired},
        {"failed, retry pending", true, true, {.loading = true, .retryPending = true, .value = false, .error = failure},
         false, SessionRoutePhase::initialSyncRequired},
        {"refresh keeps the earlier answer", true, true, {.loading = true, .value = false}, false,
         SessionRoutePhase::ready},
        {"an input change reads as loading", true, true, {.loading = true, .value = false}, true,
         SessionRoutePhase::loading},
    };
    for (const auto& c : cases) {
        // The two functions are checked as a chain: the first reduces the states to route inputs,
        // the second picks the phase from them.
        EXPECT_EQ(sessionRoutePhase(sessionRouteInputsOf(c.configLoaded, c.signedIn, c.required, c.reloading)), c.phase)
            << c.name;
    }
}

class SessionGateCellsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The tests build the graph themselves, so there may be none here if one stops early, for
        // example between the two starts of the keyring test.
        if (graph_) {
            runTask(graph_->dispose());
            graph_.reset();
        }
    }
    // Not done in SetUp(), because some tests must set the application version before the graph
    // exists, and the keyring test needs overrides of its own.
    void makeGraph() { graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_)); }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(SessionGateCellsTest, OnboardingIsUnknownWhileLoadingThenFollowsTheStoredVersion)
{
    makeGraph();
    SessionGateCells& gates = graph_->sessionGates();
    // No event has been processed since the graph was built, so the answer is still unknown here.
    // Handling events before this line could let the stored version arrive.
    EXPECT_EQ(gates.onboardingRequired().value(), std::nullopt) << "every answer comes through the event loop";
    ASSERT_TRUE(waitUntil([&] { return gates.onboardingRequired().value().has_value(); }));
    EXPECT_EQ(gates.onboardingVersion().state().value, 0);
    EXPECT_EQ(gates.onboardingRequired().value(), true);

    AppSettingsDao settings(graph_->database());
    // Called without an argument this stores version 1, the lowest that counts as done.
    runTask(settings.setOnboardingVersion());
    EXPECT_TRUE(waitUntil([&] { return gates.onboardingRequired().value() == false; }));
    EXPECT_EQ(gates.onboardingVersion().state().value, 1);
}

TEST_F(SessionGateCellsTest, TheGateFollowsALaterVersionAFailingStreamAndARepeatedCompletion)
{
    makeGraph();
    SessionGateCells& gates = graph_->sessionGates();
    ASSERT_TRUE(waitUntil([&] { return gates.onboardingRequired().value() == true; }));
    TarloDatabase& database = graph_->database();
    // Returns the version of every row in the table, read past the cells. Comparing with a list of
    // one element therefore checks the number of rows as well as the value.
    const auto storedVersion = [&] {
        return runTask(database.select<qint64>(QStringLiteral("SELECT onboarding_version FROM app_settings"), {},
                                               [](const Statement& s) { return s.columnInt64(0); }));
    };

    // Completing twice leaves the one row at 1.
    const OnboardingCompletionService completion = onboardingCompletionServiceFor(database);
    runTask(completion.complete());
    runTask(completion.complete());
    EXPECT_EQ(storedVersion(), std::vector<qint64>{1});
    ASSERT_TRUE(waitUntil([&] { return gates.onboardingRequired().value() == false; }));

    // A version written by a later build still counts as done.
    runTask(database.execute(QStringLiteral("UPDATE app_settings SET onboarding_version = 2")));
    // The wait is on the version, because the gate has been false since version 1 and could not
    // show that the 2 has arrived.
    ASSERT_TRUE(waitUntil([&] { return gates.onboardingVersion().state().value == 2; }));
    EXPECT_EQ(gates.onboardingRequired().value(), false);

    // A read that fails sends the user to the onboarding rather than past it.
    runTask(database.execute(QStringLiteral("ALTER TABLE app_settings RENAME TO app_settings_away")));
    // With the table renamed the query has nothing to read from, and invalidate() asks for a new
    // read that runs into this.
    gates.onboardingVersion().invalidate();
    ASSERT_TRUE(waitUntil([&] { return gates.onboardingVersion().state().hasError(); }));
    EXPECT_EQ(gates.onboardingRequired().value(), true);
    runTask(database.execute(QStringLiteral("ALTER TABLE app_settings_away RENAME TO app_settings")));
    // The cell still holds the error, so it is asked to read again once the table has its name
    // back. The row kept its 2 through both renames, so the gate opens without another completion.
    gates.onboardingVersion().invalidate();
    EXPECT_TRUE(waitUntil([&] { return gates.onboardingRequired().value() == false; }));
}

TEST_F(SessionGateCellsTest, TheFirstSyncRequirementFollowsTheConfigurationItDependsOn)
{
    makeGraph();
    SessionGateCells& gates = graph_->sessionGates();
    // A fresh home has no stored server, so once the configuration has loaded the phase is
    // unauthenticated. Saving a server that was never synced then leads to the first sync.
    ASSERT_TRUE(waitUntil([&] { return gates.sessionRoutePhase() == SessionRoutePhase::unauthenticated; }));
    runTask(graph_->serverConfigState().saveServer(homeServer()));
    ASSERT_TRUE(waitUntil([&] { return gates.sessionRoutePhase() == SessionRoutePhase::initialSyncRequired; }));

    // A library usable from an earlier run answers without a sync.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The times are written through the repository, behind the notifier's back; the reload that
    // follows brings them into the configuration the gates look at.
    runTask(graph_->serverConfigRepository().updateLastSynced(now, now));
    runTask(graph_->serverConfigState().reload());
    ASSERT_TRUE(waitUntil([&] { return gates.sessionRoutePhase() == SessionRoutePhase::ready; }));

    // Reloading an unchanged configuration computes nothing again.
    const quint64 generation = gates.initialSyncRequired().generation();
    runTask(graph_->serverConfigState().reload());
    EXPECT_EQ(gates.initialSyncRequired().generation(), generation);
    // Nothing waits between the refresh and the two checks: the generation has grown already,
    // while the phase still rests on the earlier answer.
    gates.refreshInitialSyncRequired();
    EXPECT_EQ(gates.sessionRoutePhase(), SessionRoutePhase::ready) << "a refresh keeps the earlier answer";
    EXPECT_GT(gates.initialSyncRequired().generation(), generation);
}

// A keyring that does not answer when the app starts: the router waits
// (loading) rather than sending a signed-in user to the sign-in screen, and
// the configuration read again ends the wait.
TEST_F(SessionGateCellsTest, AKeyringThatFailsAtStartIsLoadingAndNeverSignedOut)
{
    // A graph owns the backend its factory returns, and this test builds two graphs in turn.
    // Forwarding to one shared keyring lets the second graph find the password that the first one
    // stored.
    struct SharedKeyring : CredentialBackend {
        explicit SharedKeyring(InMemoryCredentialBackend& target)
            : target_(target)
        {
        }
        QCoro::Task<std::optional<QString>> readEntry(QString key) override { return target_.readEntry(key); }
        QCoro::Task<void> writeEntry(QString key, QString value) override { return target_.writeEntry(key, value); }
        QCoro::Task<void> deleteEntry(QString key) override { return target_.deleteEntry(key); }
        InMemoryCredentialBackend& target_;
    };
    InMemoryCredentialBackend keyring;
    AppGraphOverrides overrides = test::graphOverrides(connections_);
    overrides.credentialBackend = [&keyring] { return std::make_unique<SharedKeyring>(keyring); };
    graph_ = std::make_unique<AppGraph>(overrides);
    runTask(graph_->serverConfigState().saveServer(homeServer()));
    ASSERT_TRUE(waitUntil([&] { return graph_->sessionGates().sessionRoutePhase() == SessionRoutePhase::initialSyncRequired; }));
    runTask(graph_->dispose());
    graph_.reset();

    // The next start: the first reads fail.
    keyring.failNext(InMemoryCredentialBackend::Operation::read, 4);
    graph_ = std::make_unique<AppGraph>(overrides);
    SessionGateCells& gates = graph_->sessionGates();
    ServerConfigNotifier& config = graph_->serverConfigState();
    QList<SessionRoutePhase> phases;
    bool failedRead = false;
    // The phase is noted at each configuration change, so a short visit to the signed-out state is
    // recorded even when it is over before the wait below looks again.
    QObject::connect(&config, &ServerConfigNotifier::changed, [&] {
        phases.append(gates.sessionRoutePhase());
        // An error without a model is a read that failed before any configuration was known.
        // Without this record the test could pass although no read had failed at a point that
        // matters.
        failedRead = failedRead || (config.error() && !config.model());
    });
    // The test asks for no reload, so the configuration has to be read again by the app itself;
    // the longer limit leaves time for the failed reads before that.
    ASSERT_TRUE(waitUntil([&] { return gates.sessionRoutePhase() == SessionRoutePhase::initialSyncRequired; },
                          std::chrono::seconds(30)));
    EXPECT_TRUE(failedRead) << "the start read the keyring before it answered";
    EXPECT_FALSE(phases.contains(SessionRoutePhase::unauthenticated));
}

TEST_F(SessionGateCellsTest, NoServerNeedsNoUpgradeAndANeverSyncedLibraryTakesTheNewEpoch)
{
    // Set before the graph is built, so the version is in place for whatever reads it. Together
    // with the plain 2.14.3 in the next test it shows that the part after the plus sign does not
    // affect the epoch, which is 2014 for both.
    const VersionScope version(QStringLiteral("2.14.3+77"));
    makeGraph();
    SessionGateCells& gates = graph_->sessionGates();
    EXPECT_EQ(gates.cacheSystemUpgradeRequired().value(), std::nullopt) << "the configuration is still loading";
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    EXPECT_EQ(gates.cacheSystemUpgradeRequired().value(), false);

    CacheSystemStateDao state(graph_->database());
    // The old epoch is stored before the sign-in, so that the check of the new server finds 1999
    // and not an empty state.
    runTask(state.setCacheSystemVersion(1999));
    runTask(graph_->serverConfigState().saveServer(homeServer()));
    // The answer was false before the sign-in too, so waiting for false would prove nothing. The
    // wait is on the check's own state instead.
    ASSERT_TRUE(waitUntil([&] { return !gates.cacheSystemUpgradeNeeded().state().loading; }));
    EXPECT_EQ(gates.cacheSystemUpgradeRequired().value(), false);
    EXPECT_EQ(runTask(state.getCacheSystemVersion()), 2014) << "an empty library takes the new epoch at once";
}

TEST_F(SessionGateCellsTest, ASyncedLibraryOfAnOlderEpochMustBeRebuiltUntilTheEpochIsStored)
{
    const VersionScope version(QStringLiteral("2.14.3"));
    makeGraph();
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    // The server has to exist before its sync times can be stored, and the library must count as
    // synced: a library never synced would take the new epoch at once, as in the test above, and
    // need no rebuild.
    runTask(graph_->serverConfigState().saveServer(homeServer()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    runTask(graph_->serverConfigRepository().updateLastSynced(now, now));
    runTask(graph_->serverConfigState().reload());
    CacheSystemStateDao state(graph_->database());
    // One below the 2014 of this version. It is stored before the test first asks for the gates.
    runTask(state.setCacheSystemVersion(2013));

    // The first answer may come at once: the check's reads can end before it awaits them.
    SessionGateCells& gates = graph_->sessionGates();
    ASSERT_TRUE(waitUntil([&] { return gates.cacheSystemUpgradeRequired().value().has_value(); }));
    EXPECT_EQ(gates.cacheSystemUpgradeRequired().value(), true);
    EXPECT_EQ(runTask(state.getCacheSystemVersion()), 2013) << "the rebuild stores the epoch, not the check";

    // Storing the epoch plays the part of the finished rebuild. It comes before the recheck, which
    // could otherwise still read 2013.
    runTask(state.setCacheSystemVersion(2014));
    gates.recheckCacheSystemUpgrade();
    EXPECT_TRUE(waitUntil([&] { return gates.cacheSystemUpgradeRequired().value() == false; }));
}

TEST_F(SessionGateCellsTest, AMalformedVersionNeedsNoRebuild)
{
    const VersionScope version(QStringLiteral("2.14"));
    makeGraph();
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    runTask(graph_->serverConfigState().saveServer(homeServer()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    runTask(graph_->serverConfigRepository().updateLastSynced(now, now));
    CacheSystemStateDao state(graph_->database());
    // Older than the 2013 that calls for a rebuild above, so an answer of false here comes from
    // the version that cannot be read and not from the stored epoch.
    runTask(state.setCacheSystemVersion(1));

    SessionGateCells& gates = graph_->sessionGates();
    ASSERT_TRUE(waitUntil([&] { return gates.libraryCacheEpoch().state().hasValue(); }));
    // Two levels of optional: the outer one has a value because the computation has finished, the
    // inner one is empty because "2.14" yields no epoch.
    EXPECT_EQ(*gates.libraryCacheEpoch().state().value, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return gates.cacheSystemUpgradeRequired().value().has_value(); }));
    EXPECT_EQ(gates.cacheSystemUpgradeRequired().value(), false);
    // With no epoch to compare, the check also leaves the stored number as it was.
    EXPECT_EQ(runTask(state.getCacheSystemVersion()), 1);
}

TEST_F(SessionGateCellsTest, TheCheckWaitsForARunningSync)
{
    const VersionScope version(QStringLiteral("2.14.3"));
    makeGraph();
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
    runTask(graph_->serverConfigState().saveServer(homeServer()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    runTask(graph_->serverConfigRepository().updateLastSynced(now, now));
    runTask(graph_->serverConfigState().reload());
    CacheSystemStateDao state(graph_->database());
    runTask(state.setCacheSystemVersion(2013));

    SessionGateCells& gates = graph_->sessionGates();
    Completer<Unit> runEnded;
    // The waiter stands in for a running sync and returns once runEnded is completed. The lambda
    // holds its own copy, and completing the test's copy further down still releases it.
    gates.setActiveRunWaiter([runEnded]() -> QCoro::Task<void> { co_await runEnded.wait(); });
    // Asked for after the waiter is in place, so that this check has a running sync to wait for.
    gates.recheckCacheSystemUpgrade();
    // An answer of a check made before the waiter was given may stand; the
    // new check itself does not end while the sync runs.
    ASSERT_TRUE(test::flushPostedEvents());
    EXPECT_TRUE(gates.cacheSystemUpgradeNeeded().state().loading) << "no new answer while the sync runs";
    // Ending the run lets the check go on to the stored epoch, 2013 against 2014, and the answer
    // is that a rebuild is needed.
    runEnded.complete(Unit{});
    EXPECT_TRUE(waitUntil([&] { return gates.cacheSystemUpgradeRequired().value() == true; }));
}

} // namespace
} // namespace tarlo
