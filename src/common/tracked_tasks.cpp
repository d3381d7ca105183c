/*
 * Counts running work in a state block shared by the owner, its holds and its started tasks.
 * start() wraps a task in a coroutine that gives up its Hold when the task ends and then settles
 * the returned completer. waitForAll() sleeps until the last Hold goes, then rethrows a recorded
 * failure.
 */
#include "common/tracked_tasks.h"

#include "common/detached_task.h"
#include "common/operation_cancelled_exception.h"
#include "common/uncaught_error_report.h"

#include <utility>

namespace tarlo {

namespace {

QCoro::Task<void> runKeepingCallable(std::function<QCoro::Task<void>()> work)
{
    co_await work();
}

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationCancelledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

struct TrackedTasks::Hold::State {
    int running = 0;
    // Set from the first waitForAll() that finds work running until the count reaches zero;
    // concurrent waiters share it.
    std::optional<Completer<Unit>> idle;
    std::exception_ptr failure;

    void release()
    {
        if (--running == 0 && idle) {
            const Completer<Unit> waiting = *idle;
            // Emptied before completing, so a waiter that finds new work running makes a fresh
            // completer instead of awaiting a finished one.
            idle.reset();
            waiting.complete();
        }
    }
};

TrackedTasks::Hold::Hold(std::shared_ptr<State> state)
    : state_(std::move(state))
{
    ++state_->running;
}

TrackedTasks::Hold::Hold(Hold&& other) noexcept
    : state_(std::move(other.state_))
{
}

TrackedTasks::Hold::~Hold()
{
    // A moved-from hold has no state, so however often a hold is moved, its count drops once.
    if (state_) {
        state_->release();
    }
}

TrackedTasks::TrackedTasks()
    : state_(std::make_shared<Hold::State>())
{
}

TrackedTasks::Hold TrackedTasks::hold()
{
    return Hold(state_);
}

int TrackedTasks::count() const
{
    return state_->running;
}

Completer<Unit> TrackedTasks::start(QCoro::Task<void> task, QString what)
{
    const Completer<Unit> ended;
    // Captures nothing: parameters live in the coroutine frame, which outlasts this lambda object.
    auto tracked = [](Hold held, std::shared_ptr<Hold::State> state, QCoro::Task<void> inner,
                      Completer<Unit> done) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
        // Only a waitForAll in progress takes the failure over.
        const bool awaited = state->idle.has_value();
        if (failure && awaited && !state->failure) {
            state->failure = failure;
        }
        {
            // The last release empties `idle`, so `awaited` has to be read before this point.
            const Hold released = std::move(held);
        }
        if (!failure) {
            done.complete();
            co_return;
        }
        // Nobody waits for it: it escaped, like an error no caller catches.
        if (!awaited && !isCancellation(failure)) {
            reportEscapedError(failure);
        }
        done.completeError(failure);
    };
    launchDetached(tracked(hold(), state_, std::move(task), ended), std::move(what));
    return ended;
}

Completer<Unit> TrackedTasks::start(std::function<QCoro::Task<void>()> work, QString what)
{
    return start(runKeepingCallable(std::move(work)), std::move(what));
}

QCoro::Task<void> TrackedTasks::waitForAll()
{
    const std::shared_ptr<Hold::State> state = state_;
    while (state->running > 0) {
        if (!state->idle) {
            state->idle = Completer<Unit>();
        }
        const Completer<Unit> idle = *state->idle;
        co_await idle.wait();
    }
    // Taken out as it is thrown: of two waiters only the first to get here fails.
    if (const std::exception_ptr failure = std::exchange(state->failure, {})) {
        std::rethrow_exception(failure);
    }
}

} // namespace tarlo
