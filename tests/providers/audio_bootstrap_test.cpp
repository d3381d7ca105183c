// The audio bootstrap on a fake clock with a scripted engine initializer.

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/timeout_exception.h"
#include "features/player/data/audio_bootstrap.h"
#include "../features/server/fake_reachability_inputs.h"
#include "fake_playback_handler.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <deque>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::FakePlaybackHandler;
using test::FakeTimerSource;

// One scripted build per attempt: after `takes` on the fake clock it yields
// a handler or fails.
struct Build {
    // Zero skips the timer in build(), so such a build needs no fake time at all.
    std::chrono::milliseconds takes{0};
    // Null means the build succeeds; otherwise it is rethrown after the waits, so a failure can
    // also come late.
    std::exception_ptr failure;
    // Parks the build on never_ before `takes` and `failure` are looked at; it goes on only when
    // the test or TearDown completes never_.
    bool never = false;
};

// Drives a real AudioBootstrapController and handler cell through a fake timer source. Each
// attempt calls the initializer, which takes the front of builds_ as its script. Tests start or
// stop the controller, move the clock with advance(), and then compare the state with the counters
// and pointers collected here.
class BootstrapFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The disposer notes the address before disposing, so tests can tell which handler was
        // given up as well as how many.
        handlers_ = std::make_unique<AudioHandlerStateController>(
            [this](std::shared_ptr<TarloPlaybackHandler> handler) -> QCoro::Task<void> {
                disposed_.push_back(handler.get());
                return handler->dispose();
            });
        AudioBootstrapController::Inputs inputs;
        // A raw pointer: handlers_ has to outlive controller_, which is why TearDown resets the
        // controller first.
        inputs.handlers = handlers_.get();
        inputs.timers = timers_;
        inputs.options.releaseInitCache = [this] { ++cacheReleases_; };
        inputs.initializer = [this]() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            // The script is handed over by value because build() pops it from the queue. With an
            // empty queue the attempt gets a default Build and succeeds at once.
            return build(builds_.empty() ? Build{} : builds_.front());
        };
        controller_ = std::make_unique<AudioBootstrapController>(std::move(inputs));
    }

    void TearDown() override
    {
        // The order matters: the controller goes before the cell it points to, and only then is a
        // parked build released. That build still uses timers_ and built_, so it has to run to its
        // end here, while the fixture's members exist; settle() gives it the chance.
        controller_.reset();
        handlers_.reset();
        never_.complete();
        FakeTimerSource::settle();
    }

    QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> build(Build step)
    {
        // The script is popped before the first suspension, so an attempt started later reads the
        // next one even while this one waits. With {4s, default}, the second build is the instant
        // one.
        if (!builds_.empty()) {
            builds_.pop_front();
        }
        ++buildsStarted_;
        if (step.never) {
            // Copies of a Completer share one state: never_.complete() in the fixture wakes the
            // wait on this copy, which lives in the coroutine's own frame.
            const Completer<Unit> never = never_;
            co_await never.wait();
        }
        if (step.takes > 0ms) {
            Completer<Unit> done;
            // The timer is held in the coroutine frame until the wait is over. It captures a copy
            // of `done`, not a reference.
            auto timer = timers_->start(step.takes, false, [done] { done.complete(); });
            co_await done.wait();
        }
        if (step.failure) {
            std::rethrow_exception(step.failure);
        }
        auto handler = std::make_shared<FakePlaybackHandler>();
        // Only builds that yield a handler are listed, so built_[0] is the first success and not
        // necessarily the first attempt.
        built_.push_back(handler.get());
        co_return handler;
    }

    void advance(std::chrono::milliseconds by) { timers_->advance(by); }
    const AudioBootstrapState& state() const { return controller_->state(); }
    static bool logged(const QString& text)
    {
        for (const auto& entry : AppLogger::infoEntries()) {
            if (entry.text.contains(text)) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
    std::unique_ptr<AudioHandlerStateController> handlers_;
    std::unique_ptr<AudioBootstrapController> controller_;
    std::deque<Build> builds_;
    // Plain addresses kept for comparing identity; they own nothing.
    std::vector<TarloPlaybackHandler*> built_;
    std::vector<TarloPlaybackHandler*> disposed_;
    // Counts failed and hanging builds too, unlike built_.
    int buildsStarted_ = 0;
    int cacheReleases_ = 0;
    Completer<Unit> never_;
};

TEST_F(BootstrapFixture, ReadyAttachesTheHandlerAndFurtherStartsBuildNothing)
{
    // The state reads as initializing even before anything has been started.
    EXPECT_EQ(state().status, AudioBootstrapStatus::initializing);
    controller_->ensureStarted();
    // Moves the clock by nothing, hence the elapsed time of 0 below.
    advance(0ms);
    ASSERT_EQ(state().status, AudioBootstrapStatus::ready);
    ASSERT_EQ(built_.size(), 1u);
    EXPECT_EQ(state().handler.get(), built_[0]);
    EXPECT_EQ(handlers_->handler().get(), built_[0]);
    EXPECT_EQ(state().elapsedMs, 0);

    controller_->ensureStarted();
    test::runTask(controller_->restart());
    advance(0ms);
    EXPECT_EQ(buildsStarted_, 1) << "ready with a handler: neither builds again";
    EXPECT_EQ(audioBootstrapStatusText(state().status), QStringLiteral("AudioBootstrapStatus.ready"));
    EXPECT_EQ(playbackUnavailableReasonText(playbackUnavailableReasonFor(AudioBootstrapStatus::failed)),
              QStringLiteral("PlaybackUnavailableReason.startupFailed"));
}

TEST_F(BootstrapFixture, ASlowAttemptTimesOutAtFiveSecondsAndStillTurnsReady)
{
    // The build needs 7 s against a limit of 5 s. The limit ends the wait, not the build: at 5 s
    // the state is failed with 5000 ms, and 2 s later the same build delivers and the state is
    // ready with 7000 ms, counted from the attempt's start.
    builds_ = {Build{7s}};
    bool firstCallerDone = false;
    // The closure is a named local because its coroutine reaches the captures through it after
    // suspending; a temporary would be gone by then.
    auto first = [&]() -> QCoro::Task<void> {
        co_await controller_->start();
        firstCallerDone = true;
    };
    launchDetached(first(), QStringLiteral("test"));
    // A second start joins the running attempt, even forced.
    launchDetached(controller_->start(true), QStringLiteral("test"));
    advance(5s);
    EXPECT_EQ(state().status, AudioBootstrapStatus::failed);
    EXPECT_EQ(state().message, QStringLiteral("Playback initialization timed out after 5s."));
    EXPECT_EQ(state().elapsedMs, 5000);
    // Whoever awaits start() is let go at the time limit and does not wait for the late handler.
    EXPECT_TRUE(firstCallerDone);
    EXPECT_FALSE(controller_->hasRetryPending()) << "a time limit schedules no retry";
    advance(2s);
    EXPECT_EQ(state().status, AudioBootstrapStatus::ready);
    EXPECT_EQ(state().elapsedMs, 7000);
    // One build in all: the forced start joined it, and the late ready state came from it rather
    // than from a retry.
    EXPECT_EQ(buildsStarted_, 1);
}

TEST_F(BootstrapFixture, FailuresRetryEveryThreeSecondsButATimeoutErrorDoesNot)
{
    // Instant failures at 0 s, 3 s and 6 s, then a success at 9 s.
    builds_ = {Build{0ms, std::make_exception_ptr(std::runtime_error("no audio device"))},
               Build{0ms, std::make_exception_ptr(std::runtime_error("no audio device"))},
               Build{0ms, std::make_exception_ptr(std::runtime_error("no audio device"))},
               Build{}};
    controller_->ensureStarted();
    advance(0ms);
    EXPECT_EQ(state().status, AudioBootstrapStatus::failed);
    EXPECT_EQ(state().message, QStringLiteral("Playback initialization failed."));
    EXPECT_EQ(cacheReleases_, 1);
    EXPECT_TRUE(logged(QStringLiteral("Audio bootstrap retry scheduled in 3000ms.")));
    // A plain start does not retry a failure; the timer does.
    controller_->ensureStarted();
    advance(0ms);
    EXPECT_EQ(buildsStarted_, 1);
    advance(3s);
    EXPECT_EQ(buildsStarted_, 2);
    // The second failure is followed by the same 3 s as the first; the delay does not double.
    EXPECT_FALSE(logged(QStringLiteral("Audio bootstrap retry scheduled in 6000ms.")));
    // Splitting the wait into 2999 ms and 1 ms pins the edge: the third build starts at exactly
    // 3000 ms and not before.
    advance(2999ms);
    EXPECT_EQ(buildsStarted_, 2);
    advance(1ms);
    EXPECT_EQ(buildsStarted_, 3);
    advance(3s);
    EXPECT_EQ(state().status, AudioBootstrapStatus::ready);

    // Now a time-out error from inside the construction.
    test::runTask(controller_->stopPlaybackInitialization());
    builds_ = {Build{0ms, std::make_exception_ptr(TimeoutException(2s, QStringLiteral("deck start")))}};
    test::runTask(controller_->start());
    EXPECT_EQ(state().status, AudioBootstrapStatus::failed);
    // A TimeoutException thrown by the build gets the general failure text, not the one for the
    // controller's own 5 s limit. What the two share is that no retry follows.
    EXPECT_EQ(state().message, QStringLiteral("Playback initialization failed."));
    EXPECT_FALSE(controller_->hasRetryPending());
}

TEST_F(BootstrapFixture, EveryAutomaticRetryComesThreeSecondsAfterItsFailure)
{
    // Eight failures cover the first start and seven retries. With fewer, the empty queue would
    // yield a success and end the retries early.
    for (int i = 0; i < 8; ++i) {
        builds_.push_back(Build{0ms, std::make_exception_ptr(std::runtime_error("no audio device"))});
    }
    controller_->ensureStarted();
    advance(0ms);
    for (int retry = 1; retry <= 7; ++retry) {
        const int before = buildsStarted_;
        // The builds fail without using time, so each retry is due 3000 ms after the last one
        // began; the check stops one millisecond short of that, then crosses it.
        advance(3s - 1ms);
        EXPECT_EQ(buildsStarted_, before) << retry;
        advance(1ms);
        EXPECT_EQ(buildsStarted_, before + 1) << retry;
    }
}

TEST_F(BootstrapFixture, AStopDuringAnAttemptDiscardsItsHandlerAndDefersTheNextStart)
{
    builds_ = {Build{4s}, Build{}};
    controller_->ensureStarted();
    advance(1s);
    // The stop returns at 1 s while the build still has 3 s to run: it changes the state at once
    // and does not wait for the build.
    test::runTask(controller_->stopPlaybackInitialization());
    EXPECT_EQ(state().status, AudioBootstrapStatus::failed);
    EXPECT_EQ(state().message, QStringLiteral("Playback initialization was stopped."));
    EXPECT_EQ(state().elapsedMs, std::nullopt);
    // Attempt 1 took the first number and the stop the second, so the next start logs attempt=3.
    EXPECT_EQ(controller_->attemptCounter(), 2) << "the stop uses up one number";

    // No second attempt while the stopped one runs.
    controller_->ensureStarted();
    advance(1s);
    EXPECT_EQ(buildsStarted_, 1);
    // The clock reaches 4 s and the stopped build ends. The deferred start then runs within this
    // same advance, since its script takes no time.
    advance(2s);
    // The stopped attempt's handler arrived: discarded, then attempt 3.
    ASSERT_EQ(built_.size(), 2u);
    EXPECT_EQ(disposed_, std::vector<TarloPlaybackHandler*>{built_[0]});
    EXPECT_TRUE(logged(QStringLiteral("Audio bootstrap discarded handler (attempt=1).")));
    EXPECT_TRUE(logged(QStringLiteral("Audio bootstrap start (attempt=3).")));
    EXPECT_EQ(state().status, AudioBootstrapStatus::ready);
    EXPECT_EQ(state().handler.get(), built_[1]);
}

TEST_F(BootstrapFixture, AStoppedAttemptThatHangsHoldsTheNextStartUntilItEnds)
{
    builds_ = {Build{0ms, nullptr, true}, Build{}};
    controller_->ensureStarted();
    advance(0ms);
    test::runTask(controller_->stopPlaybackInitialization());
    controller_->ensureStarted();
    // Both requests made during the hang merge into one deferred start: buildsStarted_ ends at 2,
    // not 3. The restart is launched detached so the test can go on while it is pending.
    launchDetached(controller_->restart(), QStringLiteral("test"));
    // However long it hangs, no second attempt runs beside it.
    for (int minute = 0; minute < 10; ++minute) {
        advance(60s);
    }
    EXPECT_EQ(buildsStarted_, 1);
    // The status tells the outcome and this flag tells whether a build still runs, so a failed
    // state and an attempt in flight can hold together.
    EXPECT_TRUE(controller_->isAttemptInFlight());
    // Ten minutes pass the 5 s limit many times over, yet the stopped attempt no longer writes its
    // time-out text over this message.
    EXPECT_EQ(state().message, QStringLiteral("Playback initialization was stopped."));

    // It ends at last: its handler is discarded and the deferred start runs
    // as attempt 3 (the stop used up one number).
    never_.complete();
    advance(0ms);
    EXPECT_EQ(buildsStarted_, 2);
    ASSERT_EQ(built_.size(), 2u);
    EXPECT_EQ(disposed_, std::vector<TarloPlaybackHandler*>{built_[0]});
    EXPECT_TRUE(logged(QStringLiteral("Audio bootstrap discarded handler (attempt=1).")));
    EXPECT_TRUE(logged(QStringLiteral("Audio bootstrap start (attempt=3).")));
    EXPECT_EQ(state().status, AudioBootstrapStatus::ready);
    EXPECT_EQ(state().handler.get(), built_[1]);
}

TEST_F(BootstrapFixture, AStopResetsAndDetachesTheReadyHandlerEvenWhenItsResetFails)
{
    controller_->ensureStarted();
    advance(0ms);
    ASSERT_EQ(built_.size(), 1u);
    // Makes the handler's stop fail. The error must cost no more than a warning: the handler is
    // still detached and disposed.
    static_cast<FakePlaybackHandler*>(built_[0])->failStop = true;
    test::runTask(controller_->stopPlaybackInitialization());
    EXPECT_EQ(static_cast<FakePlaybackHandler*>(built_[0])->stops, 1);
    EXPECT_EQ(handlers_->handler(), nullptr);
    EXPECT_EQ(disposed_.size(), 1u);
    bool warned = false;
    for (const auto& entry : AppLogger::warningEntries()) {
        warned = warned || entry.text.startsWith(QStringLiteral("Resetting attached playback during startup recovery failed: "));
    }
    EXPECT_TRUE(warned);
}

TEST(AudioHandlerStateTest, AttachingDisposesThePreviousHandlerOnce)
{
    int disposals = 0;
    AudioHandlerStateController handlers([&disposals](std::shared_ptr<TarloPlaybackHandler> handler) -> QCoro::Task<void> {
        ++disposals;
        return handler->dispose();
    });
    auto first = std::make_shared<FakePlaybackHandler>();
    auto second = std::make_shared<FakePlaybackHandler>();
    test::runTask(handlers.attach(first));
    // Attaching the handler that is already attached must not dispose it, or the cell would hold a
    // dead one.
    test::runTask(handlers.attach(first));
    EXPECT_EQ(disposals, 0);
    test::runTask(handlers.attach(second));
    EXPECT_EQ(disposals, 1);
    EXPECT_EQ(first->disposals, 1);
    test::runTask(handlers.detach());
    EXPECT_EQ(second->disposals, 1);
    EXPECT_EQ(handlers.handler(), nullptr);
    // Disposing the cell disposes what is attached.
    test::runTask(handlers.attach(first));
    handlers.dispose();
    FakeTimerSource::settle();
    EXPECT_EQ(first->disposals, 2);
}

} // namespace
} // namespace tarlo
