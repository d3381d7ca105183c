// The queue panel of the desktop shell, offscreen: its rows come from the
// queue model; a drag of a row's handle, a swipe and a removal with its
// notice, the rows' rest while the engine loads a queue whose contents are
// pending, the skipped artist songs below the rows, the current row centred
// when the panel opens, and the same list on the queue page.

#include "tarlo_app_fixture.h"
#include "database/daos/app_settings_dao.h"
#include "providers/app_settings_cell.h"

#include "app/wiring/player_screens.h"
#include "common_widgets/queue_row_centering.h"
#include "common_widgets/tarlo_haptics.h"
#include "database/tarlo_database.h"
#include "features/player/domain/playback_types.h"
#include "routing/app_notice_controller.h"
#include "routing/app_shell_queue_overlay.h"
#include "routing/app_shell_state.h"
#include "theme/theme_object.h"
#include "providers/app_graph.h"
#include "providers/queue_cells.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQmlContext>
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
    // `to` names a gap in the order before the song is taken out, so a move towards the end has to
    // drop by one after takeAt. For a, b, c, a move from 0 to 2 takes out a, leaves b, c and
    // inserts at 1, giving b, a, c. A move towards the front uses `to` unchanged.
    QCoro::Task<void> moveQueueItem(int from, int to) override
    {
        moves.append({from, to});
        PlaybackSnapshot next = snapshot;
        const QString id = next.queueSongIds.takeAt(from);
        next.queueSongIds.insert(from < to ? to - 1 : to, id);
        publish(next);
        co_return;
    }
    // The index is recorded before the new snapshot goes out, so a test that waits for changed
    // rows also finds the removal in the list. Taking the last song also resets the current song
    // and index, which would otherwise still point into an empty queue.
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
    // Only the mode changes in the published snapshot. The song ids keep their order, so a test
    // can switch shuffle on and off without its rows moving.
    QCoro::Task<void> setShuffleMode(ShuffleModeValue mode) override
    {
        shuffleModes.append(mode == ShuffleModeValue::all ? QStringLiteral("all") : QStringLiteral("none"));
        PlaybackSnapshot next = snapshot;
        next.shuffleMode = mode;
        publish(next);
        co_return;
    }
    // The skip is noted and nothing is published, so the current row stays where it was after a
    // tap. Tests read the tapped index from `skips`.
    QCoro::Task<void> skipToQueueItem(int index) override
    {
        skips.append(index);
        co_return;
    }
    // A default snapshot replaces the whole state, so the current song, the pending flags and the
    // shuffle mode go together with the ids.
    QCoro::Task<void> clearQueue() override
    {
        ++clears;
        publish(PlaybackSnapshot{});
        co_return;
    }
    // The pairs are kept as the caller passed them, before `to` is adjusted, so they show what the
    // panel sent and not where the song ended up.
    QList<QPair<int, int>> moves;
    QList<int> removals;
    QList<int> skips;
    QStringList shuffleModes;
    int clears = 0;
};

// Every haptic that passes the gate while it lives.
struct HapticRecorder {
    // The hook is one static slot that captures this recorder's address. Two recorders alive at
    // once would not both hear the haptics, since the later one replaces the hook of the earlier.
    // Construct it before the gesture whose haptics are to be counted.
    HapticRecorder()
    {
        TarloHaptics::setPerformHook([this](Haptic kind, PlatformFeedback) { played.push_back(kind); });
    }
    // An empty hook takes the place of the one that captured `this`. Without it, a haptic played
    // after the test would write into a destroyed vector.
    ~HapticRecorder() { TarloHaptics::setPerformHook({}); }
    std::vector<Haptic> played;
};

// Fixture with an open desktop shell whose audio handler is a QueueEditingHandler. A test
// publishes a queue through the handler, acts on the panel with real mouse events, and reads the
// handler's lists to see what reached the engine. Because the handler publishes the result of each
// edit, the rows then change as they would after a real one.
class QueueSheetTest : public test::TarloAppWindow {
protected:
    void SetUp() override
    {
        test::TarloAppWindow::SetUp();
        openShell(Engine::readyAtOnce);
        // A fatal assertion inside openShell leaves just that function, so the failure has to be
        // checked here before the window and graph are used.
        if (HasFatalFailure()) {
            return;
        }
        quickWindow_->resize(1280, 800);
        handler_ = std::make_shared<QueueEditingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        // These three ids have stored titles, "Song a" to "Song c". An id outside them is shown as
        // an unknown track until a test stores it.
        for (const char* id : {"a", "b", "c"}) {
            runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, ?)"),
                                               {QString::fromLatin1(id), QStringLiteral("Song ") + QLatin1String(id)}));
        }
    }

    // Publishes a queue, opens the panel and returns once its rows can be acted on. `ids` must not
    // be empty, because the wait needs a row whose title starts with "Song ". With three songs and
    // current 0 it waits for row 2; with a thousand songs and current 700 it waits for row 700, as
    // the last row of a long list need not have an item.
    void showQueue(const QStringList& ids, bool pending = false, int current = 0)
    {
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = ids;
        snapshot.currentSongId = ids.value(current);
        snapshot.currentIndex = current;
        snapshot.isLoading = pending;
        snapshot.hasPendingLogicalQueue = pending;
        handler_->publish(snapshot);
        openQueue();
        // An ASSERT in openQueue returns from openQueue alone. Without this check the waits below
        // would run on against a panel that never opened.
        if (HasFatalFailure()) {
            return;
        }
        // The current row, or the last of a short queue, has its song.
        const int shown = current > 0 ? current : int(ids.size()) - 1;
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* title = find(("queueRowTitle-" + QByteArray::number(shown)).constData());
            return title && title->property("text").toString().startsWith(QStringLiteral("Song "));
        }));
        // The lock can follow later than the titles. Without this wait, a click could reach rows
        // that still hold the lock state of the previous snapshot.
        ASSERT_TRUE(waitUntil([&] { return state_->shellState()->queueList()->locked() == pending; }));
    }

    // The toggle would close a panel that is already open, hence the check first; this lets
    // showQueue be called again with the panel still up. The wait runs until the panel is fully
    // open and at rest, because the mouse helpers compute scene positions once and a moving panel
    // would slide away from under them.
    void openQueue()
    {
        if (!state_->shellState()->queueOverlayVisible()) {
            state_->shellState()->toggleQueueOverlay();
        }
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* overlay = find("queueOverlay");
            auto* queue = overlay ? overlay->findChild<QueueOverlayState*>(QStringLiteral("queueOverlayState")) : nullptr;
            return queue && queue->openness() == 1.0 && !queue->animating();
        }));
    }

    // Returns after the overlay has left the item tree, so a later find cannot return an item of
    // the closing panel. Pointers to rows, to the list view and to the centering object must be
    // fetched again after this.
    void closeQueue()
    {
        state_->shellState()->closeQueueOverlayImmediately();
        ASSERT_TRUE(waitUntil([&] { return find("queueOverlay") == nullptr; }));
    }

    // Null while no queue list exists. The object belongs to the list found now, so a pointer kept
    // over closeQueue is stale.
    QueueRowCentering* centering() const
    {
        QQuickItem* list = find("queueList");
        return list ? list->findChild<QueueRowCentering*>() : nullptr;
    }

    // Presses a row's content and moves it towards the leading edge by that
    // part of its width, then lets go.
    void swipeRow(int row, double fraction)
    {
        // The press lands at 60 % of the width, 6 pixels below the row's top edge. Twelve small
        // moves follow instead of one jump, so the gesture first passes the drag distance and is
        // then tracked. For a width of 400 and a fraction of 0.6 the distance is 240, in moves of
        // 20. Multiplying before dividing makes the last move land exactly on the release point.
        QQuickItem* content = find(("queueRowContent-" + QByteArray::number(row)).constData());
        ASSERT_NE(content, nullptr);
        const QPoint from = content->mapToScene(QPointF(content->width() * 0.6, 6)).toPoint();
        const int distance = int(content->width() * fraction);
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 12; ++step) {
            QTest::mouseMove(quickWindow_, from - QPoint(distance * step / 12, 0));
        }
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, from - QPoint(distance, 0));
    }

    const ThemeColors& colors() const { return *state_->theme()->colors(); }

    // The songs "s0" ... titled "Song 0" ...
    void storeSongs(int count)
    {
        // A single recursive statement stores the songs, which spares a database round trip for
        // each. A count of 3 yields i = 0, 1 and 2. The first SELECT has no condition, so a count
        // of 0 would still store "s0".
        runTask(graph_->database().execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                           "INSERT INTO songs (id, title) SELECT 's' || i, 'Song ' || i FROM n"),
            {count}));
    }

    // Presses a row's handle and lets go one row further down.
    void dragHandleDown(int row)
    {
        // The start point and the row height are read before the press, since the row itself moves
        // during the drag. The half step starts the drag, and the full step puts the pointer over
        // the middle of the next row. The row must already have an item, because its height is
        // read without a null check.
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

// The drop place reaches the engine as a gap in the old order: behind the second of three rows is
// gap 2, not index 1. The handler turns 0 and 2 into b, a, c, which is why the first title must
// become "Song b".
TEST_F(QueueSheetTest, TheFirstRowDroppedAtTheSecondPlaceGoesToTheEngineAsZeroAndTwo)
{
    HapticRecorder haptics;
    std::vector<Haptic>& played = haptics.played;
    showQueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    dragHandleDown(0);
    ASSERT_TRUE(waitUntil([&] { return !handler_->moves.isEmpty(); }));
    EXPECT_EQ(handler_->moves, (QList<QPair<int, int>>{{0, 2}}));
    EXPECT_EQ(played, (std::vector<Haptic>{Haptic::dragStart, Haptic::dragEnd}));
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* title = find("queueRowTitle-0");
        return title && title->property("text").toString() == QStringLiteral("Song b");
    }));
}

// Each gesture here has a counterpart in the other tests that does take effect on an unlocked
// queue, so the empty lists show the lock at work and not a missed click. The swipe of 0.7 is well
// beyond the 0.6 that removes a row elsewhere.
TEST_F(QueueSheetTest, RowsRestWhileTheEngineLoadsAPendingQueue)
{
    HapticRecorder haptics;
    showQueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true);
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueRowRemove-1"));
    swipeRow(2, 0.7);
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueRowTitle-1"));
    dragHandleDown(0);
    // Nothing is expected to happen, so there is no condition to wait for. Pending events are run
    // once to let a wrongly sent edit arrive before the checks.
    QCoreApplication::processEvents();
    QueueOverlayState* panel = find("queueOverlay")->findChild<QueueOverlayState*>(QStringLiteral("queueOverlayState"));
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->dismissing()) << "a locked row's handle does not drag the panel away";
    EXPECT_EQ(panel->openness(), 1.0);
    EXPECT_TRUE(handler_->moves.isEmpty());
    EXPECT_TRUE(handler_->removals.isEmpty());
    EXPECT_TRUE(handler_->skips.isEmpty());
    EXPECT_TRUE(haptics.played.empty()) << "no drag started";
    QQuickItem* remove = find("queueRowRemove-1");
    QQuickItem* content = find("queueRowContent-2");
    ASSERT_TRUE(remove && content) << "the rows stay while the queue is pending";
    EXPECT_FALSE(remove->isEnabled());
    // The accessibility action is a second way to remove a row that does not pass through the
    // disabled button, so it needs its own check.
    QAccessibleInterface* locked = QAccessible::queryAccessibleInterface(find("queueRow-1"));
    ASSERT_TRUE(locked && locked->actionInterface());
    EXPECT_FALSE(locked->actionInterface()->actionNames().contains(QStringLiteral("Remove from Queue")))
        << "no accessibility removal while locked";
    EXPECT_EQ(content->x(), 0.0) << "no swipe";

    // Once the queue is known, a tap plays its row.
    closeQueue();
    showQueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueRowTitle-1"));
    EXPECT_TRUE(waitUntil([&] { return handler_->skips == QList<int>{1}; }));
}

// The two swipes enclose the threshold: 0.35 of the width must spring back and 0.6 must remove. A
// change of the threshold within that range goes unnoticed here; one outside it fails one of the
// two halves.
TEST_F(QueueSheetTest, ARowSwipedPastTheThresholdIsRemovedAndOneShortOfItComesBack)
{
    HapticRecorder haptics;
    std::vector<Haptic>& played = haptics.played;
    showQueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});

    swipeRow(1, 0.35);
    EXPECT_TRUE(waitUntil([&] { return find("queueRowContent-1")->x() == 0.0; })) << "back at rest";
    EXPECT_TRUE(handler_->removals.isEmpty());
    EXPECT_TRUE(played.empty()) << "the threshold was never reached";

    swipeRow(1, 0.6);
    ASSERT_TRUE(waitUntil([&] { return !handler_->removals.isEmpty(); }));
    EXPECT_EQ(handler_->removals, QList<int>{1});
    // thresholdOn comes while the finger is still moving, reject with the removal. The first swipe
    // added nothing, so these two are the whole record.
    EXPECT_EQ(played, (std::vector<Haptic>{Haptic::thresholdOn, Haptic::reject}));
    // The next swipe aims at row 1 again, so the removed row must have given way to c before its
    // content is looked up.
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* title = find("queueRowTitle-1");
        return title && title->property("text").toString() == QStringLiteral("Song c");
    }));

    // A row that goes while it is being swiped leaves the panel's swiping mode.
    QQuickItem* sheet = find("queueSheet");
    QQuickItem* content = find("queueRowContent-1");
    const QPoint from = content->mapToScene(QPointF(content->width() * 0.6, 6)).toPoint();
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 6; ++step) {
        QTest::mouseMove(quickWindow_, from - QPoint(step * 10, 0));
    }
    // The swiping mode has to be on before the row is taken away. Otherwise the later wait for it
    // to be off would pass without testing anything.
    ASSERT_TRUE(waitUntil([&] { return sheet->property("itemSwiping").toBool(); }));
    // Starting from the handler's own snapshot keeps a as the current song at index 0, which still
    // fits the shortened queue. Row 1 disappears while the button is held.
    PlaybackSnapshot shorter = handler_->snapshot;
    shorter.queueSongIds = {QStringLiteral("a")};
    handler_->publish(shorter);
    EXPECT_TRUE(waitUntil([&] { return !sheet->property("itemSwiping").toBool(); }));
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, from - QPoint(60, 0));
}

TEST_F(QueueSheetTest, SkippedArtistSongsAreListedBelowTheRowsAndCanBeRemoved)
{
    // This song is not in the songs table. Its title is carried by the row data handed to the
    // retained queue, so the entry can be shown without a stored song.
    SongsTableData skipped;
    skipped.id = QStringLiteral("gone");
    skipped.title = QStringLiteral("Gone Song");
    QList<SongsTableData> rows;
    rows.append(skipped);
    RetainedArtistQueue& retained = graph_->queue().retainedArtistQueue();
    retained.addAll(rows);
    showQueue({QStringLiteral("a")});
    ASSERT_TRUE(waitUntil([&] { return shown("unavailable-0-gone"); }));
    EXPECT_FALSE(shown("queueEmpty"));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("unavailable-0-gone-remove"));
    // The retained list is the source and the item follows it, so the two are awaited in that
    // order.
    EXPECT_TRUE(waitUntil([&] { return retained.rows().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return find("unavailable-0-gone") == nullptr; }));

    // Without queued songs, a skipped one still makes the list, not the
    // empty state; with neither, the empty state.
    QueueListModel* model = state_->shellState()->queueList();
    // count() covers the queued rows and leaves out the skipped ones, which have a model of their
    // own in unavailable(). The skipped song was removed above, so the list is empty here and
    // becomes non-empty again with the retained song alone.
    handler_->publish(PlaybackSnapshot{});
    ASSERT_TRUE(waitUntil([&] { return model->count() == 0; }));
    EXPECT_TRUE(model->empty());
    retained.addAll(rows);
    EXPECT_TRUE(waitUntil([&] { return !model->empty() && model->unavailable()->count() == 1; }));
}

// Row 700 of 1000 lies far from both ends, so the list has to scroll to it and has room on either
// side to put it in the middle.
TEST_F(QueueSheetTest, TheCurrentRowIsCentredWhenThePanelOpensUntilTheListIsTouched)
{
    storeSongs(1000);
    QStringList ids;
    for (int i = 0; i < 1000; ++i) {
        ids.append(QStringLiteral("s%1").arg(i));
    }
    showQueue(ids, false, 700);
    QueueRowCentering* centring = centering();
    ASSERT_NE(centring, nullptr);
    // It settles for 1.2 s and then ends by itself.
    ASSERT_TRUE(waitUntil([&] { return !centring->active(); }, std::chrono::seconds(30)));
    // active() is false both after the time has run out and after a touch. This tells the two
    // endings apart.
    EXPECT_FALSE(centring->userInteracted());

    QQuickItem* view = find("queueListView");
    QQuickItem* row = find("queueRow-700");
    ASSERT_NE(row, nullptr);
    // Both centres are mapped to the scene, because the row's y is relative to the scrolled
    // content while the view's is not.
    const double viewCentre = view->mapToScene(QPointF(0, view->height() / 2)).y();
    const double rowCentre = row->mapToScene(QPointF(0, row->height() / 2)).y();
    EXPECT_NEAR(rowCentre, viewCentre, 1.0);
    // In the grab, the current row carries the accent tint and its
    // neighbour the panel's surface.
    const QImage image = grab(QStringLiteral("queue-centred"));
    const QColor surface = colors().surfaceContainerHigh();
    const QColor accent = colors().accent();
    // Mixes 8 % of the accent into the surface, channel by channel. A surface channel of 0.2 and
    // an accent channel of 0.7 give 0.2 + 0.5 * 0.08 = 0.24.
    auto blend = [](double a, double b) { return a + (b - a) * 0.08; };
    const QColor tinted = QColor::fromRgbF(float(blend(surface.redF(), accent.redF())),
                                           float(blend(surface.greenF(), accent.greenF())),
                                           float(blend(surface.blueF(), accent.blueF())));
    // Allows 3 steps out of 255 in each channel, enough for rounding when the tint is blended on
    // screen.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    };
    // The sample lies 4 pixels below the row's top edge at half its width. One row height further
    // up is the same spot in row 699, so the two samples differ by the tint alone.
    const QPoint inRow = row->mapToScene(QPointF(row->width() * 0.5, 4)).toPoint();
    const QPoint inNeighbour = inRow - QPoint(0, int(row->height()));
    EXPECT_TRUE(near(image.pixelColor(inRow), tinted)) << image.pixelColor(inRow).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(inNeighbour), surface)) << image.pixelColor(inNeighbour).name().toStdString();

    // Opened again: a touch half a second in ends the centering there.
    closeQueue();
    openQueue();
    centring = centering();
    ASSERT_NE(centring, nullptr);
    // Half a second is inside the 1.2 s of settling, so the touch meets a centering that still
    // runs. The check of active() after this wait stops the test if a slow machine has let it run
    // out.
    ASSERT_TRUE(waitUntil([&] { return centring->elapsedMs() >= 500; }, std::chrono::seconds(30)));
    ASSERT_TRUE(centring->active());
    view = find("queueListView");
    const QPoint touch = view->mapToScene(QPointF(view->width() * 0.5, 10)).toPoint();
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, touch);
    EXPECT_FALSE(centring->active());
    EXPECT_TRUE(centring->userInteracted());
    // Checked while the finger is down: the release is a tap on a row, which
    // plays it and closes the panel with its list.
    view->setProperty("contentY", 0);
    // The list was just put at 0 while the current row is 700, so a centering that still worked
    // would move it visibly. Four frames give it the chance. Each update() asks for one frame, and
    // the spy exists before the first request so that no swap is missed.
    QSignalSpy frames(quickWindow_, &QQuickWindow::frameSwapped);
    for (int i = 0; i < 4; ++i) {
        quickWindow_->update();
        ASSERT_TRUE(frames.wait(5000));
    }
    EXPECT_EQ(view->property("contentY").toDouble(), 0.0) << "not centred again after the touch";
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, touch);
}

TEST_F(QueueSheetTest, RemovingTheOnlySongShowsItsNoticeWithoutUndo)
{
    showQueue({QStringLiteral("b")});
    QQuickItem* icon = find("queueRowRemoveIcon-0");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->property("name").toString(), QStringLiteral("delete_outline"));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueRowRemove-0"));
    AppNoticeController* notices = state_->shellState()->notices();
    ASSERT_TRUE(waitUntil([&] { return notices->current().has_value(); }));
    EXPECT_EQ(handler_->removals, QList<int>{0});
    EXPECT_EQ(notices->current()->message, QStringLiteral("Removed “Song b”"));
    // With the queue emptied there is no action on the notice. The second half removes one of two
    // songs and expects "Undo", so the label depends on what is left in the queue.
    EXPECT_FALSE(notices->current()->actionLabel.has_value());
    // The old notice has to go first, or the next wait for a current notice would be met by it at
    // once.
    notices->dismiss();

    showQueue({QStringLiteral("a"), QStringLiteral("b")});
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueRowRemove-1"));
    ASSERT_TRUE(waitUntil([&] { return notices->current().has_value(); }));
    EXPECT_EQ(notices->current()->actionLabel, QStringLiteral("Undo"));
}

TEST_F(QueueSheetTest, TheHeaderShufflesAndClearsTheQueueOnlyAfterItsConfirmation)
{
    HapticRecorder haptics;
    std::vector<Haptic>& played = haptics.played;
    showQueue({QStringLiteral("a"), QStringLiteral("b")});
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueShuffleToggle"));
    // The second click is expected to send the opposite mode, so the model must have taken in the
    // first one before it. Two clicks in quick succession could both act on the same state.
    ASSERT_TRUE(waitUntil([&] { return state_->shellState()->queueList()->shuffleEnabled(); }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueShuffleToggle"));
    ASSERT_TRUE(waitUntil([&] { return handler_->shuffleModes.size() == 2; }));
    EXPECT_EQ(handler_->shuffleModes, (QStringList{QStringLiteral("all"), QStringLiteral("none")}));
    EXPECT_EQ(played, (std::vector<Haptic>{Haptic::toggleOn, Haptic::toggleOff}));

    // The signal carries the request's id first and its title second. The answer must return that
    // id. The spy keeps both requests, so the second one is read at index 1.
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

TEST_F(QueueSheetTest, TheQueuePageShowsTheSameRowsWithPlainHandlesAndClearsAfterItsConfirmation)
{
    showQueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The page uses the same object names for its rows as the panel. With the panel gone, find can
    // return the page's items alone.
    closeQueue();
    // The component runs in the engine that already serves the shell, so the page shares its
    // registered types and loaded files.
    QQmlComponent component(qmlEngine(find("appShell")));
    component.setData(R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
QueueScreen { width: 600; height: 600; z: 100 }
)", QUrl());
    // The unique_ptr owns the page. setParentItem makes it a visual child of the window's content
    // and does not hand over ownership, so the page is destroyed when the test ends.
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(page.get(), nullptr) << component.errorString().toStdString();
    page->setProperty("shellState", QVariant::fromValue(state_->shellState()));
    page->setParentItem(quickWindow_->contentItem());
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* title = find("queueRowTitle-2");
        return title && title->property("text").toString() == QStringLiteral("Song c");
    }));
    EXPECT_TRUE(shown("queueRowDragHandle-1"));
    EXPECT_FALSE(shown("queueRowRemove-1")) << "the page's rows have a drag handle alone";

    swipeRow(0, 0.6);
    ASSERT_TRUE(waitUntil([&] { return handler_->removals == QList<int>{0}; }));

    // Without a swipe: the row's accessibility action removes it, once.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* title = find("queueRowTitle-1");
        return title && title->property("text").toString() == QStringLiteral("Song c");
    }));
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(find("queueRow-1"));
    ASSERT_TRUE(row && row->actionInterface());
    EXPECT_TRUE(row->actionInterface()->actionNames().contains(QStringLiteral("Remove from Queue")));
    row->actionInterface()->doAction(QStringLiteral("Remove from Queue"));
    // The second call comes before any events are processed, while the row is still there. After
    // the first removal index 1 is c, the last of b, c, so a second removal would show up as one
    // more entry in the list.
    row->actionInterface()->doAction(QStringLiteral("Remove from Queue"));
    ASSERT_TRUE(waitUntil([&] { return handler_->removals == (QList<int>{0, 1}); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(handler_->removals, (QList<int>{0, 1}));

    QSignalSpy asked(state_->shellState(), &AppShellState::confirmationRequested);
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueScreenClearButton"));
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }));
    EXPECT_EQ(asked.at(0).at(1).toString(), QStringLiteral("Clear Queue?"));
    state_->shellState()->answerConfirmation(asked.at(0).at(0).toInt(), true);
    ASSERT_TRUE(waitUntil([&] { return handler_->clears == 1; }));
    EXPECT_TRUE(waitUntil([&] { return shown("queueEmpty"); }));
}

// The model is driven without a view, each case starting from the rows the case before it left, so
// their order matters. The counts are signals and not rows: a run of neighbouring rows inserted or
// removed together counts once.
TEST_F(QueueSheetTest, TheRowsFollowEachQueueChangeByKeyInRunsWithoutAReset)
{
    QueueListModel model(queueListDepsOf(*graph_));
    // The tester follows the model's signals and aborts on a mismatch between what they announce
    // and what the model then holds, so a wrong range in an insert, remove or move ends the test
    // at that step.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QStringList many;
    for (int i = 0; i < 1000; ++i) {
        many.append(QStringLiteral("m%1").arg(i));
    }
    struct Case {
        const char* name;
        QStringList ids;
        int inserts;
        int removals;
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c"), d = QStringLiteral("d"),
                  e = QStringLiteral("e");
    // The expected counts follow from the keys, song plus copy number. From a, b, c, d, a to d, a,
    // c, b, a both copies of a survive, so rows only move. Going on to e, d, a, c, b, e is new and
    // the second a has gone: one insertion, one removal. From there to e, b, the rows d, a and c
    // stand together and leave in one run.
    const Case cases[] = {
        {"a new queue is one insertion", {a, b, c}, 1, 0},
        {"an append", {a, b, c, d, a}, 1, 0},
        {"rows only moved", {d, a, c, b, a}, 0, 0},
        {"a new song in front, the second copy gone", {e, d, a, c, b}, 1, 1},
        {"neighbouring removals go at once", {e, b}, 0, 1},
        {"a replacement of a thousand songs", many, 1, 1},
        {"cleared", {}, 0, 1},
    };
    for (const Case& step : cases) {
        // Cleared before each publish so the counts belong to one step. The spy on resets is left
        // alone, because its count must still be 0 after all steps.
        inserts.clear();
        removals.clear();
        moves.clear();
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = step.ids;
        handler_->publish(snapshot);
        ASSERT_TRUE(waitUntil([&] { return model.shownIds() == step.ids; })) << step.name;
        EXPECT_EQ(inserts.count(), step.inserts) << step.name;
        EXPECT_EQ(removals.count(), step.removals) << step.name;
        if (step.inserts == 0 && step.removals == 0) {
            EXPECT_GE(moves.count(), 1) << step.name;
        }
        // Each row's key is its song and the number of earlier copies.
        for (int i = 0; i < step.ids.size(); ++i) {
            // For the last row of d, a, c, b, a, the four rows before it hold one a, so its key is
            // a, the separator and 1. The a in row 1 has the key ending in 0.
            const int earlier = int(step.ids.mid(0, i).count(step.ids[i]));
            EXPECT_EQ(model.data(model.index(i), QueueListModel::RowKeyRole).toString(),
                      step.ids[i] + QChar(0x1f) + QString::number(earlier))
                << step.name << " row " << i;
            EXPECT_EQ(model.data(model.index(i), QueueListModel::RowIndexRole).toInt(), i) << step.name;
        }
    }
    EXPECT_EQ(resets.count(), 0);
}

// A row takes the density's tile metrics (its minimum height and artwork
// size, with room for its lines), and a song with an empty artist name
// reads "Unknown artist".
TEST_F(QueueSheetTest, RowsFollowTheDensityAndAnEmptyArtistReadsUnknownArtist)
{
    runTask(graph_->database().execute(QStringLiteral("UPDATE songs SET artist_name = '' WHERE id = 'a'")));
    runTask(graph_->database().execute(QStringLiteral("UPDATE songs SET artist_name = 'Band' WHERE id = 'b'")));
    showQueue({QStringLiteral("a"), QStringLiteral("b")});
    // showQueue's assertions leave showQueue alone, so a failure in it must stop the test here
    // before its rows are read.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* subtitle = find("queueRowSubtitle-0");
        return subtitle && subtitle->property("text").toString() == QStringLiteral("Unknown artist");
    }));
    EXPECT_EQ(find("queueRowSubtitle-1")->property("text").toString(), QStringLiteral("Band"));

    const struct {
        const char* density;
        int value;
        double minHeight;
        double artwork;
    } densities[] = {{"compact", 1, 52, 40}, {"comfortable", 0, 64, 48}};
    for (const auto& d : densities) {
        SCOPED_TRACE(d.density);
        runTask(AppSettingsDao(graph_->database()).setHomeDensity(QString::fromLatin1(d.density)));
        // The value was written straight to the database, so the settings have to be read again
        // before the shell's density follows.
        graph_->appSettings().refresh();
        ASSERT_TRUE(waitUntil([&] { return state_->density() == d.value; }));
        QQuickItem* row = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // Looked up anew on every poll, because the list may replace its rows when the density
            // changes. The pointer used below is the one that already has the new artwork size.
            row = find("queueRow-0");
            return row && row->property("artworkSize").toDouble() == d.artwork;
        }));
        // Together the two limits allow 52 to below 60 for compact and 64 to below 72 for
        // comfortable. The ranges do not overlap, so a row left at the other density fails.
        EXPECT_GE(row->height(), d.minHeight);
        EXPECT_LT(row->height(), d.minHeight + 8) << "no more than its lines need";
        QQuickItem* artwork = find("queueRowArtwork-0");
        ASSERT_NE(artwork, nullptr);
        EXPECT_EQ(artwork->width(), d.artwork);
    }
}

TEST_F(QueueSheetTest, ASongThatIsNotStoredHasItsOwnTileWithoutControlsUntilItIs)
{
    // Built by hand because showQueue waits for the last title to start with "Song ", which a song
    // that is not stored does not have.
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {QStringLiteral("a"), QStringLiteral("gone")};
    snapshot.currentSongId = QStringLiteral("a");
    snapshot.currentIndex = 0;
    handler_->publish(snapshot);
    openQueue();
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* title = find("queueRowTitle-1");
        return title && title->property("text").toString() == QStringLiteral("Unknown track");
    }));
    EXPECT_EQ(find("queueRowSubtitle-1")->property("text").toString(),
              QStringLiteral("This track is no longer available in your library."));
    EXPECT_FALSE(shown("queueRowDragHandle-1"));
    EXPECT_FALSE(shown("queueRowRemove-1"));
    swipeRow(1, 0.7);
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueRowTitle-1"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(handler_->removals.isEmpty()) << "no swipe";
    EXPECT_TRUE(handler_->skips.isEmpty()) << "no tap";
    EXPECT_TRUE(shown("queueRowDragHandle-0")) << "the stored row keeps its controls";

    // Stored after all (a remote song saved as it starts): the row reads it
    // and marks it remote; the library's song has no mark made.
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, is_external) VALUES ('gone', 'Song gone', 1)")));
    // No new snapshot is published after the insert; the row has to pick the song up from the
    // change in the songs table.
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* title = find("queueRowTitle-1");
        return title && title->property("text").toString() == QStringLiteral("Song gone");
    }));
    EXPECT_TRUE(shown("queueRowDragHandle-1"));
    // Searches inside one row, since the mark has the same name in each row that has one. The
    // search also returns hidden items, so visibility is checked separately.
    const auto remoteMark = [&](const char* row) {
        return test::findItem(find(row), QStringLiteral("remote-source-indicator"));
    };
    EXPECT_TRUE(waitUntil([&] { return remoteMark("queueRow-1") && remoteMark("queueRow-1")->isVisible(); }));
    EXPECT_EQ(remoteMark("queueRow-0"), nullptr);
    QQuickItem* artist = find("queueRowSubtitle-1");
    ASSERT_NE(artist, nullptr);
    // The artist line's right edge is the point at its full width. If it ends at 300 in the scene,
    // the mark has to start at 308.
    EXPECT_DOUBLE_EQ(remoteMark("queueRow-1")->mapToScene(QPointF(0, 0)).x(),
                     artist->mapToScene(QPointF(artist->width(), 0)).x() + 8)
        << "after the artist line, 8 on";
}

// The rows set their texts in the theme's styles at the text scale: the
// title in the large body style, bold on the playing row; the artist line
// in the medium body style; the swipe's "Remove from Queue" in the medium
// label style at 600. At 1.3, 16, 14 and 12 become 20.8, 18.2 and 15.6,
// drawn at 21, 18 and 16.
TEST_F(QueueSheetTest, RowsSetTheirTextsInTheThemesStylesAtTheTextScale)
{
    runTask(graph_->database().execute(QStringLiteral("UPDATE songs SET artist_name = 'Band'")));
    showQueue({QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_FALSE(HasFatalFailure());
    struct Look {
        int pixelSize;
        int weight;
        double letterSpacing;
    };
    // The assertion inside returns from the lambda alone, so a missing text fails its own check
    // and the others still run. The spacing needs its tolerance: 0.2 is 12.8 sixty-fourths, which
    // a font holds as 12 or 13 of them, both less than one sixty-fourth away.
    const auto expectLook = [](QQuickItem* text, Look look, const char* what) {
        ASSERT_NE(text, nullptr) << what;
        const QFont font = text->property("font").value<QFont>();
        EXPECT_EQ(font.pixelSize(), look.pixelSize) << what;
        EXPECT_EQ(font.weight(), look.weight) << what;
        // Fonts keep the spacing in 64ths of a pixel.
        EXPECT_NEAR(font.letterSpacing(), look.letterSpacing, 1.0 / 64) << what;
    };
    const struct {
        double scale;
        Look playingTitle, title, artist, swipeLabel;
    } cases[] = {
        {1.0, {16, 700, 0.0}, {16, 400, 0.0}, {14, 400, 0.0}, {12, 600, 0.2}},
        {1.3, {21, 700, 0.0}, {21, 400, 0.0}, {18, 400, 0.0}, {16, 600, 0.2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        QQuickItem* list = find("queueList");
        ASSERT_NE(list, nullptr);
        // The scale is an attached property, so its name can be resolved only with the QML context
        // of the list. Setting it on the list leaves the rest of the shell at its own scale.
        ASSERT_TRUE(QQmlProperty(list, QStringLiteral("Theme.textScale"), qmlContext(list)).write(c.scale));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* title = find("queueRowTitle-1");
            return title && title->property("font").value<QFont>().pixelSize() == c.title.pixelSize;
        }));
        // Row 0 is the playing one because showQueue makes index 0 current by default. Row 1
        // supplies the plain title.
        expectLook(find("queueRowTitle-0"), c.playingTitle, "the playing row's title");
        expectLook(find("queueRowTitle-1"), c.title, "title");
        expectLook(find("queueRowSubtitle-1"), c.artist, "artist");

        // Held part of the way across: the label behind the row.
        QQuickItem* content = find("queueRowContent-1");
        ASSERT_NE(content, nullptr);
        const QPoint from = content->mapToScene(QPointF(content->width() * 0.6, 6)).toPoint();
        // The button stays down while the label is read, as the label's item is awaited during the
        // swipe. At a width of 500 the moves reach 16, 33, 50, 66, 83 and 100 pixels, a fifth of
        // the row and less than the 0.35 that springs back in the swipe test.
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 6; ++step) {
            QTest::mouseMove(quickWindow_, from - QPoint(int(content->width() * 0.2) * step / 6, 0));
        }
        ASSERT_TRUE(waitUntil([&] { return find("queueRowSwipeLabel-1") != nullptr; }));
        expectLook(find("queueRowSwipeLabel-1"), c.swipeLabel, "swipe label");
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, from - QPoint(int(content->width() * 0.2), 0));
        // The row must be at rest before the next scale starts its own swipe from the same place.
        ASSERT_TRUE(waitUntil([&] { return content->x() == 0; })) << "short of the threshold it comes back";
    }
    // Neither of the two held swipes may have counted as a removal, which would also have left
    // later checks without row 1.
    EXPECT_TRUE(handler_->removals.isEmpty());
}

} // namespace
} // namespace tarlo
