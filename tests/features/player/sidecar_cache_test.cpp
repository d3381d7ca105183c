// The sidecar download beside playback, the probes of a partial file and
// the buffer state the engine publishes from them.

#include "playback_engine_fixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <deque>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// Runs the engine's sidecar cache against a fake downloader, a scripted extent probe and a clock
// the tests move by hand. SetUp() wires the fakes in, load() starts the engine on a paused queue,
// and a test then feeds bytes, a completion or a failure to the downloader or emits a deck signal.
// What the cache made of it is read back from the handler's buffer state and diagnostics and
// through TarloAudioHandlerTestAccess. The order of steps matters: fakes and resolver settings are
// in place before start(), and probe answers are queued before the event that triggers the probe.
constexpr Micros seconds(qint64 s) { return Micros(s * 1'000'000); }

// A navigation swaps on the main lane, so the background repair of the
// completed entry waits behind it; the test's swap runs there too.
QCoro::Task<void> swapOnLane(TarloAudioHandler* handler, std::shared_ptr<QString> outcome, QUrl uri,
                             PlaybackQueueItem target, std::function<QCoro::Task<bool>()> swap)
{
    *outcome = co_await TarloAudioHandlerTestAccess::cache(*handler).trySidecarSwap(uri, nullptr, target.id, {}, QStringLiteral("navigate"), target,
                                                std::move(swap));
}

// The fixture owns the directory, the downloader and the probe script, and its base holds the
// engine that uses them. A test that needs several engines points sidecar_ at a downloader of its
// own instead.
class SidecarCacheTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        // A fatal failure in SetUp() keeps the test body from running, so no test builds sidecar
        // paths from an invalid directory.
        ASSERT_TRUE(dir_.isValid());
        resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream"));
        // The name depends on the id alone, so a test can work out where a song's file belongs: s0
        // goes to s0.flac in dir_. The suffix says nothing about the content; one test puts Opus
        // data there.
        resolver_.sidecarFor = [this](const QString& id) { return dir_.filePath(id + QStringLiteral(".flac")); };
        sidecar_ = &downloader_;
        // Stands in for the real extent reader. The path is taken by value and so lives in the
        // coroutine's frame, while the captured this stays in the closure, which has to outlive
        // the call. Nothing is awaited inside, so a probe has its answer without any clock time
        // passing.
        readExtent_ = [this](QString path) -> QCoro::Task<OptMicros> {
            probedPaths_ << path;
            // Stays empty when the script has run out, which the cache sees as a probe without a
            // result. A test that queues too few answers therefore gets failures, not an error.
            OptMicros next;
            if (!extents_.empty()) {
                next = extents_.front();
                extents_.pop_front();
            }
            co_return next;
        };
    }

    // Leaves s0 as the current song, paused, with s1 and s2 behind it by default. Without autoplay
    // the deck does not run on by itself, so buffer changes come from the events a test sends. The
    // reference is to the fixture's handler and ends with it.
    TarloAudioHandler& load(int songs = 3)
    {
        auto& handler = start();
        drive(handler.replaceQueue(addSongs(songs), {.autoPlay = false}));
        settle();
        return handler;
    }

    // Removed with its contents when the fixture is destroyed, so no sidecar is left for the next
    // test to find.
    QTemporaryDir dir_;
    // Makes no progress on its own: bytes, completion and failure come when a test calls
    // receive(), complete() or fail().
    FakeSidecarDownloader downloader_;
    // Answers for the coming probes, taken from the front, one per probe; std::nullopt is an
    // answer too and means that nothing could be read.
    std::deque<OptMicros> extents_;
    // Every path handed to the probe, in order, including those whose probe gave no result. An
    // empty list proves that no probe ran.
    QStringList probedPaths_;
};

// Ten answers walk the chain through growth, failure, reset and exhaustion. The clock moves in
// steps of one retry interval, so each step accounts for one probe.
TEST_F(SidecarCacheTest, ProbesRetryEachSecondUntilFiveResultsWithoutGrowth)
{
    auto& handler = load();
    ASSERT_EQ(downloader_.activeSongId(), QStringLiteral("s0")) << "the streamed current song is fetched beside playback";
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probeCount(), 0) << "nothing to probe before the download runs";

    // One answer per probe: 10 sets the extent, 10 and none make two failures, 25 grows it and
    // resets the count. The next five bring no growth, and 40 is left over for the probe that new
    // bytes trigger.
    extents_ = {seconds(10), seconds(10), std::nullopt, seconds(25), seconds(25), seconds(20),
                std::nullopt, seconds(25), seconds(25), seconds(40)};
    // The first bytes trigger a probe at once; the one-second spacing applies from this probe on.
    downloader_.receive(65536, 0.05);
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probeCount(), 1);
    EXPECT_EQ(probedPaths_.value(0), *downloader_.partPath()) << "the probe reads the temporary file";
    EXPECT_EQ(handler.bufferState().songId, QStringLiteral("s0"));
    EXPECT_EQ(handler.bufferState().bufferedPosition, seconds(10));
    EXPECT_TRUE(TarloAudioHandlerTestAccess::cache(handler).probeRetryPending());

    // Stopping at 999 ms and adding the last one separately pins the interval to exactly 1000 ms.
    clock_->advance(999ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probeCount(), 1) << "not before a second has passed";
    clock_->advance(1ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probeCount(), 2);
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probe()->failures, 1) << "the same extent does not count as growth";
    clock_->advance(1000ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probe()->failures, 2) << "no result counts as a failure";
    clock_->advance(1000ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probe()->failures, 0) << "growth resets the failures";
    EXPECT_EQ(handler.bufferState().bufferedPosition, seconds(25));
    EXPECT_EQ(handler.diagnostics().value(QStringLiteral("cachedPlayableSource")).toString(), QStringLiteral("exact"));

    // 25, 20, none, 25, 25: five results without growth end the chain.
    for (int i = 0; i < 5; ++i) {
        clock_->advance(1000ms);
    }
    // Four probes before the loop and five in it make nine. The failure count started from zero at
    // the fourth, so it now stands at five.
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probeCount(), 9);
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probe()->failures, 5);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::cache(handler).probeRetryPending());
    EXPECT_EQ(handler.bufferState().bufferedPosition, seconds(25)) << "a shorter reading never shrinks the extent";
    // Five more seconds would hold five more probes if the chain had merely slowed down.
    clock_->advance(5000ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probeCount(), 9);

    // New bytes start the chain again.
    downloader_.receive(65536, 0.3);
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probeCount(), 10);
    EXPECT_EQ(handler.bufferState().bufferedPosition, seconds(40));
    // The diagnostics count over the whole song and do not start again with the new chain: nine
    // probes before, one after.
    EXPECT_EQ(handler.diagnostics().value(QStringLiteral("cachedExtentProbes")).toInt(), 10);
}

// All events before the completion happen at the same clock time, so the limit of one probe per
// second is what holds the later ones back.
TEST_F(SidecarCacheTest, AProbeStartsAtMostOncePerSecondAndStopsWhenTheFileIsComplete)
{
    auto& handler = load();
    // The second and third answers are there to be left unused: a surplus probe would take 6 or 7
    // and show in the count.
    extents_ = {seconds(5), seconds(6), seconds(7)};
    downloader_.receive(1000, 0.01);
    downloader_.receive(1000, 0.02);
    // The deck's own buffer report is a probe trigger as well. Its 2 s are kept apart from the
    // probed 5 s, which the next two checks rely on.
    emit deck().bufferedPositionChanged(seconds(2));
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probeCount(), 1) << "events within the same second share one probe";
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).deckBufferedPosition(), seconds(2));

    // The clock has not moved since the first probe, so its retry may still be waiting when the
    // file becomes complete.
    downloader_.complete();
    EXPECT_TRUE(TarloAudioHandlerTestAccess::cache(handler).fullyCachedSongIds().contains(QStringLiteral("s0")));
    // A retry left over from s0 is allowed at this point; one that already belongs to another song
    // is not.
    EXPECT_FALSE(TarloAudioHandlerTestAccess::cache(handler).probeRetryPending() && TarloAudioHandlerTestAccess::cache(handler).probe()->songId != QStringLiteral("s0"));
    // Three intervals pass, enough for a leftover retry to fire and be counted if completion did
    // not stop it.
    clock_->advance(3000ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probeCount(), 1) << "a complete song needs no probe";
    // The full length replaces both the probed 5 s and the deck's 2 s, although no probe measured
    // it.
    EXPECT_EQ(handler.bufferState().bufferedPosition, seconds(180)) << "the whole song is playable";
}

// One Ogg page with its granule position and payload.
QByteArray oggPage(qint64 granule, const QByteArray& payload)
{
    // The length is passed because the literal contains zero bytes: without it QByteArray would
    // stop after the four letters and the later header fields would shift.
    QByteArray page("OggS\0\0", 6);
    // The granule position is a 64-bit little-endian number, so the lowest byte is written first.
    for (int k = 0; k < 8; ++k) {
        page.append(char((granule >> (8 * k)) & 0xFF));
    }
    // Serial number, page sequence and checksum, four bytes each, are left at zero.
    page.append(QByteArray(12, '\0'));
    // The page has one segment, whose length is a single byte. A value of 255 would mean that the
    // packet continues, so the payload has to stay below that; the two used here have 19 and 40
    // bytes.
    page.append(char(1)).append(char(payload.size()));
    return page + payload;
}

// Puts a measurable file exactly where the sidecar belongs while no download runs, then asks for
// the extent in the ways that could tempt the engine to open it.
TEST_F(SidecarCacheTest, TheExtentIsNeverReadFromTheFileOutsideTheProbe)
{
    auto& handler = load();
    ASSERT_EQ(downloader_.activeSongId(), QStringLiteral("s0"));
    // Ends the fetch that load() started, so there is no temporary file left to probe.
    downloader_.fail();
    ASSERT_FALSE(downloader_.activeSongId());
    // Taken after the failure, so the later comparison covers just the time in which the readable
    // file exists.
    const int probes = TarloAudioHandlerTestAccess::cache(handler).probeCount();
    // A readable Opus file of 37.9 s where the song's sidecar goes, written
    // after the current item was taken in: only the probe may measure it,
    // and none runs without a download.
    QByteArray head("OpusHead\x01\x01\0\0\x80\xBB\0\0\0\0\0", 19);
    QFile file(dir_.filePath(QStringLiteral("s0.flac")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Opus counts granules at 48 kHz: 48000 * 379 / 10 is 1,819,200 samples, or 37.9 s.
    // Multiplying first keeps the integer division exact; 379 / 10 alone would give 37.
    file.write(oggPage(0, head) + oggPage(48'000 * 379 / 10, QByteArray(40, 'd')));
    // Closing flushes the data, so a reader that did open the file would find both pages.
    file.close();

    // Asked more than once, so that a read begun by the first call and kept for later would show
    // in the second or third.
    for (int i = 0; i < 3; ++i) {
        const auto [extent, basis] = TarloAudioHandlerTestAccess::seek(handler).playableExtent(QStringLiteral("s0"), seconds(180));
        EXPECT_EQ(basis, QStringLiteral("none"));
        EXPECT_EQ(extent, std::nullopt);
    }
    // During a download this signal would start a probe, as the test above shows. Here it must
    // pass the deck's 3 s on and nothing else.
    emit deck().bufferedPositionChanged(seconds(3));
    EXPECT_EQ(handler.bufferState().bufferedPosition, seconds(3)) << "the deck's own buffer, nothing parsed";
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).probeCount(), probes);
    EXPECT_TRUE(probedPaths_.isEmpty());
}

// Counts publications with a spy: first direct updates, then a deck signal, then a change of song.
TEST_F(SidecarCacheTest, BufferStateIsPublishedOnlyWhenItChangesUnlessForced)
{
    auto& handler = load();
    // Connected after load(), so publications from building the queue are not counted.
    QSignalSpy spy(&handler, &TarloPlaybackHandler::bufferStateChanged);
    const QString s0 = QStringLiteral("s0");

    TarloAudioHandlerTestAccess::cache(handler).updateBufferState(seconds(3), s0);
    TarloAudioHandlerTestAccess::cache(handler).updateBufferState(seconds(3), s0);
    EXPECT_EQ(spy.count(), 1) << "an equal state is not published again";
    // The two empty values are the start and end of the range ahead; the last argument forces the
    // publication.
    TarloAudioHandlerTestAccess::cache(handler).updateBufferState(seconds(3), s0, std::nullopt, std::nullopt, true);
    EXPECT_EQ(spy.count(), 2) << "unless forced";
    // The position stays at 3 s, so the range alone has to make the states differ.
    TarloAudioHandlerTestAccess::cache(handler).updateBufferState(seconds(3), s0, seconds(60), seconds(70));
    EXPECT_EQ(spy.count(), 3) << "another ahead range is another state";

    TarloAudioHandlerTestAccess::cache(handler).updateBufferState(Micros(-4'000'000), s0);
    EXPECT_EQ(handler.bufferState().bufferedPosition, Micros(0)) << "a negative position is published as zero";
    // The signal's argument is checked as well as the stored state, since a listener sees the
    // former.
    EXPECT_EQ(spy.last().at(0).value<PlaybackBufferState>().bufferedPosition, Micros(0));

    emit deck().bufferedPositionChanged(seconds(30));
    // Compares the whole state, so a range ahead left over from the earlier 60 to 70 s would fail
    // here.
    EXPECT_EQ(handler.bufferState(), (PlaybackBufferState{s0, seconds(30), std::nullopt, std::nullopt}));
    const QVariantMap seekBar = handler.diagnostics().value(QStringLiteral("seekBar")).toMap();
    EXPECT_EQ(seekBar.value(QStringLiteral("songId")).toString(), s0);
    EXPECT_EQ(seekBar.value(QStringLiteral("bufferedMs")).toLongLong(), 30'000);

    drive(handler.skipToNext());
    settle();
    ASSERT_EQ(handler.currentQueueItem()->id, QStringLiteral("s1"));
    EXPECT_EQ(handler.bufferState().songId, QStringLiteral("s1"));
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).deckBufferedPosition(), Micros(0)) << "another song starts from zero";
    // The zero state may be followed by others for the same song before settle() returns, so all
    // recorded publications are searched rather than the last one.
    bool sawZeroForNext = false;
    for (const auto& args : spy) {
        const auto state = args.at(0).value<PlaybackBufferState>();
        sawZeroForNext = sawZeroForNext || (state.songId == QStringLiteral("s1") && state.bufferedPosition == Micros(0));
    }
    EXPECT_TRUE(sawZeroForNext);
}

// The cached part and the deck's buffer are two ranges when the stream began at an offset. They
// are published as such while a gap lies between them and as one when they nearly touch.
TEST_F(SidecarCacheTest, TheCachedPartBeforeAnOffsetStartIsDrawnWithTheRangeAhead)
{
    auto& handler = load();
    // A single answer fixes the cached part at 0 to 10 s for the whole test; later probes would
    // find the script empty and cannot move it.
    extents_ = {seconds(10)};
    downloader_.receive(65536, 0.05);
    ASSERT_EQ(handler.bufferState().bufferedPosition, seconds(10));
    // A stream that began at 60 s has buffered up to 75 s.
    TarloAudioHandlerTestAccess::setSeekTargetHint(handler, seconds(60), QStringLiteral("s0"));
    // The deck reports a position in the song, not a length: with a start at 60 s, 75 s means that
    // 15 s are buffered ahead.
    emit deck().bufferedPositionChanged(seconds(75));
    EXPECT_EQ(handler.bufferState(), (PlaybackBufferState{QStringLiteral("s0"), seconds(10), seconds(60), seconds(75)}));
    const QVariantMap d = handler.diagnostics();
    EXPECT_EQ(d.value(QStringLiteral("drawnBufferedPositionMs")).toLongLong(), 10'000);
    EXPECT_EQ(d.value(QStringLiteral("drawnAheadStartMs")).toLongLong(), 60'000);
    EXPECT_EQ(d.value(QStringLiteral("drawnAheadEndMs")).toLongLong(), 75'000);

    // Within 2 s of the cached part the two join into one.
    TarloAudioHandlerTestAccess::setSeekTargetHint(handler, seconds(11), QStringLiteral("s0"));
    emit deck().bufferedPositionChanged(seconds(76));
    // The stream's start at 11 s is 1 s past the cached 10 s, so 0 to 10 and 11 to 76 are drawn as
    // 0 to 76 and the range ahead is empty.
    EXPECT_EQ(handler.bufferState(), (PlaybackBufferState{QStringLiteral("s0"), seconds(76), std::nullopt, std::nullopt}));
    // An invalid QVariant is what a missing key yields, so this tells no range apart from a range
    // that starts at 0 ms.
    EXPECT_FALSE(handler.diagnostics().value(QStringLiteral("drawnAheadStartMs")).isValid());
}

// Follows one downloader through current song, prefetch, failed prefetch, retry and cancellation.
// The list of starts shows each attempt, also those that ended before the check.
TEST_F(SidecarCacheTest, TheNextSongIsFetchedOnlyOnceTheCurrentOneIsOnDisk)
{
    auto& handler = load();
    ASSERT_EQ(downloader_.starts, QStringList{QStringLiteral("s0")});
    // Lets two seconds of timers run; a prefetch begun in that time would appear as a second
    // start.
    clock_->advance(2000ms);
    EXPECT_EQ(downloader_.starts, QStringList{QStringLiteral("s0")}) << "no prefetch while the current song streams";

    downloader_.complete();
    // Completion is recorded in two places, by the cache as a fully cached song and by the
    // recovery part as a completed sidecar. Both have to know s0.
    EXPECT_TRUE(TarloAudioHandlerTestAccess::cache(handler).fullyCachedSongIds().contains(QStringLiteral("s0")));
    EXPECT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).completedSidecars().contains(QStringLiteral("s0")));
    EXPECT_EQ(downloader_.activeSongId(), QStringLiteral("s1")) << "then the next song";
    // The key names the pair of current and next song, so the same next song after another current
    // one has a different key.
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).lastPrefetchKey(), QStringLiteral("s0>s1"));

    // A failed prefetch is not tried again for 30 s.
    downloader_.fail();
    // After the failure the pair is no longer held as the last prefetch but as the retry block,
    // which is what the refresh below runs into.
    EXPECT_FALSE(TarloAudioHandlerTestAccess::cache(handler).lastPrefetchKey());
    ASSERT_TRUE(TarloAudioHandlerTestAccess::cache(handler).prefetchRetryBlock());
    EXPECT_EQ(TarloAudioHandlerTestAccess::cache(handler).prefetchRetryBlock()->first, QStringLiteral("s0>s1"));
    TarloAudioHandlerTestAccess::cache(handler).refreshSidecarCaches();
    // Still the two starts of s0 and s1: a refresh without any time passed must not get round the
    // block.
    EXPECT_EQ(downloader_.starts.size(), 2);
    // Exactly 30 s is enough, so the block ends at its limit and not after it.
    clock_->advance(30'000ms);
    TarloAudioHandlerTestAccess::cache(handler).refreshSidecarCaches();
    EXPECT_EQ(downloader_.starts.size(), 3) << "tried again once the block ran out";
    EXPECT_EQ(downloader_.activeSongId(), QStringLiteral("s1"));

    // Prefetching stops being allowed: the fetched next song is cancelled.
    settings_.sidecarPrefetchAllowed = false;
    // The setting alone does nothing visible here; the refresh reads it and cancels the running
    // fetch.
    TarloAudioHandlerTestAccess::cache(handler).refreshSidecarCaches();
    EXPECT_FALSE(downloader_.activeSongId());
}

// An emptied queue must leave neither a running download nor a buffer state that still names the
// old song.
TEST_F(SidecarCacheTest, ClearingTheQueueCancelsTheDownloadAndForgetsTheSources)
{
    auto& handler = load();
    ASSERT_TRUE(downloader_.activeSongId());
    drive(handler.clearQueue());
    EXPECT_FALSE(downloader_.activeSongId());
    // Compared with a default state, so a leftover song id, position or range would each fail.
    EXPECT_EQ(handler.bufferState(), PlaybackBufferState{}) << "no song: nothing buffered";
}

// Takes trySidecarSwap() through its outcomes in turn on one engine: skipped, timeout, superseded,
// answered, error and complete. The attempts build on each other, since the target's download
// started by one is still there for the next.
TEST_F(SidecarCacheTest, TheSwapBeforeANavigationEndsByItsSidecarsProgress)
{
    auto& handler = load();
    const auto target = TarloAudioHandlerTestAccess::queue(handler).window()[1];
    const QUrl stream = resolver_.streamBase;
    // Counts how often the swap step itself ran. It must stay at zero for every outcome but the
    // last.
    int swaps = 0;
    auto swap = [&swaps]() -> QCoro::Task<bool> {
        ++swaps;
        co_return true;
    };
    // An empty wanted function means that no one revokes the attempt. drive() returns when the
    // task has ended, so the locals captured by reference stay alive as long as they are used.
    auto attempt = [&](QUrl uri, std::optional<PlaybackQueueItem> item, std::function<bool()> wanted = {}) {
        std::function<QCoro::Task<bool>()> step = swap;
        return drive(TarloAudioHandlerTestAccess::cache(handler).trySidecarSwap(uri, nullptr, target.id, wanted, QStringLiteral("navigate"), item, step));
    };

    EXPECT_EQ(attempt(stream, std::nullopt), QStringLiteral("skipped")) << "no sidecar item";
    // The entry already plays from a local file, so there is nothing to swap.
    EXPECT_EQ(attempt(QUrl::fromLocalFile(QStringLiteral("/music/s1.flac")), target), QStringLiteral("skipped"));
    EXPECT_EQ(attempt(stream, TarloAudioHandlerTestAccess::queue(handler).window()[0]), QStringLiteral("skipped")) << "the current entry";

    const qint64 before = clock_->nowMs();
    // The test does not advance the clock itself here; drive() moves it while it waits, which is
    // why the elapsed time can be measured around the call.
    EXPECT_EQ(attempt(stream, target), QStringLiteral("timeout"));
    EXPECT_GE(clock_->nowMs() - before, 60'000) << "no first byte for 60 s";
    EXPECT_EQ(downloader_.activeSongId(), target.id) << "the target's sidecar was started";

    // The download still runs at this point, so it is the wanted function returning false that
    // ends the wait.
    EXPECT_EQ(attempt(stream, target, [] { return false; }), QStringLiteral("superseded"));

    // Bytes arrive but the total is unknown: answered once the guard passed.
    downloader_.receive(4096, 0.1);
    EXPECT_EQ(attempt(stream, target), QStringLiteral("answered"));

    // The download ends without a file.
    downloader_.fail();
    // Emptied so that the check below sees just the start made by the next attempt.
    downloader_.starts.clear();
    // Shared instead of driven, because the test has to fail the download while the attempt is
    // still waiting for it.
    auto failing = share(TarloAudioHandlerTestAccess::cache(handler).trySidecarSwap(stream, nullptr, target.id, {}, QStringLiteral("navigate"), target,
                                                std::function<QCoro::Task<bool>()>(swap)));
    FakePlaybackClock::settle();
    ASSERT_EQ(downloader_.starts, QStringList{target.id});
    downloader_.fail();
    // Gives the waiting attempt some clock time to notice that the download has ended.
    clock_->advance(200ms);
    ASSERT_TRUE(failing.isCompleted());
    EXPECT_EQ(runTask(failing.wait()), QStringLiteral("error"));

    // A file that finishes in time is swapped in.
    auto outcome = std::make_shared<QString>();
    // The lambda is no coroutine itself. It hands copies to swapOnLane(), whose frame keeps them
    // alive after the lambda has returned, and the outcome is shared so that the test can read it
    // once the lane is done.
    LaneAction onLane = [&handler, outcome, stream, target, swap](OperationToken) {
        return swapOnLane(&handler, outcome, stream, target, swap);
    };
    auto finishing = share(TarloAudioHandlerTestAccess::lanes(handler).runQueueEdit(onLane, false));
    FakePlaybackClock::settle();
    // With 150,000 of 200,000 bytes there at 100,000 bytes per second, 50,000 remain, about half a
    // second. That is well within the 5 s for which waiting is worthwhile.
    downloader_.total = 200'000;
    downloader_.throughput = 100'000;
    downloader_.receive(150'000, 0.75);
    // With an unknown total the attempt above ended as answered; the known rest is what keeps this
    // one waiting.
    clock_->advance(3500ms);
    EXPECT_FALSE(finishing.isCompleted()) << "the rest arrives within 5 s: keep waiting";
    downloader_.complete();
    clock_->advance(200ms);
    ASSERT_TRUE(finishing.isCompleted());
    runTask(finishing.wait());
    EXPECT_EQ(*outcome, QStringLiteral("complete"));
    // One call over all attempts: the earlier outcomes left the queue entry alone.
    EXPECT_EQ(swaps, 1);
}

// The same wait seen from outside: a skip starts the target's download, holds the deck back and
// continues on the finished file.
TEST_F(SidecarCacheTest, ANavigationToAStreamedSongPlaysItsFinishedSidecarFile)
{
    auto& handler = start();
    QList<SongsTableData> rows;
    for (const QString& id : addSongs(3, QStringLiteral("x"))) {
        SongsTableData row;
        row.id = id;
        row.title = QStringLiteral("Song ") + id;
        row.duration = 180;
        // With these external rows the skip waits for the target's sidecar, whereas the plain
        // songs of the earlier tests reach s1 without their file being completed.
        row.isExternal = true;
        rows << row;
    }
    drive(handler.replaceQueueWithData(rows, {.autoPlay = false}));
    settle();
    ASSERT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 3);
    ASSERT_EQ(downloader_.activeSongId(), QStringLiteral("x0"));

    // Read before the skip, so that the end of this very navigation can be told by the counter
    // going up.
    const int navigations = TarloAudioHandlerTestAccess::navigation(handler).completed();
    drive(handler.skipToNext());
    // drive() has returned while the navigation is still under way, so the test steps the clock
    // until the fetch shows, for at most 20 * 50 ms = 1 s.
    for (int i = 0; i < 20 && downloader_.activeSongId() != QStringLiteral("x1"); ++i) {
        clock_->advance(50ms);
    }
    ASSERT_EQ(downloader_.activeSongId(), QStringLiteral("x1")) << "the target's sidecar runs before the navigation";
    EXPECT_EQ(deck().currentIndex(), 0) << "the deck waits for the sidecar";
    downloader_.complete();
    // At most 10 s of clock time. If the loop runs out, the assertion after it fails instead of
    // the test hanging.
    for (int i = 0; i < 200 && TarloAudioHandlerTestAccess::navigation(handler).completed() == navigations; ++i) {
        clock_->advance(50ms);
    }
    ASSERT_GT(TarloAudioHandlerTestAccess::navigation(handler).completed(), navigations);
    settle();
    ASSERT_EQ(handler.currentQueueItem()->id, QStringLiteral("x1"));
    EXPECT_EQ(handler.currentQueueItem()->extras.value(QStringLiteral("sourceKind")).toString(), QStringLiteral("file"))
        << "the entry was swapped for its file before it played";
    // The file entry replaces the stream entry; an insertion without a removal would make four.
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 3);
    // Once the entry has become a file, the recovery part no longer lists its sidecar as
    // completed.
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).completedSidecars().contains(QStringLiteral("x1")));
}

// While the target changes from its stream to its finished file, the deck
// stays on the song it plays, muted and repeating it rather than running on,
// and the snapshot shows loading; reaching the target ends the hold.
TEST_F(SidecarCacheTest, ASidecarStartHoldsTheDeckMutedOnItsSongUntilItReachesTheTarget)
{
    auto& handler = start();
    const auto ids = addSongs(3, QStringLiteral("x"));
    // Default options, unlike the other tests here: this one needs a deck that is playing, as the
    // assertion below confirms.
    drive(handler.replaceQueueWithData(queueRows(ids, [](const QString&) { return true; }), {}));
    settle();
    ASSERT_EQ(deck().currentIndex(), 0);
    ASSERT_TRUE(deck().playing());
    // Volume and loop mode are noted before the skip, because the hold changes both and has to
    // give them back.
    const double volume = deck().volume();
    ASSERT_GT(volume, 0.0);
    const LoopMode loop = deck().loopMode();
    // If the deck already repeated one song, the loop check during the hold would prove nothing.
    ASSERT_NE(loop, LoopMode::one);

    const int navigations = TarloAudioHandlerTestAccess::navigation(handler).completed();
    drive(handler.skipToNext());
    for (int i = 0; i < 20 && downloader_.activeSongId() != QStringLiteral("x1"); ++i) {
        clock_->advance(50ms);
    }
    ASSERT_EQ(downloader_.activeSongId(), QStringLiteral("x1"));
    // The deck's writes land.
    settle(200ms);
    EXPECT_EQ(deck().currentIndex(), 0);
    EXPECT_EQ(deck().volume(), 0.0) << "the held song is not heard";
    EXPECT_EQ(deck().loopMode(), LoopMode::one) << "the held song repeats instead of running into the swap";
    EXPECT_EQ(handler.playbackSnapshot().processingState, ProcessingState::loading);
    EXPECT_EQ(handler.playbackSnapshot().loadingSongId, QStringLiteral("x1"));
    // A volume change meanwhile keeps the mute.
    drive(handler.setVolume(0.8));
    // The new volume is kept for later and must not reach the deck now, or the held song would be
    // heard again.
    EXPECT_EQ(deck().volume(), 0.0);

    downloader_.complete();
    for (int i = 0; i < 200 && TarloAudioHandlerTestAccess::navigation(handler).completed() == navigations; ++i) {
        clock_->advance(50ms);
    }
    ASSERT_GT(TarloAudioHandlerTestAccess::navigation(handler).completed(), navigations);
    settle();
    EXPECT_EQ(deck().currentIndex(), 1);
    // The deck's volume scales with the volume set: a deck at 1.0 before the skip is expected at
    // 0.8 now.
    EXPECT_NEAR(deck().volume(), volume * 0.8, 1e-9) << "heard again at the volume set meanwhile";
    EXPECT_EQ(deck().loopMode(), loop);
    EXPECT_FALSE(handler.playbackSnapshot().isLoading);
    EXPECT_EQ(handler.playbackSnapshot().processingState, ProcessingState::ready);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, QStringLiteral("x1"));
}

// The playing song queued a second time further on: its finished file
// replaces the later stream, not the entry that plays.
TEST_F(SidecarCacheTest, AFinishedSidecarReplacesTheLaterCopyOfThePlayingSong)
{
    auto& handler = start();
    const auto ids = addSongs(2);
    // The same song id stands at index 0 and index 2, so an id alone does not tell which entry to
    // replace.
    drive(handler.replaceQueue({ids[0], ids[1], ids[0]}, {.autoPlay = false}));
    settle();
    ASSERT_EQ(downloader_.activeSongId(), ids[0]);
    downloader_.complete();
    settle(500ms);
    ASSERT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), 3);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window()[2].extras.value(QStringLiteral("sourceKind")).toString(), QStringLiteral("file"));
    EXPECT_EQ(deck().currentIndex(), 0) << "the playing entry stays";
    // The deck's list and the engine's window have to change together; a swap done in one of them
    // alone would make them differ.
    EXPECT_EQ(deck().songIds(), windowIds());
}

// The downloader's rate is measured only while a bridged current song is
// fetched and the deck waits for its data with the user wanting to play.
TEST_F(SidecarCacheTest, TheRateIsMeasuredOnlyWhileABridgedSongWaitsForItsData)
{
    // What the downloader is busy with at the moment the deck changes its state.
    enum class Fetch { current, next, none };
    // One combination of conditions and whether the rate should then be measured. The name goes
    // into the trace, so a failing row can be told from the others.
    struct Case {
        const char* name;
        bool bridge;
        bool wantsPlay;
        ProcessingState deck;
        Fetch fetch;
        bool measured;
    };
    // The first row meets every condition and the second does so with the other waiting state.
    // Each later row changes one value of the first, so a failure points to the condition that was
    // ignored.
    const Case cases[] = {
        {"bridged song buffering", true, true, ProcessingState::buffering, Fetch::current, true},
        {"bridged song loading", true, true, ProcessingState::loading, Fetch::current, true},
        {"no bridge", false, true, ProcessingState::buffering, Fetch::current, false},
        {"paused by the user", true, false, ProcessingState::buffering, Fetch::current, false},
        {"deck ready", true, true, ProcessingState::ready, Fetch::current, false},
        {"deck idle", true, true, ProcessingState::idle, Fetch::current, false},
        {"downloader on the next song", true, true, ProcessingState::buffering, Fetch::next, false},
        {"downloader idle", true, true, ProcessingState::buffering, Fetch::none, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids differ from round to round (c0s, c1s and so on), so no song or file name of one
        // round matches in another.
        const QString prefix = QStringLiteral("c%1s").arg(round++);
        // Lives for one round, which is why the engine using it is disposed at the end of the loop
        // body.
        FakeSidecarDownloader downloader;
        sidecar_ = &downloader;
        resolver_.streamBridgeFormat = c.bridge ? std::optional(QStringLiteral("opus")) : std::nullopt;
        auto& handler = start();
        drive(handler.replaceQueue(addSongs(3, prefix), {.autoPlay = false}));
        settle();
        const QString current = handler.currentQueueItem()->id;
        ASSERT_EQ(downloader.activeSongId(), current);
        // Checks the setup: a row without a bridge format by accident would expect no measurement
        // and pass for the wrong reason.
        ASSERT_EQ(PlaybackSeek::hasBridgeFormat(*handler.currentQueueItem()), c.bridge);
        drive(handler.play());
        if (!c.wantsPlay) {
            drive(handler.pause());
        }
        settle(200ms);
        // Starts the next song directly on the downloader, past the cache, so that the active
        // download is no longer the current song's.
        if (c.fetch == Fetch::next) {
            RollingCacheSidecarDownloader::StartRequest request;
            request.songId = TarloAudioHandlerTestAccess::queue(handler).window()[1].id;
            request.targetPath = dir_.filePath(request.songId + QStringLiteral(".flac"));
            runTask(downloader.start(request));
        } else if (c.fetch == Fetch::none) {
            downloader.fail();
        }
        // Set last, since the deck's signal is what makes the engine evaluate the conditions
        // arranged above.
        deck().setProcessing(c.deck);
        EXPECT_EQ(downloader.measuring, c.measured);
        // The engine has to be gone before the downloader leaves its scope and before start()
        // builds the next one.
        runTask(handler_->dispose(), std::chrono::seconds(10));
        handler_.reset();
    }
}

// The switch follows the deck and the transport: it is re-evaluated on
// every deck event and by pause, and stop ends the measurement.
TEST_F(SidecarCacheTest, TheMeasurementFollowsTheDeckAndTheTransport)
{
    // Set before load(), so that the queue items are built with a bridge format.
    resolver_.streamBridgeFormat = QStringLiteral("opus");
    auto& handler = load();
    drive(handler.play());
    settle(200ms);
    ASSERT_EQ(downloader_.activeSongId(), QStringLiteral("s0"));

    deck().setProcessing(ProcessingState::buffering);
    // Read straight after the deck's signal without settling, so the switch has to follow within
    // the signal itself.
    EXPECT_TRUE(downloader_.measuring);
    deck().setProcessing(ProcessingState::ready);
    EXPECT_FALSE(downloader_.measuring) << "the deck plays: the rate no longer matters";
    deck().setProcessing(ProcessingState::loading);
    EXPECT_TRUE(downloader_.measuring);

    // Pausing has to complete without the clock being advanced, so the measurement cannot be ended
    // by a later timer.
    auto pausing = share(handler.pause());
    FakePlaybackClock::settle();
    ASSERT_TRUE(pausing.isCompleted());
    EXPECT_FALSE(downloader_.measuring) << "pause stops it";

    drive(handler.play());
    FakePlaybackClock::settle();
    // The deck is still in the loading state set before the pause; play() alone brings the
    // measurement back.
    EXPECT_TRUE(downloader_.measuring) << "the deck still loads and the user wants to play";
    drive(handler.stop());
    EXPECT_FALSE(downloader_.measuring) << "stop stops it";
}

// A new current item is published once its cache state is its own, and
// before its sidecar download starts.
TEST_F(SidecarCacheTest, ANewCurrentItemIsPublishedWithItsOwnBufferStateBeforeItsSidecarStarts)
{
    auto& handler = start();
    // What a listener could read at the moment the signal arrived: the published item, the song of
    // the buffer state and the running download.
    struct Seen {
        QString item;
        std::optional<QString> bufferSong;
        std::optional<QString> fetching;
    };
    QList<Seen> seen;
    // Connected before the queue is set, so the first item is caught too. The slot runs inside the
    // emission, which is what makes the order of the engine's steps visible.
    QObject::connect(&handler, &TarloPlaybackHandler::currentQueueItemChanged, &handler,
                     [&](const std::optional<PlaybackQueueItem>& item) {
                         // The signal can also carry no item; there is no song to compare then.
                         if (item) {
                             seen << Seen{item->id, handler.bufferState().songId, downloader_.activeSongId()};
                         }
                     });
    drive(handler.replaceQueue(addSongs(3), {.autoPlay = false}));
    settle();
    drive(handler.skipToNext());
    settle();
    ASSERT_FALSE(seen.isEmpty());
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.item.toStdString());
        EXPECT_EQ(s.bufferSong, s.item) << "the buffer state already names the new song";
    }
    // The first publication of s1 is the one that counts, since a later one may rightly see its
    // download running.
    const auto next = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.item == QStringLiteral("s1"); });
    ASSERT_NE(next, seen.end());
    EXPECT_NE(next->fetching, QStringLiteral("s1")) << "its sidecar starts after the item is published";
    // Makes the check before it meaningful: the download does start, just not ahead of the
    // publication.
    EXPECT_EQ(downloader_.activeSongId(), QStringLiteral("s1"));
}

} // namespace
} // namespace tarlo
