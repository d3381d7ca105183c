// The Desktop settings page's model over a real window controller (a fake
// window port) and the graph's settings row.

#include "../providers/graph_test_support.h"
#include "../routing/fake_window_adapters.h"
#include "app/root/desktop_settings_view_model.h"
#include "app/wiring/settings_screens.h"
#include "database/daos/app_settings_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "routing/desktop_window_controller.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Exercises the desktop settings model without any QML: which controls it offers, what it says
// about them and which columns it writes. make() first writes a window state file, then starts a
// controller that reads it and works on a fake window port, then builds the page model over that
// controller and the graph. Choices made on the page go to the database and come back through the
// graph's settings, so tests poll for the outcome. Calling make() again needs the old page and
// controller reset first.
struct DesktopPageFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        // page keeps a bare pointer to controller and reads the graph's settings, so it goes
        // first, and the graph is disposed once nothing uses it.
        page.reset();
        controller.reset();
        runTask(graph->dispose());
    }
    void make(const QString& platform, bool storedOnTop = false)
    {
        const QString file = dir.filePath(QStringLiteral("window_state.json"));
        DesktopWindowStateRecord record;
        record.miniAlwaysOnTop = storedOnTop;
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(record.toJson().dump()));
        // Closed by hand so the buffered bytes are written out before initialize() below reads the
        // file; the destructor would run too late.
        out.close();
        DesktopWindowController::Options options;
        options.stateFile = file;
        options.window = &window;
        options.displays = &displays;
        // The session type the shell runs in ("wayland" or "x11").
        options.environment = [platform](const char* name) {
            return QByteArray(name) == "XDG_SESSION_TYPE" ? platform.toUtf8() : QByteArray();
        };
        controller = std::make_unique<DesktopWindowController>(options);
        controller->initialize();
        page = std::make_unique<DesktopSettingsViewModel>(desktopSettingsDepsOf(*graph), controller.get(), true);
    }
    QString stored(const char* column)
    {
        const QString sql = QStringLiteral("SELECT %1 FROM app_settings").arg(QLatin1String(column));
        const auto rows = runTask(
            graph->database().select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }

    test::FreshHome home;
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
    QTemporaryDir dir;
    test::FakeWindow window;
    test::FakeDisplays displays;
    std::unique_ptr<DesktopWindowController> controller;
    std::unique_ptr<DesktopSettingsViewModel> page;
};

TEST_F(DesktopPageFixture, OnTopFollowsTheSessionTheShellRunsIn)
{
    struct Case {
        const char* platform;
        bool supported;
    };
    // The capitalised spelling pins that the session type is matched without regard to case.
    const Case cases[] = {{"wayland", false}, {"Wayland", false}, {"x11", true}};
    for (const Case& c : cases) {
        // Assigning a new controller inside make() would destroy the old one while the old page
        // still points at it.
        page.reset();
        controller.reset();
        make(QString::fromLatin1(c.platform), true);
        EXPECT_EQ(page->alwaysOnTopSupported(), c.supported) << c.platform;
        // Stored on: shown off where it cannot apply.
        EXPECT_EQ(page->alwaysOnTopChecked(), c.supported) << c.platform;
        EXPECT_EQ(page->alwaysOnTopSubtitle().startsWith(QStringLiteral("Always-on-top is unavailable")), !c.supported)
            << c.platform;
    }
}

TEST_F(DesktopPageFixture, TheMiniPlayerButtonFollowsModeTransitionAndBounds)
{
    make(QStringLiteral("x11"));
    EXPECT_EQ(page->miniPlayerButtonText(), QStringLiteral("Open Mini Player"));
    EXPECT_TRUE(page->miniPlayerButtonEnabled());

    // Sampled at each notification: disabled while the switch runs.
    QList<bool> enabledSeen;
    // Sampled only while the test body runs: the page outlives it.
    QObject sampling;
    // sampling is the context object: destroyed ahead of enabledSeen, which the lambda captures by
    // reference, it cuts the connection before the list is gone.
    QObject::connect(page.get(), &DesktopSettingsViewModel::changed, &sampling, [&] {
        if (controller->transitioning()) {
            enabledSeen.append(page->miniPlayerButtonEnabled());
        }
    });
    page->toggleMiniPlayer();
    ASSERT_TRUE(waitUntil([&] { return page->miniPlayer() && !controller->transitioning(); }));
    // An empty list would satisfy the next check without a single sample taken during the switch.
    EXPECT_FALSE(enabledSeen.isEmpty());
    EXPECT_FALSE(enabledSeen.contains(true));
    EXPECT_EQ(page->miniPlayerButtonText(), QStringLiteral("Return to Desktop View"));
    EXPECT_TRUE(page->miniPlayerButtonEnabled());

    struct Bounds {
        std::optional<QRectF> normal;
        bool canLeave;
    };
    // 800 x 600 is the smallest size that may leave: 600 high passes, 599 does not, and 700 x 500
    // misses on both sides. Without stored bounds there is nothing to object to.
    const Bounds bounds[] = {
        {std::nullopt, true}, {QRectF(0, 0, 700, 500), false}, {QRectF(0, 0, 800, 600), true},
        {QRectF(0, 0, 800, 599), false},
    };
    for (const Bounds& b : bounds) {
        DesktopWindowStateRecord record;
        record.normalBounds = b.normal;
        EXPECT_EQ(DesktopSettingsViewModel::canLeaveMiniPlayer(record), b.canLeave);
    }
}

TEST_F(DesktopPageFixture, NavigationStyleAndCollapseWriteTheirColumns)
{
    make(QStringLiteral("x11"));
    runTask(AppSettingsDao(graph->database()).setDesktopNavbarStyle(QStringLiteral("bogus")));
    // Waits for the unknown style to reach the settings; checked earlier, "compact" could be the
    // default and prove nothing about the fallback.
    ASSERT_TRUE(waitUntil([&] { return graph->appSettings().model().desktopNavbarStyle() == QLatin1String("bogus"); }));
    EXPECT_EQ(page->navbarStyle(), QStringLiteral("compact"));

    page->chooseNavbarStyle(QStringLiteral("icons"));
    ASSERT_TRUE(waitUntil([&] { return page->navbarStyle() == QLatin1String("icons"); }));
    // Read without a wait: the page shows the style once it has come back through the settings, by
    // which time the column holds it.
    EXPECT_EQ(stored("desktop_navbar_style"), QStringLiteral("icons"));
    page->setNavbarAutohide(true);
    ASSERT_TRUE(waitUntil([&] { return page->navbarAutohide(); }));
    EXPECT_EQ(stored("desktop_navbar_autohide"), QStringLiteral("1"));
}

} // namespace
} // namespace tarlo
