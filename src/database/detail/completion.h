#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tarlo::detail {

// A result that is produced once (on any thread) and awaited by any number of
// coroutines. Each waiter resumes on the thread it awaited from, through that
// thread's event loop, never inside the producer's call stack.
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
        waiters_.push_back({handle, context});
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
            if (waiter.context) {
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
// is copied (several waiters) or moved out (one waiter).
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

using Unit = std::monostate;

} // namespace tarlo::detail
