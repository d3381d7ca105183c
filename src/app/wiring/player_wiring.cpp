#include "app/wiring/player_wiring.h"

#include "providers/app_graph.h"

namespace tarlo {

CollectionPlaybackDeps collectionPlaybackDepsOf(AppGraph& graph)
{
    return CollectionPlaybackDeps{
        .preferences = graph.preferences(),
        .queue = graph.queue(),
        .library = graph.library(),
        .librarySync = graph.librarySync(),
        .audioHandler = [&graph] { return graph.audioHandler(); },
    };
}

} // namespace tarlo
