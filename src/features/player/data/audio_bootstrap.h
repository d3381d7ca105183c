#pragma once

#include "audio/player_interface/audio_errors.h"
#include "common/completer.h"
#include "common/state_cell.h"

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class ReachabilityTimerSource;
class ScheduledTimer;
class TarloPlaybackHandler;

namespace audio_bootstrap_enums {
Q_NAMESPACE
enum class AudioBootstrapStatus { initializing, ready, failed };
Q_ENUM_NS(AudioBootstrapStatus)
} // namespace audio_bootstrap_enums

using audio_bootstrap_enums::AudioBootstrapStatus;

QString audioBootstrapStatusText(AudioBootstrapStatus status);          // "AudioBootstrapStatus.ready"
QString playbackUnavailableReasonText(PlaybackUnavailableReason reason); // "PlaybackUnavailableReason.unavailable"
// What the queue controller reports while no handler is attached.
PlaybackUnavailableReason playbackUnavailableReasonFor(AudioBootstrapStatus status);

struct AudioBootstrapState {
    AudioBootstrapStatus status = AudioBootstrapStatus::initializing;
    // Only with ready.
    std::shared_ptr<TarloPlaybackHandler> handler;
    // Only with failed: the text the user sees.
    std::optional<QString> message;
    std::optional<qint64> elapsedMs;

    bool isReadyWithHandler() const { return status == AudioBootstrapStatus::ready && handler; }
    bool operator==(const AudioBootstrapState&) const = default;
};

// The engine's memo of its last build (the playback handler's own).
void releaseAudioHandlerInitCache();

using PlaybackHandlerDisposer = std::function<QCoro::Task<void>(std::shared_ptr<TarloPlaybackHandler>)>;

// Holds the one attached playback handler, from which every other part gets
// it. The attached handler belongs here: replacing or detaching it disposes
// it, and so does disposing this cell (without waiting).
class AudioHandlerStateController : public StateCell {
    Q_OBJECT
public:
    // `dispose` defaults to the engine's own disposal (memo entry released).
    explicit AudioHandlerStateController(PlaybackHandlerDisposer dispose = {}, QObject* parent = nullptr);
    ~AudioHandlerStateController() override;

    const std::shared_ptr<TarloPlaybackHandler>& handler() const { return handler_; }

    // Attaching the handler already attached disposes nothing.
    QCoro::Task<void> attach(std::shared_ptr<TarloPlaybackHandler> handler);
    QCoro::Task<void> detach();

    const PlaybackHandlerDisposer& disposer() const { return dispose_; }

private:
    PlaybackHandlerDisposer dispose_;
    std::shared_ptr<TarloPlaybackHandler> handler_;
};

struct AudioBootstrapTiming {
    std::chrono::milliseconds attemptTimeout{5000};
    // The delay of every automatic retry.
    std::chrono::milliseconds retryDelay{3000};
};

// Builds the playback engine as numbered attempts with a time limit and
// retries, publishes the outcome for the bootstrap overlay and the queue
// controller, and is the only place that attaches, replaces or detaches the
// application's handler. A failed attempt never fails its callers: they
// read the outcome from the state.
class AudioBootstrapController : public StateCell {
    Q_OBJECT
public:
    using Initializer = std::function<QCoro::Task<std::shared_ptr<TarloPlaybackHandler>>()>;
    using Gate = std::function<QCoro::Task<void>()>;

    struct Options {
        // The next build makes a new engine.
        std::function<void()> releaseInitCache = [] { releaseAudioHandlerInitCache(); };
    };

    struct Inputs {
        AudioHandlerStateController* handlers = nullptr; // required
        Initializer initializer;                          // required
        Gate gate;                                        // none: go at once
        std::shared_ptr<ReachabilityTimerSource> timers;  // none: the system clock
        AudioBootstrapTiming timing;
        Options options;
    };

    explicit AudioBootstrapController(Inputs inputs, QObject* parent = nullptr);
    ~AudioBootstrapController() override;

    const AudioBootstrapState& state() const { return state_; }
    int attemptCounter() const { return attemptCounter_; }
    bool hasRetryPending() const { return static_cast<bool>(retryTimer_); }
    bool isAttemptInFlight() const { return inFlight_.has_value(); }
    // Playback start-up was asked for once in this process (a stop since
    // does not undo it): a sign-in after a sign-out starts it again.
    bool hasBeenStarted() const { return everStarted_; }

    // Starts unless ready with a handler; not awaited.
    void ensureStarted();
    // Completes when the attempt finished or its time limit passed.
    QCoro::Task<void> start(bool force = false);
    QCoro::Task<void> restart();
    QCoro::Task<void> stopPlaybackInitialization();

signals:
    void stateChanged();

private:
    Completer<Unit> begin(bool force);
    QCoro::Task<void> runAttempt(int attempt, Completer<Unit> caller, Completer<Unit> inFlight, Initializer initializer,
                                 Gate gate);
    void onAttemptFailed(int attempt, const std::exception_ptr& failure);
    void onTimeLimit(int attempt, Completer<Unit> caller);
    void scheduleRetry();
    void cancelRetry();
    void dropAfterThisTurn(std::unique_ptr<ScheduledTimer>& timer);
    void publish(AudioBootstrapState state);
    qint64 elapsedMs() const;
    void releaseInitCache();

    Inputs inputs_;
    AudioBootstrapState state_;
    std::optional<Completer<Unit>> inFlight_;
    std::unique_ptr<ScheduledTimer> retryTimer_;
    std::unique_ptr<ScheduledTimer> timeLimitTimer_;
    bool started_ = false;
    bool everStarted_ = false;
    bool restartPending_ = false;
    int attemptCounter_ = 0;
    int currentAttempt_ = 0;
    QDateTime attemptStartedAt_;
};

} // namespace tarlo
