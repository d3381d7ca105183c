/*
 * Drives a playback engine over fake decks and a fake clock through the loss, stall and early end
 * of remote streams, and checks whether it rebuilds, skips, waits or stops. A test starts the
 * engine, loads a queue, puts the deck into a failed state by hand and moves the clock in small
 * ticks. The verdict is then read from the recovery trace, the playback snapshot, the deck and the
 * list of calls the deck received. Clock, resolver, deck plan and database belong to the fixture
 * and outlive a single engine, so tests that loop over cases dispose of the engine and undo
 * leftover settings between passes. The last part checks the error rules, the index search and the
 * scrubbing of logged text without a stream being rebuilt for its own sake.
 */
#include "playback_engine_fixture.h"

#include "common/app_logger.h"
#include "common/operation_cancelled_exception.h"
#include "common/timeout_exception.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "features/player/data/playback_warnings.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// The engine on fake decks playing remote streams, with a server whose
// reachability the test switches.
class StreamRecoveryTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        // Set after the base fixture, so that this address is the one in force. Its query carries
        // login values, which the log tests at the end look for in warnings and trace entries.
        resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream.view?u=tester&p=s3cret"));
    }

    TarloAudioHandler& startStreaming()
    {
        // The inputs are read when the engine is built, so a test that wants a rolling cache has
        // to set the pointer before it calls this.
        auto in = inputs();
        in.rollingCache = rollingCache_;
        // Stands in for the network check. Each call notes the clock time before it answers, so
        // the list of times shows the spacing of the retries, and the reachability is read at the
        // moment of asking, which lets a test switch it in mid-wait.
        in.reconcileNetwork = [this]() -> QCoro::Task<std::optional<NetworkReconciliationAnswer>> {
            asked_ << clock_->nowMs();
            co_return NetworkReconciliationAnswer{true, reachable_};
        };
        // The fixture owns the engine; the returned reference is dead once the engine is reset.
        // Waiting for ready here means that no test issues a command to an engine that is still
        // starting.
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready());
        return *handler_;
    }

    // The deck loses its stream: it goes idle and reports the error.
    void breakStream(int code = 2000)
    {
        // The order matters: the error is emitted on a deck that is already idle, so the engine's
        // handlers see a lost stream and not a playing deck with an error. The default code 2000
        // is one that the rules table further down rates as transient.
        deck().setProcessing(ProcessingState::idle);
        emit deck().errorOccurred(PlayerException(code, QStringLiteral("stream lost")));
        FakePlaybackClock::settle();
    }

    void step(std::chrono::milliseconds span)
    {
        // The span is cut into ticks of at most 50 ms, so that timers and coroutines that set new
        // timers get their turn in between instead of being jumped over. A span of 120 ms advances
        // by 50, 50 and 20.
        for (auto left = span; left > 0ms; left -= 50ms) {
            clock_->advance(std::min(left, std::chrono::milliseconds(50)));
        }
    }

    QStringList traceOutcomes() const
    {
        QStringList out;
        for (const auto& e : TarloAudioHandlerTestAccess::recovery(*handler_).recoveryTrace()) {
            // The trace also holds entries of other kinds; these are left out, so an empty result
            // means no remote retry was recorded, not that the trace is empty. The order of the
            // trace is kept.
            if (e.value(QStringLiteral("path")) == QStringLiteral("remote_retry")) {
                out << e.value(QStringLiteral("outcome")).toString();
            }
        }
        return out;
    }

    // The deck plays on as a healthy stream would.
    void playOn(int ticks = 60)
    {
        for (int i = 0; i < ticks; ++i) {
            clock_->advance(50ms);
            // The position moves only on a deck that plays and is ready. While a rebuild is under
            // way the clock runs on but the position stands still, so the default 60 ticks take 3
            // s and add at most 3 s to the position.
            if (deck().playing() && deck().processingState() == ProcessingState::ready) {
                deck().reportPosition(deck().position() + 50ms);
            }
        }
    }

    bool recoveredFor(const QString& reason) const
    {
        for (const auto& e : TarloAudioHandlerTestAccess::recovery(*handler_).recoveryTrace()) {
            // Looks at every entry, whatever its path, and tells only that a recovery with this
            // reason was recorded, not how it came out.
            if (e.value(QStringLiteral("reason")) == reason) {
                return true;
            }
        }
        return false;
    }

    // Streams that are transcoded, so that an early end can be a cut.
    void transcodedStreams()
    {
        resolver_.transcodeOffsets = true;
        resolver_.streamMetadata.transcodingApplied = true;
    }

    // The answer given to the engine's network check. A looping test that ends a pass with false
    // has to set it back before the next one.
    bool reachable_ = true;
    // Fake clock times, in milliseconds, at which the engine asked for the network state, oldest
    // first.
    QList<qint64> asked_;
    // Not owned. The tests that set it keep the manager on their own stack, so they dispose of the
    // engine and reset it before the manager goes out of scope.
    RollingCacheManager* rollingCache_ = nullptr;
};

TEST_F(StreamRecoveryTest, AnUnreachableServerIsRetriedAfter3_6_12_24SecondsAndThePlayResumesAtItsPosition)
{
    auto& handler = startStreaming();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {}));
    FakePlaybackClock::settle();
    ASSERT_TRUE(deck().playing());
    deck().reportPosition(Micros(42'000'000));
    reachable_ = false;
    const qint64 brokeAt = clock_->nowMs();
    // The server is already marked as away here, so the engine's first question, asked as soon as
    // the stream breaks, gets a negative answer and the wait begins.
    breakStream();

    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRecovery().has_value());
    EXPECT_EQ(TarloAudioHandlerTestAccess::recovery(handler).pendingRecovery()->position, Micros(42'000'000));
    EXPECT_EQ(handler.playbackSnapshot().processingState, ProcessingState::buffering) << "waiting shows buffering";
    // Long enough for six questions, at 0, 3, 9, 21, 45 and 69 s after the break. The next would
    // come at 93 s.
    step(70'000ms);
    QList<qint64> gaps;
    for (int i = 1; i < asked_.size(); ++i) {
        // Rounds to whole seconds, since a timer can fire only on a 50 ms tick: a gap of 3050 ms
        // gives 3550 / 1000 = 3.
        gaps << (asked_[i] - asked_[i - 1] + 500) / 1000;
    }
    EXPECT_EQ(asked_.first() - brokeAt, 0);
    // The wait doubles from 3 s and stays at 24 s once it has got there.
    EXPECT_EQ(gaps, (QList<qint64>{3, 6, 12, 24, 24}));
    EXPECT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).offlineWait());

    // The server answers again: the song is rebuilt where it stopped.
    reachable_ = true;
    // The clock stands at 70 s and the next timed question is due at about 93 s, so a reload
    // within the following 2 s comes from this call and not from the retry timer.
    handler.networkRestored();
    step(2000ms);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRecovery().has_value());
    // The trace has a single retry outcome: the questions that found the server away left none
    // behind.
    EXPECT_EQ(traceOutcomes(), QStringList{QStringLiteral("reloaded")});
    // A deck without a current index gives -1 here, for which the list returns an empty string, so
    // the comparison fails instead of reading past the list.
    EXPECT_EQ(deck().songIds().value(deck().currentIndex().value_or(-1)), QStringLiteral("s0"));
    EXPECT_NEAR(deck().position().count(), 42'000'000, 1'000'000);
    EXPECT_TRUE(deck().playing()) << "it was playing, so it plays again";
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids) << "the rest of the queue is filled back";
}

TEST_F(StreamRecoveryTest, APausedSongIsRebuiltButNotStarted)
{
    auto& handler = startStreaming();
    // Loaded but not started. The engine has to carry this through the rebuild, as the deck is
    // idle by then and can't tell whether the song was playing.
    drive(handler.replaceQueue(addSongs(2), {.autoPlay = false}));
    FakePlaybackClock::settle();
    deck().reportPosition(Micros(10'000'000));
    breakStream();
    step(2000ms);
    EXPECT_EQ(traceOutcomes(), QStringList{QStringLiteral("reloaded")});
    EXPECT_FALSE(deck().playing());
}

TEST_F(StreamRecoveryTest, ThreeUnplayableSongsAreSkippedTwiceThenStoppedQuietly)
{
    auto& handler = startStreaming();
    const auto ids = addSongs(5);
    drive(handler.replaceQueue(ids, {}));
    // The songs get their sources and play before the resolver begins to fail. Each loss therefore
    // hits a stream that was running, and it is the rebuild that finds no source.
    step(1000ms);
    ASSERT_TRUE(deck().playing());
    // From now on no source can be made for the first three songs.
    resolver_.failing = {ids[0], ids[1], ids[2]};
    QStringList current;
    for (int song = 0; song < 3; ++song) {
        // Read before the stream is broken, so the three values show that each skip had moved on
        // to the next song by the time the next round began.
        current << handler.playbackSnapshot().currentSongId.value_or(QString());
        // Cleared in each round, so after the loop the list holds just the calls of the third
        // failure, and the checks for pause and stop can't be met by an earlier one.
        plan_->calls.clear();
        deck().reportPosition(Micros(20'000'000));
        breakStream();
        step(3000ms);
    }
    EXPECT_EQ(current, (QStringList{ids[0], ids[1], ids[2]}));
    // Every failure goes the skip way; the third finds two skips behind it
    // and stops where it is.
    EXPECT_EQ(traceOutcomes().size(), 3);
    // The stop is no skip, so the count stays at two although three failures were recorded.
    EXPECT_EQ(TarloAudioHandlerTestAccess::loading(handler).consecutiveSkipCount(), 2);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[2]) << "the stop leaves the failed song current";
    EXPECT_TRUE(plan_->calls.contains(QStringLiteral("pause")));
    EXPECT_TRUE(plan_->calls.contains(QStringLiteral("stop")));
    // Within the last round the deck is paused before it is stopped.
    EXPECT_LT(plan_->calls.lastIndexOf(QStringLiteral("pause")), plan_->calls.lastIndexOf(QStringLiteral("stop")));
    EXPECT_EQ(deck().processingState(), ProcessingState::idle);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).isIdleAfterFailure());
    EXPECT_FALSE(handler.playbackSnapshot().playing);

    // Play restarts the stopped song through its recovery.
    resolver_.failing.clear();
    // The idle deck has nothing to resume, so play goes through the recovery: the trace gains a
    // fourth outcome, and with the resolver working again it is a reload of the song that was
    // current at the stop.
    drive(handler.play());
    step(2000ms);
    EXPECT_EQ(traceOutcomes().last(), QStringLiteral("reloaded"));
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[2]);
    EXPECT_TRUE(deck().playing());
}

// The streams reach the deck but the deck cannot open them (libmpv fails the
// apply): each rebuild leaves the failed song alone on the deck, and the
// queue must still be read around it, through the skips and after the stop.
TEST_F(StreamRecoveryTest, StreamsTheDeckCannotOpenAreSkippedTwiceAndTheStopNamesTheThirdSong)
{
    auto& handler = startStreaming();
    const auto ids = addSongs(5);
    drive(handler.replaceQueue(ids, {}));
    step(1000ms);
    ASSERT_TRUE(deck().playing());
    // Unlike a failing resolver, these songs do get a source; the failure comes from the deck as
    // it opens it. The first and the last song stay playable.
    plan_->unopenableSongs = {ids[1], ids[2], ids[3]};
    drive(handler.skipToNext());
    step(1000ms);
    ASSERT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
    // The first stream goes on the deck in place and is lost there; every
    // later one fails as it is opened.
    deck().reportPosition(Micros(20'000'000));
    // Marks the end of the calls made so far, so that the check for play looks only at what
    // follows the loss and not at the start of the queue or the skip to the second song.
    const qsizetype callsBefore = plan_->calls.size();
    breakStream();
    // One break is enough for all three failures: each skip loads a song that fails in turn, with
    // no further error sent by the test.
    step(10'000ms);
    EXPECT_FALSE(plan_->calls.mid(callsBefore).contains(QStringLiteral("play")))
        << "no deck is set playing on a song that did not open";
    QStringList failed;
    for (const auto& e : TarloAudioHandlerTestAccess::recovery(handler).recoveryTrace()) {
        failed << e.value(QStringLiteral("songId")).toString() + QLatin1Char(':')
                + e.value(QStringLiteral("outcome")).toString();
    }
    // The third entry also reads skipped, as the outcome names the way the failure took. That the
    // engine stopped there shows in the skip count of two and in the idle state after the failure.
    EXPECT_EQ(failed, (QStringList{ids[1] + QStringLiteral(":skipped"), ids[2] + QStringLiteral(":skipped"),
                                   ids[3] + QStringLiteral(":skipped")}));
    EXPECT_EQ(TarloAudioHandlerTestAccess::loading(handler).consecutiveSkipCount(), 2);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).isIdleAfterFailure());
    const auto snapshot = handler.playbackSnapshot();
    EXPECT_EQ(snapshot.queueSongIds, ids) << "the queue stays whole";
    EXPECT_EQ(snapshot.currentSongId, ids[3]) << "the stop leaves the third failed song current";
    // An index into the whole queue. The deck may hold the failed song alone, where its own index
    // would differ, so the two must not be mixed up.
    EXPECT_EQ(snapshot.currentIndex, 3);
    EXPECT_FALSE(snapshot.playing);
    EXPECT_FALSE(snapshot.isLoading);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
    EXPECT_EQ(deck().songIds().value(deck().currentIndex().value_or(-1)), ids[3]) << "where the deck stopped";
}

TEST_F(StreamRecoveryTest, TheLastSongStopsQuietlyAndAHungStopRebuildsTheDecks)
{
    auto& handler = startStreaming();
    const auto ids = addSongs(1);
    drive(handler.replaceQueue(ids, {}));
    step(1000ms);
    // With one song in the queue there is nothing to skip to, so a source that can't be made leads
    // straight to the stop, without two skips before it.
    resolver_.failing = {ids[0]};
    // The list of decks grows when the engine makes new ones, so a larger size later on is the
    // sign that they were replaced.
    const int decksBefore = int(decks_.size());
    plan_->hang[QStringLiteral("stop")] = 1;
    breakStream();
    // Leaves room for the 4 s deadline of the unanswered stop and for the new decks after it.
    step(10'000ms);
    EXPECT_GT(decks_.size(), decksBefore) << "a stop that does not answer in 4 s replaces the decks";
    EXPECT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).isIdleAfterFailure());
}

TEST_F(StreamRecoveryTest, ASongRebuiltOnceInAGenerationIsSkippedTheSecondTime)
{
    auto& handler = startStreaming();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {}));
    step(1000ms);
    deck().reportPosition(Micros(30'000'000));
    breakStream();
    step(2000ms);
    EXPECT_EQ(traceOutcomes(), QStringList{QStringLiteral("reloaded")});
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
    deck().reportPosition(Micros(31'000'000));
    // The resolver still works, so the source could be made again. The song is skipped because it
    // has been rebuilt once already, even though it has moved on by a second since.
    breakStream();
    step(2000ms);
    EXPECT_EQ(traceOutcomes(), (QStringList{QStringLiteral("reloaded"), QStringLiteral("skipped")}));
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
}

TEST_F(StreamRecoveryTest, AFailureAtTheSongsEndSkipsWithoutARebuild)
{
    auto& handler = startStreaming();
    const auto ids = addSongs(2);
    drive(handler.replaceQueue(ids, {}));
    step(1000ms);
    // The test songs are 180 s long, so this is the very end. Nothing is left to play, and the
    // trace shows one skip with no reload before it.
    deck().reportPosition(Micros(180'000'000));
    breakStream();
    step(2000ms);
    EXPECT_EQ(traceOutcomes(), QStringList{QStringLiteral("skipped")});
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
}

// ---------------------------------------------------------------- stall supervision

struct StallCase {
    // Becomes the suffix of the test's name, so it must be made of letters, digits or underscores
    // and be unique within the suite.
    const char* name;
    // Where the stream freezes. Zero means that nothing has been played yet, which earns a longer
    // allowance than a freeze in mid-song.
    Micros position;
    std::chrono::milliseconds quiet; // nothing happens before this
};

class StallTimingTest : public StreamRecoveryTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallTimingTest, AFrozenBufferingStreamRestartsAfterItsAllowance)
{
    auto& handler = startStreaming();
    drive(handler.replaceQueue(addSongs(2), {}));
    step(500ms);
    deck().reportPosition(GetParam().position);
    deck().setProcessing(ProcessingState::buffering);
    // Counted from the start of buffering: 59.5 s for the first byte and 11.5 s in mid-song, half
    // a second short of the allowance. The next step goes to 61 s and 13 s, a second beyond it.
    // The position stays frozen all the while, as only the test reports it.
    step(GetParam().quiet - 500ms);
    EXPECT_TRUE(traceOutcomes().isEmpty()) << "still within the allowance";
    step(1500ms);
    EXPECT_EQ(traceOutcomes(), QStringList{QStringLiteral("reloaded")});
    // A stall ends in the same reload as a lost stream; the reason in the trace is what tells the
    // two apart.
    EXPECT_EQ(TarloAudioHandlerTestAccess::recovery(handler).recoveryTrace().last().value(QStringLiteral("reason")).toString(),
              QStringLiteral("remote playback stalled"));
}

INSTANTIATE_TEST_SUITE_P(Stalls, StallTimingTest,
                         ::testing::Values(StallCase{"FirstByte", Micros(0), 60'000ms},
                                           StallCase{"MidSong", Micros(30'000'000), 12'000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// A transcoded stream that ends more than 10 s before the song's end was cut
// short: the song is rebuilt where it stopped. Closer to the end it is an
// ordinary end and the next song plays.
TEST_F(StreamRecoveryTest, ATranscodedStreamEndingElevenSecondsEarlyIsRebuiltNineSecondsIsNot)
{
    // Measured against songs of 180 s: an end at 169 s leaves 11 s and counts as a cut, an end at
    // 171 s leaves 9 s and passes as an ordinary end.
    const struct {
        const char* name;
        qint64 endsAtSeconds;
        bool rebuilt;
    } cases[] = {{"11 s early", 169, true}, {"9 s early", 171, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resolver_.transcodeOffsets = true;
        resolver_.streamMetadata.transcodingApplied = true;
        auto& handler = startStreaming();
        // The first character of the case name, 1 or 9, goes into the song ids, so the songs of
        // the two passes don't clash in the database they share.
        const auto ids = addSongs(2, QString::fromLatin1(c.name).left(1));
        drive(handler.replaceQueue(ids, {}));
        step(1000ms);
        ASSERT_TRUE(deck().playing());
        deck().reportPosition(Micros(c.endsAtSeconds * 1'000'000));
        // Two ticks between the report and the end, so the engine has taken in the position by
        // which it judges how early the end came.
        step(100ms);
        // The deck reports that it has completed and does not move on by itself, so the engine has
        // to choose between rebuilding this song and going to the next.
        deck().setProcessing(ProcessingState::completed);
        FakePlaybackClock::settle();
        if (c.rebuilt) {
            EXPECT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value()) << "the end is taken as premature";
            EXPECT_EQ(handler.playbackSnapshot().processingState, ProcessingState::buffering);
        }
        // The rebuilt stream plays on from where the old one stopped.
        for (int i = 0; i < 60; ++i) {
            clock_->advance(50ms);
            if (deck().playing() && deck().processingState() == ProcessingState::ready) {
                deck().reportPosition(deck().position() + 50ms);
            }
        }
        bool recovered = false;
        for (const auto& e : TarloAudioHandlerTestAccess::recovery(handler).recoveryTrace()) {
            recovered = recovered || e.value(QStringLiteral("reason")) == QStringLiteral("premature transcode EOF");
        }
        EXPECT_EQ(recovered, c.rebuilt);
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, c.rebuilt ? ids[0] : ids[1]);
        // Holds in both cases: the early end was not marked at all, or the mark was removed once
        // the rebuild was through.
        EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value());
        // The engine is wound up and destroyed before the next pass builds another on the same
        // fixture.
        drive(handler_->dispose());
        handler_.reset();
    }
}

// While the outgoing deck hands over to a crossfade's target its early end
// is the hand-over, not a cut: nothing is rebuilt.
TEST_F(StreamRecoveryTest, AnEarlyEndDuringACrossfadeHandOverIsNotTakenAsACut)
{
    transcodedStreams();
    auto& handler = startStreaming();
    drive(handler.replaceQueue(addSongs(2, QStringLiteral("h")), {}));
    step(1000ms);
    ASSERT_TRUE(deck().playing());
    // No crossfade is running by the engine's own state, so what keeps the early end from being
    // taken as a cut is the hand-over flag set next, and not an active fade.
    ASSERT_FALSE(TarloAudioHandlerTestAccess::crossfade(handler).state().active);
    TarloAudioHandlerTestAccess::setCrossfadeHandOver(handler, true);
    // An end at 100 s is 80 s early on a transcoded stream, which without the hand-over would be
    // rebuilt.
    deck().reportPosition(Micros(100'000'000));
    step(100ms);
    deck().setProcessing(ProcessingState::completed);
    FakePlaybackClock::settle();
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value());
    // The flag is taken back before the deck plays on, so a cut that had merely been put off would
    // still show up in the trace.
    TarloAudioHandlerTestAccess::setCrossfadeHandOver(handler, false);
    playOn();
    EXPECT_FALSE(recoveredFor(QStringLiteral("premature transcode EOF")));
}

// In mid-queue a cut stream shows as an ordinary advance to the next song:
// it is caught there, and the cut song is rebuilt where it stopped.
TEST_F(StreamRecoveryTest, AStreamCutShortInMidQueueIsRebuiltNotPassedOver)
{
    // Again against 180 s: 100 s is 80 s early and is rebuilt, 175 s is 5 s early and lies within
    // the 10 s that pass as an ordinary end.
    const struct {
        const char* name;
        qint64 endsAtSeconds;
        bool rebuilt;
    } cases[] = {{"cut 80 s early", 100, true}, {"ends 5 s early", 175, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transcodedStreams();
        auto& handler = startStreaming();
        const auto ids = addSongs(3, QString::fromLatin1(c.name).left(1));
        drive(handler.replaceQueue(ids, {}));
        step(1000ms);
        ASSERT_TRUE(deck().playing());
        deck().reportPosition(Micros(c.endsAtSeconds * 1'000'000));
        step(100ms);
        // Here the deck goes on to the next song by itself, so the engine sees a change of song
        // and no completed state. It has to compare the last position of the song just left with
        // that song's length.
        deck().completeCurrent();
        FakePlaybackClock::settle();
        EXPECT_EQ(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value(), c.rebuilt);
        if (c.rebuilt) {
            // The deck has moved on, but the cut song is still the one shown.
            EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
            EXPECT_EQ(handler.playbackSnapshot().currentIndex, 0);
        }
        playOn();
        EXPECT_EQ(recoveredFor(QStringLiteral("premature transcode EOF")), c.rebuilt);
        // After a cut the engine goes back to the first song, although the deck had already left
        // it; after an ordinary end the advance stands.
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, c.rebuilt ? ids[0] : ids[1]);
        if (c.rebuilt) {
            // One second of slack below the 100 s at which the stream was cut. A rebuild from the
            // start would reach about 3 s at most in the time given.
            EXPECT_GE(deck().position(), Micros(99'000'000)) << "played on from where the cut came";
        }
        EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value());
        EXPECT_TRUE(deck().playing());
        drive(handler_->dispose());
        handler_.reset();
    }
}

// A user restart that finds the deck ready resumes at the asked position.
// Until that seek is done the recovery counts as running, so supervision
// keeps out of it.
TEST_F(StreamRecoveryTest, ARecoveryStaysInProgressWhileItsResumeSeeks)
{
    auto& handler = startStreaming();
    drive(handler.replaceQueue(addSongs(2), {}));
    step(1000ms);
    ASSERT_EQ(deck().processingState(), ProcessingState::ready);
    // One seek on the deck gets no answer, which holds the resume open long enough to look at the
    // state in between.
    plan_->hang[QStringLiteral("seek")] = 1;
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).restartSource(true, Micros(30'000'000)));
    step(200ms);
    ASSERT_NE(TarloAudioHandlerTestAccess::seek(handler).pendingSeek(), nullptr) << "the resume seeks";
    // Asks the engine for fresh diagnostics on each call, so the same expression shows the state
    // before and after the seek has ended.
    const auto inProgress = [&] {
        return handler.diagnostics().value(QStringLiteral("recovery")).toMap().value(QStringLiteral("inProgress"));
    };
    EXPECT_EQ(inProgress(), QVariant(true));
    // Runs until the seek is given up or done, for at most 400 ticks of 50 ms, or 20 s, so a seek
    // that stays pending fails the test instead of hanging it.
    for (int i = 0; i < 400 && TarloAudioHandlerTestAccess::seek(handler).pendingSeek(); ++i) {
        clock_->advance(50ms);
    }
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).pendingSeek(), nullptr);
    EXPECT_EQ(inProgress(), QVariant(false));
    drive(handler_->dispose());
    handler_.reset();
}

// A queue edit that lands while the cut part is dropped from the rolling
// cache moves the cut song on the deck; the rebuild follows it there.
TEST_F(StreamRecoveryTest, ACutSongMovedOnTheDeckBeforeItsRebuildIsStillRebuilt)
{
    // Declared before the manager, and so destroyed after it: the directory exists for as long as
    // the manager does.
    QTemporaryDir root;
    RollingCacheManager cache(*db_, root.path());
    rollingCache_ = &cache;
    transcodedStreams();
    // Streams of this kind are written to the rolling cache while they play, which gives the
    // recovery a part to drop before it can rebuild.
    resolver_.streamKind = PlaybackSourceKind::lockCachedStream;
    auto& handler = startStreaming();
    drive(TarloAudioHandlerTestAccess::cache(handler).startupMaintenance());
    const auto ids = addSongs(3);
    // Starts at the second song, so that there is an item in front of it whose removal shifts it.
    drive(handler.replaceQueue(ids, {.startIndex = 1}));
    step(1000ms);
    ASSERT_TRUE(deck().playing());
    deck().reportPosition(Micros(100'000'000));
    step(100ms);
    deck().completeCurrent();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value());
    // Started but not waited for, so the edit falls between the noticing of the cut and the
    // rebuild. The cut song moves from index 1 to 0, and a rebuild that kept the old index would
    // take the third song in its place.
    auto removal = share(handler.removeQueueItemAt(0));
    playOn();
    EXPECT_TRUE(removal.isCompleted());
    EXPECT_TRUE(recoveredFor(QStringLiteral("premature transcode EOF")));
    // Both pieces of work have gone through: the first song is gone, and the cut song stands once
    // on the deck, in front of its follower.
    EXPECT_EQ(deck().songIds(), (QStringList{ids[1], ids[2]}));
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
    EXPECT_GE(deck().position(), Micros(99'000'000));
    drive(handler_->dispose());
    handler_.reset();
}

// A denied audio focus is retried on a timer. A retry that comes due while
// the engine stops a song that cannot play leaves the deck alone: the quiet
// stop decides when the deck plays again.
TEST_F(StreamRecoveryTest, AFocusRetryDoesNotStartTheDeckDuringAQuietStop)
{
    auto& handler = startStreaming();
    const auto ids = addSongs(1);
    drive(handler.replaceQueue(ids, {}));
    step(1000ms);
    // Playback is paused first, so that the following play has to ask for the audio focus anew.
    drive(handler.pause());
    // The focus is refused twice: retries come after 1 s and 3 s.
    plan_->focusDenials = 2;
    drive(handler.play());
    FakePlaybackClock::settle();
    // One attempt has been made and refused, and the deck is silent. From here on a retry timer is
    // running beside the recovery.
    ASSERT_EQ(TarloAudioHandlerTestAccess::transport(handler).focusAttempts(), 1);
    ASSERT_FALSE(deck().playing());
    // The song cannot be made again, so it is stopped; the stop's pause
    // answers only at its 4 s deadline, and the stop then replaces the decks.
    resolver_.failing = {ids[0]};
    plan_->hang[QStringLiteral("pause")] = 1;
    const int decksBefore = int(decks_.size());
    const qint64 brokeAt = clock_->nowMs();
    breakStream();
    // Taken after the break, and moved on after each tick, so each round counts only the play
    // calls that came in during that tick.
    qsizetype seen = plan_->calls.size();
    int playsDuringStop = 0;
    // Ends when the stop replaces the decks, after 200 ticks or 10 s at the latest. The size is
    // tested again inside, because calls made in the tick that brings the new decks no longer
    // belong to the stop.
    for (int i = 0; i < 200 && int(decks_.size()) == decksBefore; ++i) {
        clock_->advance(50ms);
        if (int(decks_.size()) == decksBefore) {
            playsDuringStop += int(plan_->calls.mid(seen).count(QStringLiteral("play")));
            seen = plan_->calls.size();
        }
    }
    EXPECT_GT(decks_.size(), decksBefore) << "the stop ended";
    // The retries fall due 1 s and 3 s after the refused play, so a stop that lasted longer than 3
    // s covers both, and the count of zero plays means something.
    EXPECT_GT(clock_->nowMs() - brokeAt, 3000) << "both retries came due meanwhile";
    EXPECT_EQ(playsDuringStop, 0);
    step(2000ms);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).isIdleAfterFailure());
    EXPECT_FALSE(deck().playing());
}

// A transport command while a cut stream is being rebuilt ends that
// recovery: the chosen song shows, reports its position and plays, and a
// later play is not refused.
TEST_F(StreamRecoveryTest, ASkipDuringACutStreamRecoveryForgetsTheCut)
{
    transcodedStreams();
    auto& handler = startStreaming();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {}));
    step(1000ms);
    plan_->hang[QStringLiteral("pause")] = 1; // the pause before the rebuild never answers
    deck().reportPosition(Micros(100'000'000));
    step(100ms);
    deck().completeCurrent();
    FakePlaybackClock::settle();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value());
    // Comes while the recovery is still stuck at its unanswered pause. The command must not wait
    // for the cut song, and the mark of the early end has to go, as it would keep the old song on
    // show.
    drive(handler.skipToQueueItem(2));
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value());
    QList<Micros> shown;
    // Connected after the skip, so every position collected belongs to the time after the command.
    QObject::connect(&handler, &TarloPlaybackHandler::positionChanged, &handler,
                     [&shown](Micros p) { shown << p; });
    playOn(10);
    const auto snapshot = handler.playbackSnapshot();
    EXPECT_EQ(snapshot.currentSongId, ids[2]);
    EXPECT_NE(snapshot.processingState, ProcessingState::buffering);
    EXPECT_FALSE(shown.isEmpty()) << "positions are shown again";
    // A pause and a play on top: a leftover of the dropped recovery would show here as a play that
    // leaves the deck silent.
    drive(handler.pause());
    drive(handler.play());
    playOn(10);
    EXPECT_TRUE(deck().playing());
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[2]);
}

// ---------------------------------------------------------------- play during a recovery

// While a cut stream is being rebuilt or a failed song is being stopped
// quietly, play leaves the deck to that work: it neither restarts the song
// nor moves a completed queue back to its start, and saves as such.
TEST_F(StreamRecoveryTest, PlayWhileARecoveryHoldsTheDeckLeavesTheDeckToIt)
{
    // Both ways in which a recovery holds the deck: a rebuild after a cut, with the deck
    // completed, and a quiet stop after a failure, with the deck idle. The short texts keep the
    // song ids of the two passes apart.
    const struct {
        const char* name;
        const char* songs;
        bool cutStream; // else the last song fails and is stopped quietly
    } cases[] = {{"the last song's stream is cut short", "c", true}, {"the last song is stopped quietly", "q", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transcodedStreams();
        auto& handler = startStreaming();
        const auto ids = addSongs(2, QString::fromLatin1(c.songs));
        // Starts on the last song, since a completed deck at the end of the queue is the state in
        // which a play could otherwise go back to the first song.
        drive(handler.replaceQueue(ids, {.startIndex = 1}));
        step(1000ms);
        ASSERT_TRUE(deck().playing());
        // The pause that comes first in the rebuild, or in the quiet stop,
        // does not answer.
        plan_->hang[QStringLiteral("pause")] = 1;
        if (c.cutStream) {
            deck().reportPosition(Micros(100'000'000));
            step(100ms);
            deck().setProcessing(ProcessingState::completed);
            FakePlaybackClock::settle();
            ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value());
            ASSERT_EQ(deck().processingState(), ProcessingState::completed);
        } else {
            resolver_.failing = {ids[1]};
            deck().reportPosition(Micros(20'000'000));
            plan_->calls.clear();
            breakStream();
            // The recovery first has to find that the source can't be made, so the clock runs
            // until the pause has been called, for at most 40 ticks or 2 s.
            for (int i = 0; i < 40 && !plan_->calls.contains(QStringLiteral("pause")); ++i) {
                clock_->advance(50ms);
            }
            ASSERT_TRUE(plan_->calls.contains(QStringLiteral("pause"))) << "the quiet stop is under way";
            ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).isIdleAfterFailure());
        }
        // The saves counted by what caused them. Loading the queue may have added some already, so
        // the checks compare against this state and not against zero.
        const auto before = TarloAudioHandlerTestAccess::persistence(handler).operationsByContext();

        drive(handler.play());
        EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRecovery().has_value()) << "no restart is asked for";
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
        EXPECT_EQ(deck().songIds().value(deck().currentIndex().value_or(-1)), ids[1]) << "the deck stays on the song";
        // Gives the save that follows the play time to be made and counted.
        step(400ms);
        const auto after = TarloAudioHandlerTestAccess::persistence(handler).operationsByContext();
        // Exactly one save under the name for a play during a recovery, and none more under the
        // plain one, shows which branch the play took.
        EXPECT_EQ(after.value(QStringLiteral("play during recovery")),
                  before.value(QStringLiteral("play during recovery")) + 1);
        EXPECT_EQ(after.value(QStringLiteral("play")), before.value(QStringLiteral("play")));
        // The plan is shared by the passes, so a hang that was not used up is removed before it
        // can hold up the disposal or the next engine.
        plan_->hang.clear();
        drive(handler_->dispose());
        handler_.reset();
    }
}

// Play hands a failed song to its recovery at the place the waiting recovery
// keeps (where the user last sought), not where the idle deck stands.
TEST_F(StreamRecoveryTest, PlayRestartsAFailedSongAtThePositionItsRecoveryKeeps)
{
    auto& handler = startStreaming();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {}));
    step(1000ms);
    deck().reportPosition(Micros(42'000'000));
    reachable_ = false;
    breakStream();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).offlineWait());
    // A seek during the outage moves the recovery's target, not the deck.
    drive(handler.seek(Micros(100'000'000)));
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRecovery().has_value());
    ASSERT_EQ(TarloAudioHandlerTestAccess::recovery(handler).pendingRecovery()->position, Micros(100'000'000));
    ASSERT_EQ(deck().position(), Micros(42'000'000));

    // The server is back, but the engine is not told so; the play that follows is what asks for
    // the restart.
    reachable_ = true;
    drive(handler.play());
    step(2000ms);
    EXPECT_EQ(traceOutcomes().value(0), QStringLiteral("reloaded"));
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
    EXPECT_NEAR(deck().position().count(), 100'000'000, 1'000'000);
    EXPECT_TRUE(deck().playing());
}

// A stalled stream that the user sought in while the server was away plays
// on from the sought place when play comes.
TEST_F(StreamRecoveryTest, PlayOnAStalledStreamGoesToThePlaceSoughtDuringTheOutage)
{
    auto& handler = startStreaming();
    drive(handler.replaceQueue(addSongs(2), {}));
    step(500ms);
    reachable_ = false;
    deck().reportPosition(Micros(30'000'000));
    deck().setProcessing(ProcessingState::buffering);
    // One second beyond the 12 s allowed in mid-song, so the stall has been noticed and the
    // network check has found the server away.
    step(13'000ms);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).offlineWait()) << "the stall found the server away";
    // Sets this apart from a lost stream: the deck is still buffering and has not failed, so play
    // can't rely on the idle state to know that a recovery is waiting.
    ASSERT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).isIdleAfterFailure());
    drive(handler.seek(Micros(100'000'000)));
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRecovery().has_value());
    // The wait also keeps that the song was playing, next to the sought position, so a seek during
    // the outage must not clear it.
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRecovery()->resumeWhenDone);
    ASSERT_EQ(deck().position(), Micros(30'000'000));

    drive(handler.play());
    step(1000ms);
    EXPECT_NEAR(deck().position().count(), 100'000'000, 1'000'000);
    EXPECT_TRUE(deck().playing());
}

// A stream written to the rolling cache as it plays leaves a part of the
// song there when it is cut: the part goes before the rebuild, and a failure
// to drop it is logged and does not stop the rebuild.
TEST_F(StreamRecoveryTest, ACutStreamLeavesNoPartOfItselfInTheRollingCache)
{
    // The pass with a refusing database shows that dropping the cached part is an attempt: its
    // failure is logged and the rebuild goes on.
    const struct {
        const char* name;
        bool databaseFails;
    } cases[] = {{"evicted", false}, {"database refuses", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        RollingCacheManager cache(*db_, root.path());
        rollingCache_ = &cache;
        transcodedStreams();
        resolver_.streamKind = PlaybackSourceKind::lockCachedStream;
        auto& handler = startStreaming();
        drive(TarloAudioHandlerTestAccess::cache(handler).startupMaintenance());
        const auto ids = addSongs(2, QString::fromLatin1(c.name).left(1));
        const QString part = cache.directory() + QLatin1Char('/') + ids[0] + QStringLiteral(".mp3");
        QFile file(part);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'a'));
        file.close();
        // Gives the file its row in the table of cached tracks, as a part written during playback
        // would have. Without it there would be no row for the later count to find.
        runTask(cache.registerRollingFile(std::nullopt, part, QStringLiteral("mp3"), ids[0]));
        if (c.databaseFails) {
            // Lets the database refuse each delete on that table. Reads and inserts still work, so
            // nothing but the dropping of the part is disturbed.
            exec(QStringLiteral("CREATE TRIGGER refuse_cache_delete BEFORE DELETE ON cached_tracks "
                                "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
        }
        const auto before = AppLogger::warningEntries();
        // The log is shared by the whole process, so entries up to this number are left out. An
        // empty log gives -1, below any number in it.
        const qint64 lastSeq = before.isEmpty() ? -1 : before.last().seq;
        drive(handler.replaceQueue(ids, {}));
        step(1000ms);
        ASSERT_TRUE(deck().playing());
        deck().reportPosition(Micros(100'000'000));
        step(100ms);
        deck().setProcessing(ProcessingState::completed);
        FakePlaybackClock::settle();
        ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value());
        playOn();
        // The file is gone in both cases, even where the database kept the row. The next check
        // therefore expects one row after a refusal and none otherwise.
        EXPECT_FALSE(QFileInfo::exists(part));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = ?"), {ids[0]}),
                  c.databaseFails ? 1 : 0);
        bool logged = false;
        for (const auto& entry : AppLogger::warningEntries()) {
            logged = logged
                || (entry.seq > lastSeq
                    && entry.text.startsWith(QStringLiteral("Evicting the cut rolling cache failed: ")));
        }
        EXPECT_EQ(logged, c.databaseFails);
        EXPECT_TRUE(recoveredFor(QStringLiteral("premature transcode EOF")));
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
        drive(handler_->dispose());
        handler_.reset();
        // The manager dies at the end of this pass, so the pointer must not be left for the next
        // engine to pick up.
        rollingCache_ = nullptr;
        if (c.databaseFails) {
            exec(QStringLiteral("DROP TRIGGER refuse_cache_delete"));
        }
    }
}

TEST_F(StreamRecoveryTest, AGrowingBufferKeepsTheStallTimerFromFiring)
{
    auto& handler = startStreaming();
    drive(handler.replaceQueue(addSongs(2), {}));
    step(500ms);
    deck().reportPosition(Micros(5'000'000));
    deck().setProcessing(ProcessingState::buffering);
    // Six rounds of 5 s make 30 s of buffering, well past the 12 s allowed in mid-song. The
    // buffered end grows by 1 s per round, from 6 s to 11 s, and each growth starts the allowance
    // anew.
    for (int i = 1; i <= 6; ++i) {
        step(5000ms);
        deck().setBuffered(Micros(5'000'000 + i * 1'000'000));
        // The state is reported again with the new buffer, as a deck that is still loading would
        // do; the position stays at 5 s throughout.
        deck().setProcessing(ProcessingState::buffering);
    }
    EXPECT_TRUE(traceOutcomes().isEmpty());
    // Stricter than the line above: the trace has no entry of any kind, not just no retry.
    EXPECT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).recoveryTrace().isEmpty());
}

TEST_F(StreamRecoveryTest, NoStallRestartWhileASeekIsPendingOrTheFailureHoldIsSet)
{
    auto& handler = startStreaming();
    drive(handler.replaceQueue(addSongs(2), {}));
    step(500ms);
    deck().reportPosition(Micros(5'000'000));
    plan_->hang[QStringLiteral("seek")] = 1;
    auto seek = share(handler.seek(Micros(20'000'000)));
    FakePlaybackClock::settle();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).pendingSeek());
    deck().setProcessing(ProcessingState::buffering);
    step(3000ms);
    EXPECT_TRUE(traceOutcomes().isEmpty());
}

// A stream whose sidecar file is already whole has no reason to wait for the
// network: buffering past the grace time restarts it from the file.
struct StarvationCase {
    const char* name;
    // False means that no file is created at the sidecar path.
    bool sidecarWhole;
    // False clears the length in the song table before the queue is loaded.
    bool songDurationKnown;
    Micros position;
    bool restarted;
};

class StarvationTest : public StreamRecoveryTest, public ::testing::WithParamInterface<StarvationCase> {};

TEST_P(StarvationTest, BufferingOverAWholeSidecarFileRestartsTheSong)
{
    const StarvationCase& c = GetParam();
    QTemporaryDir dir;
    // Each song gets a path in the temporary directory. The file itself is written later by the
    // test, or not at all.
    resolver_.sidecarFor = [&dir](const QString& id) { return dir.filePath(id + QStringLiteral(".part")); };
    auto& handler = startStreaming();
    const QStringList ids = addSongs(2);
    if (!c.songDurationKnown) {
        // Run before the queue is loaded, so the engine does not pick up the old length.
        runTask(db_->write([](Connection& connection) {
            executeStatement(connection, QStringLiteral("UPDATE songs SET duration = NULL"), {});
            return 0;
        }));
    }
    drive(handler.replaceQueue(ids, {}));
    step(500ms);
    if (c.sidecarWhole) {
        // The file closes with this block, so all its bytes are written before the deck begins to
        // buffer.
        QFile file(dir.filePath(ids[0] + QStringLiteral(".part")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'a'));
    }
    deck().reportPosition(c.position);
    deck().setProcessing(ProcessingState::buffering);
    // 1.5 s of buffering is within the grace time and the 2.5 s reached by the next step is beyond
    // it. Both are far below the 12 s of the ordinary stall, so that rule can't be what restarts
    // the song.
    step(1500ms);
    EXPECT_FALSE(recoveredFor(QStringLiteral("stream starved, file complete"))) << "still within the grace time";
    step(1000ms);
    EXPECT_EQ(recoveredFor(QStringLiteral("stream starved, file complete")), c.restarted);
}

INSTANTIATE_TEST_SUITE_P(
    Starvation, StarvationTest,
    ::testing::Values(StarvationCase{"WholeFile", true, true, Micros(30'000'000), true},
                      StarvationCase{"FileStillGrowing", false, true, Micros(30'000'000), false},
                      StarvationCase{"PastTheSongsEnd", true, true, Micros(181'000'000), false},
                      // Without a known length of its own the song is not judged by
                      // the length the deck reports.
                      StarvationCase{"SongLengthUnknown", true, false, Micros(181'000'000), true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- rebuilds and their lanes

QCoro::Task<void> waitUntilOpen(Completer<Unit> open) { co_await open.wait(); }
// A navigation with no work of its own: queueing it is enough to overtake what waits on the lane.
QCoro::Task<void> doNothing(OperationToken) { co_return; }

// An edit that holds the queue lane until the test opens it, so that the
// work queued behind it can be overtaken while it waits.
Completer<Unit> holdQueueLane(TarloAudioHandler& handler)
{
    // Copies share one state, so completing the returned one wakes the coroutine that waits on the
    // copy held by the lane.
    Completer<Unit> open;
    // A plain lambda that calls a free coroutine. The coroutine's parameter is kept in its own
    // frame, whereas captures of a coroutine lambda would be gone if the lambda were destroyed
    // before it resumed.
    TarloAudioHandlerTestAccess::mainLane(handler).enqueueEdit(
        [open](OperationToken) { return waitUntilOpen(open); });
    return open;
}

TEST_F(StreamRecoveryTest, AStreamRebuildRunsOnTheSeekLaneWhereALaterSeekSupersedesIt)
{
    auto& handler = startStreaming();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {}));
    step(1000ms);
    deck().reportPosition(Micros(30'000'000));
    // With the queue lane held, the rebuild gets as far as the seek lane and then has to wait,
    // which leaves time to supersede it.
    auto gate = holdQueueLane(handler);
    breakStream();
    step(500ms);
    auto& seekLane = TarloAudioHandlerTestAccess::seekLane(handler);
    const auto rebuild = TarloAudioHandlerTestAccess::seek(handler).pendingSeek();
    // The rebuild is registered as a pending seek with a mark of its own. That is why a later seek
    // by the user can displace it like any other seek.
    ASSERT_TRUE(rebuild && rebuild->isRemoteRecovery);
    EXPECT_EQ(seekLane.currentKind(), TarloLaneWorkKind::supersede) << "the rebuild holds the seek lane";

    // From here the list holds what the new seek and the remains of the rebuild do to the deck.
    plan_->calls.clear();
    auto seek = share(handler.seek(Micros(60'000'000)));
    FakePlaybackClock::settle();
    EXPECT_EQ(seekLane.diagnostics().value(QStringLiteral("waiting")).toStringList(),
              QStringList{QStringLiteral("supersede")})
        << "the seek starts once the rebuild it cancelled has stopped";
    gate.complete();
    playOn();
    EXPECT_TRUE(seek.isCompleted());
    EXPECT_TRUE(seekLane.isIdle());
    EXPECT_TRUE(traceOutcomes().isEmpty()) << "a superseded rebuild is no failure and skips nothing";
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
    // A rebuild that had gone on would have loaded a second time. The target is part of the load,
    // so no separate seek is sent to the deck either.
    EXPECT_EQ(plan_->calls.count(QStringLiteral("setAudioSources")), 1) << "loaded once, at the seek target";
    EXPECT_FALSE(plan_->calls.contains(QStringLiteral("seek")));
    // Playing on adds at most 3 s to the target of 60 s, so the position has to lie between 60 and
    // 64 s.
    EXPECT_NEAR(deck().position().count(), 62'000'000, 2'000'000);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
}

// The current-song rebuild waits for its turn on the queue lane; whatever
// overtakes it there makes it stop before it touches the deck or the queue,
// and the caller hears a cancellation, not "nothing rebuilt".
TEST_F(StreamRecoveryTest, ARebuildOvertakenWhileItWaitsForTheQueueLaneIsCancelled)
{
    enum class Overtaken { navigation, callerCancelled, newerSeek };
    const struct {
        const char* name;
        Overtaken by;
    } cases[] = {{"a navigation on the queue lane", Overtaken::navigation},
                 {"the caller cancels", Overtaken::callerCancelled},
                 {"a newer seek", Overtaken::newerSeek}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& handler = startStreaming();
        // A running number gives the ids of each pass a prefix of its own.
        const auto ids = addSongs(3, QStringLiteral("r%1_").arg(run++));
        drive(handler.replaceQueue(ids, {}));
        step(1000ms);
        deck().reportPosition(Micros(30'000'000));
        // Built by hand, as the recovery would do it, so the reload can be called directly and its
        // own result be looked at.
        auto rebuild = std::make_shared<PendingSeek>();
        rebuild->songId = ids[0];
        rebuild->queueIndex = 0;
        rebuild->isRemoteRecovery = true;
        // The reload has to find its own request registered as the current one; the case with a
        // newer seek takes away just that.
        TarloAudioHandlerTestAccess::setPendingSeek(handler, rebuild);
        OperationToken token;
        auto gate = holdQueueLane(handler);
        plan_->calls.clear();
        auto reload = share(TarloAudioHandlerTestAccess::recovery(handler).reloadCurrentSong(Micros(30'000'000), rebuild, token));
        FakePlaybackClock::settle();
        // Not done yet, because the held lane keeps it waiting. Whatever overtakes it now does so
        // before it has touched anything.
        ASSERT_FALSE(reload.isCompleted());
        switch (c.by) {
        case Overtaken::navigation: TarloAudioHandlerTestAccess::mainLane(handler).enqueueNavigate(doNothing); break;
        case Overtaken::callerCancelled: token.cancel(); break;
        case Overtaken::newerSeek:
            // An empty request is enough: what counts is that a different object is registered,
            // not what it asks for.
            TarloAudioHandlerTestAccess::setPendingSeek(handler, std::make_shared<PendingSeek>());
            break;
        }
        gate.complete();
        step(1000ms);
        ASSERT_TRUE(reload.isCompleted());
        // Waiting on the finished task throws its error again. A normal return would tell the
        // caller that there was nothing to rebuild, and it could go on to skip the song.
        EXPECT_THROW(runTask(reload.wait()), OperationCancelledException);
        EXPECT_FALSE(plan_->calls.contains(QStringLiteral("setAudioSources"))) << "the deck is left alone";
        EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
        EXPECT_EQ(windowIds(), ids);
        EXPECT_FALSE(handler.playbackSnapshot().isLoading);
        // The test planted this request, so the test removes it; the engine is not to be disposed
        // of with a seek that nobody will finish.
        TarloAudioHandlerTestAccess::setPendingSeek(handler, nullptr);
        drive(handler_->dispose());
        handler_.reset();
    }
}

TEST_F(StreamRecoveryTest, ACutStreamOfASongQueuedTwiceIsRebuiltWhereItPlayed)
{
    transcodedStreams();
    auto& handler = startStreaming();
    const auto ids = addSongs(3);
    // The first song stands at 0 and at 2, and the queue starts at 2. A lookup by song id from the
    // front would find the wrong copy.
    const QStringList queue{ids[0], ids[1], ids[0], ids[2]};
    drive(handler.replaceQueue(queue, {.startIndex = 2}));
    step(1000ms);
    ASSERT_TRUE(deck().playing());
    ASSERT_EQ(handler.playbackSnapshot().currentIndex, 2);
    deck().reportPosition(Micros(100'000'000));
    step(100ms);
    // The deck moves on to index 3, so the rebuild has to go back by one place and not to the
    // first match of the id.
    deck().completeCurrent();
    FakePlaybackClock::settle();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).prematureEnd().has_value());
    playOn();
    EXPECT_TRUE(recoveredFor(QStringLiteral("premature transcode EOF")));
    const auto snapshot = handler.playbackSnapshot();
    EXPECT_EQ(snapshot.currentSongId, ids[0]);
    EXPECT_EQ(snapshot.currentIndex, 2) << "the copy that was cut, not the first one";
    EXPECT_EQ(snapshot.queueSongIds, queue);
    EXPECT_GE(deck().position(), Micros(99'000'000));
}

// A rebuild whose song cannot be prepared fails before the deck is touched:
// the queue goes back as the deck still holds it, the song first in a window
// of three included.
TEST_F(StreamRecoveryTest, ARebuildWhoseSourceCannotBePreparedLeavesTheWindowAsTheDeckHoldsIt)
{
    auto& handler = startStreaming();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {}));
    step(1000ms);
    deck().reportPosition(Micros(30'000'000));
    // The song is on the deck already; it is the new source for the rebuild that can't be made.
    resolver_.failing = {ids[0]};
    auto rebuild = std::make_shared<PendingSeek>();
    rebuild->songId = ids[0];
    rebuild->queueIndex = 0;
    rebuild->isRemoteRecovery = true;
    TarloAudioHandlerTestAccess::setPendingSeek(handler, rebuild);
    auto reload = share(TarloAudioHandlerTestAccess::recovery(handler).reloadCurrentSong(Micros(30'000'000), rebuild, OperationToken()));
    step(2000ms);
    ASSERT_TRUE(reload.isCompleted());
    // Any error will do here. What matters is that the caller hears of the failure and that the
    // state is put back.
    EXPECT_ANY_THROW(runTask(reload.wait()));
    EXPECT_EQ(TarloAudioHandlerTestAccess::recovery(handler).queueLoadPhase(), QStringLiteral("reload failed"));
    EXPECT_EQ(deck().songIds(), ids);
    // If the window kept the order of a rebuild that did not happen, its indexes would name other
    // songs than the deck plays.
    EXPECT_EQ(windowIds(), deck().songIds()) << "the window names what the deck holds";
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
    EXPECT_FALSE(handler.playbackSnapshot().isLoading);
    TarloAudioHandlerTestAccess::setPendingSeek(handler, nullptr);
}

// A stream waiting for its server belongs to its song: removing that song
// from the queue ends the wait, whether another song or none is current
// afterwards.
TEST_F(StreamRecoveryTest, RemovingTheWaitingSongEndsItsWaitWhateverBecomesCurrent)
{
    const struct {
        const char* name;
        int songs;
        bool songAfter;
    } cases[] = {
        {"another song follows", 2, true},
        {"the queue is left empty", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pass before left the server away, and this one needs it for a normal start.
        reachable_ = true;
        auto& handler = startStreaming();
        const auto ids = addSongs(c.songs, QStringLiteral("w") + QString::number(c.songs) + QStringLiteral("_"));
        drive(handler.replaceQueue(ids, {}));
        FakePlaybackClock::settle();
        deck().reportPosition(Micros(42'000'000));
        reachable_ = false;
        breakStream();
        ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRecovery().has_value());
        ASSERT_EQ(handler.playbackSnapshot().processingState, ProcessingState::buffering);

        // The server stays away, so the wait can't have ended through a good answer: the removal
        // ended it.
        drive(handler.removeQueueItemAt(0));
        // As long as the first retry interval, so a timer left running would have had its chance
        // to bring the wait back.
        step(3000ms);
        EXPECT_EQ(handler.currentQueueItem().has_value(), c.songAfter);
        EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRecovery().has_value());
        EXPECT_NE(handler.playbackSnapshot().processingState, ProcessingState::buffering)
            << "nothing is waiting any more";
        // Winds up the engine so that the next pass can start its own.
        endEngineForNextCase();
    }
}

// ---------------------------------------------------------------- helpers

TEST(RecoveryRules, TransientPlayerErrorCodes)
{
    // Code 1 is transient only when the player is mpv. For 2004 the HTTP status in the message
    // decides: 404 is lasting, 503 is not, and no status at all counts as transient. 2005 is
    // lasting.
    struct Case {
        int code;
        const char* message;
        bool mpv;
        bool transient;
    } cases[] = {
        {1, "", true, true},
        {1, "", false, false},
        {2000, "", false, true},
        {2008, "", false, true},
        {2004, "Source error (HTTP 404)", true, false},
        {2004, "Source error (HTTP 503)", true, true},
        {2004, "Source error", true, true},
        {2005, "", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTransientPlayerErrorCode(c.code, QString::fromUtf8(c.message), c.mpv),
                  c.transient)
            << c.code << " " << c.message;
    }
    // The same rules reached through a caught exception: a player error is judged by its code and
    // message, a timeout is worth a retry, and an unrelated error is not.
    EXPECT_FALSE(isTransientStreamError(
        std::make_exception_ptr(PlayerException(2004, QStringLiteral("(HTTP 404)"))), true));
    EXPECT_TRUE(isTransientStreamError(std::make_exception_ptr(TimeoutException(1000ms)), true));
    EXPECT_FALSE(isTransientStreamError(std::make_exception_ptr(std::runtime_error("x")), true));
}

TEST_F(StreamRecoveryTest, NormalizeIndexSearchesOutwardLowerFirst)
{
    auto& handler = startStreaming();
    addSongs(3);
    // By index: s0 at 0 and 2, s1 at 1 and 4, s2 at 3 and 5. The repeats make the result depend on
    // the index the search starts from.
    drive(handler.replaceQueue(QStringList{"s0", "s1", "s0", "s2", "s1", "s2"}, {}));
    step(1000ms);
    // The start index itself comes first, so a song that is still in its place keeps it although
    // another copy stands nearer the front.
    EXPECT_EQ(TarloAudioHandlerTestAccess::recovery(handler).normalizeIndex(QStringLiteral("s0"), 2), 2);
    EXPECT_EQ(TarloAudioHandlerTestAccess::recovery(handler).normalizeIndex(QStringLiteral("s1"), 3), 4 - 0) << "distance 1: 2 is s0, 4 is s1";
    EXPECT_EQ(TarloAudioHandlerTestAccess::recovery(handler).normalizeIndex(QStringLiteral("s1"), 2), 1) << "ties go to the lower index";
    // A song that is not in the queue gives -1, which callers have to check before they use the
    // result as an index.
    EXPECT_EQ(TarloAudioHandlerTestAccess::recovery(handler).normalizeIndex(QStringLiteral("zz"), 2), -1);
}

TEST(RecoveryRules, WarningLinesScrubStreamCredentialsFromTheError)
{
    const auto error = std::make_exception_ptr(
        std::runtime_error("Failed to open http://127.0.0.1:9/rest/stream.view?u=tester&p=s3cret&t=tok3n&s=salt1"));
    // The given text stays at the front of the line unchanged; the login values in the address
    // quoted by the error must be gone from the rest.
    const QString line = playbackWarning(QStringLiteral("Queue fill failed. "), error);
    EXPECT_TRUE(line.startsWith(QStringLiteral("Queue fill failed. ")));
    EXPECT_FALSE(line.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(line.contains(QStringLiteral("tok3n")));
}

TEST_F(StreamRecoveryTest, RecoveryLogsCarryNoStreamCredentials)
{
    auto& handler = startStreaming();
    drive(handler.replaceQueue(addSongs(2), {}));
    step(1000ms);
    // Makes the rebuild fail, so that warnings and a trace entry are written while the stream
    // address with its login values is in use.
    resolver_.failing = {QStringLiteral("s0")};
    breakStream();
    step(3000ms);
    for (const auto& entry : AppLogger::warningEntries()) {
        EXPECT_FALSE(entry.text.contains(QStringLiteral("s3cret"))) << entry.text.toStdString();
    }
    for (const auto& entry : TarloAudioHandlerTestAccess::recovery(handler).recoveryTrace()) {
        // Iterating over the map yields its values, so every field is checked, whatever its key,
        // including fields added later.
        for (const auto& value : entry) {
            EXPECT_FALSE(value.toString().contains(QStringLiteral("s3cret")));
        }
    }
}

} // namespace
} // namespace tarlo
