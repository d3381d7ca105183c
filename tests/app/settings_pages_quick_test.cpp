// The About, keyboard shortcuts and server pages in offscreen windows over
// their models: the About and server pages over the graph's real database,
// the shortcuts page over real bindings, driven by mouse and keyboard.

#include "theme/icon_set.h"
#include "../features/server/fake_reachability_inputs.h"
#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/settings_screens.h"
#include "database/daos/network_usage_dao.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_connection_service.h"
#include "features/settings/presentation/about_view_model.h"
#include "features/settings/presentation/check_for_updates_button.h"
#include "common/completer.h"
#include "features/settings/presentation/server_settings_view_model.h"
#include "quick_items.h"
#include "quick_page.h"
#include "routing/desktop_shortcut_bindings.h"
#include "routing/desktop_shortcut_capture.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QFont>
#include <QFontInfo>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Loads each page's QML into a window through the QuickPage helpers, with a model set in the
// engine's root context as testModel, then clicks, types and waits until the page shows the
// outcome. Three of the four fixtures build a whole AppGraph, and their tests also write to it
// directly, so a change has to travel from the graph through the model to the page. Page updates
// arrive later than the action that causes them, so waitUntil stands before reads that depend on
// one. The fixture below runs each of its tests at the window width given as its parameter.
class AboutScreenQuickTest : public ::testing::TestWithParam<int>, protected QuickPage {
protected:
    void SetUp() override
    {
        registerRootTypes();
        // The graph is built before the first ASSERT. GoogleTest still runs TearDown after a fatal
        // failure in SetUp, and TearDown dereferences graph_ without a check.
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        NetworkUsageDao dao(graph_->database());
        // Seeds the single record that the usage tests read back. It is stored before the model
        // exists and dated 60 seconds before the graph's own clock rather than the system's. 1536
        // bytes is 1.5 times 1024, which the page shows as "1.5 KB".
        runTask(dao.insertEvent(1536, QStringLiteral("cover_art"), QStringLiteral("wifi"),
                                graph_->now().addSecs(-60), std::nullopt, 1));
        AboutViewModel::Inputs inputs;
        inputs.timers = timers_;
        model_ = std::make_unique<AboutViewModel>(aboutDepsOf(*graph_), inputs);
        // The QML text names testModel, so the property has to be set before the window is loaded.
        // The context keeps a plain pointer and does not own the model.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window = loadTestWindow(engine_, QStringLiteral("AboutScreen { anchors.fill: parent; model: testModel }"),
                                GetParam(), 900, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window goes first because its items are bound to the model, and the model goes
        // before the graph it was built from. Without this reset the window, a member of the base
        // class, would be destroyed only after the model and the engine declared here.
        window.reset();
        model_.reset();
        // Disposal is a task, so it is run to its end here, while the graph and the members
        // declared before it still exist.
        runTask(graph_->dispose());
    }

    // Members are destroyed in reverse order, so the home directory, declared first, outlasts the
    // graph and the engine.
    FreshHome home_;
    SwitchableConnections connections_;
    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<AboutViewModel> model_;
    QQmlEngine engine_;
};

// Follows the one seeded record through the page: as a period total, as a feature total inside the
// collapsed group, and then through the reset that removes it from both.
TEST_P(AboutScreenQuickTest, UsageRowsTheFeatureGroupAndTheReset)
{
    // 1280 leaves 1232 beside the desktop insets: two columns; 800 is one.
    const bool wide = GetParam() >= 1200;
    // The 1200 above only separates the two widths in use and is not the page's own breakpoint.
    // The pair of checks makes sure that exactly one of the two layouts is shown.
    EXPECT_EQ(shown(QStringLiteral("aboutTwoColumns")), wide);
    EXPECT_EQ(shown(QStringLiteral("aboutOneColumn")), !wide);
    // The back arrow follows the desktop layout, not the page's width.
    EXPECT_TRUE(shown(QStringLiteral("aboutBack")));

    // The totals arrive after the window is up. This wait covers the reads below it, which look
    // once and do not retry.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("aboutUsage0Subtitle")) == QLatin1String("1 request"); }));
    EXPECT_EQ(text(QStringLiteral("aboutUsage0Title")), QStringLiteral("Today"));
    EXPECT_EQ(text(QStringLiteral("aboutUsage0Size")), QStringLiteral("1.5 KB"));
    EXPECT_EQ(text(QStringLiteral("aboutUsage2Title")), QStringLiteral("Last 30 Days"));

    // The group opens on its header and shows the one feature total.
    EXPECT_FALSE(shown(QStringLiteral("aboutFeature0")));
    QQuickItem* group = item(QStringLiteral("aboutFeatureGroup"));
    // Taken before the click, as the baseline for the growth check below.
    const qreal collapsed = group->height();
    reveal(group);
    // Grabbing the window renders a frame, which settles the layout after the scroll. The header's
    // scene position is computed only afterwards, since a position taken earlier could miss the
    // group.
    window->grabWindow();
    // Aims 20 pixels below the group's top edge, where the header is, and not at the group's
    // centre, which moves with its height.
    const QPointF header = group->mapToScene(QPointF(group->width() / 2, 20));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, header.toPoint());
    // Asks for both the row and at least 30 pixels of extra height, so a row that is marked
    // visible inside a group still closed does not pass.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("aboutFeature0")) && group->height() > collapsed + 30; }));
    // The stored keys cover_art and wifi must come out as display names, "Cover Art" here and
    // "Wi-Fi" in the subtitle.
    EXPECT_EQ(text(QStringLiteral("aboutFeature0Title")), QStringLiteral("Cover Art"));
    EXPECT_EQ(text(QStringLiteral("aboutFeature0Subtitle")), QStringLiteral("Wi-Fi - 1 request"));
    EXPECT_EQ(text(QStringLiteral("aboutFeature0Size")), QStringLiteral("1.5 KB"));

    // Reset asks first; confirmed, the records go and the rows follow.
    click(QStringLiteral("aboutResetUsage"));
    // The first click only opens the question. The records are cleared by the click on
    // confirmButton further down.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("confirmButton")); }));
    EXPECT_EQ(text(QStringLiteral("confirmButtonMessage")),
              QStringLiteral("This clears local network usage totals on this device."));
    click(QStringLiteral("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("aboutUsage0Subtitle")) == QLatin1String("No requests"); }));
    EXPECT_EQ(text(QStringLiteral("aboutUsage0Size")), QStringLiteral("0 B"));
    // With no records left the group still keeps a first row, which carries the placeholder text,
    // so the same item name is read before and after the reset.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("aboutFeature0Title")) == QLatin1String("No Usage Recorded Yet."); }));
}

// Checks the geometry of the identity block first, then the diagnostics actions. The saves are
// called on the model with a URL, so the test opens no file dialog.
TEST_P(AboutScreenQuickTest, TheIconTheVersionLineAndTheDiagnosticsRow)
{
    const bool wide = GetParam() >= 1200;
    // The icon is the application's logo at its size.
    QQuickItem* icon = findShownItem(window->contentItem(), QStringLiteral("aboutIcon"));
    ASSERT_NE(icon, nullptr);
    // Compares by class name through the meta-object, so the test does not need the header of that
    // type.
    EXPECT_TRUE(icon->inherits("QQuickCanvasItem"));
    EXPECT_EQ(icon->width(), wide ? 96 : 112);
    QQuickItem* name = nullptr;
    // The name block is found as the icon's sibling. With several siblings the last one would win,
    // so another child added next to the icon changes what the checks below measure.
    for (QQuickItem* child : icon->parentItem()->childItems()) {
        if (child != icon) {
            name = child;
        }
    }
    ASSERT_NE(name, nullptr);
    // Beside the name when wide, above it and centred on the column
    // otherwise.
    const QPointF iconAt = icon->mapToScene(QPointF(0, 0));
    const QPointF nameAt = name->mapToScene(QPointF(0, 0));
    if (wide) {
        // Compares left edges: the name must start no more than a pixel before the icon's right
        // edge. At 1280 the icon is 96 wide, so the name has to begin more than 95 to the right of
        // the icon's left edge.
        EXPECT_GT(nameAt.x(), iconAt.x() + icon->width() - 1);
    } else {
        EXPECT_GT(nameAt.y(), iconAt.y() + icon->height() - 1);
        QQuickItem* identity = icon->parentItem();
        const qreal column = identity->mapToScene(QPointF(identity->width() / 2, 0)).x();
        // The icon's centre may differ from the centre of the identity item by one pixel at most,
        // which leaves room for rounding.
        EXPECT_NEAR(iconAt.x() + icon->width() / 2, column, 1.0);
        QQuickItem* title = findItem(name, QStringLiteral("aboutVersion"));
        ASSERT_NE(title, nullptr);
        EXPECT_NEAR(title->mapToScene(QPointF(title->width() / 2, 0)).x(), column, 1.0);
        // Makes the centring checks mean something: an item shrunk to its content would have the
        // icon in its middle anyway. With the 112 pixel icon the identity has to be wider than
        // 224.
        EXPECT_GT(identity->width(), 2 * icon->width()) << "the identity spans the column";
    }
    // The update row's system-update icon with a refresh icon at its end,
    // and the reset's restart icon.
    EXPECT_EQ(findShownItem(window->contentItem(), QStringLiteral("aboutUpdatesIcon"))->property("name").toString(), QStringLiteral("system_update"));
    EXPECT_EQ(findShownItem(window->contentItem(), QStringLiteral("aboutUpdatesRefreshIcon"))->property("name").toString(), QStringLiteral("refresh"));
    EXPECT_EQ(findShownItem(window->contentItem(), QStringLiteral("aboutResetUsageIcon"))->property("name").toString(), QStringLiteral("restart_alt"));
    // Waits for the real totals so that the screenshot shows a filled page.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("aboutUsage0Subtitle")) == QLatin1String("1 request"); }));
    window->grabWindow();
    saveScreenshot(*window, wide ? QStringLiteral("about-wide") : QStringLiteral("about-one-column"));

    // The spy is never cleared, so the counts below add up: 1 after the version is copied, 2 after
    // the logs are saved, 3 after the trace is copied, 4 after it is saved, and 6 after the two
    // failures. A new action in between shifts all later numbers.
    QSignalSpy notices(model_.get(), &AboutViewModel::noticeRequested);
    click(QStringLiteral("aboutVersion"));
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Copied to clipboard"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), model_->displayVersion());

    ASSERT_TRUE(shown(QStringLiteral("about-save-recent-logs")));
    // A release build: no playback trace rows.
    EXPECT_FALSE(shown(QStringLiteral("about-copy-playback-trace")));
    EXPECT_FALSE(shown(QStringLiteral("about-save-playback-trace")));
    // A cancelled save dialog writes nothing and says nothing.
    model_->saveRecentLogsTo(QUrl());
    // An empty URL is what stands for the cancelled dialog, and the count stays at the 1 left by
    // the version copy.
    EXPECT_EQ(notices.count(), 1);
    const QString path = home_.dir.filePath(QStringLiteral("logs.txt"));
    model_->saveRecentLogsTo(QUrl::fromLocalFile(path));
    // Read without a wait: the notice of a save has been sent by the time the call returns. An
    // asynchronous save would need waitUntil here.
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("Recent logs saved"));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("Tarlo recent logs"));

    // The trace of a development build, from the running graph: whole JSON
    // on the clipboard, and a file written through the same path.
    model_->copyPlaybackTrace();
    // The trace rows are hidden on the page, but the model's methods behind them still work when
    // called directly.
    ASSERT_EQ(notices.count(), 3);
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("Playback trace copied"));
    const QJsonDocument copied = QJsonDocument::fromJson(QGuiApplication::clipboard()->text().toUtf8());
    ASSERT_TRUE(copied.isObject());
    // Parsing the clipboard proves the text is complete, since cut-off JSON would not parse. The
    // mix object shows that it holds content beyond an empty object.
    EXPECT_TRUE(copied.object().value(QStringLiteral("mix")).isObject());
    const QString tracePath = home_.dir.filePath(model_->playbackTraceFileName());
    model_->savePlaybackTraceTo(QUrl::fromLocalFile(tracePath));
    ASSERT_EQ(notices.count(), 4);
    EXPECT_EQ(notices.last().at(0).toString(), QStringLiteral("Playback trace saved"));
    EXPECT_TRUE(QFileInfo::exists(tracePath));

    // Saving where nothing can be written: the failure notice of the
    // diagnostics, shown as an error.
    const QUrl nowhere = QUrl::fromLocalFile(home_.dir.filePath(QStringLiteral("missing/out.txt")));
    // The folder named missing does not exist in the fresh home, so neither file can be opened for
    // writing. Both kinds of save run against the same path.
    model_->saveRecentLogsTo(nowhere);
    model_->savePlaybackTraceTo(nowhere);
    ASSERT_EQ(notices.count(), 6);
    // The spy counts from 0, so the fifth and sixth notices are at 4 and 5. Argument 0 is the
    // message and argument 1 its kind.
    for (int at : {4, 5}) {
        EXPECT_EQ(notices.at(at).at(0).toString(), QStringLiteral("Could not complete playback recovery. Try again."));
        EXPECT_EQ(notices.at(at).at(1).toString(), QStringLiteral("error"));
    }
}

TEST_P(AboutScreenQuickTest, TheUpdateEntryNeverClaimsACheckThatDidNotHappen)
{
    // An empty subtitle would also differ from "Tarlo is up to date.", so the check below counts
    // only once some text is there.
    ASSERT_TRUE(waitUntil([&] { return !text(QStringLiteral("aboutUpdatesSubtitle")).isEmpty(); }));
    EXPECT_NE(text(QStringLiteral("aboutUpdatesSubtitle")), QStringLiteral("Tarlo is up to date."));
    // The setting is changed in the repository and not through the model, so the new subtitle
    // shows that the page follows outside changes.
    runTask(graph_->settingsRepository().setExternalIntegrationsEnabled(false));
    ASSERT_TRUE(waitUntil([&] {
        return text(QStringLiteral("aboutUpdatesSubtitle")) == QLatin1String("Update checks are off in Integrations.");
    }));
    EXPECT_FALSE(item(QStringLiteral("aboutUpdates"))->isEnabled());
}

// Each test above runs once per width. A further width also has to fit the 1200 split in the tests
// and the icon sizes tied to it, 96 when wide and 112 otherwise.
INSTANTIATE_TEST_SUITE_P(Widths, AboutScreenQuickTest, ::testing::Values(1280, 800));

// Needs no graph: the page works on a chain of real objects over an in-memory credential backend.
// Nothing is stored at the start of a test, so each one begins with the default bindings.
class ShortcutsScreenQuickTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override
    {
        registerRootTypes();
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), &capture_);
        QString error;
        // The window carries a Ctrl+F shortcut of its own that counts its activations. A test
        // reads quickSearches to tell whether a key reached the window's shortcut or was taken by
        // the recording.
        window = loadTestWindow(engine_,
                                QStringLiteral("property int quickSearches: 0\n"
                                               "Shortcut { sequence: \"Ctrl+F\"; onActivated: quickSearches += 1 }\n"
                                               "DesktopShortcutsSettingsScreen { anchors.fill: parent; model: testModel }"),
                                1280, 900, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        // Keyboard focus and window shortcuts work only in an active window, so exposure alone
        // would not do here.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Reads what the row displays and not what the notifier holds, so during a recording it
    // returns the unsaved draft.
    QString binding(const char* action) const
    {
        return text(QStringLiteral("desktopShortcut-") + QLatin1String(action));
    }
    // Presses and releases in one go. A test that needs a key to stay down uses QTest::keyPress
    // instead.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(window.get(), key, modifiers); }

    // Each of these four is built from the one before it, so the order of declaration is also the
    // required order of construction.
    SecureCredentialStore secure_{std::make_unique<InMemoryCredentialBackend>()};
    ShortcutBindingsStorage storage_{secure_};
    DesktopShortcutBindingsNotifier bindings_{storage_};
    DesktopShortcutCapture capture_{bindings_};
    QQmlEngine engine_;
};

// Each command shows its own icon, and the reset its restore icon.
TEST_F(ShortcutsScreenQuickTest, EachCommandShowsItsIcon)
{
    const QList<std::pair<const char*, const char*>> icons = {
        {"openQuickSearch", "search"},          {"focusSearch", "manage_search"},
        {"forceRescanLibrary", "find_replace"}, {"speedUp", "fast_forward"},
        {"speedDown", "slow_motion_video"},     {"speedReset", "speed"},
        {"refreshLibrary", "refresh"},          {"toggleQueue", "queue_music"},
    };
    for (const auto& [action, icon] : icons) {
        // Inside this loop shown is the icon item and hides the helper function of the same name.
        QQuickItem* shown = item(QStringLiteral("desktopShortcut-") + QLatin1String(action) + QStringLiteral("Icon"));
        ASSERT_NE(shown, nullptr) << action;
        EXPECT_EQ(shown->property("name").toString(), QLatin1String(icon)) << action;
    }
    // The reset control's text is an icon glyph and not a word, so it is compared with the glyph
    // the icon set gives for "restore".
    EXPECT_EQ(text(QStringLiteral("desktopShortcutsReset")), IconSet::glyph(QStringLiteral("restore")));
}

// A capture row has no padding of its own: its icon starts at the row's
// left edge and its key button ends at the right one.
TEST_F(ShortcutsScreenQuickTest, ACaptureRowSpansItsRowEdgeToEdge)
{
    QQuickItem* row = item(QStringLiteral("desktopShortcut-goHomeRow"));
    QQuickItem* icon = item(QStringLiteral("desktopShortcut-goHomeIcon"));
    QQuickItem* button = item(QStringLiteral("desktopShortcut-goHome"));
    ASSERT_TRUE(row && icon && button);
    // Before the first layout both widths can be 0, and then the edge checks below would compare 0
    // with 0 and pass without proving anything.
    ASSERT_TRUE(waitUntil([&] { return row->width() > 0 && button->width() > 0; }));
    EXPECT_NEAR(icon->mapToItem(row, QPointF(0, 0)).x(), 0.0, 0.5);
    EXPECT_NEAR(button->mapToItem(row, QPointF(button->width(), 0)).x(), row->width(), 0.5);
}

// The parts build on each other. The first takes Ctrl+F away from openQuickSearch and the third
// clears goHome, and the reset at the end has to undo both.
TEST_F(ShortcutsScreenQuickTest, RecordingFromTheKeyboardSavesCancelsAndClears)
{
    EXPECT_EQ(binding("openQuickSearch"), QStringLiteral("Ctrl+F"));
    EXPECT_EQ(binding("forceRescanLibrary"), QStringLiteral("Ctrl+Shift+R"));

    // Ctrl+F while recording is recorded, and the window's own Ctrl+F stays quiet.
    click(QStringLiteral("desktopShortcut-focusSearch"));
    ASSERT_TRUE(waitUntil([&] { return capture_.recording(); }));
    // Recording and keyboard focus are waited for separately, because a key sent before the
    // capture item has the focus would go elsewhere.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("desktopShortcutCapture"))->hasActiveFocus(); }));
    // Recording starts from the binding the command has.
    EXPECT_EQ(binding("focusSearch"), QStringLiteral("Ctrl+K"));
    EXPECT_EQ(text(QStringLiteral("desktopShortcut-focusSearchSubtitle")),
              QStringLiteral("Enter to save · Backspace to clear · Esc to cancel"));
    press(Qt::Key_F, Qt::ControlModifier);
    // The row shows the caught combination before it is saved. Only the Enter that follows ends
    // the recording and stores it.
    ASSERT_TRUE(waitUntil([&] { return binding("focusSearch") == QLatin1String("Ctrl+F"); }));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !capture_.recording(); }));
    // The counter would be 1 if the window's own shortcut had also seen the recorded Ctrl+F.
    EXPECT_EQ(window->property("quickSearches").toInt(), 0);
    // A combination belongs to one command at a time: saving Ctrl+F here moves it, and the
    // previous holder is left without a binding.
    EXPECT_EQ(binding("focusSearch"), QStringLiteral("Ctrl+F"));
    // The command that had it loses it.
    EXPECT_EQ(binding("openQuickSearch"), QStringLiteral("Not Set"));

    // Not recording, the window's shortcut is back.
    press(Qt::Key_F, Qt::ControlModifier);
    // The same key now raises the counter from 0 to 1, which also shows that the 0 above came from
    // the recording and not from a dead shortcut.
    ASSERT_TRUE(waitUntil([&] { return window->property("quickSearches").toInt() == 1; }));

    // Escape restores what was shown and saves nothing.
    click(QStringLiteral("desktopShortcut-goHome"));
    ASSERT_TRUE(waitUntil([&] { return capture_.recording(); }));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("desktopShortcutCapture"))->hasActiveFocus(); }));
    press(Qt::Key_H, Qt::ShiftModifier);
    // Waits until the draft is on screen, so that Escape has something to discard. Without it the
    // return to Ctrl+1 could pass with no key caught.
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QLatin1String("Shift+H"); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !capture_.recording(); }));
    EXPECT_EQ(binding("goHome"), QStringLiteral("Ctrl+1"));

    // Backspace then Enter clears the command.
    click(QStringLiteral("desktopShortcut-goHome"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("desktopShortcutCapture"))->hasActiveFocus(); }));
    press(Qt::Key_Backspace);
    // Backspace empties the draft but stores nothing yet. The row says it is waiting, and turns to
    // "Not Set" only when Enter saves the empty draft.
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QStringLiteral("Waiting for new input…"); }));
    EXPECT_EQ(text(QStringLiteral("desktopShortcut-goHomeSubtitle")),
              QStringLiteral("Hold modifiers then press a key (e.g. Ctrl+Shift+F)"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QLatin1String("Not Set"); }));

    // Reset to Defaults brings every default back.
    click(QStringLiteral("desktopShortcutsReset"));
    // goHome was cleared just before, so its return marks the reset as done, and the other two
    // bindings are then read without a wait.
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QLatin1String("Ctrl+1"); }));
    EXPECT_EQ(binding("openQuickSearch"), QStringLiteral("Ctrl+F"));
    EXPECT_EQ(binding("focusSearch"), QStringLiteral("Ctrl+K"));
}

// Walks one tile through idle, waiting, held modifiers, caught combination and back to idle,
// checking colour, weight and edge width on the way.
TEST_F(ShortcutsScreenQuickTest, ACapturingTileShowsWhatIsHeldAndCaughtInThePrimaryColour)
{
    // The page gets no theme from the test, so its colours are compared with those of the fallback
    // theme.
    const ThemeColors& colors = *ThemeData::fallback()->colors();
    auto labelOf = [&](const char* action) {
        return item(QStringLiteral("desktopShortcut-") + QLatin1String(action) + QStringLiteral("Label"));
    };
    // Idle: the on-surface colour; a command without a binding is muted.
    EXPECT_EQ(labelOf("goHome")->property("color").value<QColor>(), colors.onSurface());
    // Each command read here starts with a default binding, so an unbound one has to be made
    // first: Backspace empties the draft and Enter saves it.
    click(QStringLiteral("desktopShortcut-openQuickSearch"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("desktopShortcutCapture"))->hasActiveFocus(); }));
    press(Qt::Key_Backspace);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return binding("openQuickSearch") == QLatin1String("Not Set"); }));
    EXPECT_EQ(labelOf("openQuickSearch")->property("color").value<QColor>(), colors.onSurfaceVariant());

    // Capturing: waiting, the held modifiers, then the caught combination.
    click(QStringLiteral("desktopShortcut-goHome"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("desktopShortcutCapture"))->hasActiveFocus(); }));
    press(Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QStringLiteral("Waiting for new input…"); }));
    QQuickItem* label = labelOf("goHome");
    EXPECT_EQ(label->property("color").value<QColor>(), colors.primary());
    EXPECT_EQ(label->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_EQ(item(QStringLiteral("desktopShortcut-goHomeSubtitle"))->property("color").value<QColor>(), colors.primary());
    // The edge is 2 while the tile records and 1 once the recording has ended, as the check after
    // Escape shows.
    EXPECT_EQ(item(QStringLiteral("desktopShortcut-goHome"))->property("edgeWidth").toInt(), 2);
    // Control and Shift go down and stay down, so the tile can be read in between. It then shows
    // "Ctrl+Shift+", whose trailing plus marks a combination without its key.
    QTest::keyPress(window.get(), Qt::Key_Control);
    QTest::keyPress(window.get(), Qt::Key_Shift, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QLatin1String("Ctrl+Shift+"); }));
    QTest::keyPress(window.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return binding("goHome") == QLatin1String("Ctrl+Shift+F"); }));
    EXPECT_EQ(text(QStringLiteral("desktopShortcut-goHomeSubtitle")),
              QStringLiteral("Enter to save · Backspace to clear · Esc to cancel"));
    // The keys are let go in reverse order before Escape is pressed, so that Escape arrives
    // without modifiers.
    QTest::keyRelease(window.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyRelease(window.get(), Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyRelease(window.get(), Qt::Key_Control, Qt::ControlModifier);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !capture_.recording(); }));
    EXPECT_EQ(item(QStringLiteral("desktopShortcut-goHome"))->property("edgeWidth").toInt(), 1);
    EXPECT_EQ(labelOf("goHome")->property("color").value<QColor>(), colors.onSurface());
}

// Starts without a stored server, and each test saves the one it needs. The connection service is
// the real one, so testing a server opens actual connections, which the tests keep on the loopback
// interface.
class ServerScreenQuickTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        // The stored configuration is loaded in the background. Waiting for it keeps a late load
        // from mixing with the server a test saves.
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        model_ = std::make_unique<ServerSettingsViewModel>(
            serverSettingsDepsOf(*graph_), std::make_shared<SubsonicServerConnectionService>());
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window = loadTestWindow(engine_, QStringLiteral("ServerSettingsScreen { anchors.fill: parent; model: testModel }"),
                                1280, 900, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // Same order as in the About fixture: the page, then its model, then the graph.
        window.reset();
        model_.reset();
        runTask(graph_->dispose());
    }

    // Sends one key click per character to whatever has the focus in the window. toLatin1 gives 0
    // for a character outside Latin-1, so only Latin-1 text can be typed this way.
    void typeText(const QString& typed)
    {
        for (const QChar c : typed) {
            QTest::keyClick(window.get(), c.toLatin1());
        }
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
    // Listening without a port number lets the system pick a free one. Once the socket is closed
    // nothing listens there, so a connection is refused quickly and does not hang.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ServerConfigModel model;
    model.url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    model.username = QStringLiteral("<b>bob</b>");
    model.password = QStringLiteral("pw");
    model.apiVersion = QStringLiteral("1.16.1");
    // Saved through the graph while the page is already open, so the page has to switch from its
    // message to the rows by itself.
    runTask(graph_->serverConfigState().saveServer(model));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("serverSettingsTest")); }));
    EXPECT_EQ(text(QStringLiteral("serverSettingsRow0")), model.url);
    QQuickItem* user = item(QStringLiteral("serverSettingsRow1"));
    EXPECT_EQ(user->property("text").toString(), model.username);
    // Plain text format makes the tags in the user name appear as typed. With an automatic or rich
    // format "bob" would be shown in bold and the tags would vanish.
    EXPECT_EQ(user->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(text(QStringLiteral("serverSettingsRow3")), QStringLiteral("Token"));
    // Each row's value stands 4 under its label, in a smaller style above.
    {
        QQuickItem* label = item(QStringLiteral("serverSettingsLabel0"));
        QQuickItem* value = item(QStringLiteral("serverSettingsRow0"));
        ASSERT_TRUE(label && value);
        EXPECT_DOUBLE_EQ(value->mapToScene(QPointF()).y(), label->mapToScene(QPointF(0, label->height())).y() + 4);
        EXPECT_DOUBLE_EQ(value->mapToScene(QPointF()).x(), label->mapToScene(QPointF()).x());
        EXPECT_LT(QFontInfo(label->property("font").value<QFont>()).pixelSize(),
                  QFontInfo(value->property("font").value<QFont>()).pixelSize());
    }
    EXPECT_FALSE(shown(QStringLiteral("serverSettingsHttpWarning")));

    QSignalSpy notices(model_.get(), &ServerSettingsViewModel::noticeRequested);
    click(QStringLiteral("serverSettingsTest"));
    // The connection attempt is real, so the wait may last up to a minute before it counts as
    // failed.
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Could not reach server. Check URL and network."));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("serverSettingsTest"))->isEnabled(); }));
}

// Each address chip leads with its 16 px mark: the link on the address in
// use, the error mark on an address the test could not confirm.
TEST_F(ServerScreenQuickTest, AddressChipsLeadWithTheirIcons)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ServerConfigModel model;
    model.url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // Both addresses lead to the same closed port and differ only in the path, which is enough to
    // make them two addresses while neither can answer.
    model.alternateUrl = QStringLiteral("http://127.0.0.1:%1/home").arg(port);
    model.alternateIsInternal = true;
    model.username = QStringLiteral("bob");
    model.password = QStringLiteral("pw");
    model.apiVersion = QStringLiteral("1.16.1");
    runTask(graph_->serverConfigState().saveServer(model));
    // The chip for the address in use is there as soon as the server is saved, before any test has
    // run.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("serverSettingsChipIcon-In use")); }));
    QQuickItem* link = item(QStringLiteral("serverSettingsChipIcon-In use"));
    EXPECT_EQ(link->property("name").toString(), QStringLiteral("link"));
    EXPECT_EQ(link->property("size").toReal(), 16);

    click(QStringLiteral("serverSettingsTest"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("serverSettingsChipIcon-Not reachable from here")); },
                          std::chrono::seconds(60)));
    EXPECT_EQ(item(QStringLiteral("serverSettingsChipIcon-Not reachable from here"))->property("name").toString(),
              QStringLiteral("error"));
    // Renders a frame so that the chips that have just appeared have their final places before the
    // distance is measured.
    window->grabWindow();
    // The row in use holds two chips, 8 apart.
    QQuickItem* inUse = item(QStringLiteral("serverSettingsChip-In use"));
    ASSERT_NE(inUse, nullptr);
    QList<QQuickItem*> chips;
    // Two parents up from the chip is the row, whose children are slots that hold one chip each.
    // Slots that are empty or have no width are skipped, so only visible chips are counted.
    for (QQuickItem* slot : inUse->parentItem()->parentItem()->childItems()) {
        if (!slot->childItems().isEmpty() && slot->width() > 0) {
            chips << slot->childItems().first();
        }
    }
    ASSERT_EQ(chips.size(), 2);
    // The distance runs from the right edge of the first chip to the left edge of the second, so
    // it does not depend on how long the chip texts are.
    const qreal firstEnd = chips[0]->mapToScene(QPointF(chips[0]->width(), 0)).x();
    EXPECT_NEAR(chips[1]->mapToScene(QPointF(0, 0)).x() - firstEnd, 8, 0.5);
}

// The dialog shows the role chooser above its field, on the role a second
// address of a local first address starts with; a choice is the form's.
TEST_F(ServerScreenQuickTest, TheSecondAddressDialogChoosesTheRoleAboveItsField)
{
    // Nothing has to answer at this address, since the test only opens the dialog and never checks
    // the connection.
    ServerConfigModel model;
    model.url = QStringLiteral("http://127.0.0.1:4533");
    model.username = QStringLiteral("bob");
    model.password = QStringLiteral("pw");
    model.apiVersion = QStringLiteral("1.16.1");
    runTask(graph_->serverConfigState().saveServer(model));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("serverSettingsSecondAddress")); }));
    click(QStringLiteral("serverSettingsSecondAddress"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("secondAddressField")); }));
    QQuickItem* home = item(QStringLiteral("secondAddressRoleHome"));
    QQuickItem* outside = item(QStringLiteral("secondAddressRoleOutside"));
    ASSERT_TRUE(home && outside);
    // The first address is a loopback one, so the dialog starts on the outside role, and its
    // placeholder is a public https address.
    EXPECT_FALSE(home->property("checked").toBool());
    EXPECT_TRUE(outside->property("checked").toBool());
    EXPECT_EQ(item(QStringLiteral("secondAddressField"))->property("placeholderText").toString(),
              QStringLiteral("https://music.example.com"));
    const QQuickItem* field = item(QStringLiteral("secondAddressField"));
    // The chooser's lower edge must lie above the field's upper edge, so the two may not overlap
    // either.
    EXPECT_LT(outside->mapToScene(QPointF(0, outside->height())).y(), field->mapToScene(QPointF(0, 0)).y());

    click(QStringLiteral("secondAddressRoleHome"));
    // Choosing one role has to clear the other and change the placeholder to a home address. The
    // last two are read once this wait has passed.
    ASSERT_TRUE(waitUntil([&] { return home->property("checked").toBool(); }));
    EXPECT_FALSE(outside->property("checked").toBool());
    EXPECT_EQ(item(QStringLiteral("secondAddressField"))->property("placeholderText").toString(),
              QStringLiteral("https://192.168.1.20:4533"));
    click(QStringLiteral("secondAddressCancel"));
    // Waits until the field no longer exists, not merely until it is hidden. The item pointers
    // taken above must not be used after this.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("secondAddressField")) == nullptr; }));
}

// Runs three parts on one page: the editor's checks on typed text, the sign-out question, and the
// controls that are locked while a connection test is in flight.
TEST_F(ServerScreenQuickTest, TheSecondAddressEditorChecksWhatIsTypedAndTheSignOutQuestionCancels)
{
    // A server that takes the test's requests and answers only when told.
    QList<std::function<void()>> held;
    // The handler stores into held by reference. held is declared before the server, so it is
    // still there when the server is destroyed.
    test::LoopbackHttpServer silent([&](const test::LoopbackHttpServer::Request&) {
        test::LoopbackHttpServer::Response response = test::LoopbackHttpServer::Response::subsonicOk();
        // The reply is prepared at once, but its send function is put aside. The request stays
        // open until the test calls that function.
        response.defer = [&](std::function<void()> send) { held.append(std::move(send)); };
        return response;
    });
    ServerConfigModel model;
    model.url = silent.baseUrl().toString();
    model.username = QStringLiteral("bob");
    model.password = QStringLiteral("pw");
    model.apiVersion = QStringLiteral("1.16.1");
    runTask(graph_->serverConfigState().saveServer(model));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("serverSettingsSecondAddress")); }));
    EXPECT_EQ(text(QStringLiteral("serverSettingsSecondAddress")), QStringLiteral("Add a home or outside address"));

    click(QStringLiteral("serverSettingsSecondAddress"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("secondAddressField")); }));
    // No second address is stored yet, so there is nothing to remove and the button stays away.
    EXPECT_FALSE(shown(QStringLiteral("secondAddressRemove")));
    EXPECT_EQ(text(QStringLiteral("secondAddressOther")), model.url);
    // The field has the focus: typing goes straight into it.
    typeText(QStringLiteral("http://h"));
    EXPECT_EQ(text(QStringLiteral("secondAddressField")), QStringLiteral("http://h"));
    EXPECT_TRUE(shown(QStringLiteral("secondAddressInsecureWarning")));
    struct Case {
        QString typed;
        QString error;
    };
    // The last case shows that the comparison ignores a trailing slash: the first address with "/"
    // added still counts as the same one. Every case has its own message, so an error left over
    // from the case before cannot satisfy the wait.
    const Case cases[] = {
        {QString(), QStringLiteral("Server URL is required.")},
        {QStringLiteral("https://bob:pw@home.example.com"),
         QStringLiteral("The second address cannot contain a username or password.")},
        {model.url + QStringLiteral("/"), QStringLiteral("The second address must differ from the first.")},
    };
    for (const Case& c : cases) {
        // The click on save can move the focus away, so the field takes it back. Ctrl+A and
        // Backspace then empty it, because typing alone would add to the previous text.
        item(QStringLiteral("secondAddressField"))->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window.get(), Qt::Key_Backspace);
        EXPECT_EQ(text(QStringLiteral("secondAddressField")), QString());
        typeText(c.typed);
        click(QStringLiteral("secondAddressSave"));
        ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("secondAddressError")) == c.error; }))
            << c.typed.toStdString() << " gave " << text(QStringLiteral("secondAddressError")).toStdString();
        EXPECT_EQ(item(QStringLiteral("secondAddressError"))->property("textFormat").toInt(), int(Qt::PlainText));
    }
    // Cancel closes it and stores nothing.
    click(QStringLiteral("secondAddressCancel"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("secondAddressField")) == nullptr; }));
    // Read from the graph's state, so it covers what is stored and not only what the page shows.
    EXPECT_FALSE(graph_->serverConfigState().model()->alternateUrl.has_value());

    // Dismissing the sign-out question signs nothing out.
    click(QStringLiteral("serverSettingsSignOut"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("serverSignOutKeep")); }));
    EXPECT_TRUE(shown(QStringLiteral("serverSignOutWipe")));
    click(QStringLiteral("serverSignOutCancel"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("serverSignOutKeep")); }));
    EXPECT_FALSE(model_->signingOut());
    EXPECT_TRUE(graph_->serverConfigState().model().has_value());

    // While a test runs, neither the sign-out nor the editor can be pressed.
    click(QStringLiteral("serverSettingsTest"));
    // The first request reaching the server proves the test is under way. As its reply is held
    // back, the state checked below cannot end in between.
    ASSERT_TRUE(waitUntil([&] { return !held.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(model_->testing());
    EXPECT_FALSE(item(QStringLiteral("serverSettingsSignOut"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("serverSettingsSecondAddress"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("serverSettingsTest"))->isEnabled());
    // Answer everything the test asks until it ends.
    ASSERT_TRUE(waitUntil([&] {
        // Takes the whole list and leaves held empty before sending. A reply can lead to a further
        // request, and that one lands in the fresh list for the next round instead of changing the
        // list being looped over.
        const QList<std::function<void()>> pending = std::exchange(held, {});
        for (const auto& send : pending) {
            send();
        }
        return !model_->testing();
    }, std::chrono::seconds(60)));
    EXPECT_TRUE(item(QStringLiteral("serverSettingsSignOut"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("serverSettingsSecondAddress"))->isEnabled());
}

// "Check for Updates" outside the About page, over injected check outcomes.
class CheckForUpdatesButtonQuickTest : public ::testing::Test, protected QuickPage {
protected:
    // The update check has to be in the overrides before the graph is built from them. Each call
    // is recorded first, then a forced one waits at the gate if there is one, and then it throws
    // when fail_ is set or else reports that there is no update.
    void SetUp() override
    {
        registerRootTypes();
        AppGraphOverrides overrides = graphOverrides(connections_);
        overrides.updateCheck = [this](bool forced) -> QCoro::Task<std::optional<UpdateInfo>> {
            forced_.append(forced);
            if (forced && gate_) {
                // Waits on a copy of the completer. The test completes gate_ and resets it
                // straight away, so a reference into the optional could be invalid by the time the
                // coroutine goes on.
                const Completer<Unit> held = *gate_;
                co_await held.wait();
            }
            if (fail_) {
                throw std::runtime_error("network unreachable");
            }
            co_return std::nullopt;
        };
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        model_ = std::make_unique<CheckForUpdatesButtonModel>(checkForUpdatesButtonDepsOf(*graph_));
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        // The surrounding Column gives the last test a parent whose height shows whether the
        // hidden button still takes up space.
        window = loadTestWindow(engine_, QStringLiteral("Column { CheckForUpdatesButton { model: testModel } }"),
                                600, 400, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The model must go before the graph, and the graph before the fields its update check
        // uses through this.
        window.reset();
        model_.reset();
        runTask(graph_->dispose());
    }

    FreshHome home_;
    SwitchableConnections connections_;
    // Records the forced flag of every check, including those the button did not start. It is
    // declared before the graph and so outlives the callback that writes to it.
    QList<bool> forced_;
    // Holds forced checks until the test completes it.
    std::optional<Completer<Unit>> gate_;
    bool fail_ = false;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<CheckForUpdatesButtonModel> model_;
    QQmlEngine engine_;
};

TEST_F(CheckForUpdatesButtonQuickTest, ItAnswersEveryPressOnceAndHidesWithOnlineServicesOff)
{
    runTask(graph_->settingsRepository().setExternalIntegrationsEnabled(true));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("checkForUpdates")); }));
    QSignalSpy notices(model_.get(), &CheckForUpdatesButtonModel::noticeRequested);
    // Set before the click, so that the check started by it stops at the gate and the busy state
    // can be looked at.
    gate_ = Completer<Unit>();
    click(QStringLiteral("checkForUpdates"));
    // Counts only the forced checks, as an unforced one made elsewhere in the graph is recorded in
    // the same list.
    ASSERT_TRUE(waitUntil([&] { return forced_.count(true) == 1; }));
    EXPECT_TRUE(model_->checking());
    EXPECT_FALSE(item(QStringLiteral("checkForUpdates"))->isEnabled());
    // A second press before the answer starts nothing.
    model_->check();
    gate_->complete(Unit{});
    // Removing the gate lets the next forced check run straight through.
    gate_.reset();
    ASSERT_TRUE(waitUntil([&] { return notices.count() >= 1; }));
    EXPECT_EQ(notices.first().at(0).toString(), QStringLiteral("Tarlo is up to date."));
    EXPECT_TRUE(item(QStringLiteral("checkForUpdates"))->isEnabled());

    // Pressed again after the answer, it checks again: the one notice and
    // the one forced check above were all the first press gave.
    fail_ = true;
    click(QStringLiteral("checkForUpdates"));
    ASSERT_TRUE(waitUntil([&] { return notices.count() >= 2; }));
    // The count is exact here: a notice caused by the ignored press would make it 3. The two
    // forced checks below belong to the two accepted presses in the same way.
    EXPECT_EQ(notices.count(), 2);
    EXPECT_EQ(forced_.count(true), 2);
    EXPECT_EQ(notices.last().at(0).toString(),
              QStringLiteral("Couldn't check for updates. Check your connection and try again."));
    EXPECT_EQ(notices.last().at(1).toString(), QStringLiteral("error"));

    runTask(graph_->settingsRepository().setExternalIntegrationsEnabled(false));
    // Turning the integrations off hides the button, whereas the update row of the About page
    // stays visible and is disabled.
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("checkForUpdates")); }));
    // Hidden, it takes no space in its column.
    QQuickItem* column = item(QStringLiteral("checkForUpdates"))->parentItem();
    // The column works out its height again some time after the button is hidden, so the value is
    // polled. On failure the height that remained is printed.
    EXPECT_TRUE(waitUntil([&] { return column->implicitHeight() == 0; })) << column->implicitHeight();
}

} // namespace
} // namespace tarlo::test
