#pragma once

#include "features/player/data/queue_controller.h"
#include "providers/playback_state_cells.h"
#include "common/value_cell.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarlo {

class AppGraph;
class ExternalCopyRelinker;
class LibraryDao;
class SongIdentityDao;

// The queue's cells: queueProvider (the controller), the replacement epoch,
// the retained artist songs, the relink and lyrics prewarm functions and the
// playback action error channel. Made on first use; they live as long as
// the graph.
class QueueCells {
public:
    explicit QueueCells(AppGraph& graph);
    ~QueueCells();

    QueueController& controller() { return *controller_; }
    // Changes with the controller's state.
    StateCell& queue() { return *queueCell_; }
    RegularQueueReplacementEpoch& regularQueueReplacementEpoch() { return *epoch_; }
    RetainedArtistQueue& retainedArtistQueue() { return *retained_; }
    // songIdentityGeneration and trackMatchCacheVersion are this one
    // counter: a remap of song identities makes every cached match stale.
    ValueCell<qint64>& songIdentityGeneration() { return *identityGeneration_; }
    ValueCell<qint64>& trackMatchCacheVersion() { return *identityGeneration_; }
    EventStreamCell<PlaybackActionError>& playbackActionErrors() { return *errors_; }
    // Sign-out: the next reader starts without the errors seen so far.
    void resetPlaybackActionErrors();

    QCoro::Task<QHash<QString, QString>> relinkExternalCopies(QStringList songIds);
    QCoro::Task<void> lyricsPrewarm(QString songId);
    // queueSeedStoredLookupProvider: the song has a stored row.
    QCoro::Task<bool> queueSeedStoredLookup(QString songId);

private:
    AppGraph& graph_;
    LibraryDao* libraryDao_ = nullptr;
    SongIdentityDao* songIdentityDao_ = nullptr;
    std::unique_ptr<ExternalCopyRelinker> relinker_;
    RegularQueueReplacementEpoch* epoch_ = nullptr;
    RetainedArtistQueue* retained_ = nullptr;
    ValueCell<qint64>* identityGeneration_ = nullptr;
    EventStreamCell<PlaybackActionError>* errors_ = nullptr;
    StateCell* queueCell_ = nullptr;
    std::unique_ptr<QueueController> controller_;
};

} // namespace tarlo
