#pragma once

#include "common/completer.h"
#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/tarlo_queue_window.h"
#include "features/player/domain/crossfade_transition_metric.h"
#include "features/player/domain/playback_types.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class LogicalQueue;
class PlaybackClock;
class PlaybackDecks;
class PlaybackSourceResolver;
class PlaybackTimer;
struct TarloPlaybackTimeouts;
struct TarloQueueWindow;

// The settings a crossfade reads each time it looks.
struct CrossfadeSettings {
    bool enabled = false;
    int seconds = 5;
    // "normal" or "smart" (no fade between songs of one album).
    QString type = QStringLiteral("normal");
    bool onCellular = false;
};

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

// The crossfade between the two decks: the settings it runs with, the
// transition in progress with its fade and finalize timers, the finalize in
// flight, the refusal the trigger keeps and the metrics of recent
// transitions. It starts, fades, completes and cancels the transition and
// keeps the inactive deck mirroring the window. The engine owns both decks;
// the crossfade reaches them, and the rest of the engine, through its hooks.
// A QObject for the guards of its detached work (no signals).
class PlaybackCrossfade : public QObject {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
        const TarloPlaybackTimeouts& timeouts;
        const TarloQueueWindow& window;
        PlaybackSourceResolver* sourceResolver;
        // The libmpv back end takes the ReplayGain levels per deck.
        bool mpvBackend;
        LogicalQueue& queue;
        PlaybackDecks& decks;
        RequiredHook<CrossfadeSettings()> settings;
        RequiredHook<bool()> isDisposed;

        // ---- the decks (the engine owns them)
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<PlaybackDeck*()> secondDeck;
        RequiredHook<std::unique_ptr<PlaybackDeck>()> takeSecondDeck;
        // A new second deck with the equalizer now.
        RequiredHook<PlaybackDeck*()> createSecondDeck;
        // The incoming deck becomes the main one.
        RequiredHook<void()> swapDecks;
        RequiredHook<void()> cancelDeckSubscriptions;
        RequiredHook<void()> bindDeckStreams;
        RequiredHook<bool(const PlaybackDeck& deck)> playerMatchesQueue;

        // ---- what else plays or moves
        RequiredHook<bool()> radioStationSet;
        RequiredHook<bool()> isLoading;
        // A queue load is still placing its ids.
        RequiredHook<bool()> placingIds;
        RequiredHook<bool()> seekPending;
        // The main deck stays muted until it reaches the loading song.
        RequiredHook<bool()> holdDeckOnLoadingSong;
        RequiredHook<std::pair<std::optional<PlaybackQueueItem>, std::optional<int>>()> currentEntry;
        RequiredHook<std::optional<int>()> currentLogicalIndex;
        RequiredHook<Micros(const std::optional<PlaybackQueueItem>& item)> durationOf;
        RequiredHook<LoopMode()> loopMode;
        RequiredHook<bool()> shuffleEnabled;
        // The next shuffle pass is being prepared.
        RequiredHook<bool()> nextPassPending;
        // The loop mode the decks play with.
        RequiredHook<LoopMode()> deckLoopMode;
        // The next shuffle pass, faded into after `delay`.
        RequiredHook<QCoro::Task<void>(Micros delay)> startNextShufflePass;
        RequiredHook<QCoro::Task<void>()> playWithFocus;

        // ---- sources
        RequiredHook<QCoro::Task<QList<std::optional<SongsTableData>>>(QList<DeferredQueueEntry> entries)> loadSongRows;
        RequiredHook<PlaybackQueueItem(const SongsTableData& row, const ResolvedPlaybackSource& source)> toQueueItem;
        RequiredHook<std::shared_ptr<IndexedAudioSource>(const ResolvedPlaybackSource& source,
                                                         const PlaybackQueueItem& item)>
            toAudioSource;
        RequiredHook<QCoro::Task<PreparedQueueItem>(SongsTableData row, bool preferLockCaching)> prepareSongSource;

        // ---- volume, ReplayGain and speed
        RequiredHook<void(const PlaybackQueueItem& item, const std::shared_ptr<IndexedAudioSource>& source,
                          bool record)>
            attachReplayGainLevel;
        RequiredHook<QCoro::Task<void>(PlaybackDeck* deck)> sendDeckReplayGainLevels;
        // The current speed and pitch onto the deck.
        RequiredHook<QCoro::Task<void>(PlaybackDeck* deck)> applyAdjustmentsToDeck;
        RequiredHook<double(const std::optional<PlaybackQueueItem>& item)> deckVolumeFor;
        RequiredHook<QCoro::Task<void>(double level)> applyDeckVolumes;
        // ReplayGain applied again, during a crossfade too.
        RequiredHook<QCoro::Task<void>()> applyReplayGain;
        RequiredHook<void(QString why)> applyReplayGainDetached;

        // ---- the current song shown and reported
        RequiredHook<void()> checkScrobbleThreshold;
        RequiredHook<void(std::optional<PlaybackQueueItem> item, std::optional<int> index)> setCurrentPlay;
        RequiredHook<void(const std::optional<PlaybackQueueItem>& item)> setMediaItem;
        RequiredHook<void()> publishSnapshot;
        RequiredHook<void(QString reason)> schedulePersistence;
        RequiredHook<void()> scheduleOffsetRepair;
        RequiredHook<void(QString kind)> recordAnomaly;
    };

    static constexpr int kKeptMetrics = 64;

    explicit PlaybackCrossfade(Deps deps);
    ~PlaybackCrossfade() override;

    // ---- the transition between the decks
    void checkTrigger();
    QCoro::Task<void> start(int target, Micros delay, bool startsNextPass = false);
    void cancel();
    // The main deck moved on to the target during the fade.
    void onDeckIndex();
    bool isRepeatOne() const;
    bool handoffPending() const;
    // Creates or releases the inactive deck after a settings change.
    QCoro::Task<void> applyDeckSettings(CrossfadeSettings settings);
    QCoro::Task<void> setDeckVolume(PlaybackDeck* deck, double volume);

    // ---- the inactive deck's mirror of the window
    QCoro::Task<void> syncInactiveDeck(PlaybackDeck* deck, int target);
    QCoro::Task<bool> mirrorOntoInactiveDeck(PlaybackDeck* deck, QList<PreparedQueueItem> items, int at,
                                             QString label);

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
    struct CurrentEntry {
        std::optional<PlaybackQueueItem> item;
        std::optional<int> index;
    };
    CurrentEntry currentEntry() const;
    static std::optional<int> deckNextIndex(const PlaybackDeck& deck);
    PlaybackDeck* mainDeck() const { return deps_.mainDeck(); }
    PlaybackDeck* secondDeck() const { return deps_.secondDeck(); }
    bool incomingDeckHoldsTarget(const PlaybackDeck& deck, int target) const;
    QCoro::Task<void> prepareIncomingDeck(int target, PlaybackDeck* deck);
    void startFadeOn(PlaybackDeck* deck, int target, int transitionId);
    void fadeTick();
    QCoro::Task<void> fadeStep(CrossfadeFade context);
    QCoro::Task<void> applyFadeVolume(PlaybackDeck* deck, std::optional<PlaybackQueueItem> item, double factor,
                                      std::function<bool()> wanted);
    void armTimeout(int target, int transitionId);
    QCoro::Task<void> finalize();
    QCoro::Task<void> complete();
    void fallBackToGapless(CrossfadeMetricPhase phase, std::exception_ptr error);
    void tooLate(int target, int transitionId);
    QCoro::Task<void> handOffQueueToIncomingDeck(PlaybackDeck* deck, int target, std::function<bool()> wanted);
    // The deck given is kept busy until the task has really ended.
    QCoro::Task<void> withinLimit(std::function<QCoro::Task<void>()> task, std::chrono::milliseconds limit,
                                  QString label, PlaybackDeck* deck = nullptr);
    std::shared_ptr<IndexedAudioSource> mirrorSourceFor(const PreparedQueueItem& item, bool record = false);
    QCoro::Task<void> loadTargetOnInactiveDeck(PlaybackDeck* deck, int target);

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
