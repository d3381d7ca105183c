// Network and server cells of the state graph over real database files.

#include "common/app_logger.h"
#include "common/completer.h"
#include "common/startup_timeline.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "providers/network_cells.h"
#include "providers/platform_network_connections.h"
#include "support/fresh_home.h"
#include "support/startup_events.h"
#include "support/task_runner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// A platform whose list the test sets; asking again can be made to hang.
class ScriptedConnections : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return list; }
    // Counts the call, then waits on pending when hang is set. The answer is read from list after
    // the wait, so completing pending later gives the list as it stands then, not as it was at the
    // call.
    QCoro::Task<ConnectionList> askAgain() override
    {
        ++asked;
        if (hang) {
            const Completer<Unit> never = pending;
            co_await never.wait();
        }
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
        const ConnectionList answer = list;
        co_return answer;
    }
    // Stores the list before the signal, so a slot that reads connections() sees the new one.
    // Assigning list directly changes the answer without telling anyone.
    void set(ConnectionList next)
    {
        list = std::move(next);
        emit connectionsChanged();
    }
    // Wifi at the start, so a test that sets nothing has a network. No value means the platform
    // has not answered yet, whereas an empty list is an answer and means offline.
    ConnectionList list = QList<ConnectionKind>{ConnectionKind::wifi};
    int asked = 0;
    bool hang = false;
    Completer<Unit> pending;
};

// A whole graph over a fresh home, in-memory credentials and the scripted connections. The graph
// is declared last and so destroyed first: it holds a pointer to connections and a callback that
// reads metered.
struct GraphFixture {
    GraphFixture()
    {
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections;
        overrides.meteredFlag = [this] { return metered; };
        graph = std::make_unique<AppGraph>(overrides);
    }
    ~GraphFixture() { runTask(graph->dispose()); }

    test::FreshHome home;
    ScriptedConnections connections;
    std::optional<bool> metered;
    std::unique_ptr<AppGraph> graph;
};

std::optional<StartupTimelineEntry> lastEvent(StartupEvent event) { return test::lastStartupEvent(event); }

// Runs the rows through one graph, so a row also shows that nothing of the row before it remains.
// With the default restriction, broad sync needs a network that is there and not metered: ethernet
// gives metered false and broad sync true, mobile gives true and false, an empty list gives false
// and false.
TEST(NetworkCellsTest, TypeAndSyncPolicyFollowTheConnectionsAndThePlatformFlag)
{
    using K = ConnectionKind;
    struct Case {
        QList<ConnectionKind> connections;
        std::optional<bool> platformMetered;
        NetworkType type;
        bool metered;
        bool broadSync;
    };
    // Wifi beside mobile counts as wifi, but a none in the list makes it offline, even beside
    // wifi. The flag can make wifi metered. A vpn counts as metered without a flag, and a flag of
    // false makes it free.
    const Case cases[] = {
        {{K::wifi, K::mobile}, std::nullopt, NetworkType::wifi, false, true},
        {{K::ethernet}, std::nullopt, NetworkType::wifi, false, true},
        {{K::wifi}, true, NetworkType::wifi, true, false},
        {{K::mobile}, std::nullopt, NetworkType::cellular, true, false},
        // The platform cannot make a cellular network free.
        {{K::mobile}, false, NetworkType::cellular, true, false},
        {{K::vpn}, std::nullopt, NetworkType::other, true, false},
        {{K::vpn}, false, NetworkType::other, false, true},
        {{}, std::nullopt, NetworkType::offline, false, false},
        {{K::none}, std::nullopt, NetworkType::offline, false, false},
        {{K::wifi, K::none}, std::nullopt, NetworkType::offline, false, false},
    };
    GraphFixture f;
    ASSERT_TRUE(waitUntil([&] { return f.graph->appSettings().hasModel(); }));
    ASSERT_TRUE(f.graph->backgroundSyncUnmeteredOnly().value()) << "the default restricts metered sync";
    for (const Case& c : cases) {
        // The flag goes first because set() is what sends the change; in the other order the cells
        // could still show the flag of the previous row.
        f.metered = c.platformMetered;
        f.connections.set(c.connections);
        const SyncNetworkPolicy policy = f.graph->syncNetworkPolicy().value();
        SCOPED_TRACE(testing::Message() << "kinds " << c.connections.size() << " type " << int(c.type));
        EXPECT_EQ(f.graph->networkType().value(), c.type);
        // This cell shows the platform's flag as given, and the policy draws the conclusion. For
        // mobile with a flag of false the cell holds false while policy.metered is true.
        EXPECT_EQ(f.graph->nativeNetworkMetered().value(), c.platformMetered);
        EXPECT_EQ(policy.networkType, c.type);
        EXPECT_EQ(policy.metered, c.metered);
        EXPECT_EQ(policy.broadSyncAllowed, c.broadSync);
        // Being metered does not stop probes or targeted work: mobile has broad sync false and
        // these two true. Being offline does.
        EXPECT_EQ(policy.probeAllowed, c.type != NetworkType::offline);
        EXPECT_EQ(policy.targetedAllowed, c.type != NetworkType::offline);
    }
    // Without the restriction a metered network still syncs broadly.
    EXPECT_TRUE(SyncNetworkPolicy::resolve(false, std::nullopt, NetworkType::cellular).broadSyncAllowed);
    // No answer from the platform yet: another kind of network.
    f.connections.set(std::nullopt);
    EXPECT_EQ(f.graph->networkType().value(), NetworkType::other);
}

TEST(NetworkCellsTest, TheDesktopsOwnNetworkHasNoMeteredFlagSoTheTypeDecides)
{
    // The graph over the system's own connectivity, as the program runs.
    test::FreshHome home;
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    AppGraph graph(overrides);
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));
    EXPECT_EQ(graph.nativeNetworkMetered().value(), std::nullopt);
    const SyncNetworkPolicy policy = graph.syncNetworkPolicy().value();
    // The test cannot know the network of the machine it runs on. It therefore works out the
    // expected value from the type the graph found, with the sync restriction on and no flag.
    EXPECT_EQ(policy.metered, SyncNetworkPolicy::resolve(true, std::nullopt, policy.networkType).metered);
    // Asking again during a reconciliation finds no flag either.
    (void)runTask(graph.networkReconciliation().reconcile());
    EXPECT_EQ(graph.nativeNetworkMetered().value(), std::nullopt);
    runTask(graph.dispose());
}

// Drives NetworkReconciliation through its inputs alone, without a graph. The callbacks read the
// members below when they are called, so a test can change an answer before or during a run.
struct ReconciliationFixture {
    // Short limits, so a check that hangs ends its run in a fraction of a second. A test where no
    // limit may strike passes longer ones.
    explicit ReconciliationFixture(NetworkReconciliationTimeouts timeouts = {100ms, 100ms, 100ms})
    {
        NetworkReconciliation::Inputs inputs{
            .connectivity = &connections,
            .reconciling = &reconciling,
            .askMeteredAgain = [this]() -> QCoro::Task<void> {
                ++meteredAsked;
                // The hook runs inside the run, before it decides on a reachability check, so a
                // test can change the state in between.
                if (onMeteredAsked) {
                    onMeteredAsked();
                }
                return nothing();
            },
            .reachability = [this] {
                ReachabilityAccess access;
                // Without a server the callbacks stay unset, which tells the run there is no
                // server to ask.
                if (!hasServer) {
                    return access;
                }
                access.lastCheckedAt = [this] { return lastCheckedAt; };
                access.requestCheck = [this]() -> QCoro::Task<void> {
                    ++checksRequested;
                    if (checkHangs) {
                        return hangs();
                    }
                    lastCheckedAt = QDateTime::currentDateTimeUtc();
                    return nothing();
                };
                access.isOnline = [this] { return online; };
                return access;
            },
        };
        inputs.timeouts = timeouts;
        reconciliation = std::make_unique<NetworkReconciliation>(std::move(inputs));
    }

    static QCoro::Task<void> nothing() { co_return; }
    QCoro::Task<void> hangs()
    {
        const Completer<Unit> never = neverDone;
        co_await never.wait();
    }

    ScriptedConnections connections;
    NetworkReconcilingController reconciling;
    std::unique_ptr<NetworkReconciliation> reconciliation;
    int meteredAsked = 0;
    std::function<void()> onMeteredAsked;
    bool hasServer = true;
    std::optional<QDateTime> lastCheckedAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    int checksRequested = 0;
    bool checkHangs = false;
    bool online = true;
    Completer<Unit> neverDone;
};

// QCoro tasks start running at the call, so both calls are made before the event loop turns and
// the second finds the first run under way. It joins that run rather than starting another, and
// both get the same result.
TEST(NetworkReconciliationTest, TwoCallersInOneTurnShareOneRun)
{
    ReconciliationFixture f;
    Completer<NetworkReconciliationResult> first = share(f.reconciliation->reconcile());
    Completer<NetworkReconciliationResult> second = share(f.reconciliation->reconcile());
    EXPECT_TRUE(f.reconciling.isReconciling());
    EXPECT_TRUE(f.reconciling.safetyTimer().isActive());
    const NetworkReconciliationResult a = runTask(first.wait());
    const NetworkReconciliationResult b = runTask(second.wait());
    EXPECT_EQ(a, (NetworkReconciliationResult{true, true}));
    EXPECT_EQ(a, b);
    EXPECT_EQ(f.connections.asked, 1);
    EXPECT_EQ(f.meteredAsked, 1);
    EXPECT_EQ(f.checksRequested, 1);
    EXPECT_FALSE(f.reconciling.isReconciling());
    EXPECT_FALSE(f.reconciling.safetyTimer().isActive());
    // Once it ended, the next call runs again.
    EXPECT_EQ(runTask(f.reconciliation->reconcile()), (NetworkReconciliationResult{true, true}));
    EXPECT_EQ(f.connections.asked, 2);
}

// Each block has its own fixture, but the timeline events are looked up by their latest entry, so
// a block must read them right after its run and before the next one.
TEST(NetworkReconciliationTest, OutcomesForEachWayTheChecksEnd)
{
    test::FreshHome home;
    {
        // Connectivity never answers within its time: nothing is known.
        ReconciliationFixture f;
        // The wait ends at the 100 ms limit. Without an answer about the device the server is not
        // asked, so both parts of the result are false.
        f.connections.hang = true;
        EXPECT_EQ(runTask(f.reconciliation->reconcile()), (NetworkReconciliationResult{false, false}));
        EXPECT_EQ(f.checksRequested, 0);
        const auto event = lastEvent(StartupEvent::resumeReachability);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->outcome, StartupOutcome::timeout);
        EXPECT_FALSE(f.reconciling.isReconciling());
    }
    {
        // The controller checked on its own meanwhile: no second check.
        ReconciliationFixture f;
        // The hook moves the time from the fixed 08:00 to now during the run, which then counts as
        // a check already made. The result comes from isOnline, here false.
        f.onMeteredAsked = [&f] { f.lastCheckedAt = QDateTime::currentDateTimeUtc(); };
        f.online = false;
        EXPECT_EQ(runTask(f.reconciliation->reconcile()), (NetworkReconciliationResult{true, false}));
        EXPECT_EQ(f.checksRequested, 0);
        EXPECT_EQ(lastEvent(StartupEvent::resumeReachability)->outcome, StartupOutcome::offline);
        EXPECT_EQ(lastEvent(StartupEvent::resumeConnectivity)->outcome, StartupOutcome::online);
    }
    {
        // A reachability check that hangs: connected, not reachable, timeout.
        ReconciliationFixture f;
        f.checkHangs = true;
        EXPECT_EQ(runTask(f.reconciliation->reconcile()), (NetworkReconciliationResult{true, false}));
        EXPECT_EQ(f.checksRequested, 1);
        EXPECT_EQ(lastEvent(StartupEvent::resumeReachability)->outcome, StartupOutcome::timeout);
    }
    {
        // Offline device, no server signed in.
        ReconciliationFixture f;
        f.hasServer = false;
        f.connections.list = QList<ConnectionKind>{};
        EXPECT_EQ(runTask(f.reconciliation->reconcile()), (NetworkReconciliationResult{false, false}));
        EXPECT_EQ(lastEvent(StartupEvent::resumeConnectivity)->outcome, StartupOutcome::offline);
        EXPECT_FALSE(runTask(f.reconciliation->checkDeviceConnection()));
        f.connections.hang = true;
        EXPECT_FALSE(runTask(f.reconciliation->checkDeviceConnection()));
    }
}

// The run is suspended in askAgain() when its object is disposed and destroyed. Completing pending
// then resumes what is left, which must not touch the destroyed object, and the caller still gets
// a result instead of waiting for ever.
TEST(NetworkReconciliationTest, DisposedWhileWaitingEndsQuietly)
{
    ReconciliationFixture f({5s, 5s, 5s});
    f.connections.hang = true;
    Completer<NetworkReconciliationResult> pending = share(f.reconciliation->reconcile());
    f.reconciliation->dispose();
    f.reconciliation.reset();
    f.connections.pending.complete();
    EXPECT_EQ(runTask(pending.wait()), (NetworkReconciliationResult{false, false}));
    EXPECT_FALSE(f.reconciling.isReconciling());
}

// The count belongs to the change from reconciling to not reconciling, not to the calls: two
// begin() and two end() give ended 1.
TEST(NetworkReconciliationTest, ReconcilingStateHoldsNetworkWorkAndTellsWhenItEnds)
{
    GraphFixture f;
    int ended = 0;
    QObject context;
    onNetworkReconciliationEnded(*f.graph, &context, [&ended] { ++ended; });
    EXPECT_TRUE(isNetworkWorkAllowed(*f.graph));
    NetworkReconcilingController& reconciling = f.graph->networkReconciling();
    reconciling.begin();
    EXPECT_FALSE(isNetworkWorkAllowed(*f.graph));
    EXPECT_EQ(reconciling.safetyTimer().interval(), 15000);
    reconciling.begin(); // re-armed, still one state change
    reconciling.end();
    reconciling.end();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(isNetworkWorkAllowed(*f.graph));
    f.connections.set(QList<ConnectionKind>{});
    EXPECT_FALSE(isNetworkWorkAllowed(*f.graph));
}

TEST(PlatformConnectionsTest, AskingAgainKeepsTheCurrentList)
{
    PlatformNetworkConnections platform;
    const ConnectionList first = runTask(platform.askAgain());
    EXPECT_EQ(platform.connections(), first);
    EXPECT_EQ(runTask(platform.askAgain()), first);
}

TEST(ServerCellsTest, HostSetConnectionLimitsAndSimilarityFlag)
{
    ServerConfigModel model;
    model.url = QStringLiteral("https://Music.Example.org/");
    model.alternateUrl = QStringLiteral("  http://192.168.1.20:4533  ");
    EXPECT_EQ(serverHostListOf(model), QStringLiteral("music.example.org,192.168.1.20"));
    EXPECT_EQ(serverHostsOf(serverHostListOf(model)),
              (QSet<QString>{QStringLiteral("music.example.org"), QStringLiteral("192.168.1.20")}));
    model.alternateUrl.reset();
    EXPECT_EQ(serverHostsOf(serverHostListOf(model)).size(), 1);
    // No server must give an empty set. Splitting an empty text at the commas would otherwise
    // leave one empty entry, as QString::split keeps empty parts by default.
    EXPECT_TRUE(serverHostsOf(serverHostListOf(std::nullopt)).isEmpty());

    EXPECT_EQ(maxConnectionsPerHostFor(NetworkType::wifi), 24);
    EXPECT_EQ(maxConnectionsPerHostFor(NetworkType::other), 12);
    EXPECT_EQ(maxConnectionsPerHostFor(NetworkType::cellular), 8);
    EXPECT_EQ(maxConnectionsPerHostFor(NetworkType::offline), 4);

    // The text may be missing or of another shape. What cannot be read means no support: text that
    // is not JSON, an array where an object is expected, a string where the list should be, or a
    // list without the wanted name.
    const std::pair<std::optional<QString>, bool> similarity[] = {
        {std::nullopt, false},
        {QString(), false},
        {QStringLiteral("not json"), false},
        {QStringLiteral("[1, 2]"), false},
        {QStringLiteral(R"({"extensions": "wrong kind"})"), false},
        {QStringLiteral(R"({"extensions": [{"name": "transcodeOffset", "versions": ["1"]}]})"), false},
        {QStringLiteral(R"({"extensions": [{"name": "sonicSimilarity", "versions": ["1"]}]})"), true},
    };
    for (const auto& [text, expected] : similarity) {
        EXPECT_EQ(capabilitiesSupportSonicSimilarity(text), expected) << text.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(ServerCellsTest, ClientFollowsTheSignedInServerAndTheNetworkType)
{
    GraphFixture f;
    ASSERT_TRUE(waitUntil([&] { return f.graph->serverConfigState().isLoaded(); }));
    EXPECT_EQ(f.graph->subsonicApi(), nullptr) << "no server yet";
    EXPECT_TRUE(f.graph->serverHosts().value().isEmpty());

    ServerConfigModel model;
    model.name = QStringLiteral("Home");
    model.url = QStringLiteral("http://192.168.1.20:4533");
    model.username = QStringLiteral("ann");
    model.password = QStringLiteral("secret");
    model.apiVersion = QStringLiteral("1.16.1");
    // Token authentication may use plain http on the home network.
    runTask(f.graph->serverConfigState().saveServer(model));
    ASSERT_TRUE(f.graph->serverTransportConfig().value());
    EXPECT_EQ(f.graph->serverHosts().value(), QSet<QString>{QStringLiteral("192.168.1.20")});
    // Holding the first client keeps its address in use, so a client built later cannot have the
    // same pointer and the comparisons below are reliable.
    const std::shared_ptr<SubsonicApiClient> onWifi = f.graph->subsonicApi();
    ASSERT_NE(onWifi, nullptr);
    EXPECT_EQ(onWifi->baseUrl().host(), QStringLiteral("192.168.1.20"));

    // A new fingerprint in the capabilities is not a transport change.
    runTask(f.graph->serverConfigState().saveServerFingerprint(
        ServerFingerprint{.serverVersion = QStringLiteral("0.53"), .type = QStringLiteral("navidrome")}));
    runTask(f.graph->serverConfigState().reload());
    EXPECT_EQ(f.graph->subsonicApi(), onWifi);

    // The type goes from wifi to cellular, so the limit per host falls from 24 to 8 and the client
    // must be a new one.
    f.connections.set(QList<ConnectionKind>{ConnectionKind::mobile});
    const std::shared_ptr<SubsonicApiClient> onCellular = f.graph->subsonicApi();
    ASSERT_NE(onCellular, nullptr);
    EXPECT_NE(onCellular, onWifi) << "rebuilt for the cellular connection limit";
}

} // namespace
} // namespace tarlo
