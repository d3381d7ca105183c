#pragma once

#include "common/cancellation_token.h"
#include "common/timeout_exception.h"

#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarlo {

namespace detail {

// What the inner task and the timer race for. Shared by the waiting
// coroutine and the driver of the inner task, so whichever side ends last
// releases it; a late result lands here and is dropped with it.
template <typename T>
struct TimeoutRace {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

    bool settled = false;
    bool timedOut = false;
    std::optional<Value> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    QTimer timer;

    void settle()
    {
        settled = true;
        timer.stop();
        if (auto handle = std::exchange(waiter, {})) {
            handle.resume();
        }
    }
};

// Has a constructor on purpose: g++ 12 destroys the members of an
// aggregate-initialised awaiter temporary twice inside co_await.
template <typename T>
struct TimeoutRaceAwaiter {
    explicit TimeoutRaceAwaiter(std::shared_ptr<TimeoutRace<T>> shared)
        : race(std::move(shared))
    {
    }

    std::shared_ptr<TimeoutRace<T>> race;

    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    void await_resume() const noexcept {}
};

// Awaits the inner task to its end whatever happens to the race. Its own
// task is dropped by the caller; QCoro frees the frame when it finishes.
template <typename T>
QCoro::Task<void> driveTimeoutRace(std::shared_ptr<TimeoutRace<T>> race, QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            if (!race->settled) {
                race->value.emplace(true);
            }
        } else {
            auto result = co_await std::move(task);
            if (!race->settled) {
                race->value.emplace(std::move(result));
            }
        }
    } catch (...) {
        if (!race->settled) {
            race->error = std::current_exception();
        }
    }
    if (!race->settled) {
        race->settle();
    }
}

template <typename T>
QCoro::Task<T> raceAgainstTimer(QCoro::Task<T> task, std::chrono::milliseconds limit, QString operation,
                                std::optional<CancellationToken> cancelOnTimeout)
{
    auto race = std::make_shared<TimeoutRace<T>>();
    race->timer.setSingleShot(true);
    race->timer.setTimerType(Qt::PreciseTimer);
    // The cancel can end the inner task at once, which settles the race and
    // lets both coroutines drop it while this handler still runs: hold it
    // (and with it the timer and this handler) to the end.
    QObject::connect(&race->timer, &QTimer::timeout, [weak = std::weak_ptr(race), cancelOnTimeout]() {
        const auto held = weak.lock();
        if (!held || held->settled) {
            return;
        }
        held->timedOut = true;
        if (cancelOnTimeout) {
            cancelOnTimeout->cancel();
        }
        if (!held->settled) {
            held->settle();
        }
    });

    driveTimeoutRace<T>(race, std::move(task));
    if (!race->settled) {
        race->timer.start(limit);
        co_await TimeoutRaceAwaiter<T>(race);
    }

    if (race->timedOut) {
        throw TimeoutException(limit, operation);
    }
    if (race->error) {
        std::rethrow_exception(race->error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*race->value);
    }
}

} // namespace detail

// Races `task` against a timer. When the timer wins, the returned task fails
// with TimeoutException; the inner task keeps running to its own end and its
// late result or error is discarded.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, const QString& operation = {})
{
    return detail::raceAgainstTimer<T>(std::move(task), limit, operation, std::nullopt);
}

// As above, and cancels `cancelOnTimeout` when the time is up so that work
// guarded by it (a network reply, a loop that checks it) stops early.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit,
                           const CancellationToken& cancelOnTimeout, const QString& operation = {})
{
    return detail::raceAgainstTimer<T>(std::move(task), limit, operation, cancelOnTimeout);
}

// Waits `delay` unless `token` is cancelled first (or already is). True when
// the whole delay passed, false when the token cut it short.
QCoro::Task<bool> sleepUnlessCancelled(std::chrono::milliseconds delay, std::optional<CancellationToken> token);

} // namespace tarlo
