#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstddef>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarlo {

namespace detail {

// Queue state shared by the lane and every task waiting in it, so a task
// still queued when the lane goes away is run rather than stranded.
class SerialLaneState {
public:
    SerialLaneState();
    ~SerialLaneState();

    // True when the caller may run at once; otherwise the caller suspends and
    // is resumed by release() of the task ahead of it.
    bool tryAcquire();
    void enqueue(std::coroutine_handle<> waiter);
    // Hands the lane to the next waiter, resumed from the event loop so a
    // long run of quick tasks does not grow the stack.
    void release();

    std::size_t waitingCount() const { return waiters_.size(); }
    bool busy() const { return busy_; }

private:
    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
    std::unique_ptr<QObject> context_;
};

// Has a constructor on purpose: g++ 12 destroys the members of an
// aggregate-initialised awaiter temporary twice inside co_await.
struct SerialLaneTurn {
    explicit SerialLaneTurn(std::shared_ptr<SerialLaneState> laneState)
        : state(std::move(laneState))
    {
    }

    std::shared_ptr<SerialLaneState> state;

    bool await_ready() const { return state->tryAcquire(); }
    void await_suspend(std::coroutine_handle<> handle) { state->enqueue(handle); }
    void await_resume() const noexcept {}
};

// Gives the lane up however the task ends, error included.
struct SerialLaneRelease {
    explicit SerialLaneRelease(std::shared_ptr<SerialLaneState> laneState)
        : state(std::move(laneState))
    {
    }
    SerialLaneRelease(const SerialLaneRelease&) = delete;
    SerialLaneRelease& operator=(const SerialLaneRelease&) = delete;

    std::shared_ptr<SerialLaneState> state;
    ~SerialLaneRelease() { state->release(); }
};

} // namespace detail

// A FIFO of tasks run one at a time: each run() waits for every task queued
// before it to end (with a value or an error) before it starts its own.
class SerialLane {
public:
    SerialLane();
    ~SerialLane();
    SerialLane(const SerialLane&) = delete;
    SerialLane& operator=(const SerialLane&) = delete;

    // `fn` is called when the task's turn comes and must return a
    // QCoro::Task; its result or exception is passed on to the caller.
    template <typename Fn>
    auto run(Fn fn) -> std::invoke_result_t<Fn&>
    {
        // Copied before the first suspension: the lane may be gone by the
        // time this task's turn comes.
        auto state = state_;
        co_await detail::SerialLaneTurn(state);
        detail::SerialLaneRelease release(state);
        co_return co_await fn();
    }

    // Tasks queued behind the running one.
    std::size_t pendingCount() const { return state_->waitingCount(); }
    bool isIdle() const { return !state_->busy(); }

private:
    std::shared_ptr<detail::SerialLaneState> state_;
};

} // namespace tarlo
