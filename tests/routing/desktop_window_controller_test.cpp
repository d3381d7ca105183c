/*
 * Drives the window controller over a fake window and fake displays, and checks where it places
 * the window, how it switches between Desktop View and the Mini Player, and what it saves. A
 * typical test writes a state file, makes a controller and calls initialize(), then alters the
 * fake's fields or emits its signals and compares the rectangle, the controller's state and the
 * saved JSON. The file, the fakes and the environment belong to the fixture, so a second
 * controller in one test starts from what the first left behind. The bounds rules and the record's
 * JSON form are tested without a controller, and the closing tests run the adapter on a real
 * QWindow.
 */
#include <gtest/gtest.h>

#include "fake_window_adapters.h"
#include "common/app_logger.h"
#include "routing/desktop_window_controller.h"
#include "support/event_flush.h"
#include "support/file_size_limit.h"
#include "support/task_runner.h"
#include "support/logged_warnings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace tarlo {
namespace {

using namespace desktop_window;
using test::FakeDisplays;
using test::FakeWindow;

class WindowController : public testing::Test {
protected:
    // Removed with the fixture. The "support" folder inside it does not exist at first, so in
    // tests that write no state file the controller's own save has to create it.
    QTemporaryDir dir;
    // The controller gets plain pointers to the window and the displays. They are fixture members
    // and the controllers are locals of the tests, so the fakes live longer.
    FakeWindow window;
    FakeDisplays displays;
    QString stateFile() const { return dir.filePath(QStringLiteral("support/window_state.json")); }

    // The session's environment: an X11 session unless a test says otherwise.
    QHash<QByteArray, QByteArray> environment{{"XDG_SESSION_TYPE", "x11"}};

    // The environment is looked up through the fixture at the time of each call, not copied, and a
    // name that is not set gives an empty value. Tests therefore set it before they make the
    // controller.
    std::unique_ptr<DesktopWindowController> make(QString platform = QStringLiteral("xcb"))
    {
        DesktopWindowController::Options options;
        options.stateFile = stateFile();
        options.window = &window;
        options.displays = &displays;
        options.platformName = std::move(platform);
        options.environment = [this](const char* name) { return environment.value(QByteArray(name)); };
        return std::make_unique<DesktopWindowController>(options);
    }

    // Replaces any earlier file. The QFile closes on return, so the text is on disk before a
    // controller reads it. A failed assertion leaves only this helper, not the calling test.
    void writeState(const QByteArray& text)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("support")));
        QFile file(stateFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    OrderedJson savedJson()
    {
        QFile file(stateFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return parseOrderedJsonUtf8(file.readAll().toStdString());
    }
};

TEST(WindowBounds, NormalisationAndFits)
{
    // Desktop bounds have a minimum size: 700 x 500 grows to 800 x 600 and keeps its corner. Mini
    // Player bounds have a fixed size, so the larger 900 x 500 comes down to 720 x 405.
    EXPECT_EQ(normalizeNormalBounds(QRectF(40, 30, 700, 500)), QRectF(40, 30, 800, 600));
    EXPECT_EQ(normalizeNormalBounds(std::nullopt), QRectF(0, 0, 1200, 760));
    EXPECT_EQ(normalizeMiniBounds(QRectF(10, 10, 900, 500)), QRectF(10, 10, 720, 405));
    EXPECT_EQ(normalizeMiniBounds(std::nullopt), QRectF(0, 0, 720, 405));
    // The limits are inclusive and one pixel less in a single direction is enough to fail.
    EXPECT_FALSE(fitsDesktopView({799, 600}));
    EXPECT_TRUE(fitsDesktopView({800, 600}));
    EXPECT_TRUE(fitsMiniPlayer({560, 360}));
    EXPECT_FALSE(fitsMiniPlayer({559, 360}));
}

TEST(WindowStateRecord, ReadsOlderFilesAndRejectsMistypedOnes)
{
    // With no version key the file counts as version 1, whose rectangle sits at the top level and
    // becomes the normal bounds.
    const auto v1 = DesktopWindowStateRecord::fromJson(parseOrderedJson(QStringLiteral(
        R"({"x":10,"y":20,"width":1000,"height":700})")));
    EXPECT_EQ(v1.version, 1);
    EXPECT_EQ(v1.normalBounds, QRectF(10, 20, 1000, 700));
    EXPECT_EQ(v1.activeMode, DesktopWindowMode::desktop);

    // Version 2 used other names: "focusPlayer" and "focusBounds" are read as the Mini Player and
    // its bounds.
    const auto v2 = DesktopWindowStateRecord::fromJson(parseOrderedJson(QStringLiteral(
        R"({"version":2,"activeMode":"focusPlayer","focusBounds":{"x":5,"y":6,"width":720,"height":405}})")));
    EXPECT_EQ(v2.activeMode, DesktopWindowMode::miniPlayer);
    EXPECT_EQ(v2.miniBounds, QRectF(5, 6, 720, 405));

    // An unusable rectangle is dropped by itself; the rest of the record is still read.
    const auto zeroWidth = DesktopWindowStateRecord::fromJson(parseOrderedJson(QStringLiteral(
        R"({"version":3,"normalBounds":{"x":0,"y":0,"width":0,"height":500},"miniAlwaysOnTop":true})")));
    EXPECT_FALSE(zeroWidth.normalBounds);
    EXPECT_TRUE(zeroWidth.miniAlwaysOnTop);

    // A field of the wrong type throws, while JSON that is not an object at all gives the default
    // record without an error.
    EXPECT_THROW(DesktopWindowStateRecord::fromJson(parseOrderedJson(QStringLiteral(R"({"version":"3"})"))),
                 JsonFormatException);
    EXPECT_EQ(DesktopWindowStateRecord::fromJson(parseOrderedJson(QStringLiteral("[1,2]"))),
              DesktopWindowStateRecord{});

    // Writing always uses the current layout: a record read as version 1 goes out as version 3.
    // Missing bounds are written as null and coordinates as decimals.
    DesktopWindowStateRecord record = v1;
    EXPECT_EQ(dumpOrderedJson(record.toJson()),
              QStringLiteral(R"({"version":3,"activeMode":"desktop","normalBounds":{"x":10.0,"y":20.0,"width":1000.0,)"
                             R"("height":700.0},"normalWasMaximized":false,"miniBounds":null,"miniAlwaysOnTop":false})"));
}

// What a state file opens as on a 1920 x 1040 work area.
TEST_F(WindowController, StateFilesOpenAtTheirFittedRectangle)
{
    // "opens" is the fake's rectangle after the start, "centred" whether centring was asked for,
    // and "parseWarning" whether the log must report a failed parse.
    struct Case {
        const char* name;
        const char* file;
        QRectF opens;
        bool centred;
        bool parseWarning;
    };
    // The fake counts a centring request without moving its rectangle. A truly centred window
    // would be at 360, 140 on this area; here it still reads 0, 0.
    const QRectF centredDefault(0, 0, 1200, 760);
    // Two kinds of bad input part ways. A version given as text fails the whole parse and is
    // logged, while a width or x out of range only loses the rectangle and opens the default with
    // no warning. A huge version is still a number, so that file's rectangle is used.
    const Case cases[] = {
        {"version 1", R"({"x":10,"y":20,"width":1000,"height":700})", QRectF(10, 20, 1000, 700), false, false},
        {"version 2 focus player", R"({"version":2,"activeMode":"focusPlayer","focusBounds":{"x":5,"y":6,"width":720,"height":405}})",
         centredDefault, true, false},
        {"version as text", R"({"version":"3","normalBounds":{"x":10,"y":20,"width":1000,"height":700}})", centredDefault,
         true, true},
        {"width 0", R"({"version":3,"normalBounds":{"x":0,"y":0,"width":0,"height":500}})", centredDefault, true, false},
        {"640 x 480", R"({"version":3,"normalBounds":{"x":40,"y":50,"width":640,"height":480}})", QRectF(40, 50, 800, 600),
         false, false},
        {"width 1e308", R"({"version":3,"normalBounds":{"x":0,"y":0,"width":1e308,"height":700}})", centredDefault, true,
         false},
        {"width -5", R"({"version":3,"normalBounds":{"x":0,"y":0,"width":-5,"height":700}})", centredDefault, true, false},
        {"x 1e308", R"({"version":3,"normalBounds":{"x":1e308,"y":0,"width":900,"height":700}})", centredDefault, true,
         false},
        {"version 1e308", R"({"version":1e308,"normalBounds":{"x":10,"y":20,"width":1000,"height":700}})",
         QRectF(10, 20, 1000, 700), false, false},
        // Never shrunk: it starts at the area's left and top edges.
        {"larger than the display", R"({"version":3,"normalBounds":{"x":100,"y":100,"width":4000,"height":3000}})",
         QRectF(0, 0, 4000, 3000), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeState(c.file);
        // No case opens at this rectangle, so one left over from the case before, or never set,
        // cannot pass for a result.
        window.rect = QRectF(100, 100, 1000, 700);
        window.centred = 0;
        // The log is shared by the cases. Only entries numbered after this mark belong to the
        // present start.
        const qint64 before = ::tarlo::test::lastWarningMark();
        auto controller = make();
        controller->initialize();
        QStringList warnings;
        for (const LogEntry& entry : AppLogger::warningEntries()) {
            if (entry.seq > before) {
                warnings.append(entry.text);
            }
        }
        EXPECT_EQ(window.rect, c.opens);
        EXPECT_EQ(window.centred, c.centred ? 1 : 0);
        EXPECT_EQ(controller->mode(), DesktopWindowMode::desktop);
        EXPECT_EQ(!warnings.filter(QStringLiteral("Failed to parse desktop window state. ")).isEmpty(), c.parseWarning);
        // Every start writes the file back: version 3 and the six keys in order.
        const OrderedJson saved = savedJson();
        std::vector<std::string> keys;
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            keys.push_back(it.key());
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"version", "activeMode", "normalBounds", "normalWasMaximized",
                                                  "miniBounds", "miniAlwaysOnTop"}));
        EXPECT_EQ(saved["version"], 3);
    }
}

// A display smaller than the window moves it to the area's left and top
// edges at its own size; the mini player is always 720 x 405.
TEST_F(WindowController, ASmallDisplayMovesTheWindowAndNeverShrinksIt)
{
    struct Case {
        QRectF workArea;
        QRectF desktop;
        QRectF mini;
    };
    // The Mini Player is saved at 900, 900. On 1024 x 700 the furthest corner that fits is 1024 -
    // 720 = 304 and 700 - 405 = 295. On 700 x 500 the same sum gives x = -20, so the left edge
    // wins with 0. On the second display x = 900 lies left of the area and becomes 1920, and y
    // becomes 40 + 700 - 405 = 335.
    const Case cases[] = {
        {QRectF(0, 0, 1024, 700), QRectF(0, 0, 1600, 1000), QRectF(304, 295, 720, 405)},
        {QRectF(0, 0, 700, 500), QRectF(0, 0, 1600, 1000), QRectF(0, 95, 720, 405)},
        {QRectF(0, 0, 500, 300), QRectF(0, 0, 1600, 1000), QRectF(0, 0, 720, 405)},
        // A second display's area: the edges are its own.
        {QRectF(1920, 40, 1000, 700), QRectF(1920, 40, 1600, 1000), QRectF(1920, 335, 720, 405)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workArea.width());
        writeState(R"({"version":3,"normalBounds":{"x":300,"y":200,"width":1600,"height":1000},)"
                   R"("miniBounds":{"x":900,"y":900,"width":720,"height":405}})");
        // One display only, so the fit cannot pick another area.
        displays.list = {DisplayInfo{c.workArea.size(), c.workArea}};
        auto controller = make();
        controller->initialize();
        EXPECT_EQ(window.rect, c.desktop);
        controller->setMiniPlayerActive(true);
        EXPECT_EQ(window.rect, c.mini);
    }
}

TEST_F(WindowController, OnWaylandTheSavedPositionIsKept)
{
    writeState(R"({"version":3,"normalBounds":{"x":300,"y":200,"width":1000,"height":700}})");
    auto controller = make(QStringLiteral("wayland"));
    controller->initialize();
    // The compositor places the window and reports no position of its own.
    window.rect = QRectF(0, 0, 1100, 720);
    controller->persistState(QStringLiteral("debounced"));
    // The size comes from the window and the position from the file. Saving the reported 0, 0
    // would lose the user's 300, 200.
    EXPECT_EQ(controller->state().normalBounds, QRectF(300, 200, 1100, 720));
    // A switch records the desktop rectangle as well and has to follow the same rule as the timed
    // save.
    controller->setMiniPlayerActive(true);
    EXPECT_EQ(controller->state().normalBounds, QRectF(300, 200, 1100, 720));
    // An X11 session reports the position and it is saved as it is.
    auto x11 = make(QStringLiteral("xcb"));
    x11->initialize();
    window.rect = QRectF(0, 0, 1100, 720);
    x11->persistState(QStringLiteral("debounced"));
    EXPECT_EQ(x11->state().normalBounds, QRectF(0, 0, 1100, 720));
}

TEST_F(WindowController, StartsInDesktopViewAtTheFittedSavedRectangle)
{
    // After growing to 800 x 600 the window would end at 2300, 1500, beyond the 1920 x 1040 area,
    // so the corner moves to 1920 - 800 = 1120 and 1040 - 600 = 440.
    writeState(R"({"version":3,"activeMode":"miniPlayer","normalBounds":{"x":1500,"y":900,"width":640,"height":480},)"
               R"("miniBounds":{"x":30,"y":40,"width":720,"height":405},"miniAlwaysOnTop":true})");
    auto controller = make();
    controller->initialize();
    EXPECT_EQ(controller->mode(), DesktopWindowMode::desktop);
    // 640 x 480 grows to 800 x 600 and moves back onto the display.
    EXPECT_EQ(window.rect, QRectF(1120, 440, 800, 600));
    EXPECT_EQ(window.centred, 0);
    EXPECT_TRUE(window.preventClose);
    // The window's minimum is the Mini Player's limit, not Desktop View's 800 x 600. That lets a
    // user shrink the window far enough to be offered the Mini Player.
    EXPECT_EQ(window.minimum, QSizeF(560, 360));
    EXPECT_TRUE(controller->miniAlwaysOnTop());
    // The start has already replaced the file: the mode is now desktop, but the Mini Player's
    // rectangle stays for a later switch.
    const OrderedJson saved = savedJson();
    EXPECT_EQ(saved["version"], 3);
    EXPECT_EQ(saved["activeMode"], "desktop");
    EXPECT_EQ(saved["miniBounds"]["x"], 30.0);
}

TEST_F(WindowController, AnUnreadableFileGivesTheCentredDefault)
{
    // Not JSON at all, so the parser fails before any field is read. The start must go on
    // regardless.
    writeState("{not json");
    auto controller = make();
    controller->initialize();
    EXPECT_EQ(window.rect, QRectF(0, 0, 1200, 760));
    EXPECT_EQ(window.centred, 1);
}

TEST_F(WindowController, MiniPlayerRoundTripKeepsTheDesktopRectangleAndMaximisedState)
{
    auto controller = make();
    controller->initialize();
    window.rect = QRectF(50, 60, 1300, 800);
    window.maximized = true;
    // The maximised state has to be noted before the window is taken out of it, or the way back
    // could not restore it.
    controller->setMiniPlayerActive(true);
    EXPECT_EQ(controller->mode(), DesktopWindowMode::miniPlayer);
    EXPECT_EQ(window.rect.size(), QSizeF(720, 405));
    EXPECT_FALSE(window.maximized);
    EXPECT_TRUE(controller->state().normalWasMaximized);
    EXPECT_EQ(controller->state().normalBounds, QRectF(0, 0, 1200, 760)); // the earlier one, not the maximised one
    window.rect = QRectF(200, 210, 900, 500); // resized by hand
    controller->setMiniPlayerActive(false);
    EXPECT_EQ(controller->mode(), DesktopWindowMode::desktop);
    EXPECT_TRUE(window.maximized);
    // The move by hand is kept and the resize is not: 900 x 500 at 200, 210 is stored as 720 x 405
    // at the same corner.
    EXPECT_EQ(controller->state().miniBounds, QRectF(200, 210, 720, 405));
    EXPECT_EQ(savedJson()["activeMode"], "desktop");
}

TEST_F(WindowController, LeavingTheMiniPlayerNeedsADisplayThatHoldsDesktopView)
{
    // Wide enough at 1024, but 576 is below the 600 that Desktop View needs in height.
    displays.list = {DisplayInfo{{1024, 576}, QRectF(0, 0, 1024, 576)}};
    auto controller = make();
    controller->initialize();
    controller->setMiniPlayerActive(true);
    EXPECT_FALSE(controller->canHoldDesktopView());
    // The request is refused and the mode stays. Entering the Mini Player on the same display was
    // not held back.
    controller->setMiniPlayerActive(false);
    EXPECT_EQ(controller->mode(), DesktopWindowMode::miniPlayer);
}

// The window's steps are told in the info log: the start, in Desktop View
// even when the file last saw the Mini Player, and each switch that moved
// the window; a switch to the mode already shown tells nothing.
TEST_F(WindowController, EachWindowStepIsToldInTheInfoLog)
{
    // Keeps only this controller's lines, so messages from other parts of the program cannot upset
    // the exact lists.
    const QString prefix = QStringLiteral("[DESKTOP_WINDOW] ");
    const QString retained = QStringLiteral("[DESKTOP_WINDOW] starting in Desktop View; retained Mini Player state "
                                            "is used only for a later user-initiated switch.");
    writeState(R"({"version":2,"activeMode":"focusPlayer","focusBounds":{"x":30,"y":40,"width":720,"height":405}})");
    // Taken before the controller is made, so that nothing from the start is missed.
    qint64 mark = test::lastInfoMark();
    auto controller = make();
    controller->initialize();
    EXPECT_EQ(test::infosAfter(mark, prefix),
              QStringList({retained, QStringLiteral("[DESKTOP_WINDOW] initialized mode=desktop")}));

    mark = test::lastInfoMark();
    controller->setMiniPlayerActive(true);
    // The second request finds the mode already shown; the list below has one entry for the two
    // calls.
    controller->setMiniPlayerActive(true);
    EXPECT_EQ(test::infosAfter(mark, prefix), QStringList({QStringLiteral("[DESKTOP_WINDOW] entered Mini Player")}));
    EXPECT_EQ(window.rect.topLeft(), QPointF(30, 40)) << "the older file's Mini Player rectangle";

    mark = test::lastInfoMark();
    controller->setMiniPlayerActive(false);
    EXPECT_EQ(test::infosAfter(mark, prefix), QStringList({QStringLiteral("[DESKTOP_WINDOW] restored Desktop View")}));

    // A file last written in Desktop View starts without the retained line.
    controller.reset();
    mark = test::lastInfoMark();
    auto again = make();
    again->initialize();
    EXPECT_EQ(test::infosAfter(mark, prefix), QStringList({QStringLiteral("[DESKTOP_WINDOW] initialized mode=desktop")}));
}

TEST_F(WindowController, WithoutAWindowOnlyTheModeChanges)
{
    // No window, displays, state file or environment lookup is given. Each step has to cope with
    // their absence, and with nothing to point to Wayland, always-on-top counts as supported.
    DesktopWindowController::Options options;
    DesktopWindowController controller(options);
    controller.initialize();
    controller.setMiniPlayerActive(true);
    EXPECT_EQ(controller.mode(), DesktopWindowMode::miniPlayer);
    EXPECT_TRUE(controller.supportsMiniAlwaysOnTop());
}

// A disk that fills between two saves: the saved state stays as it was and
// the failure is logged, instead of an empty file logged as persisted.
TEST_F(WindowController, AFailedSaveKeepsTheLastStateAndSaysSo)
{
    auto controller = make();
    controller->initialize();
    QFile file(stateFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The start has saved a good file. These bytes are what must survive the failed save.
    const QByteArray before = file.readAll();
    file.close();
    ASSERT_FALSE(before.isEmpty());
    const qint64 warningsBefore = ::tarlo::test::lastWarningMark();

    test::FileSizeLimit limit;
    ASSERT_TRUE(limit.arm());
    // Only the switch runs under the limit, which is lifted again before the results are read.
    controller->setMiniPlayerActive(true);
    limit.disarm();

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    QStringList warnings;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > warningsBefore) {
            warnings.append(entry.text);
        }
    }
    EXPECT_FALSE(warnings.filter(QStringLiteral("Failed to persist desktop window state. ")).isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(WindowController, TenResizesMakeOneSaveAndNoneDuringASwitch)
{
    auto controller = make();
    controller->initialize();
    // The start has already saved once. With that file gone, its return shows that a new save took
    // place.
    QFile::remove(stateFile());
    // The widths run from 1000 to 1009, with events handled in between as in a real drag. A save
    // for each step would show up as a file before the wait, and the one that comes must hold the
    // last width, 1009.
    for (int i = 0; i < 10; ++i) {
        window.rect.setWidth(1000 + i);
        emit window.resized();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(QFile::exists(stateFile()));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(stateFile()); }));
    EXPECT_EQ(savedJson()["normalBounds"]["width"], 1009.0);
    QFile::remove(stateFile());
    // Past every save timer the resizes could have started: one save only.
    ASSERT_TRUE(test::waitPastTimersOf(std::chrono::milliseconds(kSaveDebounceMs)));
    EXPECT_FALSE(QFile::exists(stateFile()));
}

// The window manager may hand the window over full screen: the saved
// rectangle is given only once it has left, and only once.
TEST_F(WindowController, AFullScreenWindowIsPlacedOnceItHasLeftFullScreen)
{
    writeState(R"({"version":3,"activeMode":"desktop","normalBounds":{"x":200,"y":150,"width":1000,"height":700}})");
    window.fullScreen = true;
    window.rect = QRectF(0, 0, 1920, 1080);
    auto controller = make();
    // Watches from before the start, so a change told too early would be counted.
    QSignalSpy changes(controller.get(), &DesktopWindowController::changed);

    controller->initialize();
    // While the window is full screen, initialize() only asks it to leave and returns. Placing,
    // the change signal and the initialized flag all wait for leftFullScreen.
    EXPECT_EQ(window.leaveFullScreenRequests, 1);
    EXPECT_FALSE(controller->initialized());
    EXPECT_EQ(window.setBoundsCalls, 0);
    EXPECT_EQ(changes.count(), 0);
    controller->initialize(); // asked again while waiting: still one request
    EXPECT_EQ(window.leaveFullScreenRequests, 1);

    // The state changes before the signal, so a controller that checks it again sees a window that
    // has really left.
    window.fullScreen = false;
    emit window.leftFullScreen();
    EXPECT_TRUE(controller->initialized());
    EXPECT_EQ(window.rect, QRectF(200, 150, 1000, 700));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(savedJson()["normalBounds"]["x"], 200.0);

    // A user may enter and leave full screen later on. That must not throw the window back to its
    // saved place.
    const int placed = window.setBoundsCalls;
    emit window.leftFullScreen();
    EXPECT_EQ(window.setBoundsCalls, placed);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(WindowController, AWindowThatIsNotFullScreenIsPlacedAtOnce)
{
    window.maximized = true;
    auto controller = make();
    controller->initialize();
    // No signal is needed on this path: the start is complete when initialize() returns.
    EXPECT_EQ(window.leaveFullScreenRequests, 0);
    EXPECT_TRUE(controller->initialized());
    // The ready step leaves the maximised state the window came with: the
    // saved file asked for a normal window.
    EXPECT_FALSE(window.maximized);
    EXPECT_EQ(window.rect.size(), QSizeF(1200, 760));
}

TEST_F(WindowController, ASecondCloseRequestIsIgnored)
{
    auto controller = make();
    controller->initialize();
    // Close prevention has to be lifted before the window is closed, otherwise the close would
    // only raise another request.
    emit window.closeRequested();
    EXPECT_TRUE(window.closed);
    EXPECT_FALSE(window.preventClose);
    // Cleared by hand, so that a second call to close would show.
    window.closed = false;
    emit window.closeRequested();
    EXPECT_FALSE(window.closed);
}

TEST_F(WindowController, AlwaysOnTopFollowsTheSessionNotThePlatformPlugin)
{
    // "windowManager" false stands for a window the window manager does not handle. The session's
    // limit does not apply to it.
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        bool windowManager;
        bool supported;
    };
    // The session is Wayland if its type says so in upper or lower case, or if a Wayland display
    // is named, even beside "x11". The platform name is xcb throughout and decides nothing.
    const Case cases[] = {
        {"wayland", "", true, false},
        {"Wayland", "", true, false},
        {"x11", "wayland-0", true, false}, // XWayland in a Wayland session
        {"", "wayland-0", true, false},
        {"x11", "", true, true},
        {"", "", true, true},
        {"wayland", "wayland-0", false, true}, // not the window manager's window
    };
    for (const Case& c : cases) {
        window.windowManager = c.windowManager;
        environment = {{"XDG_SESSION_TYPE", c.sessionType}, {"WAYLAND_DISPLAY", c.waylandDisplay}};
        auto controller = make(QStringLiteral("xcb"));
        EXPECT_EQ(controller->supportsMiniAlwaysOnTop(), c.supported) << c.sessionType << " " << c.waylandDisplay;
    }
    // The last case left this false, which would make always-on-top count as supported below.
    window.windowManager = true;
    environment = {{"XDG_SESSION_TYPE", "wayland"}};
    auto wayland = make(QStringLiteral("xcb"));
    wayland->initialize();
    wayland->setMiniPlayerActive(true);
    // Set after the switch, so that the "entered Mini Player" line is not among those compared.
    const qint64 mark = test::lastInfoMark();
    QSignalSpy changed(wayland.get(), &DesktopWindowController::changed);
    wayland->setMiniAlwaysOnTop(true);
    EXPECT_FALSE(wayland->miniAlwaysOnTop());
    EXPECT_FALSE(window.onTop);
    EXPECT_EQ(test::infosAfter(mark, QStringLiteral("[DESKTOP_WINDOW] ")),
              QStringList({QStringLiteral("[DESKTOP_WINDOW] Mini Player always-on-top is unavailable on Linux Wayland.")}));
    EXPECT_EQ(changed.count(), 1) << "the switch that would not turn on is told to its watchers";
    environment = {{"XDG_SESSION_TYPE", "x11"}};
    auto x11 = make(QStringLiteral("xcb"));
    x11->initialize();
    x11->setMiniPlayerActive(true);
    x11->setMiniAlwaysOnTop(true);
    EXPECT_TRUE(window.onTop);
    // Read with no wait: this choice is saved at once, unlike a resize.
    EXPECT_EQ(savedJson()["miniAlwaysOnTop"], true);
}

TEST_F(WindowController, ViewportPromptsAfterTheDebounce)
{
    auto controller = make();
    controller->initialize();
    // 790 x 590 is under 800 x 600 and would lead to a prompt. The later 820 x 640 fits again and
    // must cancel it.
    controller->observeViewportSize({790, 590});
    controller->observeViewportSize({820, 640}); // grew back before the timer fired
    // Waits until a timer started above must have run out; checking sooner would prove nothing.
    ASSERT_TRUE(test::waitPastTimersOf(std::chrono::milliseconds(kViewportDebounceMs)));
    EXPECT_FALSE(controller->pendingTransitionRequest());
    controller->observeViewportSize({790, 590});
    ASSERT_TRUE(test::waitUntil([&] { return controller->pendingTransitionRequest().has_value(); }));
    EXPECT_EQ(controller->pendingTransitionRequest()->direction, DesktopWindowTransitionDirection::enterMiniPlayer);
    // Accepting the request carries out the switch itself, with no further call.
    controller->resolveTransitionRequest(true);
    EXPECT_EQ(controller->mode(), DesktopWindowMode::miniPlayer);

    // An undersized Mini Player goes back to its rectangle.
    window.rect = QRectF(window.rect.topLeft(), QSizeF(500, 300));
    // 500 x 300 is below the 560 x 360 limit. Here the size is put right after a wait, with no
    // prompt to answer.
    controller->observeViewportSize({500, 300});
    EXPECT_TRUE(test::waitUntil([&] { return window.rect.size() == QSizeF(720, 405); }));
}

TEST(QuickWindowAdapterTest, CloseRequestsReachTheController)
{
    QWindow qwindow;
    qwindow.setGeometry(10, 20, 900, 650);
    QuickWindowAdapter port(&qwindow);
    EXPECT_EQ(port.bounds(), QRectF(10, 20, 900, 650));
    QSignalSpy requests(&port, &WindowManagerDesktopWindowAdapter::closeRequested);
    qwindow.show();
    // While prevention is on, a close from outside is turned into a signal and the window stays
    // open, which gives the controller time to save first.
    port.setPreventClose(true);
    qwindow.close();
    EXPECT_EQ(requests.count(), 1);
    EXPECT_TRUE(qwindow.isVisible());
    // Prevention goes off first; with it on, port.close() would meet the same refusal.
    port.setPreventClose(false);
    port.close();
    EXPECT_FALSE(qwindow.isVisible());
}

TEST(QuickWindowAdapterTest, ReportsLeavingFullScreenOnlyOnTheWayOut)
{
    QWindow qwindow;
    qwindow.setGeometry(10, 20, 900, 650);
    QuickWindowAdapter port(&qwindow);
    QSignalSpy left(&port, &WindowManagerDesktopWindowAdapter::leftFullScreen);
    // Maximising and going back to normal also changes the window's state, and it must not be
    // taken for leaving full screen.
    qwindow.showMaximized();
    // The platform may apply a state change later than the call, so each step waits for the state
    // before the next one begins.
    ASSERT_TRUE(test::waitUntil([&] { return port.isMaximized(); }));
    qwindow.showNormal();
    ASSERT_TRUE(test::waitUntil([&] { return !port.isMaximized(); }));
    EXPECT_EQ(left.count(), 0);

    qwindow.showFullScreen();
    ASSERT_TRUE(test::waitUntil([&] { return port.isFullScreen(); }));
    EXPECT_EQ(left.count(), 0);
    // Only the move from full screen to another state counts, and it gives exactly one signal.
    port.leaveFullScreen();
    ASSERT_TRUE(test::waitUntil([&] { return left.count() == 1; }));
    EXPECT_FALSE(port.isFullScreen());
}

} // namespace
} // namespace tarlo
