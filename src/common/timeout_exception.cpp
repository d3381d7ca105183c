/*
 * Builds the text that a timeout carries as its what(): a limit of 1500 ms with no operation name
 * reads "Operation timed out after 1500 ms".
 */
#include "common/timeout_exception.h"

namespace tarlo {

namespace {

std::string describe(std::chrono::milliseconds limit, const QString& operation)
{
    const QString subject = operation.isEmpty() ? QStringLiteral("Operation") : operation;
    return QStringLiteral("%1 timed out after %2 ms").arg(subject).arg(limit.count()).toStdString();
}

} // namespace

TimeoutException::TimeoutException(std::chrono::milliseconds limit, const QString& operation)
    : std::runtime_error(describe(limit, operation))
    , limit_(limit)
    , operation_(operation)
{
}

} // namespace tarlo
