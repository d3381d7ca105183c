#pragma once

#include "common/completer.h"
#include "features/player/domain/media_session_controls.h"
#include "features/player/domain/playback_adjustments.h"
#include "features/player/domain/playback_types.h"

#include <QList>

#include <optional>

namespace tarlo {

// What the engine last published: the snapshot, the speed and pitch, the
// buffer state, the media session's current item, queue and playback
// state, and the resume of an empty queue in progress.
class PublishedPlaybackState {
public:
    const PlaybackSnapshot& snapshot() const { return snapshot_; }
    void setSnapshot(PlaybackSnapshot snapshot) { snapshot_ = std::move(snapshot); }

    const PlaybackAdjustments& adjustments() const { return adjustments_; }
    void setAdjustments(PlaybackAdjustments adjustments) { adjustments_ = adjustments; }

    const PlaybackBufferState& bufferState() const { return bufferState_; }
    void setBufferState(PlaybackBufferState state) { bufferState_ = std::move(state); }

    // ---- the media session
    const std::optional<PlaybackQueueItem>& mediaItem() const { return mediaItem_; }
    void setMediaItem(std::optional<PlaybackQueueItem> item) { mediaItem_ = std::move(item); }
    const QList<PlaybackQueueItem>& mediaQueue() const { return mediaQueue_; }
    void setMediaQueue(QList<PlaybackQueueItem> queue) { mediaQueue_ = std::move(queue); }
    const MediaSessionPlaybackState& mediaSessionState() const { return mediaSessionState_; }
    void setMediaSessionState(MediaSessionPlaybackState state) { mediaSessionState_ = std::move(state); }

    // ---- the resume of an empty queue; a second request joins it
    const std::optional<Completer<bool>>& emptyQueueResume() const { return emptyQueueResume_; }
    void setEmptyQueueResume(Completer<bool> resume) { emptyQueueResume_ = std::move(resume); }
    void clearEmptyQueueResume() { emptyQueueResume_.reset(); }

private:
    PlaybackSnapshot snapshot_;
    PlaybackAdjustments adjustments_;
    PlaybackBufferState bufferState_;
    std::optional<PlaybackQueueItem> mediaItem_;
    QList<PlaybackQueueItem> mediaQueue_;
    MediaSessionPlaybackState mediaSessionState_;
    std::optional<Completer<bool>> emptyQueueResume_;
};

} // namespace tarlo
