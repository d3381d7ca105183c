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
    explicit SerialLaneState(std::size_t limit);
    ~SerialLaneState();

    // True when the caller may run at once; otherwise the caller suspends and
    // is resumed by release() of a task that runs.
    bool tryAcquire();
    void enqueue(std::coroutine_handle<> waiter);
    // Hands the freed place to the next waiter, resumed from the event loop
    // so a long run of quick tasks does not grow the stack.
    void release();

    std::size_t waitingCount() const { return waiters_.size(); }
    std::size_t runningCount() const { return running_; }
    std::size_t limit() const { return limit_; }

private:
    std::size_t limit_;
    std::size_t running_ = 0;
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

// A FIFO of tasks of which at most `limit` run at once (one by default):
// tasks start in the order run() was called, each when a place is free, and
// a task that ends with an error frees its place like any other.
class SerialLane {
public:
    // A limit of 0 counts as 1.
    explicit SerialLane(std::size_t limit = 1);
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

    // Tasks queued behind the running ones.
    std::size_t pendingCount() const { return state_->waitingCount(); }
    std::size_t runningCount() const { return state_->runningCount(); }
    std::size_t limit() const { return state_->limit(); }
    bool isIdle() const { return state_->runningCount() == 0; }

private:
    std::shared_ptr<detail::SerialLaneState> state_;
};

} // namespace tarlo
