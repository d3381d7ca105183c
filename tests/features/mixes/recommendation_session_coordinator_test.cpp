/*
 * Checks how the coordinator keeps at most one recommendation session current and what happens to
 * the sessions it ends. begin() returns a session handle, which callers pass back to report and
 * stop, so calls from a replaced session can be told apart and ignored. Requests run through the
 * session and get a token that is cancelled, with a reason, when the session ends. Queue epochs,
 * playback snapshots and the client identity are fed in as observations, and some changes in them
 * end the session without a call to stop().
 */
#include <gtest/gtest.h>

#include "common/completer.h"
#include "features/mixes/data/recommendation_session_coordinator.h"
#include "features/player/domain/playback_types.h"
#include "support/task_runner.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

using test::runTask;

// Builds a snapshot with the first id as the current song. An empty list leaves index and song id
// at their defaults, since first() needs an element.
PlaybackSnapshot queueOf(QStringList ids)
{
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = std::move(ids);
    if (!snapshot.queueSongIds.isEmpty()) {
        snapshot.currentIndex = 0;
        snapshot.currentSongId = snapshot.queueSongIds.first();
    }
    return snapshot;
}

// Holds a request open until its token is cancelled; gives back the reason.
QCoro::Task<QString> heldRequest(CancellationToken token)
{
    Completer<QString> done;
    QObject context;
    // The lambda holds copies, and completing its copy of done ends the wait below. The context
    // object lives in the coroutine frame, so it exists for as long as the request waits.
    token.onCancelled(&context, [done, token] { done.complete(token.reason()); });
    co_return co_await done.wait();
}

// The generation counts begins and effective stops, not reports: 1 after the idle stop, 2 and 3
// after the two begins, 4 after the last stop.
TEST(RecommendationSessionCoordinator, BeginStopAndReportFollowTheGeneration)
{
    RecommendationSessionCoordinator coordinator;
    QSignalSpy published(&coordinator, &RecommendationSessionCoordinator::statusChanged);
    EXPECT_EQ(coordinator.status(), RecommendationSessionStatus{});

    // Stop while idle still moves the generation on.
    coordinator.stop();
    EXPECT_EQ(coordinator.status().generation, 1);
    EXPECT_EQ(coordinator.status().phase, RecommendationPhase::idle);
    EXPECT_EQ(published.count(), 1);

    const auto vibes = coordinator.begin(RecommendationMode::sameVibes, QStringLiteral("s1"));
    // The whole status is compared, so fields not named here must have their default values.
    EXPECT_EQ(coordinator.status(), (RecommendationSessionStatus{.generation = 2,
                                                                 .mode = RecommendationMode::sameVibes,
                                                                 .seedId = QStringLiteral("s1"),
                                                                 .phase = RecommendationPhase::preparing}));
    EXPECT_TRUE(coordinator.isCurrent(vibes));

    // A failure's category outlives a later success; a report cannot clear it.
    coordinator.report(vibes, RecommendationPhase::failed, {.errorCategory = QStringLiteral("timeout")});
    coordinator.report(vibes, RecommendationPhase::active,
                       {.candidateCount = 12, .insertedCount = 10, .retryCount = 0, .source = QStringLiteral("deezer")});
    EXPECT_EQ(coordinator.status().phase, RecommendationPhase::active);
    EXPECT_EQ(coordinator.status().errorCategory, QStringLiteral("timeout"));
    EXPECT_EQ(coordinator.status().source, QStringLiteral("deezer"));
    EXPECT_EQ(coordinator.status().candidateCount, 12);
    EXPECT_EQ(coordinator.status().generation, 2);

    // Replaced: the old session's stop and reports change nothing.
    const auto radio = coordinator.begin(RecommendationMode::personalRadio);
    EXPECT_EQ(vibes->cancelReason(), QStringLiteral("recommendation session replaced"));
    EXPECT_FALSE(coordinator.isCurrent(vibes));
    const RecommendationSessionStatus afterBegin = coordinator.status();
    EXPECT_EQ(afterBegin.generation, 3);
    EXPECT_EQ(afterBegin.errorCategory, std::nullopt) << "begin builds a fresh status";
    // Both calls carry the replaced session's handle. If they were applied, the new radio session
    // would show foreign counts or be stopped.
    coordinator.report(vibes, RecommendationPhase::active, {.insertedCount = 5});
    coordinator.stop(vibes);
    EXPECT_EQ(coordinator.status(), afterBegin);
    EXPECT_TRUE(coordinator.isCurrent(radio));

    // Its own stop ends it.
    coordinator.stop(radio);
    EXPECT_EQ(radio->cancelReason(), QStringLiteral("recommendation session stopped"));
    // Ending the session clears mode, seed and counts, and the generation is all that differs from
    // a default status.
    EXPECT_EQ(coordinator.status(), RecommendationSessionStatus{.generation = 4});
    EXPECT_EQ(coordinator.current(), nullptr);
}

TEST(RecommendationSessionCoordinator, RequestsOfAnEndedSessionAreCancelledWithItsReason)
{
    auto coordinator = std::make_unique<RecommendationSessionCoordinator>();
    const auto first = coordinator->begin(RecommendationMode::serverMix, QStringLiteral("seed"));
    // The request starts right away, before anything waits for the task, so it is counted as in
    // flight on the next line.
    auto inFlight = first->run<QString>(heldRequest);
    EXPECT_EQ(first->requestsInFlight(), 1u);
    const auto second = coordinator->begin(RecommendationMode::sameVibes);
    // The begin above cancelled the first session's token, which is what lets the held request
    // finish with the reason as its result.
    EXPECT_EQ(runTask(std::move(inFlight)), QStringLiteral("recommendation session replaced"));
    EXPECT_EQ(first->requestsInFlight(), 0u) << "a finished request leaves the session";

    // A later cancel keeps the first reason; a run on a cancelled session
    // starts with a cancelled token.
    first->cancel(QStringLiteral("other"));
    EXPECT_EQ(first->cancelReason(), QStringLiteral("recommendation session replaced"));
    // Set inside the request, so a true value also proves that a cancelled session still runs the
    // function it is given.
    bool cancelledFromTheStart = false;
    runTask(first->run<int>([&](CancellationToken token) -> QCoro::Task<int> {
        cancelledFromTheStart = token.isCancelled() && token.reason() == u"recommendation session replaced";
        co_return 0;
    }));
    EXPECT_TRUE(cancelledFromTheStart);

    // A failing request passes its failure on and still leaves the session.
    EXPECT_THROW(runTask(second->run<int>([](CancellationToken) -> QCoro::Task<int> {
                     // The co_return after it makes this lambda a coroutine, so the exception
                     // travels through the task instead of leaving the call directly.
                     throw std::runtime_error("refused");
                     co_return 0;
                 })),
                 std::runtime_error);
    EXPECT_EQ(second->requestsInFlight(), 0u);

    // Disposal cancels what is current, publishing nothing.
    auto held = second->run<QString>(heldRequest);
    // Created after both begins, so their status signals are not counted and a signal sent during
    // destruction would be.
    QSignalSpy published(coordinator.get(), &RecommendationSessionCoordinator::statusChanged);
    coordinator.reset();
    EXPECT_EQ(runTask(std::move(held)), QStringLiteral("recommendation session disposed"));
    EXPECT_EQ(published.count(), 0);
}

TEST(RecommendationSessionCoordinator, EndsByItselfOnQueueRadioAndServerChanges)
{
    struct Case {
        const char* what;
        std::function<void(RecommendationSessionCoordinator&)> change;
        bool ends;
    };
    RadioStationMetadata station;
    station.stationName = QStringLiteral("Station");
    // Each change is set against the first values observed in the loop below: epoch 1, the queue a
    // and b, and server-a. Repeating such a value must end nothing.
    const Case cases[] = {
        {"queue replaced", [](auto& c) { c.observeQueueReplacementEpoch(2); }, true},
        {"same epoch again", [](auto& c) { c.observeQueueReplacementEpoch(1); }, false},
        {"queue ran empty", [](auto& c) { c.observePlayback(queueOf({})); }, true},
        {"another current song", [](auto& c) {
             PlaybackSnapshot next = queueOf({QStringLiteral("a"), QStringLiteral("b")});
             next.currentIndex = 1;
             c.observePlayback(next);
         }, false},
        {"a radio stream plays", [station](auto& c) {
             PlaybackSnapshot next = queueOf({QStringLiteral("a")});
             next.radioStation = station;
             c.observePlayback(next);
         }, true},
        {"another server", [](auto& c) { c.observeClientIdentity(QStringLiteral("server-b")); }, true},
        {"the client went away", [](auto& c) { c.observeClientIdentity(std::nullopt); }, true},
        {"the same server", [](auto& c) { c.observeClientIdentity(QStringLiteral("server-a")); }, false},
    };
    for (const Case& c : cases) {
        RecommendationSessionCoordinator coordinator;
        // First values are where the watch starts, not a change.
        coordinator.observeQueueReplacementEpoch(1);
        coordinator.observePlayback(queueOf({QStringLiteral("a"), QStringLiteral("b")}));
        coordinator.observeClientIdentity(QStringLiteral("server-a"));
        // Begun after the first observations, so what c.change does is the one thing that can end
        // it.
        const auto session = coordinator.begin(RecommendationMode::sameVibes);
        c.change(coordinator);
        EXPECT_EQ(!coordinator.isCurrent(session), c.ends) << c.what;
        if (c.ends) {
            // A session ended by an observation carries the same reason as one ended by stop(),
            // not the reason for a replacement.
            EXPECT_EQ(session->cancelReason(), QStringLiteral("recommendation session stopped")) << c.what;
            EXPECT_EQ(coordinator.status().phase, RecommendationPhase::idle) << c.what;
        }
    }

    // An empty queue filling up ends nothing; while a stream plays, every
    // snapshot stops again, each with a new generation.
    RecommendationSessionCoordinator coordinator;
    // The empty queue is the first value seen here, so the session begins on it and the song that
    // follows is a filling up.
    coordinator.observePlayback(queueOf({}));
    const auto session = coordinator.begin(RecommendationMode::personalRadio);
    coordinator.observePlayback(queueOf({QStringLiteral("a")}));
    EXPECT_TRUE(coordinator.isCurrent(session));
    PlaybackSnapshot streaming = queueOf({QStringLiteral("a")});
    streaming.radioStation = station;
    coordinator.observePlayback(streaming);
    // Read after the first streaming snapshot has already ended the session. The second one finds
    // nothing to end and must still raise the number by one.
    const qint64 generation = coordinator.status().generation;
    streaming.playing = true;
    coordinator.observePlayback(streaming);
    EXPECT_EQ(coordinator.status().generation, generation + 1);
    EXPECT_EQ(coordinator.status().phase, RecommendationPhase::idle);
}

TEST(RecommendationSessionCoordinator, ModesHaveTheirTextForm)
{
    // The text is the enum type's name, a dot and the value's name, so renaming a value changes it
    // unless the text is kept apart.
    EXPECT_EQ(recommendationModeText(RecommendationMode::personalRadio), QStringLiteral("RecommendationMode.personalRadio"));
    EXPECT_EQ(recommendationModeText(RecommendationMode::serverMix), QStringLiteral("RecommendationMode.serverMix"));
}

} // namespace
} // namespace tarlo
