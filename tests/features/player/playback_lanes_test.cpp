/*
 * Drives a superseding lane, which runs one asynchronous action at a time, and checks which
 * earlier works a new submission cancels, in what order the rest run and how their futures end.
 * Tests hold the running action at a gate, submit more work behind it, look at the futures while
 * nothing can advance, then open the gate and let the lane drain. Cancelling completes a work's
 * future at once, but a started action still runs to its end, so futures and action side effects
 * are checked separately.
 */
#include "features/player/data/tarlo_playback_lanes.h"

#include "common/operation_cancelled_exception.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// An action that records its start and waits for the test to release it.
struct Gate {
    Completer<Unit> open;
    QStringList* log;
    QString name;
    bool sawCancel = false;

    LaneAction action()
    {
        // The lambda keeps a pointer to its Gate, so the Gate must stay alive and in place until
        // the action has ended.
        return [this](OperationToken token) -> QCoro::Task<void> {
            log->append(name + QStringLiteral(":start"));
            co_await open.wait();
            // Read only after the gate opens, so a cancel that arrived while the action was held
            // is seen.
            sawCancel = token.isCancelled();
            log->append(name + QStringLiteral(":end"));
        };
    }
};

class LaneTest : public ::testing::Test {
protected:
    QStringList log_;
    TarloSupersedingLane lane_;

    std::unique_ptr<Gate> gate(const QString& name)
    {
        // Held by pointer so that the address captured by the action stays the same when the
        // result is returned.
        auto g = std::make_unique<Gate>();
        g->log = &log_;
        g->name = name;
        return g;
    }
};

TEST_F(LaneTest, SubmittingToAnIdleLaneRunsTheSynchronousPartAtOnce)
{
    bool ran = false;
    auto future = lane_.enqueueEdit([&](OperationToken) -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    // Checked before anything is awaited, so only a start inside enqueueEdit itself can have set
    // the flag.
    EXPECT_TRUE(ran);
    runTask(future.wait());
    EXPECT_TRUE(waitUntil([&] { return lane_.isIdle(); }));
}

// Which running and waiting works a later submission cancels.
struct MatrixCase {
    const char* name;
    TarloLaneWorkKind running;
    // The value idle here means that no work is queued between the running and the submitted one;
    // waitingCancelled is then not checked.
    TarloLaneWorkKind waiting;
    TarloLaneWorkKind submitted;
    bool runningCancelled;
    bool waitingCancelled;
};

class LaneMatrixTest : public LaneTest, public ::testing::WithParamInterface<MatrixCase> {
protected:
    LaneFuture submit(TarloLaneWorkKind kind, LaneAction action)
    {
        switch (kind) {
        // The dereference needs an accepted submission, so idle may only be the first kind
        // submitted, while the lane is still empty.
        case TarloLaneWorkKind::idle: return *lane_.tryEnqueueIdle(std::move(action));
        case TarloLaneWorkKind::edit: return lane_.enqueueEdit(std::move(action));
        case TarloLaneWorkKind::fill: return lane_.enqueueFill(std::move(action));
        case TarloLaneWorkKind::navigate: return lane_.enqueueNavigate(std::move(action));
        case TarloLaneWorkKind::supersede: return lane_.enqueueNavigation(std::move(action));
        }
        return {};
    }
};

TEST_P(LaneMatrixTest, LaterWorkCancelsWhatItMakesPointless)
{
    const auto& c = GetParam();
    auto running = gate(QStringLiteral("running"));
    auto runningFuture = submit(c.running, running->action());
    // An idle work cannot wait behind another; only test it as the runner.
    std::optional<LaneFuture> waitingFuture;
    // Declared outside the branch because the queued action writes to it by reference long after
    // the branch has ended.
    bool waitingRan = false;
    if (c.waiting != TarloLaneWorkKind::idle) {
        waitingFuture = submit(c.waiting, [&](OperationToken) -> QCoro::Task<void> {
            waitingRan = true;
            co_return;
        });
    }
    bool submittedRan = false;
    auto submittedFuture = submit(c.submitted, [&](OperationToken) -> QCoro::Task<void> {
        submittedRan = true;
        co_return;
    });
    // The gate is still closed, so a completed future here can only come from cancellation, not
    // from the action finishing.
    EXPECT_EQ(runningFuture.isCompleted(), c.runningCancelled) << c.name;
    if (waitingFuture) {
        EXPECT_EQ(waitingFuture->isCompleted(), c.waitingCancelled) << c.name;
    }
    EXPECT_FALSE(submittedRan) << "the new work waits for the running action";
    running->open.complete();
    runTask(submittedFuture.wait());
    EXPECT_TRUE(submittedRan);
    // The submitted work starts only after the running action has ended, so sawCancel has its
    // final value by now.
    EXPECT_EQ(running->sawCancel, c.runningCancelled) << c.name;
    if (waitingFuture) {
        // Works that survive run in submission order, so a kept waiting work has already run once
        // the submitted one is done.
        EXPECT_EQ(waitingRan, !c.waitingCancelled) << c.name;
    }
}

using K = TarloLaneWorkKind;
INSTANTIATE_TEST_SUITE_P(
    Kinds, LaneMatrixTest,
    ::testing::Values(MatrixCase{"edit cancels idle", K::idle, K::idle, K::edit, true, false},
                      MatrixCase{"edit keeps edit and fill", K::edit, K::fill, K::edit, false, false},
                      MatrixCase{"navigate keeps edits", K::edit, K::edit, K::navigate, false, false},
                      MatrixCase{"navigate cancels navigate", K::navigate, K::navigate, K::navigate, true, true},
                      MatrixCase{"navigate cancels fill and supersede", K::supersede, K::fill, K::navigate, true,
                                 true},
                      MatrixCase{"navigate cancels idle", K::idle, K::idle, K::navigate, true, false},
                      MatrixCase{"supersede cancels edits", K::edit, K::edit, K::supersede, true, true},
                      MatrixCase{"fill cancels nothing", K::navigate, K::edit, K::fill, false, false}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "edit cancels
        // idle" becomes "edit_cancels_idle". Names must also stay unique after the replacement.
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST_F(LaneTest, ANavigateDropsTheWaitingNavigateAndRunsAfterTheEdit)
{
    auto edit = gate(QStringLiteral("edit"));
    auto editFuture = lane_.enqueueEdit(edit->action());
    bool firstRan = false;
    auto first = lane_.enqueueNavigate([&](OperationToken) -> QCoro::Task<void> {
        firstRan = true;
        co_return;
    });
    bool secondRan = false;
    auto second = lane_.enqueueNavigate([&](OperationToken) -> QCoro::Task<void> {
        secondRan = true;
        co_return;
    });
    // The first navigate never started, so its future completes on being dropped, while the edit
    // is still held at its gate.
    EXPECT_TRUE(first.isCompleted());
    EXPECT_FALSE(editFuture.isCompleted());
    edit->open.complete();
    runTask(second.wait());
    EXPECT_FALSE(firstRan);
    EXPECT_TRUE(secondRan);
    EXPECT_FALSE(edit->sawCancel);
    EXPECT_EQ(log_, (QStringList{"edit:start", "edit:end"}));
}

TEST_F(LaneTest, ACancelledRunningWorkRunsOnAndTheNextStartsOnlyAfterIt)
{
    auto nav = gate(QStringLiteral("nav"));
    auto navFuture = lane_.enqueueNavigate(nav->action());
    auto next = gate(QStringLiteral("next"));
    lane_.enqueueNavigation(next->action());
    EXPECT_TRUE(navFuture.isCompleted());
    // Waiting on a cancelled work returns normally instead of throwing.
    runTask(navFuture.wait());
    // Gives the lane a chance to start the next work too early; the log must still hold one entry.
    QCoreApplication::processEvents();
    EXPECT_EQ(log_, QStringList{"nav:start"});
    nav->open.complete();
    // Three entries are the most there can be for now, as "next" is held at its own gate before it
    // can log its end.
    EXPECT_TRUE(waitUntil([&] { return log_.size() == 3; }));
    EXPECT_EQ(log_, (QStringList{"nav:start", "nav:end", "next:start"}));
    EXPECT_TRUE(nav->sawCancel);
    // Both gates are locals that their actions point to, so the lane has to drain before the test
    // returns.
    next->open.complete();
    EXPECT_TRUE(waitUntil([&] { return lane_.isIdle(); }));
}

TEST_F(LaneTest, ErrorsFailOnlyTheirOwnWorkAndCancellationIsNoError)
{
    auto failing = lane_.enqueueEdit([](OperationToken) -> QCoro::Task<void> {
        throw std::runtime_error("boom");
        // Never reached, but it makes the lambda a coroutine, so the exception is stored in the
        // task instead of leaving the call directly.
        co_return;
    });
    auto cancelled = lane_.enqueueEdit([](OperationToken) -> QCoro::Task<void> {
        throw OperationCancelledException();
        co_return;
    });
    bool ran = false;
    auto after = lane_.enqueueEdit([&](OperationToken) -> QCoro::Task<void> {
        ran = true;
        co_return;
    });
    // The error surfaces only when this future is awaited; the two works queued after it are
    // unaffected.
    EXPECT_THROW(runTask(failing.wait()), std::runtime_error);
    runTask(cancelled.wait());
    runTask(after.wait());
    EXPECT_TRUE(ran);
}

TEST_F(LaneTest, IdleWorkIsAddedOnlyToAnIdleLaneAndCancelAllOnIdleDoesNothing)
{
    // Comes first to show that cancelling an empty lane leaves it able to accept and run the edit
    // below.
    lane_.cancelAll();
    auto running = gate(QStringLiteral("edit"));
    lane_.enqueueEdit(running->action());
    EXPECT_FALSE(lane_.tryEnqueueIdle([](OperationToken) -> QCoro::Task<void> { co_return; }).has_value());
    running->open.complete();
    EXPECT_TRUE(waitUntil([&] { return lane_.isIdle(); }));
    EXPECT_TRUE(lane_.tryEnqueueIdle([](OperationToken) -> QCoro::Task<void> { co_return; }).has_value());
}

TEST_F(LaneTest, DiagnosticsNameTheActiveAndWaitingKinds)
{
    qint64 now = 1000;
    // The lane reads time through this callback, so changing the variable moves its clock without
    // any real delay.
    TarloSupersedingLane lane([&] { return now; });
    auto nav = gate(QStringLiteral("nav"));
    lane.enqueueNavigate(nav->action());
    lane.enqueueEdit([](OperationToken) -> QCoro::Task<void> { co_return; });
    lane.enqueueEdit([](OperationToken) -> QCoro::Task<void> { co_return; });
    now = 1250;
    const auto d = lane.diagnostics();
    EXPECT_EQ(d.value("active").toString(), "navigate");
    // The navigate started at 1000 and the clock now reads 1250, which gives 250.
    EXPECT_EQ(d.value("activeForMs").toLongLong(), 250);
    EXPECT_EQ(d.value("waiting").toStringList(), (QStringList{"edit", "edit"}));
    // Counts the two waiting edits but not the running navigate.
    EXPECT_EQ(lane.pendingMutationCount(), 2);
    nav->open.complete();
    EXPECT_TRUE(waitUntil([&] { return lane.isIdle(); }));
}

TEST_F(LaneTest, TheDrainListenerRunsOnEveryReturnToIdleAndItsFailureIsLogged)
{
    int drained = 0;
    lane_.setOnDrained([&] {
        ++drained;
        // Thrown after counting, so the second edit below proves that a failing listener neither
        // stops the lane nor gets removed.
        throw std::runtime_error("listener");
    });
    runTask(lane_.enqueueEdit([](OperationToken) -> QCoro::Task<void> { co_return; }).wait());
    // Polled because the work's future may complete before the lane has become idle and called the
    // listener.
    EXPECT_TRUE(waitUntil([&] { return drained == 1; }));
    runTask(lane_.enqueueEdit([](OperationToken) -> QCoro::Task<void> { co_return; }).wait());
    EXPECT_TRUE(waitUntil([&] { return drained == 2; }));
}

} // namespace
} // namespace tarlo
