/*
 * Gives the playback handler's defaulted destructor its out-of-line definition.
 */
#include "features/player/data/tarlo_playback_handler.h"

namespace tarlo {
TarloPlaybackHandler::~TarloPlaybackHandler() = default;
} // namespace tarlo
