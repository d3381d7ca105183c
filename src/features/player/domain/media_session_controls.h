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
} // namespace media_session_enums
using media_session_enums::MediaAction;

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
