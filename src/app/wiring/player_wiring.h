#pragma once

#include "features/player/presentation/collection_playback.h"

namespace tarlo {

class AppGraph;

// The collection playback flows over the graph's cells and handler. The
// graph must outlive every flow started with the result.
CollectionPlaybackDeps collectionPlaybackDepsOf(AppGraph& graph);

// The album card's Play (or Shuffle): the album's songs from the first, for
// as long as the view that asked stays. The one wiring of the action, for
// every album card and the search page's album results; returns at once.
void playAlbumFromCardOf(AppGraph& graph, const QString& albumId, bool shuffle = false,
                         PlaybackViewContext view = {});

} // namespace tarlo
