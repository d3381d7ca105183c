/*
 * Turns playback adjustments and equalizer state into the values two quick buttons show. Free
 * functions hold the display rules and touch no Qt objects; the two models gather inputs, call
 * them and emit changed. The speed model caches nothing and works its view out at each read, while
 * the equalizer model stores its last view and replaces it in refresh(), where its setters, its
 * watched signals and press() all lead.
 */
#include "features/player/presentation/playback_quick_buttons.h"

#include "common/detached_task.h"
#include "features/player/presentation/adjustment_range.h"
#include "features/player/presentation/now_playing_info.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/equalizer/data/eq_controller.h"
#include "features/player/data/audio_bootstrap.h"

#include <cmath>

namespace tarlo {

// The highlight follows isNeutral() but the label follows the speed alone, so the button can be
// highlighted and still show its icon. Without loaded adjustments it has neither, and the tooltip
// drops to the bare title.
PlaybackSpeedQuickButtonView playbackSpeedQuickButtonView(const std::optional<PlaybackAdjustments>& adjustments,
                                                          bool interactive, const std::optional<QString>& tooltip)
{
    PlaybackSpeedQuickButtonView view;
    const bool changed = adjustments && !adjustments->isNeutral();
    const bool speedChanged = adjustments && std::abs(adjustments->speed - 1.0) > 1e-10;
    // The caller's tooltip wins only on a non-interactive button, where it can say why the button
    // is off.
    if (interactive || !tooltip) {
        view.tooltip = adjustments ? QStringLiteral("Speed & Pitch: ") + formatSpeedAndPitch(*adjustments)
                                   : QStringLiteral("Speed & Pitch");
    } else {
        view.tooltip = *tooltip;
    }
    view.primary = interactive && changed;
    // Rounds to hundredths first: a speed of 1.256 becomes 125.6, then 126, and is shown as 1.26.
    if (speedChanged) {
        view.label = trimmedHundredths(std::round(adjustments->speed * 100.0) / 100.0) + QStringLiteral("\u00D7");
    }
    view.enabled = interactive;
    return view;
}

QString playbackAdjustmentSummary(const std::optional<PlaybackAdjustments>& adjustments)
{
    return adjustments ? formatSpeedAndPitch(*adjustments) : QStringLiteral("\u2026");
}

bool playbackAdjustmentResetEnabled(const std::optional<PlaybackAdjustments>& adjustments, bool pending)
{
    return adjustments && !pending && !adjustments->isNeutral();
}

EqualizerQuickButtonView equalizerQuickButtonView(const EqualizerQuickButtonInputs& in)
{
    EqualizerQuickButtonView view;
    // Every other field keeps its default here, so an unsupported equalizer is at most an empty,
    // disabled space.
    if (!in.supported) {
        view.placeholder = in.keepSpace;
        return view;
    }
    view.shown = true;
    // An exact match: a route below this one does not count as the open screen.
    view.screenOpen = in.location && *in.location == QLatin1String("/settings/equalizer");
    // A flag that is not loaded yet counts as off, for the tooltip as for the highlight.
    const bool enabled = in.enabled.value_or(false);
    if (in.interactive || !in.tooltip) {
        if (view.screenOpen) {
            view.tooltip = QStringLiteral("Close Equalizer");
        } else if (enabled) {
            view.tooltip = QStringLiteral("Equalizer: ") + in.presetLabel;
        } else {
            view.tooltip = QStringLiteral("Equalizer: Off");
        }
    } else {
        view.tooltip = *in.tooltip;
    }
    view.primary = in.interactive && enabled && !view.screenOpen;
    view.enabled = in.interactive;
    return view;
}

PlaybackSpeedQuickButtonModel::PlaybackSpeedQuickButtonModel(Deps deps, QObject* parent)
    : QObject(parent)
    , deps_(deps)
{
    // Signal to signal: the getters read the cell afresh, so there is no stored view to update
    // first.
    connect(&deps_.adjustments, &StateCell::changed, this, &PlaybackSpeedQuickButtonModel::changed);
}

void PlaybackSpeedQuickButtonModel::setInteractive(bool interactive)
{
    if (interactive != interactive_) {
        interactive_ = interactive;
        emit changed();
    }
}

void PlaybackSpeedQuickButtonModel::setFallbackTooltip(const QString& tooltip)
{
    if (tooltip != fallbackTooltip_) {
        fallbackTooltip_ = tooltip;
        emit changed();
    }
}

std::optional<PlaybackAdjustments> PlaybackSpeedQuickButtonModel::adjustments() const
{
    const auto& state = deps_.adjustments.state();
    return state ? std::optional(state->values) : std::nullopt;
}

PlaybackSpeedQuickButtonView PlaybackSpeedQuickButtonModel::view() const
{
    return playbackSpeedQuickButtonView(adjustments(), interactive_,
                                        fallbackTooltip_.isEmpty() ? std::nullopt : std::optional(fallbackTooltip_));
}

QString PlaybackSpeedQuickButtonModel::summary() const
{
    return playbackAdjustmentSummary(adjustments());
}

bool PlaybackSpeedQuickButtonModel::resetEnabled() const
{
    // Before loading, pending reads as false, yet the reset stays disabled because adjustments()
    // is empty too.
    const auto& state = deps_.adjustments.state();
    return playbackAdjustmentResetEnabled(adjustments(), state && state->pending);
}

void PlaybackSpeedQuickButtonModel::reset()
{
    // Checked again here, since reset() can be invoked whatever the footer shows; a pending change
    // or neutral values make it a no-op.
    if (!resetEnabled()) {
        return;
    }
    launchDetached(deps_.adjustments.applyPreset(QStringLiteral("none")),
                   QStringLiteral("Reset Speed & Pitch"));
}

EqualizerQuickButtonModel::EqualizerQuickButtonModel(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
{
    connect(&deps_.audioHandlerState, &StateCell::changed, this, &EqualizerQuickButtonModel::refresh);
    // Calls the hooks at once, so they have to work by the time the model is constructed.
    refresh();
}

void EqualizerQuickButtonModel::setInteractive(bool interactive)
{
    if (interactive != in_.interactive) {
        in_.interactive = interactive;
        refresh();
    }
}

void EqualizerQuickButtonModel::setFallbackTooltip(const QString& tooltip)
{
    // An empty string is stored as none, so that equalizerQuickButtonView() falls back to its own
    // texts.
    const std::optional<QString> next = tooltip.isEmpty() ? std::nullopt : std::optional(tooltip);
    if (next != in_.tooltip) {
        in_.tooltip = next;
        refresh();
    }
}

void EqualizerQuickButtonModel::setKeepSpace(bool keep)
{
    if (keep != in_.keepSpace) {
        in_.keepSpace = keep;
        refresh();
    }
}

void EqualizerQuickButtonModel::refresh()
{
    in_.supported = deps_.capabilities().supported;
    in_.location = inputs_.location();
    // Cleared before reading, so no flag or label from an earlier refresh survives when support is
    // gone or the controller is not loaded.
    in_.enabled.reset();
    in_.presetLabel.clear();
    // Without equalizer support the controller is left unmade.
    if (in_.supported) {
        EqController& eq = deps_.equalizer();
        // Connects once. Qt would add a further connection on each pass, and one controller change
        // would then run refresh() several times.
        if (!watchingController_) {
            watchingController_ = true;
            connect(&eq, &StateCell::changed, this, &EqualizerQuickButtonModel::refresh);
        }
        if (eq.isLoaded()) {
            in_.enabled = eq.state().configuration.enabled;
            in_.presetLabel = eq.state().title();
        }
    }
    const EqualizerQuickButtonView next = equalizerQuickButtonView(in_);
    // Comparing whole views keeps changed silent when a refresh alters nothing the button shows.
    if (next != view_) {
        view_ = next;
        emit changed();
    }
}

bool EqualizerQuickButtonModel::press()
{
    // The location is pulled through a hook and may have moved since the last refresh, so the
    // decision below needs a fresh view.
    refresh();
    // False also comes back for a hidden or disabled button, not just for one whose panel is to
    // open.
    if (!view_.shown || !view_.enabled) {
        return false;
    }
    if (view_.screenOpen) {
        inputs_.closeEqualizerScreen();
        return true;
    }
    return false;
}

} // namespace tarlo
