#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarlo {

// The value of a result that carries none.
struct Unit {
    bool operator==(const Unit&) const = default;
};

namespace detail {

// A result that is produced once (on any thread) and awaited by any number of
// coroutines. Each waiter resumes on the thread it awaited from, through that
// thread's event loop, never inside the producer's call stack: the producer
// may still be using state the waiter frees.
template <typename T>
class CompletionState {
public:
    void setValue(T value)
    {
        finish([&] { value_.emplace(std::move(value)); });
    }

    void setError(std::exception_ptr error)
    {
        finish([&] { error_ = std::move(error); });
    }

    bool isDone() const
    {
        std::lock_guard lock(mutex_);
        return done_;
    }

    // False when already done (the caller then goes on at once).
    bool addWaiter(std::coroutine_handle<> handle)
    {
        QObject* context = resumeContext();
        std::lock_guard lock(mutex_);
        if (done_) {
            return false;
        }
        waiters_.push_back({handle, context, context == nullptr});
        return true;
    }

    // Only after done. Copies, so several waiters can read the same result.
    T result() const
    {
        std::lock_guard lock(mutex_);
        if (error_) {
            std::rethrow_exception(error_);
        }
        return *value_;
    }

    T takeResult()
    {
        std::lock_guard lock(mutex_);
        if (error_) {
            std::rethrow_exception(error_);
        }
        return std::move(*value_);
    }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        QPointer<QObject> context;
        // Awaited where no event loop could ever resume it (no application
        // object yet): resumed inside the completing call instead.
        bool resumeInline = false;
    };

    static QObject* resumeContext()
    {
        if (QObject* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread())) {
            return dispatcher;
        }
        return QCoreApplication::instance();
    }

    template <typename Set>
    void finish(Set&& set)
    {
        std::vector<Waiter> waiters;
        {
            std::lock_guard lock(mutex_);
            if (done_) {
                return;
            }
            set();
            done_ = true;
            waiters.swap(waiters_);
        }
        for (const Waiter& waiter : waiters) {
            if (waiter.resumeInline) {
                waiter.handle.resume();
            } else if (waiter.context) {
                QMetaObject::invokeMethod(
                    waiter.context.data(), [handle = waiter.handle] { handle.resume(); }, Qt::QueuedConnection);
            }
        }
    }

    mutable std::mutex mutex_;
    bool done_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
    std::vector<Waiter> waiters_;
};

// Awaitable view of a CompletionState. `Shared` decides whether the result
// is copied (several waiters) or moved out (one waiter). Has a constructor on
// purpose: g++ 12 destroys the members of an aggregate-initialised awaiter
// temporary twice inside co_await.
template <typename T, bool Shared = false>
class Completion {
public:
    explicit Completion(std::shared_ptr<CompletionState<T>> state)
        : state_(std::move(state))
    {
    }

    bool await_ready() const { return state_->isDone(); }
    bool await_suspend(std::coroutine_handle<> handle) { return state_->addWaiter(handle); }
    T await_resume()
    {
        if constexpr (Shared) {
            return state_->result();
        } else {
            return state_->takeResult();
        }
    }

private:
    std::shared_ptr<CompletionState<T>> state_;
};

} // namespace detail

// A one-shot result that any number of coroutines can wait for. Copies share
// one state; completing twice keeps the first outcome.
template <typename T = Unit>
class Completer {
public:
    Completer()
        : state_(std::make_shared<detail::CompletionState<T>>())
    {
    }

    static Completer completed(T value)
    {
        Completer c;
        c.complete(std::move(value));
        return c;
    }

    bool isCompleted() const { return state_->isDone(); }

    void complete(T value = T{}) const { state_->setValue(std::move(value)); }

    void completeError(std::exception_ptr error) const { state_->setError(std::move(error)); }

    QCoro::Task<T> wait() const
    {
        // Held by the frame: the completer may be gone when this resumes.
        auto state = state_;
        co_return co_await detail::Completion<T, true>(state);
    }

    bool operator==(const Completer& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<detail::CompletionState<T>> state_;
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
