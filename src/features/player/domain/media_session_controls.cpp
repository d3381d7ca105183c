/*
 * Translates the player's capabilities and modes into what an OS media session shows. Capability
 * flags decide the visible buttons in mediaControlsFor() and the accepted commands in
 * systemActionsFor(). compactActionIndices() then takes the finished button list and picks those
 * for the small view. It relies on the standard buttons coming before the custom ones.
 */
#include "features/player/domain/media_session_controls.h"

namespace tarlo {

namespace {
// The media-session package draws its own icons for these.
MediaControl standard(const char* label, MediaAction action)
{
    return {QString(), QString::fromLatin1(label), action, QString()};
}
MediaControl custom(const char* icon, const char* label, const char* action)
{
    return {QString::fromLatin1(icon), QString::fromLatin1(label), MediaAction::custom, QString::fromLatin1(action)};
}
} // namespace

MediaProcessingState mediaProcessingStateOf(ProcessingState state)
{
    switch (state) {
    case ProcessingState::idle: return MediaProcessingState::idle;
    case ProcessingState::loading: return MediaProcessingState::loading;
    case ProcessingState::buffering: return MediaProcessingState::buffering;
    case ProcessingState::ready: return MediaProcessingState::ready;
    case ProcessingState::completed: return MediaProcessingState::completed;
    }
    // Only a value outside the enumerators gets here, and it is shown as idle.
    return MediaProcessingState::idle;
}

QList<MediaControl> mediaControlsFor(const TarloOsControlCapabilities& c, RepeatModeValue repeatMode, bool shuffle)
{
    QList<MediaControl> controls;
    if (c.canSkipToPrevious) {
        controls << standard("Previous", MediaAction::skipToPrevious);
    }
    // Play and Pause share one slot and Pause wins: with both flags set, only Pause is added.
    if (c.canPause) {
        controls << standard("Pause", MediaAction::pause);
    } else if (c.canPlay) {
        controls << standard("Play", MediaAction::play);
    }
    if (c.canSkipToNext) {
        controls << standard("Next", MediaAction::skipToNext);
    }
    if (c.canChangeModes) {
        // The icon shows the current shuffle state while the label differs by it: "Shuffle Off"
        // when shuffling, "Shuffle" when not. Both send the same toggle action, so the receiver
        // has to know the current state.
        controls << (shuffle ? custom("drawable/ic_tarlo_shuffle_on", "Shuffle Off", "toggleShuffle")
                             : custom("drawable/ic_tarlo_shuffle_off", "Shuffle", "toggleShuffle"));
        switch (repeatMode) {
        case RepeatModeValue::one: controls << custom("drawable/ic_tarlo_repeat_one", "Repeat One", "cycleRepeatMode"); break;
        case RepeatModeValue::all: controls << custom("drawable/ic_tarlo_repeat_all", "Repeat All", "cycleRepeatMode"); break;
        case RepeatModeValue::none: controls << custom("drawable/ic_tarlo_repeat_off", "Repeat Off", "cycleRepeatMode"); break;
        }
    }
    return controls;
}

QList<MediaAction> systemActionsFor(const TarloOsControlCapabilities& c)
{
    QList<MediaAction> actions;
    if (c.canSeek) {
        actions << MediaAction::seek << MediaAction::seekForward << MediaAction::seekBackward;
    }
    // Unlike the buttons, Play and Pause are independent here, and both are listed when both flags
    // are set.
    const QList<std::pair<bool, MediaAction>> flagged{{c.canPlay, MediaAction::play},
                                                      {c.canPause, MediaAction::pause},
                                                      {c.canStop, MediaAction::stop},
                                                      {c.canSkipToNext, MediaAction::skipToNext},
                                                      {c.canSkipToPrevious, MediaAction::skipToPrevious}};
    for (const auto& [on, action] : flagged) {
        if (on) {
            actions << action;
        }
    }
    actions << MediaAction::prepare << MediaAction::prepareFromMediaId << MediaAction::prepareFromSearch
            << MediaAction::playFromMediaId << MediaAction::playFromSearch;
    return actions;
}

QList<int> compactActionIndices(const QList<MediaControl>& controls)
{
    // Counting gives correct indices only because the standard controls lead the list. Previous,
    // Pause, Next, shuffle and repeat give 0, 1, 2; Play followed by the two custom controls gives
    // just 0. An empty list gives no indices.
    int standardCount = 0;
    for (const auto& control : controls) {
        standardCount += control.action == MediaAction::custom ? 0 : 1;
    }
    QList<int> indices;
    for (int i = 0; i < std::min(standardCount, 3); ++i) {
        indices << i;
    }
    return indices;
}

} // namespace tarlo
