/*
 * Forwards the menus' queue and artist-playback requests to the controllers the graph holds. A
 * port keeps nothing but the graph and asks it for the controller inside each call, then awaits
 * the controller's task, so a failure there reaches whoever awaits the port. The two finder
 * functions keep one port of each kind per graph.
 */
#include "app/wiring/queue_menu_port.h"

#include "features/library/data/artist_playback_controller.h"

#include "features/player/data/queue_controller.h"
#include "providers/app_graph.h"
#include "providers/queue_cells.h"

namespace tarlo {

QueueMenuPort::QueueMenuPort(AppGraph& graph)
    : QObject(&graph)
    , graph_(graph)
{
}

QCoro::Task<void> QueueMenuPort::playSongs(QList<SongsTableData> songs, int startIndex)
{
    QueuePlayOptions options;
    options.startIndex = startIndex;
    co_await graph_.queue().controller().playSongs(std::move(songs), std::move(options));
}

QCoro::Task<void> QueueMenuPort::addToQueue(QString songId)
{
    co_await graph_.queue().controller().addToQueue(std::move(songId));
}

QCoro::Task<void> QueueMenuPort::playNext(QString songId)
{
    co_await graph_.queue().controller().playNext(std::move(songId));
}

QueueMenuPort& queueMenuPortOf(AppGraph& graph)
{
    // The empty name matches a child of any name, so the type alone decides; a port nested deeper
    // than a direct child would not be found.
    if (auto* port = graph.findChild<QueueMenuPort*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *port;
    }
    // The graph owns it, as its child.
    return *new QueueMenuPort(graph);
}

ArtistPlaybackMenuPort::ArtistPlaybackMenuPort(AppGraph& graph)
    : QObject(&graph)
    , graph_(graph)
{
}

QCoro::Task<void> ArtistPlaybackMenuPort::start(QString artistId, ArtistPlaybackAction action)
{
    co_await graph_.artistPlayback().start(std::move(artistId), action);
}

ArtistPlaybackMenuPort& artistPlaybackMenuPortOf(AppGraph& graph)
{
    if (auto* port = graph.findChild<ArtistPlaybackMenuPort*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *port;
    }
    return *new ArtistPlaybackMenuPort(graph);
}

} // namespace tarlo
