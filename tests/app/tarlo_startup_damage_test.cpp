// A damaged database met at start-up, through the path the program starts
// by: the repair screen in place of the application, the repair on the
// graph's own services, and the help it offers.

#include "tarlo_app_fixture.h"

#include "common/app_logger.h"
#include "database/daos/app_settings_dao.h"
#include "database/database_repair_controller.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/download_service.h"
#include "features/server/data/session_lifecycle_service.h"
#include "providers/download_cells.h"
#include "routing/router_view_model.h"
#include "support/logged_warnings.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Collected while the database is still readable, because SQLite may no longer answer these
// questions once a test has damaged the file.
struct PreparedDatabase {
    QString path;
    qint64 settingsRootPage = 0;
    qint64 pageSize = 0;
};

// A database as an earlier run left it, closed.
PreparedDatabase prepareDatabase()
{
    PreparedDatabase prepared;
    TarloDatabase database;
    runTask(database.ensureOpenedForCleanup());
    prepared.path = runTask(database.databaseFile());
    const auto [root, pageSize] = runTask(database.exclusive([](Connection& c) {
        // Every page into the main file, where the damage is made.
        c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // Both results are dereferenced unchecked, so the app_settings table must already exist
        // when this runs.
        return std::pair(*c.queryInt64(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'app_settings'")),
                         *c.queryInt64(QStringLiteral("PRAGMA page_size")));
    }));
    prepared.settingsRootPage = root;
    prepared.pageSize = pageSize;
    // Closed before the path is handed out, so that no open connection of this preparation is left
    // on the file when a test overwrites it.
    runTask(database.close());
    return prepared;
}

void overwrite(const QString& path, qint64 offset, qint64 length)
{
    // ReadWrite keeps the existing bytes, whereas WriteOnly alone would truncate the file and
    // leave nothing around the damaged range.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(offset));
    file.write(QByteArray(length, '\xff'));
}

// Creates missing parent folders and replaces an existing file. The bytes are flushed when the
// QFile is destroyed on return, so a script written here is complete before it is run.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A sign-out that waits for the test and then succeeds or fails.
class GatedSignOut : public SignOutService {
public:
    // Read after the gate opens, so it decides the outcome of a call that is already waiting.
    bool fails = false;
    int calls = 0;
    Completer<Unit> gate;

    QCoro::Task<void> signOut(bool) override
    {
        // Counted before the wait, which lets a test see that the sign-out has begun while it is
        // still held.
        ++calls;
        // The coroutine waits on its own local copy, so a test can assign a new gate to the member
        // for a later call.
        Completer<Unit> wait = gate;
        co_await wait.wait();
        if (fails) {
            throw std::runtime_error("keyring gone");
        }
    }
    QCoro::Task<void> waitForSignOut() override { co_return; }
};

// Takes a mark read before the action under test. The comparison is strict: with mark 7, entry 7
// is left out and entry 8 is the first returned.
QStringList warningsSince(qint64 seq)
{
    QStringList out;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > seq) {
            out << entry.text;
        }
    }
    return out;
}

// SetUp prepares a sound, closed database and does not start the application. Each test makes its
// damage next and only then calls startOnTheRepairScreen, since the damage has to be on disk when
// the program first opens the file.
class StartupDamage : public test::TarloAppWindow {
protected:
    void SetUp() override
    {
        signOutOverride_ = &signOut_;
        prepared_ = prepareDatabase();
        folder_ = QFileInfo(prepared_.path).absolutePath();
        // A downloaded song beside the database, used to show that the repair leaves the user's
        // files in place.
        download_ = folder_ + QStringLiteral("/permanent/audio/Ann/Song.mp3");
        writeFile(download_, "ID3 audio");
    }
    void TearDown() override
    {
        // A repair still held at the sign-out could not finish, so the gate opens before the
        // window is taken down. Tests that opened it themselves complete it a second time here.
        signOut_.gate.complete(Unit{});
        test::TarloAppWindow::TearDown();
    }

    void startOnTheRepairScreen(test::Engine engine = test::Engine::readyAtOnce)
    {
        start(engine);
        ASSERT_TRUE(waitUntil([&] { return state_->repairMode() && shown("databaseRepairScreen"); }, 20s));
        // The screen can be visible before the damage details have arrived. Callers dereference
        // lastDamage() directly, so this waits for both.
        ASSERT_TRUE(waitUntil([&] { return state_->repairScreen()->lastDamage().has_value(); }));
    }

    QQuickItem* repairButton() const { return find("repairButton"); }
    // Needs the repair screen to be showing, as the looked-up button is not checked for null.
    QString repairButtonText() const { return repairButton()->property("text").toString(); }

    // Tab onto Repair and press Enter, as a keyboard user does.
    void pressRepairByKeyboard()
    {
        // Key focus belongs to the active window, so activation is awaited before the first Tab.
        quickWindow_->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return quickWindow_->isActive(); }));
        // Tab until Repair has the focus (it is the first stop from nothing).
        for (int i = 0; i < 4 && quickWindow_->activeFocusItem() != repairButton(); ++i) {
            QTest::keyClick(quickWindow_, Qt::Key_Tab);
        }
        // On failure the message names the item that holds the focus instead.
        ASSERT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == repairButton(); }))
            << (quickWindow_->activeFocusItem() ? quickWindow_->activeFocusItem()->objectName().toStdString()
                                                : "no focus");
        QTest::keyClick(quickWindow_, Qt::Key_Return);
    }

    // Tries each way back: Escape, Alt+Left, the Back key, and the mouse back button both as a
    // window event and as a direct call on the state.
    void expectTheBackWaysAreRefused()
    {
        QTest::keyClick(quickWindow_, Qt::Key_Escape);
        QTest::keyClick(quickWindow_, Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(quickWindow_, Qt::Key_Back);
        QTest::mouseClick(quickWindow_, Qt::BackButton, {}, QPoint(20, 20));
        state_->pointerPressed(int(Qt::BackButton));
        // Nothing is expected to change, so there is no condition to wait for; the pause gives a
        // wrong navigation time to show.
        QTest::qWait(100);
        EXPECT_TRUE(state_->repairMode());
        EXPECT_TRUE(shown("databaseRepairScreen"));
    }

    // Repairing… while the sign-out waits, then sign-in on a fresh database.
    void expectTheRepairToEndOnSignIn()
    {
        // The count runs over the whole test, so an earlier failed press must not have reached the
        // sign-out.
        ASSERT_TRUE(waitUntil([&] { return signOut_.calls == 1; }));
        EXPECT_EQ(repairButtonText(), QStringLiteral("Repairing…"));
        EXPECT_FALSE(repairButton()->isEnabled());
        EXPECT_TRUE(shown("repairSpinner"));
        EXPECT_FALSE(find("getHelpButton")->isEnabled());
        grab(QStringLiteral("repairing"));
        // The busy state lasts only while the sign-out is held, so everything about it is checked
        // before this line.
        signOut_.gate.complete(Unit{});
        ASSERT_TRUE(waitUntil([&] { return !state_->repairMode() && shown("loginPage"); }, 20s))
            << state_->router()->location().toStdString();
        EXPECT_EQ(ui_->repair().status(), DatabaseRepairStatus::idle);
        // The damaged file must have been set aside with content, not deleted.
        EXPECT_TRUE(QFileInfo(prepared_.path + QStringLiteral(".corrupt")).size() > 0);
        EXPECT_TRUE(QFile::exists(prepared_.path + QStringLiteral(".readopt")));
        EXPECT_TRUE(QFile::exists(download_));
        // The fresh database answers.
        AppSettingsDao settings(graph_->database());
        // A write to the settings table proves more than a database that merely opens.
        EXPECT_NO_THROW(runTask(settings.setThemeMode(QStringLiteral("dark"))));
    }

    GatedSignOut signOut_;
    PreparedDatabase prepared_;
    QString folder_;
    QString download_;
};

TEST_F(StartupDamage, AnOverwrittenHeaderIsRepairedFromTheKeyboardDespiteAFailingSignOut)
{
    // The first 100 bytes of an SQLite file are its header. Without the magic string there, SQLite
    // reports SQLITE_NOTADB, code 26, as early as the open stage.
    overwrite(prepared_.path, 0, 100);
    startOnTheRepairScreen();
    EXPECT_EQ(state_->repairScreen()->lastDamage()->code, 26);
    EXPECT_EQ(state_->repairScreen()->lastDamage()->stage, QStringLiteral("open"));
    EXPECT_EQ(repairButtonText(), QStringLiteral("Repair"));
    grab(QStringLiteral("repair-screen"));
    expectTheBackWaysAreRefused();

    // A sign-out that fails is noted and the repair goes on.
    signOut_.fails = true;
    const qint64 before = ::tarlo::test::lastWarningMark();
    pressRepairByKeyboard();
    expectTheRepairToEndOnSignIn();
    // The whole entry has to match, so the log names the exception's type and leaves out its
    // message, "keyring gone".
    EXPECT_TRUE(warningsSince(before).contains(QStringLiteral("Repair sign-out failed: std::runtime_error.")))
        << warningsSince(before).join(u'\n').toStdString();
}

TEST_F(StartupDamage, AnOverwrittenSettingsPageFailsWhileTheFileIsGoneAndRepairsOnTheNextPress)
{
    // SQLite numbers pages from 1. With root page 5 and 4096-byte pages, the damage starts at 4 *
    // 4096 = 16384 and covers exactly that page.
    overwrite(prepared_.path, (prepared_.settingsRootPage - 1) * prepared_.pageSize, prepared_.pageSize);
    startOnTheRepairScreen();
    // The header is intact, so opening succeeds and the damage appears only when a query reads the
    // page, as SQLITE_CORRUPT, code 11.
    EXPECT_EQ(state_->repairScreen()->lastDamage()->code, 11);
    EXPECT_EQ(state_->repairScreen()->lastDamage()->stage, QStringLiteral("query"));

    // The file cannot be checked (another program moved it away): the repair
    // stops, says so, and Repair can be pressed again.
    const QString away = prepared_.path + QStringLiteral(".away");
    ASSERT_TRUE(QFile::rename(prepared_.path, away));
    // Opened in advance so that a sign-out reached by mistake would not hang the repair; the zero
    // call count below then shows that the repair stopped before it.
    signOut_.gate.complete(Unit{});
    pressRepairByKeyboard();
    ASSERT_TRUE(waitUntil([&] { return ui_->repair().status() == DatabaseRepairStatus::failed; }, 20s));
    EXPECT_TRUE(waitUntil([&] { return shown("repairFailedText"); }));
    EXPECT_TRUE(shown("databaseRepairScreen"));
    EXPECT_TRUE(repairButton()->isEnabled());
    EXPECT_EQ(signOut_.calls, 0);
    grab(QStringLiteral("repair-failed"));

    ASSERT_TRUE(QFile::rename(away, prepared_.path));
    // The old gate is already complete. A closed one is needed to hold the second repair in its
    // busy state for the checks that follow.
    signOut_.gate = Completer<Unit>();
    pressRepairByKeyboard();
    expectTheRepairToEndOnSignIn();
}

TEST_F(StartupDamage, GetHelpCopiesTheDetailsAndOpensTheDataFolderAsOneArgument)
{
    // The desktop's opener, replaced for the test: it writes its arguments down.
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("args.txt"));
    const QString opener = bin.filePath(QStringLiteral("xdg-open"));
    // The script records the argument count first and then each argument on its own line, so a
    // folder path split at a space would show as a count above 1.
    writeFile(opener, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1'\n").arg(record).toUtf8());
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Put in front of the existing PATH so that this xdg-open is found before the desktop's own.
    qputenv("PATH", bin.path().toUtf8() + ':' + path);

    for (const char* name : {".corrupt", ".corrupt.1", ".corrupt-wal"}) {
        writeFile(prepared_.path + QLatin1String(name), "old copy");
    }
    overwrite(prepared_.path, 0, 100);
    startOnTheRepairScreen();
    // Text left on the clipboard earlier must not pass for the copied details.
    QGuiApplication::clipboard()->clear();
    QMetaObject::invokeMethod(find("getHelpButton"), "clicked");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(record); }, 10s));
    // The environment belongs to the whole test process, so PATH is restored once the opener has
    // run.
    qputenv("PATH", path);

    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Tarlo database damage"));
    EXPECT_EQ(lines[1], QStringLiteral("code 26, found while opening"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("at "))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("platform: "))) << lines[3].toStdString();
    // Three files were written, but the -wal file accompanies a copy and does not count as one,
    // which leaves .corrupt and .corrupt.1.
    EXPECT_EQ(lines[4], QStringLiteral("earlier damaged copies: 2"));
    EXPECT_EQ(state_->repairScreen()->notice(), QStringLiteral("Details copied"));
    EXPECT_TRUE(shown("repairNotice"));

    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList written = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(written, (QStringList{QStringLiteral("1"), QDir::cleanPath(folder_)}));
}

// While the repair screen shows, neither playback start-up nor the
// downloads keep going against the damaged file; after the repair both
// start again on the new one.
TEST_F(StartupDamage, PlaybackStartUpAndDownloadsWaitWhileTheRepairScreenShows)
{
    overwrite(prepared_.path, 0, 100);
    startOnTheRepairScreen(test::Engine::failing);
    // The stops asked for when the screen came have ended.
    test::runTask(ui_->settle());
    EXPECT_FALSE(bootstrap_->hasRetryPending());
    EXPECT_FALSE(bootstrap_->isAttemptInFlight());
    EXPECT_EQ(bootstrap_->state().status, AudioBootstrapStatus::failed);
    // This text marks a deliberate stop, as opposed to a failure reported by the failing engine.
    EXPECT_EQ(bootstrap_->state().message, QStringLiteral("Playback initialization was stopped."));
    DownloadService& downloads = graph_->downloads().downloadService();
    EXPECT_TRUE(downloads.isStopped());
    // Taken after start-up has stopped, so a higher number later can only come from a new attempt.
    const int attempts = bootstrap_->attemptCounter();

    // Opened beforehand, since this test has no interest in the busy state and lets the repair run
    // straight through.
    signOut_.gate.complete(Unit{});
    state_->repairScreen()->repair();
    ASSERT_TRUE(waitUntil([&] { return !state_->repairMode() && shown("loginPage"); }, 20s));
    test::runTask(ui_->settle());
    EXPECT_GT(bootstrap_->attemptCounter(), attempts);
    // The reference was taken before the repair, so the same service object has to live through it
    // and be started again in place.
    EXPECT_TRUE(waitUntil([&] { return !downloads.isStopped(); }));
}

} // namespace
} // namespace tarlo
