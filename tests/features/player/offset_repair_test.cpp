/*
 * Checks that a song restarted at an offset by a seek does not begin in its middle when it is
 * played again. The fixture makes the resolver serve transcoded streams with offsets, so a seek
 * replaces the current deck entry by one that starts at the target's whole second. Once another
 * entry is current, the recovery part replaces the one left behind by an entry at zero. Where an
 * entry with an offset is itself played again, the handler must seek it to zero instead. The tests
 * compare the deck, the queue window and the recovery record, which have to agree by index.
 */
#include "playback_engine_fixture.h"

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// Transcoded streams that restart at an offset after a seek.
class OffsetRepairTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream.view"));
        resolver_.transcodeOffsets = true;
        resolver_.streamMetadata.format = QStringLiteral("mp3");
        resolver_.streamMetadata.transcodingApplied = true;
    }

    // Runs a seek to its end by moving the test clock on in steps of 25 ms, at most 800 of them,
    // which is 20 seconds of test time. A failed assertion here leaves only this helper, and the
    // calling test goes on.
    void seekTo(TarloAudioHandler& handler, Micros target)
    {
        auto seek = share(handler.seek(target));
        for (int i = 0; i < 800 && !seek.isCompleted(); ++i) {
            clock_->advance(25ms);
        }
        ASSERT_TRUE(seek.isCompleted());
    }

    // The index must lie within the deck's sequence, because the entry found there is dereferenced
    // without a check.
    Micros deckOffsetAt(int index) { return deck().sequence().value(index)->positionOffset; }
};

TEST_F(OffsetRepairTest, AfterASeekIntoATranscodedSongTheEntryLeftBehindStartsAtZeroAgain)
{
    auto& handler = start();
    const auto ids = addSongs(4);
    drive(handler.replaceQueue(ids, {.autoPlay = false}));
    settle();
    seekTo(handler, Micros(83'700'000));
    ASSERT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->path, QStringLiteral("transcodeOffset"));
    const int at = *deck().currentIndex();
    // The seek went to 83.7 seconds, but the entry begins at 83: the offset is cut to whole
    // seconds.
    ASSERT_EQ(deckOffsetAt(at), Micros(83'000'000));
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).hasPositionOffsetAt(at));

    drive(handler.skipToNext());
    settle();
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids) << "the queue keeps its order";
    EXPECT_EQ(deck().songIds(), windowIds());
    // The entry is looked up again by its song, because the window may have shifted since its
    // index was read before the skip.
    const int left = int(windowIds().indexOf(ids[0]));
    ASSERT_GE(left, 0);
    EXPECT_EQ(deckOffsetAt(left), Micros(0)) << "the old entry was replaced";
    // The offset is known in three places: the deck entry, the window item and the recovery
    // record. One of them left at 83 seconds would make later positions of this song wrong.
    EXPECT_EQ(positionOffsetOf(TarloAudioHandlerTestAccess::queue(handler).window()[left]), Micros(0));
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).hasPositionOffsetAt(left));
    EXPECT_EQ(*deck().currentIndex(), left + 1) << "the current entry is untouched";

    // Going back plays the song from its start.
    drive(handler.skipToPrevious());
    settle();
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
    EXPECT_EQ(deck().position(), Micros(0));
}

TEST_F(OffsetRepairTest, TheCurrentEntryIsNeverRepaired)
{
    auto& handler = start();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {.autoPlay = false}));
    settle();
    seekTo(handler, Micros(83'700'000));
    const int at = *deck().currentIndex();
    // The repair is called directly while the only entry with an offset is the current one, so it
    // must find nothing to do.
    drive(TarloAudioHandlerTestAccess::recovery(handler).repairOffsetEntries(OperationToken()));
    EXPECT_EQ(deckOffsetAt(at), Micros(83'000'000)) << "the playing entry keeps its offset";
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
}

TEST_F(OffsetRepairTest, AnAutomaticAdvanceRepairsTheEntryLeftBehind)
{
    auto& handler = start();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {.autoPlay = false}));
    settle();
    seekTo(handler, Micros(83'700'000));
    ASSERT_EQ(deckOffsetAt(0), Micros(83'000'000));
    drive(handler.play());
    settle();

    deck().reportPosition(Micros(175'000'000));
    // No skip command is sent: the deck finishes the song and moves on by itself, and the repair
    // has to follow from that alone.
    deck().completeCurrent();
    settle();
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
    EXPECT_EQ(deck().songIds(), windowIds());
    const int left = int(windowIds().indexOf(ids[0]));
    ASSERT_GE(left, 0);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).hasPositionOffsetAt(left)) << "the old entry was replaced";
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
}

// Playback that reaches an entry made at a position must not begin in the
// middle of the song: the engine seeks that entry to its start.
TEST_F(OffsetRepairTest, PlaybackReachingAnEntryMadeAtAPositionStartsItAtZero)
{
    const struct {
        const char* name;
        bool repeatOne; // else the deck moves on to such an entry
    } cases[] = {{"repeat one replays it", true}, {"the next entry is one", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& handler = start();
        // Both passes share one fixture, so the first letter of the case name, r or t, keeps their
        // songs apart.
        const auto ids = addSongs(3, QString::fromLatin1(c.name).left(1));
        drive(handler.replaceQueue(ids, {.autoPlay = false}));
        settle();
        int target = 0;
        if (c.repeatOne) {
            seekTo(handler, Micros(83'700'000));
            drive(handler.setRepeatMode(RepeatModeValue::one));
            settle();
        } else {
            // The second entry is cut at a position and cannot be made
            // afresh while it is left behind.
            drive(handler.skipToNext());
            settle();
            seekTo(handler, Micros(83'700'000));
            // With this song failing to resolve, the repair after the skip cannot make a new
            // entry, and the old one keeps its offset. The failure is lifted before playback,
            // since the seek to zero has to resolve the song again.
            resolver_.failing = {ids[1]};
            drive(handler.skipToQueueItem(0));
            settle();
            resolver_.failing.clear();
            target = 1;
        }
        ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).hasPositionOffsetAt(target));
        ASSERT_EQ(deckOffsetAt(target), Micros(83'000'000));
        drive(handler.play());
        settle();

        if (c.repeatOne) {
            // The deck starts the same item again, and tells so before it
            // reports the new position.
            deck().reportPosition(Micros(175'000'000));
            const PlaybackEvent previous = deck().playbackEvent();
            // The copy differs from the earlier event in position and time only. The index stays
            // the same, which is what marks a replay and not a move to another entry.
            PlaybackEvent again = previous;
            again.updatePosition = Micros(0);
            again.updateTime = previous.updateTime.addMSecs(1);
            emit deck().positionDiscontinuity({PositionDiscontinuityReason::autoAdvance, previous, again});
            deck().reportPosition(Micros(0));
        } else {
            deck().reportPosition(Micros(179'000'000));
            deck().completeCurrent();
        }
        settle();
        ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).latestSeek());
        EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->target, Micros(0));
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[target]);
        EXPECT_EQ(deckOffsetAt(*deck().currentIndex()), Micros(0));
        EXPECT_LT(handler.playbackSnapshot().position, Micros(1'000'000));
        // The next pass starts a handler of its own, while SetUp runs once per test, so this one
        // has to be shut down here.
        drive(handler_->dispose());
        handler_.reset();
    }
}

// Play after a one-song queue completed restarts its song. An entry made at
// a position would begin at that position again if the deck were only moved
// to it, so it goes through the seek path and starts at zero.
TEST_F(OffsetRepairTest, PlayAfterAnOffsetEntryCompletedSeeksItToZero)
{
    auto& handler = start();
    const auto ids = addSongs(1);
    drive(handler.replaceQueue(ids, {.autoPlay = false}));
    settle();
    seekTo(handler, Micros(83'700'000));
    ASSERT_EQ(deckOffsetAt(0), Micros(83'000'000));
    // With a single song there is no entry to move on to. Nothing is left behind, so no repair
    // runs and the offset is still there when play is called.
    deck().completeCurrent();
    settle(200ms);
    ASSERT_EQ(deck().processingState(), ProcessingState::completed);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).hasPositionOffsetAt(0));

    drive(handler.play());
    settle();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).latestSeek());
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->target, Micros(0));
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
    EXPECT_EQ(deckOffsetAt(0), Micros(0)) << "the song is made afresh from its start";
    EXPECT_LT(handler.playbackSnapshot().position, Micros(1'000'000));
}

} // namespace
} // namespace tarlo
