#include "app/wiring/player_wiring.h"

#include "common/detached_task.h"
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

void playAlbumFromCardOf(AppGraph& graph, const QString& albumId, bool shuffle, PlaybackViewContext view)
{
    launchDetached(playAlbumFromCard(collectionPlaybackDepsOf(graph), std::move(view), albumId, shuffle),
                   QStringLiteral("Album card play"));
}

} // namespace tarlo
