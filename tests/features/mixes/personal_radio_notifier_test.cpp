/*
 * Drives the personal radio notifier through starts, refills, failures, retries and endings, with
 * a hand-moved clock and a queue that records what is done to it. Each batch request lands in the
 * fixture's answer(), which logs its arguments and then replies with default songs or with an
 * answer the test queued beforehand. Tests move playback with show(), which hands the notifier the
 * snapshots before and after. The number of logged requests is the main evidence of whether a
 * refill happened. The coordinator is shared with the notifier, so session status is checked next
 * to the notifier's own state.
 */
#include <gtest/gtest.h>

#include "common/completer.h"
#include "features/mixes/data/personal_radio_notifier.h"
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

// Ids are the prefix followed by a running number: "late" with 5 gives late0 to late4. Other song
// fields stay at their defaults, so tests tell songs apart by id alone.
QList<Song> radioSongs(const QString& prefix, int count)
{
    QList<Song> songs;
    for (int i = 0; i < count; ++i) {
        Song song;
        song.id = QStringLiteral("%1%2").arg(prefix).arg(i);
        songs.append(song);
    }
    return songs;
}

// The two issues are separate: the first is the outcome of the batch itself, while the secondary
// one can accompany a batch that still holds songs.
RecommendationBatch batchOf(QList<Song> songs, RecommendationIssue issue = RecommendationIssue::none,
                            RecommendationIssue secondary = RecommendationIssue::none)
{
    RecommendationBatch batch{std::move(songs), RecommendationSource::localTaste, issue};
    batch.secondaryIssue = secondary;
    return batch;
}

class PersonalRadioTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The middle song is current and playing, so a restored queue can be checked for its
        // position and its playing state. With index 0 a lost position would go unnoticed.
        queue_.snapshot.queueSongIds = {QStringLiteral("old1"), QStringLiteral("old2"), QStringLiteral("old3")};
        queue_.snapshot.currentIndex = 1;
        queue_.snapshot.currentSongId = QStringLiteral("old2");
        queue_.snapshot.playing = true;
        build();
    }

    // Creates a notifier on the fixture's coordinator, queue and clock. Tests that loop over cases
    // destroy radio_ and run SetUp() again, which gives them a new notifier while the coordinator
    // carries on.
    void build()
    {
        PersonalRadioInputs inputs{
            .coordinator = &coordinator_,
            .queue = &queue_,
            .clock = &clock_,
            .readSnapshot = [this] { return queue_.snapshot; },
            .readEngineSnapshot = [] { return std::optional<PlaybackSnapshot>(); },
            .personalRadioBatch = [this](RadioFilters filters, CancellationToken token,
                                         QSet<QString> excluded) { return answer(filters, token, std::move(excluded)); },
        };
        radio_ = std::make_unique<PersonalRadioNotifier>(std::move(inputs));
    }

    // Logs the request before it can suspend, so excluded_.size() counts requests that are still
    // open as well. The parameters are taken by value because the coroutine may outlive the call
    // that started it.
    QCoro::Task<RecommendationBatch> answer(RadioFilters filters, CancellationToken token, QSet<QString> excluded)
    {
        filtersAsked_ << filters;
        excluded_.push_back(excluded);
        tokens_.push_back(token);
        if (answers_.empty()) {
            // The log already holds this request, so the first default batch is r1-0 to r1-9 and
            // the second starts at r2-0. Default batches therefore do not repeat ids.
            co_return batchOf(radioSongs(QStringLiteral("r%1-").arg(excluded_.size()), 10));
        }
        // Taken off the list before the wait, so a request arriving meanwhile gets the next answer
        // and not this one.
        Completer<RecommendationBatch> next = answers_.front();
        answers_.pop_front();
        co_return co_await next.wait();
    }

    // Queues the answer for a coming request, first in, first out, and returns a handle to the
    // same answer. Complete it at once for an immediate reply, later for a slow one, or never for
    // a hung one. It must be called before the request is made, or the request gets the default
    // songs.
    Completer<RecommendationBatch> holdNextAnswer()
    {
        Completer<RecommendationBatch> next;
        answers_.push_back(next);
        return next;
    }

    // Reports a move to another queue entry, or to no current song when given nullopt. The earlier
    // snapshot is copied first so that the notifier can see the difference.
    void show(std::optional<int> currentIndex)
    {
        const PlaybackSnapshot previous = queue_.snapshot;
        queue_.snapshot.currentIndex = currentIndex;
        queue_.snapshot.currentSongId =
            currentIndex ? std::optional<QString>(queue_.snapshot.queueSongIds.at(*currentIndex)) : std::nullopt;
        radio_->onSnapshot(previous, queue_.snapshot);
        FakePlaybackClock::settle();
    }

    // The number of songs after the current one is lastIndex() minus the current index, so
    // show(lastIndex() - 4) leaves four.
    int lastIndex() const { return int(queue_.snapshot.queueSongIds.size()) - 1; }

    RecommendationSessionCoordinator coordinator_;
    RecordingMixQueue queue_;
    FakePlaybackClock clock_;
    std::unique_ptr<PersonalRadioNotifier> radio_;
    std::deque<Completer<RecommendationBatch>> answers_;
    QList<RadioFilters> filtersAsked_;
    // One entry per request, which makes its size the request counter of these tests.
    std::vector<QSet<QString>> excluded_;
    std::vector<CancellationToken> tokens_;
};

TEST_F(PersonalRadioTest, AStartReplacesTheQueueAndRefillsWhenFourSongsAreLeft)
{
    const RadioStartResult result =
        runTask(radio_->start(RadioFilters{.likedOnly = true}, true));
    EXPECT_EQ(result, (RadioStartResult{.insertedCount = 10}));
    EXPECT_EQ(radio_->state(), (PersonalRadioState{.enabled = true,
                                                   .source = RecommendationSource::localTaste,
                                                   .lastInsertedCount = 10}));
    EXPECT_EQ(queue_.calls, QStringList{QStringLiteral("play:10:1")});
    EXPECT_EQ(excluded_.front(), (QSet<QString>{QStringLiteral("old1"), QStringLiteral("old2"), QStringLiteral("old3")}))
        << "the queue it replaces is excluded";
    EXPECT_EQ(filtersAsked_.front(), (RadioFilters{.likedOnly = true}));
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::active);
    EXPECT_EQ(coordinator_.status().insertedCount, 10);
    EXPECT_EQ(coordinator_.status().mode, RecommendationMode::personalRadio);

    // Ten songs give a last index of 9: index 4 leaves five songs, and index 5 below leaves four.
    show(lastIndex() - 5);
    EXPECT_EQ(excluded_.size(), 1u) << "five left: no refill";
    show(lastIndex() - 4);
    ASSERT_EQ(excluded_.size(), 2u) << "four left, whoever added them: a refill";
    EXPECT_TRUE(excluded_.back().contains(QStringLiteral("r1-0"))) << "what the radio queued is excluded";
    EXPECT_EQ(queue_.calls.last(), QStringLiteral("append:10"));
    EXPECT_EQ(radio_->state().lastInsertedCount, 10);
    EXPECT_FALSE(radio_->state().busy);
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::active);
}

TEST_F(PersonalRadioTest, StartOutcomes)
{
    // An empty arrange leaves the default ten songs in place, and an empty isCurrent is passed on
    // as it is. The restored flag says whether the old queue must have been put back.
    struct Case {
        const char* what;
        std::function<void(PersonalRadioTest&)> arrange;
        std::function<bool()> isCurrent;
        RadioStartResult result;
        PersonalRadioState state;
        RecommendationPhase phase;
        std::optional<QString> category;
        bool restored;
    };
    const Case cases[] = {
        {"no songs match the filters",
         [](PersonalRadioTest& t) { t.holdNextAnswer().complete(batchOf({}, RecommendationIssue::empty)); }, {},
         {.issue = RecommendationIssue::empty}, {.issue = RecommendationIssue::empty}, RecommendationPhase::failed,
         QStringLiteral("empty"), false},
        {"a rejected Last.fm key does not stop the start",
         [](PersonalRadioTest& t) {
             // The secondary issue is reported in the result but does not reach the radio's state,
             // which reads like that of a normal start.
             t.holdNextAnswer().complete(
                 batchOf(radioSongs(QStringLiteral("k"), 3), RecommendationIssue::none, RecommendationIssue::invalidKey));
         },
         {}, {.insertedCount = 3, .secondaryIssue = RecommendationIssue::invalidKey},
         {.enabled = true, .source = RecommendationSource::localTaste, .lastInsertedCount = 3}, RecommendationPhase::active,
         std::nullopt, false},
        {"the caller moved on", {}, [] { return false; }, {.issue = RecommendationIssue::empty}, {},
         RecommendationPhase::idle, std::nullopt, false},
        {"none of the batch reached the queue",
         [](PersonalRadioTest& t) { t.queue_.playNothing = true; }, {}, {.issue = RecommendationIssue::empty},
         {.issue = RecommendationIssue::empty}, RecommendationPhase::failed, QStringLiteral("zeroInsertion"), true},
        {"the request failed",
         [](PersonalRadioTest& t) {
             // The error is set before the request is made and comes out of the co_await in
             // answer(). The queue has not been touched by then, so nothing is restored, unlike in
             // the case where the replacement itself fails.
             t.holdNextAnswer().completeError(std::make_exception_ptr(std::runtime_error("offline")));
         },
         {}, {.issue = RecommendationIssue::networkFailure}, {.issue = RecommendationIssue::networkFailure},
         RecommendationPhase::failed, QStringLiteral("networkFailure"), false},
        {"the queue replacement failed", [](PersonalRadioTest& t) { t.queue_.playFails = true; }, {},
         {.issue = RecommendationIssue::networkFailure}, {.issue = RecommendationIssue::networkFailure},
         RecommendationPhase::failed, QStringLiteral("networkFailure"), true},
    };
    for (const Case& c : cases) {
        // The old notifier goes first, because it works on the queue that is replaced on the next
        // line. Clearing the answers keeps one that an earlier case left over from reaching this
        // case.
        radio_.reset();
        queue_ = RecordingMixQueue();
        answers_.clear();
        SetUp();
        if (c.arrange) {
            c.arrange(*this);
        }
        const RadioStartResult result = runTask(radio_->start({}, true, c.isCurrent));
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(radio_->state(), c.state) << c.what;
        EXPECT_EQ(coordinator_.status().phase, c.phase) << c.what;
        EXPECT_EQ(coordinator_.status().errorCategory, c.category) << c.what;
        EXPECT_EQ(queue_.restored.has_value(), c.restored) << c.what;
        // The queue must come back as SetUp() left it: the same three songs, at index 1, playing.
        if (c.restored) {
            EXPECT_EQ(queue_.restored->songIds,
                      (QStringList{QStringLiteral("old1"), QStringLiteral("old2"), QStringLiteral("old3")}))
                << c.what;
            EXPECT_EQ(queue_.restored->startIndex, 1) << c.what;
            EXPECT_TRUE(queue_.restored->autoPlay) << c.what;
        }
    }
}

TEST_F(PersonalRadioTest, AStartWaitsForItsBatchWithoutATimeLimit)
{
    Completer<RecommendationBatch> slow = holdNextAnswer();
    auto starting = radio_->start();
    FakePlaybackClock::settle();
    EXPECT_TRUE(radio_->state().busy);
    // Four times the 30 s after which a hung refill is given up. A start has no such limit, and
    // its token stays uncancelled.
    clock_.advance(120s);
    EXPECT_TRUE(radio_->state().busy) << "a slow server is waited for";
    ASSERT_EQ(tokens_.size(), 1u);
    EXPECT_FALSE(tokens_.front().isCancelled());

    slow.complete(batchOf(radioSongs(QStringLiteral("late"), 5)));
    const RadioStartResult result = runTask(std::move(starting));
    EXPECT_EQ(result.insertedCount, 5);
    EXPECT_TRUE(radio_->state().enabled);
}

TEST_F(PersonalRadioTest, ASecondStartWhileTheFirstRunsReturnsTheEmptyResult)
{
    Completer<RecommendationBatch> first = holdNextAnswer();
    auto starting = radio_->start();
    FakePlaybackClock::settle();
    // The second start comes back while the first still waits. It sends no request of its own, and
    // the first goes on to deliver its six songs.
    EXPECT_EQ(runTask(radio_->start()), (RadioStartResult{.issue = RecommendationIssue::empty}));
    EXPECT_EQ(excluded_.size(), 1u);
    first.complete(batchOf(radioSongs(QStringLiteral("a"), 6)));
    EXPECT_EQ(runTask(std::move(starting)).insertedCount, 6);
}

TEST_F(PersonalRadioTest, RefillFailuresBackOffThreeSixTwelveTwentyFourSecondsThenWaitForRetry)
{
    runTask(radio_->start(RadioFilters{.downloadedOnly = true}));
    // Five failures cover the first refill and the four retries after it.
    for (int i = 0; i < 5; ++i) {
        holdNextAnswer().completeError(std::make_exception_ptr(std::runtime_error("connection refused")));
    }
    show(lastIndex() - 4);
    ASSERT_EQ(excluded_.size(), 2u);
    EXPECT_EQ(radio_->state().failureCount, 1);
    EXPECT_EQ(radio_->state().issue, RecommendationIssue::networkFailure);
    EXPECT_TRUE(radio_->state().enabled);
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::retryPending);
    // The second number is the count of requests before the delay has passed. The start and the
    // first refill make two, so the four retries take it from 2 to 6. The step of delay - 1 and
    // then 1 ms checks that a retry comes neither early nor late.
    for (const auto [delay, asked] : {std::pair{3000, 2u}, {6000, 3u}, {12000, 4u}, {24000, 5u}}) {
        clock_.advance(std::chrono::milliseconds(delay - 1));
        EXPECT_EQ(excluded_.size(), asked) << "not before " << delay << " ms";
        clock_.advance(1ms);
        EXPECT_EQ(excluded_.size(), asked + 1) << "after " << delay << " ms";
    }
    EXPECT_EQ(radio_->state().failureCount, 5);
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::retryExhausted);
    EXPECT_EQ(coordinator_.status().retryCount, 5);
    clock_.advance(120s);
    // Moving to the last song leaves nothing ahead, which would call for a refill at any other
    // time. After the fifth failure it does not.
    show(lastIndex());
    EXPECT_EQ(excluded_.size(), 6u) << "exhausted: no refill until the listener retries";

    // Retry starts again with the same filters.
    EXPECT_EQ(runTask(radio_->retry()).insertedCount, 10);
    // The held failures are used up by now, so the retry got the default ten songs. It was given
    // no filters and took those of the original start.
    EXPECT_EQ(filtersAsked_.last(), (RadioFilters{.downloadedOnly = true}));
    EXPECT_EQ(radio_->state().failureCount, 0);
}

TEST_F(PersonalRadioTest, AHungRefillIsAbortedAfterThirtySecondsAndRetried)
{
    runTask(radio_->start());
    // Never completed, so the time limit is the one thing that can end this refill.
    Completer<RecommendationBatch> hung = holdNextAnswer();
    show(lastIndex() - 4);
    EXPECT_TRUE(radio_->state().busy);
    clock_.advance(30s);
    // The time limit counts as an ordinary failure: the request's token is cancelled, the failure
    // count rises to one and the first retry follows 3 s later.
    EXPECT_FALSE(radio_->state().busy);
    EXPECT_EQ(radio_->state().failureCount, 1);
    EXPECT_TRUE(tokens_.back().isCancelled());
    clock_.advance(3s);
    EXPECT_EQ(excluded_.size(), 3u) << "the retry runs";
}

TEST_F(PersonalRadioTest, TheServerComingBackRefillsAtOnce)
{
    // Being offline does not keep a start from asking. It also sets the state from which the later
    // report of a reachable server is a change.
    radio_->onReachability(false, QDateTime::fromSecsSinceEpoch(100));
    runTask(radio_->start());
    holdNextAnswer().completeError(std::make_exception_ptr(std::runtime_error("connection refused")));
    show(lastIndex() - 4);
    ASSERT_EQ(radio_->state().failureCount, 1);
    ASSERT_EQ(excluded_.size(), 2u);

    radio_->onReachability(false, QDateTime::fromSecsSinceEpoch(200));
    FakePlaybackClock::settle();
    EXPECT_EQ(excluded_.size(), 2u) << "still offline";
    // The change from unreachable to reachable triggers the refill and clears the failure count.
    // The offline report before it did neither.
    radio_->onReachability(true, QDateTime::fromSecsSinceEpoch(300));
    FakePlaybackClock::settle();
    EXPECT_EQ(excluded_.size(), 3u) << "online again: no wait for the 3 s timer";
    EXPECT_EQ(radio_->state().failureCount, 0);
    // Past the 3 s of the pending retry. Had its timer survived, a fourth request would be logged.
    clock_.advance(5s);
    EXPECT_EQ(excluded_.size(), 3u) << "the old retry timer is gone";
}

TEST_F(PersonalRadioTest, ARefillOfAnExhaustedLibraryStopsTheRadio)
{
    runTask(radio_->start());
    // An empty batch during a refill is no failure to retry: the radio switches itself off and the
    // session goes idle. The same answer to a start reports the empty issue and a failed phase.
    holdNextAnswer().complete(batchOf({}, RecommendationIssue::empty));
    show(lastIndex() - 4);
    EXPECT_EQ(radio_->state(), PersonalRadioState{});
    EXPECT_EQ(coordinator_.status().phase, RecommendationPhase::idle);
}

TEST_F(PersonalRadioTest, PlaybackRestingOnTheLastSongContinuesWithTheFirstNewSong)
{
    // The start sends the first request. The counts below are measured from there.
    runTask(radio_->start());
    // A report that does not match the queue is ignored.
    radio_->noteQueueEnd(0, QStringLiteral("nothing"));
    FakePlaybackClock::settle();
    EXPECT_EQ(excluded_.size(), 1u);

    Completer<RecommendationBatch> slow = holdNextAnswer();
    // No songs are left after the last one, so this move starts the refill, which then stays open.
    show(lastIndex());
    ASSERT_EQ(excluded_.size(), 2u);
    // The engine reports the rest while the refill still waits.
    radio_->noteQueueEnd(lastIndex(), queue_.snapshot.queueSongIds.last());
    FakePlaybackClock::settle();
    EXPECT_EQ(excluded_.size(), 2u) << "no second refill";
    // The reported rest is remembered until the songs arrive. Only then is there something to go
    // to, so "next" must be recorded once.
    slow.complete(batchOf(radioSongs(QStringLiteral("n"), 5)));
    FakePlaybackClock::settle();
    EXPECT_EQ(queue_.calls.count(QStringLiteral("next")), 1) << queue_.calls.join(u' ').toStdString();

    // Without a rest at the end, a refill just appends.
    show(lastIndex() - 2);
    EXPECT_EQ(queue_.calls.count(QStringLiteral("next")), 1);
}

TEST_F(PersonalRadioTest, RecentIdsKeepTheLastTwoHundredAcrossStops)
{
    // Three rounds of 90 make 270 songs, and with a limit of 200 the oldest 70 fall out. That
    // removes b0-0 but keeps b1-89 from the second round. A stop after each round shows that
    // stopping does not clear the list.
    for (int round = 0; round < 3; ++round) {
        holdNextAnswer().complete(batchOf(radioSongs(QStringLiteral("b%1-").arg(round), 90)));
        ASSERT_EQ(runTask(radio_->start()).insertedCount, 90);
        radio_->stop();
    }
    EXPECT_EQ(radio_->recentIds().size(), 200);
    EXPECT_EQ(radio_->recentIds().last(), QStringLiteral("b2-89"));
    EXPECT_FALSE(radio_->recentIds().contains(QStringLiteral("b0-0")));
    runTask(radio_->start());
    EXPECT_TRUE(excluded_.back().contains(QStringLiteral("b1-89"))) << "recent radio songs are not offered again";
}

TEST_F(PersonalRadioTest, TheRadioEndsWithTheQueueAStationOrAnotherMix)
{
    struct Case {
        const char* what;
        std::function<void(PersonalRadioTest&)> act;
    };
    const Case cases[] = {
        {"the queue runs empty",
         [](PersonalRadioTest& t) {
             // Emptied before show() takes its copy, so both snapshots it passes on already have
             // an empty queue.
             t.queue_.snapshot.queueSongIds.clear();
             t.show(std::nullopt);
         }},
        {"a station plays",
         [](PersonalRadioTest& t) {
             t.queue_.snapshot.radioStation = RadioStationMetadata{};
             t.show(0);
         }},
        {"the listener replaced the queue", [](PersonalRadioTest& t) { t.radio_->onQueueReplaced(); }},
        {"another mix began",
         [](PersonalRadioTest& t) { t.coordinator_.begin(RecommendationMode::sameVibes, QStringLiteral("s")); }},
    };
    for (const Case& c : cases) {
        radio_.reset();
        queue_ = RecordingMixQueue();
        SetUp();
        runTask(radio_->start());
        // Without this check a radio that never started would pass, since its state is the default
        // one as well.
        ASSERT_TRUE(radio_->state().enabled) << c.what;
        c.act(*this);
        EXPECT_EQ(radio_->state(), PersonalRadioState{}) << c.what;
        const std::size_t asked = excluded_.size();
        // Moves to where a running radio would ask for more. An emptied queue has no last song,
        // and at(-1) would be out of range, so it gets no current index.
        show(queue_.snapshot.queueSongIds.isEmpty() ? std::nullopt : std::optional<int>(lastIndex()));
        EXPECT_EQ(excluded_.size(), asked) << c.what << ": nothing refills after the end";
        // Starts the log afresh for the next case, which also makes the default song ids begin at
        // r1- again.
        excluded_.clear();
    }
}

} // namespace
} // namespace tarlo
