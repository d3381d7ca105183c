#pragma once

#include "common/cancellation_token.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarlo {

namespace detail {

struct LimiterWaiter {
    std::optional<CancellationToken> token;
    bool completed = false;
    std::optional<std::chrono::nanoseconds> grant; // none: dropped because cancelled
    std::coroutine_handle<> handle;
};

// Has a constructor on purpose: g++ 12 destroys the members of an
// aggregate-initialised awaiter temporary twice inside co_await.
struct LimiterSlotAwaiter {
    explicit LimiterSlotAwaiter(std::shared_ptr<LimiterWaiter> w)
        : waiter(std::move(w))
    {
    }
    std::shared_ptr<LimiterWaiter> waiter;
    bool await_ready() const noexcept { return waiter->completed; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
    std::optional<std::chrono::nanoseconds> await_resume() const noexcept { return waiter->grant; }
};

} // namespace detail

// Paces requests to an outside web service: at most maxInFlight running,
// at most maxPerWindow starts per sliding second (of which at most
// maxBackgroundPerWindow background ones), foreground always first.
class RequestLimiter {
public:
    using Duration = std::chrono::nanoseconds;

    struct Options {
        int maxPerWindow = 5;
        int maxInFlight = 4;
        int maxBackgroundPerWindow = 2;
    };

    RequestLimiter();
    explicit RequestLimiter(Options options);
    ~RequestLimiter();
    RequestLimiter(const RequestLimiter&) = delete;
    RequestLimiter& operator=(const RequestLimiter&) = delete;

    // Waits for a slot, runs the task and returns its result. Throws the
    // token's OperationCancelledException when it is cancelled before the
    // task starts; the task's own failure passes through.
    template <typename T>
    QCoro::Task<T> acquire(std::function<QCoro::Task<T>()> task, bool background = false,
                           std::optional<CancellationToken> cancelToken = std::nullopt);

    // No slot is granted for `duration` from now; never shortens a longer pause.
    void pauseFor(std::chrono::milliseconds duration);

    void pump();
    int inFlight() const { return inFlight_; }
    static constexpr Duration kWindow = std::chrono::seconds(1);

private:
    std::shared_ptr<detail::LimiterWaiter> enqueue(bool background, const std::optional<CancellationToken>& token);
    void giveBack(Duration grant, bool background);
    void release();
    void scheduleWake(Duration delay);
    void complete(const std::shared_ptr<detail::LimiterWaiter>& waiter, std::optional<Duration> grant);
    Duration now() const;

    Options options_;
    QElapsedTimer clock_;
    std::deque<Duration> startLog_;
    std::deque<Duration> backgroundStartLog_;
    int inFlight_ = 0;
    std::deque<std::shared_ptr<detail::LimiterWaiter>> foreground_;
    std::deque<std::shared_ptr<detail::LimiterWaiter>> background_;
    Duration blockedUntil_{0};
    std::optional<Duration> scheduledWake_;
    std::unique_ptr<QObject> context_;
};

template <typename T>
QCoro::Task<T> RequestLimiter::acquire(std::function<QCoro::Task<T>()> task, bool background,
                                       std::optional<CancellationToken> cancelToken)
{
    auto waiter = enqueue(background, cancelToken);
    pump();
    const std::optional<Duration> grant = co_await detail::LimiterSlotAwaiter(waiter);
    if (!grant) {
        cancelToken->throwIfCancelled();
    }
    if (cancelToken && cancelToken->isCancelled()) {
        giveBack(*grant, background);
        cancelToken->throwIfCancelled();
    }
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task();
            release();
        } else {
            T result = co_await task();
            release();
            co_return result;
        }
    } catch (...) {
        release();
        throw;
    }
}

} // namespace tarlo
