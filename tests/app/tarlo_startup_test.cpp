/*
 * Runs the start-up inside the test process, where its window, graph, application state and
 * failure can be examined directly. The tests on TarloStartupRun hand it options that keep
 * credentials in memory and report no network connections, call start(), wait for a state to be
 * reached, and end with shutDown(), which runs the shutdown task to its end and times it. The
 * tests before them cover log forwarding, the recording of QML warnings and the naming of
 * application states. Log and timeline belong to the whole process, so tests search for text of
 * their own or compare counts taken before and after.
 */
#include "app/startup/data_folder_screen_state.h"
#include "app/startup/library_log_forwarding.h"
#include "app/startup/tarlo_startup.h"
#include "database/tarlo_database.h"
#include "app/root/tarlo_app_state.h"
#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/error_description.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "providers/app_graph.h"
#include "providers/app_settings_cell.h"
#include "routing/desktop_window_state.h"
#include "quick_items.h"
#include "support/file_size_limit.h"
#include "support/fresh_home.h"
#include "support/logged_warnings.h"
#include "support/paths.h"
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

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcLibrary, "tarlo.test.library")

class NoConnections : public NetworkConnectionReader {
public:
    // A fixed answer, so that the tests do not depend on the network of the machine they run on.
    ConnectionList connections() const override { return {}; }
};

// Searches all the warnings kept so far, those of earlier tests included, so the text looked for
// must be one that no other test logs.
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
    // Switches both levels on for this category. Otherwise the records could be missing below just
    // because the category had dropped them before any handler saw them.
    QLoggingCategory::setFilterRules(QStringLiteral("tarlo.test.library.debug=true\ntarlo.test.library.info=true"));
    testing::internal::CaptureStderr();
    qCDebug(lcLibrary) << "debug record 4711";
    qCInfo(lcLibrary) << "info record 4711";
    qCWarning(lcLibrary).noquote() << "warning record 4711";
    qCCritical(lcLibrary).noquote() << "critical record 4711";
    const std::string console = testing::internal::GetCapturedStderr();

    // Qt's own handler still prints what it is given.
    EXPECT_NE(console.find("warning record 4711"), std::string::npos) << console;
    EXPECT_NE(console.find("critical record 4711"), std::string::npos) << console;

    // These two levels pass the filter but must not reach the application's log.
    EXPECT_FALSE(hasWarning(QStringLiteral("debug record 4711")));
    EXPECT_FALSE(hasWarning(QStringLiteral("info record 4711")));
    // Compares the whole text for one entry, which a mere search would not do: category, colon,
    // message and nothing else.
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
    // The item calls a function that does not exist as soon as it is complete, so the error arises
    // during this call and needs no event loop.
    engine.loadData("import QtQuick\nItem { Component.onCompleted: undefinedFunction4711() }");
    QList<LogEntry> recorded;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.text.contains(QStringLiteral("undefinedFunction4711"))) {
            recorded << entry;
        }
    }
    // One error must give one entry, with the stack in the same text and not as entries of its
    // own.
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.first().level, QStringLiteral("ERROR"));
    EXPECT_TRUE(recorded.first().text.contains(QStringLiteral("\n#0 "))) << "the stack follows the error";
}

TEST(LifecycleOutcome, FollowsTheApplicationState)
{
    EXPECT_EQ(lifecycleOutcomeOf(Qt::ApplicationActive), StartupOutcome::resumed);
    EXPECT_EQ(lifecycleOutcomeOf(Qt::ApplicationInactive), StartupOutcome::inactive);
    EXPECT_EQ(lifecycleOutcomeOf(Qt::ApplicationHidden), StartupOutcome::hidden);
    // The one state whose outcome has a different name: suspended is recorded as paused.
    EXPECT_EQ(lifecycleOutcomeOf(Qt::ApplicationSuspended), StartupOutcome::paused);
}

// Gives each test a fresh home and a temporary directory. The start-up objects are local to the
// test bodies, so these members outlive them.
class TarloStartupRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Software rendering lets windows be drawn and grabbed without a graphics card. It has to
        // be chosen before the first window is made.
        qputenv("QT_QUICK_BACKEND", "software");
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
        ASSERT_TRUE(temporary_.isValid());
    }

    // The default of one hour keeps maintenance from running during a test; a test that wants to
    // see it run passes a short delay.
    TarloStartup::Options options(std::chrono::milliseconds maintenanceDelay = 1h)
    {
        TarloStartup::Options o;
        o.temporaryDirectory = temporary_.path();
        // No program is put there. The path keeps what belongs to the install location inside the
        // test's own directory.
        o.executablePath = temporary_.filePath(QStringLiteral("install/tarlo"));
        o.maintenanceDelay = maintenanceDelay;
        // Keeps the secrets in memory, so no keyring of the desktop is asked.
        o.overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        // Only the address is handed over, so the reader has to live longer than the start-up; as
        // a member of the fixture it does.
        o.overrides.connectivity = &connections_;
        return o;
    }

    void runToFirstScreen(TarloStartup& startup)
    {
        startup.start();
        ASSERT_TRUE(test::waitUntil([&] { return startup.finished(); }, 20s));
        // That the start-up has finished does not yet mean that it succeeded, so the failure is
        // checked as well. As these assertions only leave the helper, a test that goes on to use
        // the window or the state checks those pointers itself.
        ASSERT_FALSE(startup.failure()) << errorText(startup.failure()).toStdString();
    }

    // Shuts down and tells how long it took.
    qint64 shutDown(TarloStartup& startup)
    {
        QElapsedTimer clock;
        clock.start();
        // Drives the shutdown to its end within 20 seconds, so the callers' limits, in
        // milliseconds, only mean something below that.
        test::runTask(startup.shutdown(), 20s);
        return clock.elapsed();
    }

    // Waits for the data folder screen and gives its item of that name.
    static QQuickItem* onDataFolderScreen(TarloStartup& startup, const char* name)
    {
        // Gives null when the screen does not come up in time, so callers check the result before
        // they use it.
        if (!test::waitUntil([&] { return startup.dataFolderScreen() && startup.window(); }, 20s)) {
            return nullptr;
        }
        return test::findItem(startup.window()->contentItem(), QString::fromLatin1(name));
    }

    // Emits the signal by name in place of a mouse click, so it depends neither on the button's
    // position nor on the window having focus.
    static void press(QQuickItem* button) { QMetaObject::invokeMethod(button, "clicked"); }

    static void saveScreenshot(QQuickWindow* window, const QString& name)
    {
        // A window that is not yet exposed may have nothing drawn to grab.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QString dir = test::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Puts a plain file where the tests need something in the way of a folder.
    static void writeFile(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }

    test::FreshHome home_;
    QTemporaryDir temporary_;
    NoConnections connections_;
};

// A data folder that cannot be used: its own screen says which folder and
// why, nothing is built over it, and no database is made anywhere, not in
// the documents folder either.
TEST_F(TarloStartupRun, AnUnusableDataFolderGetsAScreenOfItsOwnAndNoDatabaseAnywhere)
{
    struct Case {
        // The limit is handed in from outside so that it lasts beyond this call, until the test
        // drops it.
        const char* name;
        // False when this user cannot make the folder unusable that way.
        std::function<bool(const QString& data, std::optional<test::FileSizeLimit>& limit)> arrange;
        DataFolderFault fault;
        // The reason shown, for the support folder given.
        std::function<QString(const QString& support)> reason;
        // False only for the case without a home folder.
        bool canRetry;
    };
    const Case cases[] = {
        {"a file where the data folder's parent should be",
         [](const QString& data, auto&) {
             writeFile(data);
             return true;
         },
         DataFolderFault::notAFolder,
         [](const QString& support) {
             return QStringLiteral("Tarlo can't create its data folder %1: a file is in the way where a folder should be.")
                 .arg(support);
         },
         true},
        {"a parent folder without write permission",
         [](const QString& data, auto&) {
             if (::geteuid() == 0) {
                 return false; // root writes whatever the permissions say
             }
             QDir().mkpath(data);
             // The folder can still be read and entered, but nothing can be created in it.
             return ::chmod(QFile::encodeName(data).constData(), 0555) == 0;
         },
         DataFolderFault::readOnly,
         [](const QString& support) {
             return QStringLiteral("Tarlo can't write to its data folder %1: you don't have permission to write there.")
                 .arg(support);
         },
         true},
        {"a full disk",
         [](const QString&, std::optional<test::FileSizeLimit>& limit) {
             // The limit holds for the test process itself, because here the start-up runs in it.
             limit.emplace();
             return limit->arm();
         },
         DataFolderFault::full,
         [](const QString& support) {
             return QStringLiteral("Tarlo can't write to its data folder %1: the disk is full.").arg(support);
         },
         true},
        {"no home folder",
         [](const QString&, auto&) {
             qunsetenv("HOME");
             qunsetenv("XDG_DATA_HOME");
             return true;
         },
         DataFolderFault::unknown,
         [](const QString&) {
             return QStringLiteral("Tarlo keeps your library and settings in a data folder in your home folder, but no "
                                   "home folder is set: HOME and XDG_DATA_HOME are both empty.");
         },
         false},
    };
    const QString rootDocumentsFile = QStringLiteral("/Documents/tarlo.sqlite.sqlite");
    const bool rootDocumentsFileBefore = QFile::exists(rootDocumentsFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case blocks or changes its own home, so nothing of it carries over to the next one.
        test::FreshHome home;
        const QString data = home.dir.filePath(QStringLiteral("data"));
        // Taken before the case is arranged: the last case removes the variables that tell where
        // the home is, and the expected text is still built from this path.
        const QString support = applicationSupportDirectory();
        // The data folder must lie directly under the path that the cases block; otherwise they
        // would block the wrong place.
        ASSERT_EQ(QFileInfo(support).absolutePath(), data);
        // The legacy location exists: the database must not go there.
        QDir().mkpath(home.dir.filePath(QStringLiteral("Documents")));
        std::optional<test::FileSizeLimit> limit;
        if (!c.arrange(data, limit)) {
            continue;
        }

        TarloStartup startup(options());
        QSignalSpy quit(&startup, &TarloStartup::quitRequested);
        startup.start();
        QQuickItem* reason = onDataFolderScreen(startup, "dataFolderReason");
        // Lifted as soon as the screen is up and before any assertion can leave the test, because
        // the screenshot and the log of the test process need to write again.
        limit.reset();
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(startup.window()->objectName(), QStringLiteral("dataFolderProblemScreen"));
        // As large and placed as the application's window would open, not a small one in a corner.
        EXPECT_EQ(startup.window()->size(), desktop_window::normalizeNormalBounds(std::nullopt).size().toSize());
        EXPECT_TRUE(startup.window()->isVisible());
        ASSERT_TRUE(startup.dataFolderProblem().has_value());
        EXPECT_EQ(startup.dataFolderProblem()->fault, c.fault);
        EXPECT_EQ(reason->property("text").toString().toStdString(), c.reason(support).toStdString());
        // Plain text shows a folder name that contains markup characters as it is, for example one
        // with "<b>" in it.
        EXPECT_EQ(reason->property("textFormat").toInt(), int(Qt::PlainText));
        QQuickItem* retry = test::findItem(startup.window()->contentItem(), QStringLiteral("dataFolderRetryButton"));
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->isVisible(), c.canRetry);
        // The app's themed buttons, in the screen's dark theme.
        for (const char* name : {"dataFolderRetryButton", "dataFolderQuitButton"}) {
            QQuickItem* button = test::findItem(startup.window()->contentItem(), QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            // The class name of a type defined in QML gets a generated suffix, so only its
            // beginning is compared.
            EXPECT_TRUE(QByteArray(button->metaObject()->className()).startsWith("TarloButton")) << name;
        }
        if (c.canRetry) {
            // The cases share one file name, so the picture that remains is from the last case
            // that ran with a retry button.
            saveScreenshot(startup.window(), QStringLiteral("data-folder-problem"));
        }
        EXPECT_TRUE(hasWarning(QStringLiteral("Data folder unusable: ") + c.reason(support)));
        // While the screen shows, the start-up is still waiting: it is not finished, and neither
        // graph nor application state has been built.
        EXPECT_FALSE(startup.finished());
        EXPECT_EQ(startup.graph(), nullptr);
        EXPECT_EQ(startup.appState(), nullptr);
        EXPECT_EQ(home.databaseFiles(), QStringList());
        EXPECT_EQ(QFile::exists(rootDocumentsFile), rootDocumentsFileBefore);

        // Quit ends the start-up, without a failure.
        press(test::findItem(startup.window()->contentItem(), QStringLiteral("dataFolderQuitButton")));
        ASSERT_TRUE(test::waitUntil([&] { return startup.finished(); }, 20s));
        // The request to quit must come exactly once, and the start-up counts as finished though
        // no application came up.
        EXPECT_EQ(quit.count(), 1);
        EXPECT_FALSE(startup.failure()) << errorText(startup.failure()).toStdString();
        // A start-up that has ended through Quit is still shut down like the others.
        shutDown(startup);
        ::chmod(QFile::encodeName(data).constData(), 0755);
    }
}

TEST_F(TarloStartupRun, TryAgainChecksTheDataFolderAgainAndStartsOnceItCanBeUsed)
{
    const QString data = home_.dir.filePath(QStringLiteral("data"));
    const QString database = applicationSupportDirectory() + QStringLiteral("/tarlo.sqlite.sqlite");
    writeFile(data);
    TarloStartup startup(options());
    startup.start();
    QQuickItem* retry = onDataFolderScreen(startup, "dataFolderRetryButton");
    ASSERT_NE(retry, nullptr);
    // Kept to compare later: a check that fails again must leave the same screen object in place
    // and not build a second one.
    DataFolderScreenState* screen = startup.dataFolderScreen();

    // Still in the way: the screen stays with the same problem.
    press(retry);
    // The check is still under way when the press returns, so the state and the label are read
    // before the event loop runs again.
    EXPECT_TRUE(screen->checking()) << retry->property("text").toString().toStdString();
    EXPECT_EQ(retry->property("text").toString().toStdString(), "Checking…");
    // The end of the check is what separates the two presses: the file is only removed after the
    // first answer is in.
    ASSERT_TRUE(test::waitUntil([&] { return !screen->checking(); }, 20s));
    EXPECT_EQ(startup.dataFolderScreen(), screen);
    EXPECT_EQ(startup.dataFolderProblem()->fault, DataFolderFault::notAFolder);
    EXPECT_EQ(startup.graph(), nullptr);

    // Moved away: the application starts in its data folder.
    ASSERT_TRUE(QFile::remove(data));
    press(retry);
    ASSERT_TRUE(test::waitUntil([&] { return startup.finished(); }, 20s));
    ASSERT_FALSE(startup.failure()) << errorText(startup.failure()).toStdString();
    // Screen and problem are both gone once the folder can be used, and the application's own root
    // view takes the window over.
    EXPECT_EQ(startup.dataFolderScreen(), nullptr);
    EXPECT_FALSE(startup.dataFolderProblem().has_value());
    ASSERT_NE(startup.appState(), nullptr);
    ASSERT_NE(startup.window(), nullptr);
    EXPECT_NE(startup.window()->contentItem()->findChild<QQuickItem*>(QStringLiteral("tarloApp")), nullptr);
    EXPECT_TRUE(QFile::exists(database));
    shutDown(startup);
}

TEST_F(TarloStartupRun, AStopWhileTheDataFolderScreenShowsEndsTheStartUp)
{
    writeFile(home_.dir.filePath(QStringLiteral("data")));
    TarloStartup startup(options());
    startup.start();
    ASSERT_NE(onDataFolderScreen(startup, "dataFolderReason"), nullptr);
    // Nobody presses a button here: the shutdown has to end the wait for an answer by itself, and
    // it does not count as a failure.
    EXPECT_LT(shutDown(startup), 10'000);
    EXPECT_TRUE(startup.finished());
    EXPECT_FALSE(startup.failure());
}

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
    // Grabs again and again, because the window may still show the splash when the start-up
    // reports that it has finished.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QImage image = startup.window()->grabWindow();
            edge = image.isNull() ? 0 : image.pixel(image.width() - 2, image.height() / 2);
            return std::abs(qRed(edge) - qRed(background)) <= 2 && std::abs(qGreen(edge) - qGreen(background)) <= 2
                   && std::abs(qBlue(edge) - qBlue(background)) <= 2;
        },
        10s))
        << std::hex << edge << " != " << background;
    // The marker is written even though this fresh home held nothing to purge.
    EXPECT_TRUE(QFile::exists(applicationSupportDirectory() + QStringLiteral("/.tarlo-cover-art-credentials-purged-v3")));
    // The maintenance waiting its turn is cancelled, not waited out.
    EXPECT_LT(shutDown(startup), 10'000);
}

// A legacy cover cache that cannot be deleted is a file error: it is logged
// with its type, no marker is written so the purge runs again next time,
// and the start goes on to the first screen.
TEST_F(TarloStartupRun, ALegacyCachePurgeThatFailsOnAFileIsLoggedAndTheStartGoesOn)
{
    const QString legacy = temporary_.filePath(QStringLiteral("tarlo_cover_art_cache_0123456789abcdef"));
    // The cache directory itself stays this user's; only the folder inside it is given away, so
    // the purge comes upon the obstacle within a directory it may otherwise remove.
    writeFile(legacy + QStringLiteral("/theirs/entry"));
    if (::lchown(QFile::encodeName(legacy + QStringLiteral("/theirs")).constData(), 65534, 65534) != 0) {
        GTEST_SKIP() << "this user cannot give a directory to another user (needs root)";
    }
    // Remembers where the log stands, so that warnings of earlier tests do not count below.
    const qint64 mark = test::lastWarningMark();
    TarloStartup startup(options());
    runToFirstScreen(startup);
    // Exactly one entry, with the type of the error and no path in it.
    EXPECT_EQ(test::warningsAfter(mark, QStringLiteral("Legacy cover cache cleanup failed: ")),
              QStringList{QStringLiteral("Legacy cover cache cleanup failed: FileSystemException.")});
    EXPECT_FALSE(QFile::exists(applicationSupportDirectory() + QStringLiteral("/.tarlo-cover-art-credentials-purged-v3")));
    EXPECT_NE(startup.window(), nullptr);
    shutDown(startup);
}

// The stored focus-player setting reaches the window at start: the window
// still opens in Desktop View, and says so.
TEST_F(TarloStartupRun, TheFocusPlayerSettingIsReadWhenTheWindowFirstShows)
{
    TarloDatabase database;
    // Works whether or not the settings row is already there: the insert makes it, and on a
    // conflict only the one setting is changed.
    test::runTask(database.execute(QStringLiteral(
                      "INSERT INTO app_settings (id, desktop_focus_player_mode_enabled, updated_at) VALUES (1, 1, 0) "
                      "ON CONFLICT (id) DO UPDATE SET desktop_focus_player_mode_enabled = 1")),
                  10s);
    const QString line = QStringLiteral("[DESKTOP_WINDOW] starting in Desktop View;");
    const auto mentions = [&] {
        // Counts instead of asking whether the line is there, because earlier start-ups in this
        // process have logged it too.
        const QList<LogEntry> infos = AppLogger::infoEntries();
        return std::count_if(infos.cbegin(), infos.cend(),
                             [&](const LogEntry& entry) { return entry.text.contains(line); });
    };
    const auto before = mentions();
    TarloStartup::Options o = options();
    // The start-up works on the test's own open database. It therefore lives in an inner block and
    // is gone before the database is closed.
    o.overrides.database = &database;
    {
        TarloStartup startup(std::move(o));
        runToFirstScreen(startup);
        // One more line than before: the window says it once per start, not again for each step.
        EXPECT_EQ(mentions(), before + 1);
        ASSERT_NE(startup.window(), nullptr);
        EXPECT_TRUE(startup.window()->isVisible());
        shutDown(startup);
    }
    test::runTask(database.close(), 10s);
}

TEST_F(TarloStartupRun, DeferredMaintenanceRunsAndShutdownWaitsForIt)
{
    TarloStartup startup(options(50ms));
    runToFirstScreen(startup);
    // The other tests of the fixture keep the delay of an hour, so they do not put this line into
    // the log.
    const auto finished = [] {
        const QList<LogEntry> infos = AppLogger::infoEntries();
        return std::any_of(infos.cbegin(), infos.cend(), [](const LogEntry& entry) {
            return entry.text.contains(QStringLiteral("Deferred database maintenance finished."));
        });
    };
    EXPECT_TRUE(test::waitUntil(finished, 20s)) << "the maintenance runs once its delay has passed";
    EXPECT_LT(shutDown(startup), 15'000);
}

TEST_F(TarloStartupRun, ADatabaseOfANewerReleaseGetsItsNoticeAndStaysUntouched)
{
    const QString support = applicationSupportDirectory();
    QDir().mkpath(support);
    const QString path = support + QStringLiteral("/tarlo.sqlite.sqlite");
    QProcess sqlite;
    // 150 is above the version this program reads up to. The table makes sure that there is
    // content the start-up could damage.
    sqlite.start(QStringLiteral("sqlite3"), {path, QStringLiteral("CREATE TABLE t(x); PRAGMA user_version = 150;")});
    ASSERT_TRUE(sqlite.waitForFinished(10'000));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    TarloStartup startup(options());
    runToFirstScreen(startup);
    // The notice is a regular end of the start-up: it finishes without a failure, but graph and
    // application state stay null.
    EXPECT_EQ(startup.newerDatabaseVersion(), 150);
    ASSERT_NE(startup.window(), nullptr);
    EXPECT_EQ(startup.window()->objectName(), QStringLiteral("newerDatabaseNotice"));
    QQuickItem* body = test::findItem(startup.window()->contentItem(), QStringLiteral("body"));
    ASSERT_NE(body, nullptr);
    QQuickItem* quit = test::findItem(startup.window()->contentItem(), QStringLiteral("quit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(QByteArray(quit->metaObject()->className()).startsWith("TarloButton"));
    saveScreenshot(startup.window(), QStringLiteral("newer-database-notice"));
    EXPECT_TRUE(body->property("text").toString().contains(
        QStringLiteral("(database version 150; this version reads up to %1)").arg(TarloDatabase::kSchemaVersion)))
        << body->property("text").toString().toStdString();
    EXPECT_EQ(startup.appState(), nullptr);
    EXPECT_EQ(startup.graph(), nullptr);
    shutDown(startup);

    // Read again only after the shutdown, so that a write at the very end would show as well.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// A second start-up in the same process (after the first one shut down)
// comes up as the first did, and its lifecycle listener replaces the
// first one's: one timeline entry per change of the application state.
TEST_F(TarloStartupRun, ALaterStartUpInTheSameProcessReplacesTheLifecycleListener)
{
    const auto lifecycleEntries = [] {
        // Timeline entries are written in the background, so the count waits for the writer to
        // become idle before it exports the text.
        test::runTask(AppLogger::startupTimeline().waitUntilIdle(), 10s);
        const QString text = test::runTask(AppLogger::startupTimeline().exportText(), 10s);
        return text.count(QStringLiteral("lifecycle"));
    };
    // The second run is the one that tells: if the first listener were still connected, the two
    // changes would add four entries instead of two.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        TarloStartup startup(options());
        runToFirstScreen(startup);
        ASSERT_NE(startup.window(), nullptr);
        EXPECT_NE(startup.window()->contentItem()->findChild<QQuickItem*>(QStringLiteral("tarloApp")), nullptr);
        const auto before = lifecycleEntries();
        // Emits the signal by hand, so the entries do not depend on what the window system does
        // with the focus. The application's real state does not change.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_EQ(lifecycleEntries(), before + 2);
        shutDown(startup);
    }
}

TEST_F(TarloStartupRun, AStopBeforeTheStartEndsAtOnce)
{
    TarloStartup startup(options());
    // Without a start there is nothing to wait for, hence the tight limit of two seconds; no
    // window may appear on the way.
    EXPECT_LT(shutDown(startup), 2000);
    EXPECT_EQ(startup.window(), nullptr);
}

} // namespace
} // namespace tarlo
