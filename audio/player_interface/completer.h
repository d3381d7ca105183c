#pragma once

#include <QCoreApplication>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarlo {

namespace detail {

template <typename T>
struct CompleterState {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    // Waiters resume from the event loop, never inside the call that
    // completes: that caller may still be using state the waiter frees.
    void finish()
    {
        done = true;
        auto handles = std::exchange(waiters, {});
        QCoreApplication* app = QCoreApplication::instance();
        for (auto handle : handles) {
            if (app) {
                QMetaObject::invokeMethod(app, [handle] { handle.resume(); }, Qt::QueuedConnection);
            } else {
                handle.resume();
            }
        }
    }
};

// Has a constructor on purpose: g++ 12 destroys the members of an
// aggregate-initialised awaiter temporary twice inside co_await.
template <typename T>
struct CompleterAwaiter {
    explicit CompleterAwaiter(std::shared_ptr<CompleterState<T>> shared)
        : state(std::move(shared))
    {
    }
    std::shared_ptr<CompleterState<T>> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace detail

struct Unit {
    bool operator==(const Unit&) const = default;
};

// A one-shot result that any number of coroutines can wait for: the shared
// future of the player code. Copies share one state; completing twice keeps
// the first outcome.
template <typename T = Unit>
class Completer {
public:
    Completer()
        : state_(std::make_shared<detail::CompleterState<T>>())
    {
    }

    static Completer completed(T value)
    {
        Completer c;
        c.complete(std::move(value));
        return c;
    }

    bool isCompleted() const { return state_->done; }

    void complete(T value = T{}) const
    {
        if (state_->done) {
            return;
        }
        state_->value.emplace(std::move(value));
        state_->finish();
    }

    void completeError(std::exception_ptr error) const
    {
        if (state_->done) {
            return;
        }
        state_->error = std::move(error);
        state_->finish();
    }

    QCoro::Task<T> wait() const
    {
        auto state = state_;
        if (!state->done) {
            co_await detail::CompleterAwaiter<T>(state);
        }
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        co_return *state->value;
    }

    bool operator==(const Completer& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<detail::CompleterState<T>> state_;
};

// Runs a task to its end and keeps its outcome in a Completer, so that it can
// be awaited many times (or not at all) without losing the result.
template <typename T>
Completer<T> share(QCoro::Task<T> task)
{
    Completer<T> completer;
    [](QCoro::Task<T> inner, Completer<T> out) -> QCoro::Task<void> {
        try {
            out.complete(co_await std::move(inner));
        } catch (...) {
            out.completeError(std::current_exception());
        }
    }(std::move(task), completer);
    return completer;
}

inline Completer<Unit> share(QCoro::Task<void> task)
{
    Completer<Unit> completer;
    [](QCoro::Task<void> inner, Completer<Unit> out) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
            out.complete();
        } catch (...) {
            out.completeError(std::current_exception());
        }
    }(std::move(task), completer);
    return completer;
}

} // namespace tarlo
