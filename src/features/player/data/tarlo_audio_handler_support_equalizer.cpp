// The equalizer on both decks, with rollback, one application at a time.
#include "features/player/data/tarlo_audio_handler_support_equalizer.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/detached_task.h"

#include <memory>
#include <stdexcept>

namespace tarlo {

namespace {
// Applies an equalizer configuration to both decks and publishes what the main deck answered.
// Applications take turns on one chain, so each finds in `configuration_` what the one before it
// left. On success the new configuration is stored first and the published state is built from it;
// on failure the old one is sent back to the decks and the error is rethrown. A refresh waits
// behind queued applications, asks the main deck and publishes the same way. Coroutines hold a
// QPointer to notice that the object was deleted while they were suspended.
QString text(const char* s) { return QString::fromUtf8(s); }
} // namespace

PlaybackEqualizer::PlaybackEqualizer(Deps deps)
    : deps_(std::move(deps))
{
}

void PlaybackEqualizer::startWith(const EqConfiguration& configuration)
{
    configuration_ = configuration;
    state_.configuration = configuration_;
}

EqCapabilities PlaybackEqualizer::capabilities() const
{
    // The flag tells "built without a platform" from "built with one that is gone". If the
    // platform is destroyed, the QPointer turns null and could equal a null instance(), so
    // comparing pointers alone would still report support.
    const bool stillRegistered = builtWithPlatform_
        ? builtOnPlatform_ && builtOnPlatform_.data() == AudioPlatform::instance()
        : AudioPlatform::instance() == nullptr;
    if (deps_.mpvBackend && stillRegistered) {
        return {true, std::nullopt};
    }
    return {false, text("Equalizer is unavailable with the current audio engine.")};
}

void PlaybackEqualizer::publishState(EqApplicationState state)
{
    // The state is stored even after disposal; only the callback is withheld.
    state_ = std::move(state);
    if (!deps_.isDisposed()) {
        deps_.stateChanged(state_);
    }
}

void PlaybackEqualizer::applyState(const EqualizerStateMessage& answer)
{
    // Starts from an empty state, so a value the answer lacks is cleared, not carried over. Only
    // the enabled flag comes from the deck, the rest from `configuration_`, which must therefore
    // be up to date before this call.
    EqApplicationState state;
    state.configuration = configuration_.withEnabled(answer.enabled);
    if (answer.sampleRate) {
        state.sampleRate = int(*answer.sampleRate);
    }
    if (answer.responseSampleRate) {
        state.responseSampleRate = int(*answer.responseSampleRate);
    } else {
        state.responseSampleRate = state.sampleRate;
    }
    state.headroomDb = answer.headroomDb;
    state.reason = answer.reason;
    state.pending = answer.pending;
    publishState(state);
}

QCoro::Task<void> PlaybackEqualizer::apply(EqConfiguration configuration)
{
    // The wait stays outside the chain: held inside, it could block an applyBeforeReady() from the
    // very start-up it is waiting for.
    co_await deps_.awaitReady();
    auto application = [this, configuration] { return run(configuration); };
    co_await chain_.run(application);
}

QCoro::Task<void> PlaybackEqualizer::applyBeforeReady(EqConfiguration configuration)
{
    auto application = [this, configuration] { return run(configuration); };
    co_await chain_.run(application);
}

QCoro::Task<void> PlaybackEqualizer::run(EqConfiguration configuration)
{
    // Checked when the turn comes, not when it was requested, and before a deck is touched, so
    // this error needs no rollback.
    if (!configuration.isValid() || !capabilities().supported) {
        throw std::invalid_argument("Unsupported equalizer configuration");
    }
    const QPointer<PlaybackEqualizer> self(this);
    const EqConfiguration previous = configuration_;
    // Shared because the step is moved into the hook and may run several times; the last answer of
    // the main deck is the one kept.
    auto answer = std::make_shared<std::optional<EqualizerStateMessage>>();
    const EqualizerConfigurationMessage message = configuration.toMessage();
    std::exception_ptr failure;
    try {
        DeckStep step = [this, message, answer](PlaybackDeck* deck, bool main) -> QCoro::Task<void> {
            const QString label = main ? text("equalizer") : text("equalizer inactive");
            const auto state =
                co_await deps_.deckEqualizerCall(deck, [&] { return deck->setEqualizer(message); }, label);
            if (main) {
                *answer = state;
            }
        };
        co_await deps_.forEachDeckUntilStable(std::move(step));
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the error is kept and the rollback
        // runs after it.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        configuration_ = configuration;
        applyState(answer->value_or(EqualizerStateMessage{}));
        co_return;
    }
    // `configuration_` still holds the old value here, so a rollback that works has nothing to
    // publish.
    try {
        PlaybackDeck* main = deps_.mainDeck();
        co_await deps_.deckEqualizerCall(main, [&] { return main->setEqualizer(previous.toMessage()); },
                                         text("equalizer rollback"));
        if (PlaybackDeck* second = self ? deps_.secondDeck() : nullptr) {
            co_await deps_.deckEqualizerCall(second, [&] { return second->setEqualizer(previous.toMessage()); },
                                             text("equalizer rollback inactive"));
        }
    } catch (...) {
        // Logged, not thrown: the caller gets the original error below. What the decks run is now
        // uncertain, so the equalizer is shown as off with a reason.
        AppLogger::warning(playbackWarning(text("EQ rollback failed: "), std::current_exception()));
        if (self) {
            EqApplicationState off;
            off.configuration = configuration_.withEnabled(false);
            off.reason = text("EQ could not be restored after an audio-engine error. Review playback settings.");
            publishState(off);
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> PlaybackEqualizer::refreshState()
{
    if (!capabilities().supported) {
        co_return;
    }
    const QPointer<PlaybackEqualizer> self(this);
    // An empty turn: once it has run, the applications queued before it are finished, and the deck
    // is not asked halfway through one.
    auto turn = [] () -> QCoro::Task<void> { co_return; };
    co_await chain_.run(turn);
    if (!self) {
        co_return;
    }
    PlaybackDeck* main = deps_.mainDeck();
    const auto state =
        co_await deps_.deckEqualizerCall(main, [&] { return main->equalizerState(); }, text("equalizer state"));
    if (!self) {
        co_return;
    }
    applyState(state);
}

void PlaybackEqualizer::refreshOnDeckEvent(PlaybackDeck* deck)
{
    if (!capabilities().supported || deck->processingState() != ProcessingState::ready) {
        return;
    }
    const QPointer<PlaybackEqualizer> self(this);
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda.
    launchDetached(
        [](QPointer<PlaybackEqualizer> equalizer) -> QCoro::Task<void> {
            try {
                co_await equalizer->refreshState();
            } catch (...) {
                AppLogger::warning(playbackWarning(text("EQ status refresh failed: "), std::current_exception()));
            }
        }(self),
        text("EQ status refresh"));
}

void PlaybackEqualizer::verifyPending(PlaybackDeck* deck)
{
    if (!capabilities().supported || !state_.pending || !deck->playing() || refreshInFlight_) {
        return;
    }
    // Set before the launch, so calls arriving while the check is suspended start no second one.
    refreshInFlight_ = true;
    const QPointer<PlaybackEqualizer> self(this);
    launchDetached(
        [](QPointer<PlaybackEqualizer> equalizer) -> QCoro::Task<void> {
            bool failed = false;
            try {
                co_await equalizer->refreshState();
            } catch (...) {
                failed = true;
            }
            if (!equalizer) {
                co_return;
            }
            // Unlike a refresh after a deck event, a failed check is published, so the state does
            // not stay pending.
            if (failed) {
                EqApplicationState off;
                off.configuration = equalizer->configuration_.withEnabled(false);
                off.reason = text("EQ status could not be verified. Review playback settings.");
                equalizer->publishState(off);
            }
            equalizer->refreshInFlight_ = false;
        }(self),
        text("EQ pending verification"));
}

} // namespace tarlo
