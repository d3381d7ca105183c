/*
 * Runs tasks that nobody awaits: both launchers hand over to one coroutine, which owns the task,
 * its label and the failure handler by value, so they live in its frame after the launcher has
 * returned.
 */
#include "common/detached_task.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"

namespace tarlo {

namespace {

QCoro::Task<void> runDetached(QCoro::Task<void> task, QString what, std::function<void(std::exception_ptr)> onFailure,
                              bool debugOnly = false)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (const OperationCancelledException&) {
        // Cancellation is no failure: nothing is logged and onFailure is not called.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    const QString line = redactCredentials(what + QStringLiteral(" failed: ") + errorText(failure));
    if (debugOnly) {
        AppLogger::debug(line);
    } else {
        AppLogger::warning(line);
    }
    // Runs after the log line and may be empty. Its own exception is caught and logged, since no
    // caller is left to receive it.
    if (onFailure) {
        try {
            onFailure(failure);
        } catch (...) {
            AppLogger::warning(redactCredentials(what + QStringLiteral(": the failure handler failed: ")
                                                 + errorText(std::current_exception())));
        }
    }
}

} // namespace

void launchDetached(QCoro::Task<void> task, QString what, std::function<void(std::exception_ptr)> onFailure)
{
    runDetached(std::move(task), std::move(what), std::move(onFailure));
}

void launchDetachedDebug(QCoro::Task<void> task, QString what)
{
    runDetached(std::move(task), std::move(what), {}, true);
}

} // namespace tarlo
