// The whole graph started headless on a fresh support directory, with the
// real engine on libmpv (null output), and its clean exit.

#include "audio/audio_test_support.h"
#include "common/network_usage_meter.h"
#include "database/tarlo_database.h"
#include "features/library/data/annotation_sync_dispatcher.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/download_cells.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "graph_test_support.h"
#include "support/event_flush.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QDir>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

constexpr auto kLong = 45s;

class CellLedger : public StateContainerObserver {
public:
    void didAddCell(const QString& name) override { added << name; }
    void didDisposeCell(const QString& name) override { disposed << name; }
    QStringList added;
    QStringList disposed;
};

QStringList openDescriptors()
{
    // Each pool thread holds its event dispatcher's eventfd until it expires
    // on its own time, so the pool's threads end first.
    QThreadPool::globalInstance()->waitForDone();
    QStringList targets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& entry : fds.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        targets << entry.fileName() + QLatin1Char('>') + entry.symLinkTarget();
    }
    targets.sort();
    return targets;
}

class AppGraphWholeAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded; install libmpv (Debian: libmpv2)";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        backend_ = dynamic_cast<MpvAudioBackend*>(AudioPlatform::instance());
        ASSERT_NE(backend_, nullptr);
        savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.dir.filePath("no-bus")).toUtf8());
        // Every HTTP request of the process goes to the catch-all.
        savedProxy_ = QNetworkProxy::applicationProxy();
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), catchAll_.port()));
    }
    void TearDown() override
    {
        if (graph_) {
            runTask(graph_->dispose(), kLong);
            graph_.reset();
        }
        QNetworkProxy::setApplicationProxy(savedProxy_);
        MpvAudioBackend::setTestAudioOutput({});
        if (savedBus_.isNull()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
        }
    }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    test::LoopbackHttpServer catchAll_{[](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{.status = 404, .reason = "Not Found"};
    }};
    void startAndExit();

    MpvAudioBackend* backend_ = nullptr;
    QByteArray savedBus_;
    QNetworkProxy savedProxy_;
    std::unique_ptr<AppGraph> graph_;
};

// One start and exit of the whole graph in a support directory of its own.
void AppGraphWholeAudioTest::startAndExit()
{
    test::FreshHome home;
    CellLedger ledger;
    graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_), std::vector<StateContainerObserver*>{&ledger});
    // Until the settings are read every outside service is refused.
    EXPECT_FALSE(graph_->appSettings().hasModel());
    EXPECT_EQ(graph_->integrations().policy().value(), IntegrationPolicy::closed());

    ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }, kLong));
    // The defaults switch online services on; the services that need a key
    // or a token stay blocked.
    const IntegrationPolicy policy = graph_->integrations().policy().value();
    EXPECT_EQ(policy, AppSettingsModel::defaults().integrationPolicy(false));
    EXPECT_FALSE(policy.allowsFeature(IntegrationFeature::lastFmSameVibes));
    EXPECT_FALSE(policy.allowsFeature(IntegrationFeature::listenBrainzScrobbling));
    // The sync network policy follows the wired network alone; without a
    // server there is no engine for it to let through.
    EXPECT_EQ(graph_->syncNetworkPolicy().value(), SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi));
    EXPECT_EQ(graph_->appSettings().error(), nullptr);
    EXPECT_EQ(graph_->appSettings().model().syncIntervalMinutes(),
              AppSettingsModel::defaults().syncIntervalMinutes()) << "the defaults of a new database";
    EXPECT_FALSE(home.databaseFiles().isEmpty()) << "the database is created";
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }, kLong));
    EXPECT_EQ(graph_->serverConfigState().model(), std::nullopt);
    EXPECT_EQ(graph_->subsonicApi(), nullptr);
    EXPECT_EQ(graph_->librarySync().engine().engine(), nullptr);

    graph_->audioBootstrap().ensureStarted();
    ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong))
        << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();
    graph_->startBackgroundServices();
    runTask(graph_->downloads().ready(), kLong);
    // The sync controller idles without a session; the engine build made
    // the star and rating dispatcher.
    EXPECT_NE(graph_->librarySync().controller().state().status, LibrarySyncStatus::running);
    EXPECT_TRUE(ledger.added.contains(QStringLiteral("annotationSyncDispatcherProvider")));
    EXPECT_TRUE(ledger.added.contains(QStringLiteral("librarySyncControllerProvider")));

    graph_->networkUsageMeter().record(NetworkUsageCategory::otherApi, 4321);

    // Once the graph is disposed no work of it is left to send anything.
    runTask(graph_->dispose(), kLong);
    ASSERT_TRUE(test::flushPostedEvents());
    EXPECT_TRUE(catchAll_.requests().isEmpty()) << "nothing reached the network";
    EXPECT_EQ(test::activeTimersBelow(*graph_), 0);
    EXPECT_TRUE(graph_->findChildren<QNetworkReply*>().isEmpty());
    EXPECT_TRUE(graph_->liveCells().isEmpty());
    QStringList added = ledger.added;
    QStringList disposed = ledger.disposed;
    added.sort();
    disposed.sort();
    EXPECT_EQ(disposed, added) << "every created cell disposed";
    EXPECT_EQ(backend_->playerCount(), 0) << "every mpv handle destroyed";
    EXPECT_TRUE(catchAll_.requests().isEmpty());

    // The usage totals reached the file before it closed.
    TarloDatabase reopened;
    const std::vector<qint64> bytes = runTask(reopened.select<qint64>(
        QStringLiteral("SELECT COALESCE(SUM(bytes), 0) FROM network_usage_events"), {},
        [](const Statement& s) { return s.columnInt64(0); }));
    ASSERT_EQ(bytes.size(), 1);
    EXPECT_EQ(bytes.front(), 4321);
    runTask(reopened.close());
    graph_.reset();
}

TEST_F(AppGraphWholeAudioTest, StartsHeadlessWithoutAServerAndExitsClean)
{
    // The first round starts what lives for the whole process (the bus
    // manager's thread, libmpv's own); the second must leave nothing.
    startAndExit();
    if (HasFatalFailure()) {
        return;
    }
    const QStringList baseline = openDescriptors();
    startAndExit();
    // Threads outside the pool (the bus's, libmpv's) may still be closing
    // theirs when the exit returns: a leak is one that stays.
    QStringList after;
    test::waitUntil([&] {
        after = openDescriptors();
        return after == baseline;
    });
    EXPECT_EQ(after.join(QLatin1Char(' ')).toStdString(), baseline.join(QLatin1Char(' ')).toStdString())
        << "every file and socket closed";
}

} // namespace
} // namespace tarlo
