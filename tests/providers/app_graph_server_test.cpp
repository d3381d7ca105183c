// The graph signed in to a real supysonic server.

#include "database/daos/cache_system_state_dao.h"
#include "database/daos/star_sync_dao.h"
#include "features/equalizer/domain/eq_configuration.h"
#include "providers/download_cells.h"
#include "providers/integration_cells.h"
#include "support/counting_proxy.h"
#include "support/loopback_http_server.h"
#include "features/settings/domain/update_info.h"
#include "common/app_logger.h"
#include "support/event_flush.h"
#include "fake_playback_handler.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/domain/server_reachability_controller.h"
#include "features/server/data/secure_credential_store.h"
#include "features/library/data/library_sync_controller.h"
#include "features/library/data/required_library_rebuild_controller.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/library_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/network_cells.h"
#include "providers/session_gate_cells.h"
#include "graph_test_support.h"
#include "support/file_bytes.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"
#include "audio/audio_test_support.h"
#include "database/database_test_support.h"
#include "downloaded_tone.h"
#include "features/player/data/linux_tarlo_playback_handler.h"
#include "features/player/data/tarlo_audio_handler.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

using test::supysonicModel;

TEST(AppGraphServerTest, SignedInTheClientUsesTheActiveAddressAndReadsTheAdminFlag)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    test::SwitchableConnections connections;
    const AppGraphOverrides overrides = test::graphOverrides(connections);
    AppGraph graph(overrides);
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    EXPECT_FALSE(graph.serverUserIsAdmin().state().value.value_or(true)) << "no client: not an admin";

    const ServerConfigModel model = supysonicModel(server);
    runTask(graph.serverConfigState().saveServer(model));

    const std::shared_ptr<SubsonicApiClient> client = graph.subsonicApi();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->baseUrl().host(), QStringLiteral("127.0.0.1"));
    EXPECT_NO_THROW(runTask(client->ping()));
    ASSERT_TRUE(waitUntil([&] { return graph.serverUserIsAdmin().state().value.value_or(false); }, 15s));
    EXPECT_EQ(graph.serverHosts().value(), QSet<QString>{QStringLiteral("127.0.0.1")});
    runTask(graph.dispose());
    EXPECT_EQ(graph.subsonicApi(), nullptr);
}

class CellLedger : public StateContainerObserver {
public:
    void didAddCell(const QString& name) override { added << name; }
    void didDisposeCell(const QString& name) override { disposed << name; }
    QStringList added;
    QStringList disposed;
};

TEST(AppGraphServerTest, SignedInTheWholeGraphReconcilesAndExitsClean)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    test::SwitchableConnections connections;
    const AppGraphOverrides overrides = test::graphOverrides(connections);
    CellLedger ledger;
    auto graph = std::make_unique<AppGraph>(overrides, std::vector<StateContainerObserver*>{&ledger});
    ASSERT_TRUE(waitUntil([&] { return graph->serverConfigState().isLoaded(); }));

    const ServerConfigModel model = supysonicModel(server);
    runTask(graph->serverConfigState().saveServer(model));

    ASSERT_NE(graph->subsonicApi(), nullptr);
    // One address: the main one is the active one.
    EXPECT_EQ(graph->activeServerAddress().role(), initialActiveRole(graph->serverTransportConfig().value()));
    EXPECT_EQ(graph->subsonicApi()->baseUrl().port(), server.baseUrl().port());
    ASSERT_TRUE(waitUntil([&] { return graph->serverUserIsAdmin().state().value.value_or(false); }, 15s));
    const NetworkReconciliationResult reconciled = runTask(graph->networkReconciliation().reconcile(), 30s);
    EXPECT_EQ(reconciled, (NetworkReconciliationResult{true, true}));

    // The sync services follow the session.
    LibrarySyncController& sync = graph->librarySync().controller();
    EXPECT_EQ(sync.sessionKey(), LibrarySyncController::sessionKeyOf(*graph->serverConfigState().model()));
    graph->librarySync().annotationDispatcher();

    runTask(graph->dispose(), 60s);
    EXPECT_EQ(graph->subsonicApi(), nullptr);
    EXPECT_EQ(test::activeTimersBelow(*graph), 0);
    EXPECT_TRUE(graph->findChildren<QNetworkReply*>().isEmpty());
    EXPECT_TRUE(graph->liveCells().isEmpty());
    QStringList added = ledger.added;
    QStringList disposed = ledger.disposed;
    added.sort();
    disposed.sort();
    EXPECT_EQ(disposed, added) << "every created cell disposed";
    EXPECT_TRUE(sync.isStopped() || sync.state().status != LibrarySyncStatus::running);
}

// Reading the graph only makes what it returns: signed in, with a like
// queued for the server, reading every getter sends nothing (to the server,
// to an outside service, to the update check), arms no timer and leaves the
// sync, the dispatchers, the download and play-report services idle; the
// session's start starts each of them.
TEST(AppGraphServerTest, ReadingEveryGetterStartsNoWorkUntilTheSessionServicesStart)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    test::CountingProxy proxy(server.baseUrl());

    // Outside services and the update check answer here, so a request to
    // any of them is seen too.
    test::LoopbackHttpServer outside([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{.status = 404, .reason = "Not Found"};
    });
    int updateChecks = 0;

    test::SwitchableConnections connections;
    AppGraphOverrides overrides = test::graphOverrides(connections);
    overrides.integrationBaseUrl = [&outside](IntegrationService) { return std::optional<QUrl>(outside.baseUrl()); };
    overrides.updateCheck = [&updateChecks](bool) -> QCoro::Task<std::optional<UpdateInfo>> {
        ++updateChecks;
        co_return std::nullopt;
    };
    auto graph = std::make_unique<AppGraph>(std::move(overrides));
    ASSERT_TRUE(waitUntil([&] { return graph->serverConfigState().isLoaded(); }));
    ServerConfigModel model = supysonicModel(server);
    model.url = proxy.baseUrl().toString();
    // Synced before: the start-up sync is an ordinary one, not the first.
    model.lastSynced = QDateTime::currentDateTimeUtc().addDays(-1);
    runTask(graph->serverConfigState().saveServer(model));
    runTask(StarSyncDao(graph->database()).enqueue(StarAction::star, QStringLiteral("s1"), AnnotatedItemType::song));
    // What the graph does as it is made and signed in (the reachability
    // check, the admin flag) ends first.
    ASSERT_TRUE(waitUntil([&] { return graph->serverReachability().state().status == ServerReachabilityStatus::online; },
                          30s));
    ASSERT_TRUE(waitUntil([&] { return graph->serverUserIsAdmin().state().value.has_value(); }, 15s));
    ASSERT_TRUE(test::flushPostedEvents());
    proxy.resetCounts();
    const qsizetype outsideBefore = outside.requests().size();
    const int updateChecksBefore = updateChecks;
    // A started service waits on a timer (a retry, a poll, a scheduled run).
    const int timersBefore = test::activeTimersBelow(*graph);

    AppGraph& g = *graph;
    g.database();
    g.settingsRepository();
    g.eqRepository();
    g.equalizer();
    g.equalizerCapabilities();
    g.appSettings();
    g.appLocale();
    g.packageInfo();
    g.connectivity();
    g.networkType();
    g.nativeNetworkMetered();
    g.backgroundSyncUnmeteredOnly();
    g.syncNetworkPolicy();
    g.networkReconciling();
    g.networkReconciliation();
    g.networkUsageMeter();
    g.serverDao();
    g.serverConfigRepository();
    g.serverConfigState();
    g.serverTransportConfig();
    g.activeServerAddress();
    g.serverReachability();
    g.subsonicApi();
    g.subsonicApiCell();
    g.serverHosts();
    g.serverUserIsAdmin();
    g.audioHandlerState();
    g.audioHandler();
    g.serverInActiveUse();
    g.audioBootstrap();
    g.playbackVolume();
    g.playbackAdjustments();
    g.engineAssembly();
    g.playbackState();
    g.queue();
    g.mixes();
    g.artistPlayback();
    g.artistCatalogue();
    g.rollingCache();
    g.appearance();
    g.preferences();
    IntegrationCells& integrations = g.integrations();
    integrations.scrobbleService();
    integrations.listenBrainzFeedbackService();
    g.library();
    LibrarySyncCells& sync = g.librarySync();
    LibrarySyncController& controller = sync.controller();
    sync.controllerCell();
    sync.foreground();
    sync.operationLedger();
    sync.backgroundSyncReconciler();
    sync.annotationDispatcher();
    g.playlistSearch();
    g.coverArt();
    DownloadCells& downloads = g.downloads();
    downloads.downloadService();
    downloads.worker();
    g.updates();
    g.diagnostics();
    g.home();
    g.sessionGates();
    g.setupHighlights();
    g.secureStorage();
    g.signOutService();
    g.serverDataReset();
    g.sessionTransitions();
    g.settingsWrites();
    g.windowController();
    g.updateEndpoints();
    g.now();

    // A round trip to the server after the reads: what they started has
    // had its turn by the time it answers.
    ASSERT_TRUE(test::flushPostedEvents());
    runTask(g.subsonicApi()->ping());
    ASSERT_TRUE(test::flushPostedEvents());
    EXPECT_EQ(proxy.endpoints(), QStringList{QStringLiteral("ping")}) << "only the test's own ping";
    EXPECT_EQ(outside.requests().size(), outsideBefore) << "no outside service asked";
    EXPECT_EQ(updateChecks, updateChecksBefore) << "no update check";
    EXPECT_EQ(test::activeTimersBelow(*graph), timersBefore) << "no timer armed by a read";
    EXPECT_FALSE(sync.controllerStarted());
    EXPECT_FALSE(controller.isStartupSyncRunning());
    EXPECT_FALSE(controller.isAutomaticCheckArmed());
    EXPECT_FALSE(sync.annotationDispatcherStarted());
    EXPECT_FALSE(downloads.serviceStarted());
    EXPECT_FALSE(integrations.scrobbleServiceStarted());
    EXPECT_FALSE(g.backgroundServicesStarted());
    EXPECT_FALSE(g.sessionServicesRunning());

    g.startSessionServices();
    EXPECT_TRUE(g.sessionServicesRunning());
    EXPECT_TRUE(integrations.scrobbleServiceStarted());
    EXPECT_TRUE(sync.controllerStarted());
    EXPECT_TRUE(sync.annotationDispatcherStarted());
    // Each now does its work: the queued like reaches the server, the
    // start-up sync runs, the download service finishes its recovery.
    EXPECT_TRUE(waitUntil([&] { return proxy.count(QStringLiteral("star")) > 0; }, 30s));
    EXPECT_TRUE(waitUntil([&] { return controller.isStartupSyncSettled(); }, 60s));
    EXPECT_GT(proxy.endpoints().size(), 2) << "the sync asked the server for the library";
    runTask(downloads.ready(), 30s);
    EXPECT_TRUE(downloads.serviceStarted());
    runTask(graph->dispose(), 60s);
}

// A fresh support directory, the version of epoch 2014 and a graph not yet
// signed in to the tests' supysonic.
class FirstSyncGraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph->serverConfigState().isLoaded(); }));
    }
    void TearDown() override
    {
        if (graph) {
            runTask(graph->dispose(), 60s);
        }
    }

    const test::VersionScope version_{QStringLiteral("2.14.3+77")};
    test::FreshHome home_;
    test::SupysonicServer server;
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph;
};

TEST_F(FirstSyncGraphTest, TheFirstSyncThroughTheGraphRecordsTheCacheEpochAndRefreshesTheQueuedReplayGain)
{
    auto handler = std::make_shared<test::FakePlaybackHandler>();
    runTask(graph->audioHandlerState().attach(handler));

    const ServerConfigModel model = supysonicModel(server);
    SessionGateCells& gates = graph->sessionGates();
    runTask(graph->serverConfigState().saveServer(model));
    // The upgrade check takes the epoch for the empty library at once; an
    // older one in its place shows what the first sync writes.
    ASSERT_TRUE(waitUntil([&] { return !gates.cacheSystemUpgradeNeeded().state().loading; }));
    CacheSystemStateDao state(graph->database());
    runTask(state.setCacheSystemVersion(1999));

    LibrarySyncController& sync = graph->librarySync().controller();
    AsyncCell<QList<InternetRadioStation>>& stations = graph->library().radioStations();
    ASSERT_TRUE(waitUntil([&] { return !stations.state().loading; }));
    const quint64 stationLoads = stations.generation();
    runTask(sync.requestLibrarySync(true, false), 120s);
    runTask(sync.waitForActiveRun(), 120s);
    const LibrarySyncState result = sync.state();
    ASSERT_TRUE(result.isFullyUsable() || result.isUsableWithIncompleteDetails())
        << static_cast<int>(result.status) << " " << result.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(runTask(state.getCacheSystemVersion()), std::optional<qint64>(2014)) << "recorded with the first sync";
    EXPECT_GE(handler->metadataRefreshes, 1) << "a published catalogue re-reads the queued ReplayGain";
    EXPECT_GT(stations.generation(), stationLoads) << "the server's stations load again after the sync";

}

// An address typed with a name and password in it signs in; no column that
// takes the address, no page of the file and no WAL frame keeps the
// password, and the keys hashed from the address leave it out too.
TEST_F(FirstSyncGraphTest, AnAddressWithUserInfoLeavesNoPasswordInTheDatabase)
{
    const ServerConfigModel plain = supysonicModel(server);
    ServerConfigModel model = plain;
    model.url = withUserInfo(plain.url, QStringLiteral("listener:secret"));
    runTask(graph->serverConfigState().saveServer(model));
    LibrarySyncController& sync = graph->librarySync().controller();
    runTask(sync.requestLibrarySync(true, false), 120s);
    runTask(sync.waitForActiveRun(), 120s);

    auto read = [](Connection& c) {
        return QStringList{
            c.queryText(QStringLiteral("SELECT url FROM server_config")).value_or(QString()),
            c.queryText(QStringLiteral("SELECT coalesce(alternate_url, '') FROM server_config")).value_or(QString()),
            c.queryText(QStringLiteral("SELECT provider_fingerprint FROM library_sync_state")).value_or(QString())};
    };
    const QString apiVersion = graph->serverConfigState().model()->apiVersion;
    EXPECT_EQ(runTask(graph->database().read(read)),
              (QStringList{plain.url, QString(), plain.url + QLatin1Char('|') + apiVersion}));
    const QString file = runTask(graph->database().databaseFile());
    EXPECT_FALSE(test::fileBytes(file).contains("listener:secret"));
    EXPECT_FALSE(test::fileBytes(file + QStringLiteral("-wal")).contains("listener:secret"));
    EXPECT_EQ(graph->integrations().accountScope().value(), integrationAccountScopeOf(plain.url, plain.username));
    // The model still carries it, for the requests that need it.
    EXPECT_EQ(graph->serverConfigState().model()->url, model.url);
}

// The rebuilds the router sends a user to, through the graph's own cells:
// the first sync after sign-in ends the requirement without a change of the
// configuration, and a cache-upgrade rebuild stores the new epoch, which
// ends its redirect.
TEST_F(FirstSyncGraphTest, RebuildsThroughTheGraphEndTheirRedirects)
{
    SessionGateCells& gates = graph->sessionGates();
    EXPECT_EQ(gates.sessionRoutePhase(), SessionRoutePhase::unauthenticated);

    const ServerConfigModel model = supysonicModel(server);
    runTask(graph->serverConfigState().saveServer(model));
    ASSERT_TRUE(waitUntil([&] { return !gates.initialSyncRequired().state().loading; }));
    EXPECT_EQ(gates.sessionRoutePhase(), SessionRoutePhase::initialSyncRequired);
    ASSERT_TRUE(waitUntil([&] { return graph->serverReachability().state().status == ServerReachabilityStatus::online; },
                          30s));

    const std::shared_ptr<RequiredLibraryRebuildCell> first =
        graph->librarySync().rebuild(RequiredLibraryRebuildReason::initialLogin);
    runTask(first->controller().start(), 120s);
    ASSERT_EQ(first->controller().state().status, RequiredLibraryRebuildStatus::complete);
    // The refresh keeps the earlier answer until the new one, so the phase
    // never reads as loading on the way.
    EXPECT_NE(gates.sessionRoutePhase(), SessionRoutePhase::loading);
    EXPECT_TRUE(waitUntil([&] { return gates.sessionRoutePhase() == SessionRoutePhase::ready; }));

    // The library now belongs to an older epoch.
    CacheSystemStateDao state(graph->database());
    runTask(state.setCacheSystemVersion(1999));
    gates.recheckCacheSystemUpgrade();
    ASSERT_TRUE(waitUntil([&] { return gates.cacheSystemUpgradeRequired().value() == true; }));
    const std::shared_ptr<RequiredLibraryRebuildCell> upgrade =
        graph->librarySync().rebuild(RequiredLibraryRebuildReason::cacheUpgrade);
    runTask(upgrade->controller().start(), 120s);
    EXPECT_EQ(upgrade->controller().state().status, RequiredLibraryRebuildStatus::complete);
    EXPECT_EQ(runTask(state.getCacheSystemVersion()), std::optional<qint64>(2014));
    EXPECT_TRUE(waitUntil([&] { return gates.cacheSystemUpgradeRequired().value() == false; }));

}

// An exit while a sync runs keeps the place the playing song reached, on
// libmpv decks with a null output.
TEST_F(FirstSyncGraphTest, AnExitDuringTheSyncSavesThePlaceThePlayingSongReached)
{
    ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded; install libmpv (Debian: libmpv2)";
    MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
    graph->audioBootstrap().ensureStarted();
    ASSERT_TRUE(waitUntil([&] { return graph->audioBootstrap().state().isReadyWithHandler(); }, 60s));
    auto* handler = qobject_cast<LinuxTarloPlaybackHandler*>(graph->audioHandler().get());
    ASSERT_NE(handler, nullptr);
    test::GeneratedAudio audio;
    const QString song = test::addDownloadedTone(*graph, audio, QStringLiteral("s1"), 30);
    runTask(handler->replaceQueue({song}, ReplaceQueueOptions{.autoPlay = true}), 60s);

    // The catalogue's pages are held unanswered: the sync runs on.
    test::CountingProxy proxy(server.baseUrl());
    const auto hold = [](test::CountingProxy::Query&) -> std::optional<test::LoopbackHttpServer::Response> {
        test::LoopbackHttpServer::Response held = test::LoopbackHttpServer::Response::subsonicOk();
        held.defer = [](std::function<void()>) {};
        return held;
    };
    proxy.interceptEvery(QStringLiteral("getAlbumList2"), hold);
    ServerConfigModel model = supysonicModel(server);
    model.url = proxy.baseUrl().toString();
    runTask(graph->serverConfigState().saveServer(model));
    LibrarySyncController& sync = graph->librarySync().controller();
    const Completer<LibrarySyncState> syncing = share(sync.requestLibrarySync(true, false));
    ASSERT_TRUE(waitUntil([&] { return sync.state().status == LibrarySyncStatus::running; }, 60s));
    ASSERT_TRUE(waitUntil([&] { return handler->engine().mainDeck()->position() >= 1'500ms; }, 60s));
    const QString file = runTask(graph->database().databaseFile());
    const Micros atExit = handler->engine().mainDeck()->position();
    ASSERT_EQ(sync.state().status, LibrarySyncStatus::running);
    runTask(graph->dispose(), 60s);
    EXPECT_TRUE(syncing.isCompleted()) << "the exit ends the sync";
    graph.reset();
    MpvAudioBackend::setTestAudioOutput({});

    auto database = test::openDatabase(file);
    const qint64 saved = runTask(database->read([](Connection& c) {
        return c.queryInt64(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1")).value_or(-1);
    }));
    EXPECT_GE(saved, atExit.count() / 1000);
    EXPECT_LT(saved, atExit.count() / 1000 + 1'000);
    runTask(database->close());
}

// A sign-out that clears the data while the first sync after sign-in runs.
// Until the configuration is read again the old session still asks for the
// first sync, so the page shows again and starts a rebuild for a server row
// that is gone. Neither rebuild is a failure of the library: the one the
// sign-out cancelled and the one that finds no server end without a warning.
TEST_F(FirstSyncGraphTest, ASignOutDuringTheFirstSyncLogsNoRebuildFailure)
{
    SessionGateCells& gates = graph->sessionGates();
    runTask(graph->serverConfigState().saveServer(supysonicModel(server)));
    ASSERT_TRUE(waitUntil([&] { return gates.sessionRoutePhase() == SessionRoutePhase::initialSyncRequired; }));
    ASSERT_TRUE(waitUntil([&] { return graph->serverReachability().state().status == ServerReachabilityStatus::online; },
                          30s));
    std::shared_ptr<RequiredLibraryRebuildCell> page =
        graph->librarySync().rebuild(RequiredLibraryRebuildReason::initialLogin);
    LibrarySyncController& sync = graph->librarySync().controller();
    ASSERT_TRUE(waitUntil([&] {
        return page->controller().state().status == RequiredLibraryRebuildStatus::syncing
               && sync.state().status == LibrarySyncStatus::running;
    }, 60s));

    const QList<LogEntry> earlier = AppLogger::warningEntries();
    const qint64 before = earlier.isEmpty() ? 0 : earlier.last().seq;
    // The deleted row is not read back until the reload below: the window
    // in which the old session still stands, held open.
    graph->serverConfigState().stopWatching();
    runTask(graph->signOutService().signOut(true), 120s);
    ASSERT_TRUE(waitUntil([&] { return !page->controller().isKeptAlive(); }, 60s));
    ASSERT_EQ(gates.sessionRoutePhase(), SessionRoutePhase::initialSyncRequired) << "the old session, not read again";

    page.reset();
    page = graph->librarySync().rebuild(RequiredLibraryRebuildReason::initialLogin);
    // The run starts on the next turn of the loop and may end within it:
    // its hold and release are counted as they happen.
    int held = 0;
    int released = 0;
    QObject::connect(&page->controller(), &RequiredLibraryRebuildController::keptAliveChanged, page.get(),
                     [&](bool kept) { ++(kept ? held : released); });
    ASSERT_TRUE(waitUntil([&] { return held == 1 && released == 1; }, 60s))
        << "held " << held << ", released " << released << ", status "
        << static_cast<int>(page->controller().state().status);
    EXPECT_EQ(page->controller().state().status, RequiredLibraryRebuildStatus::idle);
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > before) {
            EXPECT_FALSE(entry.text.contains(QStringLiteral("Library rebuild failed"))) << entry.text.toStdString();
        }
    }

    runTask(graph->serverConfigState().reload());
    EXPECT_EQ(gates.sessionRoutePhase(), SessionRoutePhase::unauthenticated);
    page.reset();
}

} // namespace
} // namespace tarlo
