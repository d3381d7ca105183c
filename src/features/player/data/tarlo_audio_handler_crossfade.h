#pragma once

#include "common/completer.h"
#include "common/required_hook.h"
#include "features/player/data/playback_deck.h"
#include "features/player/domain/crossfade_transition_metric.h"
#include "features/player/domain/playback_types.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class PlaybackClock;
class PlaybackTimer;

// The state of the running crossfade transition and what outlives it.
struct CrossfadeState {
    bool active = false;
    bool finalizing = false;
    // The outgoing deck itself moved on to the target index.
    bool handOver = false;
    std::optional<int> targetIndex;
    int counter = 0;
    std::optional<int> runningId;
    std::optional<qint64> prewarmLatencyMs;
    // Engine clock, milliseconds.
    std::optional<qint64> fadeStartMs;
    qint64 effectiveFadeMs = 0;
    bool singleItem = false;
    QPointer<PlaybackDeck> startDeck;
    std::optional<PlaybackQueueItem> startItem;
    std::optional<int> startIndex;
    // (queue index, song id) the trigger does not try again for.
    std::optional<QPair<int, QString>> refusal;
    std::optional<QString> refusalReason;
    std::optional<QString> lastFailure;
    QMap<QString, int> phases;
};

// The fade in progress: the incoming deck, the transition and whether a
// volume step is still running.
struct CrossfadeFade {
    QPointer<PlaybackDeck> deck;
    int target = 0;
    int transitionId = 0;
    qint64 fadeMs = 0;
    bool busy = false;
};

struct CrossfadeMetricDetails {
    std::optional<qint64> fadeElapsedMs;
    std::optional<qint64> swapLatencyMs;
    std::optional<QString> fallbackReason;
    std::optional<QString> canceledReason;
};

// The crossfade's state: the settings it runs with, the transition in
// progress with its fade and finalize timers, the finalize in flight, the
// refusal the trigger keeps, and the metrics of recent transitions.
class PlaybackCrossfade {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
        // The window item at an index; none outside the window.
        RequiredHook<std::optional<PlaybackQueueItem>(std::optional<int>)> windowItemAt;
        // The fade length of the settings now, in seconds.
        RequiredHook<int()> fadeSeconds;
    };

    static constexpr int kKeptMetrics = 64;

    explicit PlaybackCrossfade(Deps deps);
    ~PlaybackCrossfade();

    // ---- settings
    bool effectiveGapless() const { return effectiveGapless_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    void applySettings(bool effectiveGapless, bool enabled, int seconds, QString type);

    // ---- the transition
    const CrossfadeState& state() const { return state_; }
    bool active() const { return state_.active; }
    const std::optional<int>& targetIndex() const { return state_.targetIndex; }
    bool stepWanted(int transitionId, int target) const;
    // A transition to `target` begins.
    void begin(int target, bool singleItem);
    // Where it starts from: the outgoing deck and its entry; gives its id.
    int noteStart(PlaybackDeck* startDeck, std::optional<PlaybackQueueItem> startItem, std::optional<int> startIndex);
    void notePrewarmLatency(qint64 ms) { state_.prewarmLatencyMs = ms; }
    // The fade's first step: its length and the clock's start.
    void startFadeClock(qint64 effectiveMs);
    // Milliseconds since the fade began; none before it did.
    std::optional<qint64> fadeElapsedMs() const;
    // The transition's id, or the counter when none runs.
    int currentId() const { return state_.runningId.value_or(state_.counter); }
    // No transition runs from now on: older steps see a new counter.
    void stop();
    // The transition's target and timing are forgotten.
    void clearTransition();
    // The finalize begins; gives the counter that marks it current.
    int beginFinalize();
    bool finalizeCurrent(int counter) const { return state_.active && state_.counter == counter; }
    bool counterIs(int counter) const { return state_.counter == counter; }
    // The finalize that marked `counter` ended the transition.
    void finish();
    void setHandOver(bool handOver) { state_.handOver = handOver; }
    void noteFailure(QString failure) { state_.lastFailure = std::move(failure); }
    void countPhase(const QString& phase) { state_.phases[phase] += 1; }

    // ---- the refusal the trigger keeps
    // The transition's start is not tried again.
    void refuseStart();
    void refuse(int index, const QString& songId) { state_.refusal = qMakePair(index, songId); }
    void setRefusalReason(QString reason) { state_.refusalReason = std::move(reason); }
    void clearRefusal();

    // ---- the fade and finalize timers
    const std::optional<CrossfadeFade>& fade() const { return fade_; }
    void startFade(CrossfadeFade fade, std::function<void()> tick);
    void rearmFade(std::function<void()> tick);
    void markFadeBusy() { fade_->busy = true; }
    // The step of transition `transitionId` has ended.
    void releaseFade(int transitionId);
    // The fade of transition `transitionId` stops.
    void dropFade(int transitionId);
    void cancelFadeTimer();
    bool timersActive() const;
    // Cancels both timers and forgets the fade.
    void cancelTimers();
    void armFinalizeTimeout(std::chrono::milliseconds limit, std::function<void()> expired);

    // ---- the finalize in flight
    const std::optional<Completer<Unit>>& finalizeInFlight() const { return finalizeInFlight_; }
    void setFinalizeInFlight(Completer<Unit> run) { finalizeInFlight_ = std::move(run); }
    void forgetFinalize(const Completer<Unit>& run);

    // ---- metrics
    void recordMetric(CrossfadeMetricPhase phase, std::optional<int> target, std::optional<int> transitionId,
                      CrossfadeMetricDetails details = {});
    // The most recent metrics, oldest first.
    const QList<CrossfadeTransitionMetric>& metrics() const { return metrics_; }

private:
    Deps deps_;
    CrossfadeState state_;
    std::optional<CrossfadeFade> fade_;
    std::unique_ptr<PlaybackTimer> fadeTimer_;
    std::unique_ptr<PlaybackTimer> finalizeTimer_;
    std::optional<Completer<Unit>> finalizeInFlight_;
    QList<CrossfadeTransitionMetric> metrics_;
    bool enabled_ = false;
    int seconds_ = 5;
    QString type_ = QStringLiteral("normal");
    bool effectiveGapless_ = true;
};

} // namespace tarlo
