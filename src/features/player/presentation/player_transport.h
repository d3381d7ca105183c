#pragma once

#include "common/required_hook.h"
#include "features/player/domain/playback_types.h"
#include "features/player/presentation/collection_playback.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class PlaybackStateCells;
class PlaybackVolumeController;
class TarloPlaybackHandler;

// The feedback the player's controls play; the haptics gate decides.
enum class PlayerHaptic { press, release, firm, tick, confirm, reject };
// The haptic category a player control's feedback belongs to, which the user
// can switch off on its own; the wiring names the category it gates.
enum class PlayerHapticGroup { playbackButtons, likesAndAlerts, playerGestures };

// What the player surfaces' transport, like and volume actions drive.
struct PlayerTransportDeps {
    PlaybackStateCells& playbackState;
    PlaybackVolumeController& volume;
    // The playback handler; none before the engine started.
    RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
    CollectionPlaybackDeps playback;
    RequiredHook<void(PlayerHapticGroup group, PlayerHaptic kind)> haptic;
};

struct RepeatPresentation {
    QString label;
    QString icon; // "repeat" or "repeat_one"
    bool active = false;
    bool operator==(const RepeatPresentation&) const = default;
};
RepeatPresentation repeatPresentationFor(RepeatModeValue mode);
// none → all → one → none.
RepeatModeValue nextRepeatMode(RepeatModeValue mode);

// Shared by the player bar, the Mini Player, the phone strip and the
// now-playing body.
bool isLikeUnavailable(const std::optional<QString>& currentItemId, bool isExternalSource);
bool isPlayButtonBusy(bool isExternalSource, const PlaybackSnapshot& snapshot);

// togglePlayPause (collection playback's, with its haptics).
void runTogglePlayPause(const PlayerTransportDeps& deps, std::function<void(std::exception_ptr)> onFailure = {});

} // namespace tarlo
