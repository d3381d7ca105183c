// The About, keyboard shortcuts and server pages in offscreen windows over
// their models: the About and server pages over the graph's real database,
// the shortcuts page over real bindings, driven by mouse and keyboard.

#include "../features/server/fake_reachability_inputs.h"
#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "database/daos/network_usage_dao.h"
#include "features/settings/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_connection_service.h"
#include "features/settings/presentation/about_view_model.h"
#include "features/settings/presentation/server_settings_view_model.h"
#include "quick_items.h"
#include "quick_page.h"
#include "routing/desktop_shortcut_bindings.h"
#include "routing/desktop_shortcut_capture.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

class AboutScreenQuickTest : public ::testing::TestWithParam<int>, protected QuickPage {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        NetworkUsageDao dao(graph_->database());
        runTask(dao.insertEvent(1536, QStringLiteral("cover_art"), QStringLiteral("wifi"),
                                graph_->now().addSecs(-60), std::nullopt, 1));
        AboutViewModel::Inputs inputs;
        inputs.timers = timers_;
        model_ = std::make_unique<AboutViewModel>(*graph_, inputs);
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window = loadTestWindow(engine_, QStringLiteral("AboutScreen { anchors.fill: parent; model: testModel }"),
                                GetParam(), 900, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        model_.reset();
        runTask(graph_->dispose());
    }

    FreshHome home_;
    SwitchableConnections connections_;
    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<AboutViewModel> model_;
    QQmlEngine engine_;
};

TEST_P(AboutScreenQuickTest, UsageRowsTheFeatureGroupAndTheReset)
{
    // 1280 leaves 1232 beside the desktop insets: two columns; 800 is one.
    const bool wide = GetParam() >= 1200;
    EXPECT_EQ(shown(QStringLiteral("aboutTwoColumns")), wide);
    EXPECT_EQ(shown(QStringLiteral("aboutOneColumn")), !wide);
    EXPECT_EQ(shown(QStringLiteral("aboutBack")), wide);

    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("aboutUsage0Subtitle")) == QLatin1String("1 request"); }));
    EXPECT_EQ(text(QStringLiteral("aboutUsage0Title")), QStringLiteral("Today"));
    EXPECT_EQ(text(QStringLiteral("aboutUsage0Size")), QStringLiteral("1.5 KB"));
    EXPECT_EQ(text(QStringLiteral("aboutUsage2Title")), QStringLiteral("Last 30 Days"));

    // The group opens on its header and shows the one feature total.
    EXPECT_FALSE(shown(QStringLiteral("aboutFeature0")));
    QQuickItem* group = item(QStringLiteral("aboutFeatureGroup"));
    const qreal collapsed = group->height();
    reveal(group);
    window->grabWindow();
    const QPointF header = group->mapToScene(QPointF(group->width() / 2, 20));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, header.toPoint());
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("aboutFeature0")) && group->height() > collapsed + 30; }));
    EXPECT_EQ(text(QStringLiteral("aboutFeature0Title")), QStringLiteral("Cover Art"));
    EXPECT_EQ(text(QStringLiteral("aboutFeature0Subtitle")), QStringLiteral("Wi-Fi - 1 request"));
    EXPECT_EQ(text(QStringLiteral("aboutFeature0Size")), QStringLiteral("1.5 KB"));

    // Reset asks first; confirmed, the records go and the rows follow.
    click(QStringLiteral("aboutResetUsage"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("confirmButton")); }));
    EXPECT_EQ(text(QStringLiteral("confirmButtonMessage")),
              QStringLiteral("This clears local network usage totals on this device."));
    click(QStringLiteral("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("aboutUsage0Subtitle")) == QLatin1String("No requests"); }));
    EXPECT_EQ(text(QStringLiteral("aboutUsage0Size")), QStringLiteral("0 B"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("aboutFeature0Title")) == QLatin1String("No Usage Recorded Yet."); }));
}

TEST_P(AboutScreenQuickTest, TheUpdateEntryNeverClaimsACheckThatDidNotHappen)
{
    ASSERT_TRUE(waitUntil([&] { return !text(QStringLiteral("aboutUpdatesSubtitle")).isEmpty(); }));
    EXPECT_NE(text(QStringLiteral("aboutUpdatesSubtitle")), QStringLiteral("Tarlo is up to date."));
    runTask(graph_->settingsRepository().setExternalIntegrationsEnabled(false));
    ASSERT_TRUE(waitUntil([&] {
        return text(QStringLiteral("aboutUpdatesSubtitle")) == QLatin1String("Update checks are off in Integrations.");
    }));
    EXPECT_FALSE(item(QStringLiteral("aboutUpdates"))->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Widths, AboutScreenQuickTest, ::testing::Values(1280, 800));

class ShortcutsScreenQuickTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override
    {
        registerRootTypes();
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), &capture_);
        QString error;
        window = loadTestWindow(engine_,
                                QStringLiteral("property int quickSearches: 0\n"
                                               "Shortcut { sequence: \"Ctrl+F\"; onActivated: quickSearches += 1 }\n"
                                               "DesktopShortcutsSettingsScreen { anchors.fill: parent; model: testModel }"),
                                1280, 900, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QString binding(const char* action) const
    {
        return text(QStringLiteral("desktopShortcut-") + QLatin1String(action));
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(window.get(), key, modifiers); }

    SecureCredentialStore secure_{std::make_unique<InMemoryCredentialBackend>()};
    ShortcutBindingsStorage storage_{secure_};
    DesktopShortcutBindingsNotifier bindings_{storage_};
    DesktopShortcutCapture capture_{bindings_};
    QQmlEngine engine_;
};

TEST_F(ShortcutsScreenQuickTest, RecordingFromTheKeyboardSavesCancelsAndClears)
{
    EXPECT_EQ(binding("openQuickSearch"), QStringLiteral("Ctrl+F"));
    EXPECT_EQ(binding("forceRescanLibrary"), QStringLiteral("Ctrl+Shift+R"));

    // Ctrl+F while recording is recorded, and the window's own Ctrl+F stays quiet.
    click(QStringLiteral("desktopShortcut-focusSearch"));
    ASSERT_TRUE(waitUntil([&] { return capture_.recording(); }));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("desktopShortcutCapture"))->hasActiveFocus(); }));
    // Recording starts from the binding the command has.
    EXPECT_EQ(binding("focusSearch"), QStringLiteral("Ctrl+K"));
    EXPECT_EQ(text(QStringLiteral("desktopShortcut-focusSearchSubtitle")),
              QStringLiteral("Enter to save · Backspace to clear · Esc to cancel"));
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return binding("focusSearch") == QLatin1String("Ctrl+F"); }));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !capture_.recording(); }));
    EXPECT_EQ(window->property("quickSearches").toInt(), 0);
    EXPECT_EQ(binding("focusSearch"), QStringLiteral("Ctrl+F"));
    // The command that had it loses it.
    EXPECT_EQ(binding("openQuickSearch"), QStringLiteral("Not Set"));

    // Not recording, the window's shortcut is back.
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return window->property("quickSearches").toInt() == 1; }));

    // Escape restores what was shown and saves nothing.
    click(QStringLiteral("desktopShortcut-goHome"));
    ASSERT_TRUE(waitUntil([&] { return capture_.recording(); }));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("desktopShortcutCapture"))->hasActiveFocus(); }));
    press(Qt::Key_H, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QLatin1String("Shift+H"); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !capture_.recording(); }));
    EXPECT_EQ(binding("goHome"), QStringLiteral("Ctrl+1"));

    // Backspace then Enter clears the command.
    click(QStringLiteral("desktopShortcut-goHome"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("desktopShortcutCapture"))->hasActiveFocus(); }));
    press(Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QStringLiteral("Waiting for new input…"); }));
    EXPECT_EQ(text(QStringLiteral("desktopShortcut-goHomeSubtitle")),
              QStringLiteral("Hold modifiers then press a key (e.g. Ctrl+Shift+F)"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QLatin1String("Not Set"); }));

    // Reset to Defaults brings every default back.
    click(QStringLiteral("desktopShortcutsReset"));
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QLatin1String("Ctrl+1"); }));
    EXPECT_EQ(binding("openQuickSearch"), QStringLiteral("Ctrl+F"));
    EXPECT_EQ(binding("focusSearch"), QStringLiteral("Ctrl+K"));
}

class ServerScreenQuickTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        model_ = std::make_unique<ServerSettingsViewModel>(
            *graph_, std::make_shared<SubsonicServerConnectionService>());
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window = loadTestWindow(engine_, QStringLiteral("ServerSettingsScreen { anchors.fill: parent; model: testModel }"),
                                1280, 900, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        model_.reset();
        runTask(graph_->dispose());
    }

    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<ServerSettingsViewModel> model_;
    QQmlEngine engine_;
};

TEST_F(ServerScreenQuickTest, NoSessionThenRowsAndATestOfAnAddressNobodyAnswers)
{
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("serverSettingsMessage")); }));
    EXPECT_EQ(text(QStringLiteral("serverSettingsMessage")),
              QStringLiteral("No active server session. Sign in to manage server settings."));

    // A closed loopback port, and a user name that would be markup.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ServerConfigModel model;
    model.url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    model.username = QStringLiteral("<b>bob</b>");
    model.password = QStringLiteral("pw");
    model.apiVersion = QStringLiteral("1.16.1");
    runTask(graph_->serverConfigState().saveServer(model));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("serverSettingsTest")); }));
    EXPECT_EQ(text(QStringLiteral("serverSettingsRow0")), model.url);
    QQuickItem* user = item(QStringLiteral("serverSettingsRow1"));
    EXPECT_EQ(user->property("text").toString(), model.username);
    EXPECT_EQ(user->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(text(QStringLiteral("serverSettingsRow3")), QStringLiteral("Token"));
    EXPECT_FALSE(shown(QStringLiteral("serverSettingsHttpWarning")));

    QSignalSpy notices(model_.get(), &ServerSettingsViewModel::noticeRequested);
    click(QStringLiteral("serverSettingsTest"));
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Could not reach server. Check URL and network."));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("serverSettingsTest"))->isEnabled(); }));
}

} // namespace
} // namespace tarlo::test
