/*
 * Holds the rules for the player's repeat, like and play controls, shared by several surfaces.
 * Most are pure functions of a mode, an item id or a playback snapshot; runTogglePlayPause() alone
 * acts, starting a detached task.
 */
#include "features/player/presentation/player_transport.h"

#include "common/detached_task.h"
#include "providers/playback_state_cells.h"
#include "utils/catalog_source.h"

namespace tarlo {
namespace {

bool externalId(const std::optional<QString>& id)
{
    return id && catalogSourceFor(std::nullopt, *id) == CatalogSource::external;
}

} // namespace

// Off and all share an icon, so the active flag and the label tell them apart.
RepeatPresentation repeatPresentationFor(RepeatModeValue mode)
{
    switch (mode) {
    case RepeatModeValue::one:
        return {QStringLiteral("Repeat One"), QStringLiteral("repeat_one"), true};
    case RepeatModeValue::all:
        return {QStringLiteral("Repeat All"), QStringLiteral("repeat"), true};
    case RepeatModeValue::none:
        break;
    }
    return {QStringLiteral("Repeat Off"), QStringLiteral("repeat"), false};
}

RepeatModeValue nextRepeatMode(RepeatModeValue mode)
{
    switch (mode) {
    case RepeatModeValue::none:
        return RepeatModeValue::all;
    case RepeatModeValue::all:
        return RepeatModeValue::one;
    case RepeatModeValue::one:
        break;
    }
    return RepeatModeValue::none;
}

bool isLikeUnavailable(const std::optional<QString>& currentItemId, bool isExternalSource)
{
    if (!currentItemId) {
        return false;
    }
    // Without the external flag the hint is none rather than false, which leaves the decision to
    // the id.
    return !isServerItemId(*currentItemId)
        || catalogSourceFor(isExternalSource ? std::optional(true) : std::nullopt, *currentItemId)
        == CatalogSource::external;
}

// Busy needs an external track. With a server song current and an external one loading it is true;
// with two server songs it is false.
bool isPlayButtonBusy(bool isExternalSource, const PlaybackSnapshot& snapshot)
{
    if (snapshot.radioStation) {
        return false;
    }
    const std::optional<QString>& loading = snapshot.loadingSongId;
    const std::optional<QString>& current = snapshot.currentSongId;
    // isExternalSource describes the current item, so it counts for the loading song only when
    // both are the same.
    const bool loadingIsExternal = !loading ? false
        : loading == current                ? (isExternalSource || externalId(loading))
                                            : externalId(loading);
    const bool waiting = snapshot.processingState == ProcessingState::loading
        || snapshot.processingState == ProcessingState::buffering;
    if (snapshot.isLoading && loading && loading != current) {
        return loadingIsExternal;
    }
    // Here the loading song is the current one, so the button is busy until processing reaches
    // ready.
    if (snapshot.isLoading && loadingIsExternal) {
        return current != loading || snapshot.processingState != ProcessingState::ready;
    }
    return (isExternalSource || externalId(current)) && snapshot.playing && waiting;
}

void runTogglePlayPause(const PlayerTransportDeps& deps, std::function<void(std::exception_ptr)> onFailure)
{
    PlaybackViewContext view;
    // Copies the hook, as the detached task may outlast deps. Kinds other than "release" play as a
    // press.
    view.playbackHaptic = [haptic = deps.haptic](const QString& kind) {
        haptic(PlayerHapticGroup::playbackButtons,
               kind == QStringLiteral("release") ? PlayerHaptic::release : PlayerHaptic::press);
    };
    const bool playing = deps.playbackState.playerState().value().playing;
    launchDetached(togglePlayPause(deps.playback, playing, std::move(view)), QStringLiteral("Play/pause"), std::move(onFailure));
}

} // namespace tarlo
