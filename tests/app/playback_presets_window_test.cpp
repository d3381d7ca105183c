// The speed and pitch quick panel of the player bar, in the real root view
// with the graph's adjustment controller and the shared preset picker: a
// name is kept in its dialog until it is accepted, deleting a preset and
// discarding changes ask first, a delete that fails shows its notice in the
// shell, and a preset the engine cannot play is listed disabled with its
// reason.

#include "tarlo_app_fixture.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "routing/app_notice_controller.h"
#include "routing/app_shell_state.h"

#include <QQmlProperty>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

class AdjustableHandler : public test::PublishingHandler {
public:
    PlaybackAdjustmentCapabilities adjustmentCapabilities() const override { return capabilities; }
    QCoro::Task<void> setPlaybackAdjustments(PlaybackAdjustments next) override
    {
        adjustments = next;
        co_return;
    }
    PlaybackAdjustments playbackAdjustments() const override { return adjustments; }
    PlaybackAdjustmentCapabilities capabilities = PlaybackAdjustmentCapabilities::forBackend(true);
    PlaybackAdjustments adjustments;
};

class PlaybackPresetsWindow : public test::TarloAppWindow {
protected:
    void enter(PlaybackAdjustmentCapabilities capabilities = PlaybackAdjustmentCapabilities::forBackend(true))
    {
        openShell(Engine::readyAtOnce);
        if (HasFatalFailure()) {
            return;
        }
        handler_ = std::make_shared<AdjustableHandler>();
        handler_->capabilities = capabilities;
        runTask(graph_->audioHandlerState().attach(handler_));
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = {QStringLiteral("s1")};
        snapshot.currentSongId = QStringLiteral("s1");
        snapshot.currentIndex = 0;
        handler_->publish(snapshot);
        ASSERT_TRUE(waitUntil([&] { return state_->shellState()->playback()->hasMedia(); }));
        ASSERT_TRUE(runTask(controller().waitForState()));
    }
    PlaybackAdjustmentController& controller() { return graph_->playbackAdjustments(); }
    // A saved preset, selected.
    QString savePreset(const QString& name, PlaybackAdjustments values)
    {
        EXPECT_TRUE(runTask(controller().applyAdjustments(values)));
        EXPECT_TRUE(runTask(controller().savePreset(name)));
        for (const PlaybackPreset& preset : controller().state()->presets) {
            if (preset.name == name) {
                return preset.id;
            }
        }
        return {};
    }
    bool onScreen(const char* name) const
    {
        QQuickItem* item = findAnywhere(name);
        for (QQuickItem* at = item; at; at = at->parentItem()) {
            if (!at->isVisible() || at->opacity() <= 0) {
                return false;
            }
        }
        return item != nullptr;
    }
    void click(const char* name)
    {
        // A press on a control that is not enabled yet is lost.
        ASSERT_TRUE(waitUntil([&] { return onScreen(name) && findAnywhere(name)->isEnabled(); })) << "not shown: " << name;
        const QPoint at = centreOf(name);
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, at);
    }
    void openPanel()
    {
        click("desktopPlayerSpeedButton");
        // The panel's body is built on its first opening: slow on a busy machine.
        ASSERT_TRUE(waitUntil([&] { return onScreen("playbackPresetActions"); }, std::chrono::seconds(30)));
    }
    // The preset actions menu, open, and one of its items chosen.
    void presetMenu(const char* item)
    {
        // Pressed as the keyboard does: offscreen, a pointer click inside the
        // quick panel is not always delivered to its own buttons.
        ASSERT_TRUE(waitUntil([&] { return onScreen("playbackPresetActions") && findAnywhere("playbackPresetActions")->isEnabled(); }));
        QMetaObject::invokeMethod(findAnywhere("playbackPresetActions"), "clicked");
        ASSERT_TRUE(waitUntil([&] {
            for (QQuickItem* at = findAnywhere(item); at; at = at->parentItem()) {
                if (at->opacity() < 0.99 || at->scale() != 1.0) {
                    return false;
                }
            }
            return onScreen(item);
        })) << item;
        // Chosen as the menu's keyboard selection does: an offscreen click
        // on a menu item over the quick panel only closes the menu.
        QMetaObject::invokeMethod(findAnywhere(item), "triggered");
    }
    QObject* dialog(const char* name) const { return quickWindow_->findChild<QObject*>(QString::fromLatin1(name)); }
    bool hasPreset(const QString& id) { return controller().state() && controller().state()->preset(id) != nullptr; }
    QString notice() const { return state_->shellState()->notices()->message(); }

    std::shared_ptr<AdjustableHandler> handler_;
};

TEST_F(PlaybackPresetsWindow, DeletingAPresetAsksFirst)
{
    enter();
    const QString id = savePreset(QStringLiteral("Slow Talk"), {0.8, 0.0, false});
    ASSERT_FALSE(id.isEmpty());
    openPanel();
    presetMenu("playbackPresetDelete");
    ASSERT_TRUE(waitUntil([&] { return onScreen("playbackPresetDeleteConfirm"); }));
    EXPECT_EQ(dialog("playbackPresetDeleteDialog")->property("message").toString(),
              QStringLiteral("Delete \u201CSlow Talk\u201D?"));
    EXPECT_EQ(dialog("playbackPresetDeleteDialog")->property("messageLineLimit").toInt(), 3);
    click("playbackPresetDeleteConfirmCancel");
    ASSERT_TRUE(waitUntil([&] { return !onScreen("playbackPresetDeleteConfirm"); }));
    EXPECT_TRUE(hasPreset(id)) << "a cancelled delete keeps the preset";

    presetMenu("playbackPresetDelete");
    click("playbackPresetDeleteConfirm");
    EXPECT_TRUE(waitUntil([&] { return !hasPreset(id); }));
}

TEST_F(PlaybackPresetsWindow, AFailedDeleteShowsItsNoticeInTheShell)
{
    enter();
    const QString id = savePreset(QStringLiteral("Gone Soon"), {1.2, 0.0, false});
    openPanel();
    presetMenu("playbackPresetDelete");
    ASSERT_TRUE(waitUntil([&] { return onScreen("playbackPresetDeleteConfirm"); }));
    // Gone behind the question's back.
    ASSERT_TRUE(runTask(controller().deletePreset(id)));
    click("playbackPresetDeleteConfirm");
    EXPECT_TRUE(waitUntil([&] {
        return notice() == QStringLiteral("Could not delete the preset. It may have changed or could not be saved. Try again.");
    })) << notice().toStdString();
}

TEST_F(PlaybackPresetsWindow, DiscardingChangesAsksFirstThenGoesBackToThePreset)
{
    enter();
    savePreset(QStringLiteral("Brisk"), {1.3, 0.0, false});
    // An edit on top: custom values from the preset.
    ASSERT_TRUE(runTask(controller().applyAdjustments({1.5, 0.0, false})));
    openPanel();
    // The row's own discard control, beside the picker.
    const auto discard = [&] {
        ASSERT_TRUE(waitUntil([&] { return onScreen("playbackPresetDiscard"); }));
        QMetaObject::invokeMethod(findAnywhere("playbackPresetDiscard"), "clicked");
    };
    discard();
    ASSERT_TRUE(waitUntil([&] { return onScreen("playbackPresetDiscardConfirm"); }));
    EXPECT_EQ(dialog("playbackPresetDiscardDialog")->property("message").toString(),
              QStringLiteral("Discard your changes and go back to \u201CBrisk\u201D?"));
    EXPECT_EQ(dialog("playbackPresetDiscardDialog")->property("title").toString(), QStringLiteral("Discard Changes"));
    EXPECT_EQ(findAnywhere("playbackPresetDiscardConfirm")->property("text").toString(), QStringLiteral("Discard Changes"));
    click("playbackPresetDiscardConfirmCancel");
    ASSERT_TRUE(waitUntil([&] { return !onScreen("playbackPresetDiscardConfirm"); }));
    EXPECT_DOUBLE_EQ(controller().state()->values.speed, 1.5);

    discard();
    click("playbackPresetDiscardConfirm");
    EXPECT_TRUE(waitUntil([&] { return controller().state()->values.speed == 1.3; }));
}

TEST_F(PlaybackPresetsWindow, APresetTheEngineCannotPlayIsListedDisabledWithItsReason)
{
    enter();
    // Saved while pitch worked; the engine now has none.
    const QString id = savePreset(QStringLiteral("Chipmunk"), {1.0, 3.0, false});
    ASSERT_TRUE(runTask(controller().applyPreset(kNeutralPlaybackPresetId)));
    handler_->capabilities.supportsPitch = false;
    controller().engineChanged();
    ASSERT_TRUE(waitUntil([&] { return !controller().capabilities().supportsPitch; }));
    ASSERT_TRUE(hasPreset(id));
    openPanel();
    click("playbackPresetDropdown");
    const QByteArray option = ("playbackPresetOption-" + id).toUtf8();
    ASSERT_TRUE(waitUntil([&] { return onScreen(option.constData()); }));
    QQuickItem* entry = findAnywhere(option.constData());
    EXPECT_FALSE(entry->isEnabled());
    QQuickItem* mark = test::findItem(entry, QStringLiteral("presetBlockedMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->parentItem()->parentItem()->property("message").toString(),
              QStringLiteral("Unavailable on this audio backend"));
    EXPECT_TRUE(findAnywhere("playbackPresetOption-none")->isEnabled()) << "Normal is always there";
}

// Save as New asks for the name in the shared dialog: a refused name stays
// in it with the reason under the field, an accepted one closes it.
TEST_F(PlaybackPresetsWindow, ANewPresetsNameStaysInItsDialogUntilItIsAccepted)
{
    enter();
    openPanel();
    presetMenu("playbackPresetSaveNew");
    ASSERT_TRUE(waitUntil([&] { return onScreen("playbackPresetNameInput"); }));
    QQuickItem* field = findAnywhere("playbackPresetNameInput");
    field->setProperty("text", QStringLiteral("Normal"));
    QMetaObject::invokeMethod(findAnywhere("textEntryConfirm"), "clicked");
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* error = findAnywhere("textEntryError");
        return error && error->property("text").toString() == QStringLiteral("Choose a unique name. Normal is reserved.");
    }));
    EXPECT_TRUE(onScreen("playbackPresetNameInput")) << "a refused name keeps the dialog open";
    field->setProperty("text", QStringLiteral("Evening"));
    QMetaObject::invokeMethod(findAnywhere("textEntryConfirm"), "clicked");
    EXPECT_TRUE(waitUntil([&] { return !onScreen("playbackPresetNameInput"); }));
    bool saved = false;
    for (const PlaybackPreset& preset : controller().state()->presets) {
        saved = saved || preset.name == QStringLiteral("Evening");
    }
    EXPECT_TRUE(saved);
}

} // namespace
} // namespace tarlo
