// The state graph frame over real database files.

#include "api/external_http_client.h"
#include "api/subsonic_exception.h"
#include "common/completer.h"
#include "common/timeout_exception.h"
#include "database/daos/app_settings_dao.h"
#include "database/database_errors.h"
#include "database/tarlo_database.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "graph_test_support.h"
#include "features/player/data/audio_bootstrap.h"
#include "common/app_logger.h"
#include "../features/server/fake_reachability_inputs.h"
#include "providers/app_graph.h"
#include "features/downloads/domain/permanent_download_import.h"
#include "features/downloads/data/custom_download_folder_controller.h"
#include "features/integrations/data/recommendation_service.h"
#include "providers/download_cells.h"
#include "providers/integration_cells.h"
#include "providers/async_value.h"
#include "common/cell_family.h"
#include "providers/platform_network_connections.h"
#include "providers/provider_retry.h"
#include "providers/app_settings_cell.h"
#include "providers/appearance_cells.h"
#include "providers/preference_cells.h"
#include "providers/session_gate_cells.h"
#include "../features/settings/in_memory_app_settings_store.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::FreshHome;
using test::runTask;
using test::waitUntil;

// Logs additions with a plus and disposals with a minus into one list, so a test can compare the
// order of both kinds of event. The graph gets a raw pointer to it, so the tests declare the
// observer before the graph and it is destroyed after it.
class RecordingObserver : public StateContainerObserver {
public:
    void didAddCell(const QString& name) override { events << QStringLiteral("+") + name; }
    void didDisposeCell(const QString& name) override { events << QStringLiteral("-") + name; }
    QStringList events;
};

// A connectivity reader whose answer the test sets by hand. It reaches the graph as a raw pointer
// and has to live as long as the graph does.
class FakeConnections : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return list; }
    void set(ConnectionList next)
    {
        // The list is replaced before the signal goes out, so a slot that calls connections()
        // while handling the signal reads the new list and not the old one.
        list = std::move(next);
        emit connectionsChanged();
    }
    // Default-constructed until set() is called. The network type test shows that this differs
    // from an empty list given on purpose: the first reads as other, the second as offline.
    ConnectionList list;
};

// The overrides that the graph tests start from: credentials stay in memory and connectivity comes
// from the fake. Tests that replace more, such as the database or the repository, add it to the
// returned value before they build the graph.
AppGraphOverrides inMemoryKeyring(FakeConnections& connections)
{
    AppGraphOverrides overrides;
    // A factory rather than an object: each call makes a new backend and hands its ownership to
    // the caller.
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &connections;
    return overrides;
}

TEST(AppGraphTest, StartsOnAFreshSupportDirectoryAndDisposesEveryCellInReverse)
{
    // Declared before the graph, so the directory that holds the database files is still there
    // when the graph is destroyed.
    FreshHome home;
    ASSERT_TRUE(home.dir.isValid());
    FakeConnections connections;
    RecordingObserver observer;
    // Held by pointer so the test can destroy the graph before its end and still look at what the
    // observer recorded.
    auto graph = std::make_unique<AppGraph>(inMemoryKeyring(connections), std::vector<StateContainerObserver*>{&observer});

    // Before the first read the default model stands in.
    EXPECT_FALSE(graph->appSettings().hasModel());
    // No locale is the expected answer both before and after the first read, because a fresh
    // database holds no choice of language.
    EXPECT_EQ(graph->appLocale().value(), std::nullopt);

    // The first settings read finishes later than the constructor, so the test has to wait for it
    // before it can check what was loaded.
    ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    EXPECT_EQ(graph->appSettings().error(), nullptr);
    EXPECT_EQ(graph->appLocale().value(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return graph->packageInfo().state().hasValue(); }));
    EXPECT_EQ(graph->packageInfo().state().value->name, QCoreApplication::applicationName());
    EXPECT_FALSE(home.databaseFiles().isEmpty()) << "the database is created under the fresh home";

    // The cells in the order they are made, 25 in all. The list is compared whole and the expected
    // disposal order is derived from it, so a cell added to the graph's start has to be entered
    // here at the place where it is made.
    const QStringList created{QStringLiteral("+tarloDatabaseProvider"), QStringLiteral("+settingsRepositoryProvider"),
                              QStringLiteral("+appSettingsProvider"), QStringLiteral("+eqRepositoryProvider"),
                              QStringLiteral("+appLocaleProvider"),
                              QStringLiteral("+packageInfoProvider"),
                              QStringLiteral("+connectivityProvider"), QStringLiteral("+networkTypeProvider"),
                              QStringLiteral("+nativeNetworkMeteredProvider"),
                              QStringLiteral("+backgroundSyncUnmeteredOnlyProvider"),
                              QStringLiteral("+syncNetworkPolicyProvider"), QStringLiteral("+networkUsageMeterProvider"),
                              QStringLiteral("+serverConfigStateProvider"),
                              QStringLiteral("+serverTransportConfigProvider"),
                              QStringLiteral("+activeServerAddressProvider"), QStringLiteral("+subsonicApiProvider"),
                              QStringLiteral("+serverReachabilityControllerProvider"),
                              QStringLiteral("+serverHostsProvider"), QStringLiteral("+serverUserIsAdminProvider"),
                              QStringLiteral("+networkReconcilingProvider"),
                              QStringLiteral("+networkReconciliationProvider"),
                              QStringLiteral("+audioHandlerStateProvider"),
                              QStringLiteral("+audioBootstrapControllerProvider"),
                              QStringLiteral("+deferredQueueRestoreControllerProvider"),
                              QStringLiteral("+playbackVolumeProvider")};
    EXPECT_EQ(observer.events, created);
    EXPECT_EQ(graph->liveCells().size(), created.size());

    runTask(graph->dispose());
    // The audio bootstrap goes first, so an attempt still running ends
    // quietly before the engines it would build go; the rest in reverse.
    QStringList disposed{QStringLiteral("-audioBootstrapControllerProvider")};
    // Walks the creation list backwards and swaps the plus for a minus; mid(1) drops the sign.
    // After the bootstrap the first entry is therefore -playbackVolumeProvider and the last is
    // -tarloDatabaseProvider, so the database goes after the cells made on top of it.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        if (*it != QStringLiteral("+audioBootstrapControllerProvider")) {
            disposed << QStringLiteral("-") + it->mid(1);
        }
    }
    // mid() skips the 25 additions, which leaves just the events that the disposal logged.
    EXPECT_EQ(observer.events.mid(created.size()), disposed);
    EXPECT_TRUE(graph->liveCells().isEmpty());
    EXPECT_EQ(test::activeTimersBelow(*graph), 0);
    // A second dispose and the destructor add nothing.
    runTask(graph->dispose());
    graph.reset();
    // 25 additions and 25 disposals make 50 events; one more would mean that a cell was disposed
    // twice.
    EXPECT_EQ(observer.events.size(), created.size() * 2);
}

// The services the screens reach through cells of their own: each made once,
// named to the observers and disposed with the graph.
TEST(AppGraphTest, TheRecommendationFolderAndMatchingServicesAreCellsOfTheGraph)
{
    FreshHome home;
    FakeConnections connections;
    RecordingObserver observer;
    auto graph = std::make_unique<AppGraph>(inMemoryKeyring(connections), std::vector<StateContainerObserver*>{&observer});
    ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));

    // These three services are not among the cells made at start, so the accessor calls below make
    // them. Each accessor is called a second time and the addresses compared, which shows that a
    // later call returns the same object.
    RecommendationService& recommendations = graph->integrations().recommendationService();
    EXPECT_EQ(&graph->integrations().recommendationService(), &recommendations);
    CustomDownloadFolderController& folder = graph->downloads().customFolderController();
    EXPECT_EQ(&graph->downloads().customFolderController(), &folder);
    EXPECT_FALSE(folder.busy());
    EXPECT_TRUE(graph->downloads().manualMatching().state().pendingPaths.isEmpty());
    // Without a server the radio has nothing to ask and says so.
    const RecommendationBatch batch = runTask(recommendations.serverMixBatch(QStringLiteral("s1"), {}, 5));
    EXPECT_TRUE(batch.songs.isEmpty());
    EXPECT_EQ(batch.issue, RecommendationIssue::networkFailure);

    for (const char* name : {"recommendationServiceProvider", "customDownloadFolderControllerProvider",
                             "manualDownloadMatchingProvider"}) {
        // Counting to exactly one catches both a cell that was not announced and one that was made
        // again by the second accessor call.
        EXPECT_EQ(observer.events.count(QStringLiteral("+") + QLatin1String(name)), 1) << name;
    }
    runTask(graph->dispose());
    for (const char* name : {"recommendationServiceProvider", "customDownloadFolderControllerProvider",
                             "manualDownloadMatchingProvider"}) {
        EXPECT_EQ(observer.events.count(QStringLiteral("-") + QLatin1String(name)), 1) << name;
    }
}

// What the session starts, what it stops at sign-out in reverse, and what
// stays with the graph until its own disposal.
TEST(AppGraphTest, SessionServicesStartOnceAndTheirDispatchersStopLastStartedFirst)
{
    FreshHome home;
    FakeConnections connections;
    RecordingObserver observer;
    auto graph = std::make_unique<AppGraph>(inMemoryKeyring(connections), std::vector<StateContainerObserver*>{&observer});
    ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    // Two groups with different lifetimes: these cells appear when the session services start and
    // stay until the graph is disposed, while the dispatchers below end with each session.
    const QStringList graphOwned{QStringLiteral("librarySyncControllerProvider"),
                                 QStringLiteral("downloadServiceProvider"),
                                 QStringLiteral("annotationSyncDispatcherProvider")};
    // Listed in start order. The checks on stopping index this list from 2 down to 0, so changing
    // the order here changes what they expect.
    const QStringList dispatchers{QStringLiteral("autoDownloadStarredDispatchControllerProvider"),
                                  QStringLiteral("scrobbleDispatchControllerProvider"),
                                  QStringLiteral("listenBrainzFeedbackDispatchControllerProvider")};
    // Picks the names with the given sign out of the log. The result keeps the order of the log
    // and not that of the names passed in, so comparing it with a list checks the order as well as
    // the contents.
    auto events = [&](const QString& sign, const QStringList& names) {
        QStringList seen;
        for (const QString& event : std::as_const(observer.events)) {
            if (event.startsWith(sign) && names.contains(event.mid(1))) {
                seen << event.mid(1);
            }
        }
        return seen;
    };
    EXPECT_FALSE(graph->sessionServicesRunning());
    for (const QString& name : graphOwned) {
        EXPECT_FALSE(graph->liveCells().contains(name)) << "nothing starts before the session: " << name.toStdString();
    }

    graph->startSessionServices();
    // The second call has to do nothing: if it made the dispatchers again, the filtered list below
    // would hold six names instead of three.
    graph->startSessionServices();
    EXPECT_TRUE(graph->sessionServicesRunning());
    for (const QString& name : graphOwned) {
        EXPECT_TRUE(graph->liveCells().contains(name)) << name.toStdString();
    }
    EXPECT_EQ(events(QStringLiteral("+"), dispatchers), dispatchers) << "each made once, in order";
    // The session holds the liked-music dispatch: a reader gets the same one.
    const std::weak_ptr<AutoDownloadStarredCell> held = graph->downloads().autoDownloadStarredDispatch();
    EXPECT_FALSE(held.expired());

    graph->stopSessionServices();
    EXPECT_FALSE(graph->sessionServicesRunning());
    EXPECT_TRUE(held.expired());
    // Started as 0, 1, 2 and stopped as 2, 1, 0, so a dispatcher goes before those that were
    // started ahead of it.
    EXPECT_EQ(events(QStringLiteral("-"), dispatchers),
              (QStringList{dispatchers[2], dispatchers[1], dispatchers[0]}));
    for (const QString& name : graphOwned) {
        EXPECT_TRUE(graph->liveCells().contains(name)) << "the graph's until exit: " << name.toStdString();
    }

    // A new session makes fresh dispatchers; the disposal stops them first.
    graph->startSessionServices();
    // The log still holds the first session: three additions from then and three from this start
    // make six.
    EXPECT_EQ(events(QStringLiteral("+"), dispatchers).size(), 6);
    // Emptied so that the first three entries after it are the first three things the disposal
    // does.
    observer.events.clear();
    runTask(graph->dispose());
    EXPECT_FALSE(graph->sessionServicesRunning());
    ASSERT_GE(observer.events.size(), 3);
    EXPECT_EQ(observer.events.mid(0, 3), (QStringList{QStringLiteral("-") + dispatchers[2],
                                                      QStringLiteral("-") + dispatchers[1],
                                                      QStringLiteral("-") + dispatchers[0]}));
    // After the disposal a start request is ignored rather than treated as an error.
    graph->startSessionServices();
    EXPECT_FALSE(graph->sessionServicesRunning()) << "nothing starts on a disposed graph";
}

TEST(AppGraphTest, OverriddenDatabaseIsTheSameObjectAndStaysOpenAfterDispose)
{
    QTemporaryDir dir;
    FreshHome home;
    FakeConnections connections;
    // Declared before the graph, which only gets a pointer to it, so the database is still there
    // when the graph's destructor runs.
    TarloDatabase database;
    AppGraphOverrides overrides = inMemoryKeyring(connections);
    overrides.database = &database;
    AppGraph graph(overrides);
    EXPECT_EQ(&graph.database(), &database);
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));
    runTask(graph.dispose());
    // Still usable: the graph did not close what it was given.
    EXPECT_NO_THROW(runTask(database.ensureOpenedForCleanup()));
    // The test owns the database, so closing it falls to the test and not to the graph.
    runTask(database.close());
}

TEST(AppGraphTest, SettingsWrittenToTheFileReachTheLocaleCell)
{
    FreshHome home;
    FakeConnections connections;
    AppGraph graph(inMemoryKeyring(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));

    // The write goes through a DAO of the test's own and no refresh is asked for. The locale cell
    // can therefore show the new value only if the graph follows changes in the database by
    // itself.
    AppSettingsDao dao(graph.database());
    runTask(dao.setAppLocale(QStringLiteral("de")));
    EXPECT_TRUE(waitUntil([&] { return graph.appLocale().value() == QStringLiteral("de"); }));
    runTask(graph.dispose());
}

// Reads made straight through the settings repository (the adjustments and
// the settings pages do) end before the graph lets the repository go: none
// resumes over a freed repository during the exit.
TEST(AppGraphTest, DisposeWaitsForTheSettingsReadsStillRunning)
{
    FreshHome home;
    FakeConnections connections;
    AppGraph graph(inMemoryKeyring(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().hasModel(); }));
    // Stored before the reads begin, so each of them has the same known answer. The temporary DAO
    // lives until the end of the full statement, which includes the whole run of the task.
    runTask(AppSettingsDao(graph.database()).setAppLocale(QStringLiteral("de")));

    constexpr int reads = 20;
    int finished = 0;
    QStringList locales;
    SettingsRepository& repository = graph.settingsRepository();
    // Captures nothing and takes what it needs as parameters, because a coroutine's captures live
    // in the lambda object and not in the coroutine's own frame. The references stay valid through
    // the disposal, as the counters are locals of the test.
    auto read = [](SettingsRepository& from, int& done, QStringList& seen) -> QCoro::Task<void> {
        const AppSettingsModel model = co_await from.loadSettings();
        seen << model.appLocale().value_or(QString());
        ++done;
    };
    for (int i = 0; i < reads; ++i) {
        // Starts a read without waiting for it. A QCoro task begins running when it is called, so
        // the loop leaves up to 20 reads under way when the disposal starts.
        QCoro::connect(read(repository, finished, locales), &graph, [] {});
    }
    runTask(graph.dispose());
    EXPECT_EQ(finished, reads) << "every read ended before the repository went";
    // The count shows that the reads ended; this shows that they ended with the right data. A read
    // that found no locale would have added an empty string instead.
    EXPECT_EQ(locales, QStringList(reads, QStringLiteral("de")));
}

TEST(AppGraphTest, ASettingsReadErrorKeepsTheLastModel)
{
    FreshHome home;
    FakeConnections connections;
    // Store, credentials and repository are declared in the order in which each needs the one
    // before, and the graph comes after them. Destruction runs the other way round, so nothing is
    // left pointing at a destroyed object.
    test::FailingReadSettingsStore store;
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    // The row is first filled with defaults and then changed in one column, so the locale fr seen
    // through the graph can only have come from this store.
    runTask(repository.saveAll(AppSettingsModel::defaults()));
    runTask(store.updateSettingsColumns({{QStringLiteral("app_locale"), QStringLiteral("fr")}}));

    AppGraphOverrides overrides = inMemoryKeyring(connections);
    overrides.settingsRepository = &repository;
    AppGraph graph(overrides);
    ASSERT_TRUE(waitUntil([&] { return graph.appLocale().value() == QStringLiteral("fr"); }));

    store.failReads = true;
    // Setting the flag changes nothing in the graph by itself; the refresh makes it read again and
    // meet the failure.
    graph.appSettings().refresh();
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().error() != nullptr; }));
    // The error and the last good model are held side by side: a failed read sets the one and
    // leaves the other as it was.
    EXPECT_EQ(graph.appSettings().model().appLocale(), QStringLiteral("fr"));
    EXPECT_EQ(graph.appLocale().value(), QStringLiteral("fr"));

    store.failReads = false;
    graph.appSettings().refresh();
    EXPECT_TRUE(waitUntil([&] { return graph.appSettings().error() == nullptr; }));
    runTask(graph.dispose());
}

// A settings watch that fails hands its error on as it was thrown: the
// cell's failure keeps its type (a time-out stays one, a folder problem
// stays one) for whoever reads or retries it.
TEST(AppGraphTest, ASettingsWatchFailureReachesTheCellUnchanged)
{
    // Declared inside the test so that no other code can throw it. Catching this type later proves
    // that the very exception thrown here came through, and not another with the same text.
    class RefusedRead : public std::runtime_error {
    public:
        RefusedRead()
            : std::runtime_error("refused read 4711")
        {
        }
    };
    class RefuseReads : public DatabaseInterceptor {
    public:
        void intercept(const OperationInfo& operation, Connection& connection, const Next& next) override
        {
            // Throws before next() is called, so a read goes no further down the chain. Other
            // kinds of operation are passed on unchanged.
            if (operation.kind == OperationKind::Read) {
                throw RefusedRead();
            }
            next(connection);
        }
    };
    // The same failure is looked for in two places: the cell of the whole settings row, and a cell
    // made from one value of it.
    struct Case {
        const char* name;
        std::function<std::exception_ptr(AppGraph&)> error;
    };
    const Case cases[] = {
        {"the settings cell", [](AppGraph& graph) { return graph.appSettings().error(); }},
        {"a cell of one settings value",
         [](AppGraph& graph) { return graph.sessionGates().onboardingVersion().state().error; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshHome home;
        FakeConnections connections;
        TarloDatabase database;
        // Done before the interceptor is added, so that a read made while opening is not refused
        // along with the watch.
        runTask(database.ensureOpenedForCleanup());
        database.addInterceptor(std::make_shared<RefuseReads>());
        // The repository's reads still answer: only the watch fails.
        test::InMemoryAppSettingsStore store;
        SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
        SettingsRepository repository(store, credentials);
        AppGraphOverrides overrides = inMemoryKeyring(connections);
        overrides.database = &database;
        overrides.settingsRepository = &repository;
        {
            // The inner scope ends the graph before the database is closed below; the graph only
            // borrows the database.
            AppGraph graph(overrides);
            ASSERT_TRUE(waitUntil([&] { return c.error(graph) != nullptr; }));
            try {
                // Rethrown so that the catch clauses can tell the real type. An error that was
                // wrapped or rebuilt on the way lands in the second clause, which reports its type
                // name.
                std::rethrow_exception(c.error(graph));
            } catch (const RefusedRead& e) {
                EXPECT_STREQ(e.what(), "refused read 4711");
            } catch (const std::exception& e) {
                ADD_FAILURE() << "re-made as " << typeid(e).name() << ": " << e.what();
            }
            runTask(graph.dispose());
        }
        runTask(database.close());
    }
}

// The custom accent presets give a value for every read of the row, the
// same list again included, and the defaults' (none) after a failed read.
TEST(AppGraphTest, CustomColourPresetsFollowEveryReadAndFallBackAfterAFailure)
{
    FreshHome home;
    FakeConnections connections;
    test::FailingReadSettingsStore store;
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    runTask(repository.saveAll(AppSettingsModel::defaults()));
    runTask(store.updateSettingsColumns({{QStringLiteral("custom_color_presets"), QStringLiteral("[255, 0]")}}));

    AppGraphOverrides overrides = inMemoryKeyring(connections);
    overrides.settingsRepository = &repository;
    AppGraph graph(overrides);
    ValueCell<QList<qint64>>& presets = graph.appearance().customColorPresets();
    // The two numbers in the stored text come back as a list in the same order.
    ASSERT_TRUE(waitUntil([&] { return presets.value() == QList<qint64>{255, 0}; }));

    // Connected only after the stored list has arrived, so signals from the first load are not
    // counted. A cell that kept quiet about an equal value would leave the counter at 0, and the
    // wait below would fail.
    int emitted = 0;
    QObject::connect(&presets, &StateCell::changed, [&emitted] { ++emitted; });
    graph.appSettings().refresh();
    ASSERT_TRUE(waitUntil([&] { return emitted >= 1; }));
    EXPECT_EQ(presets.value(), (QList<qint64>{255, 0}));

    store.failReads = true;
    graph.appSettings().refresh();
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().error() != nullptr; }));
    // Here a failed read clears the value, unlike the settings cell, which goes on holding its
    // last model.
    EXPECT_TRUE(presets.value().isEmpty());
    // The stored presets are untouched by the fallback.
    store.failReads = false;
    graph.appSettings().refresh();
    EXPECT_TRUE(waitUntil([&] { return presets.value() == QList<qint64>{255, 0}; }));
    runTask(graph.dispose());
}

// The cells made from one settings value show their defaults while the
// latest read failed, and the stored values again once a read succeeds;
// the stored row is not touched by the fallback.
TEST(AppGraphTest, SettingsValueCellsShowTheirDefaultsWhileTheLatestReadFailed)
{
    // One settings value with the column it is stored in and two checks, one for the stored value
    // and one for the default. The two must differ or the case proves nothing: the recommendation
    // interval, for instance, stores 12 while its default is 8.
    struct Case {
        const char* name;
        const char* column;
        QVariant stored;
        std::function<bool(AppGraph&)> showsStored;
        std::function<bool(AppGraph&)> showsDefault;
    };
    const Case cases[] = {
        {"theme mode", "theme_mode", QStringLiteral("light"),
         [](AppGraph& g) { return g.appearance().themeMode().value() == ThemeMode::light; },
         [](AppGraph& g) { return g.appearance().themeMode().value() == ThemeMode::dark; }},
        {"now-playing art shape", "now_playing_art_shape", QStringLiteral("circle"),
         [](AppGraph& g) { return g.appearance().nowPlayingArtShape().value() == QStringLiteral("circle"); },
         [](AppGraph& g) { return g.appearance().nowPlayingArtShape().value() == QStringLiteral("rounded"); }},
        {"grid artwork size (selective)", "grid_artwork_size", QStringLiteral("large"),
         [](AppGraph& g) { return g.appearance().gridArtworkSize().value() == GridArtworkSize::large; },
         [](AppGraph& g) { return g.appearance().gridArtworkSize().value() == GridArtworkSize::auto_; }},
        {"navigation bar style", "desktop_navbar_style", QStringLiteral("icons"),
         [](AppGraph& g) { return g.preferences().desktopNavbarStyle().value() == QStringLiteral("icons"); },
         [](AppGraph& g) { return g.preferences().desktopNavbarStyle().value() == QStringLiteral("compact"); }},
        {"recommendation interval", "home_recommendations_interval_seconds", 12,
         [](AppGraph& g) { return g.preferences().homeRecommendationsInterval().value() == 12; },
         [](AppGraph& g) { return g.preferences().homeRecommendationsInterval().value() == 8; }},
        {"library page order", "library_page_order", QStringLiteral(R"(["radio","!downloaded"])"),
         [](AppGraph& g) {
             // The stored text is an ordered list in which a leading exclamation mark hides a
             // section: radio comes first and downloaded is not visible. value(0) gives a
             // default-made entry on an empty list, where indexing would be out of range.
             return g.preferences().libraryPageOrder().value().value(0) == LibrarySection::radio
                 && !g.preferences().visibleLibrarySections().value().contains(LibrarySection::downloaded);
         },
         [](AppGraph& g) {
             // By default albums come first and downloaded is visible, so both the order and the
             // hiding have to be undone for this to hold.
             return g.preferences().libraryPageOrder().value().value(0) == LibrarySection::albums
                 && g.preferences().visibleLibrarySections().value().contains(LibrarySection::downloaded);
         }},
    };
    FreshHome home;
    FakeConnections connections;
    test::FailingReadSettingsStore store;
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    runTask(repository.saveAll(AppSettingsModel::defaults()));
    // Gathers the columns of all the cases into one update, so a single graph can show them
    // together.
    SettingsColumnValues stored;
    for (const Case& c : cases) {
        stored.append({QString::fromLatin1(c.column), c.stored});
    }
    runTask(store.updateSettingsColumns(stored));

    AppGraphOverrides overrides = inMemoryKeyring(connections);
    overrides.settingsRepository = &repository;
    AppGraph graph(overrides);
    auto all = [&](const std::function<bool(const Case&)>& holds) {
        return std::all_of(std::begin(cases), std::end(cases), holds);
    };
    // One condition over all the cases: it is met only when every cell shows its stored value at
    // the same moment.
    ASSERT_TRUE(waitUntil([&] { return all([&](const Case& c) { return c.showsStored(graph); }); }));

    store.failReads = true;
    graph.appSettings().refresh();
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().error() != nullptr; }));
    // Checked one by one, unlike the wait above, so that a failure names the cell it belongs to.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.showsDefault(graph)) << c.name;
    }
    EXPECT_TRUE(graph.appSettings().hasModel());
    // The navigation bar style shows both behaviours at once: its own cell has gone back to
    // compact, while the model still says icons.
    EXPECT_EQ(graph.appSettings().model().desktopNavbarStyle(), QStringLiteral("icons"))
        << "the whole row stays for those who read it";

    store.failReads = false;
    graph.appSettings().refresh();
    ASSERT_TRUE(waitUntil([&] { return graph.appSettings().error() == nullptr; }));
    for (const Case& c : cases) {
        EXPECT_TRUE(c.showsStored(graph)) << c.name;
    }
    runTask(graph.dispose());
}

// A read begun before a write and answered after it is never shown: the
// first model the stream gives after the write, and every one after, holds
// it. Both ways a write commits: on its own, and in a transaction.
TEST(AppGraphTest, ASettingsReadAnsweredAfterAWriteNeverShowsOverIt)
{
    // A write together with the check that tells whether a model contains it.
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(AppSettingsDao&)> write;
        std::function<bool(const AppSettingsModel&)> holds;
    };
    const std::vector<Case> cases{
        {"one statement", [](AppSettingsDao& dao) { return dao.setSyncIntervalMinutes(95); },
         [](const AppSettingsModel& m) { return m.syncIntervalMinutes() == 95; }},
        {"a transaction", [](AppSettingsDao& dao) { return dao.markSetupHighlightSeen(QStringLiteral("mixes")); },
         [](const AppSettingsModel& m) { return m.setupHighlightsSeen().contains(QStringLiteral("mixes")); }},
    };

    FreshHome home;
    FakeConnections connections;
    TarloDatabase database;
    AppSettingsDao dao(database);
    // Answers through the real DAO but can keep an answer back, which lets the test place a write
    // between the start of a read and its end.
    test::HeldAnswersSettingsStore store(dao);
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    AppGraphOverrides overrides = inMemoryKeyring(connections);
    overrides.database = &database;
    overrides.settingsRepository = &repository;
    auto graph = std::make_unique<AppGraph>(overrides);
    AppSettingsCell& settings = graph->appSettings();
    ASSERT_TRUE(waitUntil([&] { return settings.hasModel(); }));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lets earlier reads finish first, so that the one held below is the only one and the
        // count of 1 is exact.
        runTask(settings.waitForReads());
        // The write has to change something: if the model already passed the check, an outdated
        // answer could not be told from a new one.
        ASSERT_FALSE(c.holds(settings.model()));
        store.hold = true;
        settings.refresh();
        ASSERT_TRUE(waitUntil([&] { return store.heldCount() == 1; }));
        // Runs to its end while the older answer is still held, so that answer was asked for
        // before the write and arrives after it.
        runTask(c.write(dao));

        std::vector<bool> shown;
        // Connected after the write and before the release, so each model that the cell announces
        // from here on is recorded as holding the write or not.
        const auto following = QObject::connect(&settings, &StateCell::changed,
                                                [&] { shown.push_back(c.holds(settings.model())); });
        store.release();
        ASSERT_TRUE(waitUntil([&] { return c.holds(settings.model()); }));
        // Waits for the reads still under way, so that an outdated model arriving after the right
        // one is recorded too.
        runTask(settings.waitForReads());
        // The slot refers to locals of this pass of the loop while the cell lives on, so the
        // connection has to end before they do.
        QObject::disconnect(following);
        // Without this the count below would also pass when nothing had been announced at all.
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(std::count(shown.begin(), shown.end(), false), 0);
    }
    runTask(graph->dispose());
    // The graph is destroyed before the database it borrows is closed.
    graph.reset();
    runTask(database.close());
}

TEST(AppGraphTest, NetworkTypeFollowsTheConnectivityReader)
{
    FreshHome home;
    FakeConnections connections;
    AppGraph graph(inMemoryKeyring(connections));
    EXPECT_EQ(graph.networkType().value(), NetworkType::other) << "no answer yet";
    // Applied in turn to one graph. Wifi wins over mobile when both are listed, ethernet counts as
    // wifi, a VPN alone is other, and an empty list is offline. The last case leaves the type at
    // wifi, which the check after the disposal relies on.
    const struct {
        QList<ConnectionKind> list;
        NetworkType type;
    } cases[] = {
        {{ConnectionKind::wifi, ConnectionKind::mobile}, NetworkType::wifi},
        {{ConnectionKind::mobile}, NetworkType::cellular},
        {{ConnectionKind::vpn}, NetworkType::other},
        {{}, NetworkType::offline},
        {{ConnectionKind::ethernet}, NetworkType::wifi},
    };
    for (const auto& c : cases) {
        connections.set(c.list);
        // Read straight after set() with no wait, so the cell has to update while the signal is
        // being delivered.
        EXPECT_EQ(graph.networkType().value(), c.type);
    }
    runTask(graph.dispose());
    // A disposed graph no longer follows the reader.
    connections.set(QList<ConnectionKind>{ConnectionKind::mobile});
    // The value from the ethernet case. Had the graph still been listening, the mobile connection
    // would have turned it into cellular.
    EXPECT_EQ(graph.networkType().value(), NetworkType::wifi);
}

TEST(AppGraphTest, TheAudioBootstrapTakesItsTimeLimitAndRetryDelayFromTheOverrides)
{
    using namespace std::chrono_literals;
    FreshHome home;
    FakeConnections connections;
    // Time moves only when the test calls advance(), so limits can be checked to the millisecond
    // without real waiting.
    auto timers = std::make_shared<test::FakeTimerSource>();
    AppGraphOverrides overrides = inMemoryKeyring(connections);
    overrides.timers = timers;
    overrides.audioBootstrapTimeout = 2s;
    overrides.audioBootstrapRetryDelay = 500ms;
    int builds = 0;
    Completer<Unit> firstBuildEnds;
    // The completer is captured by copy, yet completing the outer one ends this wait, because
    // copies share one state. Only the first build waits; later ones fail at once.
    overrides.engineInitializer = [&builds, firstBuildEnds]() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
        if (++builds == 1) {
            co_await firstBuildEnds.wait();
        }
        throw std::runtime_error("no audio device");
    };
    AppGraph graph(overrides);
    AudioBootstrapController& bootstrap = graph.audioBootstrap();
    bootstrap.ensureStarted();
    // One millisecond short of the 2 s limit, so the bootstrap must still be initializing; the
    // next single millisecond reaches it.
    timers->advance(1999ms);
    EXPECT_EQ(bootstrap.state().status, AudioBootstrapStatus::initializing);
    timers->advance(1ms);
    EXPECT_EQ(bootstrap.state().message, QStringLiteral("Playback initialization timed out after 2s."));

    // The slow build fails after its time limit: retried after the delay given.
    firstBuildEnds.complete();
    ASSERT_TRUE(waitUntil([&] { return bootstrap.hasRetryPending(); }));
    bool logged = false;
    // Searches the log instead of expecting a fixed position, since other entries may be in it as
    // well.
    for (const LogEntry& entry : AppLogger::infoEntries()) {
        logged = logged || entry.text == QStringLiteral("Audio bootstrap retry scheduled in 500ms.");
    }
    EXPECT_TRUE(logged);
    // The same edge for the retry: at 499 ms there is still one build, and at 500 ms the second
    // begins.
    timers->advance(499ms);
    EXPECT_EQ(builds, 1);
    timers->advance(1ms);
    EXPECT_EQ(builds, 2);
    runTask(graph.dispose());
}

TEST(PlatformNetworkConnectionsTest, BackendReportsMapToConnectionKinds)
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    // The medium counts only when the machine is online and the backend reports one; online
    // without a reported medium gives other. Disconnected gives none even if the medium says WiFi,
    // and unknown reachability gives an empty list, which is not the same as none.
    const struct {
        R reachability;
        M medium;
        bool reportsMedium;
        QList<ConnectionKind> kinds;
    } cases[] = {
        {R::Online, M::Ethernet, true, {ConnectionKind::ethernet}},
        {R::Online, M::WiFi, true, {ConnectionKind::wifi}},
        {R::Online, M::Cellular, true, {ConnectionKind::mobile}},
        {R::Online, M::Unknown, true, {ConnectionKind::other}},
        {R::Disconnected, M::WiFi, true, {ConnectionKind::none}},
        {R::Online, M::Unknown, false, {ConnectionKind::other}},
        {R::Unknown, M::Unknown, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlatformNetworkConnections::connectionsFor(c.reachability, c.medium, c.reportsMedium), c.kinds);
    }
    // This machine has a loopback at least; the fallback never reports an
    // unknown list, and never counts loopback alone as a network.
    const auto fallback = PlatformNetworkConnections::connectionsFromInterfaces();
    // Stops the test if the list is empty, because front() on an empty list is undefined.
    ASSERT_EQ(fallback.size(), 1);
    // Either answer is accepted, as it depends on the network interfaces of the machine that runs
    // the test.
    EXPECT_TRUE(fallback.front() == ConnectionKind::ethernet || fallback.front() == ConnectionKind::none);
}

TEST(ProviderRetryTest, RetriesPassingFailuresThreeTimesWithDoublingDelays)
{
    using Delay = std::optional<std::chrono::milliseconds>;
    // A server error with an optional status code; without a code it is not retried.
    auto generic = [](std::optional<int> code) {
        return std::make_exception_ptr(SubsonicGenericException(QStringLiteral("e"), code));
    };
    // The request details only fill the constructor and nothing is sent. The kind is what decides
    // about a retry.
    auto outside = [](ExternalHttpException::Kind kind) {
        return std::make_exception_ptr(
            ExternalHttpException(kind, QStringLiteral("e"), "GET", QUrl(QStringLiteral("http://127.0.0.1/"))));
    };
    // The delay is 200 ms doubled once per earlier retry, so count 2 gives 200 x 2 x 2 = 800 ms,
    // and count 3 gives no delay, which means giving up. Codes 429, 503 and 530 are retried but
    // 500 and 501 are not; connection failures and time-outs are, while refused logins, database
    // errors, bad responses and cancelled requests are not.
    const struct {
        std::exception_ptr error;
        int count;
        Delay delay;
    } cases[] = {
        {generic(503), 0, 200ms},
        {generic(503), 1, 400ms},
        {generic(503), 2, 800ms},
        {generic(503), 3, std::nullopt},
        {generic(429), 0, 200ms},
        {generic(530), 0, 200ms},
        {generic(500), 0, std::nullopt},
        {generic(501), 0, std::nullopt},
        {generic(std::nullopt), 0, std::nullopt},
        {std::make_exception_ptr(TimeoutException(1s)), 2, 800ms},
        {std::make_exception_ptr(SubsonicConnectionException(QStringLiteral("down"))), 0, 200ms},
        {std::make_exception_ptr(CredentialReadException()), 0, 200ms},
        {std::make_exception_ptr(SubsonicAuthException(QStringLiteral("bad"), 40)), 0, std::nullopt},
        {std::make_exception_ptr(DatabaseException(QStringLiteral("disk"))), 0, std::nullopt},
        {outside(ExternalHttpException::Kind::connectionError), 2, 800ms},
        {outside(ExternalHttpException::Kind::receiveTimeout), 0, 200ms},
        {outside(ExternalHttpException::Kind::connectTimeout), 1, 400ms},
        {outside(ExternalHttpException::Kind::badResponse), 0, std::nullopt},
        {outside(ExternalHttpException::Kind::cancel), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarloProviderRetry(c.count, c.error), c.delay) << c.count;
    }
}

TEST(AsyncCellTest, AnOlderComputationsLateResultIsDropped)
{
    // One completer per run, in the order the runs began, so the test can finish them in whichever
    // order it likes.
    std::vector<Completer<int>> pending;
    AsyncCell<int> cell(QStringLiteral("sample"), [&]() -> QCoro::Task<int> {
        Completer<int> completer;
        // Stores a copy that shares its state with the local one, so completing the stored copy
        // ends the wait below.
        pending.push_back(completer);
        co_return co_await completer.wait();
    });
    cell.start();
    // Starts a second run while the first is still waiting. The first is not cancelled and can
    // still deliver a result later.
    cell.start();
    // Both runs must have stored their completers before the test indexes them.
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 2; }));
    pending[1].complete(2);
    ASSERT_TRUE(waitUntil([&] { return cell.state().hasValue(); }));
    pending[0].complete(1);
    // Gives the late result of the first run the chance to arrive; without this the check could
    // pass merely because it had not been delivered yet.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(cell.state().value, 2);
    EXPECT_FALSE(cell.state().loading);
}

TEST(AsyncCellTest, ARetryablyFailingCellIsLoadingWithItsErrorAndStopsItsTimerWhenDisposed)
{
    int runs = 0;
    AsyncCell<int> cell(QStringLiteral("sample"), [&]() -> QCoro::Task<int> {
        ++runs;
        throw SubsonicConnectionException(QStringLiteral("down"));
        // Not reached, but the co_return makes the lambda a coroutine. Without it the exception
        // would leave the call itself instead of ending up in the task.
        co_return 0;
    });
    cell.start();
    ASSERT_TRUE(waitUntil([&] { return cell.state().retryPending; }));
    // While a retry is pending the cell is loading and has an error at the same time, so a reader
    // cannot take either one as excluding the other.
    EXPECT_TRUE(cell.state().loading);
    EXPECT_TRUE(cell.state().hasError());
    EXPECT_TRUE(cell.retryTimer().isActive());
    // Three retries, then it settles on the failure.
    ASSERT_TRUE(waitUntil([&] { return !cell.state().loading; }, 5s));
    // One first run and three retries. With delays of 200, 400 and 800 ms the retries take about
    // 1.4 s of real time, which the 5 s limit above leaves room for.
    EXPECT_EQ(runs, 4);
    EXPECT_FALSE(cell.state().retryPending);

    // Starting again after the cell has settled begins a new round, which again has a retry timer
    // to stop.
    cell.start();
    ASSERT_TRUE(waitUntil([&] { return cell.retryTimer().isActive(); }));
    cell.dispose();
    EXPECT_FALSE(cell.retryTimer().isActive());
}

TEST(CellFamilyTest, MembersAreSharedPerKeyDisposedWhenUnheldAndKeptWhenAsked)
{
    RecordingObserver observer;
    // Takes a function that makes the member for a key and one that is called with each new
    // member. The second announces the member and hooks up its disposal. The observer is declared
    // first because the hooks refer to it and may run as late as the family's own destruction.
    CellFamily<QString, StateCell> family(
        [](const QString& key) { return std::make_unique<StateCell>(QStringLiteral("album:") + key); },
        [&](StateCell& cell) {
            observer.didAddCell(cell.name());
            cell.disposedHook = [&](const QString& name) { observer.didDisposeCell(name); };
        });
    {
        // The inner scope bounds the two holders: when both pointers are gone nothing holds the
        // member, and the family disposes it.
        auto a = family.get(QStringLiteral("1"));
        auto b = family.get(QStringLiteral("1"));
        EXPECT_EQ(a, b);
        EXPECT_EQ(family.liveCount(), 1);
    }
    EXPECT_FALSE(family.isLive(QStringLiteral("1")));
    // Two calls for the same key gave one addition and, once the last holder was gone, one
    // disposal.
    EXPECT_EQ(observer.events, (QStringList{QStringLiteral("+album:1"), QStringLiteral("-album:1")}));

    // keep() makes the family itself hold the member, so it lives with no pointer outside;
    // release() gives that hold up and the member ends at once.
    family.keep(QStringLiteral("2"));
    EXPECT_TRUE(family.isLive(QStringLiteral("2")));
    family.release(QStringLiteral("2"));
    EXPECT_FALSE(family.isLive(QStringLiteral("2")));

    auto held = family.get(QStringLiteral("3"));
    family.disposeAll();
    // disposeAll() does not wait for holders: the pointer stays valid, but the cell behind it is
    // already disposed.
    EXPECT_TRUE(held->isDisposed());
}

} // namespace
} // namespace tarlo
