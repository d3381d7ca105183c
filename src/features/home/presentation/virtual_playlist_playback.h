#pragma once

#include "api/models/song.h"

#include <QList>

namespace tarlo {

class QueueController;

// Play or Shuffle of a whole virtual playlist (the chart, a weekly
// playlist): the songs in list order, or a shuffled copy that carries the
// list order as its original order; the queue action "replace", not awaited.
void playVirtualPlaylistSongs(QueueController& controller, const QList<Song>& songs, bool shuffle, bool expandMatchFlows = true);

} // namespace tarlo
