#include "common/serial_lane.h"

#include <QMetaObject>

namespace tarlo {

namespace detail {

SerialLaneState::SerialLaneState()
    : context_(std::make_unique<QObject>())
{
}

SerialLaneState::~SerialLaneState() = default;

bool SerialLaneState::tryAcquire()
{
    if (busy_) {
        return false;
    }
    busy_ = true;
    return true;
}

void SerialLaneState::enqueue(std::coroutine_handle<> waiter)
{
    waiters_.push_back(waiter);
}

void SerialLaneState::release()
{
    if (waiters_.empty()) {
        busy_ = false;
        return;
    }
    // The lane stays busy: the turn passes straight to the next waiter, so a
    // run() started meanwhile queues behind it. The waiter's frame holds this
    // state, which keeps context_ alive until the call is delivered.
    auto next = waiters_.front();
    waiters_.pop_front();
    QMetaObject::invokeMethod(context_.get(), [next]() { next.resume(); }, Qt::QueuedConnection);
}

} // namespace detail

SerialLane::SerialLane()
    : state_(std::make_shared<detail::SerialLaneState>())
{
}

SerialLane::~SerialLane() = default;

} // namespace tarlo
