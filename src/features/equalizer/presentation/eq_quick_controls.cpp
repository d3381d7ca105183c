/*
 * Backs the compact equalizer controls with a snapshot of the controller's state. refresh()
 * rebuilds that snapshot whenever the engine source or the controller signals a change, then emits
 * one signal for all properties. User actions go the other way: they are checked against the
 * snapshot and launched as detached coroutines on the controller, whose change signal brings the
 * result back through refresh(). The coroutines hold QPointers, because the model or the
 * controller may go away while they wait.
 */
#include "features/equalizer/presentation/eq_quick_controls.h"

#include "common/detached_task.h"
#include "features/equalizer/domain/eq_presets.h"
#include "features/equalizer/domain/eq_response.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace tarlo {

QList<EqQuickPresetEntry> eqQuickPresetEntries(const EqState& state)
{
    QList<EqQuickPresetEntry> entries;
    const bool customDrafts = state.hasDrafts(kEqCustomWorkspaceKey);
    // The custom entry stays reachable while a preset is selected if it still holds drafts. With
    // no preset selected and no drafts it reads plain "Custom".
    if (!state.selectedPresetId || customDrafts) {
        entries.append({kEqCustomWorkspaceKey,
                        customDrafts ? QStringLiteral("Custom*") : QStringLiteral("Custom"), QStringLiteral("edit")});
    }
    auto labelOf = [&](const EqPreset& preset) {
        return state.hasDrafts(preset.id) ? preset.name + QLatin1Char('*') : preset.name;
    };
    for (const EqPreset& preset : state.presets) {
        entries.append({preset.id, labelOf(preset),
                        preset.source ? QStringLiteral("headphones") : QStringLiteral("tune")});
    }
    for (const EqPreset& preset : builtInEqPresets()) {
        entries.append({preset.id, labelOf(preset), QStringLiteral("graphic_eq")});
    }
    return entries;
}

int eqQuickSelectedEntry(const QList<EqQuickPresetEntry>& entries, const EqState& state)
{
    const QString wanted = state.selectedPresetId.value_or(kEqCustomWorkspaceKey);
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].value == wanted) {
            return i;
        }
    }
    // Reached when the selected id is in neither preset list, or when custom is wanted but has no
    // entry.
    return -1;
}

// An unsupported engine wins over a loaded state. The general text covers both a load in progress
// and a failed one, since neither has a state.
QString equalizerEntrySubtitle(bool supported, const std::optional<EqState>& state)
{
    if (!supported) {
        return QString::fromUtf8(kEqUnavailableText);
    }
    if (!state) {
        return QStringLiteral("Shape your sound and save headphone profiles");
    }
    return state->title();
}

namespace {

// A choice always leaves the equalizer on: another preset is selected
// enabled; the draft of no preset replaces a selected preset; an entry that
// was already selected only turns a disabled equalizer on.
QCoro::Task<void> chooseQuickPreset(QPointer<EqController> controller, QString value)
{
    if (!controller || !controller->isLoaded()) {
        co_return;
    }
    // A copy, so the decisions below rest on one snapshot even if the controller changes during an
    // await.
    const EqState state = controller->state();
    std::optional<EqPreset> preset;
    if (value != kEqCustomWorkspaceKey) {
        preset = state.presetById(value);
        // An id that no longer names a preset, such as one from an outdated menu, changes nothing.
        if (!preset) {
            co_return;
        }
    }
    // With "a" selected, choosing "b" selects it enabled and ends here. Choosing "a" again falls
    // through and at most switches the equalizer on.
    if (preset && preset->id != state.selectedPresetId.value_or(QString())) {
        co_await controller->selectPreset(*preset, true);
        co_return;
    }
    if (!preset && state.selectedPresetId) {
        co_await controller->selectCustom();
    }
    // Checked again because the controller may have gone or changed during the await above. The
    // enabled flag is read live, not from the earlier copy.
    if (controller && controller->isLoaded() && !controller->state().configuration.enabled) {
        co_await controller->setEnabled(true);
    }
}

QCoro::Task<void> reloadController(QPointer<EqController> controller, QPointer<EqQuickControlsModel> model,
                                   std::function<void()> done)
{
    try {
        if (controller) {
            co_await controller->build();
        }
    } catch (...) {
        // The controller keeps the failure; the controls show it.
    }
    // Runs after success and failure alike, but not once the model is gone; the callback relies on
    // this and uses the model unchecked.
    if (model) {
        done();
    }
}

} // namespace

EqQuickControlsModel::EqQuickControlsModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
    if (inputs_.engineSource) {
        connect(inputs_.engineSource, &StateCell::changed, this, &EqQuickControlsModel::refresh);
    }
    refresh();
}

// Fetches the controller on first use and connects to it once. The QPointer turns null if the
// controller is destroyed, and the next call then fetches and connects again.
EqController* EqQuickControlsModel::controller()
{
    if (!controller_) {
        controller_ = &inputs_.controller();
        connect(controller_, &StateCell::changed, this, &EqQuickControlsModel::refresh);
    }
    return controller_;
}

void EqQuickControlsModel::refresh()
{
    capabilities_ = inputs_.capabilities();
    // Everything derived goes back to its default first, so an unsupported or unloaded equalizer
    // leaves no old entries, selection or rate behind.
    state_.reset();
    loadFailed_ = false;
    entries_.clear();
    selected_ = -1;
    sampleRate_ = 48000;
    // An engine without the equalizer leaves the controller unwatched.
    if (capabilities_.supported) {
        if (EqController* eq = controller()) {
            if (eq->isLoaded()) {
                state_ = eq->state();
            } else {
                // During a reload the old error is not reported, so the status reads loading
                // instead of failed.
                loadFailed_ = eq->loadError() != nullptr && !reloading_;
            }
        }
    }
    if (state_) {
        entries_ = eqQuickPresetEntries(*state_);
        selected_ = eqQuickSelectedEntry(entries_, *state_);
        const std::optional<EqApplicationState>& applied = state_->application;
        // The response rate comes first, then the output rate, then 48000. With 96000 and 44100
        // both present, the thumbnail is drawn at 96000.
        sampleRate_ = applied && applied->responseSampleRate ? *applied->responseSampleRate
                      : applied && applied->sampleRate      ? *applied->sampleRate
                                                            : 48000.0;
    }
    emit changed();
}

EqQuickControlsModel::Status EqQuickControlsModel::status() const
{
    // A state wins over the failure flag. An unsupported engine has neither and so reads as
    // loading; supported() tells the two apart.
    if (state_) {
        return Status::ready;
    }
    return loadFailed_ ? Status::failed : Status::loading;
}

QString EqQuickControlsModel::summary() const
{
    return state_ ? state_->summary() : QStringLiteral("\u2026");
}

// Follows the label, so a selected preset "Rock" gives "eq-quick-preset-Rock" and, once it has
// drafts, "eq-quick-preset-Rock*". With no matching entry the suffix is empty.
QString EqQuickControlsModel::menuIdentity() const
{
    return QStringLiteral("eq-quick-preset-") + (selected_ >= 0 ? entries_[selected_].label : QString());
}

void EqQuickControlsModel::setEnabled(bool on)
{
    // Does nothing without a state, while a change is pending, or when the switch already has the
    // wanted value.
    if (!switchEnabled() || configEnabled() == on) {
        return;
    }
    launchDetached(controller()->setEnabled(on), QStringLiteral("Switching the equalizer"));
}

void EqQuickControlsModel::choose(const QString& value)
{
    if (value.isEmpty() || !state_ || state_->pending) {
        return;
    }
    launchDetached(chooseQuickPreset(controller(), value), QStringLiteral("Choosing an equalizer preset"));
}

void EqQuickControlsModel::retry()
{
    if (state_ && controller()) {
        launchDetached(controller()->retry(), QStringLiteral("Retrying the equalizer"));
    }
}

void EqQuickControlsModel::reload()
{
    if (!loadFailed_ || !controller()) {
        return;
    }
    // Set before refresh(), which then clears loadFailed_. The page shows loading at once, and a
    // second reload() returns early until this one ends.
    reloading_ = true;
    refresh();
    QPointer<EqQuickControlsModel> self(this);
    auto done = [self] {
        // Cleared before the refresh, so that a load that failed again shows as failed.
        self->reloading_ = false;
        self->refresh();
    };
    launchDetached(reloadController(controller(), self, std::move(done)), QStringLiteral("Loading the equalizer"));
}

void EqQuickControlsModel::openEqualizer()
{
    inputs_.openEqualizer();
}

} // namespace tarlo
