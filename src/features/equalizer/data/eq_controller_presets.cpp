/*
 * Carries out the equalizer's preset operations on top of the shared state_. Selecting, discarding
 * and editing presets first await loaded(), because they dereference state_, and then change a
 * copy that replaces the old state as a whole. Selection and discard hand that copy to commit().
 * Operations that change the preset list run as work on queue_: they write to the repository first
 * and call setState() only if the write succeeded, while a failed write is logged and shown
 * through fail(). Queued work tests its QPointer before alive(), since the controller can be
 * destroyed during a suspension and alive() may not be called on it then.
 */
#include "features/equalizer/data/eq_controller.h"

#include "common/app_logger.h"
#include "common/error_description.h"

#include <QUuid>

namespace tarlo {

namespace {

// The map is taken by value, so the caller's map stays untouched until the result is assigned. A
// key with no entry gives back an equal map.
EqWorkspaceMap withoutEqWorkspace(EqWorkspaceMap map, const QString& key)
{
    map.removeIf([&](const auto& entry) { return entry.first == key; });
    return map;
}

// The given curves in their order, the first one active.
EqWorkspace workspaceOfCurves(const EqWorkspace::Curves& curves)
{
    // The list must not be empty, because first() has no element to return then; createPreset
    // tests isEmpty() before it calls this.
    EqWorkspace workspace = EqWorkspace::fromConfiguration(curves.first().second);
    for (qsizetype i = 1; i < curves.size(); ++i) {
        workspace = workspace.withCurve(curves[i].second);
    }
    // Set last, so the mode of the first curve is the active one whatever mode the withCurve calls
    // left behind.
    return workspace.withMode(curves.first().first);
}

QString newPresetId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Call this only inside a catch block: std::current_exception() is null elsewhere, and the log
// line would lose its cause.
void logFailure(const QString& what)
{
    AppLogger::warning(what + QLatin1Char(' ') + errorText(std::current_exception()));
}

} // namespace

// Publishes the current state with a failure text and nothing else changed, so the presets and the
// configuration stay as they were. Does nothing before the state exists or once the controller is
// no longer alive.
void EqController::fail(const char* message)
{
    if (!alive() || !state_) {
        return;
    }
    EqState next = *state_;
    next.failure = QString::fromUtf8(message);
    setState(next);
}

// Turns an exception from build() into false, so callers need only one test. They take true as
// leave to dereference state_, and every operation here that does so without its own check awaits
// this first.
QCoro::Task<bool> EqController::loaded()
{
    QPointer<EqController> self(this);
    try {
        co_await build();
    } catch (...) {
        co_return false;
    }
    // The order matters: alive() is a member call and may run only after the QPointer shows that
    // the object outlived the await.
    co_return self && alive();
}

// Compares trimmed names without regard to case. The id in except is left out of the comparison,
// so a preset may change "Rock" to "ROCK" although its own old name matches, while another preset
// called "rock" still blocks it.
bool EqController::isValidPresetName(const QString& name, const std::optional<QString>& except) const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kEqPresetNameLimit) {
        return false;
    }
    const QString lowered = trimmed.toLower();
    // Until the state is loaded, only the built-in names can be checked.
    const QList<EqPreset> all = state_ ? state_->allPresets() : builtInEqPresets();
    return std::none_of(all.cbegin(), all.cend(), [&](const EqPreset& preset) {
        // An empty except differs from each id, so no preset is skipped in that case.
        return preset.id != except && preset.name.toLower() == lowered;
    });
}

// Appends the first free number, starting at 2. With "rock" and "Rock (2)" present, "Rock" is
// taken, "Rock (2)" is taken, and "Rock (3)" is returned. The loop ends because the list of taken
// names is finite.
QString EqController::uniquePresetName(const QString& name) const
{
    const QString trimmed = name.trimmed();
    const QString base = trimmed.isEmpty() ? QStringLiteral("My preset") : trimmed;
    const QList<EqPreset> all = state_ ? state_->allPresets() : builtInEqPresets();
    const auto taken = [&](const QString& candidate) {
        const QString lowered = candidate.toLower();
        return std::any_of(all.cbegin(), all.cend(),
                           [&](const EqPreset& preset) { return preset.name.toLower() == lowered; });
    };
    QString candidate = base;
    for (int number = 2; taken(candidate); ++number) {
        candidate = base + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')');
    }
    return candidate;
}

// Parameters are passed by value because a coroutine outlives the caller's expression, and a
// reference could dangle after the first suspension.
QCoro::Task<bool> EqController::selectPreset(EqPreset preset, std::optional<bool> enable)
{
    if (!co_await loaded()) {
        co_return false;
    }
    // Looked up again by id, so the stored preset is used rather than the caller's copy, which may
    // be out of date.
    const std::optional<EqPreset> found = state_->presetById(preset.id);
    if (!found) {
        co_return false;
    }
    EqState next = *state_;
    // An existing workspace wins over the preset's own configuration, so curves edited earlier
    // come back when the preset is selected again. Only a preset without one starts from its
    // stored configuration.
    const EqWorkspace workspace =
        eqWorkspaceFor(next.workspaces, found->id).value_or(EqWorkspace::fromConfiguration(found->configuration));
    // With enable unset, the equalizer stays on or off as it was; a workspace does not decide
    // that.
    next.configuration = workspace.current().withEnabled(enable.value_or(next.configuration.enabled));
    next.selectedPresetId = found->id;
    next.originPresetId = found->id;
    next.workspaces = withEqWorkspace(next.workspaces, found->id, workspace);
    co_return co_await commit(next);
}

QCoro::Task<bool> EqController::selectCustom()
{
    if (!co_await loaded()) {
        co_return false;
    }
    // Without a custom workspace there is nothing to go back to, and the state is left alone.
    const std::optional<EqWorkspace> custom = eqWorkspaceFor(state_->workspaces, kEqCustomWorkspaceKey);
    if (!custom) {
        co_return false;
    }
    EqState next = *state_;
    next.configuration = custom->current().withEnabled(next.configuration.enabled);
    // Both ids are cleared, because the custom curve belongs to no preset; saveChanges then finds
    // no origin and returns false.
    next.selectedPresetId.reset();
    next.originPresetId.reset();
    co_return co_await commit(next);
}

// Drops the edits of the current workspace and goes back to the selected preset's stored
// configuration, or to the flat preset if none is selected or the selected one is not found.
QCoro::Task<bool> EqController::discard()
{
    if (!co_await loaded()) {
        co_return false;
    }
    EqState next = *state_;
    // Taken before the selection changes, since the workspace and the undo entries to remove are
    // filed under the old key.
    const QString key = next.workspaceKey();
    const std::optional<EqPreset> selected = next.selectedPresetId ? next.presetById(*next.selectedPresetId) : std::nullopt;
    // The second dereference relies on the flat preset being found in every loaded state.
    const EqPreset preset = selected ? *selected : *next.presetById(kEqFlatPresetId);
    next.workspaces = withoutEqWorkspace(next.workspaces, key);
    next.workspaces = withEqWorkspace(next.workspaces, preset.id, EqWorkspace::fromConfiguration(preset.configuration));
    // The colon ends the key, so clearing "ab" matches "ab:x" but leaves "abc:x" in place.
    const QString prefix = key + QLatin1Char(':');
    // Undo and redo steps lead back to the curves being dropped, so both go together with the
    // workspace.
    for (auto* lists : {&undo_, &redo_}) {
        lists->removeIf([&](const auto& entry) { return entry.key().startsWith(prefix); });
    }
    next.configuration = preset.configuration.withEnabled(next.configuration.enabled);
    next.selectedPresetId = preset.id;
    next.originPresetId = preset.id;
    co_return co_await commit(next);
}

// Stores a new preset made from the given one or, without it, from the configuration in use.
// Returns the preset only when it was written and the controller is still there to publish it.
QCoro::Task<std::optional<EqPreset>> EqController::createPreset(QString name, std::optional<EqPreset> from,
                                                                 bool activate, bool enable)
{
    if (!co_await loaded()) {
        co_return std::nullopt;
    }
    QPointer<EqController> self(this);
    // A lambda coroutine reads its captures from the closure object, not from its own frame.
    // Keeping the closure in a named local holds it alive until the await on the queue ends; a
    // temporary could be gone at the first suspension. The other operations do the same.
    auto work = [this, self, name, from, activate, enable]() -> QCoro::Task<std::optional<EqPreset>> {
        if (!self || !alive()) {
            co_return std::nullopt;
        }
        // Checked when the work runs rather than when it was requested, so a preset added in
        // between counts as a duplicate.
        if (!isValidPresetName(name)) {
            fail(kEqPresetNameFailure);
            co_return std::nullopt;
        }
        const EqState& current = *state_;
        const std::optional<EqPreset> selected =
            current.selectedPresetId ? current.presetById(*current.selectedPresetId) : std::nullopt;
        EqPreset preset;
        preset.id = newPresetId();
        preset.name = name.trimmed();
        preset.configuration = from ? from->configuration : current.configuration;
        // The source comes from the given preset if it has one, else from the selected preset,
        // even when the configuration came from the given one.
        preset.source = from && from->source ? from->source : selected ? selected->source : std::nullopt;
        preset.builtIn = false;

        EqState next = current;
        if (activate) {
            // The curve in use moves into the new preset, so it must leave the workspace it was
            // edited in. If that workspace holds curves for two modes, the one in use is taken out
            // and the other stays under the old key; if it held only this one, the whole entry
            // goes.
            if (!from) {
                EqWorkspace::Curves remaining = current.currentWorkspace().curves();
                remaining.removeIf([&](const auto& entry) { return entry.first == current.configuration.mode; });
                const QString oldKey = current.workspaceKey();
                next.workspaces = remaining.isEmpty()
                    ? withoutEqWorkspace(next.workspaces, oldKey)
                    : withEqWorkspace(next.workspaces, oldKey, workspaceOfCurves(remaining));
            }
            next.workspaces =
                withEqWorkspace(next.workspaces, preset.id, EqWorkspace::fromConfiguration(preset.configuration));
        }
        next.presets.append(preset);
        if (activate) {
            // Can switch the equalizer on but never off: with enable false, the current setting
            // stays.
            next.configuration = preset.configuration.withEnabled(enable || current.configuration.enabled);
            next.selectedPresetId = preset.id;
            next.originPresetId = preset.id;
        }
        try {
            // The state is still the old one here, so a failed write leaves no trace of the new
            // preset in it.
            co_await inputs_.repository->savePresetAndState(next.configuration, next.selectedPresetId, preset,
                                                            next.selectedPresetId, next.workspaces);
        } catch (...) {
            logFailure(QStringLiteral("Equalizer preset could not be created."));
            if (self) {
                fail(kEqCreatePresetFailure);
            }
            co_return std::nullopt;
        }
        if (!self || !alive()) {
            co_return std::nullopt;
        }
        // The copy may still carry the failure of an earlier operation, which no longer applies
        // after this success.
        next.failure.reset();
        setState(next);
        co_return preset;
    };
    std::optional<EqPreset> made = co_await queue_.run(work);
    // Runs after the queued work has ended, and only for an activated preset. The QPointer is
    // tested again because the controller may have gone during the await.
    if (made && activate && self) {
        co_await retry();
    }
    co_return made;
}

// Writes the configuration in use back to the preset it came from, which is the origin and not
// necessarily the selection. Returns false without a failure text if there is no origin or it is
// built in.
QCoro::Task<bool> EqController::saveChanges()
{
    if (!co_await loaded()) {
        co_return false;
    }
    QPointer<EqController> self(this);
    auto work = [this, self]() -> QCoro::Task<bool> {
        if (!self || !alive()) {
            co_return false;
        }
        const EqState& current = *state_;
        const std::optional<EqPreset> origin =
            current.originPresetId ? current.presetById(*current.originPresetId) : std::nullopt;
        if (!origin || origin->builtIn) {
            co_return false;
        }
        // Copied before the suspension, because current refers into state_, which can be replaced
        // while the write is pending. The name stays, as only the configuration is passed.
        const EqPreset updated = origin->copyWith(std::nullopt, current.configuration);
        const EqConfiguration configuration = current.configuration;
        const EqWorkspaceMap workspaces = current.workspaces;
        try {
            co_await inputs_.repository->savePresetAndState(configuration, updated.id, updated, updated.id, workspaces);
        } catch (...) {
            logFailure(QStringLiteral("Equalizer preset could not be updated."));
            if (self) {
                fail(kEqUpdatePresetFailure);
            }
            co_return false;
        }
        if (!self || !alive()) {
            co_return false;
        }
        // Read afresh after the write, so changes made to the state meanwhile survive; just the
        // saved preset and the two ids are put in.
        EqState next = *state_;
        for (EqPreset& preset : next.presets) {
            if (preset.id == updated.id) {
                preset = updated;
            }
        }
        next.selectedPresetId = updated.id;
        next.originPresetId = updated.id;
        setState(next);
        co_return true;
    };
    co_return co_await queue_.run(work);
}

QCoro::Task<bool> EqController::renamePreset(EqPreset preset, QString name)
{
    if (!co_await loaded()) {
        co_return false;
    }
    QPointer<EqController> self(this);
    auto work = [this, self, preset, name]() -> QCoro::Task<bool> {
        if (!self || !alive()) {
            co_return false;
        }
        // The preset's own id is passed as the exception, so changing only the case of its name is
        // allowed. A built-in preset is refused with the same failure text.
        if (preset.builtIn || !isValidPresetName(name, preset.id)) {
            fail(kEqPresetNameFailure);
            co_return false;
        }
        const auto it = std::find_if(state_->presets.cbegin(), state_->presets.cend(),
                                     [&](const EqPreset& stored) { return stored.id == preset.id; });
        if (it == state_->presets.cend()) {
            co_return false;
        }
        // Built from the stored preset, so a stale configuration in the caller's copy cannot
        // overwrite the saved one.
        const EqPreset renamed = it->copyWith(name.trimmed(), std::nullopt);
        try {
            co_await inputs_.repository->savePreset(renamed);
        } catch (...) {
            logFailure(QStringLiteral("Equalizer preset could not be renamed."));
            if (self) {
                fail(kEqRenamePresetFailure);
            }
            co_return false;
        }
        if (!self || !alive()) {
            co_return false;
        }
        EqState next = *state_;
        for (EqPreset& stored : next.presets) {
            if (stored.id == renamed.id) {
                stored = renamed;
            }
        }
        setState(next);
        co_return true;
    };
    co_return co_await queue_.run(work);
}

// Removes a stored preset together with its workspace. When it is the selected one, the
// configuration in use lives on as the custom workspace, so the active curve does not change.
QCoro::Task<bool> EqController::deletePreset(EqPreset preset, bool discardDrafts)
{
    if (!co_await loaded()) {
        co_return false;
    }
    QPointer<EqController> self(this);
    auto work = [this, self, preset, discardDrafts]() -> QCoro::Task<bool> {
        if (!self || !alive() || preset.builtIn) {
            co_return false;
        }
        const EqState& current = *state_;
        // Drafts are lost with the workspace, so the caller has to agree to that explicitly.
        if (current.hasDrafts(preset.id) && !discardDrafts) {
            fail(kEqDeleteDraftsFailure);
            co_return false;
        }
        const bool selected = current.selectedPresetId == preset.id;
        const std::optional<EqWorkspace> custom = eqWorkspaceFor(current.workspaces, kEqCustomWorkspaceKey);
        // Deleting the selected preset overwrites the custom workspace. That is refused if it
        // holds a different curve: a custom gain of 3 dB against 5 dB in use stops the deletion,
        // while a difference in the enabled flag alone does not.
        if (selected && custom && !custom->current().equalsIgnoringEnabled(current.configuration)) {
            fail(kEqDeleteCustomDraftFailure);
            co_return false;
        }
        EqState next = current;
        next.workspaces = withoutEqWorkspace(next.workspaces, preset.id);
        if (selected) {
            next.workspaces = withEqWorkspace(next.workspaces, kEqCustomWorkspaceKey,
                                              EqWorkspace::fromConfiguration(next.configuration));
        }
        next.presets.removeIf([&](const EqPreset& stored) { return stored.id == preset.id; });
        if (next.selectedPresetId == preset.id) {
            next.selectedPresetId.reset();
        }
        if (next.originPresetId == preset.id) {
            next.originPresetId.reset();
        }
        try {
            co_await inputs_.repository->deletePresetAndSaveState(next.configuration, preset.id, next.originPresetId,
                                                                  next.selectedPresetId, next.workspaces);
        } catch (...) {
            logFailure(QStringLiteral("Equalizer preset could not be deleted."));
            if (self) {
                fail(kEqDeletePresetFailure);
            }
            co_return false;
        }
        if (!self || !alive()) {
            co_return false;
        }
        setState(next);
        co_return true;
    };
    co_return co_await queue_.run(work);
}

// Turns the workspace of a preset into a new preset and leaves the original preset and its
// workspace as they are. Returns nothing if the preset has no workspace.
QCoro::Task<std::optional<EqPreset>> EqController::saveDraftsAsPreset(EqPreset preset, QString name)
{
    if (!co_await loaded()) {
        co_return std::nullopt;
    }
    QPointer<EqController> self(this);
    auto work = [this, self, preset, name]() -> QCoro::Task<std::optional<EqPreset>> {
        if (!self || !alive()) {
            co_return std::nullopt;
        }
        if (!isValidPresetName(name)) {
            fail(kEqPresetNameFailure);
            co_return std::nullopt;
        }
        const std::optional<EqWorkspace> workspace = eqWorkspaceFor(state_->workspaces, preset.id);
        if (!workspace) {
            co_return std::nullopt;
        }
        EqPreset made;
        made.id = newPresetId();
        made.name = name.trimmed();
        made.configuration = workspace->current();
        made.source = preset.source;
        made.builtIn = false;
        EqState next = *state_;
        next.presets.append(made);
        // The whole workspace is filed under the new id, so curves of modes other than the current
        // one carry over too.
        next.workspaces = withEqWorkspace(next.workspaces, made.id, *workspace);
        // The selection follows the drafts only if their preset was selected; otherwise the preset
        // in use stays.
        if (next.selectedPresetId == preset.id) {
            next.selectedPresetId = made.id;
            next.originPresetId = made.id;
        }
        try {
            co_await inputs_.repository->savePresetAndState(next.configuration, next.originPresetId, made,
                                                            next.selectedPresetId, next.workspaces);
        } catch (...) {
            logFailure(QStringLiteral("Equalizer drafts could not be saved."));
            if (self) {
                fail(kEqSaveDraftsFailure);
            }
            co_return std::nullopt;
        }
        // The preset is already stored at this point, so it is returned even when there is no live
        // controller left to show it.
        if (self && alive()) {
                setState(next);
        }
        co_return made;
    };
    co_return co_await queue_.run(work);
}

// Puts a preset back under its old id, for example after a deletion. An id that is still stored is
// refused, since the list would then hold it twice.
QCoro::Task<bool> EqController::restorePreset(EqPreset preset)
{
    if (!co_await loaded()) {
        co_return false;
    }
    QPointer<EqController> self(this);
    auto work = [this, self, preset]() -> QCoro::Task<bool> {
        if (!self || !alive()) {
            co_return false;
        }
        if (std::any_of(state_->presets.cbegin(), state_->presets.cend(),
                        [&](const EqPreset& stored) { return stored.id == preset.id; })) {
            co_return false;
        }
        try {
            co_await inputs_.repository->savePreset(preset);
        } catch (...) {
            logFailure(QStringLiteral("Equalizer preset could not be restored."));
            if (self) {
                fail(kEqRestorePresetFailure);
            }
            co_return false;
        }
        if (!self || !alive()) {
            co_return false;
        }
        EqState next = *state_;
        next.presets.append(preset);
        setState(next);
        co_return true;
    };
    co_return co_await queue_.run(work);
}

// Neither loads the state nor uses the queue. The repository is told first, and an exception from
// it reaches the caller with the notice still showing; a state not yet loaded is simply left
// alone.
QCoro::Task<void> EqController::dismissLegacyResetNotice()
{
    QPointer<EqController> self(this);
    co_await inputs_.repository->dismissLegacyResetNotice();
    if (self && alive() && state_) {
        EqState next = *state_;
        next.legacyResetNotice = false;
        setState(next);
    }
}

} // namespace tarlo
