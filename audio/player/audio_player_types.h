/*
 * Defines the values a player deck publishes: playback events, the pairing of one with the playing
 * flag, and the state of the sequence with its loop and shuffle settings. They are plain values,
 * so a changed event is made as a copy and published in place of the old one. Two helpers handle
 * the edges, one fitting a stored index to the sequence, the other fitting a song position to a
 * source that starts partway in.
 */
#pragma once

#include "audio/player/audio_source.h"
#include "audio/player_interface/player_messages.h"

#include <QDateTime>
#include <QObject>

namespace tarlo {

namespace player_state {
Q_NAMESPACE
enum class ProcessingState { idle, loading, buffering, ready, completed };
Q_ENUM_NS(ProcessingState)
enum class LoopMode { off, one, all };
Q_ENUM_NS(LoopMode)
enum class PositionDiscontinuityReason { autoAdvance, seek };
Q_ENUM_NS(PositionDiscontinuityReason)
} // namespace player_state

using player_state::LoopMode;
using player_state::PositionDiscontinuityReason;
using player_state::ProcessingState;

// The deck keeps the ICY fields as the messages carry them.
using IcyInfo = IcyInfoMessage;
using IcyHeaders = IcyHeadersMessage;
using IcyMetadata = IcyMetadataMessage;

struct PlaybackEvent {
    ProcessingState processingState = ProcessingState::idle;
    QDateTime updateTime = QDateTime::currentDateTime();
    Micros updatePosition{0};
    Micros bufferedPosition{0};
    OptMicros duration;
    std::optional<IcyMetadata> icyMetadata;
    std::optional<int> currentIndex;
    std::optional<int> androidAudioSessionId;
    std::optional<int> errorCode;
    std::optional<QString> errorMessage;
    // The update time takes part in this comparison, so two events with the same content stamped
    // at different moments are unequal.
    bool operator==(const PlaybackEvent&) const = default;

    // The position is always replaced, while a state or time left out keeps this event's value.
    PlaybackEvent copyWith(Micros position, std::optional<ProcessingState> state = std::nullopt,
                           std::optional<QDateTime> time = std::nullopt) const
    {
        PlaybackEvent e = *this;
        e.updatePosition = position;
        if (state) {
            e.processingState = *state;
        }
        if (time) {
            e.updateTime = *time;
        }
        return e;
    }
};

struct PlayerEvent {
    PlaybackEvent playbackEvent;
    bool playing = false;
    bool operator==(const PlayerEvent&) const = default;
};

struct PlayerState {
    bool playing = false;
    ProcessingState processingState = ProcessingState::idle;
    bool operator==(const PlayerState&) const = default;
};

struct SequenceState {
    IndexedSourceList sequence;
    std::optional<int> currentIndex;
    QList<int> shuffleIndices;
    bool shuffleModeEnabled = false;
    LoopMode loopMode = LoopMode::off;
    bool operator==(const SequenceState&) const = default;

    // A missing index reads as 0 and one past the end as the last item: 5 in a sequence of 3 gives
    // 2. An empty sequence has no index at all.
    std::optional<int> clampedCurrentIndex() const
    {
        if (sequence.isEmpty()) {
            return std::nullopt;
        }
        return std::min(currentIndex.value_or(0), int(sequence.size()) - 1);
    }
};

struct PositionDiscontinuity {
    PositionDiscontinuityReason reason;
    PlaybackEvent previousEvent;
    PlaybackEvent event;
};

// Converts a song position to a position within a source starting at offset.
inline OptMicros toSourceRelative(OptMicros position, Micros offset)
{
    // With an offset of 30 s, 45 s gives 15 s and 12 s gives 0; an unset position stays unset.
    if (!position) {
        return std::nullopt;
    }
    if (offset.count() == 0) {
        return position;
    }
    return std::max(Micros(0), *position - offset);
}

} // namespace tarlo
