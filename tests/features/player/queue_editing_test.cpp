/*
 * Checks that queue edits leave the logical queue, the deck's sources and the snapshot in
 * agreement, including when a deck hangs or songs are missing. The logical queue is a trimmed
 * head, a window that the deck mirrors one source per item, and a tail that is released into the
 * window in batches. Most tests queue songs, settle, apply one edit or deck seek, settle again and
 * compare. The table of edits runs as a parameterized suite; the separate tests cover anchors, the
 * end of the queue, window growth and trimming, merging and shuffle.
 */
#include "queue_edit_cases.h"
#include "features/player/tarlo_audio_handler_test_access.h"

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

class QueueEditTest : public PlaybackEngineTest, public ::testing::WithParamInterface<QueueEditCase> {};

TEST_P(QueueEditTest, AnEditKeepsTheListsTheDeckAndTheCurrentSongInStep)
{
    const auto& c = GetParam();
    auto& handler = start();
    const auto ids = addSongs(c.songs);
    // These are only added to the library. Forty is the most that a table case uses, in the
    // AddForty edits.
    addSongs(40, QStringLiteral("x"));
    drive(handler.replaceQueue(ids, {.startIndex = c.start}));
    settle();
    const QString current = *handler.playbackSnapshot().currentSongId;
    runEdit(handler, c, *library_);
    settle(3000ms);
    const QStringList expected = c.expect(ids);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), expected);
    EXPECT_EQ(deck().songIds(), windowIds()) << "one deck source per window item, in order";
    EXPECT_EQ(handler.playbackSnapshot().queueSongIds, expected);
    // When the edit removes the current song, only the lists are compared and the choice of the
    // next song is left open.
    if (c.keepsCurrent) {
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, current);
        EXPECT_EQ(deck().songIds().value(*deck().currentIndex()), current);
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, QueueEditTest, ::testing::ValuesIn(queueEditCases()),
                         [](const auto& info) { return info.param.name; });

// An edit anchor whose item has left the window (its song was renamed
// meanwhile) does not leave the next edit without one: it anchors the deck's
// current item at its new place while the deck applies the edit.
TEST_F(PlaybackEngineTest, AnEditAfterAStaleAnchorAnchorsTheDecksSong)
{
    auto& handler = start();
    const auto ids = addSongs(6);
    drive(handler.replaceQueue(ids, {.startIndex = 1}));
    settle();
    ASSERT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
    auto& loading = TarloAudioHandlerTestAccess::loading(handler);
    // A copy of the window's item with another id stands for an anchor that no longer matches
    // anything in the window, while its deck index still points at the playing song.
    PlaybackQueueItem gone = TarloAudioHandlerTestAccess::queue(handler).window()[1];
    gone.id = QStringLiteral("renamed-away");
    loading.setEditAnchor(TarloQueueReplacementMetadataAnchor{1, gone});
    loading.setEditAnchorDeckIndex(1);
    Completer<Unit> gate;
    // The fake deck parks the move on this gate, which lets the test look at the anchor in the
    // middle of the edit.
    deck().holdHere[QStringLiteral("moveAudioSource")] = gate;
    auto move = share(handler.moveQueueItem(0, 3));
    ASSERT_TRUE(waitUntil([&] { return deck().held.contains(QStringLiteral("moveAudioSource")); }, 10s));
    // The window is already reordered while the deck still waits: s1 s2 s0 s3 s4 s5.
    EXPECT_EQ(windowIds(), moved(ids, 0, 3));
    ASSERT_TRUE(loading.editAnchor().has_value());
    EXPECT_EQ(loading.editAnchor()->item.id, ids[1]);
    // The two indexes differ on purpose. In the new window s1 is at 0, but the deck has not
    // applied the move and still has it at 1.
    EXPECT_EQ(loading.editAnchor()->index, 0);
    EXPECT_EQ(loading.editAnchorDeckIndex(), 1);
    deck().holdHere.erase(QStringLiteral("moveAudioSource"));
    gate.complete();
    drive(move.wait());
    settle();
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, 0);
    EXPECT_EQ(deck().songIds(), windowIds());
}

TEST_F(PlaybackEngineTest, MovingTheCurrentSongIntoTheTailReleasesTheTailFirst)
{
    auto& handler = start();
    const auto ids = addSongs(300);
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    // The current song and 32 after it are on the deck; the other 267 are in the tail.
    ASSERT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 33);
    drive(handler.moveQueueItem(0, 41));
    settle();
    // Slot 41 counts the song's own old place, so it ends at index 40. That is past the first
    // window of 33, so the window has to grow for the song to stay on the deck.
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds().indexOf("s0"), 40);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s0");
    EXPECT_EQ(deck().songIds(), windowIds());
    EXPECT_TRUE(windowIds().contains("s0")) << "the current song stays on the deck";
}

TEST_F(PlaybackEngineTest, RemovingTheOnlySongClearsTheQueue)
{
    auto& handler = start();
    const auto ids = addSongs(1);
    drive(handler.replaceQueue(ids, {}));
    settle();
    drive(handler.removeQueueItemAt(0));
    settle();
    EXPECT_TRUE(TarloAudioHandlerTestAccess::queue(handler).songIds().isEmpty());
    EXPECT_TRUE(deck().sequence().isEmpty());
}

TEST_F(PlaybackEngineTest, RetainingASongThatIsNotQueuedStartsANewQueue)
{
    auto& handler = start();
    const auto ids = addSongs(4);
    drive(handler.replaceQueue(ids, {}));
    settle();
    // The song exists in the library but not in the queue, so there is no entry to retain.
    addSongs(1, QStringLiteral("n"));
    drive(handler.retainCurrentQueueItem(QStringLiteral("n0")));
    settle();
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), QStringList{"n0"});
    EXPECT_EQ(deck().songIds(), QStringList{"n0"});
}

TEST_F(PlaybackEngineTest, PlayNextAfterTheQueueCompletedJumpsToTheInsertedSong)
{
    settings_.queueEndStartAgain = false;
    auto& handler = start();
    const auto ids = addSongs(3);
    addSongs(1, QStringLiteral("x"));
    drive(handler.replaceQueue(ids, {.startIndex = 2}));
    settle();
    // Ends the last song, index 2, so the queue is finished before Play Next arrives.
    deck().completeCurrent();
    settle(200ms);
    drive(handler.playNext({QStringLiteral("x0")}));
    settle();
    // The three finished songs stay in the queue at 0 to 2, so the new one is at 3 and playback
    // starts again there.
    EXPECT_EQ(deck().currentIndex(), 3);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "x0");
    EXPECT_TRUE(deck().playing());
}

TEST_F(PlaybackEngineTest, AHungSeekAfterTheQueueCompletedHoldsUpNoLaterEditAndGetsNoNewCall)
{
    // Play Next and Add to Queue on a finished queue move the deck to the
    // inserted song; a deck that never answers that seek must not hold the
    // queue's lane, nor be sent anything more while the seek is open.
    struct Case {
        const char* name;
        bool playNext;
    };
    for (const Case c : {Case{"play next", true}, Case{"add to queue", false}}) {
        SCOPED_TRACE(c.name);
        settings_.queueEndStartAgain = false;
        auto& handler = start();
        // Both rounds add songs to the same library, so each round gets its own prefix, such as
        // ns0 and as0, to keep the ids apart.
        const QString round = QString::fromUtf8(c.playNext ? "n" : "a");
        const auto ids = addSongs(3, round + QStringLiteral("s"));
        const auto more = addSongs(2, round + QStringLiteral("x"));
        drive(handler.replaceQueue(ids, {.startIndex = 2}));
        settle();
        deck().completeCurrent();
        settle(200ms);
        // The engine is expected to replace this deck, so a guarded pointer tells whether the
        // object still exists when its calls are read later.
        const QPointer<FakeDeck> hung(&deck());
        Completer<Unit> gate;
        hung->holdHere[QStringLiteral("seek")] = gate;
        auto first = share(c.playNext ? handler.playNext({more[0]}) : handler.addToQueue({more[0]}));
        // Time passes only when the test advances the clock. The loop gives the edit up to 400
        // steps of 50 ms, 20 seconds in all, to give up on the seek.
        for (int i = 0; i < 400 && !first.isCompleted(); ++i) {
            clock_->advance(50ms);
        }
        ASSERT_TRUE(first.isCompleted()) << "the edit waits on the hung deck";
        EXPECT_THROW(runTask(first.wait()), PlaybackLoadTimeoutException);
        // A second edit that completes shows that the first one no longer holds the lane.
        drive(handler.addToQueue({more[1]}));
        settle();
        // The first edit ended in a timeout, yet its song stays in the queue, ahead of the one
        // added after it.
        EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids + more);
        EXPECT_NE(handler.mainDeck(), hung.data()) << "the deck that hung is replaced";
        ASSERT_FALSE(hung.isNull());
        // A single entry means that the seek was not sent to this deck a second time.
        EXPECT_EQ(hung->held, (QStringList{"seek"}));
        // Only its closing follows.
        EXPECT_EQ(hung->ownCalls.mid(hung->ownCalls.lastIndexOf(QStringLiteral("seek")) + 1),
                  (QStringList{"stop", "dispose"}))
            << "a call went to the deck that has not answered";
        // Lets the parked seek finish, late and on a deck already replaced, before the engine for
        // this round is ended.
        gate.complete();
        settle();
        endEngineForNextCase();
    }
}

TEST_F(PlaybackEngineTest, SongsThatCannotBePreparedAreLeftOutOfInsertedRuns)
{
    auto& handler = start();
    const auto ids = addSongs(6);
    const auto extra = addSongs(3, QStringLiteral("x"));
    drive(handler.replaceQueue(ids, {}));
    settle();
    // Set after the queue is loaded, so only the insertion meets the unavailable song.
    resolver_.unavailable.insert(QStringLiteral("x1"));
    const auto rows = runTask(library_->getSongsByIds(extra));
    const auto result = drive(handler.insertQueueRuns({QueueInsertRun{2, rows}}));
    settle();
    EXPECT_EQ(result.droppedSongIds, QStringList{"x1"});
    // The gap closes: x2 follows x0 directly, and the rest of the queue moves by two places
    // instead of three.
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), (QStringList{"s0", "s1", "x0", "x2", "s2", "s3", "s4", "s5"}));
}

// ---------------------------------------------------------------- the queue window

TEST_F(PlaybackEngineTest, TheWindowReleasesTheTailAsPlaybackNearsItsEnd)
{
    auto& handler = start();
    const auto ids = addSongs(300);
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    ASSERT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 33);
    // 33 - 21 - 1 = 11 < 12: release.
    drive(deck().seek(0s, 21));
    settle();
    // One release adds 32 entries: 33 + 32 = 65, which leaves 300 - 65 = 235 in the tail.
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 65);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).tail().size(), 235);
    EXPECT_EQ(deck().songIds(), windowIds());
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
}

TEST_F(PlaybackEngineTest, PlayedSongsAreTrimmedOnceTheCurrentIndexPasses48)
{
    auto& handler = start();
    const auto ids = addSongs(300);
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    // The first window ends at index 32, so it has to grow before the deck can be sent to 48.
    drive(deck().seek(0s, 21));
    settle();
    ASSERT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 65);
    drive(deck().seek(0s, 48));
    settle();
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).head().size(), 0) << "index 48 trims nothing";
    drive(deck().seek(0s, 49));
    settle();
    // Trimming keeps 32 played songs before the current one: 49 - 32 = 17 go to the head, and the
    // deck's index falls from 49 to 32.
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).head().size(), 17);
    EXPECT_EQ(deck().currentIndex(), 32);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s49");
    // The snapshot counts from the start of the logical queue, so trimming does not change it: 17
    // in the head plus 32 in the window is 49.
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, 49);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
    EXPECT_EQ(deck().songIds(), windowIds());
}

TEST_F(PlaybackEngineTest, AReleaseThatMeetsMissingRowsDropsThemAndReportsThem)
{
    auto& handler = start();
    const auto ids = addSongs(300);
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    // The next batch to be released is s33 to s64, so the three deleted rows all fall inside it.
    exec(QStringLiteral("DELETE FROM songs WHERE id IN ('s40', 's41', 's42')"));
    drive(deck().seek(0s, 21));
    settle();
    ASSERT_FALSE(dropped_.isEmpty());
    EXPECT_EQ(dropped_.last().songIds, (QStringList{"s40", "s41", "s42"}));
    EXPECT_EQ(dropped_.last().reason, QueueDropReason::release);
    // The batch is not topped up from further down the tail: 32 entries less the 3 missing ones
    // add 29.
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 33 + 29);
}

TEST_F(PlaybackEngineTest, ATemporarilyUnplayableTailBacksOffBeforeRetrying)
{
    auto& handler = start();
    const auto ids = addSongs(300);
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    // The window holds s0 to s32, so this is the first entry of the tail.
    resolver_.temporarilyUnavailable.insert(QStringLiteral("s33"));
    drive(deck().seek(0s, 21));
    settle(500ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 33) << "nothing moves while the first entry cannot play";
    // The song can play again from here on, so a window that stays at 33 is held by the wait and
    // not by the song.
    resolver_.temporarilyUnavailable.clear();
    settle(1000ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 33) << "the retry waits 2 s";
    // About 1.5 s have passed since the failed release; this brings the total to 3 s, beyond the 2
    // s wait.
    settle(1500ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 65);
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

TEST_F(PlaybackEngineTest, AddingFortySongsPutsThirtyTwoOnTheDeckAndEightInTheTail)
{
    auto& handler = start();
    const auto ids = addSongs(6);
    const auto extra = addSongs(40, QStringLiteral("x"));
    drive(handler.replaceQueue(ids, {}));
    settle();
    drive(handler.addToQueue(extra));
    settle(200ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 6 + 32);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).tail().size(), 8);
    // s0 is already queued and is added a second time, since the queue may hold duplicates.
    drive(handler.addToQueue({QStringLiteral("s0")}));
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 6 + 32) << "a queue with a tail only grows the tail";
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).tail().size(), 9);
}

TEST_F(PlaybackEngineTest, MergingKeepsTheUpcomingOrderAndPlacesTheNewSongsAmongThem)
{
    auto& handler = start();
    const auto ids = addSongs(24);
    const auto extra = addSongs(5, QStringLiteral("x"));
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    // The seed is fixed, but the standard leaves the distribution's algorithm to the library, so
    // the checks below avoid exact positions.
    std::mt19937 random(3);
    const auto rows = runTask(library_->getSongsByIds(extra));
    // The callback is given an exclusive upper bound and must return a value from 0 to bound - 1.
    const auto result = drive(handler.mergeUpcoming(rows, 0, [&](int bound) {
        return std::uniform_int_distribution<int>(0, bound - 1)(random);
    }));
    settle();
    EXPECT_TRUE(result.droppedSongIds.isEmpty());
    const auto logical = TarloAudioHandlerTestAccess::queue(handler).songIds();
    ASSERT_EQ(logical.size(), 29);
    // These are the current song s0 and the two after it; new songs may appear from index 3 on.
    EXPECT_EQ(logical.mid(0, 3), ids.mid(0, 3)) << "the songs just ahead of the current one stay";
    QStringList existing;
    QStringList added;
    for (const auto& id : logical.mid(3)) {
        (id.startsWith('x') ? added : existing) << id;
    }
    EXPECT_EQ(existing, ids.mid(3)) << "the upcoming songs keep their order";
    // Sorted because only the set of added songs is checked, not their order among themselves.
    added.sort();
    EXPECT_EQ(added, extra);
    EXPECT_EQ(deck().songIds(), windowIds());
}

// A shuffled queue that holds a song twice plays its second copy; Play Next
// puts the new song after that copy, so the song follows it again once
// shuffle is off, not after the first copy.
TEST_F(PlaybackEngineTest, PlayNextAfterTheSecondCopyOfASongFollowsThatCopyOnceUnshuffled)
{
    auto& handler = start();
    const auto ids = addSongs(4);
    const auto added = addSongs(1, QStringLiteral("n"));
    // The order is s0 s1 s2 s0 s3, so once shuffle is off the two copies have different
    // successors.
    drive(handler.replaceQueue({ids[0], ids[1], ids[2], ids[0], ids[3]}, {}));
    settle();
    drive(handler.setShuffleMode(ShuffleModeValue::all));
    settle();
    const QStringList shuffled = TarloAudioHandlerTestAccess::queue(handler).songIds();
    // The positions are those of the shuffled order. The later copy is picked by index, since its
    // id alone would not tell it from the first.
    const int second = int(shuffled.lastIndexOf(ids[0]));
    ASSERT_NE(second, int(shuffled.indexOf(ids[0])));
    drive(handler.skipToQueueItem(second));
    settle();
    ASSERT_EQ(handler.playbackSnapshot().currentIndex, second);

    drive(handler.playNext(added));
    settle();
    drive(handler.setShuffleMode(ShuffleModeValue::none));
    settle();
    const auto s = handler.playbackSnapshot();
    ASSERT_TRUE(s.currentIndex);
    // The position comes from the snapshot, so the check follows the copy that is playing. value()
    // gives an empty string past the end, which fails the comparison instead of reading out of
    // range.
    EXPECT_EQ(s.queueSongIds.value(*s.currentIndex + 1), added[0])
        << "queue " << s.queueSongIds.join(QLatin1Char(',')).toStdString() << ", current " << *s.currentIndex;
}

} // namespace
} // namespace tarlo
