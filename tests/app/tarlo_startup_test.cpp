#include "app/startup/library_log_forwarding.h"
#include "app/startup/tarlo_startup.h"
#include "app/root/tarlo_app_state.h"
#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/error_description.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/settings/data/secure_credential_store.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcLibrary, "tarlo.test.library")

class NoConnections : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return {}; }
};

bool hasWarning(const QString& text)
{
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.text.contains(text)) {
            return true;
        }
    }
    return false;
}

TEST(LibraryLogForwarding, DropsRecordsBelowWarningAndNamesTheCategory)
{
    forwardLibraryLogRecords();
    forwardLibraryLogRecords(); // once per process
    QLoggingCategory::setFilterRules(QStringLiteral("tarlo.test.library.debug=true\ntarlo.test.library.info=true"));
    qCDebug(lcLibrary) << "debug record 4711";
    qCInfo(lcLibrary) << "info record 4711";
    qCWarning(lcLibrary).noquote() << "warning record 4711";
    qCCritical(lcLibrary).noquote() << "critical record 4711";

    EXPECT_FALSE(hasWarning(QStringLiteral("debug record 4711")));
    EXPECT_FALSE(hasWarning(QStringLiteral("info record 4711")));
    bool exact = false;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        exact = exact || entry.text == QLatin1String("tarlo.test.library: warning record 4711");
    }
    EXPECT_TRUE(exact);
    EXPECT_TRUE(hasWarning(QStringLiteral("tarlo.test.library: critical record 4711")));
}

TEST(QmlWarningRecording, EngineWarningsBecomeErrorEntries)
{
    QQmlApplicationEngine engine;
    recordQmlWarnings(engine);
    engine.loadData("import QtQuick\nItem { Component.onCompleted: undefinedFunction4711() }");
    bool recorded = false;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        recorded = recorded || (entry.level == QLatin1String("ERROR") && entry.text.contains(QStringLiteral("undefinedFunction4711")));
    }
    EXPECT_TRUE(recorded);
}

TEST(LifecycleOutcome, FollowsTheApplicationState)
{
    EXPECT_EQ(lifecycleOutcomeOf(Qt::ApplicationActive), StartupOutcome::resumed);
    EXPECT_EQ(lifecycleOutcomeOf(Qt::ApplicationInactive), StartupOutcome::inactive);
    EXPECT_EQ(lifecycleOutcomeOf(Qt::ApplicationHidden), StartupOutcome::hidden);
    EXPECT_EQ(lifecycleOutcomeOf(Qt::ApplicationSuspended), StartupOutcome::paused);
}

class TarloStartupRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QT_QUICK_BACKEND", "software");
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
        ASSERT_TRUE(temporary_.isValid());
    }

    TarloStartup::Options options(std::chrono::milliseconds maintenanceDelay = 1h)
    {
        TarloStartup::Options o;
        o.temporaryDirectory = temporary_.path();
        o.executablePath = temporary_.filePath(QStringLiteral("install/tarlo"));
        o.maintenanceDelay = maintenanceDelay;
        o.overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        o.overrides.connectivity = &connections_;
        return o;
    }

    void runToFirstScreen(TarloStartup& startup)
    {
        startup.start();
        ASSERT_TRUE(test::waitUntil([&] { return startup.finished(); }, 20s));
        ASSERT_FALSE(startup.failure()) << errorText(startup.failure()).toStdString();
    }

    // Shuts down and tells how long it took.
    qint64 shutDown(TarloStartup& startup)
    {
        QElapsedTimer clock;
        clock.start();
        test::runTask(startup.shutdown(), 20s);
        return clock.elapsed();
    }

    test::FreshHome home_;
    QTemporaryDir temporary_;
    NoConnections connections_;
};

TEST_F(TarloStartupRun, MountsTheRootViewInAWindowAndStopsWithPendingMaintenance)
{
    TarloStartup startup(options());
    runToFirstScreen(startup);
    ASSERT_NE(startup.window(), nullptr);
    // The root view lives inside the window the controller sized and showed.
    EXPECT_NE(startup.window()->contentItem()->findChild<QQuickItem*>(QStringLiteral("tarloApp")), nullptr);
    ASSERT_NE(startup.appState(), nullptr);
    EXPECT_FALSE(startup.newerDatabaseVersion());
    // The window's edge shows the theme's page background once the start has settled.
    const QRgb background = startup.appState()->theme()->theme().components.pageBackground | 0xFF000000u;
    QRgb edge = 0;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QImage image = startup.window()->grabWindow();
            edge = image.isNull() ? 0 : image.pixel(image.width() - 2, image.height() / 2);
            return std::abs(qRed(edge) - qRed(background)) <= 2 && std::abs(qGreen(edge) - qGreen(background)) <= 2
                   && std::abs(qBlue(edge) - qBlue(background)) <= 2;
        },
        10s))
        << std::hex << edge << " != " << background;
    EXPECT_TRUE(QFile::exists(applicationSupportDirectory() + QStringLiteral("/.tarlo-cover-art-credentials-purged-v3")));
    // The maintenance waiting its turn is cancelled, not waited out.
    EXPECT_LT(shutDown(startup), 10'000);
}

TEST_F(TarloStartupRun, DeferredMaintenanceRunsAndShutdownWaitsForIt)
{
    TarloStartup startup(options(50ms));
    runToFirstScreen(startup);
    // Gives the maintenance its turn; shutdown then waits for it to end.
    test::waitUntil([] { return false; }, 500ms);
    EXPECT_LT(shutDown(startup), 15'000);
}

TEST_F(TarloStartupRun, ADatabaseOfANewerReleaseGetsItsNoticeAndStaysUntouched)
{
    const QString support = applicationSupportDirectory();
    QDir().mkpath(support);
    const QString path = support + QStringLiteral("/tarlo.sqlite.sqlite");
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {path, QStringLiteral("CREATE TABLE t(x); PRAGMA user_version = 150;")});
    ASSERT_TRUE(sqlite.waitForFinished(10'000));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    TarloStartup startup(options());
    runToFirstScreen(startup);
    EXPECT_EQ(startup.newerDatabaseVersion(), 150);
    ASSERT_NE(startup.window(), nullptr);
    EXPECT_EQ(startup.window()->objectName(), QStringLiteral("newerDatabaseNotice"));
    EXPECT_EQ(startup.appState(), nullptr);
    EXPECT_EQ(startup.graph(), nullptr);
    shutDown(startup);

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(TarloStartupRun, AStopBeforeTheStartEndsAtOnce)
{
    TarloStartup startup(options());
    EXPECT_LT(shutDown(startup), 2000);
    EXPECT_EQ(startup.window(), nullptr);
}

} // namespace
} // namespace tarlo
