#pragma once

#include <QString>

namespace tarlo {

// Sets the application name (and no organisation name) so that Qt's per-user
// locations end in "tarlo", e.g. $XDG_DATA_HOME/tarlo. Call before any
// location is looked up.
void configureApplicationIdentity();

// The application support directory: QStandardPaths::AppDataLocation, which on
// Linux is $XDG_DATA_HOME/tarlo (~/.local/share/tarlo). Empty when unknown.
QString applicationSupportDirectory();

} // namespace tarlo
