// The window controller on a real QWindow and the screens of the offscreen
// platform. Screen layouts other than the default one need a process of
// their own (the platform reads its screens once): those cases run this
// binary again with "offscreen:configfile=".

#include <gtest/gtest.h>

#include "common/ordered_json.h"
#include "routing/desktop_window_controller.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace tarlo {
namespace {

// A file that cannot be opened is recorded as a failure with its path, but the helper goes on:
// readAll then returns nothing and the parser gets an empty text.
OrderedJson readJson(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return parseOrderedJsonUtf8(file.readAll().toStdString());
}

// The adapter keeps the address of the window, so the window is declared first and destroyed last.
// The controllers made here hold raw pointers to the adapters in this object, so each test
// declares its controller after the RealWindow and lets it die before it.
struct RealWindow {
    QWindow window;
    QuickWindowAdapter port{&window};
    ScreenDisplayAdapter screens;

    std::unique_ptr<DesktopWindowController> controller(const QString& stateFile)
    {
        DesktopWindowController::Options options;
        // No platform name is set here, unlike in the tests with a fake window, so the session
        // variables of the process and the running platform are what the controller has to go by.
        options.stateFile = stateFile;
        options.window = &port;
        options.displays = &screens;
        return std::make_unique<DesktopWindowController>(options);
    }
};

// Sets one environment variable for a scope and puts the earlier state back at its end. The tests
// create these before the window and the controller, so the value holds for as long as either of
// them lives.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const QByteArray& value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , old_(qgetenv(name))
    {
        // Runs after the member initialisers, which have read the old value by then; the other way
        // round the override would restore itself.
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        // A variable that was not set is removed again instead of being set to an empty text,
        // because code that asks whether a variable is set sees a difference between the two.
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    // Not copied: the text must outlive the object, which string literals do.
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(DesktopWindowOnQWindow, AWaylandSessionKeepsTheWindowOffTopEvenThroughAnotherPlatform)
{
    // The session says Wayland while the window runs on another platform
    // plugin (as on XWayland): the compositor keeps nothing above.
    EnvironmentOverride session("XDG_SESSION_TYPE", "wayland");
    EnvironmentOverride display("WAYLAND_DISPLAY", "wayland-0");
    QTemporaryDir dir;
    RealWindow real;
    auto controller = real.controller(dir.filePath(QStringLiteral("window_state.json")));
    controller->initialize();
    EXPECT_FALSE(controller->supportsMiniAlwaysOnTop());
    controller->setMiniPlayerActive(true);
    controller->setMiniAlwaysOnTop(true);
    // Both calls above ask for a window on top, so the missing flag shows that the request was
    // dropped and not merely never made.
    EXPECT_FALSE(real.window.flags().testFlag(Qt::WindowStaysOnTopHint));
    controller->setMiniPlayerActive(false);
}

TEST(DesktopWindowOnQWindow, AnX11SessionKeepsTheMiniPlayerOnTop)
{
    EnvironmentOverride session("XDG_SESSION_TYPE", "x11");
    // Blanks a value inherited from the desktop the tests are started on; otherwise the result
    // could differ from machine to machine.
    EnvironmentOverride display("WAYLAND_DISPLAY", "");
    QTemporaryDir dir;
    RealWindow real;
    auto controller = real.controller(dir.filePath(QStringLiteral("window_state.json")));
    controller->initialize();
    EXPECT_TRUE(controller->supportsMiniAlwaysOnTop());
    controller->setMiniPlayerActive(true);
    controller->setMiniAlwaysOnTop(true);
    EXPECT_TRUE(real.window.flags().testFlag(Qt::WindowStaysOnTopHint));
    controller->setMiniPlayerActive(false);
    EXPECT_FALSE(real.window.flags().testFlag(Qt::WindowStaysOnTopHint));
    // Leaving the mini player takes the flag off the window but keeps the choice: the file still
    // says true, ready for the next time.
    EXPECT_EQ(readJson(dir.filePath(QStringLiteral("window_state.json")))["miniAlwaysOnTop"], true);
}

TEST(DesktopWindowOnQWindow, AMaximisedWindowComesBackMaximisedFromTheMiniPlayer)
{
    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("window_state.json"));
    RealWindow real;
    auto controller = real.controller(stateFile);
    controller->initialize();
    ASSERT_TRUE(real.window.isVisible());
    // Taken before the window is maximised. The comparison further down then shows that neither
    // the maximised geometry nor the 720 x 405 of the mini player was stored as the normal bounds.
    const QRectF normal = controller->state().normalBounds.value_or(QRectF());
    real.window.showMaximized();
    ASSERT_TRUE(test::waitUntil([&] { return real.window.windowStates().testFlag(Qt::WindowMaximized); }));

    controller->setMiniPlayerActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return real.window.geometry().size() == QSize(720, 405); }))
        << real.window.geometry().width() << "x" << real.window.geometry().height();
    EXPECT_FALSE(real.window.windowStates().testFlag(Qt::WindowMaximized));
    // The window itself is no longer maximised at this point, so the way back depends on this
    // remembered flag alone.
    EXPECT_TRUE(controller->state().normalWasMaximized);
    EXPECT_EQ(controller->state().normalBounds, normal);

    controller->setMiniPlayerActive(false);
    ASSERT_TRUE(test::waitUntil([&] { return real.window.windowStates().testFlag(Qt::WindowMaximized); }));
    const OrderedJson saved = readJson(stateFile);
    EXPECT_EQ(saved["normalWasMaximized"], true);
    EXPECT_EQ(saved["activeMode"], "desktop");

    // Closing saves once more and lets the window go.
    real.window.close();
    EXPECT_TRUE(test::waitUntil([&] { return !real.window.isVisible(); }));
    EXPECT_EQ(readJson(stateFile)["version"], 3);
}

// The child side: run only inside a process started by the test below.
TEST(DesktopWindowScreensChild, Run)
{
    // This variable is also the switch: in an ordinary run of the whole binary it is not set, and
    // the test skips itself.
    const QString stateFile = qEnvironmentVariable("TARLO_WINDOW_CHILD_STATE");
    if (stateFile.isEmpty()) {
        GTEST_SKIP() << "runs as a child process only";
    }
    const QString step = qEnvironmentVariable("TARLO_WINDOW_CHILD_STEP");
    RealWindow real;
    auto controller = real.controller(stateFile);
    controller->initialize();
    ASSERT_TRUE(real.window.isVisible());
    // The two steps run in separate processes and share only the state file: "move" leaves a
    // rectangle in it, and the other step starts from that rectangle.
    if (step == QLatin1String("move")) {
        // Two screens: the user drags the window onto the second one.
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        // The first screen ends at x = 1920, so 2100 lies on the second. The window fits there
        // whole: 2100 + 1000 = 3100 is below 1920 + 1600 = 3520, and 150 + 700 = 850 is below 900.
        real.window.setGeometry(QRect(2100, 150, 1000, 700));
        ASSERT_TRUE(test::waitUntil([&] { return real.window.geometry().topLeft() == QPoint(2100, 150); }));
        // Saves by a direct call, so that the test need not wait for a save of the controller's
        // own before the process ends.
        controller->persistState(QStringLiteral("debounced"));
        EXPECT_EQ(controller->state().normalBounds, QRectF(2100, 150, 1000, 700));
    } else {
        // One screen left: the window comes back onto it, whole.
        ASSERT_EQ(QGuiApplication::screens().size(), 1);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(test::waitUntil([&] { return area.contains(real.window.geometry()); }))
            << real.window.geometry().x() << "," << real.window.geometry().y();
        // Only the position may change: a window of 1000 x 700 fits the remaining screen, so there
        // is no reason to shrink it.
        EXPECT_EQ(real.window.geometry().size(), QSize(1000, 700));
    }
}

// Each test gets one temporary directory, and every child started by that test uses the same state
// file in it. That is how one run sees what the run before it saved.
class DesktopWindowScreens : public testing::Test {
protected:
    QTemporaryDir dir;

    // Returns the child's exit code, which is 0 when its test passed, or -1 when it crashed. The
    // screens are JSON objects joined by commas, without the brackets around them.
    int runChild(const char* step, const QByteArray& screens)
    {
        const QString config = dir.filePath(QString::fromLatin1(step) + QStringLiteral(".json"));
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"synchronousWindowSystemEvents":true,"screens":[)" + screens + "]}");
        file.close();
        // Starts from a copy of the parent's environment, so the child differs in the three
        // variables set below and keeps the rest, such as library paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("TARLO_WINDOW_CHILD_STATE"), dir.filePath(QStringLiteral("window_state.json")));
        env.insert(QStringLiteral("TARLO_WINDOW_CHILD_STEP"), QString::fromLatin1(step));
        QProcess child;
        child.setProcessEnvironment(env);
        // The child writes straight to the parent's output, so its own failure messages show up
        // next to the bare exit code.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DesktopWindowScreensChild.Run")});
        EXPECT_TRUE(child.waitForFinished(60000));
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
};

TEST_F(DesktopWindowScreens, ARectangleSavedOnAGoneScreenOpensOnTheRemainingOne)
{
    const QByteArray first = R"({"name":"first","x":0,"y":0,"width":1920,"height":1080})";
    const QByteArray second = R"({"name":"second","x":1920,"y":0,"width":1600,"height":900})";
    // An ASSERT, because without a successful first run there is no saved rectangle for the second
    // one to bring back.
    ASSERT_EQ(runChild("move", first + "," + second), 0);
    const OrderedJson saved = readJson(dir.filePath(QStringLiteral("window_state.json")));
    EXPECT_EQ(saved["normalBounds"]["x"], 2100.0);
    ASSERT_EQ(runChild("one", first), 0);
    const OrderedJson again = readJson(dir.filePath(QStringLiteral("window_state.json")));
    // 1000 is the width of the window, so the saved x may be 920 at most. The old 2100 would put
    // the right edge at 3100, far outside the one screen left.
    EXPECT_LE(again["normalBounds"]["x"].get<double>() + 1000, 1920);
}

} // namespace
} // namespace tarlo
