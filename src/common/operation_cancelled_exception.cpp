/*
 * Builds the exception's text from an optional operation name: "sync" gives "Operation cancelled:
 * sync", an empty name gives the plain text alone.
 */
#include "common/operation_cancelled_exception.h"

namespace tarlo {

namespace {

std::string describe(const QString& operation)
{
    if (operation.isEmpty()) {
        return "Operation cancelled";
    }
    return QStringLiteral("Operation cancelled: %1").arg(operation).toStdString();
}

} // namespace

OperationCancelledException::OperationCancelledException(const QString& operation)
    : std::runtime_error(describe(operation))
    , operation_(operation)
{
}

} // namespace tarlo
