/*
 * Binds the collection playback flows to the graph's cells and starts the album card's play as a
 * detached task; the callbacks hold plain pointers or references into the graph, so they do not
 * keep it alive.
 */
#include "app/wiring/player_wiring.h"

#include "common/detached_task.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/app_graph.h"
#include "providers/library_sync_cells.h"

namespace tarlo {

namespace {

// Takes sync and albumId as parameters because a coroutine's frame keeps its parameters across a
// suspension; a lambda coroutine's captures would be lost with the closure.
QCoro::Task<void> hydrateAlbumThrough(LibrarySyncCells* sync, QString albumId)
{
    co_await sync->controller().hydrateAlbum(std::move(albumId));
}

} // namespace

CollectionPlaybackDeps collectionPlaybackDepsOf(AppGraph& graph)
{
    return CollectionPlaybackDeps{
        .preferences = graph.preferences(),
        .queue = graph.queue(),
        .library = graph.library(),
        .hydrateAlbum = [sync = &graph.librarySync()](QString albumId) {
            return hydrateAlbumThrough(sync, std::move(albumId));
        },
        .prefetchAlbum = [sync = &graph.librarySync()](QString albumId) {
            sync->controller().prefetchAlbum(std::move(albumId));
        },
        .audioHandler = [&graph] { return graph.audioHandler(); },
    };
}

void playAlbumFromCardOf(AppGraph& graph, const QString& albumId, bool shuffle, PlaybackViewContext view)
{
    launchDetached(playAlbumFromCard(collectionPlaybackDepsOf(graph), std::move(view), albumId, shuffle),
                   QStringLiteral("Album card play"));
}

} // namespace tarlo
