#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <utility>

namespace tarlo {

// Starts work that nothing awaits. QCoro drops the exception of such a task
// silently; here it is caught and logged as the warning
// "<what> failed: <error>" (redacted), then handed to `onFailure` when one is
// given. A cancelled task (OperationCancelledException, ContextGoneException
// among them) ends quietly.
void launchDetached(QCoro::Task<void> task, QString what,
                    std::function<void(std::exception_ptr)> onFailure = {});

// As launchDetached, with the failure as a debug line: for follow-up work
// whose failure the listener never notices.
void launchDetachedDebug(QCoro::Task<void> task, QString what);

template <typename T>
void launchDetached(QCoro::Task<T> task, QString what, std::function<void(std::exception_ptr)> onFailure = {})
{
    launchDetached(
        [](QCoro::Task<T> inner) -> QCoro::Task<void> { co_await std::move(inner); }(std::move(task)),
        std::move(what), std::move(onFailure));
}

} // namespace tarlo
