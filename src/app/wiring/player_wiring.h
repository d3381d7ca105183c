#pragma once

#include "features/player/presentation/collection_playback.h"

namespace tarlo {

class AppGraph;

// The collection playback flows over the graph's cells and handler. The
// graph must outlive every flow started with the result.
CollectionPlaybackDeps collectionPlaybackDepsOf(AppGraph& graph);

} // namespace tarlo
