// The command runner over the graph with a publishing playback handler: a
// failing playback call is caught and reported without its credentials,
// and the refused commands stay refused in the Mini Player.

#include "app/wiring/shell_wiring.h"
#include "routing/app_notice_controller.h"
#include "routing/desktop_commands.h"
#include "routing/desktop_window_controller.h"
#include "providers/playback_state_cells.h"
#include "shell_graph_fixture.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

using test::waitUntil;

// Runs desktop commands over the graph with two doubles: a handler whose play() fails and a shell
// that records what it is told. The fixture attaches the handler first, so a play command ends in
// the failure. One test uses start(), whose error arrives by signal; the other awaits execute()
// and reads the recorded branch and queue count, inside and outside the Mini Player.
class FailingHandler : public test::PublishingHandler {
public:
    QCoro::Task<void> play() override
    {
        // The text carries sign-in parameters, so the test can see whether they get out. The
        // co_return below makes this a coroutine: the error is kept in the task and comes out
        // where that is awaited, not at the call.
        throw std::runtime_error("stream refused: http://127.0.0.1:9/rest/stream.view?u=ann&p=hunter2&id=1");
        co_return;
    }
};

// The shell's operations, recorded.
class RecordingShell : public DesktopCommandShell {
public:
    bool mounted() const override { return true; }
    int currentBranch() const override { return branch; }
    QString currentLocation() const override { return QStringLiteral("/"); }
    void selectDestination(int next) override { branch = next; }
    void selectLibrarySection(LibrarySection) override {}
    std::optional<LibrarySection> rememberedLibrarySection() const override { return std::nullopt; }
    void bumpSearchFocusRequest() override {}
    bool queueOverlayVisible() const override { return false; }
    bool playerSheetExpanded() const override { return false; }
    // Counts the calls and ignores the flag, so a count of 0 means that the runner never got this
    // far.
    void showQueueOverlay(bool) override { ++queueShown; }
    void requestQueueDismissal() override {}
    void closeQueueOverlayImmediately() override {}
    bool dismissTopSurface() override { return false; }
    void closeNowPlaying() override {}
    bool rootCanPop() const override { return false; }
    void popRoot() override {}
    bool shellRouteCurrent() const override { return true; }
    QCoro::Task<bool> confirmRepairLibrary() override { co_return false; }
    bool typeFilterActive() const override { return false; }
    AppNoticeController& notices() override { return notices_; }
    // There is no frame to wait for, so the action runs at once and its effects are there when the
    // command returns.
    void afterFrame(std::function<void()> action) override { action(); }

    int branch = 0;
    int queueShown = 0;
    AppNoticeController notices_;
};

class DesktopCommandRunnerTest : public test::ShellGraphTest {
protected:
    void SetUp() override
    {
        ShellGraphTest::SetUp();
        failing_ = std::make_shared<FailingHandler>();
        test::runTask(graph_->audioHandlerState().attach(failing_));
    }
    // Held here as well as by the graph, so a test can publish through it.
    std::shared_ptr<FailingHandler> failing_;
    RecordingShell shell_;
};

TEST_F(DesktopCommandRunnerTest, AFailingCommandIsReportedWithoutItsCredentials)
{
    DesktopCommandRunner runner(desktopCommandRunnerDepsOf(*graph_), {&shell_});
    QSignalSpy failed(&runner, &DesktopCommandRunner::commandFailed);
    runner.start(DesktopCommandAction::playPause);
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
    const QString text = failed.front().at(1).toString();
    // Checked first because an empty text would pass the next line too: the message has to
    // survive, only the credentials go.
    EXPECT_TRUE(text.contains(QStringLiteral("stream refused"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("hunter2"))) << text.toStdString();
}

TEST_F(DesktopCommandRunnerTest, TheMiniPlayerRefusesNavigationAndTheQueue)
{
    DesktopWindowController window({.enabled = true});
    window.initialize();
    window.setMiniPlayerActive(true);
    // The mode changes later than the call. Commands run before that would still be judged as in
    // the normal window.
    ASSERT_TRUE(waitUntil([&] { return window.mode() == DesktopWindowMode::miniPlayer; }));
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {QStringLiteral("s1")};
    failing_->publish(snapshot);
    // The queue is filled, so a refusal below cannot be put down to an empty one.
    ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value() == snapshot; }));
    DesktopCommandRunner runner(desktopCommandRunnerDepsOf(*graph_), {&shell_, &window});
    for (auto action : {DesktopCommandAction::goSettings, DesktopCommandAction::toggleQueue,
                        DesktopCommandAction::focusSearch}) {
        test::runTask(runner.execute(action));
    }
    EXPECT_EQ(shell_.branch, 0);
    EXPECT_EQ(shell_.queueShown, 0);
    window.setMiniPlayerActive(false);
    ASSERT_TRUE(waitUntil([&] { return window.mode() == DesktopWindowMode::desktop; }));
    // The same commands with the same queue now go through, which shows that the zeros above came
    // from the mode.
    test::runTask(runner.execute(DesktopCommandAction::goSettings));
    test::runTask(runner.execute(DesktopCommandAction::toggleQueue));
    EXPECT_EQ(shell_.branch, 3);
    EXPECT_EQ(shell_.queueShown, 1);
}

} // namespace
} // namespace tarlo
