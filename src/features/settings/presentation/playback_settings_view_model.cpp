/*
 * Keeps an editable copy of the playback settings and saves it shortly after the last edit, with
 * separate handling for the level of untagged tracks and a reset to defaults. The first settings
 * model fills the copy; edits then change it, and a timer starts a save when its signature differs
 * from the last saved one. Copy, timer and flags live in a shared state that the save and reset
 * coroutines also hold, so they can finish after the page has closed. One save runs at a time, a
 * reset waits for it, and edits and new saves are refused while a reset runs.
 */
#include "features/settings/presentation/playback_settings_view_model.h"

#include "providers/setup_highlights_provider.h"
#include "features/settings/presentation/setup_highlight_tags.h"
#include "common/app_logger.h"
#include "common/completer.h"
#include "common/error_description.h"
#include "common/tracked_tasks.h"
#include "database/daos/app_settings_dao.h"
#include "features/equalizer/data/eq_controller.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/server/domain/reachability_timer_source.h"
#include "features/settings/data/settings_repository.h"
#include "providers/app_settings_cell.h"
#include "providers/async_value.h"
#include "providers/playback_engine_assembly.h"

#include <QMetaEnum>
#include <QPointer>

#include <cmath>
#include <stdexcept>

namespace tarlo {

// Shared by the page and its saves and reset: a save started as the page
// goes still finds it. The page's hooks are cleared when it goes.
struct PlaybackSaveState {
    // Filled by the view model's constructor before anything reads it. It is a copy, so a
    // coroutine can use it after the view model has been destroyed.
    std::optional<PlaybackSettingsViewModel::Deps> deps;
    // Set once, when the first settings model arrives. Until then the copy holds no real settings,
    // so edits, saves and resets are refused.
    bool loaded = false;
    bool resetting = false;
    bool saving = false;
    // A save was asked for while another was running. The running one takes the flag when it ends
    // and sees to the follow-up.
    bool requestedAgain = false;
    // The page is gone. Failures are then logged instead of shown, and a follow-up save starts
    // directly because there is no scheduleSave hook any more.
    bool left = false;
    // Signature of the working copy as last loaded or fully saved. An equal signature means there
    // is nothing to save.
    QString lastSavedSignature;
    PlaybackWorkingCopy copy;
    // The settings the working copy was filled from or last saved as: a
    // save writes only what differs from them.
    AppSettingsModel readModel = AppSettingsModel::defaults();
    // Present while a save runs, so that a reset can wait for its end.
    std::optional<Completer<Unit>> inFlight;
    std::shared_ptr<ReachabilityTimerSource> timers;
    std::unique_ptr<ScheduledTimer> timer;
    std::function<void()> changed;
    std::function<void(QString, QString)> notice;
    std::function<void()> scheduleSave;
    std::function<void(const AppSettingsModel&)> applySettings;

    bool shown() const { return !left; }
    void notify() const
    {
        if (shown() && changed) {
            changed();
        }
    }
};

namespace {

QCoro::Task<void> runPlaybackSave(std::shared_ptr<PlaybackSaveState> s, QString signature);

void startSave(const std::shared_ptr<PlaybackSaveState>& s, const QString& signature)
{
    s->deps->settingsWrites.start(runPlaybackSave(s, signature), QStringLiteral("Playback settings save"));
}

// The state and the signature are taken by value so that they live in the coroutine frame across
// each suspension. The signature stands for the copy when the save was requested; a later edit
// gives a different one and so leads to another save.
QCoro::Task<void> runPlaybackSave(std::shared_ptr<PlaybackSaveState> s, QString signature)
{
    if (s->resetting) {
        co_return;
    }
    // Two saves at once could write in either order. The second request only leaves a mark and
    // returns.
    if (s->saving) {
        s->requestedAgain = true;
        co_return;
    }
    const Completer<Unit> done;
    s->inFlight = done;
    s->saving = true;
    s->notify();
    bool failed = false;
    try {
        PlaybackSettingsViewModel::Deps& deps = *s->deps;
        std::optional<AppSettingsModel> base;
        // While the page is open the settings cell supplies the newest model. After it has closed,
        // or when the cell has no model, the settings are loaded from the repository instead.
        if (s->shown() && deps.settings.hasModel()) {
            base = deps.settings.model();
        }
        if (!base) {
            base = co_await deps.settingsRepository.loadSettings();
        }
        // Only the fields that differ between the model as read and the edited one are laid over
        // the base. If the page changed the loudness and something else changed another setting
        // meanwhile, the base brings that other value and it survives the save.
        const AppSettingsModel edited = s->readModel.copyWith(s->copy.changes());
        const AppSettingsModel next = base->copyWith(changedPlaybackFields(s->readModel, edited));
        co_await deps.settingsRepository.saveAll(next);
        // Moved forward as soon as the write is stored, before the engine is told. Should a later
        // step throw, the next save compares with what is really stored.
        s->readModel = edited;
        // The engine reads the settings stream: it is to see this save.
        QCoro::Task<void> settled = deps.settings.waitForCurrent();
        co_await std::move(settled);
        // There may be no playback handler; the settings are then stored and nothing needs
        // reloading.
        if (const std::shared_ptr<TarloPlaybackHandler> handler = deps.audioHandler()) {
            co_await handler->reloadPlaybackSettings();
        }
        // Reached only when storing and reloading both worked. After a failure the old signature
        // stays, so the copy still counts as unsaved and can be tried again.
        s->lastSavedSignature = signature;
    } catch (...) {
        failed = true;
        if (s->shown() && s->notice) {
            s->notice(QStringLiteral("Could not save playback settings. Try again."), QStringLiteral("error"));
        } else {
            AppLogger::warning(QStringLiteral("Playback settings save after leaving the page failed: ") +
                               typeNameOf(std::current_exception()) + QStringLiteral("."));
        }
    }
    // Cleared before the waiters are released and a follow-up is started, because a new save would
    // otherwise see this one as still running.
    s->saving = false;
    s->notify();
    done.complete();
    // Removes only the completer of this run, never one that a newer save has put in its place.
    if (s->inFlight && *s->inFlight == done) {
        s->inFlight.reset();
    }
    const bool again = std::exchange(s->requestedAgain, false);
    if (s->left) {
        // The page was left during this save. The copy no longer changes, so one more run covers
        // it, and none is needed if the save just finished already matches.
        if (again && s->loaded && s->copy.signature() != s->lastSavedSignature) {
            startSave(s, s->copy.signature());
        }
    } else if (failed && !again) {
        // No retry on a timer: each attempt would fail and notify again. The
        // next change or leaving the page tries again (the signature differs).
    } else if (s->scheduleSave) {
        // A change made meanwhile is saved.
        s->scheduleSave();
    }
}

QCoro::Task<void> runPlaybackReset(std::shared_ptr<PlaybackSaveState> s)
{
    PlaybackSettingsViewModel::Deps& deps = *s->deps;
    SettingsRepository& repository = deps.settingsRepository;
    PlaybackAdjustmentController& adjustments = deps.playbackAdjustments();
    EqController& equalizer = deps.equalizer();
    const std::shared_ptr<TarloPlaybackHandler> handler = deps.audioHandler();
    try {
        // The running save is allowed to finish first; otherwise its write could land after the
        // defaults and undo them. The completer is copied because the save clears the shared one
        // when it ends.
        if (s->inFlight) {
            const Completer<Unit> running = *s->inFlight;
            co_await running.wait();
        }
        co_await repository.resetPlaybackDefaults();
        // These two steps report failure by returning false. Throwing sends them to the same
        // handler as a failed database call, so success is announced only when each step has
        // worked.
        if (!co_await adjustments.applyPreset(QStringLiteral("none"))) {
            throw std::runtime_error("speed and pitch were not reset");
        }
        if (!co_await equalizer.resetToDefaults()) {
            throw std::runtime_error("the equalizer was not reset");
        }
        const AppSettingsModel reloaded = co_await repository.loadSettings();
        // As after a save: the engine is to see the defaults.
        QCoro::Task<void> settled = deps.settings.waitForCurrent();
        co_await std::move(settled);
        if (handler) {
            co_await handler->reloadPlaybackSettings();
        }
        // With the page gone there is no copy to refill and nobody to notify; the stored defaults
        // are all that is needed.
        if (s->shown()) {
            if (s->applySettings) {
                s->applySettings(reloaded);
            }
            if (s->notice) {
                s->notice(QStringLiteral("Playback settings reset to defaults."), QStringLiteral("success"));
            }
        }
    } catch (...) {
        if (s->shown() && s->notice) {
            s->notice(QStringLiteral("Could not reset playback settings. Try again."), QStringLiteral("error"));
        }
    }
    // Runs after success and failure alike, since edits and saves stay refused while the flag is
    // set.
    s->resetting = false;
    s->notify();
}

QString loudnessKey(ReplayGainLoudness preset)
{
    // Uses the enumerator's own name, so quiet gives "quiet" and its row key becomes
    // "loudness-quiet". Renaming an enumerator changes the key.
    return QString::fromLatin1(QMetaEnum::fromType<ReplayGainLoudness>().valueToKey(int(preset)));
}

} // namespace

PlaybackSettingsViewModel::PlaybackSettingsViewModel(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
    , state_(std::make_shared<PlaybackSaveState>())
{
    state_->deps.emplace(deps_);
    state_->timers = inputs_.timers ? inputs_.timers : systemReachabilityTimerSource();
    // The hooks are called from coroutines that can outlast the view model, so each checks this
    // pointer before using it. The destructor also clears them.
    QPointer<PlaybackSettingsViewModel> self(this);
    state_->changed = [self] {
        if (self) {
            emit self->stateChanged();
        }
    };
    state_->notice = [self](const QString& message, const QString& level) {
        if (self) {
            emit self->noticeRequested(message, level);
        }
    };
    state_->scheduleSave = [self] {
        if (self) {
            self->scheduleSave();
        }
    };
    state_->applySettings = [self](const AppSettingsModel& settings) {
        if (self) {
            self->applySettings(settings);
        }
    };
    // Builds one button for each direction. A step only moves the pending level, and the end of
    // the interaction commits it, so a run of steps becomes a single edit.
    auto stepper = [this](int direction) {
        RulerStepButton::Actions actions;
        actions.onStep = [this, direction] { return stepUntagged(direction); };
        actions.onEnd = [this] { commitUntagged(); };
        return std::make_unique<RulerStepButton>(std::move(actions));
    };
    untaggedMinus_ = stepper(-1);
    untaggedPlus_ = stepper(1);
    auto updateSteppers = [this] {
        const QString step = formatLevelDb(1) + QStringLiteral(" dB");
        untaggedMinus_->update(!automaticOn(), QStringLiteral("Decrease by ") + step);
        untaggedPlus_->update(!automaticOn(), QStringLiteral("Increase by ") + step);
    };
    // Connected before followSettings(), which may fill the copy at once and emit copyChanged; the
    // buttons then follow that first load too.
    connect(this, &PlaybackSettingsViewModel::copyChanged, this, updateSteppers);
    updateSteppers();
    followSettings();
}

PlaybackSettingsViewModel::~PlaybackSettingsViewModel()
{
    // The order matters: the timer is stopped, the state marked as left and the hooks cleared
    // before the last save starts, because a QCoro task runs at once up to its first suspension
    // and must already see the page as gone.
    state_->timer.reset();
    state_->left = true;
    state_->changed = nullptr;
    state_->notice = nullptr;
    state_->scheduleSave = nullptr;
    state_->applySettings = nullptr;
    // Saves an edit whose delay had not run out. If a save is still running, this request becomes
    // its follow-up.
    if (state_->loaded && state_->copy.signature() != state_->lastSavedSignature) {
        startSave(state_, state_->copy.signature());
    }
}

void PlaybackSettingsViewModel::followSettings()
{
    connect(&deps_.settings, &StateCell::changed, this, &PlaybackSettingsViewModel::onSettings);
    // The pending set follows the settings too, after them or before.
    connect(&deps_.setupHighlights.pending(), &StateCell::changed, this, &PlaybackSettingsViewModel::onSettings);
    PlaybackEngineAssembly& engine = deps_.engineAssembly;
    connect(&engine.replayGainLibraryGains(), &StateCell::changed, this, &PlaybackSettingsViewModel::copyChanged);
    connect(&engine.replayGainAutoUntaggedDb(), &StateCell::changed, this, &PlaybackSettingsViewModel::copyChanged);
    // The cell may already hold a model, in which case no change signal would come to trigger the
    // first load.
    onSettings();
}

void PlaybackSettingsViewModel::onSettings()
{
    AppSettingsCell& cell = deps_.settings;
    if (cell.hasModel()) {
        if (visit_.absorb(pendingHighlights())) {
            emit copyChanged();
        }
        // Only the first model fills the copy. Later ones, including those caused by the page's
        // own saves, must not overwrite edits that are still waiting.
        if (!state_->loaded) {
            state_->loaded = true;
            applySettings(cell.model());
        }
    }
    emit stateChanged();
}

QSet<SetupHighlight> PlaybackSettingsViewModel::pendingHighlights() const
{
    return pendingSetupHighlightsOf(deps_.setupHighlights);
}

void PlaybackSettingsViewModel::applySettings(const AppSettingsModel& settings)
{
    // The copy, the model it is compared with and the saved signature are replaced together, so
    // the page starts out with nothing to save. A pending level from the ruler is dropped as it
    // belonged to the old values.
    state_->copy = PlaybackWorkingCopy::fromSettings(settings);
    state_->readModel = settings;
    pendingUntagged_.reset();
    state_->lastSavedSignature = state_->copy.signature();
    emit copyChanged();
    emit stateChanged();
}

bool PlaybackSettingsViewModel::loaded() const
{
    return state_->loaded;
}

bool PlaybackSettingsViewModel::loadFailed() const
{
    // An error counts only until the first load; after that the page keeps working on its copy.
    return !state_->loaded && deps_.settings.error() != nullptr;
}

bool PlaybackSettingsViewModel::resetting() const
{
    return state_->resetting;
}

bool PlaybackSettingsViewModel::saving() const
{
    return state_->saving;
}

QString PlaybackSettingsViewModel::statusText() const
{
    return state_->saving ? QStringLiteral("Saving changes…") : QStringLiteral("Changes save automatically");
}

PlaybackSettingsCopy PlaybackSettingsViewModel::copy() const
{
    return state_->copy.toView();
}

const PlaybackWorkingCopy& PlaybackSettingsViewModel::workingCopy() const
{
    return state_->copy;
}

bool PlaybackSettingsViewModel::savePending() const
{
    // The timer exists only between an edit and the start of its save, so its presence is the
    // answer.
    return state_->timer != nullptr;
}

void PlaybackSettingsViewModel::edited()
{
    emit copyChanged();
    scheduleSave();
}

void PlaybackSettingsViewModel::scheduleSave()
{
    if (!state_->loaded || state_->resetting) {
        return;
    }
    const QString signature = state_->copy.signature();
    // The old timer is dropped before the comparison. Each edit thus restarts the delay, and
    // changing a value back to what was saved cancels the save altogether.
    state_->timer.reset();
    if (signature == state_->lastSavedSignature) {
        return;
    }
    // The timer belongs to the state, so a strong reference in its callback would form a cycle and
    // keep both alive.
    std::weak_ptr<PlaybackSaveState> weak = state_;
    state_->timer = state_->timers->start(kSaveDelay, false, [weak, signature] {
        if (const auto s = weak.lock()) {
            s->timer.reset();
            startSave(s, signature);
        }
    });
}

bool PlaybackSettingsViewModel::setValue(PlaybackSettingsField field, const QVariant& value)
{
    if (!state_->loaded || state_->resetting) {
        return false;
    }
    // Changing the mode discards a level that was being moved but not yet committed, so it cannot
    // be stored later under the new mode.
    if (field == PlaybackSettingsField::replayGainMode) {
        pendingUntagged_.reset();
    }
    // When the copy does not take the value, nothing is announced or scheduled and the caller gets
    // false.
    if (!state_->copy.setField(field, value)) {
        return false;
    }
    edited();
    return true;
}

void PlaybackSettingsViewModel::chooseLoudness(ReplayGainLoudness chosen)
{
    if (!state_->loaded || state_->resetting) {
        return;
    }
    PlaybackWorkingCopy& copy = state_->copy;
    if (chosen == copy.loudness) {
        return;
    }
    // Has to run before the new preset is assigned: the starting level is computed from the preset
    // that is still in the copy, then limited to the custom range.
    if (chosen == ReplayGainLoudness::custom) {
        // Custom starts where the previous preset was.
        copy.customLoudnessDb = clampCustomLoudness(loudnessBoostDb(copy.loudness, copy.customLoudnessDb));
    }
    copy.loudness = chosen;
    edited();
}

void PlaybackSettingsViewModel::setAutomaticUntagged(bool on)
{
    if (!state_->loaded || state_->resetting) {
        return;
    }
    if (!on && !automaticUntaggedDb() && !state_->copy.untaggedDb) {
        return; // nothing to start from yet
    }
    pendingUntagged_.reset();
    // Automatic is stored as the absence of a level. Turning it off writes the current automatic
    // level, so the sound does not jump, or -8.0 dB when none is known.
    if (on) {
        state_->copy.untaggedDb.reset();
    } else {
        state_->copy.untaggedDb = clampUntagged(automaticUntaggedDb().value_or(-8.0));
    }
    edited();
}

void PlaybackSettingsViewModel::moveUntaggedRuler(double rulerValue)
{
    if (!untaggedControlsEnabled()) {
        return;
    }
    // The ruler counts in units of 10 dB, so -0.8 becomes -8.0 dB. Only the pending level moves;
    // nothing is saved until commitUntagged().
    pendingUntagged_ = clampUntagged(rulerValue * 10.0);
    emit copyChanged();
}

bool PlaybackSettingsViewModel::stepUntagged(int direction)
{
    if (state_->resetting || !untaggedControlsEnabled()) {
        return false;
    }
    // Continues from the pending level, so repeated steps add up before anything is committed.
    const double start = pendingUntagged_.value_or(shownUntaggedDb());
    const std::optional<double> next = untaggedStep(start, direction);
    if (!next) {
        return false;
    }
    pendingUntagged_ = *next;
    emit copyChanged();
    return true;
}

void PlaybackSettingsViewModel::commitUntagged()
{
    if (!pendingUntagged_ || state_->resetting) {
        return;
    }
    // Takes the level and clears the pending one in one go, so a second end event finds nothing to
    // commit and causes no further edit.
    state_->copy.untaggedDb = *std::exchange(pendingUntagged_, std::nullopt);
    edited();
}

void PlaybackSettingsViewModel::requestPrefetch(bool on)
{
    if (on) {
        setValue(PlaybackSettingsField::prefetchNextOnMobileData, true);
        return;
    }
    // Turning prefetching off changes nothing yet. The copy is edited only when
    // confirmPrefetchOff() is called, while turning it on takes effect at once.
    emit prefetchOffConfirmationRequested(
        QStringLiteral("Turn off prefetching?"),
        QStringLiteral("Playback will feel worse on mobile data: the next song starts slower, and seeking right after "
                       "a song change may wait on the network."),
        QStringLiteral("Turn off"));
}

void PlaybackSettingsViewModel::confirmPrefetchOff()
{
    setValue(PlaybackSettingsField::prefetchNextOnMobileData, false);
}

void PlaybackSettingsViewModel::resetDefaults()
{
    if (state_->resetting || !state_->loaded) {
        return;
    }
    // Set before the coroutine starts, so that a save finishing meanwhile cannot schedule another.
    // The waiting timer and the repeat request are dropped because the defaults replace those
    // edits.
    state_->resetting = true;
    state_->timer.reset();
    state_->requestedAgain = false;
    emit stateChanged();
    // The enabled state of the untagged level controls depends on the reset flag, so their
    // properties are announced again although the copy is the same.
    emit copyChanged();
    deps_.settingsWrites.start(runPlaybackReset(state_), QStringLiteral("Playback settings reset"));
}

void PlaybackSettingsViewModel::reportLoudnessVisibility(double fraction)
{
    if (!loudnessNew()) {
        return;
    }
    if (!loudnessOption_.onVisibility(fraction, true, pendingHighlights())) {
        return;
    }
    recordSetupHighlightSeen(deps_.settingsWrites, deps_.setupHighlights.service(), loudnessOption_);
}

void PlaybackSettingsViewModel::retryLoad()
{
    deps_.settings.refresh();
}

// Volume section.

VolumeCapabilities PlaybackSettingsViewModel::capabilities() const
{
    const std::shared_ptr<TarloPlaybackHandler> handler = deps_.audioHandler();
    // Without a handler the default capabilities are reported, and the texts built from them
    // follow that.
    if (!handler) {
        return {};
    }
    return {handler->supportsReplayGainBoost(), handler->supportsLimiter()};
}

QString PlaybackSettingsViewModel::volumeDescription() const
{
    return tarlo::volumeDescription(capabilities());
}

QString PlaybackSettingsViewModel::modeExplanation() const
{
    return replayGainModeExplanation(state_->copy.replayGainMode);
}

bool PlaybackSettingsViewModel::levellingBlocksVisible() const
{
    return state_->copy.replayGainMode != ReplayGainMode::off;
}

QList<PlaybackLoudnessRow> PlaybackSettingsViewModel::loudnessRows() const
{
    QList<PlaybackLoudnessRow> rows;
    const VolumeCapabilities caps = capabilities();
    for (ReplayGainLoudness preset : {ReplayGainLoudness::quiet, ReplayGainLoudness::normal, ReplayGainLoudness::loud,
                                      ReplayGainLoudness::custom}) {
        rows.append({
            .key = QStringLiteral("loudness-") + loudnessKey(preset),
            .preset = preset,
            .title = loudnessTitle(preset),
            .subtitle = loudnessSubtitle(preset, caps, state_->copy.customLoudnessDb),
            .selected = preset == state_->copy.loudness,
        });
    }
    return rows;
}

bool PlaybackSettingsViewModel::customSliderVisible() const
{
    return state_->copy.loudness == ReplayGainLoudness::custom;
}

QString PlaybackSettingsViewModel::customSliderText() const
{
    return signedDbText(state_->copy.customLoudnessDb);
}

QString PlaybackSettingsViewModel::signedDbText(double db)
{
    return formatSignedDb(db, true) + QStringLiteral(" dB");
}

QString PlaybackSettingsViewModel::loudnessNote() const
{
    return loudnessTurnDownNote(capabilities());
}

bool PlaybackSettingsViewModel::loudnessNew() const
{
    return isSetupHighlightNew(&visit_, {}, SetupHighlight::loudnessPresets);
}

std::optional<double> PlaybackSettingsViewModel::automaticUntaggedDb() const
{
    return deps_.engineAssembly.replayGainAutoUntaggedDb().value();
}

QString PlaybackSettingsViewModel::automaticTitle() const
{
    // Shows the same -8.0 dB fallback that setAutomaticUntagged() starts from, so the title and
    // the level taken over agree.
    return QStringLiteral("Automatic (") + formatLevelDb(automaticUntaggedDb().value_or(-8.0)) + QStringLiteral(" dB)");
}

bool PlaybackSettingsViewModel::automaticOn() const
{
    return !state_->copy.untaggedDb.has_value();
}

bool PlaybackSettingsViewModel::automaticSwitchEnabled() const
{
    if (state_->resetting) {
        return false;
    }
    // With automatic on and no level computed yet, switching it off would have no starting point;
    // setAutomaticUntagged() refuses that case as well.
    return !(automaticOn() && !automaticUntaggedDb());
}

double PlaybackSettingsViewModel::shownUntaggedDb() const
{
    // This check must come first: the last line reads the stored level even when a pending one
    // exists, and in automatic mode there is no stored level to read.
    if (automaticOn()) {
        return automaticUntaggedDb().value_or(-8.0);
    }
    return pendingUntagged_.value_or(*state_->copy.untaggedDb);
}

QString PlaybackSettingsViewModel::untaggedShownText() const
{
    return formatLevelDb(shownUntaggedDb()) + QStringLiteral(" dB");
}

double PlaybackSettingsViewModel::untaggedRulerValue() const
{
    // The inverse of moveUntaggedRuler(), rounded to 0.1 dB: -7.26 dB gives -72.6, rounds to -73
    // and becomes -0.73, which the ruler turns back into -7.3 dB.
    return std::round(shownUntaggedDb() * 10.0) / 100.0;
}

bool PlaybackSettingsViewModel::untaggedControlsEnabled() const
{
    return !automaticOn() && !state_->resetting;
}

QStringList PlaybackSettingsViewModel::coverageLines() const
{
    const AsyncValue<ReplayGainLibraryStats>& stats = deps_.engineAssembly.replayGainLibraryGains().state();
    // Uses the committed level and not the pending one, so these lines do not follow the ruler
    // until its value is committed.
    return replayGainCoverageLines(stats.value, state_->copy.replayGainMode, state_->copy.untaggedDb,
                                   automaticUntaggedDb());
}

} // namespace tarlo
