#include "features/player/data/playback_source_resolver.h"

namespace tarlo {
PlaybackSourceResolver::~PlaybackSourceResolver() = default;
} // namespace tarlo
