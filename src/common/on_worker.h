#pragma once

#include "common/completer.h"

#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>

namespace tarlo {

// Runs fn() on a pool thread; it gets and gives plain values only and never
// touches the database or a QObject of another thread. The awaiting
// coroutine resumes on its own thread. fn must return a value (not void).
template <typename Fn>
auto onWorker(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&>>
{
    using R = std::invoke_result_t<Fn&>;
    Completer<R> done;
    QThreadPool::globalInstance()->start([fn = std::move(fn), done]() mutable {
        try {
            done.complete(fn());
        } catch (...) {
            done.completeError(std::current_exception());
        }
    });
    co_return co_await done.wait();
}

// Frees a large value (a library's worth of rows, say) on a pool thread
// rather than in a frame of the caller's. It must hold nothing whose release
// is unsafe off its thread (implicitly shared Qt values are safe).
template <typename T>
void releaseOnWorker(T value)
{
    auto held = std::make_shared<T>(std::move(value));
    // Moved in, so that the pool thread drops the last reference.
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace tarlo
