// Speed and pitch on both decks with rollback, and the reload of the playback
// settings.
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

// Runs the step on the main deck, then on the second, and repeats the whole pass until both
// pointers are the same after it as before. Decks can be replaced while a step is suspended, so a
// deck may get the step twice and the step must bear repetition. The main deck is passed on even
// when null.
QCoro::Task<void> TarloAudioHandler::forEachDeckUntilStable(
    std::function<QCoro::Task<void>(PlaybackDeck*, bool main)> step)
{
    const QPointer<TarloAudioHandler> self(this);
    while (true) {
        PlaybackDeck* main = player_.get();
        PlaybackDeck* second = secondDeck_.get();
        co_await step(main, true);
        // Throws instead of returning, so the caller does not take a half-finished pass for
        // success; no member may be touched once the handler is gone.
        if (!self) {
            throw OperationCancelledException(text("deck step"));
        }
        // Compares pointers before use, since the second deck may have been replaced during the
        // first step. If decks A and B swap while A is handled, B is skipped here and the next
        // pass takes B as main and A as second.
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
    seek_.cancelSeekPreview();
    co_await awaitReady();
    co_await applyAdjustments(published_.adjustments(), speed);
}

QCoro::Task<void> TarloAudioHandler::setPlaybackAdjustments(PlaybackAdjustments adjustments)
{
    seek_.cancelSeekPreview();
    co_await awaitReady();
    co_await applyAdjustments(adjustments);
}

QCoro::Task<void> TarloAudioHandler::applyAdjustments(PlaybackAdjustments adjustments, std::optional<double> speed)
{
    // A plain lambda, not a coroutine: runAdjustments copies the values into its own frame, so the
    // captures need not outlive the call.
    auto application = [this, adjustments, speed] { return runAdjustments(adjustments, speed); };
    co_await adjustmentsChain_.run(application);
}

QCoro::Task<void> TarloAudioHandler::runAdjustments(PlaybackAdjustments adjustments, std::optional<double> speed)
{
    const QPointer<TarloAudioHandler> self(this);
    PlaybackAdjustments target = adjustments;
    // A speed-only change starts from the adjustments published when it runs, not when it was
    // requested. If an earlier application has meanwhile published a pitch of +2 semitones, a
    // speed of 1.5 keeps that pitch.
    if (speed) {
        target = published_.adjustments();
        target.speed = *speed;
    }
    // Checked before any deck is touched, so an unsupported target leaves decks and published
    // value as they were.
    if (!target.isSupportedBy(adjustmentCapabilities())) {
        throw std::invalid_argument("Unsupported speed/pitch adjustment");
    }
    const PlaybackAdjustments previous = published_.adjustments();
    // The exception is kept for later because co_await is not allowed inside a catch handler, and
    // the rollback has to await.
    std::exception_ptr failure;
    try {
        std::function<QCoro::Task<void>(PlaybackDeck*, bool)> step = [this, target](PlaybackDeck* deck, bool) {
            return applyAdjustmentsToDeck(deck, target);
        };
        co_await forEachDeckUntilStable(std::move(step));
    } catch (...) {
        failure = std::current_exception();
    }
    // Also catches the cancellation thrown when the handler is destroyed during a step: nothing is
    // left to roll back.
    if (!self) {
        co_return;
    }
    if (!failure) {
        // Published only after the deck pass has succeeded, so the published value can serve as
        // the rollback target of the next change.
        published_.setAdjustments(target);
        if (!disposed_) {
            emit playbackAdjustmentsChanged(target);
        }
        publishSnapshot();
        co_return;
    }
    // Fetches the decks again, as they may have changed since the failed pass. A failing rollback
    // is only logged; the caller gets the first failure.
    try {
        co_await applyAdjustmentsToDeck(player_.get(), previous);
        if (self && secondDeck_) {
            co_await applyAdjustmentsToDeck(secondDeck_.get(), previous);
        }
    } catch (...) {
        AppLogger::warning(playbackWarning(text("Playback adjustment rollback failed: "), std::current_exception()));
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> TarloAudioHandler::applyAdjustmentsToDeck(PlaybackDeck* deck, PlaybackAdjustments adjustments)
{
    if (!deck) {
        co_return;
    }
    // A station plays with default adjustments. Only this local copy is reset, so the published
    // value remains for syncAdjustmentsAfterRadioChange to apply again.
    if (radio_.isPlaying()) {
        adjustments = PlaybackAdjustments{};
    }
    // Speed and pitch are both started before either is awaited.
    auto speedDone = share(decks_.call(deck, [&] { return deck->setSpeed(adjustments.speed); }, text("playback speed")));
    std::optional<Completer<Unit>> pitchDone;
    if (adjustmentCapabilities().supportsPitch) {
        pitchDone = share(decks_.call(deck, [&] { return deck->setPitch(adjustments.pitchRatio()); }, text("playback pitch")));
    }
    std::exception_ptr failure;
    try {
        co_await speedDone.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    // Pitch is awaited even if speed failed, because its call refers to this coroutine's
    // parameters. If both fail, the speed failure is the one reported.
    if (pitchDone) {
        try {
            co_await pitchDone->wait();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// ---------------------------------------------------------------- settings reload

QCoro::Task<void> TarloAudioHandler::reloadPlaybackSettings()
{
    seek_.cancelSeekPreview();
    const QPointer<TarloAudioHandler> self(this);
    // Read once, so the steps below work from the same set of values even though they suspend in
    // between.
    const PlaybackRuntimeSettings settings = inputs_.readRuntimeSettings();
    // The first argument is true if gapless or crossfade is on and the connection is not cellular;
    // crossfade on over cellular gives false, while the second argument still passes the crossfade
    // setting unchanged.
    crossfade_.applySettings(
        (settings.gapless && !settings.onCellular) || (settings.crossfadeEnabled && !settings.onCellular),
        settings.crossfadeEnabled, settings.crossfadeDurationSeconds, settings.crossfadeType);
    co_await crossfade_.applyDeckSettings(settings.crossfade());
    if (!self) {
        co_return;
    }
    PlaybackAdjustments wanted = settings.adjustments;
    // Drops a stored pitch the backend cannot play, which would otherwise make runAdjustments
    // throw.
    if (!adjustmentCapabilities().supportsPitch) {
        wanted.lockPitchToSpeed = false;
        wanted.pitchSemitones = 0.0;
    }
    // If the set is still unsupported with pitch locked to speed, the lock is given up and the
    // speed kept.
    if (!wanted.isSupportedBy(adjustmentCapabilities()) && wanted.lockPitchToSpeed) {
        wanted.lockPitchToSpeed = false;
        wanted.pitchSemitones = 0.0;
    }
    // Skips setPlaybackAdjustments, which waits for ready: during start-up that would be waiting
    // for itself.
    co_await applyAdjustments(wanted);
    if (!self) {
        co_return;
    }
    replayGain_.noteMode(settings.replayGain.mode);
    co_await applyReplayGain(false, true);
    if (!self) {
        co_return;
    }
    if (equalizer_.capabilities().supported) {
        // Not applyEqualizer: this also runs inside start-up, before ready.
        co_await equalizer_.applyBeforeReady(settings.equalizer);
    }
}

QCoro::Task<void> TarloAudioHandler::syncAdjustmentsAfterRadioChange()
{
    co_await reapplyAdjustments(text("Playback adjustment sync after a radio change failed: "));
}

// Sends the published adjustments to the decks again without changing them. Failures and timeouts
// are logged under the given message and not thrown.
QCoro::Task<void> TarloAudioHandler::reapplyAdjustments(QString failureMessage)
{
    const QPointer<TarloAudioHandler> self(this);
    auto step = [this](PlaybackDeck* deck, bool) -> QCoro::Task<void> {
        // Reads the published value when the step runs, so a change published before then is the
        // one applied.
        return applyAdjustmentsToDeck(deck, published_.adjustments());
    };
    auto application = [this, step]() -> QCoro::Task<void> { return forEachDeckUntilStable(step); };
    auto done = share(adjustmentsChain_.run(application));
    auto clock = clock_;
    const bool finished = co_await clock->completesWithin(done, timeouts_.deckCommand);
    if (!self) {
        co_return;
    }
    try {
        if (!finished) {
            throw std::runtime_error("timed out after 4 s");
        }
        // Already finished at this point; awaiting it brings out a stored failure, which then
        // takes the same path as a timeout.
        co_await done.wait();
    } catch (...) {
        if (self) {
            AppLogger::warning(playbackWarning(failureMessage, std::current_exception()));
        }
    }
}

} // namespace tarlo
