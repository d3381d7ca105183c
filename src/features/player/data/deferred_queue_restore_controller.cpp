/*
 * Runs the deferred queue restore as a detached coroutine, one at a time. retry() starts an
 * attempt or, while one runs, sets a flag that the finishing attempt reads to start the next. The
 * flags and the counter live in a State that the coroutine holds too, so a run that outlasts the
 * controller can still finish.
 */
#include "features/player/data/deferred_queue_restore_controller.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/operation_cancelled_exception.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_playback_handler_contract.h"

namespace tarlo {

struct DeferredQueueRestoreController::State {
    Inputs inputs;
    bool disposed = false;
    bool running = false;
    bool again = false;
    int attempts = 0;
};

DeferredQueueRestoreController::DeferredQueueRestoreController(Inputs inputs)
    : state_(std::make_shared<State>(State{.inputs = std::move(inputs)}))
{
}

DeferredQueueRestoreController::~DeferredQueueRestoreController()
{
    state_->disposed = true;
}

bool DeferredQueueRestoreController::running() const
{
    return state_->running;
}

int DeferredQueueRestoreController::attempts() const
{
    return state_->attempts;
}

void DeferredQueueRestoreController::retry()
{
    if (state_->disposed) {
        return;
    }
    if (state_->running) {
        // A flag, not a count: three calls during one run lead to one further attempt.
        state_->again = true;
        return;
    }
    attempt(state_);
}

void DeferredQueueRestoreController::attempt(std::shared_ptr<State> state)
{
    const std::shared_ptr<TarloPlaybackHandler> handler = state->inputs.handler();
    // Returns before the counter and running change, so only real tries count.
    if (!handler || !state->inputs.hasClient()) {
        return;
    }
    state->running = true;
    ++state->attempts;
    // Captures nothing: the coroutine's frame keeps its parameters, while captures would die with
    // this lambda when attempt() returns.
    auto run = [](std::shared_ptr<State> s, std::shared_ptr<TarloPlaybackHandler> h) -> QCoro::Task<void> {
        try {
            co_await h->retryDeferredQueueRestore();
        } catch (const OperationCancelledException&) {
            // Superseded by newer queue work: nothing failed.
        } catch (...) {
            AppLogger::warning(
                playbackWarning(QStringLiteral("Deferred queue restore retry failed: "), std::current_exception()));
        }
        // Cleared first, because the next attempt may return early and running would then stay
        // true.
        s->running = false;
        if (s->again && !s->disposed) {
            s->again = false;
            attempt(s);
        }
    };
    launchDetached(run(state, handler), QStringLiteral("Deferred queue restore retry"));
}

} // namespace tarlo
