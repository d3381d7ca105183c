#pragma once

#include "common/error_description.h"

#include <QString>

#include <exception>

namespace tarlo {

// The engine's warning lines: a fixed message, then the error and a line
// break (C++ keeps no stack trace to append).
inline QString playbackWarning(const QString& message, const std::exception_ptr& error)
{
    return message + errorText(error) + QLatin1Char('\n');
}

} // namespace tarlo
