/*
 * Drives a TarloAudioHandler over fake decks, a fake clock and a fake stream resolver, and checks
 * what it does with seeks, speed and pitch changes, the equalizer and deck rebuilds. A test first
 * fills resolver_, settings_ and plan_, then starts the handler, loads a queue and issues a
 * command. Time moves only as the test advances the clock, so a command that must be watched
 * midway is started without waiting and then stepped to its end in a bounded loop. Results are
 * read from the deck, the playback snapshot and, through TarloAudioHandlerTestAccess, the latest
 * seek and the recovery trace. The tests near the end check value types and need no handler.
 */
#include "playback_engine_fixture.h"

#include "common/file_system_exception.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// Seek tests share this fixture; SeekPlanTest derives from it to run the same setup over a table
// of cases.
class SeekTest : public PlaybackEngineTest {
protected:
    void step(std::chrono::milliseconds span)
    {
        for (auto left = span; left > 0ms; left -= 25ms) {
            clock_->advance(std::min(left, std::chrono::milliseconds(25)));
        }
    }
    // An index past the end of the trace yields an empty string, because value() falls back to a
    // default entry. A missing entry therefore shows up as a failed comparison and not as an
    // out-of-range access.
    QString outcomeOf(int traceIndex) const
    {
        return TarloAudioHandlerTestAccess::recovery(*handler_).recoveryTrace().value(traceIndex).value(QStringLiteral("outcome")).toString();
    }
    // Three transcoded streams queued paused, the first one then sought to
    // 83.7 s; the seek has ended when this returns.
    TarloAudioHandler& seekIntoTranscodedSong(const QStringList& ids)
    {
        // The resolver is set up before start() and replaceQueue(), so the songs are already
        // resolved as transcoded mp3 streams that accept a start offset when the queue is loaded.
        resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream.view"));
        resolver_.transcodeOffsets = true;
        resolver_.streamMetadata.format = QStringLiteral("mp3");
        resolver_.streamMetadata.transcodingApplied = true;
        auto& handler = start();
        drive(handler.replaceQueue(ids, {.autoPlay = false}));
        settle();
        // Started but not awaited: the seek needs the fake clock to move, and the loop below is
        // what moves it. The loop allows 800 steps of 25 ms, 20 s of fake time, before it gives
        // up.
        auto seek = share(handler.seek(Micros(83'700'000)));
        for (int i = 0; i < 800 && !seek.isCompleted(); ++i) {
            clock_->advance(25ms);
        }
        // EXPECT and not ASSERT, since ASSERT returns without a value and so cannot be used in a
        // function that returns a reference. The caller gets the handler even when the seek did
        // not end.
        EXPECT_TRUE(seek.isCompleted());
        return handler;
    }
};

TEST_F(SeekTest, APausedSeekLandsAndANegativeTargetLandsAtZero)
{
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(2), {.autoPlay = false}));
    settle();
    drive(handler.seek(Micros(90'000'000)), 25ms);
    EXPECT_EQ(deck().position(), Micros(90'000'000));
    // Stops the test here if no seek was recorded, because the next lines dereference the result.
    ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).latestSeek());
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->outcome, QStringLiteral("completed"));
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->phase, SeekPhase::done);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::seek(handler).pendingSeek());
    const auto& entry = TarloAudioHandlerTestAccess::recovery(handler).recoveryTrace().last();
    EXPECT_EQ(entry.value(QStringLiteral("path")).toString(), QStringLiteral("direct"));
    EXPECT_EQ(entry.value(QStringLiteral("requestedPositionMs")).toLongLong(), 90'000);

    // The request for -5 s is clamped, not refused: the deck ends at 0 and the recorded target is
    // 0 too, so the recorded seek holds the clamped value and not the one asked for.
    drive(handler.seek(Micros(-5'000'000)), 25ms);
    EXPECT_EQ(deck().position(), Micros(0));
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->target, Micros(0));
}

TEST_F(SeekTest, WhileASeekIsPendingTheSnapshotCarriesItsTargetAndTheDesiredPlayState)
{
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(2), {}));
    settle();
    ASSERT_TRUE(deck().playing());
    // One deck seek hangs. The retry on the rebuilt deck is answered, which is why the test ends
    // with exactly one recovery attempt.
    plan_->hang[QStringLiteral("seek")] = 1;
    auto seek = share(handler.seek(Micros(60'000'000)));
    FakePlaybackClock::settle();
    // Read before the loop advances the clock, while the hung seek is still open. The snapshot
    // must already show 60 s as the target and still report playing, although the deck has not
    // landed.
    EXPECT_EQ(handler.playbackSnapshot().pendingSeekTarget, Micros(60'000'000));
    EXPECT_TRUE(handler.playbackSnapshot().playing);
    // The hung deck seek times out after 4 s, the decks are rebuilt and the
    // seek is tried once more on the new deck.
    for (int i = 0; i < 400 && !seek.isCompleted(); ++i) {
        // 400 steps of 50 ms give 20 s, enough for the 4 s timeout, the rebuild and the second
        // try.
        clock_->advance(50ms);
        if (deck().position() == Micros(60'000'000) && deck().playing()) {
            // Once a playing deck stands exactly on the target, it is made to report 60.3 s. That
            // is the progress a seek during playback waits for before it counts as landed. After
            // the position has moved off 60 s the condition no longer holds, so the nudge is not
            // repeated.
            deck().reportPosition(deck().position() + Micros(300'000));
        }
    }
    ASSERT_TRUE(seek.isCompleted());
    EXPECT_FALSE(handler.playbackSnapshot().pendingSeekTarget.has_value());
    // At least the first deck and one made by the rebuild.
    EXPECT_GE(decks_.size(), 2);
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->recoveryAttempts, 1);
}

TEST_F(SeekTest, TwoQuickSeeksEndSupersededThenCompletedWithOneTraceEntryEach)
{
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(2), {.autoPlay = false}));
    settle();
    // Loading the queue may already have left entries in the trace, so the two seeks are found
    // relative to this size: the first at index before, the second at before + 1.
    const int before = int(TarloAudioHandlerTestAccess::recovery(handler).recoveryTrace().size());
    auto first = share(handler.seek(Micros(30'000'000)));
    // Issued before the clock moves, so the first seek is still open when the second one replaces
    // it.
    auto second = share(handler.seek(Micros(40'000'000)));
    for (int i = 0; i < 400 && !(first.isCompleted() && second.isCompleted()); ++i) {
        clock_->advance(25ms);
    }
    ASSERT_TRUE(second.isCompleted());
    // Two seeks add exactly two entries. A superseded seek still gets its own entry, and neither
    // seek is logged twice.
    ASSERT_EQ(TarloAudioHandlerTestAccess::recovery(handler).recoveryTrace().size(), before + 2);
    EXPECT_EQ(outcomeOf(before), QStringLiteral("superseded"));
    EXPECT_EQ(outcomeOf(before + 1), QStringLiteral("completed"));
    EXPECT_EQ(deck().position(), Micros(40'000'000));
}

TEST_F(SeekTest, ADeckThatPlaysFiveSecondsOffIsGivenUpAsMissedTarget)
{
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(2), {}));
    settle();
    // The deck answers the seek but keeps playing 5 s away from the target.
    plan_->hang[QStringLiteral("seek")] = 0;
    auto seek = share(handler.seek(Micros(100'000'000)));
    // 40 steps of 25 ms let one second pass, so that the deck has taken the seek before the wrong
    // positions start to arrive.
    for (int i = 0; i < 40; ++i) {
        clock_->advance(25ms);
    }
    // The reports run 105.025 s, 105.05 s and so on, 25 ms more for each 25 ms of clock. The deck
    // thus plays at normal speed, but at least 5 s past the target of 100 s. A deck that stood
    // still would be a different failure from a missed target.
    std::int64_t p = 105'000'000;
    for (int i = 0; i < 400 && !seek.isCompleted(); ++i) {
        p += 25'000;
        deck().reportPosition(Micros(p));
        clock_->advance(25ms);
    }
    ASSERT_TRUE(seek.isCompleted());
    // first() needs a non-empty list, so this check has to stop the test before the reason is
    // read.
    ASSERT_FALSE(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->unsettled.isEmpty());
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->unsettled.first().value(QStringLiteral("reason")).toString(),
              QStringLiteral("missed target"));
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->outcome, QStringLiteral("failed"));
    EXPECT_TRUE(TarloAudioHandlerTestAccess::seek(handler).failureHold()) << "playback still progressed, so it keeps going under the hold";

    // The hold is that song's: the next one is watched again.
    plan_->hang.clear();
    drive(handler.skipToNext());
    settle();
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, 1);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::seek(handler).failureHold());
}

// A seek waits for its landing while its entry leaves: the deck moves on
// to another copy of the same song, or the entry is removed. Either way the
// seek was for the entry left behind and is dropped.
TEST_F(SeekTest, ASeekIsDroppedWhenItsEntryIsLeftOrRemoved)
{
    struct Case {
        const char* name;
        bool remove;
    };
    const Case cases[] = {{"the deck moves to the second copy", false}, {"the entry is removed", true}};
    // Each case passes its own prefix for the song ids, c0- and then c1-, which keeps the songs of
    // the two rounds apart.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& handler = start();
        const auto ids = addSongs(2, QStringLiteral("c%1-").arg(round++));
        // The first song is queued twice in a row on purpose. Leaving entry 0 by either route ends
        // on the second copy, so the current song id does not change, and a seek tracked by song
        // id alone would wrongly survive.
        drive(handler.replaceQueue({ids[0], ids[0], ids[1]}, {}));
        settle();
        ASSERT_EQ(deck().currentIndex(), 0);
        // The deck takes the seek but reports no position from there: the
        // seek waits for its landing.
        auto seek = share(handler.seek(Micros(100'000'000)));
        // Waits until three things hold together: the seek is pending, the deck has received its
        // seek call, and the main lane has no work running. Only then is the seek waiting purely
        // for its landing, the state in which the entry has to go. The wait is capped at 40 steps,
        // one second.
        for (int i = 0; i < 40
                        && !(TarloAudioHandlerTestAccess::seek(handler).pendingSeek() && deck().ownCalls.contains(QStringLiteral("seek"))
                             && TarloAudioHandlerTestAccess::mainLane(handler).isIdle());
             ++i) {
            clock_->advance(25ms);
        }
        ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).pendingSeek());
        ASSERT_TRUE(TarloAudioHandlerTestAccess::mainLane(handler).isIdle());
        ASSERT_EQ(TarloAudioHandlerTestAccess::seek(handler).pendingSeek()->queueIndex, 0);
        // The seek is dropped from pendingSeek() later, so a handle is kept here to read its
        // outcome afterwards.
        const auto seekHandle = TarloAudioHandlerTestAccess::seek(handler).latestSeek();
        if (c.remove) {
            auto removal = share(handler.removeQueueItemAt(0));
            for (int i = 0; i < 200 && !removal.isCompleted(); ++i) {
                clock_->advance(25ms);
            }
            ASSERT_TRUE(removal.isCompleted());
        } else {
            deck().completeCurrent();
            // Only settle() is called here, not advance(): the seek has to be dropped as a result
            // of the deck's move itself, not by a timeout that runs out later.
            for (int i = 0; i < 20 && TarloAudioHandlerTestAccess::seek(handler).pendingSeek(); ++i) {
                FakePlaybackClock::settle();
            }
        }
        EXPECT_FALSE(TarloAudioHandlerTestAccess::seek(handler).pendingSeek())
            << "index " << handler.playbackSnapshot().currentIndex.value_or(-1) << ", deck "
            << deck().currentIndex().value_or(-1) << ", lane idle " << TarloAudioHandlerTestAccess::mainLane(handler).isIdle() << ", loading "
            << handler.playbackSnapshot().isLoading;
        ASSERT_TRUE(seekHandle);
        EXPECT_EQ(seekHandle->outcome, QStringLiteral("superseded"));
        // Holds in both cases, since either way the second copy of the same song is now current.
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
        // Both rounds use the same fixture members, so the engine of this round is ended before
        // the next start() builds another.
        endEngineForNextCase();
    }
}

// The target is cut down to the whole second: 83.7 s gives 83 and 59.5 s of a 60 s song gives 59.
// A result of 0 means no offset at all, as for 0.4 s, while 1.0 s is the smallest target here that
// gives one. A target past the end is held one second below it, so 250 s in a 200 s song gives
// 199.
TEST(SeekRules, TranscodeOffsetsAreWholeSecondsBelowTheEnd)
{
    struct Case {
        double targetSeconds;
        int durationSeconds;
        std::optional<qint64> offsetSeconds;
    } cases[] = {{83.7, 200, 83}, {59.5, 60, 59}, {0.4, 200, std::nullopt}, {250, 200, 199}, {1.0, 200, 1}};
    for (const auto& c : cases) {
        PlaybackQueueItem item;
        item.duration = Micros(qint64(c.durationSeconds) * 1'000'000);
        const auto offset = PlaybackSeek::transcodeOffsetFor(Micros(qint64(c.targetSeconds * 1e6)), item);
        if (c.offsetSeconds) {
            // The offset is dereferenced on the next line, so an empty one has to end the test
            // here.
            ASSERT_TRUE(offset.has_value()) << c.targetSeconds;
            EXPECT_EQ(*offset, Micros(*c.offsetSeconds * 1'000'000)) << c.targetSeconds;
        } else {
            EXPECT_FALSE(offset.has_value()) << c.targetSeconds;
        }
    }
}

struct PlanCase {
    // Also becomes the last part of the test's name, so it must be unique within the suite and
    // made of letters and digits, without spaces.
    const char* name;
    const char* format;
    bool transcoded;
    bool fastSeeking;
    Micros target;
    SeekPlan plan;
};

class SeekPlanTest : public SeekTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(SeekPlanTest, ThePlanFollowsTheSourceAndTheSettings)
{
    resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream.view"));
    resolver_.transcodeOffsets = true;
    resolver_.streamMetadata.format = QString::fromUtf8(GetParam().format);
    resolver_.streamMetadata.transcodingApplied = GetParam().transcoded;
    settings_.fastSeekingEnabled = GetParam().fastSeeking;
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(2), {.autoPlay = false}));
    settle();
    // s0 is the current song, the first one addSongs() made. Comparing the names of the plans
    // makes a failure print a readable word instead of a bare enum value.
    EXPECT_EQ(seekPlanName(TarloAudioHandlerTestAccess::seek(handler).chooseSeekPlan(GetParam().target, QStringLiteral("s0"))),
              seekPlanName(GetParam().plan));
    // For a song other than the current one the plan is native, whatever the stream or the
    // settings say.
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).chooseSeekPlan(GetParam().target, QStringLiteral("other")), SeekPlan::native);
}

// The first two rows differ only in the target: 83.7 s leaves 83 whole seconds to start at, while
// 0.4 s leaves none and falls back to native. The two flac rows differ only in the fast seeking
// setting, which decides between the bridge and a native seek. The last row shows that an mp3 that
// is not transcoded stays native even with fast seeking on.
INSTANTIATE_TEST_SUITE_P(
    Plans, SeekPlanTest,
    ::testing::Values(PlanCase{"TranscodedDirectStream", "mp3", true, true, Micros(83'700'000), SeekPlan::offset},
                      PlanCase{"TranscodedNearTheStart", "mp3", true, true, Micros(400'000), SeekPlan::native},
                      PlanCase{"LosslessBeyondTheCache", "flac", false, true, Micros(60'000'000),
                               SeekPlan::bridgeAfterGuard},
                      PlanCase{"LosslessWithFastSeekingOff", "flac", false, false, Micros(60'000'000),
                               SeekPlan::native},
                      PlanCase{"LossyDirectStream", "mp3", false, true, Micros(60'000'000), SeekPlan::native}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a bit rate from the stream, the sidecar's speed is judged against
// the song's own: 800 kbit/s is slow for the 1000 kbit/s guess but not for a
// 320 kbit/s song, which then tries a short native seek before the bridge.
TEST_F(SeekTest, ASidecarIsSlowOnlyAgainstTheSongsOwnBitRate)
{
    QTemporaryDir dir;
    FakeSidecarDownloader downloader;
    // The handler gets a pointer to a local object, and the resolver's function refers to the
    // local directory. Both locals die with the test body while handler_ is a member of the
    // fixture, hence the explicit dispose and reset at the end.
    sidecar_ = &downloader;
    resolver_.sidecarFor = [&dir](const QString& id) { return dir.filePath(id + QStringLiteral(".flac")); };
    resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream.view"));
    resolver_.transcodeOffsets = true;
    resolver_.streamMetadata.format = QStringLiteral("flac");
    settings_.fastSeekingEnabled = true;
    const auto ids = addSongs(2);
    // Gives s0 its own bit rate before the engine starts; the stream supplies none, so this is the
    // figure the sidecar's speed is judged by.
    runTask(db_->write([](Connection& c) {
        executeStatement(c, QStringLiteral("UPDATE songs SET bit_rate = 320 WHERE id = 's0'"), {});
        return 0;
    }));
    auto& handler = start();
    drive(handler.replaceQueue(ids, {.autoPlay = false}));
    settle();
    // Guards the premise: with a bit rate known from the stream, the song's own would not be
    // consulted and the checks below would prove nothing.
    ASSERT_FALSE(handler.currentQueueItem()->extras.value(QStringLiteral("resolvedBitRate")).toDouble() > 0);
    // The handler may already have started the download for s0. It is started by hand only if not,
    // because the speed counts only for a sidecar that is fetching the current song.
    if (downloader.activeSongId() != QStringLiteral("s0")) {
        RollingCacheSidecarDownloader::StartRequest request;
        request.songId = QStringLiteral("s0");
        request.targetPath = dir.filePath(QStringLiteral("s0.flac"));
        runTask(downloader.start(request));
    }
    // In bytes per second: 100,000 is 800 kbit/s, 2.5 times the song's 320 kbit/s, and fast enough
    // for a guarded native try first.
    downloader.throughput = 100'000;
    EXPECT_EQ(seekPlanName(TarloAudioHandlerTestAccess::seek(handler).chooseSeekPlan(Micros(60'000'000), QStringLiteral("s0"))),
              seekPlanName(SeekPlan::bridgeAfterGuard));
    // 50,000 bytes per second is 400 kbit/s, only 1.25 times the song's rate. That counts as slow
    // although it is above the rate itself, so the plan goes straight to the bridge.
    downloader.throughput = 50'000;
    EXPECT_EQ(seekPlanName(TarloAudioHandlerTestAccess::seek(handler).chooseSeekPlan(Micros(60'000'000), QStringLiteral("s0"))),
              seekPlanName(SeekPlan::bridge));
    // Must happen before the downloader and the directory go out of scope, since the handler still
    // refers to both.
    runTask(handler_->dispose(), std::chrono::seconds(10));
    handler_.reset();
}

TEST_F(SeekTest, ATranscodedStreamRestartsAtTheWholeSecondOffset)
{
    const auto ids = addSongs(3);
    auto& handler = seekIntoTranscodedSong(ids);
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->path, QStringLiteral("transcodeOffset"));
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->outcome, QStringLiteral("completed"));
    const auto item = handler.currentQueueItem();
    ASSERT_TRUE(item.has_value());
    // The stream begins at 83 s, the whole second below the requested 83.7 s. The item carries
    // this offset because positions in the new stream count from its own start.
    EXPECT_EQ(item->extras.value(QStringLiteral("positionOffsetMs")).toLongLong(), 83'000);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids) << "the queue is filled back around the rebuilt song";
}

// Restarting an entry that began at a transcode offset starts it from 0
// through the seek path, not from the offset the deck's stream begins at.
TEST_F(SeekTest, RestartingAnEntryThatBeganAtAnOffsetSeeksToZero)
{
    const auto ids = addSongs(3);
    auto& handler = seekIntoTranscodedSong(ids);
    ASSERT_EQ(handler.currentQueueItem()->extras.value(QStringLiteral("positionOffsetMs")).toLongLong(), 83'000);
    // The earlier seek already left a latestSeek(), so only a higher generation proves that the
    // skip below made a new one.
    const int seeksBefore = TarloAudioHandlerTestAccess::seek(handler).latestSeek()->generation;

    // Entry 0 is the current one, so this skip is a restart and not a change of song.
    drive(handler.skipToQueueItem(0));
    ASSERT_GT(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->generation, seeksBefore) << "the restart is a seek";
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->target, Micros(0));
    // The restarted song plays on.
    for (int i = 0; i < 800 && TarloAudioHandlerTestAccess::seek(handler).pendingSeek(); ++i) {
        clock_->advance(25ms);
        if (deck().playing() && deck().processingState() == ProcessingState::ready) {
            // The deck's position is moved on by hand, 25 ms for each 25 ms step. The seek needs
            // to see this progress to complete, as the restarted song is playing.
            deck().reportPosition(deck().position() + 25ms);
        }
    }
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->outcome, QStringLiteral("completed"));
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
    // Reads as 0 when the key is missing as well, so either form of an item without an offset
    // passes.
    EXPECT_EQ(handler.currentQueueItem()->extras.value(QStringLiteral("positionOffsetMs")).toLongLong(), 0);
    EXPECT_LT(handler.playbackSnapshot().position, Micros(5'000'000));
}

// ---------------------------------------------------------------- local extent

TEST_F(SeekTest, TheExtentOfALocalFileIsItsDurationAndAStreamWithoutCacheHasNone)
{
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(1), {.autoPlay = false}));
    settle();
    // The first value is how far the song can be played, the second says what that rests on. A
    // local file can be played to its end, so the whole 180 s come back, marked full.
    const auto [extent, basis] = TarloAudioHandlerTestAccess::seek(handler).playableExtent(QStringLiteral("s0"), Micros(180'000'000));
    EXPECT_EQ(extent, Micros(180'000'000));
    EXPECT_EQ(basis, QStringLiteral("full"));
    // No extent is claimed for a song that is not the current one, nor, on the next line, for a
    // duration of zero.
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).playableExtent(QStringLiteral("other"), Micros(1)).second, QStringLiteral("none"));
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).playableExtent(QStringLiteral("s0"), Micros(0)).second, QStringLiteral("none"));
}

// A cache file that is simply not there yet is no error; one whose existence
// cannot be checked at all is, and must not pass for "not cached".
TEST_F(SeekTest, ACacheFileWhoseExistenceCannotBeCheckedIsAFileSystemError)
{
    QTemporaryDir dir;
    resolver_.sidecarFor = [&dir](const QString& id) { return dir.filePath(id + QStringLiteral(".flac")); };
    resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream.view"));
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(1), {.autoPlay = false}));
    settle();
    const QString path = dir.filePath(QStringLiteral("s0.flac"));
    // Makes sure the item points at the very path that is broken below; otherwise the later check
    // would look at some other file, or at none.
    ASSERT_EQ(handler.currentQueueItem()->extras.value(QStringLiteral("sidecarCacheFilePath")).toString(), path);
    // The seek is made by hand and installed as the pending one, so the switch to the cache file
    // can be called directly without running a whole seek.
    auto seek = std::make_shared<PendingSeek>();
    seek->songId = QStringLiteral("s0");
    TarloAudioHandlerTestAccess::setPendingSeek(handler, seek);

    // Nothing exists at the path yet: the answer is a plain false, without an exception.
    EXPECT_FALSE(runTask(TarloAudioHandlerTestAccess::switchToCompletedCacheFile(handler, Micros(1'000'000), seek)));

    // A link to itself: the check fails with a loop, not with "no such file".
    ASSERT_TRUE(QFile::link(path, path));
    try {
        runTask(TarloAudioHandlerTestAccess::switchToCompletedCacheFile(handler, Micros(1'000'000), seek));
        // Reached only if the call returned normally, that is, if the error was swallowed.
        ADD_FAILURE() << "a failing existence check was taken for a missing file";
    } catch (const FileSystemException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot check existence of file"));
        EXPECT_EQ(e.path(), path);
        ASSERT_TRUE(e.osError().has_value());
        EXPECT_EQ(e.osError()->code, ELOOP);
    }
    // Takes the handmade seek out again, so the handler is not torn down with a pending seek it
    // never started.
    TarloAudioHandlerTestAccess::setPendingSeek(handler, nullptr);
}

// ---------------------------------------------------------------- speed, pitch, equalizer

class AdjustmentsTest : public PlaybackEngineTest {
protected:
    // Builds the handler with the chosen backend and waits until it is ready. The new handler
    // replaces the one in handler_, so a test that needs two disposes of the first before calling
    // this again.
    TarloAudioHandler& startOn(bool mpv)
    {
        auto in = inputs();
        in.mpvBackend = mpv;
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready());
        return *handler_;
    }
    // Runs the call to its end and returns the message of the exception it threw, or an empty
    // string if it succeeded. A call that wrongly succeeds therefore fails the comparison with the
    // expected message.
    template <typename F>
    QString failureOf(F&& call)
    {
        try {
            drive(call());
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

TEST_F(AdjustmentsTest, ALockedSpeedSetsThePitchRatioOnBothDecks)
{
    // Crossfade is what brings the second deck into being, so it has to be on before the handler
    // starts.
    settings_.crossfadeEnabled = true;
    auto& handler = startOn(true);
    QSignalSpy published(&handler, &TarloPlaybackHandler::playbackAdjustmentsChanged);
    // Speed 1.5 with the pitch locked to it: the semitone value of 0 is ignored and both decks get
    // the pitch ratio 1.5.
    drive(handler.setPlaybackAdjustments({1.5, 0.0, true}));
    for (PlaybackDeck* deck : {handler.mainDeck(), handler.secondDeck()}) {
        auto* fake = static_cast<FakeDeck*>(deck);
        EXPECT_DOUBLE_EQ(fake->speed_, 1.5);
        EXPECT_DOUBLE_EQ(fake->pitch_, 1.5);
    }
    EXPECT_EQ(handler.playbackAdjustments(), (PlaybackAdjustments{1.5, 0.0, true}));
    // One change is published once, although two decks were set.
    EXPECT_EQ(published.count(), 1);
}

TEST_F(AdjustmentsTest, WithoutPitchSupportALockOrAPitchIsRefused)
{
    auto& handler = startOn(false);
    EXPECT_EQ(failureOf([&] { return handler.setPlaybackAdjustments({1.5, 0.0, true}); }),
              QStringLiteral("Unsupported speed/pitch adjustment"));
    EXPECT_EQ(failureOf([&] { return handler.setPlaybackAdjustments({1.0, 2.0, false}); }),
              QStringLiteral("Unsupported speed/pitch adjustment"));
    drive(handler.setSpeed(1.25));
    EXPECT_DOUBLE_EQ(deck().speed_, 1.25);
    // The refused requests and the plain speed change alike must not reach a deck's setPitch,
    // which this backend does not support.
    EXPECT_FALSE(plan_->calls.contains(QStringLiteral("setPitch")));
}

TEST_F(AdjustmentsTest, ADeckThatRefusesIsRolledBackAndTheValueStays)
{
    settings_.crossfadeEnabled = true;
    auto& handler = startOn(true);
    drive(handler.setSpeed(1.2));
    // Created after the change to 1.2, so a count of 0 speaks only for the change that fails.
    QSignalSpy published(&handler, &TarloPlaybackHandler::playbackAdjustmentsChanged);
    auto* second = static_cast<FakeDeck*>(handler.secondDeck());
    // Only the second deck refuses. The main deck has accepted the new speed by then, which makes
    // a rollback necessary.
    second->failHere.insert(QStringLiteral("setSpeed"));
    EXPECT_EQ(failureOf([&] { return handler.setSpeed(2.0); }), QStringLiteral("deck setSpeed failed"));
    EXPECT_DOUBLE_EQ(handler.playbackAdjustments().speed, 1.2);
    EXPECT_DOUBLE_EQ(deck().speed_, 1.2) << "the main deck had taken 2.0 and is rolled back";
    EXPECT_DOUBLE_EQ(second->speed_, 1.2);
    EXPECT_EQ(published.count(), 0);
}

TEST_F(AdjustmentsTest, QuickChangesApplyInOrderEachFromWhatTheLastLeft)
{
    auto& handler = startOn(true);
    auto first = share(handler.setPlaybackAdjustments({1.0, 3.0, false}));
    // Started while the first change is still open. It must take the pitch of 3 semitones from the
    // first one's result; had it read the settings when it was called, it would end with a pitch
    // of 0.
    auto second = share(handler.setSpeed(1.3));
    for (int i = 0; i < 50 && !second.isCompleted(); ++i) {
        clock_->advance(50ms);
    }
    runTask(first.wait());
    runTask(second.wait());
    EXPECT_EQ(handler.playbackAdjustments(), (PlaybackAdjustments{1.3, 3.0, false}));
    EXPECT_DOUBLE_EQ(deck().speed_, 1.3);
    // Three semitones up is the ratio 2^(3/12), about 1.189.
    EXPECT_NEAR(deck().pitch_, std::pow(2.0, 3.0 / 12.0), 1e-12);
}

TEST_F(AdjustmentsTest, TheEqualizerAppliesOnLibmpvAndIsRefusedElsewhere)
{
    auto& mpv = startOn(true);
    QSignalSpy states(&mpv, &TarloPlaybackHandler::equalizerStateChanged);
    auto config = EqConfiguration::forMode();
    config.enabled = true;
    // Index 2 is the 1000 Hz band of the five in the simple mode.
    config.filters[2].gainDb = 4;
    drive(mpv.applyEqualizer(config));
    EXPECT_EQ(TarloAudioHandlerTestAccess::equalizer(mpv).configuration(), config);
    EXPECT_TRUE(mpv.equalizerApplicationState().configuration.enabled);
    EXPECT_EQ(mpv.equalizerApplicationState().sampleRate, 48000);
    EXPECT_EQ(deck().equalizer_, config.toMessage());
    EXPECT_GE(states.count(), 1);
    // The first handler is shut down before the second is built; the references mpv and deck()
    // gave out are not used after this point.
    runTask(handler_->dispose());
    handler_.reset();

    auto& other = startOn(false);
    const auto before = other.equalizerApplicationState();
    EXPECT_FALSE(other.equalizerCapabilities().supported);
    EXPECT_EQ(other.equalizerCapabilities().unavailableReason,
              QStringLiteral("Equalizer is unavailable with the current audio engine."));
    EXPECT_EQ(failureOf([&] { return other.applyEqualizer(config); }),
              QStringLiteral("Unsupported equalizer configuration"));
    // A refused configuration leaves the published state exactly as it was.
    EXPECT_EQ(other.equalizerApplicationState(), before);
}

// A registered audio platform that makes no players: only its identity matters.
class IdlePlatform : public AudioPlatform {
public:
    QCoro::Task<AudioPlayerPlatform*> init(InitRequest) override
    {
        throw std::runtime_error("no players here");
        // Never runs, but the co_return makes the function a coroutine. The exception is therefore
        // stored in the task and surfaces when it is awaited, not at the call.
        co_return nullptr;
    }
    QCoro::Task<void> disposePlayer(DisposePlayerRequest) override { co_return; }
    QCoro::Task<void> disposeAllPlayers() override { co_return; }
};

TEST_F(AdjustmentsTest, TheEqualizerIsOfferedOnlyWhileTheEnginesPlatformIsStillRegistered)
{
    auto built = std::make_shared<IdlePlatform>();
    // Registered before the handler is built, since the handler compares the platform registered
    // later with the one it started under.
    AudioPlatform::setInstance(built);
    auto& handler = startOn(true);
    ASSERT_TRUE(handler.equalizerCapabilities().supported);
    auto config = EqConfiguration::forMode();
    config.enabled = true;
    config.filters[1].gainDb = 3;

    struct Case {
        const char* name;
        std::shared_ptr<AudioPlatform> registered;
        bool supported;
    };
    // The order matters: the last case puts the first platform back and expects support to return,
    // so the answer has to be worked out on each query and not remembered from a failure. Another
    // object of the same class does not count, since what is compared is identity.
    const Case cases[] = {
        {"another platform took its place", std::make_shared<IdlePlatform>(), false},
        {"no platform is registered", nullptr, false},
        {"its own platform is back", built, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioPlatform::setInstance(c.registered);
        const auto capabilities = handler.equalizerCapabilities();
        EXPECT_EQ(capabilities.supported, c.supported);
        if (c.supported) {
            EXPECT_EQ(capabilities.unavailableReason, std::nullopt);
            EXPECT_EQ(failureOf([&] { return handler.applyEqualizer(config); }), QString());
            EXPECT_EQ(TarloAudioHandlerTestAccess::equalizer(handler).configuration(), config);
        } else {
            EXPECT_EQ(capabilities.unavailableReason,
                      QStringLiteral("Equalizer is unavailable with the current audio engine."));
            const auto before = handler.equalizerApplicationState();
            EXPECT_EQ(failureOf([&] { return handler.applyEqualizer(config); }),
                      QStringLiteral("Unsupported equalizer configuration"));
            EXPECT_EQ(handler.equalizerApplicationState(), before);
        }
    }
    runTask(handler_->dispose());
    handler_.reset();
    // The registration is global and would otherwise carry over into later tests in the same
    // process.
    AudioPlatform::setInstance(nullptr);
}

TEST_F(AdjustmentsTest, AReloadOnCellularTurnsGaplessOffAndReappliesTheSettings)
{
    auto& handler = startOn(true);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::crossfade(handler).effectiveGapless());
    // Gapless is switched on in the settings and crossfade off, so that the cellular connection is
    // the one thing left that can turn gapless playback off.
    settings_.onCellular = true;
    settings_.gapless = true;
    settings_.crossfadeEnabled = false;
    settings_.adjustments = {0.8, 0.0, false};
    drive(handler.reloadPlaybackSettings());
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(handler).effectiveGapless());
    EXPECT_DOUBLE_EQ(deck().speed_, 0.8);
    settings_.crossfadeEnabled = true;
    drive(handler.reloadPlaybackSettings());
    EXPECT_NE(handler.secondDeck(), nullptr) << "crossfade on makes the second deck";
}

// ---------------------------------------------------------------- deck rebuilds

TEST_F(SeekTest, AHungDeckSeekRebuildsTheDecksAndReloadsTheQueueAroundTheCurrentSong)
{
    auto& handler = start();
    const auto ids = addSongs(100);
    // Starting in the middle puts songs on both sides of the current one, so the rebuild has to
    // restore both.
    drive(handler.replaceQueue(ids, {.autoPlay = false, .startIndex = 50}));
    settle();
    ASSERT_EQ(windowIds(), ids);
    // Repeat, volume and speed are changed from their defaults, so that a new deck that was not
    // given them again would show it.
    drive(handler.setRepeatMode(RepeatModeValue::all));
    drive(handler.setVolume(0.6));
    drive(handler.setSpeed(1.1));
    const int decksBefore = int(decks_.size());
    plan_->hang[QStringLiteral("seek")] = 1;
    drive(handler.seek(Micros(10'000'000)), 25ms);
    EXPECT_GT(decks_.size(), decksBefore);
    // 33 songs ahead of the current one stay on the deck, the rest waits.
    EXPECT_EQ(windowIds(), ids.mid(0, 83));
    QStringList tail;
    for (const auto& e : TarloAudioHandlerTestAccess::queue(handler).tail().items()) {
        tail << e.songId;
    }
    EXPECT_EQ(tail, ids.mid(83));
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[50]);
    // Repeat stays on; the deck itself does not loop while songs wait outside it.
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(handler).loopMode(), LoopMode::all);
    EXPECT_EQ(deck().loopMode(), LoopMode::off);
    EXPECT_DOUBLE_EQ(deck().speed_, 1.1);
    EXPECT_DOUBLE_EQ(deck().volume(), handler.currentDeckVolume());
    EXPECT_EQ(deck().position(), Micros(10'000'000)) << "the seek is carried out on the new deck";
}

TEST_F(SeekTest, ARebuildWithoutTheSongsRowLeavesTheQueueAlone)
{
    resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream.view"));
    resolver_.transcodeOffsets = true;
    resolver_.streamMetadata.transcodingApplied = true;
    auto& handler = start();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {.autoPlay = false}));
    settle();
    // The row goes only after the queue is loaded, so s2 is still queued but can no longer be
    // looked up. A seek to 83.7 s would otherwise restart the stream at an offset and fill the
    // queue again around it; here it has to take another path and not lose an entry.
    runTask(db_->write([](Connection& c) {
        executeStatement(c, QStringLiteral("DELETE FROM songs WHERE id = ?"), {QStringLiteral("s2")});
        return 0;
    }));
    drive(handler.seek(Micros(83'700'000)), 25ms);
    EXPECT_EQ(windowIds(), ids) << "the queue is untouched";
    EXPECT_NE(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->path, QStringLiteral("transcodeOffset"));
}

// ---------------------------------------------------------------- the value types

TEST(PlaybackAdjustmentsRules, CopyValidityAndCapabilities)
{
    const PlaybackAdjustments locked{2.0, 0.0, true};
    // Releasing the lock keeps the sound as it was: a locked speed of 2.0 had doubled the pitch,
    // which is 12 semitones once the pitch stands on its own.
    EXPECT_NEAR(locked.copyWith(std::nullopt, std::nullopt, false).pitchSemitones, 12.0, 1e-12);
    // Under a lock the semitones have no effect, so two values that differ only there are equal.
    EXPECT_EQ((PlaybackAdjustments{1.5, 1.0, true}), (PlaybackAdjustments{1.5, -3.0, true}));
    // The tolerance lies between these two differences, 5e-10 and 2e-9.
    EXPECT_TRUE((PlaybackAdjustments{1.0}).approximatelyEquals({1.0 + 5e-10}));
    EXPECT_FALSE((PlaybackAdjustments{1.0}).approximatelyEquals({1.0 + 2e-9}));
    for (double bad : {0.0, -1.0, double(INFINITY), double(NAN)}) {
        EXPECT_FALSE((PlaybackAdjustments{bad}).isValid()) << bad;
    }
    EXPECT_FALSE((PlaybackAdjustments{1.0, NAN}).isValid());
    const auto none = PlaybackAdjustmentCapabilities::forBackend(false);
    EXPECT_TRUE((PlaybackAdjustments{1.25}).isSupportedBy(none));
    EXPECT_FALSE((PlaybackAdjustments{1.25, 1.0}).isSupportedBy(none));
    EXPECT_FALSE((PlaybackAdjustments{1.25, 0.0, true}).isSupportedBy(none));
    const auto mpv = PlaybackAdjustmentCapabilities::forBackend(true);
    // The limit applies to the pitch ratio: 79.7 semitones is about 99.9 and passes, 79.8 is about
    // 100.4 and does not.
    EXPECT_TRUE((PlaybackAdjustments{1.0, 79.7}).isSupportedBy(mpv));
    EXPECT_FALSE((PlaybackAdjustments{1.0, 79.8}).isSupportedBy(mpv));
    // A locked speed is also the pitch ratio, so 0.005 is refused for its pitch although the
    // semitones are 0.
    EXPECT_FALSE((PlaybackAdjustments{0.005, 0.0, true}).isSupportedBy(mpv));
    // The tempo ratio is what remains of the speed after the pitch: 1.5 / 1.5 = 1.
    EXPECT_NEAR((PlaybackAdjustments{1.5, 0.0, true}).tempoRatio(), 1.0, 1e-12);
}

TEST(EqConfigurationRules, TheSimpleModeHasFiveFlatBands)
{
    const auto simple = EqConfiguration::forMode();
    ASSERT_EQ(simple.filters.size(), 5);
    QList<double> frequencies;
    for (const auto& f : simple.filters) {
        frequencies << f.frequencyHz;
        EXPECT_EQ(f.gainDb, 0);
    }
    EXPECT_EQ(frequencies, (QList<double>{63, 250, 1000, 4000, 16000}));
    EXPECT_TRUE(simple.isValid());
    // Changed on a copy, so simple stays valid for the last check.
    auto loud = simple;
    loud.preampDb = 40;
    EXPECT_FALSE(loud.isValid());
    EXPECT_TRUE(simple.withEnabled(true).toMessage().enabled);
}

} // namespace
} // namespace tarlo
