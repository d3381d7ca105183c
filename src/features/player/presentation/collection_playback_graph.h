#pragma once

#include "features/player/presentation/collection_playback.h"

namespace tarlo {

class AppGraph;

// The collection playback flows over the graph's cells and handler. The
// graph must outlive every flow started with the result. Only composition
// code reads the graph; a view-model takes the result in its dependencies.
CollectionPlaybackDeps collectionPlaybackDepsOf(AppGraph& graph);

} // namespace tarlo
