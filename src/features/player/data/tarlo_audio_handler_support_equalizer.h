#pragma once

#include "audio/player_interface/audio_platform.h"
#include "common/required_hook.h"
#include "common/serial_lane.h"
#include "features/equalizer/domain/eq_configuration.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class PlaybackDeck;

// The equalizer on both decks: the configuration they run, the state they
// answered, and the application with rollback, one at a time.
class PlaybackEqualizer : public QObject {
public:
    using DeckStep = std::function<QCoro::Task<void>(PlaybackDeck*, bool main)>;
    struct Deps {
        // The equalizer needs the mpv decks.
        bool mpvBackend;
        RequiredHook<bool()> isDisposed;
        // Until the engine is ready, an application waits.
        RequiredHook<QCoro::Task<void>()> awaitReady;
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<PlaybackDeck*()> secondDeck;
        // Runs a step on both decks until neither was replaced meanwhile.
        RequiredHook<QCoro::Task<void>(DeckStep step)> forEachDeckUntilStable;
        // An equalizer call to a deck under the deck-command limit.
        RequiredHook<QCoro::Task<EqualizerStateMessage>(
            PlaybackDeck* deck, std::function<QCoro::Task<EqualizerStateMessage>()> call, QString label)>
            deckEqualizerCall;
        RequiredHook<void(const EqApplicationState& state)> stateChanged;
    };

    explicit PlaybackEqualizer(Deps deps);

    // The configuration the settings hold at start-up, before any deck answered.
    void startWith(const EqConfiguration& configuration);
    const EqConfiguration& configuration() const { return configuration_; }
    const EqApplicationState& state() const { return state_; }
    EqCapabilities capabilities() const;
    QCoro::Task<void> apply(EqConfiguration configuration);
    // The same without waiting for the engine to be ready: the settings
    // reload also runs inside start-up.
    QCoro::Task<void> applyBeforeReady(EqConfiguration configuration);
    QCoro::Task<void> refreshState();
    // A deck that became ready may report another sample rate.
    void refreshOnDeckEvent(PlaybackDeck* deck);
    // A state the decks left pending is checked once a deck plays.
    void verifyPending(PlaybackDeck* deck);

private:
    QCoro::Task<void> run(EqConfiguration configuration);
    void applyState(const EqualizerStateMessage& answer);
    void publishState(EqApplicationState state);

    Deps deps_;
    SerialLane chain_;
    EqConfiguration configuration_;
    EqApplicationState state_;
    bool refreshInFlight_ = false;
    // The audio platform registered when the engine was built (none counts):
    // the equalizer is offered only while that one is still registered.
    const QPointer<AudioPlatform> builtOnPlatform_{AudioPlatform::instance()};
    const bool builtWithPlatform_ = AudioPlatform::instance() != nullptr;
};

} // namespace tarlo
