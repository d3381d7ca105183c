// The Desktop page in an offscreen 1280 x 800 window over its model, a real
// window controller and the graph's database.

#include "../providers/graph_test_support.h"
#include "../routing/fake_window_adapters.h"
#include "app/root/desktop_settings_view_model.h"
#include "app/wiring/settings_screens.h"
#include "app/root/tarlo_app_state.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "quick_page.h"
#include "routing/desktop_window_controller.h"
#include "support/fresh_home.h"
#include "theme/theme_object.h"
#include "support/paths.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>

namespace tarlo::test {
namespace {

// Loads the desktop settings page into an offscreen window, presses its controls by object name,
// and checks what they show as well as what lands in the app_settings row. SetUp builds the graph
// and waits for its settings; a test then calls load(), which creates the controller over a fake
// window and displays, the page model over controller and graph, and the window that binds to that
// model. Nothing on the page can be looked up before load(). The objects lean on one another in
// that order, so TearDown takes them down from the window back to the graph.
class DesktopSettingsScreenTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        // The settings arrive asynchronously; without this wait a page could be built over a graph
        // that has no settings model yet.
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        // The QML binds to page_, and page_ holds a bare pointer to controller_, so users go
        // before what they use. Left to the destructors, the inherited window would outlive
        // engine_ and page_, since base class members are destroyed after those of the derived
        // class.
        window.reset();
        page_.reset();
        controller_.reset();
        runTask(graph_->dispose());
    }
    void load(const QString& platform, bool desktop = true)
    {
        DesktopWindowController::Options options;
        options.window = &fakeWindow_;
        options.displays = &displays_;
        // The session type the shell runs in ("wayland" or "x11").
        options.environment = [platform](const char* name) {
            // Other variables read as unset, so the environment of the machine does not come
            // through here. The platform is captured by value because the controller may call this
            // after load() has returned.
            return QByteArray(name) == "XDG_SESSION_TYPE" ? platform.toUtf8() : QByteArray();
        };
        controller_ = std::make_unique<DesktopWindowController>(options);
        controller_->initialize();
        page_ = std::make_unique<DesktopSettingsViewModel>(desktopSettingsDepsOf(*graph_), controller_.get(), desktop);
        page_->setOpenShortcuts([this] { ++shortcutsOpened_; });
        // Must precede loadTestWindow: the snippet's "model: testModel" is resolved as the
        // component is created. The engine does not take ownership; page_ stays with the test.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), page_.get());
        QString error;
        window = loadTestWindow(engine_,
                                QStringLiteral("DesktopSettingsScreen { anchors.fill: parent; model: testModel }"),
                                1280, 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QString stored(const char* column)
    {
        // A column name cannot be bound as an SQL parameter, so it is spliced into the text; pass
        // literals.
        const QString sql = QStringLiteral("SELECT %1 FROM app_settings").arg(QLatin1String(column));
        // Values come back as text whatever their column type, so a switched-on flag reads "1". An
        // empty table gives a null string instead of a failure.
        const auto rows = runTask(
            graph_->database().select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }

    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    FakeWindow fakeWindow_;
    FakeDisplays displays_;
    std::unique_ptr<DesktopWindowController> controller_;
    std::unique_ptr<DesktopSettingsViewModel> page_;
    int shortcutsOpened_ = 0;
    QQmlEngine engine_;
};

TEST_F(DesktopSettingsScreenTest, OnWaylandTheOnTopSwitchIsOffAndDisabled)
{
    load(QStringLiteral("wayland"));
    QQuickItem* onTop = item(QStringLiteral("desktopAlwaysOnTopSwitch"));
    ASSERT_NE(onTop, nullptr);
    EXPECT_FALSE(onTop->isEnabled());
    EXPECT_FALSE(onTop->property("value").toBool());
    EXPECT_TRUE(onTop->property("subtitle").toString().startsWith(QStringLiteral("Always-on-top is unavailable")));
}

// The window rows lead with their icons: picture-in-picture, pin, keyboard.
TEST_F(DesktopSettingsScreenTest, TheWindowRowsLeadWithTheirIcons)
{
    load(QStringLiteral("x11"));
    const auto iconsUnder = [](QQuickItem* root) {
        QStringList names;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            // QML types carry generated class names with a suffix, so the prefix is compared.
            // isVisible also takes the ancestors into account, which leaves out icons in hidden
            // branches.
            if (QByteArray(at->metaObject()->className()).startsWith("ShellIcon") && at->isVisible()) {
                names << at->property("name").toString();
            }
            for (QQuickItem* child : at->childItems()) {
                walk(child);
            }
        };
        walk(root);
        return names;
    };
    ASSERT_NE(item(QStringLiteral("desktopMiniPlayerIcon")), nullptr);
    EXPECT_EQ(item(QStringLiteral("desktopMiniPlayerIcon"))->property("name").toString(), QStringLiteral("picture_in_picture"));
    EXPECT_TRUE(iconsUnder(item(QStringLiteral("desktopAlwaysOnTopSwitch"))).contains(QStringLiteral("push_pin")));
    // An exact list, so order and count matter: the leading icon comes first in child order, then
    // the chevron.
    EXPECT_EQ(iconsUnder(item(QStringLiteral("desktopKeyboardShortcutsRow"))),
              (QStringList{QStringLiteral("keyboard_command_key"), QStringLiteral("chevron_right")}));
    window->grabWindow();
}

TEST_F(DesktopSettingsScreenTest, ButtonsSwitchTheWindowAndWriteTheSidebar)
{
    load(QStringLiteral("x11"));
    EXPECT_TRUE(item(QStringLiteral("desktopAlwaysOnTopSwitch"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("desktopMiniPlayerButton")), QStringLiteral("Open Mini Player"));
    click(QStringLiteral("desktopMiniPlayerButton"));
    // The label turns when the controller has changed mode, which may be some time after the
    // click, hence the poll.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("desktopMiniPlayerButton")) == QStringLiteral("Return to Desktop View"); }));

    click(QStringLiteral("desktopNavbarStyle-comfortable"));
    ASSERT_TRUE(waitUntil([&] { return stored("desktop_navbar_style") == QStringLiteral("comfortable"); }));
    click(QStringLiteral("desktopNavbarAutohideSwitch"));
    ASSERT_TRUE(waitUntil([&] { return stored("desktop_navbar_autohide") == QStringLiteral("1"); }));
    click(QStringLiteral("desktopKeyboardShortcutsRow"));
    EXPECT_EQ(shortcutsOpened_, 1);
}

// The stored navigation style is the filled one: the control fill for it,
// the surface container for the other two; a press on the filled one still
// reports it.
TEST_F(DesktopSettingsScreenTest, TheNavigationStyleShowsWhichIsChosen)
{
    load(QStringLiteral("x11"));
    const ThemeColors& colors = *ThemeData::fallback()->colors();
    const QColor fill = colors.controlFill();
    const QColor container = colors.surfaceContainer();
    // Equal colours would let the pixel check below pass whichever button was filled.
    ASSERT_NE(fill, container);
    const QStringList styles{QStringLiteral("compact"), QStringLiteral("comfortable"), QStringLiteral("icons")};
    // Default is "compact"; then each chosen in turn.
    for (const QString& chosen : {QStringLiteral("compact"), QStringLiteral("icons"), QStringLiteral("comfortable")}) {
        SCOPED_TRACE(chosen.toStdString());
        const QString key = QStringLiteral("desktopNavbarStyle-") + chosen;
        click(key);
        ASSERT_TRUE(waitUntil([&] { return stored("desktop_navbar_style") == chosen; }));
        // Inside each button, clear of its label and corners.
        ASSERT_TRUE(waitUntil([&] {
            // Grabbed anew at each poll, so a colour still on its way to the final one just leads
            // to another try. Scene coordinates index the image directly, which relies on a device
            // pixel ratio of 1.
            const QImage frame = window->grabWindow();
            for (const QString& style : styles) {
                QQuickItem* button = item(QStringLiteral("desktopNavbarStyle-") + style);
                const QPoint inside = button->mapToScene(QPointF(14, button->height() / 2)).toPoint();
                // One wrong button rejects the frame: with "icons" chosen, compact and comfortable
                // must show the container and icons the fill.
                if (QColor(frame.pixel(inside)) != (style == chosen ? fill : container)) {
                    return false;
                }
            }
            return true;
        }));
        for (const QString& style : styles) {
            EXPECT_EQ(item(QStringLiteral("desktopNavbarStyle-") + style)->property("picked").toBool(), style == chosen);
        }
    }
    QDir().mkpath(binaryDir() + QStringLiteral("/screenshots"));
    window->grabWindow().save(binaryDir() + QStringLiteral("/screenshots/desktop-navigation-style.png"));
}

TEST_F(DesktopSettingsScreenTest, OffTheDesktopOnlyTheExplanationShows)
{
    // The false goes to the model as its desktop flag; the controller is still there, so the flag
    // alone hides the controls.
    load(QStringLiteral("x11"), false);
    EXPECT_EQ(text(QStringLiteral("desktopSettingsUnavailable")),
              QStringLiteral("Desktop window controls are only available in the desktop app."));
    EXPECT_TRUE(shown(QStringLiteral("desktopSettingsUnavailable")));
    EXPECT_FALSE(shown(QStringLiteral("desktopMiniPlayerButton")));
    EXPECT_FALSE(shown(QStringLiteral("desktopAlwaysOnTopSwitch")));
    EXPECT_FALSE(shown(QStringLiteral("desktopKeyboardShortcutsRow")));
}

} // namespace
} // namespace tarlo::test
