#include "playback_engine_fixture.h"

#include "common/app_logger.h"
#include "support/logged_warnings.h"
#include "features/player/data/linux_tarlo_playback_handler.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- the builder memo

TEST_F(PlaybackEngineTest, TheBuilderHandsOutOneEngineUntilReleased)
{
    releaseAudioHandlerInitCache();
    auto first = runTask(initTarloAudioHandler(inputs()));
    settings_.crossfadeEnabled = true; // different inputs are not used
    auto again = runTask(initTarloAudioHandler(inputs()));
    EXPECT_EQ(first, again);
    EXPECT_EQ(decks_.size(), 1);

    // Disposing a handler the memo did not record leaves it live.
    auto other = std::make_shared<LinuxTarloPlaybackHandler>(std::make_unique<TarloAudioHandler>(inputs()),
                                                             TarloMprisBridgeFactory{});
    runTask(disposeTarloPlaybackHandlerAsync(other));
    EXPECT_EQ(runTask(initTarloAudioHandler(inputs())), first);

    // The wrapper forwards the engine's streams and operations.
    QSignalSpy snapshots(first.get(), &TarloPlaybackHandler::snapshotChanged);
    const auto ids = addSongs(2);
    drive(first->replaceQueue(ids, {}));
    settle();
    EXPECT_GT(snapshots.count(), 0);
    EXPECT_EQ(first->playbackSnapshot().queueSongIds, ids);

    runTask(disposeTarloPlaybackHandlerAsync(first));
    auto second = runTask(initTarloAudioHandler(inputs()));
    EXPECT_NE(second, first);
    releaseAudioHandlerInitCache();
    EXPECT_NE(runTask(initTarloAudioHandler(inputs())), second);
    releaseAudioHandlerInitCache();
    runTask(second->dispose());
}

// ---------------------------------------------------------------- transport

TEST_F(PlaybackEngineTest, PauseAndStopKeepTheQueueAndPlayResumesTheSameItem)
{
    auto& handler = start();
    const auto ids = addSongs(4);
    drive(handler.replaceQueue(ids, {.startIndex = 1}));
    settle();
    ASSERT_TRUE(deck().playing());
    drive(handler.pause());
    EXPECT_FALSE(deck().playing());
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(handler).shouldPlay(), false);
    drive(handler.stop());
    settle();
    EXPECT_EQ(deck().songIds(), ids);
    drive(handler.play());
    settle();
    EXPECT_TRUE(deck().playing());
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s1");
    // Three transport commands within 250 ms make one state save.
    runTask(queueDao_->clearQueue());
    drive(handler.pause());
    drive(handler.play());
    clock_->advance(100ms);
    drive(handler.pause());
    EXPECT_FALSE(runTask(queueDao_->getQueueState()).has_value());
    clock_->advance(300ms);
    settle(200ms);
    EXPECT_TRUE(runTask(queueDao_->getQueueState()).has_value());
}

TEST_F(PlaybackEngineTest, ADeniedAudioFocusIsRetriedWithBackOffUntilTheBudgetEnds)
{
    auto& handler = start();
    const auto ids = addSongs(2);
    drive(handler.replaceQueue(ids, {.autoPlay = false}));
    settle();
    plan_->focusDenials = 1000;
    drive(handler.play());
    settle(100ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(handler).focusAttempts(), 1);
    // Retries after 1, 2, 4 and 8 s, then every 8 s.
    const int plays = int(plan_->calls.count("play"));
    clock_->advance(1000ms);
    EXPECT_EQ(plan_->calls.count("play"), plays + 1);
    clock_->advance(2000ms);
    EXPECT_EQ(plan_->calls.count("play"), plays + 2);
    clock_->advance(4000ms);
    EXPECT_EQ(plan_->calls.count("play"), plays + 3);
    clock_->advance(8000ms);
    EXPECT_EQ(plan_->calls.count("play"), plays + 4);
    clock_->advance(8000ms);
    EXPECT_EQ(plan_->calls.count("play"), plays + 5);
    clock_->advance(120'000ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(handler).shouldPlay(), false) << "the give-up leaves the engine paused";
    const int finalPlays = int(plan_->calls.count("play"));
    clock_->advance(30'000ms);
    EXPECT_EQ(plan_->calls.count("play"), finalPlays);
}

TEST_F(PlaybackEngineTest, PlayAfterTheLastSongCompletedStartsAgainAtTheFirst)
{
    settings_.queueEndStartAgain = false;
    auto& handler = start();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {.startIndex = 2}));
    settle();
    deck().completeCurrent();
    settle(200ms);
    EXPECT_FALSE(handler.playbackSnapshot().playing) << "the end of the queue shows not playing";
    drive(handler.play());
    settle();
    EXPECT_EQ(deck().currentIndex(), 0);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s0");
}

// ---------------------------------------------------------------- navigation

TEST_F(PlaybackEngineTest, NextThreeTimesLandsOnTheThirdEntryAndSupersedesTwo)
{
    auto& handler = start();
    const auto ids = addSongs(6);
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    runTask(handler.skipToNext());
    runTask(handler.skipToNext());
    runTask(handler.skipToNext());
    settle();
    EXPECT_EQ(deck().currentIndex(), 3);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s3");
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, 3);
    EXPECT_EQ(TarloAudioHandlerTestAccess::navigation(handler).superseded(), 2);
    EXPECT_EQ(TarloAudioHandlerTestAccess::navigation(handler).completed(), 1);
    EXPECT_FALSE(handler.playbackSnapshot().isLoading);
    ASSERT_EQ(cues_.size(), 3);
    EXPECT_EQ(cues_[2].intent, TransportVisualIntent::next);
    EXPECT_TRUE(deck().playing());
}

TEST_F(PlaybackEngineTest, PreviousRestartsAfterThreeSecondsAndStepsBackBefore)
{
    auto& handler = start();
    const auto ids = addSongs(4);
    drive(handler.replaceQueue(ids, {.startIndex = 2}));
    settle();
    drive(deck().seek(3001ms, 2));
    runTask(handler.skipToPrevious());
    settle();
    EXPECT_EQ(cues_.last().intent, TransportVisualIntent::restartCurrent);
    EXPECT_EQ(deck().currentIndex(), 2);
    EXPECT_EQ(deck().position(), 0s);
    drive(deck().seek(3000ms, 2));
    runTask(handler.skipToPrevious());
    settle();
    EXPECT_EQ(cues_.last().intent, TransportVisualIntent::previous);
    EXPECT_EQ(deck().currentIndex(), 1);
}

// The end of the queue under each repeat and shuffle mode.
struct EndCase {
    const char* name;
    RepeatModeValue repeat;
    bool shuffle;
    int songs;
    bool next;
    int from;
    TransportVisualIntent cue;
    std::optional<int> landsOn; // none: a new shuffle pass (any first song)
};

class QueueEndTest : public PlaybackEngineTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(QueueEndTest, TheEndOfTheQueueFollowsTheRepeatMode)
{
    const auto& c = GetParam();
    auto& handler = start();
    const auto ids = addSongs(c.songs);
    drive(handler.replaceQueue(ids, {.startIndex = c.from}));
    settle();
    drive(handler.setRepeatMode(c.repeat));
    if (c.shuffle) {
        drive(handler.setShuffleMode(ShuffleModeValue::all));
        settle();
        // Move to the end of the (shuffled) pass, or keep the first entry.
        if (c.from > 0) {
            drive(handler.skipToQueueItem(c.songs - 1));
            settle();
        }
    }
    const auto before = handler.playbackSnapshot();
    runTask(c.next ? handler.skipToNext() : handler.skipToPrevious());
    settle(3000ms);
    ASSERT_FALSE(cues_.isEmpty());
    EXPECT_EQ(cues_.last().intent, c.cue);
    const auto after = handler.playbackSnapshot();
    if (c.landsOn) {
        EXPECT_EQ(after.currentIndex, *c.landsOn);
    } else {
        EXPECT_EQ(after.currentIndex, 0);
        EXPECT_EQ(after.queueSongIds.size(), c.songs);
        EXPECT_NE(after.currentSongId, before.currentSongId) << "a new pass starts with another song";
    }
    if (c.cue == TransportVisualIntent::unavailableNext) {
        ASSERT_FALSE(radioProgress_.isEmpty());
        ASSERT_TRUE(radioProgress_.last().has_value());
        EXPECT_EQ(radioProgress_.last()->first, c.songs - 1);
    }
}

using TI = TransportVisualIntent;
INSTANTIATE_TEST_SUITE_P(
    Modes, QueueEndTest,
    ::testing::Values(EndCase{"NextOffAtLast", RepeatModeValue::none, false, 3, true, 2, TI::unavailableNext, 2},
                      EndCase{"NextOneAtLast", RepeatModeValue::one, false, 3, true, 2, TI::unavailableNext, 2},
                      EndCase{"NextAllWraps", RepeatModeValue::all, false, 3, true, 2, TI::next, 0},
                      EndCase{"NextAllShuffleNewPass", RepeatModeValue::all, true, 4, true, 3, TI::next, std::nullopt},
                      EndCase{"PreviousOffRestartsFirst", RepeatModeValue::none, false, 3, false, 0, TI::restartCurrent, 0},
                      EndCase{"PreviousAllWrapsToLast", RepeatModeValue::all, false, 3, false, 0, TI::previous, 2},
                      EndCase{"NextOnlyEntry", RepeatModeValue::all, false, 1, true, 0, TI::unavailableNext, 0},
                      EndCase{"PreviousOnlyEntryRestarts", RepeatModeValue::all, false, 1, false, 0, TI::restartCurrent, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- shuffle

TEST_F(PlaybackEngineTest, ShuffleOnAndOffRestoresTheOrderWithDuplicatesAndAddedSongs)
{
    auto& handler = start();
    addSongs(5);
    const QStringList ids{"s0", "s1", "s2", "s1", "s3"};
    drive(handler.replaceQueue(ids, {.startIndex = 2}));
    settle();
    drive(handler.setShuffleMode(ShuffleModeValue::all));
    settle();
    EXPECT_TRUE(TarloAudioHandlerTestAccess::transport(handler).shuffleEnabled());
    auto shuffled = TarloAudioHandlerTestAccess::queue(handler).songIds();
    EXPECT_EQ(shuffled.first(), "s2") << "the playing song leads the shuffled queue";
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, 0);
    EXPECT_EQ(deck().songIds(), shuffled);
    QStringList sorted = shuffled;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{"s0", "s1", "s1", "s2", "s3"}));
    // A song played next while shuffled stays after its predecessor.
    drive(handler.playNext({QStringLiteral("s4")}));
    settle();
    drive(handler.setShuffleMode(ShuffleModeValue::none));
    settle();
    EXPECT_FALSE(TarloAudioHandlerTestAccess::transport(handler).shuffleEnabled());
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), (QStringList{"s0", "s1", "s2", "s4", "s1", "s3"}));
    EXPECT_EQ(deck().songIds(), TarloAudioHandlerTestAccess::queue(handler).songIds());
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s2");
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, 2);
}

TEST_F(PlaybackEngineTest, ShuffleOnAnEmptyQueueOnlySetsTheFlag)
{
    auto& handler = start();
    drive(handler.setShuffleMode(ShuffleModeValue::all));
    EXPECT_TRUE(TarloAudioHandlerTestAccess::transport(handler).shuffleEnabled());
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(handler).originalOrder(), QStringList());
    EXPECT_FALSE(plan_->calls.contains("setAudioSources"));
}

TEST_F(PlaybackEngineTest, TheDeckLoopModeFollowsRepeatShuffleAndDeferredEntries)
{
    auto& handler = start();
    const auto one = addSongs(1, QStringLiteral("o"));
    drive(handler.replaceQueue(one, {}));
    settle();
    EXPECT_EQ(deck().loopMode(), LoopMode::all) << "one song, repeat all";
    const auto many = addSongs(3);
    drive(handler.replaceQueue(many, {}));
    settle();
    EXPECT_EQ(deck().loopMode(), LoopMode::all);
    drive(handler.setShuffleMode(ShuffleModeValue::all));
    settle();
    EXPECT_EQ(deck().loopMode(), LoopMode::off) << "shuffle wraps the logical queue itself";
    drive(handler.setRepeatMode(RepeatModeValue::one));
    settle();
    EXPECT_EQ(deck().loopMode(), LoopMode::one);
    const auto longQueue = addSongs(300, QStringLiteral("l"));
    drive(handler.replaceQueue(longQueue, {}));
    settle();
    EXPECT_EQ(deck().loopMode(), LoopMode::off) << "a deferred tail: navigation wraps";
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

TEST_F(PlaybackEngineTest, SkippingIntoTheTailReleasesNearEntriesAndRebuildsAroundFarOnes)
{
    auto& handler = start();
    const auto ids = addSongs(400);
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    ASSERT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 33);
    // The entry at offset 40 past the window's end: 73 entries are released.
    drive(handler.skipToQueueItem(33 + 40));
    settle();
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s73");
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, 73);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).head().size() + TarloAudioHandlerTestAccess::queue(handler).window().size(), 33 + 73);
    EXPECT_EQ(deck().songIds(), windowIds());
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
    // Offset 100 past the window's end: the queue is rebuilt around it.
    const int far = TarloAudioHandlerTestAccess::queue(handler).head().size() + TarloAudioHandlerTestAccess::queue(handler).window().size() + 100;
    drive(handler.skipToQueueItem(far));
    settle();
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[far]);
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, far);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 65);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
    EXPECT_EQ(deck().songIds(), windowIds());
}

TEST_F(PlaybackEngineTest, ARebuildThatFindsSongsGoneReportsThemAndLoadsTheRest)
{
    auto& handler = start();
    const auto ids = addSongs(400);
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    exec(QStringLiteral("DELETE FROM songs WHERE id IN ('s300', 's301', 's302')"));
    drive(handler.skipToQueueItem(200));
    settle();
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s200");
    ASSERT_FALSE(dropped_.isEmpty());
    EXPECT_EQ(dropped_.last().songIds, (QStringList{"s300", "s301", "s302"}));
    EXPECT_EQ(dropped_.last().reason, QueueDropReason::rebuild);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds().size(), 397);
}

TEST_F(PlaybackEngineTest, ANavigationWhoseDeckCallTimesOutReloadsTheQueueAtTheTarget)
{
    auto& handler = start();
    const auto ids = addSongs(6);
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    plan_->hang[QStringLiteral("seek")] = 1;
    runTask(handler.skipToQueueItem(4));
    settle(20'000ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::navigation(handler).timeouts(), 1);
    EXPECT_GE(decks_.size(), 2) << "the hung deck was replaced";
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s4");
    EXPECT_EQ(deck().songIds(), ids);
}

// After a navigation time-out a queue of library songs is loaded again from
// the library at the target. A target the library lost meanwhile gives way
// to the next song that remains, or to the last one.
TEST_F(PlaybackEngineTest, ANavigationTimeOutReloadOfLibrarySongsStartsAtTheTargetOrTheNextThatRemains)
{
    struct Case {
        const char* name;
        int target;
        int gone; // the queue entry the library loses meanwhile, or -1
        int expected;
    };
    const Case cases[] = {
        {"the target remains", 4, -1, 4},
        {"a song before the target is gone", 4, 1, 4},
        {"the target is gone", 3, 3, 4},
        {"the last song is the target and gone", 5, 5, 4},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endEngineForNextCase();
        const auto ids = addSongs(6, QStringLiteral("t%1-").arg(round++));
        auto& handler = start();
        drive(handler.replaceQueue(ids, {.startIndex = 0}));
        settle();
        ASSERT_EQ(deck().songIds(), ids);
        plan_->hang[QStringLiteral("seek")] = 1;
        runTask(handler.skipToQueueItem(c.target));
        QStringList remaining = ids;
        if (c.gone >= 0) {
            exec(QStringLiteral("DELETE FROM songs WHERE id = ?"), {ids[c.gone]});
            remaining.removeAt(c.gone);
        }
        settle(20'000ms);
        EXPECT_EQ(TarloAudioHandlerTestAccess::navigation(handler).timeouts(), 1);
        EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), remaining);
        EXPECT_EQ(deck().songIds(), remaining);
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[c.expected]);
        EXPECT_FALSE(handler.playbackSnapshot().isLoading);
    }
}

// The reload after a navigation time-out takes the rows the engine holds:
// songs the library has no row for (outside songs) stay queued, and a queue
// of them alone is not cleared.
TEST_F(PlaybackEngineTest, ANavigationTimeOutReloadKeepsSongsTheLibraryHasNoRowFor)
{
    struct Case {
        const char* name;
        QStringList queue; // "ext-" songs have no library row
        int target;
    };
    const Case cases[] = {
        {"outside songs only", {"ext-a0", "ext-a1", "ext-a2", "ext-a3"}, 2},
        {"outside and library songs", {"s0", "ext-b0", "s1", "ext-b1", "s2"}, 3},
    };
    addSongs(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endEngineForNextCase();
        auto& handler = start();
        const QList<SongsTableData> rows =
            queueRows(c.queue, [](const QString& id) { return id.startsWith(QStringLiteral("ext-")); });
        drive(handler.replaceQueueWithData(rows, {.startIndex = 0}));
        settle();
        ASSERT_EQ(deck().songIds(), c.queue);
        plan_->hang[QStringLiteral("seek")] = 1;
        runTask(handler.skipToQueueItem(c.target));
        settle(20'000ms);
        EXPECT_EQ(TarloAudioHandlerTestAccess::navigation(handler).timeouts(), 1);
        EXPECT_GE(decks_.size(), 2) << "the hung deck was replaced";
        EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), c.queue);
        EXPECT_EQ(deck().songIds(), c.queue);
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, c.queue[c.target]);
    }
}

// The next shuffle pass reorders the queue as an edit. A queue load that
// cancels it while the reorder still waits on the deck ends the pass at once;
// the reorder then finishes on its own and the new queue is left alone.
TEST_F(PlaybackEngineTest, AShufflePassCancelledByALoadWhileItsReorderWaitsLeavesTheNewQueue)
{
    auto& handler = start();
    const auto ids = addSongs(4);
    const auto other = addSongs(2, QStringLiteral("n"));
    drive(handler.replaceQueue(ids, {}));
    settle();
    drive(handler.setRepeatMode(RepeatModeValue::all));
    drive(handler.setShuffleMode(ShuffleModeValue::all));
    settle();
    drive(handler.skipToQueueItem(3));
    settle();
    ASSERT_EQ(handler.playbackSnapshot().currentIndex, 3);
    const QStringList before = TarloAudioHandlerTestAccess::queue(handler).songIds();
    // The reorder puts the songs before the new place of the current one
    // back on the deck; that insertion waits.
    Completer<Unit> gate;
    deck().holdHere[QStringLiteral("insertAudioSources")] = gate;
    deck().holdHere[QStringLiteral("addAudioSources")] = gate;
    deck().completeCurrent();
    ASSERT_TRUE(waitUntil([&] { return !deck().held.isEmpty(); }, 10s)) << "the next pass reorders";
    EXPECT_NE(TarloAudioHandlerTestAccess::queue(handler).songIds(), before);
    auto load = share(handler.replaceQueue(other, {}));
    settle(500ms);
    deck().holdHere.clear();
    gate.complete();
    drive(load.wait());
    settle();
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), other);
    EXPECT_EQ(deck().songIds(), other);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, other.first());
}

// A navigation that fails after it rebuilt the queue, and a reorder whose
// deck call times out, put the saved queue back on the deck at the song
// that played, where it was, even when a song before it can no longer be
// prepared.
struct QueueRestoreCase {
    const char* name;
    int songs;
    std::map<QString, int> fail;
    std::map<QString, int> hang;
    std::function<QCoro::Task<void>(TarloAudioHandler&)> act;
    // The warning the failure leaves, with the error and its stack; empty: none.
    const char* failureLine = "";
};

class QueueRestoreTest : public PlaybackEngineTest, public ::testing::WithParamInterface<QueueRestoreCase> {};

TEST_P(QueueRestoreTest, TheSavedQueueComesBackAtTheSongThatPlayed)
{
    const auto& c = GetParam();
    auto& handler = start();
    const auto ids = addSongs(c.songs);
    drive(handler.replaceQueue(ids, {.startIndex = 5}));
    settle();
    ASSERT_GE(TarloAudioHandlerTestAccess::queue(handler).window().size(), 38);
    deck().reportPosition(Micros(42'000'000));
    settle(100ms);
    resolver_.unavailable = {QStringLiteral("s2")};
    plan_->fail = c.fail;
    plan_->hang = c.hang;
    const qint64 mark = lastWarningMark();
    auto done = share(c.act(handler));
    settle(20'000ms);
    ASSERT_TRUE(done.isCompleted());

    QStringList kept = ids;
    kept.removeAll(QStringLiteral("s2"));
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), kept) << "the order before the change, less the lost song";
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, QStringLiteral("s5"));
    ASSERT_TRUE(deck().currentIndex().has_value());
    EXPECT_EQ(deck().songIds().value(*deck().currentIndex()), QStringLiteral("s5"));
    EXPECT_EQ(deck().position(), Micros(42'000'000));
    // The deck takes the songs up to 32 past the saved one; the rest wait.
    EXPECT_EQ(windowIds(), kept.mid(0, 37));
    EXPECT_EQ(deck().songIds(), windowIds());
    ASSERT_FALSE(dropped_.isEmpty());
    EXPECT_EQ(dropped_.last().songIds, QStringList{QStringLiteral("s2")});
    EXPECT_EQ(dropped_.last().reason, QueueDropReason::rebuild);
    const auto warnings = AppLogger::warningEntries();
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const auto& entry) {
        return entry.text.contains(
            QStringLiteral("Queue reload after a timeout dropped 1 songs that could not be prepared: s2"));
    }));
    if (*c.failureLine) {
        const QStringList lines = warningsAfter(mark, QString::fromLatin1(c.failureLine));
        ASSERT_EQ(lines.size(), 1);
        const qsizetype breakAt = lines.first().indexOf(u'\n');
        EXPECT_GT(breakAt, qsizetype(std::strlen(c.failureLine))) << "the error follows the text";
        EXPECT_TRUE(lines.first().contains(QStringLiteral("\n#0 "))) << "the stack follows the error";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, QueueRestoreTest,
    ::testing::Values(
        // Far past the window: the queue is rebuilt around the target, whose
        // deck load then fails.
        QueueRestoreCase{"NavigationRebuild", 400, {{QStringLiteral("setAudioSources"), 1}}, {},
                         [](TarloAudioHandler& h) { return h.skipToQueueItem(300); }, "Manual navigation failed: "},
        QueueRestoreCase{"ShuffleReorderTimeout", 60, {}, {{QStringLiteral("removeAudioSourceRange"), 1}},
                         [](TarloAudioHandler& h) { return h.setShuffleMode(ShuffleModeValue::all); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A deck seek to a streamed song may wait for the server: it gets the long
// remote deadline, a local file the short one.
TEST_F(PlaybackEngineTest, ANavigationDeckSeekWaitsLongerForARemoteStreamThanForAFile)
{
    struct Case {
        const char* name;
        bool remote;
        std::chrono::milliseconds beforeDeadline;
        std::chrono::milliseconds afterDeadline;
    };
    for (const Case& c : {Case{"file", false, 3'000ms, 2'000ms}, Case{"remote stream", true, 55'000ms, 7'000ms}}) {
        SCOPED_TRACE(c.name);
        endEngineForNextCase();
        const QString prefix = c.remote ? QStringLiteral("ext-r") : QStringLiteral("f");
        const auto ids = addSongs(4, prefix);
        if (c.remote) {
            resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream.view?u=tester&p=s3cret"));
            runTask(db_->write([](Connection& conn) {
                executeStatement(conn, QStringLiteral("UPDATE songs SET is_external = 1 WHERE id LIKE 'ext-%'"), {});
                return 0;
            }));
        } else {
            resolver_.streamBase = QUrl();
        }
        auto& handler = start();
        drive(handler.replaceQueue(ids, {.startIndex = 0}));
        settle();
        ASSERT_EQ(deck().songIds(), ids);
        plan_->hang[QStringLiteral("seek")] = 1;
        runTask(handler.skipToQueueItem(2));
        settle(c.beforeDeadline);
        EXPECT_EQ(TarloAudioHandlerTestAccess::navigation(handler).timeouts(), 0) << "still inside the deadline";
        EXPECT_EQ(decks_.size(), 1);
        settle(c.afterDeadline);
        EXPECT_EQ(TarloAudioHandlerTestAccess::navigation(handler).timeouts(), 1) << "past the deadline";
        EXPECT_GE(decks_.size(), 2) << "the hung deck was replaced";
    }
}

TEST_F(PlaybackEngineTest, AProvisionalSelectionShowsTheSongUntilTheLoadTakesItOver)
{
    auto& handler = start();
    const auto ids = addSongs(3);
    const auto row = *runTask(library_->getSongById(QStringLiteral("s1")));
    const int trace = handler.markSelectionLoading(QStringLiteral("s1"), false, row);
    EXPECT_TRUE(handler.isSelectionTraceCurrent(trace));
    EXPECT_TRUE(handler.playbackSnapshot().isLoading);
    EXPECT_EQ(handler.playbackSnapshot().loadingSongId, "s1");
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s1");
    handler.recordSelectionTraceStep(trace, QStringLiteral("provisionalPersistenceComplete"));
    drive(handler.replaceQueue(ids, {.startIndex = 1}));
    settle();
    EXPECT_FALSE(handler.isSelectionTraceCurrent(trace)) << "the load accepted the trace";
    const auto& history = TarloAudioHandlerTestAccess::diagnostics(handler).startupTraceHistory();
    ASSERT_FALSE(history.isEmpty());
    EXPECT_TRUE(history.last().has("handlerAccepted"));
    EXPECT_TRUE(history.last().has("provisionalPersistenceComplete"));
    EXPECT_TRUE(history.last().has("selectedSourceApplyComplete"));
    EXPECT_TRUE(history.last().has("queueLoadComplete"));

    // A failed provisional persistence ends the provisional load as failed.
    const int second = handler.markSelectionLoading(QStringLiteral("s2"), false, row);
    handler.recordSelectionTraceStep(second, QStringLiteral("provisionalPersistenceFailed"));
    EXPECT_FALSE(handler.playbackSnapshot().isLoading);
    EXPECT_EQ(handler.playbackSnapshot().failedSongId, "s2");
}

TEST_F(PlaybackEngineTest, TheTraceHistoryKeepsTheNewestSixteen)
{
    auto& handler = start();
    addSongs(1);
    const auto row = *runTask(library_->getSongById(QStringLiteral("s0")));
    for (int i = 0; i < 17; ++i) {
        handler.markSelectionLoading(QStringLiteral("s0"), false, row);
    }
    ASSERT_EQ(TarloAudioHandlerTestAccess::diagnostics(handler).startupTraceHistory().size(), 16);
    EXPECT_EQ(TarloAudioHandlerTestAccess::diagnostics(handler).startupTraceHistory().first().attempt, 2);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::diagnostics(handler).startupTraceHistory().first().has("superseded"));
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// A queue may hold a song twice. A jump made while the queue is still being
// loaded lands on the copy that was chosen, not on the first one.
TEST_F(PlaybackEngineTest, AJumpDuringALoadLandsOnTheChosenCopyOfARepeatedSong)
{
    auto& handler = start();
    const auto songs = addSongs(3);
    const QStringList queue{songs[0], songs[1], songs[2], songs[1]};
    const qint64 mark = lastWarningMark();
    auto load = share(handler.replaceQueue(queue, {.startIndex = 0}));
    runTask(handler.skipToQueueItem(3));
    drive(load.wait());
    settle();
    const QStringList failures = warningsAfter(mark, QStringLiteral("Manual navigation failed: "));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(handler.playbackSnapshot().failedSongId.has_value());
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), queue);
    EXPECT_EQ(deck().songIds(), queue);
    EXPECT_EQ(deck().currentIndex(), 3);
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, 3);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, songs[1]);
    EXPECT_EQ(TarloAudioHandlerTestAccess::navigation(handler).completed(), 1);
    EXPECT_FALSE(handler.playbackSnapshot().isLoading);
}

} // namespace
} // namespace tarlo
