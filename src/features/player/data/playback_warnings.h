#pragma once

#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"

#include <QString>

#include <exception>

namespace tarlo {

// The engine's warning lines: a fixed message, then the error, a line break
// and the stack where it is logged. Error texts can carry a stream URL with
// its credentials, so they are scrubbed here and not only by the log.
inline QString playbackWarning(const QString& message, const std::exception_ptr& error)
{
    return message + redactCredentials(errorTextWithStackTrace(error));
}

} // namespace tarlo
