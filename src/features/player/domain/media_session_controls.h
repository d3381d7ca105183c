#pragma once

#include "features/player/domain/playback_types.h"

#include <QList>
#include <QString>

namespace tarlo {

namespace media_session_enums {
Q_NAMESPACE
enum class MediaAction {
    seek,
    seekForward,
    seekBackward,
    play,
    pause,
    stop,
    skipToNext,
    skipToPrevious,
    prepare,
    prepareFromMediaId,
    prepareFromSearch,
    playFromMediaId,
    playFromSearch,
    custom
};
Q_ENUM_NS(MediaAction)
// What the OS is shown; error only through the no-music state.
enum class MediaProcessingState { idle, loading, buffering, ready, completed, error };
Q_ENUM_NS(MediaProcessingState)
} // namespace media_session_enums
using media_session_enums::MediaAction;
using media_session_enums::MediaProcessingState;

// One control of the OS media session: the standard ones carry their action
// (and no icon of ours), the repeat and shuffle ones an icon and the custom
// action name.
struct MediaControl {
    QString icon;
    QString label;
    MediaAction action = MediaAction::custom;
    QString customAction;
    bool operator==(const MediaControl&) const = default;
};

// The playback state the OS media controls show; the engine replaces it
// as a whole.
struct MediaSessionPlaybackState {
    MediaProcessingState processingState = MediaProcessingState::idle;
    bool playing = false;
    QList<MediaControl> controls;
    QList<MediaAction> systemActions;
    QList<int> compactActionIndices;
    Micros updatePosition{0};
    Micros bufferedPosition{0};
    double speed = 1.0;
    std::optional<int> queueIndex;
    RepeatModeValue repeatMode = RepeatModeValue::none;
    ShuffleModeValue shuffleMode = ShuffleModeValue::none;
    std::optional<int> errorCode;
    std::optional<QString> errorMessage;
    bool operator==(const MediaSessionPlaybackState&) const = default;
};

MediaProcessingState mediaProcessingStateOf(ProcessingState state);

// Previous, Pause or Play, Next, then the shuffle and repeat controls when
// modes may change.
QList<MediaControl> mediaControlsFor(const TarloOsControlCapabilities& capabilities, RepeatModeValue repeatMode,
                                     bool shuffle);
// Seeking when allowed, each transport action by its flag, and always the
// prepare and play-from actions.
QList<MediaAction> systemActionsFor(const TarloOsControlCapabilities& capabilities);
// 0 .. k-1 for the k standard controls, at most 3.
QList<int> compactActionIndices(const QList<MediaControl>& controls);

} // namespace tarlo
