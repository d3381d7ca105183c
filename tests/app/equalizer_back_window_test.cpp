// The equalizer page in the real shell: a global step back (Alt+Left, the
// mouse's Back button) while a number entry is open only closes the entry,
// and the page's actions carry their icons.

#include "tarlo_app_fixture.h"
#include "features/equalizer/domain/eq_configuration.h"
#include "features/equalizer/presentation/eq_dialog_requests.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"
#include "common/app_logger.h"
#include "routing/app_notice_controller.h"
#include "routing/app_router.h"
#include "routing/app_shell_state.h"
#include "routing/desktop_window_controller.h"
#include "routing/desktop_shortcut_bindings.h"
#include "routing/navigation_history.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

class EqualizerHandler : public test::PublishingHandler {
public:
    EqCapabilities equalizerCapabilities() const override { return {true, std::nullopt}; }
};

class EqualizerBackWindow : public test::TarloAppWindow {
protected:
    void SetUp() override
    {
        openShell(Engine::readyAtOnce);
        if (HasFatalFailure()) {
            return;
        }
        runTask(graph_->audioHandlerState().attach(std::make_shared<EqualizerHandler>()));
        ASSERT_TRUE(waitUntil([&] { return state_->shortcutBindings().hydrated(); }, 20s));
        state_->router()->go(QStringLiteral("/settings"));
        state_->router()->go(QStringLiteral("/settings/equalizer"));
        ASSERT_TRUE(waitUntil([&] { return page() && page()->loaded(); }, 20s));
        // Until the page has come in over the hub: the stack takes no clicks
        // while it moves.
        ASSERT_TRUE(waitUntil([&] { return !shown("settingsHubList"); }));
    }

    EqualizerScreenModel* page() const
    {
        QQuickItem* screen = find("equalizerScreen");
        return screen ? qobject_cast<EqualizerScreenModel*>(screen->property("model").value<QObject*>()) : nullptr;
    }
    QString location() const { return state_->router()->location(); }
    bool shownAnywhere(const char* name) const
    {
        QQuickItem* item = findAnywhere(name);
        return item && item->isVisible() && item->opacity() > 0;
    }
    // An entry open, the keyboard focus away from its field.
    void openEntry()
    {
        page()->editNumber(QStringLiteral("preamp"));
        ASSERT_TRUE(waitUntil([&] { return page()->numberOpen() && shown("eq-edit-preamp"); }));
        // The field takes the focus a frame later; a click elsewhere moves it.
        ASSERT_TRUE(waitUntil([&] { return find("eq-edit-preamp")->hasActiveFocus(); }));
        quickWindow_->requestActivate();
        find("appShell")->forceActiveFocus();
        ASSERT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == find("appShell"); }));
    }
};

TEST_F(EqualizerBackWindow, AGlobalBackOnlyClosesAnOpenEntry)
{
    const struct {
        const char* name;
        std::function<void()> back;
    } backs[] = {
        {"Alt+Left", [this] { QTest::keyClick(quickWindow_, Qt::Key_Left, Qt::AltModifier); }},
        {"mouse Back", [this] { state_->pointerPressed(int(Qt::BackButton)); }},
    };
    for (const auto& back : backs) {
        SCOPED_TRACE(back.name);
        openEntry();
        back.back();
        ASSERT_TRUE(waitUntil([&] { return page() && !page()->numberOpen(); }));
        EXPECT_EQ(location(), QStringLiteral("/settings/equalizer"));
    }
    // Without an entry the step back leaves the page.
    QTest::keyClick(quickWindow_, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return location() == QStringLiteral("/settings"); })) << location().toStdString();
}

// The equalizer opened over the Mini Player on a small display takes no
// history steps: once it is gone and the window is back in Desktop View,
// the route's page still closes its open entry on a step back.
TEST_F(EqualizerBackWindow, TheMiniPlayersEqualizerLeavesTheRoutePageItsBackSteps)
{
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    state_->shellState()->navContext().showEqualizerDialog();
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerEqualizerPage"); }));
    auto* dialog = qobject_cast<EqualizerScreenModel*>(
        find("desktopMiniPlayerEqualizerPage")->property("model").value<QObject*>());
    ASSERT_NE(dialog, nullptr);
    dialog->back();
    ASSERT_TRUE(waitUntil([&] { return find("desktopMiniPlayerEqualizerPage") == nullptr; }));
    controller.setMiniPlayerActive(false);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::desktop && shown("equalizerScreen"); }));
    openEntry();
    QTest::keyClick(quickWindow_, Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return page() && !page()->numberOpen(); }));
    EXPECT_EQ(location(), QStringLiteral("/settings/equalizer"));
}

// Opened from the Mini Player (its quick panel's "Open Equalizer"), the page
// takes the window to Desktop View; closing it brings the Mini Player back.
TEST_F(EqualizerBackWindow, ClosingTheEqualizerOpenedFromTheMiniPlayerReturnsToIt)
{
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/"); }));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));

    state_->shellState()->openEqualizer();
    ASSERT_TRUE(waitUntil([&] {
        return controller.mode() == DesktopWindowMode::desktop && location() == QStringLiteral("/settings/equalizer")
            && page() && page()->loaded() && shown("eq-back");
    }));
    // The page's Back.
    state_->nav()->popOrGo(QStringLiteral("/settings"));
    EXPECT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }))
        << location().toStdString();
}

// An import that fails is the shell's error notice; one that fails other
// than in the parser also leaves a warning with its stack.
TEST_F(EqualizerBackWindow, AFailedImportIsTheAppsErrorNotice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile big(dir.filePath(QStringLiteral("big.txt")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(1'048'577, ' '));
    big.close();
    const struct {
        const char* name;
        QString path;
        QString notice;
        bool logged;
    } cases[] = {
        {"too large", big.fileName(), QStringLiteral("EQ files must be smaller than 1 MB."), false},
        // A folder is no regular file: the read fails outside the parser.
        {"unreadable", dir.path(), QStringLiteral("Could not read the preset file."), true},
    };
    AppNoticeController& notices = *state_->shellState()->notices();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notices.dismiss();
        const QList<LogEntry> before = AppLogger::warningEntries();
        const qint64 since = before.isEmpty() ? -1 : before.last().seq;
        page()->importFromFile();
        // The platform's chooser opens; it answers with the file as it does
        // when one is picked.
        QObject* chooser = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QObject* child : find("equalizerScreen")->findChildren<QObject*>()) {
                if (QByteArray(child->metaObject()->className()).contains("FileDialog")
                    && child->property("visible").toBool()) {
                    chooser = child;
                }
            }
            return chooser != nullptr;
        }));
        page()->dialogs()->fileChosen(QUrl::fromLocalFile(c.path));
        QMetaObject::invokeMethod(chooser, "close");
        ASSERT_TRUE(waitUntil([&] { return notices.visible() && !page()->importBusy(); }));
        EXPECT_EQ(notices.message(), c.notice);
        EXPECT_EQ(notices.current()->level, AppNoticeLevel::error);
        QStringList logged;
        for (const LogEntry& entry : AppLogger::warningEntries()) {
            if (entry.seq > since && entry.text.startsWith(QStringLiteral("EQ import failed. "))) {
                logged << entry.text;
            }
        }
        ASSERT_EQ(logged.size(), c.logged ? 1 : 0) << logged.join(QLatin1Char('\n')).toStdString();
        if (c.logged) {
            EXPECT_TRUE(logged.front().contains(QStringLiteral("\n#0 "))) << "the stack follows the error";
        }
    }
    // The shell draws it over the page.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* text = findAnywhere("appNoticeHostText");
        return text && text->isVisible() && text->property("text").toString() == QStringLiteral("Could not read the preset file.")
            && findAnywhere("appNoticeHostPill")->opacity() == 1;
    }));
    grab(QStringLiteral("equalizer-import-failed-notice"));
}

// The band inspector and the presets list lead their actions with icons,
// in the styles the page gives them.
TEST_F(EqualizerBackWindow, TheBandAndPresetActionsCarryTheirIcons)
{
    struct Action {
        const char* name;
        const char* kind;
        test::ButtonIcon icon;
    };
    const auto expectActions = [&](std::initializer_list<Action> actions) {
        for (const Action& action : actions) {
            SCOPED_TRACE(action.name);
            QQuickItem* button = findAnywhere(action.name);
            ASSERT_TRUE(button && button->isVisible());
            EXPECT_EQ(button->property("kind").toString(), QString::fromLatin1(action.kind));
            EXPECT_EQ(test::buttonIcon(button), action.icon);
        }
    };

    // A band of the ten-band curve: Edit in Advanced.
    page()->setMode(EqMode::tenBand);
    ASSERT_TRUE(waitUntil([&] { return page()->bands().size() == 10; }));
    page()->selectBand(0);
    ASSERT_TRUE(waitUntil([&] { return shown("eq-edit-advanced"); }));
    expectActions({{"eq-edit-advanced", "text", {"tune", 18, false}}});
    grab(QStringLiteral("equalizer-edit-in-advanced"));

    // Advanced: Add Band and, for the selected band, Delete Band.
    page()->setMode(EqMode::advanced);
    ASSERT_TRUE(waitUntil([&] { return shown("eq-add-band"); }));
    page()->selectBand(0);
    ASSERT_TRUE(waitUntil([&] { return shown("eq-delete-band"); }));
    expectActions({{"eq-add-band", "outlined", {"add", 18, false}}, {"eq-delete-band", "text", {"delete", 18, false}}});
    grab(QStringLiteral("equalizer-band-actions"));

    // The presets list, a dialog in a window under 1200 wide.
    quickWindow_->grabWindow();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("eq-preset-picker"));
    ASSERT_TRUE(waitUntil([&] { return shownAnywhere("eq-autoeq"); }));
    expectActions({{"eq-autoeq", "filled", {"headphones", 18, false}},
                   {"eq-import", "outlined", {"download", 18, false}},
                   {"eq-presets-save-new", "outlined", {"add", 18, false}}});
    settledBand(QStringLiteral("equalizer-presets-actions"), QRect(QPoint(), quickWindow_->size()));
}

} // namespace
} // namespace tarlo
