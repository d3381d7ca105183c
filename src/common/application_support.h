#pragma once

#include <QString>

namespace tarlo {

// Sets the application name (and no organisation name) so that Qt's per-user
// locations end in "tarlo", e.g. $XDG_DATA_HOME/tarlo. Call before any
// location is looked up.
void configureApplicationIdentity();

// Names the system's zone file in TZ when TZ is unset, so local times keep the
// same zone while glibc stops reading /etc/localtime again at every local-time
// conversion (Qt calls tzset() before each one; reading date columns spent
// most of a row read there). A zone changed while the program runs is then
// seen at the next start. Call before any thread starts.
void pinLocalTimeZone();

// The application support directory: QStandardPaths::AppDataLocation, which on
// Linux is $XDG_DATA_HOME/tarlo (~/.local/share/tarlo). Empty when unknown.
QString applicationSupportDirectory();

} // namespace tarlo
