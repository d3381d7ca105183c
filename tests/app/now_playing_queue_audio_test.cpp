// The desktop queue overlay over the shell with the graph's engine on
// libmpv (null output) and downloaded songs: its list edits the engine's
// queue and the saved queue, and its close button closes it.

#include "tarlo_app_fixture.h"
#include "audio/audio_test_support.h"
#include "common_widgets/queue_row_centering.h"
#include "database/daos/cache_dao.h"
#include "database/tarlo_database.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"
#include "routing/app_shell_state.h"

#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

// Plays a dozen downloaded tones through the graph's real engine and checks that edits made with
// the mouse in the queue overlay reach it. The fixture opens the shell, starts the audio and
// writes song and cache rows that share one generated file; the test then clicks, swipes and drags
// rows by object name. After each edit the same expected id list is compared with the engine's
// snapshot and with the saved rows. Because the edits travel asynchronously, the comparisons wait,
// and the audio output must be set before the shell opens.
constexpr auto kLong = 45s;

class NowPlayingQueuePanel : public TarloAppWindow {
protected:
    // The null output goes in before the shell opens, so the backend started below finds it. A
    // fatal assertion inside openShell returns from openShell alone, hence the check before graph_
    // and quickWindow_ are used.
    void SetUp() override
    {
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        openShell(Engine::readyAtOnce);
        if (HasFatalFailure()) {
            return;
        }
        quickWindow_->resize(1280, 860);
        graph_->audioBootstrap().ensureStarted();
        ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong))
            << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();
        tone_ = audio_.make(QStringLiteral("tone.flac"), 30.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(tone_.isEmpty());
    }
    // The shell comes down while the null output is still set; clearing it afterwards keeps the
    // setting from reaching later tests in the process.
    void TearDown() override
    {
        TarloAppWindow::TearDown();
        MpvAudioBackend::setTestAudioOutput({});
    }

    // Downloaded songs "s1" ... of one album, each the generated tone.
    QStringList addDownloadedSongs(int count)
    {
        QStringList ids;
        runTask(graph_->database().execute(QStringLiteral("INSERT INTO albums (id, name) VALUES ('al', 'Tones')")));
        CacheDao cache(graph_->database());
        // Ids count from 1 while queue indexes count from 0, so index 6 holds "s7", titled "Tone
        // 7".
        for (int i = 1; i <= count; ++i) {
            const QString id = QStringLiteral("s%1").arg(i);
            ids.append(id);
            runTask(graph_->database().execute(
                QStringLiteral("INSERT INTO songs (id, title, album_id, artist_name, track, duration, suffix) "
                               "VALUES (?, ?, 'al', 'Tone Maker', ?, 30, 'flac')"),
                {id, QStringLiteral("Tone %1").arg(i), qint64(i)}));
            // A complete, permanent cache row with the real file's path and size is what makes the
            // song count as downloaded; the rows share one file.
            runTask(cache.upsertCachedTrack(CachedTracksTableCompanion::insert(
                id, tone_, QFileInfo(tone_).size(), QStringLiteral("flac"), QDateTime::currentDateTimeUtc(),
                CacheType::permanent, DownloadStatus::complete)));
        }
        return ids;
    }

    PlaybackSnapshot snapshot() const { return graph_->playbackState().playerState().value(); }
    QStringList engineOrder() const { return snapshot().queueSongIds; }
    // Reads the order from the table itself, so it shows what was stored and not what a model
    // still holds in memory.
    QStringList savedOrder()
    {
        const auto rows = runTask(graph_->database().select<QString>(
            QStringLiteral("SELECT song_id FROM play_queue_items ORDER BY sort_order"), {},
            [](const Statement& s) { return s.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }

    // Gives an empty string while the row has no item, which lets a wait poll it before the list
    // is filled.
    QString rowTitle(int row) const
    {
        QQuickItem* title = find(("queueRowTitle-" + QByteArray::number(row)).constData());
        return title ? title->property("text").toString() : QString();
    }
    QQuickItem* listView() const
    {
        QQuickItem* overlay = find("queueOverlay");
        return overlay ? test::findItem(overlay, QStringLiteral("queueListView")) : nullptr;
    }

    // Returns once the list has stopped moving by itself, since a press aimed at a row that is
    // still scrolling would land on another. Its assertions leave this method alone, so the caller
    // checks HasFatalFailure.
    void openQueue()
    {
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopQueueButton"));
        ASSERT_TRUE(waitUntil([&] { return shown("queueOverlay"); }));
        ASSERT_TRUE(waitUntil([&] { return rowTitle(0).startsWith(QStringLiteral("Tone ")); }));
        // The opening's centering has settled.
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* overlay = find("queueOverlay");
            auto* centering = overlay ? overlay->findChild<QueueRowCentering*>() : nullptr;
            return centering && centering->currentIndex() >= 0 && !centering->active();
        }, kLong));
    }
    // Presses a row's content and moves it towards the leading edge by that
    // part of its width, then lets go.
    void swipeRow(int row, double fraction)
    {
        QQuickItem* content = find(("queueRowContent-" + QByteArray::number(row)).constData());
        ASSERT_NE(content, nullptr);
        const QPoint from = content->mapToScene(QPointF(content->width() * 0.6, 6)).toPoint();
        // Multiplying before dividing keeps the rounding from adding up: 240 pixels give moves to
        // 20, 40 and so on up to exactly 240.
        const int distance = int(content->width() * fraction);
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 12; ++step) {
            QTest::mouseMove(quickWindow_, from - QPoint(distance * step / 12, 0));
        }
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, from - QPoint(distance, 0));
    }
    // Presses a row's handle and lets go one row further down.
    void dragHandleDown(int row)
    {
        const QByteArray name = "queueRowDragHandle-" + QByteArray::number(row);
        const QPoint from = centreOf(name.constData());
        // One row's height is the distance of one place; a row 64 high gives moves to 32 and 64.
        const int step = int(find(("queueRow-" + QByteArray::number(row)).constData())->height());
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
        QTest::mouseMove(quickWindow_, from + QPoint(0, step / 2));
        QTest::mouseMove(quickWindow_, from + QPoint(0, step));
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, from + QPoint(0, step));
    }

    test::GeneratedAudio audio_;
    QString tone_;
};

TEST_F(NowPlayingQueuePanel, EditsInTheQueueOverlayReachTheEngineAndTheSavedQueue)
{
    const QStringList ids = addDownloadedSongs(12);
    runTask(graph_->queue().controller().playSongIds(ids, {.startIndex = 6}), kLong);
    ASSERT_TRUE(waitUntil([&] { return snapshot().playing && snapshot().currentIndex == 6; }, kLong));
    openQueue();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(listView()->property("contentY").toDouble(), 0) << "the playing row, the seventh, is centred";

    // A swipe takes the row after the playing one out of the engine's queue.
    ASSERT_EQ(rowTitle(7), QStringLiteral("Tone 8"));
    swipeRow(7, 0.6);
    QStringList expected = ids;
    // Without "s8" eleven ids remain, and row 7 now shows "Tone 9".
    expected.removeAt(7);
    ASSERT_TRUE(waitUntil([&] { return engineOrder() == expected; }, kLong)) << engineOrder().join(u' ').toStdString();
    EXPECT_TRUE(waitUntil([&] { return savedOrder() == expected; }, kLong)) << savedOrder().join(u' ').toStdString();
    EXPECT_TRUE(waitUntil([&] { return rowTitle(7) == QStringLiteral("Tone 9"); }));

    // The playing row's handle moves it one place down; it keeps playing.
    dragHandleDown(6);
    // "s7" and "s9" change places, so the playing song goes from index 6 to 7 while its id stays
    // the same.
    expected.move(6, 7);
    ASSERT_TRUE(waitUntil([&] { return engineOrder() == expected; }, kLong)) << engineOrder().join(u' ').toStdString();
    EXPECT_TRUE(waitUntil([&] { return savedOrder() == expected; }, kLong)) << savedOrder().join(u' ').toStdString();
    EXPECT_EQ(snapshot().currentIndex, 7);
    EXPECT_EQ(snapshot().currentSongId, QStringLiteral("s7"));
    EXPECT_TRUE(snapshot().playing);

    // The sheet's close button closes the overlay; the queue stays as edited.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("queueSheetClose"));
    EXPECT_TRUE(waitUntil([&] { return !state_->shellState()->queueOverlayVisible(); }));
    EXPECT_EQ(engineOrder(), expected);
}

} // namespace
} // namespace tarlo
