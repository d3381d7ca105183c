/*
 * Runs the instant mix against a recording queue, a clock moved by hand and server answers that
 * each test supplies, so refills, retries and timeouts need no real waiting. A start asks for 50
 * songs, and the tests then play the engine's part by passing queue snapshots to the notifier,
 * which decides from them whether to refill or stop. The coordinator is real, so its phase, retry
 * count and error category are checked next to the notifier's own state. The last test covers the
 * preparation of the seed on its own.
 */
#include <gtest/gtest.h>

#include "api/subsonic_exception.h"
#include "common/completer.h"
#include "features/mixes/data/instant_mix_notifier.h"
#include "support/fake_playback_clock.h"
#include "support/recording_mix_queue.h"
#include "support/task_runner.h"

#include <deque>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::FakePlaybackClock;
using test::RecordingMixQueue;
using test::runTask;

Song songNamed(const QString& id)
{
    Song song;
    song.id = id;
    song.title = id;
    return song;
}

// Ids are the prefix and a running number: prefix m1- and count 50 give m1-0 to m1-49. The tests
// rely on this to name the song playing.
QList<Song> mixSongs(const QString& prefix, int count)
{
    QList<Song> songs;
    for (int i = 0; i < count; ++i) {
        songs.append(songNamed(QStringLiteral("%1%2").arg(prefix).arg(i)));
    }
    return songs;
}

RecommendationBatch batchOf(QList<Song> songs, RecommendationIssue issue = RecommendationIssue::none)
{
    return RecommendationBatch{std::move(songs), RecommendationSource::server, issue};
}

// The members are public because the failure cases reach them through an InstantMixTest reference,
// which protected access from a derived test class would not allow.
class InstantMixTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The queue the listener had before the mix: old2 playing, at index 1. A start that fails
        // after replacing it has to bring back exactly this.
        queue_.snapshot.queueSongIds = {QStringLiteral("old1"), QStringLiteral("old2")};
        queue_.snapshot.currentIndex = 1;
        queue_.snapshot.currentSongId = QStringLiteral("old2");
        queue_.snapshot.playing = true;
        InstantMixInputs inputs{
            .coordinator = &coordinator_,
            .queue = &queue_,
            .clock = &clock_,
            .readSnapshot = [this] { return queue_.snapshot; },
            .serverMix = [this](QString seed, CancellationToken, int count) { return answerMix(seed, count); },
            .loadSong = [this](QString id, CancellationToken) { return answerSong(id); },
        };
        mix_ = std::make_unique<InstantMixNotifier>(std::move(inputs));
    }

    QCoro::Task<RecommendationBatch> answerMix(QString seed, int count)
    {
        // Recorded before the answer is built, so the first batch gets the prefix m1- and the
        // second m2-, and ids do not repeat between refills.
        asked_ << seed;
        counts_ << count;
        if (answers_.empty()) {
            co_return batchOf(mixSongs(QStringLiteral("m%1-").arg(asked_.size()), 50));
        }
        // Taken out as a copy before the entry is popped, so the completer being waited on stays
        // alive in the coroutine. The test's copy completes the same answer.
        Completer<RecommendationBatch> answer = answers_.front();
        answers_.pop_front();
        co_return co_await answer.wait();
    }

    QCoro::Task<Song> answerSong(QString id)
    {
        loaded_ << id;
        // With seedLoads_ off the load fails by exception, as a server that does not know the song
        // would.
        if (!seedLoads_) {
            throw SubsonicGenericException(QStringLiteral("no such song"));
        }
        co_return songNamed(id);
    }

    // The engine showing the queue's current state to the mix.
    void show(std::optional<int> currentIndex)
    {
        // Kept before the change, because the notifier is given both the old and the new snapshot.
        const PlaybackSnapshot previous = queue_.snapshot;
        queue_.snapshot.currentIndex = currentIndex;
        // A given index must lie inside queueSongIds. No index means that nothing is playing, and
        // then the song id is empty too.
        queue_.snapshot.currentSongId =
            currentIndex ? std::optional<QString>(queue_.snapshot.queueSongIds.at(*currentIndex)) : std::nullopt;
        mix_->onSnapshotChanged(previous, queue_.snapshot);
        // Lets the work that the snapshot set off run on before the test looks at the result.
        FakePlaybackClock::settle();
    }

    // Queues an answer for a later request and returns a handle to it. Answers are used up in the
    // order they were queued; once none is left, requests get 50 songs at once. A test may
    // complete the handle before the request comes or long after.
    Completer<RecommendationBatch> holdNextAnswer()
    {
        answers_.emplace_back();
        return answers_.back();
    }

    void startAndSettle(const QString& seed)
    {
        runTask(mix_->start(seed));
        show(0); // the seed playing, the mix's 50 songs after it
    }

    RecommendationSessionCoordinator coordinator_;
    RecordingMixQueue queue_;
    FakePlaybackClock clock_;
    QStringList asked_;
    QStringList loaded_;
    QList<int> counts_;
    bool seedLoads_ = true;
    std::deque<Completer<RecommendationBatch>> answers_;
    // Declared last and so destroyed first, since it holds pointers to the coordinator, the queue
    // and the clock above.
    std::unique_ptr<InstantMixNotifier> mix_;
};

TEST_F(InstantMixTest, AStartPlaysTheSeedAloneAndQueuesTheMix)
{
    runTask(mix_->start(QStringLiteral("   ")));
    EXPECT_EQ(mix_->state(), InstantMixState{});
    EXPECT_EQ(coordinator_.status().generation, 0) << "blanks start no session";

    // The spaces are cut before the seed is used, so the request, the load and the stored state
    // all see s1.
    runTask(mix_->start(QStringLiteral(" s1 ")));
    EXPECT_EQ(asked_, QStringList{QStringLiteral("s1")});
    EXPECT_EQ(counts_, QList<int>{50});
    EXPECT_EQ(loaded_, QStringList{QStringLiteral("s1")}) << "the seed was neither queued nor stored";
    // Compared in order: the seed is stored first, then kept alone in the queue and prewarmed, and
    // only then the 50 songs go behind it.
    EXPECT_EQ(queue_.calls, (QStringList{QStringLiteral("persist:s1"), QStringLiteral("retain:s1"),
                                         QStringLiteral("prewarm:s1/s1"), QStringLiteral("append:50")}));
    EXPECT_EQ(mix_->state(), (InstantMixState{.enabled = true, .seedSongId = QStringLiteral("s1"),
                                              .pendingSnackbar = QStringLiteral("50")}));
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::active);
    EXPECT_EQ(coordinator_.status().insertedCount, 50);
    EXPECT_EQ(coordinator_.status().source, QStringLiteral("server"));
    mix_->clearSnackbar();
    EXPECT_EQ(mix_->state().pendingSnackbar, std::nullopt);

}

TEST_F(InstantMixTest, RefillsWhenFourOfItsOwnSongsAreLeftAndHoldsAfterwards)
{
    startAndSettle(QStringLiteral("s1"));
    show(0);
    EXPECT_EQ(asked_.size(), 1) << "the seed-only snapshot starts nothing";
    // The listener's own songs behind the mix's do not count.
    queue_.snapshot.queueSongIds << QStringLiteral("mine1") << QStringLiteral("mine2");
    clock_.advance(2s); // past the hold of the first refill
    // Index 45 leaves 46 to 50, five mix songs. Were the listener's two counted as well, the next
    // step would see six left and not refill.
    show(45);           // five of the mix's songs after it
    EXPECT_EQ(asked_.size(), 1);
    show(46); // four
    EXPECT_EQ(asked_, (QStringList{QStringLiteral("s1"), QStringLiteral("m1-45")})) << "seeded by the song playing";
    EXPECT_EQ(mix_->state().seedSongId, QStringLiteral("m1-45"));
    EXPECT_EQ(mix_->state().pendingSnackbar, QStringLiteral("50")) << "a later refill leaves the notice as it was";

    // Within 1.2 s of a refill, no snapshot starts another.
    show(int(queue_.snapshot.queueSongIds.size()) - 2);
    EXPECT_EQ(asked_.size(), 2);
    clock_.advance(1200ms);
    show(int(queue_.snapshot.queueSongIds.size()) - 2);
    EXPECT_EQ(asked_.size(), 3);
}

TEST_F(InstantMixTest, LaterFailuresRetryAfterThreeSixTwelveAndTwentyFourSecondsThenTheSeedIsSpent)
{
    startAndSettle(QStringLiteral("s1"));
    clock_.advance(2s);
    // One failure for the refill and four for the retries. A sixth request would get songs, so the
    // test would notice one.
    for (int i = 0; i < 5; ++i) {
        holdNextAnswer().complete(RecommendationBatch{{}, RecommendationSource::server, RecommendationIssue::networkFailure});
    }
    // Index 47 leaves three mix songs, few enough to refill. The start was the first request, this
    // is the second.
    show(47);
    ASSERT_EQ(asked_.size(), 2);
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::retryPending);
    EXPECT_EQ(coordinator_.status().retryCount, 1);
    EXPECT_EQ(coordinator_.status().errorCategory, QStringLiteral("networkFailure"));
    // The second number is how many requests were made before the delay runs out, which is also
    // the retry count so far plus one. Checking 1 ms before the end and at the end pins each delay
    // exactly.
    for (const auto [delay, retries] : {std::pair{3000, 2}, {6000, 3}, {12000, 4}, {24000, 5}}) {
        clock_.advance(std::chrono::milliseconds(delay - 1));
        EXPECT_EQ(asked_.size(), retries) << "not before " << delay << " ms";
        clock_.advance(1ms);
        EXPECT_EQ(asked_.size(), retries + 1) << "after " << delay << " ms";
    }
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::retryExhausted);
    EXPECT_EQ(coordinator_.status().retryCount, 5);
    clock_.advance(60s);
    // One start, one refill and four retries make six.
    EXPECT_EQ(asked_.size(), 6) << "nothing is scheduled after the fifth failure";
    EXPECT_TRUE(mix_->state().enabled);

    // The spent seed is not asked again; once it is the last song, with
    // repeat off, the mix stops itself.
    queue_.snapshot.queueSongIds = queue_.snapshot.queueSongIds.mid(0, 48);
    show(47);
    EXPECT_EQ(asked_.size(), 6);
    EXPECT_FALSE(mix_->state().enabled);
}

TEST_F(InstantMixTest, FirstRefillFailuresStopWithTheirError)
{
    struct Case {
        const char* what;
        std::function<void(InstantMixTest&)> arrange;
        std::optional<InstantMixError> error;
        // Can be finer than the error shown: an empty answer is a networkError to the listener but
        // has the category empty.
        QString category;
        // True only where the old queue had already been replaced when the refill failed; in the
        // other cases there is nothing to bring back.
        bool restored;
    };
    const Case cases[] = {
        {"the server has no such mix",
         [](InstantMixTest& t) {
             t.holdNextAnswer().complete(RecommendationBatch{{}, RecommendationSource::server, RecommendationIssue::unsupported});
         },
         InstantMixError::unsupported, QStringLiteral("unsupported"), false},
        {"no songs",
         [](InstantMixTest& t) {
             // Completed before the start asks for it, so the refill gets its answer without a
             // wait.
             t.holdNextAnswer().complete(RecommendationBatch{{}, RecommendationSource::server, RecommendationIssue::empty});
         },
         InstantMixError::networkError, QStringLiteral("empty"), false},
        {"the seed cannot be loaded", [](InstantMixTest& t) { t.seedLoads_ = false; }, InstantMixError::networkError,
         QStringLiteral("networkError"), false},
        {"nothing inserted", [](InstantMixTest& t) { t.queue_.appendNothing = true; }, InstantMixError::networkError,
         QStringLiteral("networkError"), true},
        {"the server lost the item",
         [](InstantMixTest& t) { t.holdNextAnswer().completeError(std::make_exception_ptr(SubsonicNotFoundException(QStringLiteral("gone")))); },
         InstantMixError::unsupported, QStringLiteral("unsupported"), false},
    };
    for (const Case& c : cases) {
        // Each case starts over inside one test. The notifier goes first because it points at the
        // queue, then the leftovers are cleared and SetUp builds a new one. The coordinator stays
        // the same throughout.
        mix_.reset();
        queue_ = RecordingMixQueue();
        seedLoads_ = true;
        answers_.clear();
        SetUp();
        c.arrange(*this);
        runTask(mix_->start(QStringLiteral("s1")));
        // The whole state is compared, so apart from the error it must be back at its defaults:
        // not enabled, no seed and no notice.
        EXPECT_EQ(mix_->state(), InstantMixState{.error = c.error}) << c.what;
        EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::failed) << c.what;
        EXPECT_EQ(coordinator_.status().errorCategory, c.category) << c.what;
        EXPECT_EQ(queue_.restored.has_value(), c.restored) << c.what;
        if (c.restored) {
            // The queue it replaced comes back as it was, playing.
            EXPECT_EQ(queue_.restored->songIds, (QStringList{QStringLiteral("old1"), QStringLiteral("old2")}));
            // Index 1 is old2, the song that was playing.
            EXPECT_EQ(queue_.restored->startIndex, 1);
            EXPECT_TRUE(queue_.restored->autoPlay);
        }
        mix_->clearError();
        EXPECT_EQ(mix_->state().error, std::nullopt) << c.what;
    }
}

TEST_F(InstantMixTest, AFirstRefillThatTimesOutEndsTheSessionAndItsLateAnswerChangesNothing)
{
    Completer<RecommendationBatch> late = holdNextAnswer();
    // The task is held rather than run to its end, because it cannot finish until the clock
    // reaches the limit.
    auto starting = mix_->start(QStringLiteral("s1"));
    // The limit is 30 s: at 29,999 ms the refill still runs, and one more millisecond ends it.
    clock_.advance(29999ms);
    EXPECT_TRUE(mix_->state().refilling);
    clock_.advance(1ms);
    runTask(std::move(starting));
    EXPECT_EQ(mix_->state(), InstantMixState{.error = InstantMixError::networkError});
    // Idle and not failed, unlike the failures that come as an answer.
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::idle);
    // A copy of the whole status, so that any effect of the late answer would show as a
    // difference.
    const RecommendationSessionStatus status = coordinator_.status();
    late.complete(RecommendationBatch{mixSongs(QStringLiteral("late"), 50)});
    FakePlaybackClock::settle();
    EXPECT_EQ(coordinator_.status(), status);
    // No call at all: the seed was not stored and the old queue was not touched, neither at the
    // timeout nor by the late songs.
    EXPECT_TRUE(queue_.calls.isEmpty()) << queue_.calls.join(u' ').toStdString();
}

TEST_F(InstantMixTest, TheMixEndsWithTheQueueAndAnotherSession)
{
    startAndSettle(QStringLiteral("s1"));
    mix_->onQueueReplaced();
    EXPECT_EQ(mix_->state(), InstantMixState{});
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::idle);

    startAndSettle(QStringLiteral("s1"));
    // Begun past the notifier, as another kind of mix would do it. The notifier must switch itself
    // off without ending the session that replaced its own.
    coordinator_.begin(RecommendationMode::sameVibes);
    EXPECT_FALSE(mix_->state().enabled) << "another mix took over";
    EXPECT_EQ(coordinator_.status().mode, RecommendationMode::sameVibes) << "and keeps running";

    startAndSettle(QStringLiteral("s1"));
    queue_.snapshot.queueSongIds.clear();
    // The queue is empty, so there is no index to show.
    show(std::nullopt);
    EXPECT_FALSE(mix_->state().enabled);
}

TEST(PrepareMixSeed, TheSeedIsQueuedStoredOrLoaded)
{
    RecordingMixQueue queue;
    queue.snapshot.queueSongIds = {QStringLiteral("a")};
    int loads = 0;
    // Makes a loader that counts its calls. The song is captured by value because the parameter is
    // gone once the loader is returned.
    auto loader = [&](std::optional<Song> song) {
        return [&loads, song]() -> QCoro::Task<std::optional<Song>> {
            ++loads;
            co_return song;
        };
    };
    EXPECT_TRUE(runTask(prepareMixSeed(queue, queue.snapshot, QStringLiteral("a"), loader(std::nullopt))));
    queue.stored = {QStringLiteral("b")};
    EXPECT_TRUE(runTask(prepareMixSeed(queue, queue.snapshot, QStringLiteral("b"), loader(std::nullopt))));
    EXPECT_EQ(loads, 0) << "a queued or stored seed needs no request";
    // Neither queued nor stored, and the loader finds nothing, so there is no seed to play.
    EXPECT_FALSE(runTask(prepareMixSeed(queue, queue.snapshot, QStringLiteral("c"), loader(std::nullopt))));

    // A catalogue answer under another id is stored under the seed's id and
    // relinked, as an outside copy.
    Song answered = songNamed(QStringLiteral("server-9"));
    answered.isExternal = false;
    EXPECT_TRUE(runTask(prepareMixSeed(queue, queue.snapshot, QStringLiteral("ext-9"), loader(answered))));
    // The full list of calls so far: the earlier seeds, whether queued, stored or not found, wrote
    // nothing to the queue.
    EXPECT_EQ(queue.calls, (QStringList{QStringLiteral("persist:ext-9"), QStringLiteral("relink:ext-9")}));

    auto failing = []() -> QCoro::Task<std::optional<Song>> {
        throw std::runtime_error("offline");
        // Never reached, but it makes the lambda a coroutine, so the exception travels in the task
        // and not out of the call itself.
        co_return std::nullopt;
    };
    // An exception from the loader counts as no seed and does not reach the caller.
    EXPECT_FALSE(runTask(prepareMixSeed(queue, queue.snapshot, QStringLiteral("d"), failing)));
}

} // namespace
} // namespace tarlo
