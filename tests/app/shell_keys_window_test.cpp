// The shell's transport and speed keys tried as a listener tries them, in
// the real root view with the graph's own adjustment controller: nothing
// focuses the shell by hand first; the pointer presses buttons and empty
// parts of pages between the keys.

#include "tarlo_app_fixture.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "providers/playback_state_cells.h"
#include "routing/app_notice_controller.h"
#include "routing/app_shell_state.h"
#include "routing/router_view_model.h"

#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

// An engine that counts the transport calls and holds the speed it is given.
class TransportHandler : public test::PublishingHandler {
public:
    QCoro::Task<void> play() override
    {
        ++plays;
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        ++pauses;
        co_return;
    }
    QCoro::Task<void> skipToNext() override
    {
        ++nexts;
        co_return;
    }
    QCoro::Task<void> skipToPrevious() override
    {
        ++previouses;
        co_return;
    }
    PlaybackAdjustmentCapabilities adjustmentCapabilities() const override
    {
        return PlaybackAdjustmentCapabilities::forBackend(true);
    }
    QCoro::Task<void> setPlaybackAdjustments(PlaybackAdjustments next) override
    {
        adjustments = next;
        co_return;
    }
    PlaybackAdjustments playbackAdjustments() const override { return adjustments; }

    int plays = 0;
    int pauses = 0;
    int nexts = 0;
    int previouses = 0;
    PlaybackAdjustments adjustments;
};

class ShellKeysAsAListener : public test::TarloAppWindow {
protected:
    void SetUp() override
    {
        openShell(Engine::readyAtOnce);
        if (HasFatalFailure()) {
            return;
        }
        handler_ = std::make_shared<TransportHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")};
        snapshot.currentSongId = QStringLiteral("s2");
        snapshot.currentIndex = 1;
        handler_->publish(snapshot);
        ASSERT_TRUE(waitUntil([&] { return state_->shellState()->playback()->hasMedia(); }));
        quickWindow_->requestActivate();
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(quickWindow_, key, modifiers);
    }
    // The pointer moves there first, as a hand does.
    void clickAt(QPoint point)
    {
        QTest::mouseMove(quickWindow_, point);
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, point);
    }
    void click(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << name;
        clickAt(restingCentreOf(name));
    }
    // A spot of the page with nothing on it: the lower right corner.
    QPoint emptyPagePoint() const
    {
        QQuickItem* pages = find("desktopWorkspacePages");
        return pages->mapToScene(QPointF(pages->width() - 12, pages->height() - 12)).toPoint();
    }
    int toggles() const { return handler_->plays + handler_->pauses; }
    QString notice() const { return state_->shellState()->notices()->message(); }

    std::shared_ptr<TransportHandler> handler_;
};

TEST_F(ShellKeysAsAListener, SpaceTogglesPlaybackWhereverThePointerLastPressed)
{
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return toggles() == 1; })) << "right after the shell opened";

    // The pointer on buttons and pages: a click is no keyboard focus.
    const struct {
        const char* what;
        std::function<void()> press;
    } ways[] = {
        {"after the bar's Next button", [&] { click("desktopPlayerNextButton"); }},
        {"after the bar's Repeat button", [&] { click("desktopPlayerRepeatButton"); }},
        {"after an empty part of the page", [&] { clickAt(emptyPagePoint()); }},
        {"after the bar's Play button", [&] { click("desktopPlayerPlayPauseButton"); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        way.press();
        QCoreApplication::processEvents();
        const int before = toggles();
        key(Qt::Key_Space);
        EXPECT_TRUE(waitUntil([&] { return toggles() == before + 1; }));
    }
}

// A press anywhere first takes the keyboard focus from the field that had
// it: after a click elsewhere Space and the arrows are the shell's again, and
// a click back in the field types there.
TEST_F(ShellKeysAsAListener, APressElsewhereTakesTheFocusFromTheSearchField)
{
    key(Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return shown("searchField"); }));
    QQuickItem* field = find("searchField");
    const struct {
        const char* what;
        std::function<void()> press;
    } ways[] = {
        {"an empty part of the page", [&] { clickAt(emptyPagePoint()); }},
        {"the bar's Repeat button", [&] { click("desktopPlayerRepeatButton"); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        click("searchField");
        ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
        const QString typed = field->property("text").toString() + QStringLiteral("a ");
        key(Qt::Key_A);
        key(Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return field->property("text").toString() == typed; })) << "the field types";
        const int toggles0 = toggles();
        const int nexts0 = handler_->nexts;
        way.press();
        EXPECT_TRUE(waitUntil([&] { return !field->hasActiveFocus(); }));
        key(Qt::Key_Space);
        EXPECT_TRUE(waitUntil([&] { return toggles() == toggles0 + 1; })) << "Space is the shell's";
        key(Qt::Key_Right);
        EXPECT_TRUE(waitUntil([&] { return handler_->nexts == nexts0 + 1; })) << "so is Arrow Right";
        EXPECT_EQ(field->property("text").toString(), typed) << "nothing more went to the field";
    }
}

TEST_F(ShellKeysAsAListener, TheArrowsAndTheAltKeysSkip)
{
    // The library by its key, then a click on a button of the bar.
    key(Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return state_->router()->branchIndex() == 1; }));
    click("desktopPlayerRepeatButton");
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int nexts;
        int previouses;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 1, 0},
        {Qt::Key_Left, Qt::NoModifier, 1, 1},
        {Qt::Key_Period, Qt::AltModifier, 2, 1},
        {Qt::Key_Comma, Qt::AltModifier, 2, 2},
    };
    for (const auto& step : steps) {
        key(step.key, step.modifiers);
        EXPECT_TRUE(waitUntil([&] { return handler_->nexts == step.nexts && handler_->previouses == step.previouses; }))
            << "key " << step.key;
    }
}

TEST_F(ShellKeysAsAListener, TheSpeedKeysChangeTheSpeedAndSayIt)
{
    PlaybackAdjustmentController& adjustments = graph_->playbackAdjustments();
    ASSERT_TRUE(runTask(adjustments.waitForState()));
    const struct {
        Qt::Key key;
        const char* notice;
        double speed;
    } steps[] = {
        {Qt::Key_Period, "Playback speed 1.10×", 1.1},
        {Qt::Key_Period, "Playback speed 1.20×", 1.2},
        {Qt::Key_Comma, "Playback speed 1.10×", 1.1},
        {Qt::Key_0, "Playback speed 1.00×", 1.0},
        {Qt::Key_0, "Playback speed 1.00×", 1.0},
    };
    for (const auto& step : steps) {
        state_->shellState()->notices()->dismiss();
        key(step.key, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return notice() == QString::fromUtf8(step.notice); }))
            << step.notice << " / " << notice().toStdString();
        ASSERT_TRUE(adjustments.state().has_value());
        EXPECT_DOUBLE_EQ(adjustments.state()->values.speed, step.speed);
    }
    EXPECT_TRUE(shown("appNoticeHost"));
}

} // namespace
} // namespace tarlo
