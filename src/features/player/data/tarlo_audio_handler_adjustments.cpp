// Speed, pitch and the equalizer on both decks with rollback, and the reload
// of the playback settings.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"

#include "audio/player_interface/audio_platform.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"

#include <stdexcept>

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }
} // namespace

PlaybackAdjustmentCapabilities TarloAudioHandler::adjustmentCapabilities() const
{
    return PlaybackAdjustmentCapabilities::forBackend(inputs_.mpvBackend);
}

// Runs step on the main deck and then the second one, and repeats the round until neither pointer
// changed during it. If main A and second B swap while A is being handled, B is skipped for now,
// and the next round handles B as main and A as second. A deck can therefore see the step twice,
// so the step must be safe to repeat. It must also accept a null main deck, because player_ is
// passed on unchecked.
QCoro::Task<void> TarloAudioHandler::forEachDeckUntilStable(
    std::function<QCoro::Task<void>(PlaybackDeck*, bool main)> step)
{
    const QPointer<TarloAudioHandler> self(this);
    while (true) {
        PlaybackDeck* main = player_.get();
        PlaybackDeck* second = secondDeck_.get();
        co_await step(main, true);
        // The handler may be destroyed while a step is suspended, so no member may be touched
        // before this check. Throwing rather than returning keeps a caller from taking an
        // interrupted round for a finished one.
        if (!self) {
            throw OperationCancelledException(text("deck step"));
        }
        // The second deck is compared with the current member first, because the wait on the main
        // deck may have replaced or released it, leaving this raw pointer stale.
        if (second && second == secondDeck_.get()) {
            co_await step(second, false);
            if (!self) {
                throw OperationCancelledException(text("deck step"));
            }
        }
        if (main == player_.get() && second == secondDeck_.get()) {
            co_return;
        }
    }
}

// ---------------------------------------------------------------- speed and pitch

QCoro::Task<void> TarloAudioHandler::setSpeed(double speed)
{
    cancelSeekPreviewHook();
    co_await awaitReady();
    co_await applyAdjustments(adjustments_, speed);
}

QCoro::Task<void> TarloAudioHandler::setPlaybackAdjustments(PlaybackAdjustments adjustments)
{
    cancelSeekPreviewHook();
    co_await awaitReady();
    co_await applyAdjustments(adjustments);
}

// Puts the change on adjustmentsChain_ without waiting for readiness. The public setters wait
// beforehand, while reloadPlaybackSettings calls this directly because it also runs during
// start-up.
QCoro::Task<void> TarloAudioHandler::applyAdjustments(PlaybackAdjustments adjustments, std::optional<double> speed)
{
    auto application = [this, adjustments, speed] { return runAdjustments(adjustments, speed); };
    co_await adjustmentsChain_.run(application);
}

QCoro::Task<void> TarloAudioHandler::runAdjustments(PlaybackAdjustments adjustments, std::optional<double> speed)
{
    const QPointer<TarloAudioHandler> self(this);
    PlaybackAdjustments target = adjustments;
    // A speed-only change starts from adjustments_ as it stands when this body runs, not from the
    // copy taken when it was requested. If a pitch of +2 semitones was committed in between,
    // setSpeed(1.5) keeps that pitch and replaces just the speed.
    if (speed) {
        target = adjustments_;
        target.speed = *speed;
    }
    if (!target.isSupportedBy(adjustmentCapabilities())) {
        throw std::invalid_argument("Unsupported speed/pitch adjustment");
    }
    const PlaybackAdjustments previous = adjustments_;
    std::exception_ptr failure;
    try {
        std::function<QCoro::Task<void>(PlaybackDeck*, bool)> step = [this, target](PlaybackDeck* deck, bool) {
            return applyAdjustmentsToDeck(deck, target);
        };
        co_await forEachDeckUntilStable(std::move(step));
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is stored and the
        // rollback runs after the block.
        failure = std::current_exception();
    }
    // With the handler gone there is no state to commit or roll back, so the cancellation raised
    // by the deck loop ends here silently.
    if (!self) {
        co_return;
    }
    if (!failure) {
        // The new values are committed only after the deck loop has finished without error. Until
        // then adjustments_ holds the old ones, which is what other readers and the rollback rely
        // on.
        adjustments_ = target;
        if (!disposed_) {
            emit playbackAdjustmentsChanged(target);
        }
        publishSnapshot();
        co_return;
    }
    try {
        co_await applyAdjustmentsToDeck(player_.get(), previous);
        if (self && secondDeck_) {
            co_await applyAdjustmentsToDeck(secondDeck_.get(), previous);
        }
    } catch (...) {
        // A failed rollback is only logged, so the caller still receives the error that caused it.
        AppLogger::warning(playbackWarning(text("Playback adjustment rollback failed: "), std::current_exception()));
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> TarloAudioHandler::applyAdjustmentsToDeck(PlaybackDeck* deck, PlaybackAdjustments adjustments)
{
    if (!deck) {
        co_return;
    }
    // While radio plays, the deck gets default speed and pitch whatever was requested.
    // adjustments_ is not altered here, so syncAdjustmentsAfterRadioChange can send the stored
    // values again once radio has stopped.
    if (radioPlayingHook()) {
        adjustments = PlaybackAdjustments{};
    }
    // Speed and pitch are both issued before either is awaited. The lambdas refer to locals of
    // this coroutine, so both results are awaited even when the first one fails.
    auto speedDone = share(deckCall(deck, [&] { return deck->setSpeed(adjustments.speed); }, text("playback speed")));
    std::optional<Completer<Unit>> pitchDone;
    if (adjustmentCapabilities().supportsPitch) {
        pitchDone = share(deckCall(deck, [&] { return deck->setPitch(adjustments.pitchRatio()); }, text("playback pitch")));
    }
    std::exception_ptr failure;
    try {
        co_await speedDone.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    if (pitchDone) {
        try {
            co_await pitchDone->wait();
        } catch (...) {
            // The speed error takes precedence; a pitch error is reported only if speed succeeded.
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// ---------------------------------------------------------------- equalizer

EqCapabilities TarloAudioHandler::equalizerCapabilities() const
{
    // The platform must be the same as at construction: either the identical instance, still
    // alive, or still none at all. A platform that was registered, removed or replaced since then
    // makes the equalizer unsupported.
    const bool stillRegistered = builtWithPlatform_
        ? builtOnPlatform_ && builtOnPlatform_.data() == AudioPlatform::instance()
        : AudioPlatform::instance() == nullptr;
    if (inputs_.mpvBackend && stillRegistered) {
        return {true, std::nullopt};
    }
    return {false, text("Equalizer is unavailable with the current audio engine.")};
}

void TarloAudioHandler::publishEqualizerState(EqApplicationState state)
{
    eqState_ = std::move(state);
    if (!disposed_) {
        emit equalizerStateChanged(eqState_);
    }
}

void TarloAudioHandler::applyEqualizerState(const EqualizerStateMessage& answer)
{
    EqApplicationState state;
    // The deck's answer supplies just the enabled flag, and the rest comes from eqConfiguration_.
    // A caller applying a new configuration must store it there first, or the old one would be
    // published.
    state.configuration = eqConfiguration_.withEnabled(answer.enabled);
    if (answer.sampleRate) {
        state.sampleRate = int(*answer.sampleRate);
    }
    // Without its own rate, the response uses the playback rate: an answer with just sampleRate
    // 48000 yields 48000 for both. If neither is present, both keep their defaults.
    if (answer.responseSampleRate) {
        state.responseSampleRate = int(*answer.responseSampleRate);
    } else {
        state.responseSampleRate = state.sampleRate;
    }
    state.headroomDb = answer.headroomDb;
    state.reason = answer.reason;
    state.pending = answer.pending;
    publishEqualizerState(state);
}

QCoro::Task<void> TarloAudioHandler::applyEqualizer(EqConfiguration configuration)
{
    // Readiness is awaited before joining the chain. Waiting inside a turn could hold up the
    // equalizer step that start-up itself queues there.
    co_await awaitReady();
    auto application = [this, configuration] { return runEqualizer(configuration); };
    co_await equalizerChain_.run(application);
}

QCoro::Task<void> TarloAudioHandler::runEqualizer(EqConfiguration configuration)
{
    if (!configuration.isValid() || !equalizerCapabilities().supported) {
        throw std::invalid_argument("Unsupported equalizer configuration");
    }
    const QPointer<TarloAudioHandler> self(this);
    const EqConfiguration previous = eqConfiguration_;
    auto answer = std::make_shared<std::optional<EqualizerStateMessage>>();
    const EqualizerConfigurationMessage message = configuration.toMessage();
    std::exception_ptr failure;
    try {
        // This lambda is a coroutine that reads its captures after suspending, so the closure must
        // outlive each call. Moving it into forEachDeckUntilStable keeps it in that coroutine's
        // frame for the whole loop.
        std::function<QCoro::Task<void>(PlaybackDeck*, bool)> step =
            [this, message, answer](PlaybackDeck* deck, bool main) -> QCoro::Task<void> {
            const QString label = main ? text("equalizer") : text("equalizer inactive");
            const auto state = co_await deckEqualizerCall(deck, [&] { return deck->setEqualizer(message); }, label);
            // Only the main deck's answer is published. If a swap causes another round, the later
            // main deck overwrites the earlier answer.
            if (main) {
                *answer = state;
            }
        };
        co_await forEachDeckUntilStable(std::move(step));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        eqConfiguration_ = configuration;
        applyEqualizerState(answer->value_or(EqualizerStateMessage{}));
        co_return;
    }
    try {
        PlaybackDeck* main = player_.get();
        co_await deckEqualizerCall(main, [&] { return main->setEqualizer(previous.toMessage()); }, text("equalizer rollback"));
        if (PlaybackDeck* second = self ? secondDeck_.get() : nullptr) {
            co_await deckEqualizerCall(second, [&] { return second->setEqualizer(previous.toMessage()); },
                                       text("equalizer rollback inactive"));
        }
    } catch (...) {
        AppLogger::warning(playbackWarning(text("EQ rollback failed: "), std::current_exception()));
        // The decks' equalizer state is unknown after a failed rollback, so listeners are told it
        // is off, with a reason. eqConfiguration_ keeps the last configuration that was applied
        // successfully.
        if (self) {
            EqApplicationState off;
            off.configuration = eqConfiguration_.withEnabled(false);
            off.reason = text("EQ could not be restored after an audio-engine error. Review playback settings.");
            publishEqualizerState(off);
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> TarloAudioHandler::refreshEqualizerState()
{
    if (!equalizerCapabilities().supported) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    // An empty turn does no work of its own; awaiting it lets equalizer changes queued earlier
    // finish, so the query below does not report a half-applied one.
    auto turn = [] () -> QCoro::Task<void> { co_return; };
    co_await equalizerChain_.run(turn);
    if (!self) {
        co_return;
    }
    PlaybackDeck* main = player_.get();
    const auto state = co_await deckEqualizerCall(main, [&] { return main->equalizerState(); }, text("equalizer state"));
    if (!self) {
        co_return;
    }
    applyEqualizerState(state);
}

void TarloAudioHandler::refreshEqualizerOnDeckEvent(PlaybackDeck* deck)
{
    if (!equalizerCapabilities().supported || deck->processingState() != ProcessingState::ready) {
        return;
    }
    const QPointer<TarloAudioHandler> self(this);
    // The handler is passed as a parameter, which is copied into the coroutine frame. A capture
    // would live in the temporary closure, which is destroyed at the end of this statement while
    // the coroutine may still be suspended.
    launchDetached(
        [](QPointer<TarloAudioHandler> handler) -> QCoro::Task<void> {
            try {
                co_await handler->refreshEqualizerState();
            } catch (...) {
                AppLogger::warning(playbackWarning(text("EQ status refresh failed: "), std::current_exception()));
            }
        }(self),
        text("EQ status refresh"));
}

// Rechecks a state the deck reported as pending once playback is running. Unlike
// refreshEqualizerOnDeckEvent, a failure here is published as a disabled equalizer instead of
// being logged.
void TarloAudioHandler::verifyPendingEqualizer(PlaybackDeck* deck)
{
    if (!equalizerCapabilities().supported || !eqState_.pending || !deck->playing() || eqRefreshInFlight_) {
        return;
    }
    // Set before the launch so that further deck events arriving during the query do not start a
    // second one. The coroutine clears it after success and failure alike.
    eqRefreshInFlight_ = true;
    const QPointer<TarloAudioHandler> self(this);
    launchDetached(
        [](QPointer<TarloAudioHandler> handler) -> QCoro::Task<void> {
            bool failed = false;
            try {
                co_await handler->refreshEqualizerState();
            } catch (...) {
                failed = true;
            }
            if (!handler) {
                co_return;
            }
            if (failed) {
                EqApplicationState off;
                off.configuration = handler->eqConfiguration_.withEnabled(false);
                off.reason = text("EQ status could not be verified. Review playback settings.");
                handler->publishEqualizerState(off);
            }
            handler->eqRefreshInFlight_ = false;
        }(self),
        text("EQ pending verification"));
}

// ---------------------------------------------------------------- settings reload

QCoro::Task<void> TarloAudioHandler::reloadPlaybackSettings()
{
    cancelSeekPreviewHook();
    const QPointer<TarloAudioHandler> self(this);
    // One snapshot serves the entire reload, so settings changed during the awaits below are not
    // picked up by this run.
    const PlaybackRuntimeSettings settings = inputs_.readRuntimeSettings();
    // Either gapless or crossfade turns this on, but never on a cellular connection. Gapless off
    // with crossfade on gives true on Wi-Fi and false on cellular.
    effectiveGapless_ = (settings.gapless && !settings.onCellular) || (settings.crossfadeEnabled && !settings.onCellular);
    crossfadeEnabled_ = settings.crossfadeEnabled;
    crossfadeSeconds_ = settings.crossfadeDurationSeconds;
    crossfadeType_ = settings.crossfadeType;
    co_await applyCrossfadeSettings(settings);
    if (!self) {
        co_return;
    }
    PlaybackAdjustments wanted = settings.adjustments;
    if (!adjustmentCapabilities().supportsPitch) {
        wanted.lockPitchToSpeed = false;
        wanted.pitchSemitones = 0.0;
    }
    // Even with pitch support, a speed locked to pitch may be out of range, so the lock and the
    // pitch are dropped to save the speed. If the result is still unsupported, applyAdjustments
    // throws and the replay gain and equalizer steps below are not reached.
    if (!wanted.isSupportedBy(adjustmentCapabilities()) && wanted.lockPitchToSpeed) {
        wanted.lockPitchToSpeed = false;
        wanted.pitchSemitones = 0.0;
    }
    co_await applyAdjustments(wanted);
    if (!self) {
        co_return;
    }
    replayGain_.noteMode(settings.replayGain.mode);
    co_await applyReplayGain(false, true);
    if (!self) {
        co_return;
    }
    if (equalizerCapabilities().supported) {
        // Not applyEqualizer: this also runs inside start-up, before ready.
        const EqConfiguration configuration = settings.equalizer;
        auto application = [this, configuration] { return runEqualizer(configuration); };
        co_await equalizerChain_.run(application);
    }
}

QCoro::Task<void> TarloAudioHandler::syncAdjustmentsAfterRadioChange()
{
    co_await reapplyAdjustments(text("Playback adjustment sync after a radio change failed: "));
}

// Sends the committed adjustments to the decks again without changing them. Errors and timeouts
// end up as a warning starting with failureMessage, not as an exception for the caller.
QCoro::Task<void> TarloAudioHandler::reapplyAdjustments(QString failureMessage)
{
    const QPointer<TarloAudioHandler> self(this);
    auto step = [this](PlaybackDeck* deck, bool) -> QCoro::Task<void> {
        // adjustments_ is read when the step runs, so a change committed while this waited in the
        // chain is the one applied.
        return applyAdjustmentsToDeck(deck, adjustments_);
    };
    auto application = [this, step]() -> QCoro::Task<void> { return forEachDeckUntilStable(step); };
    // The result is shared because it is observed twice: by the timed wait, and by the later wait
    // that brings out the error of a finished run.
    auto done = share(adjustmentsChain_.run(application));
    auto clock = clock_;
    // The limit covers time spent queued as well as the deck calls. Running out of time ends the
    // waiting here; nothing in this method cancels the queued work.
    const bool finished = co_await clock->completesWithin(done, timeouts_.deckCommand);
    if (!self) {
        co_return;
    }
    try {
        if (!finished) {
            throw std::runtime_error("timed out after 4 s");
        }
        co_await done.wait();
    } catch (...) {
        if (self) {
            AppLogger::warning(playbackWarning(failureMessage, std::current_exception()));
        }
    }
}

} // namespace tarlo
