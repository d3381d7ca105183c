#pragma once

namespace tarlo {

// The now-playing view-models under the "Tarlo" import.
void registerNowPlayingTypes();

} // namespace tarlo
