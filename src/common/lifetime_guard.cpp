/*
 * Supplies the fixed cancellation text that every ContextGoneException carries.
 */
#include "common/lifetime_guard.h"

namespace tarlo {

ContextGoneException::ContextGoneException()
    : OperationCancelledException(QStringLiteral("the object it ran for is gone"))
{
}

} // namespace tarlo
