#pragma once

#include <QString>

namespace tarlo {

// Installs a std::terminate handler that reports the escaping exception
// through reportUncaughtErrorRedacted ("Unhandled Exception: ..." line by
// line, redacted) and then aborts.
void installUncaughtErrorReport();

// The current call stack, one frame a line.
QString captureStackTrace();

} // namespace tarlo
