/*
 * Keeps what the slider shows and hands volume commands to the controller. Pointer reports set a
 * drag value that overrides the stored one until the drag ends, and go out again as signals. The
 * slider state does not call the model itself, so an owner has to connect the two. The model sends
 * each command as a detached task and passes the same failure callback along with it.
 */
#include "features/player/presentation/desktop_volume_slider_state.h"

#include "common/detached_task.h"
#include "providers/playback_volume.h"

#include <cmath>

namespace tarlo {

void DesktopVolumeSliderState::setValue(double value)
{
    if (value == value_) {
        return;
    }
    value_ = value;
    emit changed();
}

void DesktopVolumeSliderState::setHovering(bool hovering)
{
    if (hovering == hovering_) {
        return;
    }
    hovering_ = hovering;
    emit changed();
}

// A non-finite value reads as 100, because lround has no usable result for it; 0.456 gives 46.
int DesktopVolumeSliderState::percent() const
{
    const double shown = shownValue();
    return std::isfinite(shown) ? int(std::lround(shown * 100.0)) : 100;
}

QString DesktopVolumeSliderState::muteIcon() const
{
    if (value_ <= 0.01) {
        return QStringLiteral("volume_off");
    }
    return value_ < 0.5 ? QStringLiteral("volume_down") : QStringLiteral("volume_up");
}

QString DesktopVolumeSliderState::muteTooltip() const
{
    return value_ > 0.001 ? QStringLiteral("Mute Playback") : QStringLiteral("Unmute Playback");
}

void DesktopVolumeSliderState::changeStarted(double value)
{
    dragging_ = true;
    dragValue_ = value;
    emit changed();
}

void DesktopVolumeSliderState::changeMoved(double value)
{
    dragValue_ = value;
    if (!dragging_) {
        // A click without a press report: a one-step drag.
        dragging_ = true;
    }
    emit changed();
    emit liveChange(value);
}

void DesktopVolumeSliderState::changeEnded(double value)
{
    // Emitted while the drag still holds, so an owner that stores the value in a direct slot has
    // updated value_ before shownValue() falls back to it. Clearing the flag first would let the
    // slider jump back to the old volume for a moment.
    emit changeEnd(value);
    dragging_ = false;
    emit changed();
}

PlaybackVolumeModel::PlaybackVolumeModel(Deps deps, std::function<void(std::exception_ptr)> commandFailed,
                                         QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , commandFailed_(std::move(commandFailed))
{
    connect(&deps_.volume, &StateCell::changed, this, &PlaybackVolumeModel::volumeChanged);
}

double PlaybackVolumeModel::volume() const
{
    return deps_.volume.volume();
}

void PlaybackVolumeModel::setLive(double value)
{
    launchDetached(deps_.volume.setVolume(value), QStringLiteral("Volume change"), commandFailed_);
}

void PlaybackVolumeModel::setSettled(double value)
{
    launchDetached(deps_.volume.setVolume(value, true), QStringLiteral("Volume change"), commandFailed_);
}

void PlaybackVolumeModel::toggleMute()
{
    launchDetached(deps_.volume.toggleMute(), QStringLiteral("Volume mute"), commandFailed_);
}

} // namespace tarlo
