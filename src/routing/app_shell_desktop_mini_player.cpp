/*
 * Turns playback, window and size state into one comparable view and a menu for the Mini Player,
 * and passes its button presses on. Changes of the playback, the window, the size or the overlay
 * flag run rebuild, which computes everything afresh and signals only when the view or the menu
 * differs. Volume stays outside the view and is forwarded by its own signal. Transport and volume
 * presses go to the run functions shared with the player bar, while menu entries that open
 * something are only announced through pageRequested.
 */
#include "routing/app_shell_desktop_mini_player.h"

#include "common/detached_task.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "providers/playback_volume.h"
#include "routing/desktop_window_controller.h"

#include <QMetaEnum>

namespace tarlo {
namespace {

// Missing, empty and blank text all give the fallback; other text loses its outer spaces, so "
// Song " becomes "Song".
QString trimmedOr(const std::optional<QString>& text, const char* fallback)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QString::fromUtf8(fallback) : trimmed;
}

// The name comes from the enumeration's meta data, so renaming a member also renames the entry's
// name: MiniPlayerMenuAction::queue gives "queue".
MiniPlayerMenuEntry entry(MiniPlayerMenuAction action, const QString& label, const char* icon, bool active)
{
    return {action,
            QString::fromLatin1(QMetaEnum::fromType<MiniPlayerMenuAction>().valueToKey(static_cast<int>(action))),
            label, QString::fromLatin1(icon), active};
}

} // namespace

QString miniPlayerContentName(MiniPlayerContent content)
{
    switch (content) {
    case MiniPlayerContent::undersized:
        return QStringLiteral("undersized");
    case MiniPlayerContent::empty:
        return QStringLiteral("empty");
    case MiniPlayerContent::nowPlaying:
        return QStringLiteral("nowPlaying");
    // compact leaves the switch and shares the final return, so every path yields a name.
    case MiniPlayerContent::compact:
        break;
    }
    return QStringLiteral("compact");
}

// Size is tested before the item, so a surface that is too small is undersized even with nothing
// playing. With an item, 720 by 405 gives nowPlaying, 600 by 405 gives compact, and 720 by 350 is
// undersized.
MiniPlayerContent miniPlayerContentFor(bool hasItem, double width, double height)
{
    if (width < 560 || height < 360) {
        return MiniPlayerContent::undersized;
    }
    if (!hasItem) {
        return MiniPlayerContent::empty;
    }
    return width >= 680 && height >= 340 ? MiniPlayerContent::nowPlaying : MiniPlayerContent::compact;
}

// A station drops the entries for shuffle, repeat, speed, queue and lyrics. Its menu holds the
// equalizer alone, or nothing where that is not supported.
QList<MiniPlayerMenuEntry> miniPlayerMenuEntries(const PlaybackSnapshot& snapshot, bool equalizerSupported)
{
    const bool radio = snapshot.radioStation.has_value();
    QList<MiniPlayerMenuEntry> entries;
    if (!radio) {
        const bool shuffle = snapshot.shuffleMode != ShuffleModeValue::none;
        const RepeatPresentation repeat = repeatPresentationFor(snapshot.repeatMode);
        entries << entry(MiniPlayerMenuAction::shuffle, shuffle ? QStringLiteral("Shuffle") : QStringLiteral("Shuffle Off"), "shuffle",
                         shuffle);
        // entry takes a C string, so the presentation's icon is mapped to one of two literals; a
        // name other than "repeat_one" becomes "repeat".
        entries << entry(MiniPlayerMenuAction::repeat, repeat.label, repeat.icon == QStringLiteral("repeat_one") ? "repeat_one" : "repeat",
                         repeat.active);
        entries << entry(MiniPlayerMenuAction::speedPitch, QStringLiteral("Speed & Pitch…"), "speed", false);
    }
    if (equalizerSupported) {
        entries << entry(MiniPlayerMenuAction::equalizer, QStringLiteral("Equalizer"), "equalizer", false);
    }
    if (!radio) {
        entries << entry(MiniPlayerMenuAction::queue, QStringLiteral("Queue"), "queue", false);
        entries << entry(MiniPlayerMenuAction::lyrics, QStringLiteral("Lyrics"), "lyrics", false);
    }
    return entries;
}

// The progress state is built from deps_, not from the parameter, which has been moved from by
// then. This needs deps_ to stay declared before progress_. The true makes a pending seek target
// count as the position.
DesktopMiniPlayerModel::DesktopMiniPlayerModel(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
    , progress_(std::make_unique<DesktopPlaybackProgressState>(
          DesktopPlaybackProgressState::Deps{deps_.playbackState, deps_.audioHandler}, true))
{
    if (inputs_.playback) {
        connect(inputs_.playback, &AppShellPlayback::playbackChanged, this, &DesktopMiniPlayerModel::rebuild);
        connect(inputs_.playback, &AppShellPlayback::nowPlayingChanged, this, &DesktopMiniPlayerModel::rebuild);
        connect(inputs_.playback, &AppShellPlayback::hasMediaChanged, this, &DesktopMiniPlayerModel::rebuild);
    }
    if (inputs_.window) {
        connect(inputs_.window, &DesktopWindowController::changed, this, &DesktopMiniPlayerModel::rebuild);
    }
    connect(&deps_.volume, &StateCell::changed, this, &DesktopMiniPlayerModel::volumeChanged);
    // Fills the view before the first signal, so readers do not start with an empty content name.
    rebuild();
}

void DesktopMiniPlayerModel::setWidth(double width)
{
    // Setting the same size again does nothing, which spares a rebuild for each repeated write
    // from a binding.
    if (width != width_) {
        width_ = width;
        rebuild();
    }
}

void DesktopMiniPlayerModel::setHeight(double height)
{
    if (height != height_) {
        height_ = height;
        rebuild();
    }
}

void DesktopMiniPlayerModel::setOverlayActive(bool active)
{
    if (active != overlayActive_) {
        overlayActive_ = active;
        rebuild();
    }
}

double DesktopMiniPlayerModel::volume() const
{
    return deps_.volume.volume();
}

// Without a playback, default snapshot and facts stand in, so the view is still complete. One
// change may arrive through several signals; the repeated passes then compute equal results and
// stay silent.
void DesktopMiniPlayerModel::rebuild()
{
    const PlaybackSnapshot snapshot = inputs_.playback ? inputs_.playback->snapshot() : PlaybackSnapshot{};
    const ShellNowPlayingFacts facts = inputs_.playback ? inputs_.playback->nowPlaying() : ShellNowPlayingFacts{};
    const bool radio = snapshot.radioStation.has_value();
    // A station counts as an item even without a song id.
    const bool hasItem = radio || (snapshot.currentSongId && !snapshot.currentSongId->isEmpty());
    // Without a window the feature counts as supported, so the Wayland text appears only when an
    // existing window reports that it is not.
    const bool supported = !inputs_.window || inputs_.window->supportsMiniAlwaysOnTop();
    const bool onTop = inputs_.window && inputs_.window->effectiveMiniAlwaysOnTop();
    const bool transitioning = inputs_.window && inputs_.window->transitioning();

    MiniPlayerView v;
    v.content = miniPlayerContentName(miniPlayerContentFor(hasItem, width_, height_));
    v.radio = radio;
    v.title = trimmedOr(facts.title, "Unknown track");
    v.artist = trimmedOr(facts.artist, "Unknown artist");
    v.external = facts.isExternal;
    v.coverArtId = facts.coverArt.value_or(QString());
    v.artworkUrl = facts.artworkUrl.value_or(QString());
    v.stationName = radio ? snapshot.radioStation->stationName : QString();
    v.playing = snapshot.playing;
    v.playTooltip = snapshot.playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    v.playBusy = isPlayButtonBusy(facts.isExternal, snapshot);
    v.nextTooltip = radio ? QStringLiteral("Stop Radio") : QStringLiteral("Next");
    v.alwaysOnTopSupported = supported;
    v.alwaysOnTop = onTop;
    // Both window buttons are disabled during a transition; toggleAlwaysOnTop and exitMiniPlayer
    // test the same state again before they act.
    v.alwaysOnTopEnabled = supported && !transitioning;
    v.alwaysOnTopTooltip = !supported ? QString::fromUtf8(kWaylandAlwaysOnTopTooltip)
        : onTop ? QStringLiteral("Stop Keeping Mini Player on Top")
                : QStringLiteral("Keep Mini Player on Top");
    v.exitEnabled = !transitioning;
    v.overlayActive = overlayActive_;
    v.currentSongId = radio ? QString() : snapshot.currentSongId.value_or(QString());
    // The equalizer hook is asked on each rebuild, so a changed answer shows up with the next one.
    const QList<MiniPlayerMenuEntry> menu =
        miniPlayerMenuEntries(snapshot, inputs_.equalizerSupported());
    // View and menu share one signal, so a difference in either announces both. Both are stored
    // before the signal, so that slots read the new state.
    if (v != view_ || menu != menu_) {
        view_ = v;
        menu_ = menu;
        emit viewChanged();
    }
}

void DesktopMiniPlayerModel::playPause()
{
    runTogglePlayPause(deps_);
}

void DesktopMiniPlayerModel::previous()
{
    runSkipToPrevious(deps_);
}

void DesktopMiniPlayerModel::next()
{
    // The snapshot decides between skipping and stopping a station, so without a playback nothing
    // is done.
    if (inputs_.playback) {
        runSkipToNextOrStop(deps_, inputs_.playback->snapshot());
    }
}

void DesktopMiniPlayerModel::runMenuAction(MiniPlayerMenuAction action)
{
    // The handler may be absent. Shuffle checks it here, runCycleRepeat fetches its own, and the
    // page entries work without one.
    const auto handler = deps_.audioHandler();
    const PlaybackSnapshot snapshot = inputs_.playback ? inputs_.playback->snapshot() : PlaybackSnapshot{};
    switch (action) {
    case MiniPlayerMenuAction::shuffle:
        if (handler) {
            // Any mode other than none counts as on, so a press switches to none first and only
            // the next one selects all.
            const bool on = snapshot.shuffleMode != ShuffleModeValue::none;
            launchDetached(handler->setShuffleMode(on ? ShuffleModeValue::none : ShuffleModeValue::all),
                           QStringLiteral("Shuffle"));
        }
        break;
    case MiniPlayerMenuAction::repeat:
        runCycleRepeat(deps_, snapshot.repeatMode);
        break;
    case MiniPlayerMenuAction::speedPitch:
        emit pageRequested(MiniPlayerPage::speedPitch);
        break;
    case MiniPlayerMenuAction::equalizer:
        emit pageRequested(MiniPlayerPage::equalizer);
        break;
    case MiniPlayerMenuAction::queue:
        emit pageRequested(MiniPlayerPage::queue);
        break;
    case MiniPlayerMenuAction::lyrics:
        emit pageRequested(MiniPlayerPage::lyrics);
        break;
    }
}

void DesktopMiniPlayerModel::toggleAlwaysOnTop()
{
    // The conditions are read from the window at the time of the call, so a press based on an
    // outdated view has no effect.
    if (inputs_.window && inputs_.window->supportsMiniAlwaysOnTop() && !inputs_.window->transitioning()) {
        inputs_.window->setMiniAlwaysOnTop(!inputs_.window->effectiveMiniAlwaysOnTop());
    }
}

void DesktopMiniPlayerModel::exitMiniPlayer()
{
    if (inputs_.window && !inputs_.window->transitioning()) {
        inputs_.window->setMiniPlayerActive(false);
    }
}

void DesktopMiniPlayerModel::setVolumeLive(double value)
{
    // The false marks a value that is not to be persisted, as while a slider moves;
    // setVolumeSettled passes true and a source for the log.
    runSetVolume(deps_, value, false);
}

void DesktopMiniPlayerModel::setVolumeSettled(double value, const QString& source)
{
    runSetVolume(deps_, value, true, source);
}

void DesktopMiniPlayerModel::toggleMute(const QString& source)
{
    runToggleMute(deps_, source);
}

} // namespace tarlo
