#include "common/serial_lane.h"

#include <QMetaObject>

namespace tarlo {

namespace detail {

SerialLaneState::SerialLaneState(std::size_t limit)
    : limit_(limit == 0 ? 1 : limit)
    , context_(std::make_unique<QObject>())
{
}

SerialLaneState::~SerialLaneState() = default;

bool SerialLaneState::tryAcquire()
{
    // Waiters go first, so a task that comes when a place has just been
    // handed on still queues behind them.
    if (running_ >= limit_ || !waiters_.empty()) {
        return false;
    }
    ++running_;
    return true;
}

void SerialLaneState::enqueue(std::coroutine_handle<> waiter)
{
    waiters_.push_back(waiter);
}

void SerialLaneState::release()
{
    if (waiters_.empty()) {
        --running_;
        return;
    }
    // The place passes straight to the next waiter, so a run() started
    // meanwhile queues behind it. The waiter's frame holds this
    // state, which keeps context_ alive until the call is delivered.
    auto next = waiters_.front();
    waiters_.pop_front();
    QMetaObject::invokeMethod(context_.get(), [next]() { next.resume(); }, Qt::QueuedConnection);
}

} // namespace detail

SerialLane::SerialLane(std::size_t limit)
    : state_(std::make_shared<detail::SerialLaneState>(limit))
{
}

SerialLane::~SerialLane() = default;

} // namespace tarlo
