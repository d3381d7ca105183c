// The bootstrap overlay's logic over a real bootstrap controller.

#include "app/root/app_bootstrap_overlay_state.h"
#include "common/completer.h"
#include "../providers/fake_playback_handler.h"
#include "support/task_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Drives the overlay state through a real bootstrap controller whose initializer waits on a gate,
// so a test decides when playback becomes ready. With the gate closed, the overlay's slow-start
// timer runs out and its recovery actions can be tried; completing the gate takes the ready path
// instead. Tests call make() first, then either becomeSlow() or gate_.complete(). The ready
// callback is counted in ready_, so a test can tell both that it ran and that it ran once.
class OverlayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        handlers_ = std::make_unique<AudioHandlerStateController>(
            [](std::shared_ptr<TarloPlaybackHandler>) -> QCoro::Task<void> { co_return; });
        AudioBootstrapController::Inputs inputs;
        inputs.handlers = handlers_.get();
        // The initializer holds its own copy of the completer, and completing gate_ later still
        // releases it, so the copies share one completion.
        Completer<Unit> gate = gate_;
        inputs.initializer = [gate]() -> QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> {
            co_await gate.wait();
            co_return std::make_shared<test::FakePlaybackHandler>();
        };
        bootstrap_ = std::make_unique<AudioBootstrapController>(std::move(inputs));
    }

    void TearDown() override
    {
        // The order follows the raw pointers: the overlay points at the bootstrap and the
        // bootstrap at the handlers, so each goes before what it uses. The gate is completed in
        // between so that an initializer still waiting can end. A test may have completed it
        // already, so a second completion has to be harmless.
        overlay_.reset();
        gate_.complete(Unit{});
        bootstrap_.reset();
        handlers_.reset();
    }

    // Builds the overlay before starting the bootstrap, so the overlay is there for the first
    // state change. A second call in one test replaces the overlay but keeps the bootstrap, which
    // is still waiting as long as the gate is closed.
    void make(bool signedIn, BootstrapRecoveryActions actions = {})
    {
        overlay_ = std::make_unique<AppBootstrapOverlayState>(AppBootstrapOverlayState::Inputs{
            .bootstrap = bootstrap_.get(),
            .serverConfigLoaded = [] { return true; },
            .serverConfigPresent = [signedIn] { return signedIn; },
            .actions = std::move(actions),
            .options = {.onReady = [this] { ++ready_; }},
            .slowStartDelay = 150ms,
        });
        bootstrap_->ensureStarted();
    }

    // Needs a closed gate. A failed ASSERT here ends just this helper, and the calling test goes
    // on with its next line.
    void becomeSlow() { ASSERT_TRUE(waitUntil([&] { return overlay_->slowStart(); })); }

    Completer<Unit> gate_;
    std::unique_ptr<AudioHandlerStateController> handlers_;
    std::unique_ptr<AudioBootstrapController> bootstrap_;
    std::unique_ptr<AppBootstrapOverlayState> overlay_;
    int ready_ = 0;
};

TEST_F(OverlayFixture, ReadyBeforeTheSlowStartFinishesOnceAndCallsReadyAfterTheExit)
{
    make(true);
    // The spy is attached before the gate opens, because it records nothing emitted earlier.
    QSignalSpy finish(overlay_.get(), &AppBootstrapOverlayState::finishRequested);
    gate_.complete(Unit{});
    ASSERT_TRUE(waitUntil([&] { return overlay_->finishing(); }));
    EXPECT_FALSE(overlay_->slowStartTimerActive());
    EXPECT_EQ(overlay_->title(), QStringLiteral("Preparing Playback"));
    // Ready seen again (a later state change) does not start a second finish.
    emit bootstrap_->stateChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(finish.count(), 1);
    EXPECT_TRUE(overlay_->shown());
    EXPECT_EQ(ready_, 0); // only after the exit animation

    overlay_->exitFinished();
    EXPECT_FALSE(overlay_->shown());
    EXPECT_TRUE(waitUntil([&] { return ready_ == 1; }));
    // A repeated end of the exit animation must not call ready again; the events are processed
    // first so that a queued second call would be counted.
    overlay_->exitFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(ready_, 1);
    EXPECT_FALSE(overlay_->slowStart());
}

TEST_F(OverlayFixture, SlowStartOffersTheActionsOfTheSession)
{
    struct Case {
        const char* name;
        bool signedIn;
        bool server;
        bool proceed;
    };
    for (const Case& c : {Case{"signed in", true, true, false}, Case{"signed out", false, false, true}}) {
        SCOPED_TRACE(c.name);
        // The gate stays closed through both rounds, so each new overlay begins without the retry
        // action and has to reach its own slow start.
        make(c.signedIn);
        EXPECT_FALSE(overlay_->showsRetry());
        becomeSlow();
        EXPECT_EQ(overlay_->title(), QStringLiteral("Playback Is Taking Longer Than Usual"));
        EXPECT_TRUE(overlay_->showsRetry());
        EXPECT_EQ(overlay_->showsServerActions(), c.server);
        EXPECT_EQ(overlay_->showsContinue(), c.proceed);
    }
}

TEST_F(OverlayFixture, ContinueRemovesTheOverlayWithoutCallingReady)
{
    make(false);
    becomeSlow();
    overlay_->continueToSignIn();
    EXPECT_FALSE(overlay_->shown());
    EXPECT_TRUE(overlay_->bypassed());
    // Playback becomes ready after the overlay was bypassed, and ready_ must stay 0: the callback
    // belongs to the normal finish, not to this way out.
    gate_.complete(Unit{});
    QCoreApplication::processEvents();
    EXPECT_EQ(ready_, 0);
}

TEST_F(OverlayFixture, RecoveryActionsRunOneAtATimeAndReportFailure)
{
    Completer<Unit> retryGate;
    int retries = 0;
    bool failCopy = true;
    BootstrapRecoveryActions actions;
    // The actions capture the test's locals by reference, and those are gone before TearDown drops
    // the overlay. Let every started action finish inside the test body.
    actions.retry = [&]() -> QCoro::Task<void> {
        ++retries;
        co_await retryGate.wait();
    };
    actions.copyStartupDetails = [&]() -> QCoro::Task<void> {
        if (failCopy) {
            throw std::runtime_error("no clipboard");
        }
        co_return;
    };
    make(true, actions);
    becomeSlow();

    overlay_->retry();
    overlay_->retry(); // pressed twice quickly
    EXPECT_TRUE(overlay_->busy());
    EXPECT_FALSE(overlay_->showsRetry());
    retryGate.complete(Unit{});
    ASSERT_TRUE(waitUntil([&] { return !overlay_->busy(); }));
    EXPECT_EQ(retries, 1);

    // The exception thrown inside the coroutine surfaces where the overlay awaits it. The user
    // sees a general text, not the exception's own message.
    overlay_->copyDetails();
    ASSERT_TRUE(waitUntil([&] { return !overlay_->busy(); }));
    EXPECT_EQ(overlay_->errorText(), QStringLiteral("Could not complete playback recovery. Try again."));
    EXPECT_FALSE(overlay_->detailsCopied());

    // The overlay has a copy of the action, but the copy refers to the same flag, so changing it
    // here changes the next run.
    failCopy = false;
    overlay_->copyDetails();
    EXPECT_TRUE(overlay_->errorText().isEmpty()); // cleared when the next action starts
    ASSERT_TRUE(waitUntil([&] { return overlay_->detailsCopied(); }));
    EXPECT_TRUE(overlay_->shown());
}

TEST_F(OverlayFixture, CopyDetailsPressedTwiceQuicklyCopiesOnceAndTheLineStays)
{
    Completer<Unit> clipboard;
    int copies = 0;
    BootstrapRecoveryActions actions;
    actions.copyStartupDetails = [&]() -> QCoro::Task<void> {
        ++copies;
        co_await clipboard.wait();
    };
    make(false, actions);
    becomeSlow();
    overlay_->copyDetails();
    overlay_->copyDetails();
    EXPECT_TRUE(overlay_->busy());
    EXPECT_FALSE(overlay_->showsContinue()); // only the spinner while busy
    clipboard.complete(Unit{});
    ASSERT_TRUE(waitUntil([&] { return overlay_->detailsCopied(); }));
    EXPECT_EQ(copies, 1);
    EXPECT_FALSE(overlay_->busy());
    EXPECT_TRUE(overlay_->showsContinue());
    gate_.complete(Unit{}); // ready: the line stays until the overlay ends
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlay_->detailsCopied());
}

TEST_F(OverlayFixture, SignOutSignsOutReloadsAndLeavesTheOverlay)
{
    QStringList calls;
    BootstrapRecoveryActions actions;
    actions.signOut = [&](bool clear) -> QCoro::Task<void> {
        calls << (clear ? QStringLiteral("signOut(clear)") : QStringLiteral("signOut(keep)"));
        co_return;
    };
    actions.reloadServerConfig = [&]() -> QCoro::Task<void> {
        calls << QStringLiteral("reload");
        co_return;
    };
    make(true, actions);
    becomeSlow();
    overlay_->signOut(true);
    ASSERT_TRUE(waitUntil([&] { return overlay_->bypassed(); }));
    // The list shows three things at once: the clear flag reached the action, the sign-out came
    // before the reload, and both had run by the time the overlay was bypassed.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("signOut(clear)"), QStringLiteral("reload")}));
    EXPECT_EQ(ready_, 0);
}

TEST_F(OverlayFixture, AnActionEndingAfterTheOverlayWentChangesNothing)
{
    Completer<Unit> slow;
    BootstrapRecoveryActions actions;
    actions.retry = [&]() -> QCoro::Task<void> { co_await slow.wait(); };
    make(true, actions);
    becomeSlow();
    overlay_->retry();
    // The overlay is destroyed while its retry is still suspended on the completer. Reaching the
    // end of the test without a crash is the whole check.
    overlay_.reset();
    slow.complete(Unit{}); // resumes into an overlay that is gone
    QCoreApplication::processEvents();
    SUCCEED();
}

// The logo changes size at exactly 1200: 1199 still gives 120, and 1200 gives 80. The stroke
// follows the logo, not the window.
TEST(BootstrapSplashLayout, LogoAndRingStrokeFollowTheWindowWidth)
{
    struct Case {
        double width;
        double logo;
        double stroke;
    };
    // 0.055 x 120 = 6.6 is held to 5.2; 0.055 x 80 = 4.4.
    for (const Case& c : {Case{1199, 120, 5.2}, Case{1200, 80, 4.4}, Case{1920, 80, 4.4}, Case{400, 120, 5.2}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(AppBootstrapOverlayState::logoSizeFor(c.width), c.logo);
        EXPECT_DOUBLE_EQ(AppBootstrapOverlayState::ringStrokeFor(c.logo), c.stroke);
    }
    // The lower bound: 0.055 x 20 = 1.1 is raised to 2.2.
    EXPECT_DOUBLE_EQ(AppBootstrapOverlayState::ringStrokeFor(20), 2.2);
}

} // namespace
} // namespace tarlo
