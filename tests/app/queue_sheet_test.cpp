// The queue panel of the desktop shell, offscreen: its rows come from the
// queue model; a drag of a row's handle, a removal and its notice, and the
// rows' rest while the engine loads a queue whose contents are pending.

#include "tarlo_app_fixture.h"

#include "database/tarlo_database.h"
#include "features/player/domain/playback_types.h"
#include "routing/app_notice_controller.h"
#include "routing/app_shell_queue_overlay.h"
#include "routing/app_shell_state.h"

#include <QSignalSpy>
#include <QTest>

namespace tarlo {
namespace {

using test::Engine;
using test::runTask;
using test::waitUntil;

// Carries out moves and removals on its published queue, as the engine does.
class QueueEditingHandler : public test::PublishingHandler {
public:
    QCoro::Task<void> moveQueueItem(int from, int to) override
    {
        moves.append({from, to});
        PlaybackSnapshot next = snapshot;
        const QString id = next.queueSongIds.takeAt(from);
        next.queueSongIds.insert(from < to ? to - 1 : to, id);
        publish(next);
        co_return;
    }
    QCoro::Task<void> removeQueueItemAt(int index) override
    {
        removals.append(index);
        PlaybackSnapshot next = snapshot;
        next.queueSongIds.removeAt(index);
        if (next.queueSongIds.isEmpty()) {
            next.currentSongId.reset();
            next.currentIndex.reset();
        }
        publish(next);
        co_return;
    }
    QCoro::Task<void> setShuffleMode(QString mode) override
    {
        shuffleModes.append(mode);
        PlaybackSnapshot next = snapshot;
        next.shuffleMode = mode == QStringLiteral("all") ? ShuffleModeValue::all : ShuffleModeValue::none;
        publish(next);
        co_return;
    }
    QCoro::Task<void> clearQueue() override
    {
        ++clears;
        publish(PlaybackSnapshot{});
        co_return;
    }
    QList<QPair<int, int>> moves;
    QList<int> removals;
    QStringList shuffleModes;
    int clears = 0;
};

class QueueSheetTest : public test::TarloAppWindow {
protected:
    void SetUp() override
    {
        test::TarloAppWindow::SetUp();
        openShell(Engine::readyAtOnce);
        if (HasFatalFailure()) {
            return;
        }
        quickWindow_->resize(1280, 800);
        handler_ = std::make_shared<QueueEditingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        for (const char* id : {"a", "b", "c"}) {
            runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, ?)"),
                                               {QString::fromLatin1(id), QStringLiteral("Song ") + QLatin1String(id)}));
        }
    }

    void showQueue(const QStringList& ids, bool pending = false)
    {
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = ids;
        snapshot.currentSongId = ids.value(0);
        snapshot.currentIndex = 0;
        snapshot.isLoading = pending;
        snapshot.hasPendingLogicalQueue = pending;
        handler_->publish(snapshot);
        if (!state_->shellState()->queueOverlayVisible()) {
            state_->shellState()->toggleQueueOverlay();
        }
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* overlay = find("queueOverlay");
            auto* queue = overlay ? overlay->findChild<QueueOverlayState*>(QStringLiteral("queueOverlayState")) : nullptr;
            return queue && queue->openness() == 1.0 && !queue->animating();
        }));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* title = find(("queueRowTitle-" + QByteArray::number(ids.size() - 1)).constData());
            return title && title->property("text").toString().startsWith(QStringLiteral("Song "));
        }));
        ASSERT_TRUE(waitUntil([&] { return state_->shellState()->queueList()->locked() == pending; }));
    }

    // Presses a row's handle and lets go one row further down.
    void dragHandleDown(int row)
    {
        const QByteArray name = "queueRowDragHandle-" + QByteArray::number(row);
        const QPoint from = centreOf(name.constData());
        const int step = int(find(("queueRow-" + QByteArray::number(row)).constData())->height());
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
        QTest::mouseMove(quickWindow_, from + QPoint(0, step / 2));
        QTest::mouseMove(quickWindow_, from + QPoint(0, step));
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, from + QPoint(0, step));
    }

    std::shared_ptr<QueueEditingHandler> handler_;
};

TEST_F(QueueSheetTest, TheFirstRowDroppedAtTheSecondPlaceGoesToTheEngineAsZeroAndTwo)
{
    showQueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    dragHandleDown(0);
    ASSERT_TRUE(waitUntil([&] { return !handler_->moves.isEmpty(); }));
    EXPECT_EQ(handler_->moves, (QList<QPair<int, int>>{{0, 2}}));
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* title = find("queueRowTitle-0");
        return title && title->property("text").toString() == QStringLiteral("Song b");
    }));
}

TEST_F(QueueSheetTest, RowsRestWhileTheEngineLoadsAPendingQueue)
{
    showQueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true);
    dragHandleDown(0);
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueRowRemove-1"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(handler_->moves.isEmpty());
    EXPECT_TRUE(handler_->removals.isEmpty());
    EXPECT_FALSE(find("queueRowRemove-1")->isEnabled());
}

TEST_F(QueueSheetTest, RemovingTheOnlySongShowsItsNoticeWithoutUndo)
{
    showQueue({QStringLiteral("b")});
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueRowRemove-0"));
    AppNoticeController* notices = state_->shellState()->notices();
    ASSERT_TRUE(waitUntil([&] { return notices->current().has_value(); }));
    EXPECT_EQ(handler_->removals, QList<int>{0});
    EXPECT_EQ(notices->current()->message, QStringLiteral("Removed “Song b”"));
    EXPECT_FALSE(notices->current()->actionLabel.has_value());
    notices->dismiss();

    showQueue({QStringLiteral("a"), QStringLiteral("b")});
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueRowRemove-1"));
    ASSERT_TRUE(waitUntil([&] { return notices->current().has_value(); }));
    EXPECT_EQ(notices->current()->actionLabel, QStringLiteral("Undo"));
}

TEST_F(QueueSheetTest, TheHeaderShufflesAndClearsTheQueueOnlyAfterItsConfirmation)
{
    showQueue({QStringLiteral("a"), QStringLiteral("b")});
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueShuffleToggle"));
    ASSERT_TRUE(waitUntil([&] { return state_->shellState()->queueList()->shuffleEnabled(); }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueShuffleToggle"));
    ASSERT_TRUE(waitUntil([&] { return handler_->shuffleModes.size() == 2; }));
    EXPECT_EQ(handler_->shuffleModes, (QStringList{QStringLiteral("all"), QStringLiteral("none")}));

    QSignalSpy asked(state_->shellState(), &AppShellState::confirmationRequested);
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueClearButton"));
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }));
    EXPECT_EQ(asked.at(0).at(1).toString(), QStringLiteral("Clear Queue?"));
    state_->shellState()->answerConfirmation(asked.at(0).at(0).toInt(), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(handler_->clears, 0) << "cancelled";

    // The shell's dialog answered; the same request once more.
    state_->shellState()->confirmClearQueue();
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 2; }));
    state_->shellState()->answerConfirmation(asked.at(1).at(0).toInt(), true);
    ASSERT_TRUE(waitUntil([&] { return handler_->clears == 1; }));
    EXPECT_TRUE(waitUntil([&] { return state_->shellState()->queueList()->empty(); }));

    showQueue({QStringLiteral("a"), QStringLiteral("b")}, true);
    EXPECT_FALSE(find("queueClearButton")->isEnabled()) << "not while the engine loads a pending queue";
}

} // namespace
} // namespace tarlo
