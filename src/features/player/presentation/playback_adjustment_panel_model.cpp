/*
 * Turns the controller's state and capabilities into the texts, limits and button states of the
 * speed and pitch sections, and user actions into detached controller tasks. Free functions
 * compute a section from plain values; the model wraps them and reads the controller again on each
 * getter call, so it holds no copy of the adjustments. A controller change refreshes the four step
 * buttons and then emits changed, on which QML reads the getters again. Applying a value and
 * flushing it are separate calls: the one-shot edits make both, while a step applies at once and
 * leaves the flush to the button's end callback.
 */
#include "features/player/presentation/playback_adjustment_panel_model.h"

#include "common/detached_task.h"
#include "common/stored_name.h"

#include <QRegularExpression>

#include <cmath>

namespace tarlo {

namespace {

// Slack for comparing doubles that come from arithmetic. It is far below the hundredths the panel
// works in, so two different steps are not taken for equal.
constexpr double kBoundTolerance = 1e-10;

const QList<double> kSpeedChips{0.5, 0.75, 1.0, 1.25, 1.5};
const QString kOutsideRange = QStringLiteral("This adjustment is outside the audio backend’s supported range.");
const QString kNameProblem = QStringLiteral("Choose a unique name. Normal is reserved.");
const QString kSaveProblem = QStringLiteral("Could not save your changes. Retry to keep them after restart.");
const QString kDeleteProblem =
    QStringLiteral("Could not delete the preset. It may have changed or could not be saved. Try again.");

// Derives the fields that depend on value, range and enabled, so the caller must set those three
// first. A button is usable when the stepped and clamped value still differs from the current one:
// with a maximum of 1.5 and a value of 1.5, stepping up clamps back to 1.5 and canStepUp stays
// false.
void finishSection(AdjustmentSectionView& view, int buttonHundredths, bool speed)
{
    const double down = view.range.clamp(stepHundredths(-buttonHundredths, view.value));
    const double up = view.range.clamp(stepHundredths(buttonHundredths, view.value));
    view.canStepDown = down < view.value;
    view.canStepUp = up > view.value;
    // A missing bound makes its flag false, so an open side of the range never yields a limit
    // text.
    const bool atMinimum = view.range.minimum && view.value <= *view.range.minimum + kBoundTolerance;
    const bool atMaximum = view.range.maximum && view.value >= *view.range.maximum - kBoundTolerance;
    // If the range has shrunk to a single value both flags are true, and the title then names the
    // minimum.
    if (view.enabled && (atMinimum || atMaximum)) {
        const QString what = speed ? QStringLiteral("speed") : QStringLiteral("pitch");
        view.limitTitle = (atMinimum ? QStringLiteral("Minimum supported %1 reached")
                                     : QStringLiteral("Maximum supported %1 reached"))
                              .arg(what);
        view.limitRange = rangeLimitText(view.range, speed);
    }
}

} // namespace

QString playbackAdjustmentFailureMessage(PlaybackAdjustmentFailure failure)
{
    // There is no default label, so compilers can warn when a new enumerator has no message here.
    switch (failure) {
    case PlaybackAdjustmentFailure::unsupported:
        return kOutsideRange;
    case PlaybackAdjustmentFailure::lockUnsupported:
        return QStringLiteral("Pitch cannot follow this speed on this audio backend. Choose a speed within the "
                              "supported linked range.");
    case PlaybackAdjustmentFailure::application:
        return QStringLiteral("Could not apply the adjustment. The previous values have been restored.");
    case PlaybackAdjustmentFailure::persistence:
        return kSaveProblem;
    case PlaybackAdjustmentFailure::name:
        return kNameProblem;
    case PlaybackAdjustmentFailure::presetMissing:
        return kDeleteProblem;
    }
    return {};
}

AdjustmentSectionView speedSectionView(const PlaybackAdjustmentCapabilities& capabilities,
                                       const PlaybackAdjustments& values)
{
    AdjustmentSectionView view;
    view.kind = AdjustmentKind::speed;
    view.value = values.speed;
    view.valueText = speedText(values.speed);
    view.range = speedRange(capabilities, values);
    view.resetValue = 1.0;
    view.stepText = speedText(0.10);
    // Chips the range does not hold are left out rather than disabled: a range of 0.7 to 1.3 keeps
    // 0.75, 1.0 and 1.25.
    for (double chip : kSpeedChips) {
        if (view.range.contains(chip)) {
            view.chips.append(chip);
        }
    }
    // The 10 hundredths must agree with stepText above and with the speed steps in the model's
    // constructor, or the tooltip and the enabled state would describe another step than the one
    // taken.
    finishSection(view, 10, true);
    return view;
}

AdjustmentSectionView pitchSectionView(const PlaybackAdjustmentCapabilities& capabilities,
                                       const PlaybackAdjustments& values)
{
    AdjustmentSectionView view;
    view.kind = AdjustmentKind::pitch;
    view.value = values.effectivePitchSemitones();
    view.valueText = semitoneText(formatSemitones(view.value, !values.lockPitchToSpeed));
    view.range = pitchRange(capabilities, values);
    view.linked = values.lockPitchToSpeed;
    // The lock disables the whole section. finishSection still computes the canStep flags for it,
    // which is why updateSteppers combines them with enabled.
    view.enabled = !values.lockPitchToSpeed;
    view.resetValue = 0.0;
    view.stepText = semitoneText(trimmedHundredths(1.0));
    // Reset is offered only where it would change something and is allowed: at 0.0 the difference
    // is zero and it stays hidden, at -2.0 it appears if the range holds 0.
    view.resetOffered =
        view.enabled && view.range.contains(view.resetValue) && std::abs(view.value - view.resetValue) > kBoundTolerance;
    finishSection(view, 100, false);
    return view;
}

// Checks run from the text to the meaning: format, finite number, pitch lock, backend support. The
// first failure decides the message, and nothing is applied here.
QString exactAdjustmentError(bool pitch, const QString& text, const PlaybackAdjustments& values,
                             const PlaybackAdjustmentCapabilities& capabilities)
{
    // Takes an optional sign and at most two decimals after a dot or comma, or a bare fraction.
    // "1", "1.", "1,25" and ".5" pass; ".", "1.255" and "1e3" do not.
    static const QRegularExpression format(
        QStringLiteral("^[+-]?(?:[0-9]+(?:[.,][0-9]{0,2})?|[.,][0-9]{1,2})$"));
    // A typed minus sign counts as the hyphen.
    QString trimmed = text.trimmed();
    // This has to precede the match, because the pattern knows only the ASCII hyphen.
    trimmed.replace(QChar(0x2212), QLatin1Char('-'));
    if (!format.match(trimmed).hasMatch()) {
        return QStringLiteral("Enter a number with no more than two decimal places.");
    }
    QString decimal = trimmed;
    decimal.replace(QLatin1Char(','), QLatin1Char('.'));
    if (decimal.startsWith(QLatin1Char('+'))) {
        decimal.remove(0, 1);
    }
    bool ok = false;
    const double number = decimal.toDouble(&ok);
    // The pattern does not limit the number of digits, so a very long entry can pass it and still
    // overflow a double.
    if (!ok || !std::isfinite(number)) {
        return QStringLiteral("Enter a finite decimal number.");
    }
    if (pitch && values.lockPitchToSpeed) {
        return QStringLiteral("Follows playback speed");
    }
    // The whole set of adjustments is tested, not the number alone, so a new speed is judged
    // together with the pitch settings it would be combined with.
    const PlaybackAdjustments candidate =
        pitch ? values.copyWith(std::nullopt, number) : values.copyWith(number, std::nullopt);
    if (!candidate.isSupportedBy(capabilities)) {
        return kOutsideRange;
    }
    return {};
}

AdjustmentExactEntry::AdjustmentExactEntry(PlaybackAdjustmentPanelModel& panel, AdjustmentKind kind, QObject* parent)
    : QObject(parent)
    , panel_(&panel)
    , kind_(kind)
{
}

void AdjustmentExactEntry::submit(const QString& text)
{
    // The entry can outlive the panel when another object is its parent; the QPointer is then null
    // and the text is ignored.
    if (!panel_) {
        return;
    }
    errorText_ = panel_->exactValueError(kind_, text);
    // Emitted for accepted texts too, since an empty errorText_ must clear the message of an
    // earlier refusal.
    emit changed();
    if (errorText_.isEmpty()) {
        panel_->applyExact(kind_, text);
        emit accepted(text);
    }
}

void AdjustmentExactEntry::reset()
{
    if (!errorText_.isEmpty()) {
        errorText_.clear();
        emit changed();
    }
}

AdjustmentExactEntry* PlaybackAdjustmentPanelModel::exactEntry(AdjustmentKind kind, QObject* owner)
{
    // The parent deletes the entry: the given owner, or this model when owner is null. Having a
    // parent also keeps the QML engine from collecting an object returned by an invokable.
    return new AdjustmentExactEntry(*this, kind, owner ? owner : this);
}

PlaybackAdjustmentPanelModel::PlaybackAdjustmentPanelModel(PlaybackAdjustmentController& controller, Inputs inputs,
                                                           QObject* parent)
    : QObject(parent)
    , controller_(&controller)
    , inputs_(std::move(inputs))
{
    // The order fixes the indexes: speed minus, speed plus, pitch minus, pitch plus. The header's
    // accessors and the arithmetic in updateSteppers rely on it. Steps are in hundredths, so 10 is
    // a speed change of 0.10 and 100 is one semitone.
    const int hundredths[4] = {-10, 10, -100, 100};
    for (int i = 0; i < 4; ++i) {
        const bool pitch = i >= 2;
        const int step = hundredths[i];
        RulerStepButton::Actions actions;
        // The callbacks capture this without a guard because the model owns the buttons. onStep
        // reports whether the value could move, and only onEnd flushes.
        actions.onStep = [this, pitch, step] { return stepSection(pitch, step); };
        actions.onEnd = [this] { flush(); };
        actions.click = inputs_.stepperClick.function();
        steppers_[i] = std::make_unique<RulerStepButton>(std::move(actions));
    }
    connect(&controller, &StateCell::changed, this, [this] {
        // The buttons are refreshed first, so that a handler of changed finds them in step with
        // the sections.
        updateSteppers();
        emit changed();
    });
    connect(&controller, &PlaybackAdjustmentController::capabilitiesChanged, this, [this] {
        updateSteppers();
        emit changed();
    });
    // The signals report later changes only, so a controller that is already loaded needs this
    // first update.
    updateSteppers();
}

PlaybackAdjustmentPanelModel::~PlaybackAdjustmentPanelModel()
{
    if (controller_) {
        // A destructor cannot await, so the write is detached. It is the controller's task and
        // does not use this model again.
        launchDetached(controller_->flush(), QStringLiteral("Playback adjustments write"));
    }
}

// Null while no state is available or after the controller is gone. The pointer leads into the
// controller's own state, so use it at once and do not keep it across a call that may replace that
// state.
const PlaybackAdjustmentState* PlaybackAdjustmentPanelModel::state() const
{
    return controller_ && controller_->state() ? &*controller_->state() : nullptr;
}

bool PlaybackAdjustmentPanelModel::loading() const
{
    return controller_ && controller_->isLoading();
}

bool PlaybackAdjustmentPanelModel::loadFailed() const
{
    return controller_ && controller_->buildError();
}

bool PlaybackAdjustmentPanelModel::supportsPitch() const
{
    return controller_ && controller_->capabilities().supportsPitch;
}

bool PlaybackAdjustmentPanelModel::pitchLock() const
{
    return state() && state()->values.lockPitchToSpeed;
}

QString PlaybackAdjustmentPanelModel::failureMessage() const
{
    return state() && state()->failure ? playbackAdjustmentFailureMessage(*state()->failure) : QString();
}

bool PlaybackAdjustmentPanelModel::showRetry() const
{
    // An empty failure compares unequal to the enumerator, so this is false when nothing failed.
    return state() && state()->failure == PlaybackAdjustmentFailure::persistence;
}

AdjustmentSection PlaybackAdjustmentPanelModel::section(const AdjustmentSectionView& view, const QString& label) const
{
    QList<AdjustmentChip> chips;
    for (double chip : view.chips) {
        // The selected test is the same one chooseChip uses to return early, so a chip shown as
        // selected is one whose click does nothing.
        chips.append({
            .key = QStringLiteral("adjustment-%1-chip-%2").arg(QString(storedWordOf(view.kind)), trimmedHundredths(chip)),
            .label = formatSpeedFactor(trimmedHundredths(chip)),
            .value = chip,
            .selected = std::abs(view.value - chip) < kBoundTolerance,
        });
    }
    AdjustmentSection section;
    section.kind = view.kind;
    section.name = QString(storedWordOf(view.kind));
    section.label = label;
    section.value = view.value;
    section.valueText = view.valueText;
    section.hasMinimum = view.range.minimum.has_value();
    // An open bound is carried as 0, which is also a real pitch, so only the flag tells the two
    // apart.
    section.minimum = view.range.minimum.value_or(0);
    section.hasMaximum = view.range.maximum.has_value();
    section.maximum = view.range.maximum.value_or(0);
    section.enabled = view.enabled;
    section.linked = view.linked;
    section.neutralValue = view.resetValue;
    section.resetOffered = view.resetOffered;
    section.chips = chips;
    section.limitTitle = view.limitTitle;
    section.limitRange = view.limitRange;
    section.minusTooltip = stepDownTooltip(view.stepText);
    section.plusTooltip = stepUpTooltip(view.stepText);
    return section;
}

AdjustmentSection PlaybackAdjustmentPanelModel::speed() const
{
    // Without state QML gets a default section: disabled, with no chips and no bounds.
    if (!state()) {
        return {};
    }
    return section(speedSectionView(controller_->capabilities(), state()->values), QStringLiteral("Playback Speed"));
}

AdjustmentSection PlaybackAdjustmentPanelModel::pitch() const
{
    if (!state()) {
        return {};
    }
    return section(pitchSectionView(controller_->capabilities(), state()->values), QStringLiteral("Pitch"));
}

QList<PlaybackAdjustmentPanelModel::PresetEntry> PlaybackAdjustmentPanelModel::presetEntries() const
{
    // Normal is listed even without state, so the picker is never empty.
    QList<PresetEntry> entries{PresetEntry{.id = kNeutralPlaybackPresetId, .name = QStringLiteral("Normal")}};
    if (!state()) {
        return entries;
    }
    const PlaybackAdjustmentCapabilities caps = controller_->capabilities();
    for (const PlaybackPreset& preset : state()->presets) {
        const bool available = preset.adjustments.isSupportedBy(caps);
        entries.append(PresetEntry{.id = preset.id,
                                   .name = preset.name,
                                   .available = available,
                                   .reason = available ? QString() : QStringLiteral("Unavailable on this audio backend")});
    }
    return entries;
}

std::optional<QString> PlaybackAdjustmentPanelModel::selectedPresetId() const
{
    return state() ? state()->selectedPresetId : std::nullopt;
}

std::optional<QString> PlaybackAdjustmentPanelModel::originId() const
{
    // Looking the id up among the presets, instead of returning it directly, gives none once the
    // origin has been deleted.
    const PlaybackPreset* origin = state() ? state()->preset(state()->originPresetId) : nullptr;
    return origin ? std::optional(origin->id) : std::nullopt;
}

std::optional<QString> PlaybackAdjustmentPanelModel::actionTargetId() const
{
    if (!state()) {
        return std::nullopt;
    }
    const PlaybackPreset* target = state()->preset(state()->selectedPresetId);
    if (!target) {
        target = state()->preset(state()->originPresetId);
    }
    return target ? std::optional(target->id) : std::nullopt;
}

bool PlaybackAdjustmentPanelModel::presetActionsEnabled() const
{
    return state() && !state()->pending;
}

// Each call gives a new number, so QML can tell these discrete actions from direct calls of
// changeSpeed or changePitch, which leave it alone. Callers raise it before launching the change,
// so it is already new when the controller reports the result.
void PlaybackAdjustmentPanelModel::raiseSweep()
{
    ++sweepGeneration_;
    emit changed();
}

void PlaybackAdjustmentPanelModel::updateSteppers()
{
    const PlaybackAdjustmentState* s = state();
    if (!s || !controller_) {
        for (const auto& stepper : steppers_) {
            stepper->update(false, {});
        }
        return;
    }
    const PlaybackAdjustmentCapabilities caps = controller_->capabilities();
    const AdjustmentSectionView views[2] = {speedSectionView(caps, s->values), pitchSectionView(caps, s->values)};
    for (int i = 0; i < 4; ++i) {
        // Half the index picks the section and its parity the direction: 3 gives views[1] and
        // plus, the pitch-up button.
        const AdjustmentSectionView& view = views[i / 2];
        const bool plus = i % 2 == 1;
        steppers_[i]->update(view.enabled && (plus ? view.canStepUp : view.canStepDown),
                             plus ? stepUpTooltip(view.stepText) : stepDownTooltip(view.stepText));
    }
}

bool PlaybackAdjustmentPanelModel::stepSection(bool pitch, int hundredths)
{
    const PlaybackAdjustmentState* s = state();
    if (!s) {
        return false;
    }
    const PlaybackAdjustments values = s->values;
    const PlaybackAdjustmentCapabilities caps = controller_->capabilities();
    const double current = pitch ? values.effectivePitchSemitones() : values.speed;
    const AdjustmentRange range = pitch ? pitchRange(caps, values) : speedRange(caps, values);
    const double target = range.clamp(stepHundredths(hundredths, current));
    // An unchanged target counts as no step. So does a clamp that moves the wrong way: stepping up
    // from 1.8 under a maximum of 1.5 gives 1.5, which is not above 1.8.
    if (hundredths > 0 ? !(target > current) : !(target < current)) {
        return false;
    }
    raiseSweep();
    if (pitch) {
        changePitch(target);
    } else {
        changeSpeed(target);
    }
    return true;
}

// Applies the value as given and does not flush; a caller for whom the edit ends here calls flush
// afterwards, as chooseChip does.
void PlaybackAdjustmentPanelModel::changeSpeed(double value)
{
    if (const PlaybackAdjustmentState* s = state()) {
        launchDetached(controller_->applyAdjustments(s->values.copyWith(value)), QStringLiteral("Speed change"));
    }
}

void PlaybackAdjustmentPanelModel::changePitch(double value)
{
    if (const PlaybackAdjustmentState* s = state()) {
        launchDetached(controller_->applyAdjustments(s->values.copyWith(std::nullopt, value)),
                       QStringLiteral("Pitch change"));
    }
}

void PlaybackAdjustmentPanelModel::flush()
{
    if (controller_) {
        launchDetached(controller_->flush(), QStringLiteral("Playback adjustments write"));
    }
}

void PlaybackAdjustmentPanelModel::chooseChip(double value)
{
    const PlaybackAdjustmentState* s = state();
    if (!s || std::abs(s->values.speed - value) < kBoundTolerance) {
        return;
    }
    raiseSweep();
    changeSpeed(value);
    flush();
}

void PlaybackAdjustmentPanelModel::resetPitch()
{
    if (!state()) {
        return;
    }
    raiseSweep();
    changePitch(0.0);
    flush();
}

void PlaybackAdjustmentPanelModel::setPitchLock(bool locked)
{
    if (!controller_) {
        return;
    }
    raiseSweep();
    // The lock, like a preset choice, is a single controller call with no flush from this class.
    launchDetached(controller_->setPitchLockedToSpeed(locked), QStringLiteral("Pitch lock"));
}

QString PlaybackAdjustmentPanelModel::exactValueText(AdjustmentKind kind) const
{
    const PlaybackAdjustmentState* s = state();
    if (!s) {
        return {};
    }
    const double value = kind == AdjustmentKind::pitch ? s->values.effectivePitchSemitones() : s->values.speed;
    // Negative zero equals 0.0, so the comparison replaces it with plain zero: -0.001 is shown as
    // "0.00", not "-0.00".
    return QString::number(roundToHundredths(value) == 0.0 ? 0.0 : roundToHundredths(value), 'f', 2);
}

QString PlaybackAdjustmentPanelModel::exactValueError(AdjustmentKind kind, const QString& text) const
{
    const PlaybackAdjustmentState* s = state();
    if (!s) {
        // With no state there is nothing to check against, so every text is refused.
        return kOutsideRange;
    }
    return exactAdjustmentError(kind == AdjustmentKind::pitch, text, s->values, controller_->capabilities());
}

void PlaybackAdjustmentPanelModel::applyExact(AdjustmentKind kind, const QString& text)
{
    if (!exactValueError(kind, text).isEmpty()) {
        return;
    }
    // Repeats the normalisation in exactAdjustmentError, which returns only a message and not the
    // number. Keep the two alike, or a text could pass the check and convert to something else.
    QString decimal = text.trimmed();
    decimal.replace(QChar(0x2212), QLatin1Char('-'));
    decimal.replace(QLatin1Char(','), QLatin1Char('.'));
    if (decimal.startsWith(QLatin1Char('+'))) {
        decimal.remove(0, 1);
    }
    const double number = roundToHundredths(decimal.toDouble());
    raiseSweep();
    if (kind == AdjustmentKind::pitch) {
        changePitch(number);
    } else {
        changeSpeed(number);
    }
    flush();
}

void PlaybackAdjustmentPanelModel::choosePreset(const QString& id)
{
    if (!controller_) {
        return;
    }
    raiseSweep();
    launchDetached(controller_->applyPreset(id), QStringLiteral("Preset choice"));
}

// The controller answers only yes or no, so the state's failure is read to tell a failed write
// from a refused name. Call it right after the save, before another action can replace that
// failure.
std::optional<QString> PlaybackAdjustmentPanelModel::nameProblem(bool saved) const
{
    if (saved) {
        return std::nullopt;
    }
    const PlaybackAdjustmentState* s = state();
    return s && s->failure == PlaybackAdjustmentFailure::persistence ? kSaveProblem : kNameProblem;
}

QCoro::Task<std::optional<QString>> PlaybackAdjustmentPanelModel::saveAsNew(QString name)
{
    // The panel may close during the await, so members are reached only through this guard
    // afterwards. The name is taken by value to live in the coroutine frame.
    QPointer<PlaybackAdjustmentPanelModel> self(this);
    if (!controller_) {
        co_return kNameProblem;
    }
    const bool saved = co_await controller_->savePreset(name);
    co_return self ? self->nameProblem(saved) : std::nullopt;
}

QCoro::Task<std::optional<QString>> PlaybackAdjustmentPanelModel::renamePreset(QString id, QString name)
{
    QPointer<PlaybackAdjustmentPanelModel> self(this);
    if (!controller_) {
        co_return kNameProblem;
    }
    const bool saved = co_await controller_->renamePreset(id, name);
    co_return self ? self->nameProblem(saved) : std::nullopt;
}

void PlaybackAdjustmentPanelModel::updatePreset(const QString& id)
{
    const PlaybackAdjustmentState* s = state();
    const PlaybackPreset* preset = s ? s->preset(id) : nullptr;
    if (!controller_ || !preset) {
        return;
    }
    // Adapts the bool task to a void one. The task is a parameter and not a capture, because
    // captures die with the lambda object while parameters live in the coroutine frame.
    auto run = [](QCoro::Task<bool> task) -> QCoro::Task<void> { co_await std::move(task); };
    launchDetached(run(controller_->savePreset(preset->name, id)), QStringLiteral("Preset update"));
}

QCoro::Task<void> PlaybackAdjustmentPanelModel::deletePreset(QString id)
{
    QPointer<PlaybackAdjustmentPanelModel> self(this);
    if (!controller_) {
        co_return;
    }
    const bool deleted = co_await controller_->deletePreset(id);
    if (!deleted && self) {
        emit self->notice(kDeleteProblem);
    }
}

void PlaybackAdjustmentPanelModel::resetAll()
{
    choosePreset(kNeutralPlaybackPresetId);
}

void PlaybackAdjustmentPanelModel::retryLoad()
{
    if (controller_) {
        controller_->invalidate();
    }
}

} // namespace tarlo
