// The settings hub in an offscreen desktop window over its model and the
// graph's real database: rows, taps, the header and the scroll to top.

#include "../features/server/fake_reachability_inputs.h"
#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/settings_screens.h"
#include "database/tarlo_database.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/presentation/settings_screen_model.h"
#include "features/settings/presentation/sync_settings_view_model.h"
#include "quick_page.h"
#include "support/fresh_home.h"
#include "tests/app/object_literals.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace tarlo::test {
namespace {

// Shows settings pages in a window over view models wired to a real graph, then drives them by
// clicks, model calls and database writes. SetUp saves a server and builds the hub model, whose
// hooks record opened pages in a list instead of navigating. load() hands that model to QML and
// creates the window, with extra QML to set the surroundings of the page. The sync page test uses
// the same graph and engine but brings its own view model. A window has to be closed before the
// model it shows goes away.
class SettingsHubScreenTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override
    {
        // The QML types have to be registered before load() compiles text that names them.
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        ServerConfigModel server;
        server.name = QStringLiteral("Home");
        server.url = QStringLiteral("http://127.0.0.1:9");
        server.username = QStringLiteral("ann");
        server.password = QStringLiteral("secret");
        server.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(server));
        // Saving alone is not enough: the next line dereferences both the model and its id, so
        // both must have arrived.
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().model() && graph_->serverConfigState().model()->id; }));
        serverId_ = *graph_->serverConfigState().model()->id;
        // The hooks capture the fixture and only note what was asked for. The scroll request
        // starts at 0, and the tests later pass 1, 2 and 3, so each request differs from the one
        // before.
        SettingsScreenModel::Hooks hooks{
            .openPage = [this](const QString& page) { opened_.append(page); },
            .openQuickCustomization = [this] { opened_.append(QStringLiteral("onboarding?review=1")); },
            .scrollToTopRequest = [] { return 0; },
        };
        hub_ = std::make_unique<SettingsScreenModel>(settingsScreenDepsOf(*graph_), std::move(hooks));
    }
    // Goes from user to used: the window shows the hub model, and the model works on the graph.
    // The window belongs to the base class and would otherwise outlive the engine, which is a
    // member of this class.
    void TearDown() override
    {
        window.reset();
        hub_.reset();
        runTask(graph_->dispose());
    }
    // The scope text is placed inside the Item around the page, so attached properties and
    // visibility set there apply to the page's surroundings. A height of 300 leaves the list
    // longer than the view, which the scroll tests need.
    void load(const QString& scope = QString(), int height = 800)
    {
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), hub_.get());
        QString error;
        window = loadTestWindow(engine_,
                                QStringLiteral("Item { anchors.fill: parent; %1\n"
                                               "SettingsScreen { anchors.fill: parent; model: testModel } }")
                                    .arg(scope),
                                1280, height, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Gives an empty string both for a row that does not exist and for a row without a subtitle.
    QString subtitleOf(const QString& row)
    {
        QQuickItem* found = item(row);
        return found ? found->property("subtitle").toString() : QString();
    }
    // Adds to the rows already there. The running number keeps the old ids distinct across calls:
    // addPending(1) writes s0, then addPending(6) writes s1 to s6, which makes 7 in all.
    void addPending(int count)
    {
        for (int i = 0; i < count; ++i) {
            runTask(graph_->database().execute(
                QStringLiteral("INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, "
                               "created_at, updated_at) VALUES (?, 'song', ?, 'missingFromCatalog', 1, 1)"),
                {serverId_, QStringLiteral("s%1").arg(next_++)}));
        }
    }
    QQuickItem* list() { return item(QStringLiteral("settingsHubList")); }
    // A missing animation fails the test here and reads as not running, so a false result cannot
    // hide a renamed object.
    bool animationRunning()
    {
        QObject* animation = window->findChild<QObject*>(QStringLiteral("settingsScrollToTopAnimation"));
        EXPECT_NE(animation, nullptr);
        return animation && animation->property("running").toBool();
    }

    FreshHome home_;
    // The graph's overrides are made from this object, so it is declared ahead of the graph and
    // outlives it.
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    qint64 serverId_ = 0;
    int next_ = 0;
    std::unique_ptr<SettingsScreenModel> hub_;
    QStringList opened_;
    QQmlEngine engine_;
};

TEST_F(SettingsHubScreenTest, RowsShowTheirTextsAndOpenTheirPages)
{
    // Set before loading so the row comes up with its unavailable text and ignores the tap below.
    hub_->setEqualizerSupported(false);
    load(QStringLiteral("ShellScope.adaptiveContext: ({ isDesktop: true })"));
    EXPECT_TRUE(shown(QStringLiteral("settingsEntry-desktop")));
    // Looks for the item itself, not its visibility: the haptics row must not exist on the desktop
    // at all.
    EXPECT_FALSE(item(QStringLiteral("settingsEntry-haptics")));
    EXPECT_FALSE(shown(QStringLiteral("settingsHubHeader")));
    EXPECT_EQ(subtitleOf(QStringLiteral("settingsEntry-equalizer")),
              QStringLiteral("Equalizer is unavailable with this audio engine."));
    EXPECT_EQ(subtitleOf(QStringLiteral("settingsEntry-unavailable-items")), QString());

    click(QStringLiteral("settingsEntry-equalizer"));
    click(QStringLiteral("settingsEntry-server"));
    click(QStringLiteral("settingsEntry-quickCustomization"));
    // Three taps leave two entries, because the unsupported equalizer row opens nothing.
    EXPECT_EQ(opened_, (QStringList{"server", "onboarding?review=1"}));

    // The pending count reaches the row as it changes.
    addPending(1);
    ASSERT_TRUE(waitUntil([&] { return subtitleOf(QStringLiteral("settingsEntry-unavailable-items")) == QStringLiteral("1 item waiting for review"); }));
    addPending(6);
    // The count is the total, 1 + 6, and the text changes from the singular to the plural form.
    ASSERT_TRUE(waitUntil([&] { return subtitleOf(QStringLiteral("settingsEntry-unavailable-items")) == QStringLiteral("7 items waiting for review"); }));

    // Badges show where the highlight cells say so, and nowhere else.
    EXPECT_FALSE(shown(QStringLiteral("settingsEntry-themes-badge")));
    // Only the second flag is set, so the themes badge appears while the playback badge stays
    // hidden.
    hub_->setBadges(false, true, false, false);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("settingsEntry-themes-badge")); }));
    EXPECT_FALSE(shown(QStringLiteral("settingsEntry-playback-badge")));
}

TEST_F(SettingsHubScreenTest, OffTheDesktopTheLookGroupEndsWithHaptics)
{
    load(QStringLiteral("ShellScope.adaptiveContext: ({ isDesktop: false })"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("settingsEntry-haptics")); }));
    EXPECT_FALSE(item(QStringLiteral("settingsEntry-desktop")));
}

TEST_F(SettingsHubScreenTest, ACollapsedNavigationBarGivesThePageItsHeader)
{
    load(QStringLiteral("ShellScope.desktopNavigation: true"));
    EXPECT_TRUE(shown(QStringLiteral("settingsHubHeader")));
    EXPECT_EQ(text(QStringLiteral("settingsHubHeaderSubtitle")),
              QStringLiteral("Desktop workspace controls and app preferences"));
}

TEST_F(SettingsHubScreenTest, ScrollToTopWaitsForTheListAndJumpsWithReducedMotion)
{
    // Not laid out yet: the request does nothing.
    load(QStringLiteral("visible: false"), 300);
    hub_->scrollToTopRequest(1);
    EXPECT_FALSE(animationRunning());

    // The old window is closed before another is loaded over the same model and engine.
    window.reset();
    load(QStringLiteral("Theme.reduceMotion: true"), 300);
    // With a view 300 high, more than 600 of content leaves over 300 to scroll, so the position
    // 250 set next is within range.
    ASSERT_GT(list()->property("contentHeight").toReal(), 600.0);
    list()->setProperty("contentY", 250.0);
    hub_->scrollToTopRequest(2);
    // Read straight after the request, without letting events run, so an animated scroll would
    // still be away from 0 here.
    EXPECT_EQ(list()->property("contentY").toReal(), 0.0) << "a jump, at once";

    window.reset();
    load(QString(), 300);
    list()->setProperty("contentY", 250.0);
    hub_->scrollToTopRequest(3);
    // Checked before waiting, since the animation has ended or is about to end once the list
    // reaches the top.
    EXPECT_TRUE(animationRunning());
    ASSERT_TRUE(waitUntil([&] { return list()->property("contentY").toReal() == 0.0; }));
}

TEST_F(SettingsHubScreenTest, TheSyncPageShowsTheStoredChoicesAndWritesTheInterval)
{
    // Stored before the view model exists, so 45 is what it reads first. The selector shows this
    // value as "Every hour", while the stored interval stays 45 until a choice is made.
    runTask(graph_->database().execute(QStringLiteral("UPDATE app_settings SET sync_interval_minutes = 45"), {}));
    // The confirm hook declines whatever it is asked and the notice hook drops its text, so no
    // dialog can hold up the test.
    SyncSettingsViewModel sync(syncSettingsDepsOf(*graph_), {.confirm = [](QString, QString, QString) -> QCoro::Task<bool> { co_return false; },
                                         .notice = [](const QString&) {}});
    ASSERT_TRUE(waitUntil([&] { return sync.storedInterval() == 45; }));
    engine_.rootContext()->setContextProperty(QStringLiteral("syncModel"), &sync);
    QString error;
    window = loadTestWindow(engine_, QStringLiteral("SyncSettingsScreen { anchors.fill: parent; model: syncModel }"),
                            1280, 800, QStringLiteral("#202020"), &error);
    ASSERT_NE(window, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(text(QStringLiteral("syncStatusLine")), QStringLiteral("Idle"));
    EXPECT_EQ(item(QStringLiteral("syncIntervalSelector"))->property("currentText").toString(),
              QStringLiteral("Every hour"));
    EXPECT_TRUE(shown(QStringLiteral("syncNow")));
    EXPECT_FALSE(shown(QStringLiteral("syncCancel")));
    EXPECT_FALSE(shown(QStringLiteral("syncDiscardRepairCandidate")));

    // Emits the selector's signal as a pick from its list would; index 1 is the 15 minute choice.
    // The new value must reach the model first and then come back as the selector's text.
    QMetaObject::invokeMethod(item(QStringLiteral("syncIntervalSelector")), "activated", Q_ARG(int, 1));
    ASSERT_TRUE(waitUntil([&] { return sync.storedInterval() == 15; }));
    ASSERT_TRUE(waitUntil([&] {
        return item(QStringLiteral("syncIntervalSelector"))->property("currentText").toString()
               == QStringLiteral("Every 15 minutes");
    }));
    // The view model is local to this test and is destroyed before TearDown runs, so the window
    // showing it is closed here. Waiting for the settings writes then lets them finish before the
    // graph is disposed.
    window.reset();
    runTask(graph_->settingsWrites().waitForAll());
}

} // namespace
} // namespace tarlo::test
