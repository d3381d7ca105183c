#pragma once

#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace tarlo {

// Thrown into a coroutine whose object was destroyed while it waited, so its
// frame unwinds without touching the object again; for the caller it is a
// cancellation, not a failure. A handler that catches it by a base class and
// then uses the object must let it through first
// (`catch (const ContextGoneException&) { throw; }`).
class ContextGoneException : public OperationCancelledException {
public:
    ContextGoneException();
    const char* typeName() const override { return "ContextGoneException"; }
};

namespace detail {
// After the awaited work ended: gone wins over the work's own outcome.
inline void checkResumed(const QPointer<const QObject>& guard, const std::exception_ptr& failure)
{
    if (!guard) {
        throw ContextGoneException();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}
} // namespace detail

// Awaits `task` for `context` and hands its result back only when the object
// is still alive on resumption; otherwise throws ContextGoneException. Every
// member coroutine awaits through it wherever it touches `this` afterwards.
template <typename T>
QCoro::Task<T> guardedAwait(const QObject* context, QCoro::Task<T> task)
{
    const QPointer<const QObject> guard(context);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        detail::checkResumed(guard, failure);
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        detail::checkResumed(guard, failure);
        co_return std::move(*result);
    }
}

} // namespace tarlo
