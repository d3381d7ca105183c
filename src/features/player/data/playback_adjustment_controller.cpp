/*
 * Keeps playback speed, pitch and the user's presets in step between the published state, the
 * playback engine and the stored settings. build() loads and restores them, after which
 * applications to the engine run one at a time through applyChain_ and writes through
 * persistChain_. pendingSnapshot_ holds the last settled state, which is what gets written and
 * what a refused application falls back to. Coroutines remember epoch_ and check it after waiting,
 * because invalidate() starts everything afresh; applyGeneration_ and persistRevision_ do the same
 * for newer applications and newer changes. Public operations wait for the load first, and preset
 * edits also flush earlier changes before they begin.
 */
#include "features/player/data/playback_adjustment_controller.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/server/domain/reachability_timer_source.h"
#include "utils/preset_failure.h"

#include <QPointer>
#include <QUuid>

namespace tarlo {

namespace {

// Speed 1.0, no pitch shift, pitch not locked to speed; also the fallback for stored values that
// cannot be used.
const PlaybackAdjustments kNeutral{1.0, 0.0, false};

// Only the error text is redacted. The what part is logged as given, so it must not contain
// credentials.
void logFailure(const QString& what, const std::exception_ptr& error)
{
    AppLogger::warning(what + redactCredentials(errorText(error)));
}

} // namespace

// The pointer leads into this state's own list and must not be kept across a co_await or a
// publish(), either of which may see the list replaced. No id and an unknown id both give null.
const PlaybackPreset* PlaybackAdjustmentState::preset(const std::optional<QString>& id) const
{
    if (!id) {
        return nullptr;
    }
    for (const PlaybackPreset& p : presets) {
        if (p.id == *id) {
            return &p;
        }
    }
    return nullptr;
}

PlaybackAdjustmentController::PlaybackAdjustmentController(Inputs inputs, QObject* parent)
    : StateCell(QStringLiteral("playbackAdjustmentsProvider"), parent)
    , inputs_(std::move(inputs))
{
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
    // Raising the generation makes the engine's signal handler ignore a value that still reaches
    // it.
    onDispose([this] {
        persistTimer_.reset();
        detachEngine();
        ++subscriptionGeneration_;
    });
    engine_ = inputs_.handler();
    // Has to exist before build() is launched, since build() copies the completer at its start.
    built_ = Completer<bool>();
    launchDetached(build(epoch_), QStringLiteral("Playback adjustments load"));
}

PlaybackAdjustmentController::~PlaybackAdjustmentController()
{
    // Disposing here, while the members still exist, lets the callback above use the timer and the
    // subscription.
    dispose();
}

// Asked anew on each call, because the engine can be replaced and can change what it supports
// after a refusal.
PlaybackAdjustmentCapabilities PlaybackAdjustmentController::capabilities() const
{
    const std::shared_ptr<TarloPlaybackHandler> engine = inputs_.handler();
    return engine ? engine->adjustmentCapabilities() : inputs_.backendCapabilities;
}

// Drops the state and loads again. Changes that were not yet written are dropped with the
// snapshot, so a caller who wants to keep them must flush first.
void PlaybackAdjustmentController::invalidate()
{
    if (isDisposed()) {
        return;
    }
    // Raised before anything else is reset, so that suspended coroutines find themselves outdated
    // when they resume.
    ++epoch_;
    persistTimer_.reset();
    detachEngine();
    state_.reset();
    pendingSnapshot_.reset();
    buildError_ = nullptr;
    presetsChanged_ = false;
    if (built_ && !built_->isCompleted()) {
        // Waiters hold a copy of the old completer and would otherwise wait for a build() that now
        // returns early without completing it.
        built_->complete(false);
    }
    built_ = Completer<bool>();
    engine_ = inputs_.handler();
    emit changed();
    launchDetached(build(epoch_), QStringLiteral("Playback adjustments load"));
}

// Gives true once build() has published a state, false if loading failed or was overtaken by
// invalidate(). The local copy keeps the completer in this frame even when built_ is replaced
// during the wait.
QCoro::Task<bool> PlaybackAdjustmentController::waitForState()
{
    const Completer<bool> built = *built_;
    co_return co_await built.wait();
}

// Loads the settings, fits them to the engine's capabilities, restores them on the engine and
// publishes the result. The completer is copied first, so this run can only ever finish its own
// waiters and not those of a later build().
QCoro::Task<void> PlaybackAdjustmentController::build(int epoch)
{
    QPointer<PlaybackAdjustmentController> self(this);
    const Completer<bool> built = *built_;
    std::exception_ptr failure;
    try {
        std::optional<SavedPlaybackAdjustments> saved = inputs_.currentSettings();
        if (!saved) {
            saved = co_await inputs_.loadSettings();
        }
        if (!self || !alive(epoch)) {
            co_return;
        }
        PlaybackAdjustments values = saved->values;
        if (!values.isValid()) {
            values = kNeutral;
        }
        const PlaybackAdjustmentCapabilities caps = capabilities();
        const bool unsupported = !values.isSupportedBy(caps);
        // Pitch is given up before speed. Speed 1.25 with pitch 2.0 on an engine without pitch
        // becomes 1.25 with pitch 0; only if that is still unsupported does everything go back to
        // neutral.
        if (!caps.supportsPitch || (unsupported && values.lockPitchToSpeed)) {
            values.pitchSemitones = 0.0;
            values.lockPitchToSpeed = false;
        }
        if (!values.isSupportedBy(caps)) {
            values = kNeutral;
        }
        bool applyFailed = false;
        if (const std::shared_ptr<TarloPlaybackHandler> engine = inputs_.handler();
            engine && !(engine->playbackAdjustments() == values)) {
            std::exception_ptr rejected;
            try {
                co_await engine->setPlaybackAdjustments(values);
            } catch (...) {
                // The error is kept for later because the check for destruction or a new epoch has
                // to come first, whether the engine accepted the values or not.
                rejected = std::current_exception();
            }
            if (!self || !alive(epoch)) {
                co_return;
            }
            if (rejected) {
                logFailure(QStringLiteral("Restoring playback adjustments failed: "), rejected);
                // After a refusal the state shows what the engine really plays, not what was
                // stored.
                values = engine->playbackAdjustments();
                applyFailed = true;
                emit capabilitiesChanged();
            }
        }
        PlaybackAdjustmentState state;
        state.values = values;
        state.presets = saved->presets;
        std::optional<QString> stored;
        // Adapted or refused values no longer belong to the stored preset, so its id is dropped.
        if (!unsupported && !applyFailed) {
            stored = saved->selectedPresetId;
        }
        const PlaybackPreset* storedPreset = state.preset(stored);
        // A preset counts as selected only while its values are the ones playing. With a stored
        // preset at 1.25 and saved values at 1.3, nothing is selected and the preset becomes the
        // origin, the one the values were derived from.
        if (storedPreset && storedPreset->adjustments.approximatelyEquals(values)) {
            state.selectedPresetId = stored;
        } else if (values.isNeutral()) {
            state.selectedPresetId = kNeutralPlaybackPresetId;
        }
        if (state.selectedPresetId != kNeutralPlaybackPresetId && storedPreset) {
            state.originPresetId = stored;
        }
        if (applyFailed) {
            state.failure = PlaybackAdjustmentFailure::application;
        } else if (unsupported) {
            state.failure = PlaybackAdjustmentFailure::unsupported;
        }
        pendingSnapshot_ = state;
        publish(state);
        if (const std::shared_ptr<TarloPlaybackHandler> engine = inputs_.handler()) {
            // Listening starts only after the restore, so the engine's own report of the restored
            // values is not taken for an outside change.
            attachEngine(engine);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self || !alive(epoch)) {
            built.complete(false);
            co_return;
        }
        logFailure(QStringLiteral("Playback adjustments could not be loaded: "), failure);
        // Set before the waiters and listeners are told, so that they find the error in place.
        buildError_ = failure;
        built.complete(false);
        emit changed();
        co_return;
    }
    built.complete(true);
}

// The new state is in place before the signal goes out, and an equal state sends none. The
// parameter is a copy, so a caller may pass on a modified state_ freely.
void PlaybackAdjustmentController::publish(PlaybackAdjustmentState state)
{
    if (state_ == state) {
        return;
    }
    state_ = std::move(state);
    emit changed();
}

void PlaybackAdjustmentController::setFailure(PlaybackAdjustmentFailure failure)
{
    if (!state_) {
        return;
    }
    PlaybackAdjustmentState next = *state_;
    next.failure = failure;
    publish(std::move(next));
}

// Publishes the wanted values at once as pending, then lets the engine confirm them in
// applicationStep(). The result is true only if the engine took them and no newer application
// replaced them in the meantime.
QCoro::Task<bool> PlaybackAdjustmentController::applyAdjustments(PlaybackAdjustments adjustments,
                                                                 std::optional<QString> presetId)
{
    QPointer<PlaybackAdjustmentController> self(this);
    const int epoch = epoch_;
    const bool ready = co_await waitForState();
    if (!self || !ready || !alive(epoch) || !state_) {
        co_return false;
    }
    // Checked before the generation is raised, so a refused request does not cancel one that is
    // already under way.
    if (!adjustments.isSupportedBy(capabilities())) {
        setFailure(PlaybackAdjustmentFailure::unsupported);
        co_return false;
    }
    const int token = ++applyGeneration_;
    // The origin is the preset that manual changes started from. Moving from a selected preset at
    // 1.25 to 1.3 clears the selection but keeps that preset as origin; choosing the neutral
    // preset leaves no origin.
    std::optional<QString> origin;
    if (presetId) {
        if (*presetId != kNeutralPlaybackPresetId) {
            origin = presetId;
        }
    } else if (state_->originPresetId) {
        origin = state_->originPresetId;
    } else if (state_->selectedPresetId != kNeutralPlaybackPresetId) {
        origin = state_->selectedPresetId;
    }
    PlaybackAdjustmentState next = *state_;
    next.values = adjustments;
    next.originPresetId = origin;
    // pendingSnapshot_ is deliberately not touched yet: until the engine agrees, it still holds
    // the state to return to.
    next.pending = true;
    next.selectedPresetId.reset();
    next.failure.reset();
    publish(std::move(next));

    std::function<QCoro::Task<bool>()> step = [this, token, epoch, adjustments, presetId, origin] {
        return applicationStep(token, epoch, adjustments, presetId, origin);
    };
    const bool result = co_await applyChain_.run(step);
    if (!self) {
        co_return false;
    }
    // Values the engine reported while the state was pending were only remembered. The newest
    // application now compares the engine's real value with the state and adopts it if they
    // differ.
    if (alive(epoch) && token == applyGeneration_ && lastEngineValue_) {
        const std::shared_ptr<TarloPlaybackHandler> engine = inputs_.handler();
        adoptEngineAdjustments(engine ? engine->playbackAdjustments() : *lastEngineValue_);
    }
    co_return result;
}

// Runs as one link of applyChain_, so two applications never talk to the engine at the same time.
// The token is checked before the engine call and again after it, as a newer request may arrive
// during the wait.
QCoro::Task<bool> PlaybackAdjustmentController::applicationStep(int token, int epoch, PlaybackAdjustments adjustments,
                                                                std::optional<QString> presetId,
                                                                std::optional<QString> origin)
{
    QPointer<PlaybackAdjustmentController> self(this);
    if (!alive(epoch) || token != applyGeneration_) {
        // Superseded before its turn: the engine never sees these values.
        co_return false;
    }
    const std::shared_ptr<TarloPlaybackHandler> engine = inputs_.handler();
    std::exception_ptr failure;
    try {
        if (engine) {
            co_await engine->setPlaybackAdjustments(adjustments);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !alive(epoch) || !state_) {
        co_return false;
    }
    if (failure) {
        logFailure(QStringLiteral("Applying playback adjustments failed: "), failure);
        emit capabilitiesChanged();
        // The newer application will settle the state itself, so an outdated failure is only
        // logged.
        if (token != applyGeneration_) {
            co_return false;
        }
        // Returns to the last settled state but trusts the engine for the values. If the engine
        // holds something else, the old selection and origin no longer describe it and are
        // cleared, or set to neutral for neutral values.
        PlaybackAdjustmentState restored = pendingSnapshot_.value_or(*state_);
        const PlaybackAdjustments now = engine ? engine->playbackAdjustments() : restored.values;
        if (!(now == restored.values)) {
            restored.selectedPresetId.reset();
            if (now.isNeutral()) {
                restored.selectedPresetId = kNeutralPlaybackPresetId;
            }
            restored.originPresetId.reset();
        }
        restored.values = now;
        restored.failure = PlaybackAdjustmentFailure::application;
        restored.pending = false;
        publish(std::move(restored));
        co_return false;
    }
    // Coming back to the origin's values by hand selects that preset again: origin at 1.25,
    // changed to 1.3, then back to 1.25. Neutral values are tested first and give the neutral
    // preset.
    std::optional<QString> selection;
    if (presetId) {
        selection = presetId;
    } else if (adjustments.isNeutral()) {
        selection = kNeutralPlaybackPresetId;
    } else if (const PlaybackPreset* p = state_->preset(origin); p && p->adjustments.approximatelyEquals(adjustments)) {
        selection = origin;
    }
    // Built from the current state_, not from the one published before the wait, because
    // settingsChanged() may have replaced the presets since.
    PlaybackAdjustmentState snapshot = *state_;
    snapshot.values = adjustments;
    snapshot.selectedPresetId = selection;
    snapshot.originPresetId = origin;
    snapshot.pending = false;
    snapshot.failure.reset();
    // Recorded even when a newer request exists: the engine did take these values, so they are
    // what a failure of that newer request must fall back to.
    pendingSnapshot_ = snapshot;
    if (token != applyGeneration_) {
        co_return false;
    }
    publish(std::move(snapshot));
    ++persistRevision_;
    schedulePersist();
    co_return true;
}

// Takes over a value the engine changed by itself. It does nothing while an application is
// pending, as applyAdjustments() looks at the engine again when that ends. The origin is kept, so
// returning to its values can still select the preset.
void PlaybackAdjustmentController::adoptEngineAdjustments(const PlaybackAdjustments& adjustments)
{
    if (!state_ || state_->pending || state_->values == adjustments) {
        return;
    }
    // An application still in flight will not publish over this.
    ++applyGeneration_;
    PlaybackAdjustmentState next = *state_;
    next.values = adjustments;
    next.selectedPresetId =
        adjustments.isNeutral() ? std::optional<QString>(kNeutralPlaybackPresetId) : std::nullopt;
    next.pending = false;
    next.failure.reset();
    commitChange(std::move(next));
    schedulePersist();
}

// For changes that need no answer from the engine. It does not write; callers follow it with
// either the delayed schedulePersist() or an immediate persistPending().
void PlaybackAdjustmentController::commitChange(PlaybackAdjustmentState next)
{
    pendingSnapshot_ = next;
    publish(std::move(next));
    ++persistRevision_;
}

void PlaybackAdjustmentController::detachEngine()
{
    QObject::disconnect(subscription_);
    subscription_ = {};
}

// The generation ties the handler to this one subscription, and the remembered value is cleared so
// that a report from the previous engine cannot be adopted.
void PlaybackAdjustmentController::attachEngine(const std::shared_ptr<TarloPlaybackHandler>& engine)
{
    detachEngine();
    const int token = ++subscriptionGeneration_;
    lastEngineValue_.reset();
    subscription_ = connect(engine.get(), &TarloPlaybackHandler::playbackAdjustmentsChanged, this,
                            [this, token](const PlaybackAdjustments& value) {
                                if (isDisposed() || token != subscriptionGeneration_) {
                                    return;
                                }
                                // Remembered even while pending, since applyAdjustments() uses it
                                // as the sign that the engine has spoken in the meantime.
                                lastEngineValue_ = value;
                                if (state_ && !state_->pending) {
                                    adoptEngineAdjustments(value);
                                }
                            });
}

void PlaybackAdjustmentController::engineChanged()
{
    if (isDisposed()) {
        return;
    }
    const std::shared_ptr<TarloPlaybackHandler> engine = inputs_.handler();
    // Compares ownership, not addresses: two pointers are the same when neither comes before the
    // other. This also treats "no engine" before and after as unchanged.
    const bool same = !engine_.owner_before(engine) && !engine.owner_before(engine_);
    if (same) {
        return;
    }
    // Stored before the reattachment starts, so a repeated call for the same engine ends at the
    // check above. Without an engine the state simply stays as it is.
    engine_ = engine;
    ++subscriptionGeneration_;
    lastEngineValue_.reset();
    detachEngine();
    if (engine) {
        launchDetached(reattachEngine(), QStringLiteral("Playback adjustments for the new engine"));
    }
}

QCoro::Task<void> PlaybackAdjustmentController::reattachEngine()
{
    QPointer<PlaybackAdjustmentController> self(this);
    const int epoch = epoch_;
    const bool ready = co_await waitForState();
    if (!ready || !self) {
        co_return;
    }
    // Applications already queued may still change the values, so the comparison with the new
    // engine has to wait for them.
    co_await waitForApplications();
    if (!self || !alive(epoch) || !state_) {
        co_return;
    }
    const std::shared_ptr<TarloPlaybackHandler> engine = inputs_.handler();
    if (!engine) {
        co_return;
    }
    // The rebuilt engine hears the listener's values before it is listened to.
    if (!(engine->playbackAdjustments() == state_->values)) {
        co_await applyAdjustments(state_->values, state_->selectedPresetId);
        if (!self || !alive(epoch)) {
            co_return;
        }
    }
    // The engine may have been replaced again during the wait; that change launched its own
    // reattachment.
    if (engine == inputs_.handler()) {
        attachEngine(engine);
    }
}

// An empty step queued at the end finishes after those before it. Applications queued later are
// not waited for.
QCoro::Task<void> PlaybackAdjustmentController::waitForApplications()
{
    std::function<QCoro::Task<bool>()> nothing = []() -> QCoro::Task<bool> { co_return true; };
    co_await applyChain_.run(nothing);
}

// Each call replaces the timer, so a series of quick changes ends in one write, kPersistDelay
// after the last of them. The timer's callback holds a QPointer because the controller may be gone
// by then.
void PlaybackAdjustmentController::schedulePersist()
{
    if (isDisposed()) {
        return;
    }
    QPointer<PlaybackAdjustmentController> self(this);
    persistTimer_ = inputs_.timers->start(kPersistDelay, false, [self] {
        if (self) {
            launchDetached(self->persistPending(), QStringLiteral("Playback adjustments write"));
        }
    });
}

// Queues a write of the snapshot and drops the timer that would have done the same. It does not
// test whether the snapshot was saved before; false means nothing to write, an outdated epoch or a
// failed write.
QCoro::Task<bool> PlaybackAdjustmentController::persistPending()
{
    persistTimer_.reset();
    if (!pendingSnapshot_ || isDisposed()) {
        co_return false;
    }
    const int epoch = epoch_;
    std::function<QCoro::Task<bool>()> step = [this, epoch] { return writeStep(epoch); };
    co_return co_await persistChain_.run(step);
}

QCoro::Task<bool> PlaybackAdjustmentController::writeStep(int epoch)
{
    QPointer<PlaybackAdjustmentController> self(this);
    if (!alive(epoch) || !pendingSnapshot_) {
        co_return false;
    }
    // Read when the step's turn comes, not when it was queued, so a write that had to wait stores
    // the newest state.
    const PlaybackAdjustmentState snapshot = *pendingSnapshot_;
    const bool presetsChanged = presetsChanged_;
    const int revision = persistRevision_;
    // An id with nothing selected becomes the origin again at the next start.
    // No temporaries of ?: inside the co_await: g++ 12 destroys them twice.
    std::optional<QString> selected = snapshot.originPresetId;
    if (snapshot.selectedPresetId) {
        selected = snapshot.selectedPresetId;
    }
    std::optional<QList<PlaybackPreset>> presets;
    // The preset list is handed over only if it was edited here; otherwise the write receives no
    // list at all.
    if (presetsChanged) {
        presets = snapshot.presets;
    }
    std::exception_ptr failure;
    try {
        co_await inputs_.write(snapshot.values, presets, selected);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure(QStringLiteral("Saving playback adjustments failed: "), failure);
        // presetsChanged_ stays set after a failure, so the list goes along with the next write.
        // The failure is shown only if no newer change has appeared, as that one brings its own
        // write.
        if (self && alive(epoch) && revision == persistRevision_) {
            setFailure(PlaybackAdjustmentFailure::persistence);
        }
        co_return false;
    }
    // Revision 4 may be written while a rename raises it to 5. The flag must then survive, or the
    // renamed list would not be passed to the next write.
    if (self && alive(epoch) && revision == persistRevision_) {
        if (presetsChanged) {
            presetsChanged_ = false;
        }
        // A successful write clears only an earlier write failure; a message about the engine
        // stays visible.
        if (state_ && state_->failure == PlaybackAdjustmentFailure::persistence) {
            PlaybackAdjustmentState next = *state_;
            next.failure.reset();
            publish(std::move(next));
        }
    }
    co_return true;
}

QCoro::Task<void> PlaybackAdjustmentController::flush()
{
    QPointer<PlaybackAdjustmentController> self(this);
    const int epoch = epoch_;
    const bool ready = co_await waitForState();
    if (!ready || !self || !alive(epoch)) {
        co_return;
    }
    // Applications come before the write because their success is what updates pendingSnapshot_.
    co_await waitForApplications();
    if (!self || !alive(epoch)) {
        co_return;
    }
    co_await persistPending();
}

// Writes early only if a timer is waiting, and in either case waits for writes already queued.
// Unlike flush() it does not wait for the load or for applications.
QCoro::Task<void> PlaybackAdjustmentController::flushScheduled()
{
    QPointer<PlaybackAdjustmentController> self(this);
    if (persistTimer_) {
        co_await persistPending();
    }
    if (!self) {
        co_return;
    }
    std::function<QCoro::Task<bool>()> nothing = []() -> QCoro::Task<bool> { co_return true; };
    co_await persistChain_.run(nothing);
}

QCoro::Task<bool> PlaybackAdjustmentController::applyPreset(QString id)
{
    QPointer<PlaybackAdjustmentController> self(this);
    const bool ready = co_await waitForState();
    if (!ready || !self || !state_) {
        co_return false;
    }
    // The neutral preset is not part of the stored list, so it is handled before the search. The
    // values are copied, as the pointer may not outlive the next wait.
    PlaybackAdjustments values = kNeutral;
    if (id != kNeutralPlaybackPresetId) {
        const PlaybackPreset* p = state_->preset(id);
        if (!p) {
            co_return false;
        }
        values = p->adjustments;
    }
    const bool applied = co_await applyAdjustments(values, id);
    if (applied && self) {
        // Choosing a preset is saved at once and not after the delay. The result still tells only
        // whether the engine applied it.
        co_await flush();
    }
    co_return applied;
}

QCoro::Task<bool> PlaybackAdjustmentController::setPitchLockedToSpeed(bool locked)
{
    QPointer<PlaybackAdjustmentController> self(this);
    const bool ready = co_await waitForState();
    if (!ready || !self || !state_) {
        co_return false;
    }
    // Unlocking keeps the pitch that was heard while locked.
    const PlaybackAdjustments candidate = state_->values.copyWith(std::nullopt, std::nullopt, locked);
    if (!candidate.isSupportedBy(capabilities())) {
        // Tested here as well as in applyAdjustments(), so that the listener gets the specific
        // reason and not the general "unsupported".
        setFailure(PlaybackAdjustmentFailure::lockUnsupported);
        co_return false;
    }
    const bool applied = co_await applyAdjustments(candidate);
    if (applied && self) {
        co_await flush();
    }
    co_return applied;
}

// True means that state_ exists and no application is pending, so the caller can edit a copy
// without a wait in between. Callers take the epoch before this call, which lets it notice an
// invalidate() during the flush.
QCoro::Task<bool> PlaybackAdjustmentController::beginPresetOperation(int epoch)
{
    QPointer<PlaybackAdjustmentController> self(this);
    co_await flush();
    co_return self && alive(epoch) && state_ && !state_->pending;
}

namespace {

std::vector<PresetNameEntry> nameEntries(const QList<PlaybackPreset>& presets)
{
    std::vector<PresetNameEntry> entries;
    for (const PlaybackPreset& p : presets) {
        entries.push_back({p.id, p.name});
    }
    return entries;
}

} // namespace

// Stores the current values under a name, as a new preset or, with updateId, over an existing one.
// The result is that of the write: after a false from there, the preset is already in the
// published state.
QCoro::Task<bool> PlaybackAdjustmentController::savePreset(QString name, std::optional<QString> updateId)
{
    QPointer<PlaybackAdjustmentController> self(this);
    const int epoch = epoch_;
    const bool ready = co_await beginPresetOperation(epoch);
    if (!ready || !self) {
        co_return false;
    }
    const QString trimmed = name.trimmed();
    if (updateId == kNeutralPlaybackPresetId ||
        validatePresetName(trimmed, nameEntries(state_->presets), kReservedPlaybackPresetNames, updateId)) {
        setFailure(PlaybackAdjustmentFailure::name);
        co_return false;
    }
    // An unknown id ends without a change; it is not turned into a new preset.
    if (updateId && !state_->preset(updateId)) {
        co_return false;
    }
    QString id;
    if (updateId) {
        id = *updateId;
    } else {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    QList<PlaybackPreset> presets = state_->presets;
    // Not brace-initialised: g++ 12 destroys aggregate members in coroutines twice.
    PlaybackPreset preset;
    preset.id = id;
    preset.name = trimmed;
    preset.adjustments = state_->values;
    // An updated preset keeps its place in the list. If the search runs to the end, at equals the
    // size and the preset is appended.
    qsizetype at = 0;
    while (at < presets.size() && presets[at].id != id) {
        ++at;
    }
    if (at < presets.size()) {
        presets[at] = preset;
    } else {
        presets.append(preset);
    }
    // Has to be set before persistPending(), because writeStep() reads it to decide whether the
    // list is passed along.
    presetsChanged_ = true;
    PlaybackAdjustmentState next = *state_;
    next.presets = presets;
    next.selectedPresetId = id;
    next.originPresetId = id;
    next.pending = false;
    next.failure.reset();
    commitChange(std::move(next));
    co_return co_await persistPending();
}

// Changes only the name; values, selection and origin stay. An unknown id is reported as a name
// failure too.
QCoro::Task<bool> PlaybackAdjustmentController::renamePreset(QString id, QString name)
{
    QPointer<PlaybackAdjustmentController> self(this);
    const int epoch = epoch_;
    const bool ready = co_await beginPresetOperation(epoch);
    if (!ready || !self) {
        co_return false;
    }
    const QString trimmed = name.trimmed();
    if (!state_->preset(id) ||
        validatePresetName(trimmed, nameEntries(state_->presets), kReservedPlaybackPresetNames, id)) {
        setFailure(PlaybackAdjustmentFailure::name);
        co_return false;
    }
    presetsChanged_ = true;
    PlaybackAdjustmentState next = *state_;
    for (PlaybackPreset& p : next.presets) {
        if (p.id == id) {
            p.name = trimmed;
        }
    }
    next.failure.reset();
    commitChange(std::move(next));
    co_return co_await persistPending();
}

// Removes the preset without touching the engine: deleting a selected preset at 1.25 leaves
// playback at 1.25 with nothing selected and no origin.
QCoro::Task<bool> PlaybackAdjustmentController::deletePreset(QString id)
{
    QPointer<PlaybackAdjustmentController> self(this);
    const int epoch = epoch_;
    co_await flush();
    if (!self || !alive(epoch) || !state_) {
        co_return false;
    }
    if (state_->pending || id == kNeutralPlaybackPresetId || !state_->preset(id)) {
        setFailure(PlaybackAdjustmentFailure::presetMissing);
        co_return false;
    }
    presetsChanged_ = true;
    PlaybackAdjustmentState next = *state_;
    next.presets.removeIf([&](const PlaybackPreset& p) { return p.id == id; });
    if (next.selectedPresetId == id) {
        next.selectedPresetId.reset();
    }
    if (next.originPresetId == id) {
        next.originPresetId.reset();
    }
    next.failure.reset();
    commitChange(std::move(next));
    co_return co_await persistPending();
}

// The deletion runs as a step of persistChain_, so no write from here can run beside it and store
// the old list again.
QCoro::Task<void> PlaybackAdjustmentController::removeAllPresets(std::function<QCoro::Task<void>()> deletion)
{
    QPointer<PlaybackAdjustmentController> self(this);
    const int epoch = epoch_;
    co_await flush();
    if (!self) {
        co_return;
    }
    // This lambda is itself a coroutine and reads its captures from the closure, which is why step
    // is a named local that lives until the await ends.
    std::function<QCoro::Task<bool>()> step = [this, self, epoch, deletion]() -> QCoro::Task<bool> {
        co_await deletion();
        if (!self || !alive(epoch) || !state_) {
            co_return true;
        }
        presetsChanged_ = false;
        ++persistRevision_;
        auto emptied = [](PlaybackAdjustmentState s) {
            s.presets.clear();
            s.selectedPresetId.reset();
            s.originPresetId.reset();
            s.failure.reset();
            return s;
        };
        // The snapshot is emptied as well as the state, otherwise the next write would store the
        // id of a deleted preset.
        if (pendingSnapshot_) {
            pendingSnapshot_ = emptied(*pendingSnapshot_);
        }
        publish(emptied(*state_));
        co_return true;
    };
    co_await persistChain_.run(step);
}

// Takes over presets changed in storage, but not the stored values, which would compete with what
// is playing. While local preset edits are unwritten the call is ignored, as the list here is the
// newer one. Nothing is written back.
void PlaybackAdjustmentController::settingsChanged(const SavedPlaybackAdjustments& saved)
{
    if (isDisposed() || !state_ || presetsChanged_) {
        return;
    }
    const QList<PlaybackPreset>& presets = saved.presets;
    auto known = [&](const std::optional<QString>& id) {
        return id && std::any_of(presets.begin(), presets.end(), [&](const PlaybackPreset& p) { return p.id == *id; });
    };
    std::optional<QString> selection;
    if (known(state_->selectedPresetId)) {
        selection = state_->selectedPresetId;
    } else if (state_->values.isNeutral() && (!saved.selectedPresetId || saved.selectedPresetId == kNeutralPlaybackPresetId)) {
        // A listener who never chose a preset has no stored selection; neutral values are still "Normal".
        selection = kNeutralPlaybackPresetId;
    }
    const std::optional<QString> origin = known(state_->originPresetId) ? state_->originPresetId : std::nullopt;
    auto adopt = [&](PlaybackAdjustmentState s) {
        s.presets = presets;
        s.selectedPresetId = selection;
        s.originPresetId = origin;
        return s;
    };
    // State and snapshot are adapted separately because their values differ while an application
    // is pending.
    if (pendingSnapshot_) {
        pendingSnapshot_ = adopt(*pendingSnapshot_);
    }
    publish(adopt(*state_));
}

} // namespace tarlo
