#pragma once

#include <QString>

namespace tarlo {

class AppSettingsModel;

// The row under the ListenBrainz token field: shown only once a token was
// validated; "Connected as <name>." or "Your token is valid.".
bool listenBrainzConnectionShown(const AppSettingsModel& settings);
QString listenBrainzConnectionSubtitle(const AppSettingsModel& settings);

} // namespace tarlo
