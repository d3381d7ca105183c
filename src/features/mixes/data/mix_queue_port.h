#pragma once

#include "api/models/song.h"
#include "features/player/domain/playback_types.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// How a mix puts back the queue it replaced when its first refill failed:
// without announcing a replacement, so that the mixes are not ended by it.
struct MixQueueRestore {
    QStringList songIds;
    int startIndex = 0;
    bool autoPlay = true;
    // The unshuffled order when shuffle was on.
    std::optional<QStringList> originalOrder;
};

// What the mixes need of the queue controller and the engine.
class MixQueuePort {
public:
    virtual ~MixQueuePort() = default;
    // The ids really inserted, in queue order; the guard is checked again
    // when the append's turn comes.
    virtual QCoro::Task<QStringList> appendRecommendations(QList<Song> songs, std::function<bool()> isStillCurrent) = 0;
    virtual QCoro::Task<void> restoreQueue(MixQueueRestore restore) = 0;
    // Replaces the queue with outside songs (stored first) without
    // announcing a replacement and without expanding match flows.
    virtual QCoro::Task<void> playRemoteSongs(QList<Song> songs, bool autoPlay) = 0;
    virtual QCoro::Task<void> skipToNext() = 0;
    // Makes the given song the whole play queue.
    virtual QCoro::Task<void> retainCurrentQueueItem(QString songId) = 0;
    virtual void prewarmLyrics(QStringList ids, std::optional<QString> priority) = 0;
    // Whether the library database has a song row with this id.
    virtual QCoro::Task<bool> hasStoredSong(QString songId) = 0;
    virtual QCoro::Task<void> persistProvisionalSongs(QList<Song> songs) = 0;
    virtual void relinkExternalCopies(QStringList songIds) = 0;
};

// Whether a new snapshot changes what the mixes react to: the queue, the
// current item, loading, navigation, repeat, the radio stream or the
// duration. Position ticks alone are no change.
bool mixFieldsChanged(const PlaybackSnapshot& previous, const PlaybackSnapshot& next);

// Makes the seed a song the queue can hold: true when it already is (in the
// queue, or stored), else after loading and storing it; false when it
// cannot be had.
QCoro::Task<bool> prepareMixSeed(MixQueuePort& queue, PlaybackSnapshot snapshot, QString seedId,
                                 std::function<QCoro::Task<std::optional<Song>>()> loadSeed);

} // namespace tarlo
