/*
 * Holds the equalizer state in memory, publishes a change before it is stored, then saves it
 * through the repository and passes it to the engine. Committed changes, drag drafts and engine
 * attachments take turns in one queue, while previews go to the engine past it at a limited pace.
 * Nearly every step is a coroutine that can outlive what it was started for, so after a wait it
 * compares the revision, edit session or attach generation it began with to the current one and
 * drops outdated results. Public operations wait for build() first, since there is no state to
 * change before the load. A drag runs from beginGraphEdit through updateGraphEdit to endGraphEdit,
 * and its steps become a single undo entry.
 */
#include "features/equalizer/data/eq_controller.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/task_timeout.h"
#include "features/equalizer/domain/equalizer_engine.h"

namespace tarlo {

namespace {

// A poll's answer arrives as a report; its failure needs no handling here.
QCoro::Task<void> refreshIgnoringFailure(std::shared_ptr<EqualizerEngine> engine)
{
    try {
        co_await engine->refreshEqualizerState();
    } catch (...) {
    }
}

} // namespace

QString EqState::workspaceKey() const { return selectedPresetId.value_or(kEqCustomWorkspaceKey); }

QList<EqPreset> EqState::allPresets() const
{
    // Built-in presets come first, so presetById finds the built-in one if a stored preset has the
    // same id.
    QList<EqPreset> all = builtInEqPresets();
    all.append(presets);
    return all;
}

std::optional<EqPreset> EqState::presetById(const QString& id) const
{
    for (const EqPreset& preset : allPresets()) {
        if (preset.id == id) {
            return preset;
        }
    }
    return std::nullopt;
}

EqWorkspace EqState::currentWorkspace() const
{
    // A key without a workspace, meaning nothing has been edited under it yet, gets one made from
    // the active configuration. The made-up workspace is returned but not added to the map, so
    // asking for it creates no draft.
    return eqWorkspaceFor(workspaces, workspaceKey()).value_or(EqWorkspace::fromConfiguration(configuration));
}

bool EqState::hasDrafts(const QString& key) const
{
    const std::optional<EqWorkspace> workspace = eqWorkspaceFor(workspaces, key);
    // Custom has no saved preset to compare with, so the mere existence of its workspace counts as
    // a draft. For a preset the workspace must also differ from the saved configuration.
    if (key == kEqCustomWorkspaceKey) {
        return workspace.has_value();
    }
    const std::optional<EqPreset> preset = presetById(key);
    return preset && workspace && workspace->differsFrom(preset->configuration);
}

bool EqState::isModified() const
{
    const std::optional<EqPreset> preset = selectedPresetId ? presetById(*selectedPresetId) : std::nullopt;
    // With no preset selected, or a selected id that no longer exists, the answer is true. Turning
    // the equalizer on or off does not count as a modification.
    return !preset || !configuration.equalsIgnoringEnabled(preset->configuration);
}

QString EqState::title() const
{
    const std::optional<EqPreset> preset = selectedPresetId ? presetById(*selectedPresetId) : std::nullopt;
    const QString name = preset ? preset->name : QStringLiteral("Custom");
    return hasDrafts(workspaceKey()) ? name + QLatin1Char('*') : name;
}

QString EqState::applicationStatus() const
{
    if (pending) {
        return QStringLiteral("Applying…");
    }
    const bool engineIdle = !application || !application->pending;
    // A disabled equalizer needs no audio to be settled, but an enabled one does: the engine must
    // have reported a sample rate. Enabled with no report yet gives "Waiting for audio"; disabled
    // with no report gives "Bypassed". Once settled, the wording follows the configuration the
    // engine reports, not the one asked for.
    if (engineIdle && (!configuration.enabled || (application && application->sampleRate))) {
        return !application || !application->configuration.enabled ? QStringLiteral("Bypassed") : QStringLiteral("Applied");
    }
    return QStringLiteral("Waiting for audio");
}

QString EqState::summary() const { return title() + QStringLiteral(" · ") + applicationStatus(); }

EqController::EqController(Inputs inputs, QObject* parent)
    : StateCell(QStringLiteral("equalizerProvider"), parent)
    , inputs_(std::move(inputs))
{
    dragStoreTimer_.setSingleShot(true);
    connect(&dragStoreTimer_, &QTimer::timeout, this, &EqController::dragStoreTimerFired);
    pollTimer_.setSingleShot(true);
    onDispose([this] { disposeController(); });
}

EqController::~EqController()
{
    // Disposal may already have run through the onDispose hook, so the destructor does it only
    // when that has not happened.
    if (!disposedHere_) {
        disposeController();
    }
}

void EqController::disposeController()
{
    disposedHere_ = true;
    // Raising both counters makes suspended work find its number outdated when it resumes.
    ++revision_;
    ++attachGeneration_;
    pollTimer_.stop();
    dragStoreTimer_.stop();
    if (waitingPreview_) {
        // Whoever awaits the waiting preview would otherwise never resume, because the pump stops
        // once the controller is disposed.
        waitingPreview_->done.complete(false);
        waitingPreview_.reset();
    }
    disconnect(engineReports_);
}

void EqController::setState(EqState next)
{
    // An equal state is not announced, so listeners hear about real changes only. The new value is
    // in place before the signal goes out, and a listener may read it at once.
    if (state_ && *state_ == next) {
        return;
    }
    state_ = std::move(next);
    emit changed();
}

// Returned as explicit copies: QCoro's return_value moves from any non-const
// lvalue it is given, which would empty the member.
QCoro::Task<EqState> EqController::build()
{
    if (state_) {
        co_return EqState(*state_);
    }
    if (loading_) {
        // A copy is kept because a failed load resets loading_ while callers are still waiting.
        // They receive the load's error through this copy.
        const Completer<Unit> loading = *loading_;
        co_await loading.wait();
        co_return EqState(*state_);
    }
    const Completer<Unit> loading;
    loading_ = loading;
    QPointer<EqController> self(this);
    std::optional<EqStoredState> loaded;
    std::exception_ptr error;
    try {
        loaded = co_await inputs_.repository->load();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (self) {
            loadError_ = error;
            // Clearing the pending load lets the next call to build() try again; leaving it set
            // would give later callers the old error for good.
            loading_.reset();
            emit changed();
        }
        loading.completeError(error);
        std::rethrow_exception(error);
    }
    const EqStoredState& stored = *loaded;
    if (!self) {
        // Callers waiting on this load must be released even though the controller is gone, so the
        // completer is a local and not reached through the member.
        loading.completeError(std::make_exception_ptr(std::runtime_error("The equalizer was disposed.")));
        throw std::runtime_error("The equalizer was disposed.");
    }
    EqState state;
    state.configuration = stored.configuration;
    state.presets = stored.presets;
    state.selectedPresetId = stored.selectedPresetId;
    state.originPresetId = stored.originPresetId;
    state.workspaces = stored.workspaces;
    state.legacyResetNotice = stored.legacyResetNotice;
    state.storageNotice = stored.storageNotice;
    loadError_ = nullptr;
    setState(state);
    loading.complete();
    // The engine is attached only after the state is set, because attachHandler itself awaits
    // build() and must find it finished. The change signal has run by then, hence the second look
    // at alive().
    if (const auto engine = inputs_.handler(); engine && alive()) {
        attachedEngine_ = engine;
        launchDetached(attachHandler(engine), QStringLiteral("Attaching the equalizer"));
    }
    co_return EqState(*state_);
}

void EqController::engineChanged()
{
    if (!alive()) {
        return;
    }
    const std::shared_ptr<EqualizerEngine> engine = inputs_.handler();
    if (engine == attachedEngine_.lock()) {
        return;
    }
    // Reports and polls of the previous engine carry the old generation and are ignored from here
    // on, even one already on its way. A removed engine is detached by the same steps, with
    // nothing attached in its place.
    ++attachGeneration_;
    pollTimer_.stop();
    disconnect(engineReports_);
    attachedEngine_ = engine;
    // Before the first load the build attaches whatever engine there is then.
    if (engine && state_) {
        launchDetached(attachHandler(engine), QStringLiteral("Attaching the equalizer"));
    }
}

std::shared_ptr<EqualizerEngine> EqController::supportedEngine() const
{
    std::shared_ptr<EqualizerEngine> engine = inputs_.handler();
    return engine && engine->equalizerCapabilities().supported ? engine : nullptr;
}

QCoro::Task<bool> EqController::applyToEngine(std::shared_ptr<EqualizerEngine> engine, EqConfiguration configuration)
{
    // Exceptions and an exceeded time limit both end as false, so callers have one failure case
    // and the queue moves on. The limit is 5 seconds by default.
    try {
        co_await withTimeout(engine->applyEqualizer(configuration), inputs_.applyLimit,
                             QStringLiteral("Applying the equalizer"));
        co_return true;
    } catch (...) {
        AppLogger::warning(QStringLiteral("Equalizer apply failed. ") + errorText(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<void> EqController::attachHandler(std::shared_ptr<EqualizerEngine> engine)
{
    QPointer<EqController> self(this);
    auto work = [this, self, engine]() -> QCoro::Task<void> {
        // The engine may have been replaced or removed while this work stood in the queue; its
        // successor is attached by work of its own.
        if (!self || !alive() || inputs_.handler() != engine) {
            co_return;
        }
        const quint64 generation = ++attachGeneration_;
        // Each engine gets its own polls: a replaced one must be polled too.
        pollCount_ = 0;
        if (engine->equalizerCapabilities().supported) {
            const bool applied = co_await applyToEngine(engine, state_->configuration);
            if (!self) {
                co_return;
            }
            if (!applied && generation == attachGeneration_) {
                EqState next = *state_;
                next.failure = QString::fromLatin1(kEqApplyOnAttachFailure);
                setState(next);
            }
        }
        // Another engine took over during the apply, so subscribing now would replace the newer
        // engine's reports with those of the old one.
        if (generation != attachGeneration_) {
            co_return;
        }
        disconnect(engineReports_);
        engineReports_ = engine->watchEqualizerState(this, [this, generation](const EqApplicationState& report) {
            if (!alive() || generation != attachGeneration_ || !state_) {
                return;
            }
            EqState next = *state_;
            next.application = report;
            setState(next);
            // A pending report starts a poll, and the poll's answer comes back here as the next
            // report. The cycle ends when a report is settled or the poll limit is reached, with
            // the defaults 20 polls 100 ms apart, or roughly two seconds.
            if (report.pending) {
                scheduleStatusPoll();
            } else {
                // Settled: the next pending report (a new track, a new
                // output) gets its full run of polls.
                pollCount_ = 0;
            }
        });
        try {
            // The refresh comes after the subscription, so the report it brings about reaches the
            // handler above.
            co_await withTimeout(engine->refreshEqualizerState(), inputs_.applyLimit,
                                 QStringLiteral("Refreshing the equalizer"));
        } catch (...) {
            if (self && alive() && generation == attachGeneration_) {
                EqState next = *state_;
                next.failure = QString::fromLatin1(kEqRefreshFailure);
                setState(next);
            }
        }
    };
    try {
        co_await build();
    } catch (...) {
        co_return;
    }
    if (!self) {
        co_return;
    }
    co_await queue_.run(work);
}

void EqController::scheduleStatusPoll()
{
    pollTimer_.stop();
    if (pollCount_ >= inputs_.statusPollLimit) {
        return;
    }
    ++pollCount_;
    const quint64 generation = attachGeneration_;
    // The timer is reused, so the previous handler has to go first. Without this, the third poll
    // would fire three handlers and start up to three refreshes.
    disconnect(&pollTimer_, &QTimer::timeout, this, nullptr);
    connect(&pollTimer_, &QTimer::timeout, this, [this, generation] {
        const auto engine = inputs_.handler();
        if (!alive() || generation != attachGeneration_ || !engine) {
            return;
        }
        launchDetached(refreshIgnoringFailure(engine), QStringLiteral("Polling the equalizer"));
    });
    pollTimer_.start(inputs_.statusPollDelay);
}

// The state is taken by reference and read after the coroutine has started, so the caller must
// keep it alive until the task ends. Callers here pass an object held in their own coroutine or
// its closure.
QCoro::Task<bool> EqController::storeState(const EqState& state)
{
    try {
        co_await inputs_.repository->saveState(state.configuration, state.selectedPresetId, state.selectedPresetId,
                                               state.workspaces);
        co_return true;
    } catch (...) {
        AppLogger::warning(QStringLiteral("Equalizer state could not be stored. ") + errorText(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<bool> EqController::commit(EqState next)
{
    // An open drag is closed before the new state is set, because its undo entry is decided by
    // comparing the drag's start with the configuration still in place.
    closeGraphEdit(true);
    const quint64 revision = ++revision_;
    // A new session number also retires previews that are waiting, so they cannot reach the engine
    // after this commit.
    const int session = ++editSession_;
    next.draftPersisted = false;
    next.pending = true;
    next.failure.reset();
    setState(next);
    QPointer<EqController> self(this);
    auto work = [this, self, revision, session, next]() -> QCoro::Task<bool> {
        const bool stored = co_await storeState(next);
        if (!self || !alive()) {
            co_return false;
        }
        bool applied = true;
        std::shared_ptr<EqualizerEngine> engine = inputs_.handler();
        // Storing happens for every commit that gets its turn, but applying is skipped once
        // something newer exists. With revisions 5 and 6 both queued, 5 is stored without being
        // sent to the engine, and 6 is stored and applied.
        if (revision == revision_ && session == editSession_ && engine && engine->equalizerCapabilities().supported) {
            applied = co_await applyToEngine(engine, next.configuration);
            if (!self) {
                co_return false;
            }
        }
        if (alive() && revision == revision_) {
            EqState done = *state_;
            // A failed save takes precedence over a failed apply, because it is the one that can
            // lose the user's settings.
            done.failure = stored && applied ? std::nullopt
                : stored                     ? std::optional(QString::fromLatin1(kEqAppliedNotFailure))
                                             : std::optional(QString::fromLatin1(kEqStoreFailure));
            engine = inputs_.handler();
            done.application = engine ? std::optional(engine->equalizerApplicationState()) : std::nullopt;
            done.draftPersisted = stored;
            done.pending = false;
            setState(done);
            if (engine && done.application->pending) {
                // A new application waits on its own: the polls of an
                // earlier one must not have used up its limit.
                pollCount_ = 0;
                scheduleStatusPoll();
            }
        }
        co_return stored && applied;
    };
    co_return co_await queue_.run(work);
}

QString EqController::undoKey() const
{
    return state_->workspaceKey() + QLatin1Char(':') + eqModeName(state_->configuration.mode);
}

void EqController::pushUndo(const EqConfiguration& configuration)
{
    const QString key = undoKey();
    QList<EqConfiguration>& list = undo_[key];
    list.append(configuration);
    // Beyond the limit the oldest entries go first: with the default of 50, the 51st edit drops
    // the first. A new edit also clears the redo list of the same key, since its entries no longer
    // follow from the current curve.
    while (list.size() > inputs_.undoLimit) {
        list.removeFirst();
    }
    redo_.remove(key);
}

bool EqController::canUndo() const { return state_ && !undo_.value(undoKey()).isEmpty(); }

bool EqController::canRedo() const { return state_ && !redo_.value(undoKey()).isEmpty(); }

QCoro::Task<bool> EqController::updateConfiguration(EqConfiguration configuration, bool recordUndo)
{
    QPointer<EqController> self(this);
    try {
        co_await build();
    } catch (...) {
        co_return false;
    }
    if (!self || !alive() || !configuration.isValid()) {
        co_return false;
    }
    const EqState& current = *state_;
    // No entry is made for a mere on/off switch or a change of mode, as each mode has its own
    // history. During a drag the entry is left to closeGraphEdit, which records the starting curve
    // once.
    if (recordUndo && !graphEdit_ && configuration.mode == current.configuration.mode
        && !configuration.equalsIgnoringEnabled(current.configuration)) {
        pushUndo(current.configuration);
    }
    EqState next = *state_;
    const std::optional<EqWorkspace> workspace = eqWorkspaceFor(next.workspaces, next.workspaceKey());
    next.workspaces = withEqWorkspace(next.workspaces, next.workspaceKey(),
                                      workspace ? workspace->withCurve(configuration)
                                                : EqWorkspace::fromConfiguration(configuration));
    next.configuration = configuration;
    next.originPresetId = next.selectedPresetId;
    co_return co_await commit(next);
}

QCoro::Task<bool> EqController::setEnabled(bool on)
{
    QPointer<EqController> self(this);
    try {
        co_await build();
    } catch (...) {
        co_return false;
    }
    if (!self) {
        co_return false;
    }
    co_return co_await updateConfiguration(state_->configuration.withEnabled(on), false);
}

QCoro::Task<bool> EqController::setMode(EqMode mode)
{
    QPointer<EqController> self(this);
    try {
        co_await build();
    } catch (...) {
        co_return false;
    }
    if (!self) {
        co_return false;
    }
    // The curve last used in the requested mode comes from the workspace, while the on/off switch
    // keeps its present setting.
    const EqConfiguration target =
        state_->currentWorkspace().withMode(mode).current().withEnabled(state_->configuration.enabled);
    co_return co_await updateConfiguration(target, false);
}

QCoro::Task<bool> EqController::resetToDefaults() { co_return co_await updateConfiguration(EqConfiguration::forMode(), true); }

QCoro::Task<bool> EqController::undoOrRedo(bool isUndo)
{
    QPointer<EqController> self(this);
    try {
        co_await build();
    } catch (...) {
        co_return false;
    }
    if (!self || !alive()) {
        co_return false;
    }
    const QString key = undoKey();
    QList<EqConfiguration>& from = isUndo ? undo_[key] : redo_[key];
    if (from.isEmpty()) {
        co_return false;
    }
    const EqConfiguration taken = from.takeLast();
    (isUndo ? redo_ : undo_)[key].append(state_->configuration);
    co_return co_await updateConfiguration(taken.withEnabled(state_->configuration.enabled), false);
}

QCoro::Task<bool> EqController::undo() { co_return co_await undoOrRedo(true); }

QCoro::Task<bool> EqController::redo() { co_return co_await undoOrRedo(false); }

QCoro::Task<bool> EqController::retry()
{
    QPointer<EqController> self(this);
    try {
        co_await build();
    } catch (...) {
        co_return false;
    }
    if (!self || !alive()) {
        co_return false;
    }
    // Committing the unchanged state again repeats both the save and the apply, whichever of them
    // failed.
    co_return co_await commit(*state_);
}

void EqController::closeGraphEdit(bool recordUndo)
{
    if (!graphEdit_) {
        return;
    }
    if (recordUndo && state_ && graphEdit_->workspaceKey == state_->workspaceKey()
        && graphEdit_->start.mode == state_->configuration.mode
        && !graphEdit_->start.equalsIgnoringEnabled(state_->configuration)) {
        pushUndo(graphEdit_->start);
    }
    graphEdit_.reset();
    dragStoreTimer_.stop();
    // A draft write still in the queue then finds no snapshot and does nothing, so it cannot store
    // drag data after the commit that replaces it.
    waitingSnapshot_.reset();
}

int EqController::beginGraphEdit()
{
    closeGraphEdit(true);
    ++editSession_;
    if (state_) {
        graphEdit_ = GraphEdit{editSession_, state_->workspaceKey(), state_->configuration};
    }
    // A session number is returned even before the load, but without an open edit updateGraphEdit
    // and endGraphEdit ignore it.
    return editSession_;
}

bool EqController::isGraphEditCurrent(int session) const
{
    return alive() && state_ && graphEdit_ && graphEdit_->session == session && session == editSession_
        && graphEdit_->workspaceKey == state_->workspaceKey() && graphEdit_->start.mode == state_->configuration.mode;
}

void EqController::updateGraphEdit(int session, const EqConfiguration& configuration)
{
    if (!isGraphEditCurrent(session) || !configuration.isValid() || configuration.mode != graphEdit_->start.mode
        || configuration == state_->configuration) {
        return;
    }
    // Only the revision is raised here, not the session: results of earlier work become outdated
    // while the drag and its previews stay valid.
    ++revision_;
    EqState next = *state_;
    next.configuration = configuration;
    next.workspaces = withEqWorkspace(next.workspaces, next.workspaceKey(), next.currentWorkspace().withCurve(configuration));
    next.draftPersisted = false;
    next.pending = true;
    next.failure.reset();
    setState(next);
    launchDetached(previewConfiguration(configuration, session), QStringLiteral("Previewing the equalizer"));
    // A running timer is left alone rather than restarted. Constant movement would otherwise keep
    // postponing the save; this way a draft is stored about every 250 ms by default.
    if (!dragStoreTimer_.isActive()) {
        dragStoreTimer_.start(inputs_.dragStoreDelay);
    }
}

void EqController::dragStoreTimerFired()
{
    if (!graphEdit_ || !isGraphEditCurrent(graphEdit_->session)) {
        return;
    }
    waitingSnapshot_ = *state_;
    if (!snapshotWriteRunning_) {
        snapshotWriteRunning_ = true;
        launchDetached(runSnapshotWrites(), QStringLiteral("Storing the equalizer draft"));
    }
}

QCoro::Task<void> EqController::runSnapshotWrites()
{
    QPointer<EqController> self(this);
    auto write = [this, self]() -> QCoro::Task<void> {
        if (!self || !waitingSnapshot_) {
            co_return;
        }
        const EqState snapshot = *waitingSnapshot_;
        waitingSnapshot_.reset();
        const quint64 revision = revision_;
        const bool stored = co_await storeState(snapshot);
        if (!self || !alive() || revision != revision_) {
            co_return;
        }
        EqState next = *state_;
        next.draftPersisted = stored;
        next.pending = false;
        if (!stored) {
            next.failure = QString::fromLatin1(kEqStoreFailure);
        }
        setState(next);
    };
    do {
        // One loop does the draft writes. Snapshots taken during a write replace one another, so
        // the next round stores the latest and skips those between.
        co_await queue_.run(write);
    } while (self && waitingSnapshot_ && graphEdit_);
    if (self) {
        snapshotWriteRunning_ = false;
    }
}

QCoro::Task<bool> EqController::endGraphEdit(int session, bool cancel)
{
    if (!isGraphEditCurrent(session)) {
        co_return false;
    }
    // The start is copied first because closeGraphEdit destroys the edit that holds it.
    const EqConfiguration start = graphEdit_->start;
    closeGraphEdit(!cancel);
    EqState next = *state_;
    if (cancel) {
        next.configuration = start;
        // Cancelling restores the workspace as well as the configuration; otherwise the dragged
        // curve would remain there as a draft.
        next.workspaces = withEqWorkspace(next.workspaces, next.workspaceKey(), next.currentWorkspace().withCurve(start));
    }
    co_return co_await commit(next);
}

int EqController::newEditSession() { return ++editSession_; }

bool EqController::isEditSessionCurrent(int session) const { return alive() && session == editSession_; }

QCoro::Task<bool> EqController::previewConfiguration(EqConfiguration configuration, int session)
{
    if (!alive() || session != editSession_ || !configuration.isValid()) {
        co_return false;
    }
    const quint64 sequence = ++previewSequence_;
    if (waitingPreview_) {
        // A newer preview replaces the waiting one, whose caller gets true: it was superseded, not
        // refused.
        waitingPreview_->done.complete(true);
    }
    const Completer<bool> done;
    waitingPreview_ = Preview{configuration, session, sequence, done};
    if (!previewPumpRunning_) {
        previewPumpRunning_ = true;
        launchDetached(runPreviewPump(), QStringLiteral("Sending equalizer previews"));
    }
    co_return co_await done.wait();
}

QCoro::Task<void> EqController::runPreviewPump()
{
    QPointer<EqController> self(this);
    while (self && alive() && waitingPreview_) {
        // Sleeping before taking the preview gathers everything that arrives within the interval,
        // 33 ms by default, into one call to the engine with the newest curve.
        co_await sleepUnlessCancelled(inputs_.previewInterval, std::nullopt);
        if (!self) {
            co_return;
        }
        if (!alive() || !waitingPreview_) {
            break;
        }
        const Preview preview = *waitingPreview_;
        waitingPreview_.reset();
        bool result = false;
        if (preview.session == editSession_) {
            const std::shared_ptr<EqualizerEngine> engine = supportedEngine();
            // Having no engine that supports equalizing is not a failure; there is simply nothing
            // to preview on.
            result = true;
            if (engine) {
                result = co_await applyToEngine(engine, preview.configuration);
                if (!self) {
                    preview.done.complete(false);
                    co_return;
                }
                // The failure is shown only if no later preview has been requested, since that one
                // may still succeed.
                if (!result && preview.session == editSession_ && preview.sequence == previewSequence_ && state_) {
                    EqState next = *state_;
                    next.failure = QString::fromLatin1(kEqPreviewFailure);
                    setState(next);
                }
            }
        }
        preview.done.complete(result);
    }
    if (self) {
        // Nothing is awaited between the loop's last check and this line, so a preview cannot
        // arrive unnoticed in between and be left without a pump.
        previewPumpRunning_ = false;
    }
}

QCoro::Task<void> EqController::endPreview(int session)
{
    if (!alive() || session != editSession_ || !state_) {
        co_return;
    }
    // The new session invalidates the previews of the old one, and the configuration in the state
    // is then sent so that the engine returns to it.
    const int next = ++editSession_;
    co_await previewConfiguration(state_->configuration, next);
}

QCoro::Task<void> EqController::flush()
{
    QPointer<EqController> self(this);
    if (graphEdit_) {
        const int session = graphEdit_->session;
        if (isGraphEditCurrent(session)) {
            co_await endGraphEdit(session);
        } else {
            closeGraphEdit(true);
        }
    }
    if (!self) {
        co_return;
    }
    // An empty piece of work gets its turn after those queued before it, so awaiting it waits for
    // them too. Previews do not pass through this queue and are not waited for.
    auto drained = []() -> QCoro::Task<void> { co_return; };
    co_await queue_.run(drained);
}

} // namespace tarlo
