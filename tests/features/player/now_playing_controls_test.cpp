// The now-playing seek bar, the deferred queue restore and the recovery
// sheet over a graph whose playback handler the test drives.

#include "../../providers/fake_playback_handler.h"
#include "../../providers/graph_test_support.h"
#include "../../routing/now_playing_test_ports.h"
#include "app/wiring/player_screens.h"
#include "features/player/data/deferred_queue_restore_controller.h"
#include "features/player/presentation/now_playing_info_model.h"
#include "features/player/presentation/now_playing_seek_bar.h"
#include "features/player/presentation/playback_recovery.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/playback_state_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::FreshHome;
using test::runTask;
using test::waitUntil;

// Counts what the seek bar asks of the engine.
class SeekingHandler : public test::PublishingHandler {
public:
    // Positions are logged in whole milliseconds, the unit of the bar: Micros(29'000'000) is
    // logged as 29'000.
    QCoro::Task<void> previewSeek(Micros position) override
    {
        previews << position.count() / 1000;
        co_return;
    }
    void cancelSeekPreview() override { ++cancels; }
    QCoro::Task<void> seek(Micros position) override
    {
        seeks << position.count() / 1000;
        co_return;
    }
    std::optional<ReplayGainDecision> currentReplayGainDecision() override { return decision; }
    QCoro::Task<void> retryDeferredQueueRestore() override
    {
        // Counted before the wait, so a test can see that an attempt has begun while the gate
        // still holds it.
        ++restores;
        if (gate) {
            // The wait runs on a copy because the test resets the optional while this coroutine is
            // suspended. Copies share one state, so completing another copy ends this wait.
            Completer<Unit> g = *gate;
            co_await g.wait();
        }
    }
    QList<qint64> previews;
    QList<qint64> seeks;
    int cancels = 0;
    int restores = 0;
    // Empty lets a restore finish at once; a completer holds it open until the test completes it.
    std::optional<Completer<Unit>> gate;
    std::optional<ReplayGainDecision> decision;
};

// Runs an app graph around a handler the test owns. Snapshots published on handler_ reach the
// models through the graph, and what the models ask of the engine is logged in the same object.
class NowPlayingControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppGraphOverrides overrides = test::graphOverrides(network_);
        overrides.engineInitializer = [this]() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            const std::shared_ptr<TarloPlaybackHandler> handler = handler_;
            co_return handler;
        };
        graph_ = std::make_unique<AppGraph>(overrides);
        // The settings must have a value before the audio start below is run.
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        runTask(graph_->audioBootstrap().start());
        // Proves that the start took the test's handler. With another one, each later wait would
        // run out with no hint of the cause.
        ASSERT_EQ(graph_->audioHandler(), handler_);
    }
    void TearDown() override
    {
        // The graph's asynchronous shutdown has to finish before the object is destroyed.
        runTask(graph_->dispose());
        graph_.reset();
    }

    // Takes milliseconds and stores microseconds. The queue holds a, b and c, and nothing ties id
    // to index, so callers must pass a matching pair such as "b" and 1.
    PlaybackSnapshot track(const char* id, int index, qint64 durationMs, qint64 positionMs = 0)
    {
        PlaybackSnapshot s;
        s.queueSongIds = {"a", "b", "c"};
        s.currentSongId = QString::fromLatin1(id);
        s.currentIndex = index;
        s.duration = Micros(durationMs * 1000);
        s.position = Micros(positionMs * 1000);
        return s;
    }

    FreshHome home_;
    test::SwitchableConnections network_;
    std::shared_ptr<SeekingHandler> handler_ = std::make_shared<SeekingHandler>();
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(NowPlayingControlsTest, ADragPreviewsWhereItRestsAndSeeksOnceOnRelease)
{
    handler_->publish(track("a", 0, 200'000, 5'000));
    NowPlayingSeekBarModel bar(nowPlayingSeekBarDepsOf(*graph_), test::inertSeekBarInputs());
    // A snapshot may reach the bar later than the publish call, so the test waits for the new
    // duration before it drags.
    ASSERT_TRUE(waitUntil([&] { return bar.maximum() == 200'000; }));
    // The event loop does not turn inside this loop, so no rest can pass between moves. The last
    // step is 10'000 + 19 * 1'000 = 29'000, the one position that may be previewed.
    for (int step = 0; step < 20; ++step) {
        bar.dragChanged(10'000 + step * 1'000);
        EXPECT_TRUE(bar.previewPending());
    }
    EXPECT_TRUE(handler_->previews.isEmpty()) << "a moving drag previews nothing";
    // Ticks never move the thumb while it is held.
    emit handler_->positionChanged(Micros(7'000'000));
    // The engine has just reported 7 seconds, yet the thumb stays at the dragged 29.
    EXPECT_DOUBLE_EQ(bar.value(), 29'000);
    EXPECT_EQ(bar.elapsedText(), QStringLiteral("0:29"));
    ASSERT_TRUE(waitUntil([&] { return !handler_->previews.isEmpty(); }));
    EXPECT_EQ(handler_->previews, QList<qint64>{29'000});
    // The release lies 400 ms past the previewed point, which shows that the seek takes the
    // release position and not the preview's.
    bar.dragEnded(29'400);
    EXPECT_FALSE(bar.dragging());
    EXPECT_EQ(handler_->cancels, 0) << "the prepared preview is left to the seek";
    ASSERT_TRUE(waitUntil([&] { return !handler_->seeks.isEmpty(); }));
    EXPECT_EQ(handler_->seeks, QList<qint64>{29'400});
    EXPECT_EQ(handler_->previews.size(), 1);

    // A release before the rest sends no preview at all.
    bar.dragChanged(50'000);
    // Released in the same turn as the move, so the waiting preview is dropped. The count of
    // previews stays at the one from the first drag.
    bar.dragEnded(50'000);
    EXPECT_FALSE(bar.previewPending());
    ASSERT_TRUE(waitUntil([&] { return handler_->seeks.size() == 2; }));
    EXPECT_EQ(handler_->previews.size(), 1);
}

TEST_F(NowPlayingControlsTest, ATrackChangeDropsTheDragAndItsPreview)
{
    handler_->publish(track("a", 0, 200'000));
    NowPlayingSeekBarModel bar(nowPlayingSeekBarDepsOf(*graph_), test::inertSeekBarInputs());
    bar.dragChanged(40'000);
    // Waits until the preview has gone out, so that the track change has one to cancel.
    ASSERT_TRUE(waitUntil([&] { return handler_->previews.size() == 1; }));
    // The same item again (a position change) keeps the drag.
    handler_->publish(track("a", 0, 200'000, 1'000));
    EXPECT_TRUE(bar.dragging());
    handler_->publish(track("b", 1, 100'000));
    ASSERT_TRUE(waitUntil([&] { return !bar.dragging(); }));
    EXPECT_EQ(handler_->cancels, 1);
    // Read without another wait: the new duration must be in place by the time the drag is gone.
    EXPECT_DOUBLE_EQ(bar.maximum(), 100'000);
}

TEST_F(NowPlayingControlsTest, TimesBufferAndTenSecondSteps)
{
    // 75 * 60'000 ms is 75 minutes, and the text keeps counting minutes past 60 instead of adding
    // an hour.
    PlaybackSnapshot s = track("a", 0, 75 * 60'000, 3'000);
    s.pendingSeekTarget = Micros(60'000'000);
    handler_->publish(s);
    NowPlayingSeekBarModel bar(nowPlayingSeekBarDepsOf(*graph_), test::inertSeekBarInputs());
    ASSERT_TRUE(waitUntil([&] { return bar.durationText() == QStringLiteral("75:00"); }));
    // A pending seek target shows at once.
    EXPECT_DOUBLE_EQ(bar.value(), 60'000);
    EXPECT_EQ(bar.accessibleValue(), QStringLiteral("1:00 of 75:00"));
    // The spoken next value uses the same ten-second step as the buttons, 1:00 to 1:10.
    EXPECT_EQ(bar.accessibleIncreasedValue(), QStringLiteral("1:10 of 75:00"));
    // The buffer names song b while a is playing, so the bar keeps -1, its mark for nothing to
    // draw.
    handler_->publishBuffer({.songId = QStringLiteral("b"), .bufferedPosition = Micros(9'000'000)});
    EXPECT_DOUBLE_EQ(bar.secondaryValue(), -1) << "another item's buffer";
    // The range runs from 100 s back to 90 s and is refused on its own. The buffered position in
    // the same report still counts.
    handler_->publishBuffer({.songId = QStringLiteral("a"),
                             .bufferedPosition = Micros(9'000'000),
                             .aheadStart = Micros(100'000'000),
                             .aheadEnd = Micros(90'000'000)});
    ASSERT_TRUE(waitUntil([&] { return bar.secondaryValue() == 9'000; }));
    EXPECT_DOUBLE_EQ(bar.aheadStart(), -1) << "a range whose start is not before its end";
    // The step starts at the pending target: 60'000 + 10'000 = 70'000. From the playing position
    // of 3'000 it would have been 13'000.
    bar.stepForward();
    ASSERT_TRUE(waitUntil([&] { return handler_->seeks == QList<qint64>{70'000}; }));

    // A zero duration: value 0 of 1, both labels 0:00, steps seek to 0.
    handler_->publish(track("c", 2, 0));
    // The maximum falls back to 1, so the slider's range is never empty.
    ASSERT_TRUE(waitUntil([&] { return bar.maximum() == 1; }));
    EXPECT_DOUBLE_EQ(bar.value(), 0);
    EXPECT_EQ(bar.elapsedText(), QStringLiteral("0:00"));
    EXPECT_EQ(bar.durationText(), QStringLiteral("0:00"));
    // Ten seconds back from 0 would be negative; the seek is still sent, but held at 0.
    bar.stepBackward();
    ASSERT_TRUE(waitUntil([&] { return handler_->seeks.size() == 2; }));
    EXPECT_EQ(handler_->seeks.last(), 0);
}

TEST_F(NowPlayingControlsTest, InfoCellsChangeInPlaceAndReplayGainComesAndGoes)
{
    handler_->publish(track("a", 0, 200'000));
    QStringList opened;
    NowPlayingInfoModel::Actions actions;
    actions.go = [&](const QString& location) { opened << location; };
    actions.openQueueOverlay = [&] { opened << "queue"; };
    NowPlayingInfoModel model(nowPlayingInfoDepsOf(*graph_), actions);
    // Checks the model's signals against its rows and aborts the run at the first mismatch.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ASSERT_EQ(model.rowCount(), 5);
    // Looks cells up by label because the ReplayGain cell is inserted at row 1 and moves the queue
    // cell from row 1 to row 2.
    const auto valueOf = [&](const QString& label) {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.data(model.index(row), NowPlayingInfoModel::LabelRole).toString() == label) {
                return model.data(model.index(row), NowPlayingInfoModel::ValueRole).toString();
            }
        }
        return QStringLiteral("(none)");
    };
    EXPECT_EQ(valueOf("Queue"), QStringLiteral("Playing 1 of 3"));

    ReplayGainDecision decision;
    decision.mode = ReplayGainMode::smart;
    decision.source = ReplayGainSource::track;
    decision.cutDb = -6.28;
    // Setting the decision signals nothing. The model picks it up with the next snapshot, so it
    // has to be set before the publish.
    handler_->decision = decision;
    handler_->publish(track("b", 1, 200'000));
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 6; }));
    EXPECT_EQ(inserted.count(), 1);
    // -6.28 rounds to 6.3 and carries the true minus sign U+2212, not a hyphen.
    EXPECT_EQ(valueOf("ReplayGain"), QStringLiteral("\u22126.3 dB \u00B7 track (Smart)"));
    EXPECT_EQ(valueOf("Queue"), QStringLiteral("Playing 2 of 3"));
    // The ReplayGain cell opens its settings; the queue cell the overlay.
    model.runAction(1);
    model.runAction(2);
    EXPECT_EQ(opened, (QStringList{"/settings/playback?focus=replayGain", "queue"}));
    // A reset would make an attached view rebuild its cells and lose its place.
    EXPECT_EQ(resets.count(), 0) << "rows change in place";

    // A station: only ReplayGain answers.
    PlaybackSnapshot radio = track("b", 1, 0);
    // An empty metadata value is enough, since its presence marks a station. The queue still holds
    // three ids, so the station is what turns the queue cell off.
    radio.radioStation = RadioStationMetadata{};
    handler_->publish(radio);
    ASSERT_TRUE(waitUntil([&] { return !model.data(model.index(2), NowPlayingInfoModel::ActionEnabledRole).toBool(); }));
    model.runAction(2);
    // The model itself refuses the action, even when it is called directly and not through a
    // disabled button.
    EXPECT_EQ(opened.size(), 2);
}

// The one-cell panel starts again at its first cell for each new track; a
// new snapshot of the same track keeps the cell in view.
TEST_F(NowPlayingControlsTest, TheInfoPanelStartsAgainForEachTrack)
{
    handler_->publish(track("a", 0, 200'000));
    NowPlayingInfoModel model(nowPlayingInfoDepsOf(*graph_), NowPlayingInfoModel::Actions{});
    ASSERT_EQ(model.rowCount(), 5);
    const auto queueValue = [&] {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.data(model.index(row), NowPlayingInfoModel::LabelRole).toString() == QStringLiteral("Queue")) {
                return model.data(model.index(row), NowPlayingInfoModel::ValueRole).toString();
            }
        }
        return QString();
    };
    model.panelTap();
    model.panelTap();
    // Two taps lead from Audio Quality over Queue to the third cell.
    ASSERT_EQ(model.panelIndex(), 2);

    PlaybackSnapshot longer = track("a", 0, 200'000);
    longer.queueSongIds << QStringLiteral("d");
    handler_->publish(longer);
    // Waiting for the new text proves that the snapshot has arrived. The unchanged index alone
    // would also pass before the model had seen it.
    ASSERT_TRUE(waitUntil([&] { return queueValue() == QStringLiteral("Playing 1 of 4"); }));
    EXPECT_EQ(model.panelIndex(), 2) << "the same track keeps its cell";

    handler_->publish(track("b", 1, 200'000));
    ASSERT_TRUE(waitUntil([&] { return queueValue() == QStringLiteral("Playing 2 of 3"); }));
    EXPECT_EQ(model.panelIndex(), 0);
    // The key begins with the label of the shown cell; only that part is checked here.
    EXPECT_TRUE(model.panelKey().startsWith(QStringLiteral("Audio Quality:")));
}

TEST_F(NowPlayingControlsTest, DeferredRestoresNeverOverlap)
{
    bool client = false;
    // Both dependencies are callbacks, so the controller sees the client flag as it stands at each
    // attempt, not at construction.
    DeferredQueueRestoreController restore({.handler = [this] { return handler_; }, .hasClient = [&] { return client; }});
    restore.retry();
    EXPECT_EQ(handler_->restores, 0) << "no client: nothing is asked of the engine";
    // Holds the first attempt open so that the next calls really fall within it.
    handler_->gate = Completer<Unit>();
    client = true;
    restore.retry(); // the sign-in
    ASSERT_TRUE(waitUntil([&] { return handler_->restores == 1; }));
    restore.retry(); // changes while it runs...
    restore.retry();
    EXPECT_EQ(handler_->restores, 1);
    // Copy first, then reset: the held attempt can still be released through the copy, while the
    // follow-up finds no gate and finishes by itself.
    Completer<Unit> first = *handler_->gate;
    handler_->gate.reset();
    first.complete();
    // ...are answered by one more attempt after it.
    ASSERT_TRUE(waitUntil([&] { return handler_->restores == 2 && !restore.running(); }));
    // One more turn of the event loop, so that a surplus third attempt would show in the count.
    // Two requests during the run must yield one follow-up.
    QCoreApplication::processEvents();
    EXPECT_EQ(handler_->restores, 2);
}

// The log of a recovery run with the switches that steer it. The service's operations write to it
// in the order they are called.
struct RecoveryCalls {
    QStringList calls;
    std::optional<Completer<Unit>> signOutGate;
    bool failSignOut = false;
    bool confirmAnswer = true;
    int confirmations = 0;
};

// The operations hold r by reference, so it has to outlive the service and any sheet that uses it.
std::shared_ptr<PlaybackRecoveryService> recordingService(RecoveryCalls& r)
{
    PlaybackRecoveryService::Operations ops;
    ops.stopPlaybackInitialization = [&r]() -> QCoro::Task<void> {
        r.calls << "stop";
        co_return;
    };
    ops.retryPlaybackStartup = [&r] { r.calls << "retry"; };
    ops.openLibraryRebuild = [&r] { r.calls << "rebuild"; };
    ops.signOut = [&r](bool clear) -> QCoro::Task<void> {
        // Logged before the wait and the failure, so a sign-out that hangs or throws still appears
        // in the list.
        r.calls << (clear ? "signOut(clear)" : "signOut(keep)");
        if (r.signOutGate) {
            Completer<Unit> g = *r.signOutGate;
            co_await g.wait();
        }
        if (r.failSignOut) {
            // Thrown inside the coroutine, so it reaches whoever awaits the task and not the
            // caller that started it.
            throw std::runtime_error("keyring locked");
        }
    };
    ops.reloadServerConfig = [&r]() -> QCoro::Task<void> {
        r.calls << "reload";
        co_return;
    };
    return std::make_shared<PlaybackRecoveryService>(std::move(ops));
}

TEST(PlaybackRecoverySheetTest, ActionsRunOnceAndInOrder)
{
    RecoveryCalls r;
    auto confirm = [&r](QString, QString, QString) -> QCoro::Task<bool> {
        ++r.confirmations;
        co_return r.confirmAnswer;
    };
    PlaybackRecoverySheetModel sheet(recordingService(r), confirm);
    QSignalSpy closed(&sheet, &PlaybackRecoverySheetModel::closeRequested);

    r.confirmAnswer = false;
    sheet.resetLibraryCache();
    ASSERT_TRUE(waitUntil([&] { return r.confirmations == 1; }));
    EXPECT_TRUE(r.calls.isEmpty()) << "a declined confirmation changes nothing";
    // Declining has to leave the sheet usable, as the same action is pressed again next.
    EXPECT_FALSE(sheet.busy());

    r.confirmAnswer = true;
    sheet.resetLibraryCache();
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    // Playback is stopped before the library rebuild opens.
    EXPECT_EQ(r.calls, (QStringList{"stop", "rebuild"}));

    // Sign-out that fails: the error text, the actions again; a double press starts one.
    r.calls.clear();
    r.failSignOut = true;
    // Keeps the first sign-out running, so the presses that follow meet a busy sheet.
    r.signOutGate = Completer<Unit>();
    sheet.signOutKeepingData();
    sheet.signOutKeepingData();
    ASSERT_TRUE(waitUntil([&] { return sheet.busy(); }));
    sheet.signOutClearingData(); // ignored while busy
    r.signOutGate->complete();
    ASSERT_TRUE(waitUntil([&] { return !sheet.busy(); }));
    // One entry for three presses, and no "reload" after the failure.
    EXPECT_EQ(r.calls, QStringList{"signOut(keep)"});
    // The sheet shows its own fixed text; the exception's "keyring locked" is not passed on to the
    // user.
    EXPECT_EQ(sheet.error(), QStringLiteral("Could not complete playback recovery. Try again."));
    // Still the one close from the reset above: a failed action leaves the sheet open.
    EXPECT_EQ(closed.count(), 1);

    r.calls.clear();
    r.failSignOut = false;
    r.signOutGate.reset();
    sheet.signOutClearingData();
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 2; }));
    // The server settings are reloaded only once the sign-out has succeeded.
    EXPECT_EQ(r.calls, (QStringList{"signOut(clear)", "reload"}));
    EXPECT_TRUE(sheet.error().isEmpty());

    r.calls.clear();
    sheet.retryPlayback();
    // Checked without a wait, so the retry has to run within the call itself.
    EXPECT_EQ(r.calls, QStringList{"retry"});
    EXPECT_EQ(closed.count(), 3);
}

} // namespace
} // namespace tarlo
