// Integration cells of the state graph over a real settings row.

#include "common/completer.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/scrobble_dao.h"
#include "features/player/data/scrobble_service.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/domain/app_settings.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "features/integrations/data/integration_json_cache.h"
#include "common/ordered_json.h"
#include "providers/home_cells.h"
#include "../features/settings/in_memory_app_settings_store.h"
#include "graph_test_support.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Reports one ethernet connection every time, so the results do not depend on the network of the
// machine that runs the tests.
class Wired : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return QList<ConnectionKind>{ConnectionKind::ethernet}; }
};

// A store whose settings read starts but never ends, which keeps a graph in the state before its
// first read for as long as a test needs.
class SilentStore : public test::InMemoryAppSettingsStore {
public:
    QCoro::Task<std::optional<SettingsRow>> getSettings() override
    {
        // The wait goes through a copy in the coroutine's own frame, so the suspended read does
        // not reach back into the store's member.
        const Completer<Unit> never = never_;
        co_await never.wait();
        // Not reached, since nothing completes never_; it gives the coroutine a result of its
        // declared type.
        co_return std::nullopt;
    }
    Completer<Unit> never_;
};

// The overrides keep only a pointer to the connections, so the caller's object has to outlive the
// graph. The tests declare it before the graph, which destroys it after the graph.
AppGraphOverrides keyringInMemory(NetworkConnectionReader& connections)
{
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &connections;
    return overrides;
}

// Runs the write and waits until the settings cell has read the settings
// back (a key in the keyring changes no row, so the read is asked for).
void save(AppGraph& graph, QCoro::Task<void> write)
{
    // The write ends before the counter is connected, so a change signalled during the write is
    // not taken for the read that follows.
    runTask(std::move(write));
    int reads = 0;
    const auto counting = QObject::connect(&graph.appSettings(), &StateCell::changed, [&reads] { ++reads; });
    graph.appSettings().refresh();
    // EXPECT rather than ASSERT: a timeout must still reach the disconnect below, and ASSERT would
    // return before it.
    EXPECT_TRUE(waitUntil([&] { return reads > 0; }));
    // The lambda holds a reference to the local counter. Left connected, the next change would
    // write to a stack variable that is gone.
    QObject::disconnect(counting);
}

// The cells are asked straight away. Waiting for hasModel, as the other tests do, would only time
// out with this store.
TEST(IntegrationCellsTest, EverythingOutsideIsBlockedUntilTheSettingsAreRead)
{
    test::FreshHome home;
    Wired connections;
    SilentStore store;
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    AppGraphOverrides overrides = keyringInMemory(connections);
    overrides.settingsRepository = &repository;
    AppGraph graph(overrides);
    IntegrationCells& cells = graph.integrations();
    EXPECT_EQ(cells.policy().value(), IntegrationPolicy::closed());
    EXPECT_FALSE(cells.useLrclib().value());
    EXPECT_EQ(cells.preferredMixMode().value(), PreferredMixMode::legacyInstantMix);
    EXPECT_EQ(cells.lastFmApiClient(), nullptr);
    // Disposal runs to its end while the store, repository and connections that the graph was
    // given still exist.
    runTask(graph.dispose());
}

TEST(IntegrationCellsTest, TheMasterSwitchAndTheLastFmKeyDecide)
{
    test::FreshHome home;
    Wired connections;
    AppGraph graph(keyringInMemory(connections));
    // Before the first read LRCLIB counts as off, so without this wait the default checked below
    // could be missed.
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));
    IntegrationCells& cells = graph.integrations();
    EXPECT_TRUE(cells.useLrclib().value()) << "on by default";
    EXPECT_FALSE(cells.hasLastFmApiKey().value());

    save(graph, graph.settingsRepository().setLastFmApiKey(QStringLiteral("   ")));
    EXPECT_FALSE(cells.hasLastFmApiKey().value()) << "a key of blanks is no key";
    EXPECT_EQ(cells.lastFmApiClient(), nullptr);

    // The blanks around the key are cut off: 18 characters go in and the 16 in the middle come
    // out.
    save(graph, graph.settingsRepository().setLastFmApiKey(QStringLiteral(" 0123456789abcdef ")));
    EXPECT_EQ(cells.lastFmApiKey().value(), QStringLiteral("0123456789abcdef"));
    EXPECT_NE(cells.lastFmApiClient(), nullptr);
    EXPECT_TRUE(cells.policy().value().lastFmVerified);

    // The Last.fm key stays stored, so the refusal of its feature below comes from the switch and
    // not from a missing key.
    save(graph, graph.settingsRepository().setExternalIntegrationsEnabled(false));
    EXPECT_FALSE(cells.useLrclib().value()) << "the master switch refuses LRCLIB too";
    for (IntegrationFeature feature : {IntegrationFeature::lrclibLyrics, IntegrationFeature::deezerSameVibes,
                                       IntegrationFeature::lastFmSameVibes, IntegrationFeature::listenBrainzScrobbling}) {
        EXPECT_FALSE(cells.policy().value().allowsFeature(feature));
    }
    EXPECT_EQ(cells.preferredMixMode().value(), PreferredMixMode::legacyInstantMix);
    runTask(graph.dispose());
}

// Follows one held choice through its stages: in force at once, released, still closed across a
// failed read, then replaced by the stored row after a good one.
TEST(IntegrationCellsTest, AHeldChoiceClosesAtOnceAndGivesWayOnlyOnceTheRowIsReadBack)
{
    test::FreshHome home;
    Wired connections;
    test::FailingReadSettingsStore store;
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    AppGraphOverrides overrides = keyringInMemory(connections);
    overrides.settingsRepository = &repository;
    AppGraph graph(overrides);
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));
    IntegrationCells& cells = graph.integrations();
    const IntegrationPolicy stored = cells.policy().value();
    // The stored policy has to start open, or closing it through the held choice would show
    // nothing.
    ASSERT_TRUE(stored.master);
    ASSERT_EQ(cells.preferredMixMode().value(), PreferredMixMode::sameVibesDeezer);

    IntegrationPolicy choice = stored;
    choice.master = false;
    // The handle has to be kept in a variable, because letting go of it is what starts the return
    // to the stored policy.
    std::shared_ptr<void> hold = cells.holdPolicyChoice(choice);
    EXPECT_FALSE(cells.policy().value().master) << "closed at once, before anything is written";
    EXPECT_FALSE(cells.useLrclib().value());
    EXPECT_EQ(cells.preferredMixMode().value(), PreferredMixMode::legacyInstantMix)
        << "no outside mix is offered while the choice holds it closed";

    // Nothing was written here, so the row read back opens it again; a read
    // that fails keeps it closed until one lands.
    store.failReads = true;
    // Letting go also has the settings read again: the test calls no refresh before it waits for
    // the error. That is why failReads is set first.
    hold.reset();
    EXPECT_FALSE(cells.policy().value().master) << "not before the row is read again";
    // Waiting for the error makes sure the read has been tried and has failed; the next check
    // would otherwise only repeat the one above.
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().error() != nullptr; }));
    EXPECT_FALSE(cells.policy().value().master) << "a failed read proves nothing";
    store.failReads = false;
    graph.appSettings().refresh();
    ASSERT_TRUE(waitUntil([&] { return cells.policy().value().master; }));
    // The whole policy is compared, not just the switch, so nothing of the held choice may remain.
    EXPECT_EQ(cells.policy().value(), stored);
    EXPECT_EQ(cells.preferredMixMode().value(), PreferredMixMode::sameVibesDeezer);
    runTask(graph.dispose());
}

TEST(IntegrationCellsTest, AccountScopesKeepAddressAndUserApart)
{
    const auto scope = [](const char* url, const char* user) {
        return integrationAccountScopeOf(QString::fromLatin1(url), QString::fromLatin1(user));
    };
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(scope("https://music.example", "ann"));
    EXPECT_EQ(scope("https://music.example", "ann")->size(), 64);
    EXPECT_NE(scope("https://music.example", "ann"), scope("https://music.example", "bob"));
    // Simply joined, both pairs would give the same text: "a/b" with "c" and "a/bc" with "" are
    // each "a/bc". The scope has to keep the border between address and user.
    EXPECT_NE(scope("a/b", "c"), scope("a/bc", ""));
    EXPECT_EQ(integrationAccountScopeOf(std::nullopt, std::nullopt), std::nullopt);
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

TEST(IntegrationCellsTest, ClearingTheLibraryCacheForgetsEveryMatchAndIdButNothingElse)
{
    test::FreshHome home;
    Wired connections;
    AppGraph graph(keyringInMemory(connections));
    IntegrationJsonCache& cache = graph.integrations().jsonCache();
    const OrderedJson value = OrderedJson::object({{"id", 7}});
    const QStringList cleared{QStringLiteral("top-songs.matches"), QStringLiteral("trending.matches"),
                              QStringLiteral("deezer.artist-id")};
    const QString kept = QStringLiteral("lastfm.similar-artists");
    for (const QString& nameSpace : cleared + QStringList{kept}) {
        // An hour is far longer than the test runs, so an entry that is missing later was cleared
        // and did not expire.
        cache.write(nameSpace, QStringLiteral("k"), value, std::chrono::hours(1));
    }
    for (const QString& nameSpace : cleared + QStringList{kept}) {
        // Each entry must be readable before the clearing, or its absence afterwards would prove
        // nothing.
        ASSERT_TRUE(waitUntil([&] { return cache.read(nameSpace, QStringLiteral("k")).has_value(); }))
            << nameSpace.toStdString();
    }
    // With the trending resolver and the top-song store made, and without.
    graph.home();
    runTask(graph.integrations().clearIntegrationLibraryCache());
    for (const QString& nameSpace : cleared) {
        EXPECT_TRUE(waitUntil([&] { return !cache.read(nameSpace, QStringLiteral("k")).has_value(); }))
            << nameSpace.toStdString();
    }
    // Checked last, when the three cleared names are already gone, so a clearing that took too
    // much would show here.
    EXPECT_TRUE(cache.read(kept, QStringLiteral("k")).has_value());
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

// The graph makes its integration cells on first use, after the sign-in
// that the queued plays belong to.
TEST(IntegrationCellsTest, PlaysQueuedForOneAccountNeverReachTheNextOne)
{
    test::FreshHome home;
    // An empty list means no connection, so the queued play stays in the table where it can be
    // counted.
    test::SwitchableConnections offline(QList<ConnectionKind>{});
    AppGraph graph(test::graphOverrides(offline));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    // Both accounts share one address and differ only in the user name, so the user alone has to
    // tell them apart.
    const auto account = [](const char* user) {
        ServerConfigModel model;
        model.name = QStringLiteral("music");
        model.url = QStringLiteral("http://127.0.0.1:9");
        model.username = QString::fromLatin1(user);
        model.password = QStringLiteral("pw");
        model.apiVersion = QStringLiteral("1.16.1");
        return model;
    };
    runTask(graph.serverConfigState().saveServer(account("ann")));
    runTask(graph.database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'Song')")));

    DatabaseScrobbleService& scrobbles = graph.integrations().scrobbleService();
    // The length is in microseconds: 200'000'000 is 200 seconds.
    runTask(scrobbles.queueSubmission(QStringLiteral("play"), QStringLiteral("s1"),
                                      ScrobbleTrackPayload{QStringLiteral("Song"), QStringLiteral("Artist"),
                                                           QStringLiteral("Album"), Micros(200'000'000)}));
    ScrobbleDao dao(graph.database());
    // One play must really be queued, or the zero at the end would hold without anything being
    // removed.
    ASSERT_EQ(runTask(dao.countScrobbles()), 1);

    // The same account saved again keeps its plays.
    runTask(graph.serverConfigState().saveServer(account("ann")));
    EXPECT_EQ(runTask(dao.countScrobbles()), 1);
    // A clearing sign-out whose queue step failed: the server row went, the
    // plays stayed. The next account to sign in does not get them.
    runTask(graph.database().execute(QStringLiteral("DELETE FROM server_config")));
    // The row was deleted by plain SQL behind the notifier's back, so its model still shows ann
    // until it is reloaded.
    runTask(graph.serverConfigState().reload());
    ASSERT_FALSE(graph.serverConfigState().model().has_value());
    EXPECT_EQ(runTask(dao.countScrobbles()), 1) << "signed out, the rows wait for the next server";
    runTask(graph.serverConfigState().saveServer(account("bob")));
    // Polled, because the removal may end after saveServer has returned.
    EXPECT_TRUE(waitUntil([&] { return runTask(dao.countScrobbles()) == 0; }));
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
