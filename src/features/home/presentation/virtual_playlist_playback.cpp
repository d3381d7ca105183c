/*
 * Replaces the queue with a list of songs, shuffled on request, through an action run by the queue
 * controller.
 */
#include "features/home/presentation/virtual_playlist_playback.h"

#include "features/player/data/queue_controller.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <random>

namespace tarlo {

void playVirtualPlaylistSongs(QueueController& controller, const QList<Song>& songs, bool shuffle, bool expandMatchFlows)
{
    if (songs.isEmpty()) {
        return;
    }
    QList<Song> order = songs;
    QueuePlayOptions options;
    options.expandMatchFlows = expandMatchFlows;
    if (shuffle) {
        std::mt19937 random(QRandomGenerator::global()->generate());
        std::shuffle(order.begin(), order.end(), random);
        // The ids come from the unshuffled list: songs A, B, C played as C, A, B still carry A, B,
        // C as the original order.
        QStringList ids;
        for (const Song& song : songs) {
            ids.append(song.id);
        }
        options.originalOrder = ids;
    }
    QPointer<QueueController> queue(&controller);
    queue->runAction(
        [queue, order, options]() -> QCoro::Task<void> {
            // The controller may be gone by the time the action runs, hence the guarded pointer.
            if (queue) {
                co_await queue->playRemoteSongs(order, options);
            }
        },
        QStringLiteral("replace"));
}

} // namespace tarlo
