#pragma once

#include "common/async_value.h"
#include "common/detached_task.h"
#include "common/state_cell.h"
#include "providers/provider_retry.h"

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace tarlo {

// A cell whose value comes from a coroutine. Each start() opens a new
// generation; a result of an older generation that ends late is dropped.
// Failures go to the retry policy; the retry timer belongs to the cell and
// stops with it.
template <typename T>
class AsyncCell : public StateCell {
public:
    using Compute = std::function<QCoro::Task<T>()>;
    using RetryPolicy = std::function<std::optional<std::chrono::milliseconds>(int, const std::exception_ptr&)>;

    AsyncCell(QString name, Compute compute, QObject* parent = nullptr, RetryPolicy retry = tarloProviderRetry)
        : StateCell(std::move(name), parent)
        , compute_(std::move(compute))
        , retry_(std::move(retry))
    {
        retryTimer_.setSingleShot(true);
        retryTimer_.setParent(this);
        QObject::connect(&retryTimer_, &QTimer::timeout, this, [this] { run(retryCount_ + 1); });
        onDispose([this] {
            retryTimer_.stop();
            ++generation_;
        });
    }

    // Disposes here: the disposals use members that the base outlives.
    ~AsyncCell() override { dispose(); }

    const AsyncValue<T>& state() const { return state_; }
    quint64 generation() const { return generation_; }
    const QTimer& retryTimer() const { return retryTimer_; }

    // Recomputes now (a watched input changed or the cell was invalidated).
    void start() { run(0); }

private:
    void run(int retryCount)
    {
        if (isDisposed()) {
            return;
        }
        retryTimer_.stop();
        retryCount_ = retryCount;
        const quint64 generation = ++generation_;
        state_.loading = true;
        if (retryCount == 0) {
            state_.retryPending = false;
        }
        emit changed();
        launchDetached(drive(generation), QStringLiteral("Cell %1").arg(name()));
    }

    QCoro::Task<void> drive(quint64 generation)
    {
        std::weak_ptr<void> live = liveToken();
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            // emplace: assigning an empty std::optional<U> to an
            // optional<optional<U>> would leave the outer one empty too.
            result.emplace(co_await compute_());
        } catch (...) {
            failure = std::current_exception();
        }
        if (live.expired() || generation != generation_) {
            co_return;
        }
        if (result) {
            state_ = AsyncValue<T>{.loading = false, .retryPending = false, .value = std::move(result), .error = {}};
            retryCount_ = 0;
        } else {
            state_.error = failure;
            const auto delay = retry_ ? retry_(retryCount_, failure) : std::nullopt;
            state_.retryPending = delay.has_value();
            state_.loading = delay.has_value();
            if (delay) {
                retryTimer_.start(*delay);
            }
        }
        emit changed();
    }

    Compute compute_;
    RetryPolicy retry_;
    QTimer retryTimer_;
    AsyncValue<T> state_;
    quint64 generation_ = 0;
    int retryCount_ = 0;
};

} // namespace tarlo
