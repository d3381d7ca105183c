// The mounted shell's listeners, notices, cover warm-up and artwork
// prewarm over the graph's real cells.

#include "app/wiring/shell_wiring.h"
#include "shell_test_wiring.h"
#include "common_widgets/now_playing_backdrop.h"
#include "common/completer.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/server/data/initial_sync_requirement.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "providers/appearance_cells.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/mix_cells.h"
#include "providers/download_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/session_gate_cells.h"
#include "providers/playback_state_cells.h"
#include "routing/app_shell_state.h"
#include "audio/player_interface/audio_errors.h"
#include "shell_graph_fixture.h"
#include "support/fresh_home.h"
#include "support/event_flush.h"
#include "support/task_runner.h"

#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::PublishingHandler;
using test::runTask;
using test::waitUntil;

// Drives the shell through the graph: playback snapshots, settings writes, song rows and handler
// signals go in, and the tests read back notices, sheet progress, warmed keys, artwork requests
// and sidebar widths. The first tests use the helpers on their own; the fixture tests mount an
// AppShellState over ports that record their calls. Many reactions come after the frame or a
// debounce, so a test waits for an effect and flushes posted events before it claims that nothing
// happened. queueAt builds the playing snapshot they publish; an index outside the queue gives an
// empty song id through value().
PlaybackSnapshot queueAt(QStringList queue, int index)
{
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = std::move(queue);
    snapshot.currentIndex = index;
    snapshot.currentSongId = snapshot.queueSongIds.value(index);
    snapshot.playing = true;
    return snapshot;
}

TEST(ShellWarmUpWindowTest, TheCurrentItemAndSixAfterItClampedIntoTheQueue)
{
    // Index 2 needs trimming and index 3 is blank. The window is cut by position first and cleaned
    // afterwards: from index 0 it covers positions 0 to 6, a to g, and leaves six ids, because the
    // dropped blank is not made up for with h.
    const QStringList ten = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral(" c "), QStringLiteral(""),
                             QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h"),
                             QStringLiteral("i"), QStringLiteral("j")};
    const struct {
        const char* what;
        QStringList queue;
        // An index out of range is moved to the nearest end: with ten items 40 becomes 9 and
        // leaves only j, and -3 becomes 0 and gives the same window as no index.
        std::optional<int> index;
        QStringList window;
    } cases[] = {
        {"no index counts as 0; blanks dropped, ids trimmed", ten, std::nullopt,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("e"), QStringLiteral("f"),
          QStringLiteral("g")}},
        {"from the middle", ten, 4,
         {QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h"), QStringLiteral("i"),
          QStringLiteral("j")}},
        {"the last item only", ten, 9, {QStringLiteral("j")}},
        {"an index past the end is clamped", ten, 40, {QStringLiteral("j")}},
        {"a negative index is clamped", ten, -3,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("e"), QStringLiteral("f"),
          QStringLiteral("g")}},
        {"an empty queue", {}, 0, {}},
    };
    for (const auto& c : cases) {
        // One assertion serves all rows, so the row's text has to name the failing case.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shellWarmUpWindow(c.queue, c.index), c.window);
    }
}

TEST(WarmedCoverKeysTest, TheOldestKeyGoesPastThreeHundredTwenty)
{
    WarmedCoverKeys keys;
    // 321 different keys, c0 to c320, are one more than the limit, so exactly one has to fall out.
    for (int i = 0; i < 321; ++i) {
        keys.remember(QStringLiteral("c%1:600").arg(i));
    }
    keys.remember(QStringLiteral("c320:600")); // known: no second entry
    EXPECT_EQ(keys.size(), 320);
    EXPECT_FALSE(keys.contains(QStringLiteral("c0:600")));
    // If the repeated c320 had taken a slot of its own, c1 would have been pushed out while the
    // size still read 320; this check tells the two apart.
    EXPECT_TRUE(keys.contains(QStringLiteral("c1:600")));
    EXPECT_TRUE(keys.contains(QStringLiteral("c320:600")));
}

TEST(ShellArtworkSourceTest, OnlyArtworkBackgroundsOutsideAFlatNowPlayingArea)
{
    // The song has both a cover id and an address, the station below only an address, so the two
    // ways to find artwork can be told apart.
    PlaybackSnapshot song = queueAt({QStringLiteral("s1")}, 0);
    ShellNowPlayingFacts facts;
    facts.coverArt = QStringLiteral("co1");
    facts.artworkUrl = QStringLiteral("http://127.0.0.1/a.jpg");
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{.stationId = QStringLiteral("st"), .stationName = QStringLiteral("S")};
    ShellNowPlayingFacts radioFacts;
    radioFacts.artworkUrl = QStringLiteral("http://127.0.0.1/st.png");
    const QString linux = QStringLiteral("linux");

    // Starting from true, true, false, which yields a source, these three calls flip one flag
    // each, so every nullopt has a single cause.
    EXPECT_EQ(shellArtworkSourceOf(false, true, false, song, facts, {}, linux), std::nullopt) << "nothing plays";
    EXPECT_EQ(shellArtworkSourceOf(true, false, false, song, facts, {}, linux), std::nullopt) << "tinted background";
    EXPECT_EQ(shellArtworkSourceOf(true, true, true, song, facts, {}, linux), std::nullopt) << "flat now playing";

    const auto cover = shellArtworkSourceOf(true, true, false, song, facts, 3, linux);
    ASSERT_TRUE(cover.has_value());
    EXPECT_EQ(cover->coverArtId, QStringLiteral("co1"));
    EXPECT_EQ(cover->coverRevision, 3);
    // The key joins address, platform and cover id. Revision 3 is not in it and travels in
    // coverRevision, so whoever has to notice new artwork under the same id must look at both.
    EXPECT_EQ(cover->key, QStringLiteral("http://127.0.0.1/a.jpg|linux|co1"));
    ShellNowPlayingFacts noCover = facts;
    // A blank id counts as none. The facts still hold the address of a.jpg, so for a song the
    // address alone does not make a source.
    noCover.coverArt = QStringLiteral("  ");
    EXPECT_EQ(shellArtworkSourceOf(true, true, false, song, noCover, {}, linux), std::nullopt);

    // For a station it is the other way round: the address is enough and the cover id stays empty.
    const auto station = shellArtworkSourceOf(true, true, false, radio, radioFacts, {}, linux);
    ASSERT_TRUE(station.has_value());
    EXPECT_EQ(station->coverArtId, std::nullopt);
    EXPECT_EQ(station->artworkUrl, QStringLiteral("http://127.0.0.1/st.png"));
    EXPECT_EQ(shellArtworkSourceOf(true, true, false, radio, {}, {}, linux), std::nullopt) << "a station without art";
}

TEST(AppNoticeControllerTest, AnErrorStaysUntilDismissedAndOutranksLesserNotices)
{
    AppNoticeController notices;
    notices.show(QStringLiteral("Saved"), AppNoticeLevel::success, 20ms);
    EXPECT_EQ(notices.levelName(), QStringLiteral("success"));
    EXPECT_TRUE(waitUntil([&] { return !notices.visible(); })) << "a lesser notice expires";

    notices.show(QStringLiteral("Broken"), AppNoticeLevel::error, 20ms);
    notices.show(QStringLiteral("Later info"), AppNoticeLevel::info);
    EXPECT_EQ(notices.message(), QStringLiteral("Broken")) << "an info line does not push an error aside";
    // A timer started after the error's own 20 ms fires after them.
    QTimer later;
    // Single shot keeps the count at 1. A repeating timer could reach 2 between two polls, and the
    // wait for exactly 1 would then run out.
    later.setSingleShot(true);
    QSignalSpy passed(&later, &QTimer::timeout);
    later.start(40ms);
    ASSERT_TRUE(waitUntil([&] { return passed.count() == 1; }));
    EXPECT_TRUE(notices.visible()) << "an error does not expire";
    // Only lesser notices are held back; an error replaces an error at once.
    notices.show(QStringLiteral("Worse"), AppNoticeLevel::error);
    EXPECT_EQ(notices.message(), QStringLiteral("Worse"));
    notices.dismiss();
    EXPECT_FALSE(notices.visible());
}

TEST(ShellNoticeTextsTest, DownloadFolderProblemsAndDroppedSelections)
{
    EXPECT_EQ(downloadFolderProblemText(DownloadFolderProblem::noSpace),
              QStringLiteral("Downloads are queued because storage is full. Free some space or choose another folder "
                             "to continue."));
    EXPECT_EQ(downloadFolderProblemText(DownloadFolderProblem::unset),
              QStringLiteral("Downloads are queued. Choose a custom folder or use app storage to continue."));
    EXPECT_EQ(droppedSelectionMessage(QStringLiteral("Blue")), QStringLiteral("Could not play Blue. Try again."));
    // Without a title there is nothing to name, so the text is the general sentence that an
    // unrecognised playback error also gets.
    EXPECT_EQ(droppedSelectionMessage(std::nullopt), QStringLiteral("Playback action failed. Please try again."));
}

class AppShellStateTest : public test::ShellGraphTest {
protected:
    // The shell works on cells of the graph, so the fixture needs a way to drop it by itself. A
    // test may have reset shell_ already; a second reset on an empty pointer does nothing.
    void releaseShell() override { shell_.reset(); }

    // The new shell is built before the assignment deletes the old one, so a test that mounts
    // again resets shell_ first; otherwise two shells would listen for a moment. Objects handed in
    // through shared stay the caller's.
    void mount(AppShellPorts ports = test::inertShellPorts(), AppShellShared shared = test::shellSharedFor())
    {
        shell_ = std::make_unique<AppShellState>(appShellDepsOf(*graph_), shellPartsOf(*graph_), std::move(ports), shared);
    }

    // Rows count from 1 while queue positions count from 0: index 4 of the queue is s5, whose
    // cover is c5.
    void addSongs(int count)
    {
        for (int i = 1; i <= count; ++i) {
            runTask(graph_->database().execute(
                QStringLiteral("INSERT INTO songs (id, title, cover_art) VALUES (?, ?, ?)"),
                {QStringLiteral("s%1").arg(i), QStringLiteral("Song %1").arg(i), QStringLiteral("c%1").arg(i)}));
        }
    }

    // Gives the ids that addSongs inserts, in the same order. It does not look at the database, so
    // a test that needs only a queue can use it without any song rows.
    QStringList queue(int count) const
    {
        QStringList ids;
        for (int i = 1; i <= count; ++i) {
            ids << QStringLiteral("s%1").arg(i);
        }
        return ids;
    }

    // Null until mount() is called; nothing in the fixture mounts by itself.
    std::unique_ptr<AppShellState> shell_;
};

TEST_F(AppShellStateTest, FailuresBecomeNoticesOnlyWhileMounted)
{
    mount();
    AppNoticeController& notices = *shell_->notices();

    graph_->downloads().downloadFolderNotice().publish(DownloadFolderProblem::missing);
    EXPECT_FALSE(notices.visible()) << "shown after the frame";
    ASSERT_TRUE(waitUntil([&] { return notices.visible(); }));
    EXPECT_EQ(notices.message(), downloadFolderProblemText(DownloadFolderProblem::missing));
    EXPECT_EQ(notices.levelName(), QStringLiteral("error"));
    // Clears the notice before the next source is tried. Were it still up, the next wait would end
    // at once on the old message.
    notices.dismiss();

    emit handler_->radioStreamFailed();
    ASSERT_TRUE(waitUntil([&] { return notices.visible(); }));
    EXPECT_EQ(notices.message(), QStringLiteral("Radio stream unavailable."));
    notices.dismiss();

    // Only the title reaches the text; the song id does not appear in it.
    emit handler_->selectionDropped(QStringLiteral("s1"), QStringLiteral("Blue"));
    ASSERT_TRUE(waitUntil([&] { return notices.visible(); }));
    EXPECT_EQ(notices.message(), QStringLiteral("Could not play Blue. Try again."));
    notices.dismiss();

    InitialSyncCompletionWarningController& warning = graph_->sessionGates().initialSyncCompletionWarning();
    warning.show();
    ASSERT_TRUE(waitUntil([&] { return notices.visible(); }));
    EXPECT_EQ(notices.message(), InitialSyncCompletionWarningController::noticeText());
    // Showing the warning uses it up. The second half relies on this: a warning raised without a
    // shell keeps its flag and is found by the next mount.
    EXPECT_FALSE(warning.pending()) << "shown once";
    notices.dismiss();

    // Instant Mix without a server cannot start: one error notice, and the
    // mix's error is cleared once shown.
    InstantMixNotifier& instantMix = graph_->mixes().instantMix();
    // The failed start does not throw out of the task; it ends up in the notifier's state, from
    // where the shell picks it up.
    runTask(instantMix.start(QStringLiteral("s1")));
    ASSERT_TRUE(waitUntil([&] { return notices.visible(); }));
    EXPECT_EQ(notices.message(), QStringLiteral("Couldn't start Instant Mix."));
    EXPECT_EQ(notices.levelName(), QStringLiteral("error"));
    EXPECT_EQ(instantMix.state().error, std::nullopt);

    // Unmounted: the same events reach no shell, and a warning raised now
    // waits for the next shell.
    shell_.reset();
    graph_->downloads().downloadFolderNotice().publish(DownloadFolderProblem::noSpace);
    emit handler_->radioStreamFailed();
    warning.show();
    // Lets everything the three events may have posted run out before the next mount, so that a
    // late delivery cannot pass for a notice of the new shell.
    ASSERT_TRUE(test::flushPostedEvents());
    mount();
    // Read before the event loop gets a turn. Even the waiting warning is shown only after the
    // frame, so anything visible here would be left over from before the mount.
    EXPECT_FALSE(shell_->notices()->visible()) << "nothing from while no shell was mounted";
    ASSERT_TRUE(waitUntil([&] { return shell_->notices()->visible(); }));
    EXPECT_EQ(shell_->notices()->message(), InitialSyncCompletionWarningController::noticeText());
}

TEST_F(AppShellStateTest, AFailedPlaybackActionIsOneNoticeOrTheOneRecoverySheet)
{
    mount();
    AppNoticeController& notices = *shell_->notices();
    // The shell does not open the sheet itself; it emits a request, and the spy counts those.
    QSignalSpy sheets(shell_.get(), &AppShellState::recoverySheetRequested);
    using R = PlaybackUnavailableReason;
    shell_->onPlaybackActionError(std::make_exception_ptr(PlaybackUnavailableException(R::initializing)));
    // The first sheet still counts as open, so this error is swallowed: no second request and no
    // notice in its place.
    shell_->onPlaybackActionError(std::make_exception_ptr(PlaybackUnavailableException(R::startupFailed)));
    EXPECT_EQ(sheets.count(), 1) << "never a second sheet";
    EXPECT_FALSE(notices.visible());
    // The shell learns that the sheet is gone only through this call. Without it the next error
    // would ask for nothing.
    shell_->recoverySheetClosed();
    shell_->onPlaybackActionError(std::make_exception_ptr(PlaybackUnavailableException(R::initializing)));
    EXPECT_EQ(sheets.count(), 2);

    // This reason is not one for the sheet, so it becomes a notice even though the second sheet
    // still counts as open. The notice is there as soon as the call returns, without a wait.
    shell_->onPlaybackActionError(std::make_exception_ptr(PlaybackUnavailableException(R::unavailable)));
    EXPECT_EQ(notices.message(), QStringLiteral("Playback is unavailable right now."));
    EXPECT_EQ(notices.levelName(), QStringLiteral("error"));
}

TEST_F(AppShellStateTest, EmptyingThePlaybackResetsTheSheetAndTheOverlaysOnce)
{
    ShellRequests requests;
    // The back-to-exit stamp lives in requests, outside the shell, so the test can set it and see
    // the shell clear it.
    mount(test::inertShellPorts(), test::shellSharedFor(nullptr, nullptr, nullptr, &requests));
    handler_->publish(queueAt(queue(2), 0));
    shell_->handleSheetProgress(1.0);
    shell_->overlays().push(PlayerOverlayRoute::nowPlaying);
    shell_->overlays().push(PlayerOverlayRoute::queue);
    int intercepted = 0;
    // Only the address of owner matters: it tells whose interceptor this is.
    const int owner = 0;
    // Counts each question and claims the back press by returning true, so a call to a view that
    // has gone could not stay unnoticed.
    shell_->setNowPlayingBackInterceptor([&intercepted] { return ++intercepted > 0; }, &owner, nullptr);
    requests.setBackToExitStamp(QDateTime::currentDateTimeUtc());
    // Created after the sheet was opened to 1.0, so that change is not counted and the first
    // signal seen has to come from a later step.
    QSignalSpy progress(shell_.get(), &AppShellState::sheetProgressChanged);

    // 0.9995 is 0.0005 away from 1.0 and falls under the threshold. The call after it clamps 3.0
    // to 1.0, which is no change either, so neither emits a signal.
    shell_->handleSheetProgress(0.9995);
    EXPECT_EQ(shell_->sheetProgress(), 1.0) << "a change of 0.001 or less is ignored";
    shell_->handleSheetProgress(3.0);
    EXPECT_EQ(shell_->sheetProgress(), 1.0) << "clamped";

    handler_->publish(PlaybackSnapshot{});
    EXPECT_EQ(shell_->sheetProgress(), 0.0);
    EXPECT_TRUE(shell_->overlays().routes().isEmpty());
    // One signal for the step from 1.0 to 0.0 also confirms that the two calls above stayed
    // silent.
    EXPECT_EQ(progress.count(), 1);
    // The playback is already empty, so this is no new emptying and the reset does not run again.
    handler_->publish(PlaybackSnapshot{});
    EXPECT_EQ(progress.count(), 1) << "once per emptying";
    EXPECT_FALSE(requests.backToExitStamp().has_value()) << "the next back at Home hints again";

    // The now-playing view that went is no longer asked about back.
    handler_->publish(queueAt(queue(2), 0));
    shell_->overlays().push(PlayerOverlayRoute::nowPlaying);
    // A now-playing route is on top again, but the emptying dropped the interceptor of the earlier
    // one, so the dismissal goes ahead without asking.
    shell_->dismissTopSurface();
    EXPECT_EQ(intercepted, 0);
}

TEST_F(AppShellStateTest, QueueChangesWarmTheCoversOfTheComingSongsOnce)
{
    signIn();
    addSongs(9);
    QStringList asked;
    QList<QUrl> downloaded;
    AppShellPorts ports = test::inertShellPorts();
    // Stands in for the cover cache. A key is the cover id and the pixel size, and only c5 is
    // reported as present.
    ports.coverCached = [&asked](QString key) -> QCoro::Task<bool> {
        asked << key;
        co_return key == QStringLiteral("c5:600");
    };
    ports.downloadCover = [&downloaded](QUrl address, QString key) -> QCoro::Task<void> {
        // Noted before the throw, so the failing c6 counts among the downloads too.
        downloaded << address;
        if (key == QStringLiteral("c6:600")) {
            throw std::runtime_error("unreachable");
        }
        co_return;
    };
    mount(std::move(ports));
    QSignalSpy finished(shell_.get(), &AppShellState::warmUpFinished);

    // Five skips in quick succession: one run, for the last position.
    for (int index = 0; index < 5; ++index) {
        handler_->publish(queueAt(queue(9), index));
        // The event loop gets a turn after each skip, so a run per snapshot instead of one per
        // pause would show up in the finished count.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // Runs start only from the debounce timer: none pending, none to come.
    EXPECT_FALSE(shell_->warmUpPending());
    EXPECT_EQ(finished.count(), 1);
    // Index 4 is s5, and only five of the seven places in the window are left in a queue of nine.
    // Windows of the earlier positions would have brought c1 to c4 as well.
    EXPECT_EQ(asked.size(), 5) << "s5..s9";
    // Five asked less the cached c5 leaves c6 to c9. The error from c6 does not end the run: the
    // covers after it are still loaded.
    EXPECT_EQ(downloaded.size(), 4) << "c5 was cached already";
    ASSERT_FALSE(downloaded.isEmpty());
    EXPECT_EQ(downloaded.first().path(), QStringLiteral("/rest/getCoverArt.view"));
    const QUrlQuery query(downloaded.first());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("size")), QStringLiteral("600"));
    // A cover found in the cache is remembered like a downloaded one, so it is not asked for
    // again.
    EXPECT_TRUE(shell_->warmedKeys().contains(QStringLiteral("c5:600")));
    EXPECT_FALSE(shell_->warmedKeys().contains(QStringLiteral("c6:600"))) << "a failed load is not remembered";

    // Known keys are not asked again; the failed one is.
    asked.clear();
    downloaded.clear();
    // Index 8 leaves only s9 in the window, and its cover came with the first run. The run still
    // takes place and reports its end, with nothing to ask.
    handler_->publish(queueAt(queue(9), 8));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
    EXPECT_TRUE(asked.isEmpty()) << "c9 is known";

    // Radio or an empty queue cancels a pending run.
    handler_->publish(queueAt(queue(9), 2));
    // The run is pending as soon as the snapshot is published and is dropped just as directly by
    // the empty one, so neither check needs a wait.
    EXPECT_TRUE(shell_->warmUpPending());
    handler_->publish(PlaybackSnapshot{});
    EXPECT_FALSE(shell_->warmUpPending());
}

TEST_F(AppShellStateTest, AWarmUpWaitingWhenTheShellGoesStopsAtItsNextCheck)
{
    signIn();
    addSongs(3);
    // Holds the cache's answer back until the test gives it, which keeps the run suspended in the
    // middle of its first cover.
    Completer<bool> answer;
    int asked = 0;
    int downloads = 0;
    AppShellPorts ports = test::inertShellPorts();
    ports.coverCached = [&](QString) -> QCoro::Task<bool> {
        ++asked;
        co_return co_await answer.wait();
    };
    ports.downloadCover = [&](QUrl, QString) -> QCoro::Task<void> {
        ++downloads;
        co_return;
    };
    mount(std::move(ports));
    handler_->publish(queueAt(queue(3), 0));
    // Covers are asked for one at a time: three songs are in the window, but only the first
    // question is out while its answer is missing.
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
    shell_.reset();
    // False means not cached, which would normally lead to a download. With true the test would
    // prove nothing, since a cached cover is not downloaded anyway.
    answer.complete(false);
    ASSERT_TRUE(test::flushPostedEvents());
    // The run does not go on to the second or third cover either.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(downloads, 0) << "nothing runs for a shell that went";
}

TEST_F(AppShellStateTest, ANewCurrentItemPrefetchesItsLyricsAfterTheFrame)
{
    addSongs(2);
    mount();
    handler_->publish(queueAt(queue(2), 0));
    // No turn of the event loop has passed since the publish, so an id here would mean that the
    // prefetch ran inside the delivery of the snapshot.
    EXPECT_EQ(shell_->lyricsPrefetchSongId(), std::nullopt) << "after the frame";
    ASSERT_TRUE(waitUntil([&] { return shell_->lyricsPrefetchSongId() == QStringLiteral("s1"); }));
    handler_->publish(queueAt(queue(2), 1));
    EXPECT_TRUE(waitUntil([&] { return shell_->lyricsPrefetchSongId() == QStringLiteral("s2"); }));
}

TEST_F(AppShellStateTest, TheArtworkBackgroundPrewarmsTheCoverOfThePlayingSong)
{
    // Inserted by hand because addSongs sets no revision, and the revision is what this test
    // follows.
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, cover_art, cover_art_revision) VALUES (?, ?, ?, ?)"),
        {QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("co1"), 2}));
    QList<NowPlayingArtworkPrewarm> prewarmed;
    QList<std::optional<QString>> precached;
    AppShellPorts ports = test::inertShellPorts();
    // The file name spells out what was asked for: co1 at 600 with revision 2 becomes
    // co1-600-2.jpg. The checks below read the arguments from it; a missing revision would show as
    // 0.
    ports.coverImageSource = [](QString id, int size, std::optional<qint64> revision) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("file:///covers/%1-%2-%3.jpg").arg(id).arg(size).arg(revision.value_or(0));
    };
    ports.prewarmArtwork = [&prewarmed](NowPlayingArtworkPrewarm request) -> QCoro::Task<void> {
        prewarmed << request;
        co_return;
    };
    ports.precacheArtwork = [&precached](std::optional<QString>, QString, std::optional<QString> coverId) {
        precached << coverId;
    };
    QStringList tints;
    ports.prewarmTint = [&tints](QString artUrl, QString coverArtId, bool dark) -> QCoro::Task<void> {
        // Records the key, not the arguments, because the rule is once per key. Where no key can
        // be made an empty string is kept, which fails the prefix check.
        tints << nowPlayingTintKey(artUrl, dark, coverArtId).value_or(QString());
        co_return;
    };
    mount(std::move(ports));
    handler_->publish(queueAt(queue(1), 0));
    // The flush gives a wrongly started prewarm the chance to show itself before the list is
    // checked for being empty.
    ASSERT_TRUE(test::flushPostedEvents());
    EXPECT_TRUE(prewarmed.isEmpty()) << "the tinted background needs no artwork";
    // The tint of the playing cover is warmed after the frame, once per key.
    ASSERT_TRUE(waitUntil([&] { return !tints.isEmpty(); }));
    EXPECT_TRUE(tints.first().startsWith(QStringLiteral("id:co1|b:"))) << tints.first().toStdString();
    handler_->publish(queueAt(queue(1), 0));
    ASSERT_TRUE(test::flushPostedEvents());
    EXPECT_EQ(tints.size(), 1);

    // The setting goes into the database and reaches the shell through its cells; nothing is
    // called on the shell.
    runTask(AppSettingsDao(graph_->database()).setNowPlayingBackground(QStringLiteral("artwork")));
    ASSERT_TRUE(waitUntil([&] { return !prewarmed.isEmpty(); }));
    // What the backdrop of that song loads, under its cache key.
    // The cover's own image source, as the backdrops draw it, names the entry.
    const QString source = QStringLiteral("file:///covers/co1-600-2.jpg");
    EXPECT_EQ(prewarmed.last().image, source);
    EXPECT_EQ(prewarmed.last().key, nowPlayingArtworkKey({}, QStringLiteral("co1"), 2, source));
    // Held under the key the cover's download waits for its lease under.
    EXPECT_EQ(prewarmed.last().cacheKey,
              coverArtLoadKey(QUrl(QStringLiteral("http://127.0.0.1:9/rest/getCoverArt.view?id=co1&size=600"))));
    ASSERT_TRUE(waitUntil([&] { return precached.size() == 1; }));
    EXPECT_EQ(precached.first(), QStringLiteral("co1"));

    // A new revision of the same cover is new artwork.
    runTask(graph_->database().execute(QStringLiteral("UPDATE songs SET cover_art_revision = 3 WHERE id = 's1'")));
    // Asks for the last request, because the list still holds those for revision 2.
    ASSERT_TRUE(waitUntil([&] {
        return prewarmed.last().image == QStringLiteral("file:///covers/co1-600-3.jpg");
    }));
    EXPECT_EQ(prewarmed.last().key,
              nowPlayingArtworkKey({}, QStringLiteral("co1"), 3, QStringLiteral("file:///covers/co1-600-3.jpg")));

    // A flat now-playing area shows no artwork.
    runTask(AppSettingsDao(graph_->database()).setFlatSurfaces(true));
    // The artwork background is still switched on, so it is the flat setting alone that takes the
    // source away.
    ASSERT_TRUE(waitUntil([&] { return !shell_->artworkSource().has_value(); }));
}

TEST_F(AppShellStateTest, AnUnreachableServerShowsTheBannerAndItsDismissalOutlivesTheShell)
{
    // The status and the overlay stack belong to the test and are shared with two shells in turn;
    // that is how the dismissal and the open route outlast the first one.
    ShellOfflineStatus status(shellOfflineStatusDepsOf(*graph_));
    PlayerOverlayStack overlays;
    mount(test::inertShellPorts(), test::shellSharedFor(&overlays, &status));
    EXPECT_FALSE(shell_->offline()) << "no server";
    signIn(); // nothing listens there
    // The failure comes from a real connection attempt, so this wait is given more time than the
    // others.
    ASSERT_TRUE(waitUntil([&] { return shell_->offline(); }, std::chrono::seconds(15)));
    // The banner starts in full; only the dismissal makes it compact.
    EXPECT_FALSE(shell_->offlineCompact());
    EXPECT_EQ(shell_->offlineMessage(), QStringLiteral("Offline. Retrying…"));
    shell_->dismissOfflineBanner();
    EXPECT_TRUE(shell_->offlineCompact());

    overlays.push(PlayerOverlayRoute::queue);
    shell_.reset();
    mount(test::inertShellPorts(), test::shellSharedFor(&overlays, &status));
    EXPECT_TRUE(shell_->offlineCompact()) << "the dismissal is not the shell's";
    EXPECT_EQ(shell_->overlays().routes(), QList<PlayerOverlayRoute>{PlayerOverlayRoute::queue});
    // The locals end with this body, while shell_ belongs to the fixture and would live on past
    // them.
    shell_.reset(); // before the cells it was given
}

TEST_F(AppShellStateTest, TheSidebarFollowsTheWindowWidthAndTheNavigationBarSetting)
{
    PlayerOverlayStack overlays;
    mount(test::inertShellPorts(), test::shellSharedFor(&overlays));
    QSignalSpy overlaysChanged(shell_.get(), &AppShellState::overlaysChanged);
    // 1008 is the first width that uses the stored style. One pixel below, the sidebar is reduced
    // to icons at 64, whatever the setting says.
    shell_->reportViewSize(1007, 700);
    EXPECT_EQ(shell_->navbarStyle(), NavbarStyle::icons) << "a compact desktop window";
    EXPECT_EQ(shell_->sidebarWidth(), 64);
    shell_->reportViewSize(1008, 700);
    EXPECT_EQ(shell_->sidebarWidth(), 220) << "the compact default";
    runTask(AppSettingsDao(graph_->database()).setDesktopNavbarStyle(QStringLiteral("comfortable")));
    // The setting travels through the database, so the width follows only after a turn of the
    // event loop; a new view size above takes effect at once.
    ASSERT_TRUE(waitUntil([&] { return shell_->sidebarWidth() == 260; }));
    runTask(AppSettingsDao(graph_->database()).setDesktopNavbarAutohide(true));
    EXPECT_TRUE(waitUntil([&] { return shell_->sidebarAutohide(); }));

    EXPECT_FALSE(shell_->queueOverlayVisible());
    // Opened on the stack itself, not through the shell, which still has to report it and emit its
    // own signal.
    overlays.openQueueOverlay();
    EXPECT_TRUE(shell_->queueOverlayVisible());
    EXPECT_TRUE(shell_->playerOverlayOpen());
    // At least one: how many signals a single opening emits is left open.
    EXPECT_GE(overlaysChanged.count(), 1);
}

} // namespace
} // namespace tarlo
