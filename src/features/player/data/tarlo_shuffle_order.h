#pragma once

#include "audio/player/audio_player_types.h"
#include "audio/player/audio_source.h"
#include "common/completer.h"
#include "common/required_hook.h"
#include "features/player/data/tarlo_playback_lanes.h"
#include "features/player/data/tarlo_queue_window.h"
#include "features/player/domain/playback_types.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace tarlo {

// The unshuffled places of a shuffled play order, merged with what the
// previous unshuffled order knew.
struct UnshuffledOrder {
    // One 0-based place per play-order entry.
    QList<qint64> places;
    // The song ids in unshuffled order.
    QStringList ids;
};

// Entries are keyed by (song id, occurrence of that id in its own list), so a
// song queued twice keeps two places. Entries new to the play order go
// after their play-order predecessor; new entries past the last known one
// are appended in play order.
UnshuffledOrder mergeUnshuffledOrder(const QStringList& playOrder, const QStringList& originalOrder);

class LogicalQueue;
class PlaybackClock;
class PlaybackDeck;
class PlaybackTimer;

// The main deck's last index event: what it played and from where.
struct IndexEventRecord {
    int index;
    PlaybackQueueItem item;
    Micros updatePosition;
    std::shared_ptr<IndexedAudioSource> source;
    QDateTime updateTime;
};

// The transport's state: repeat and shuffle with the unshuffled order, the
// play intent and the end-reached mark, the transport generation and the
// user-command count, the audio-focus retries, the next shuffle pass, the
// main deck's last index event and state, and the healthy-playback measure.
// It applies the loop mode to both decks, turns shuffle on and off, runs the
// next shuffle pass and puts a new order onto the queue and the decks, keeps
// the index-event record and the healthy-play measure from the main deck's
// events, and ends the focus retries once the deck plays. A QObject for the
// guards of its waits (no signals).
class TransportState : public QObject {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
        LogicalQueue& queue;
        std::mt19937& random;
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<PlaybackDeck*()> secondDeck;
        RequiredHook<int()> loadGeneration;
        // The load still places ids the window does not hold.
        RequiredHook<bool()> loadPending;
        // A deck held for a sidecar start repeats its song.
        RequiredHook<bool()> holdDeckOnLoadingSong;
        // The main deck's loop mode, as a timed player operation of the load.
        RequiredHook<QCoro::Task<void>(LoopMode mode)> setMainDeckLoopMode;
        RequiredHook<QCoro::Task<bool>(PlaybackDeck* deck, std::function<QCoro::Task<void>()> task, QString label)>
            commandInactiveDeck;
        RequiredHook<std::optional<int>()> currentLogicalIndex;
        RequiredHook<std::optional<QString>()> currentSongId;
        RequiredHook<void()> cancelCrossfade;
        RequiredHook<QCoro::Task<void>(LaneAction action)> runQueueEdit;

        // ---- a new order onto the queue
        RequiredHook<QCoro::Task<QList<std::optional<SongsTableData>>>(QList<DeferredQueueEntry> entries)> loadSongRows;
        RequiredHook<QCoro::Task<ResolvedQueueEntries>(QList<std::optional<SongsTableData>> rows,
                                                       std::optional<OperationToken> token)>
            resolveDeferredEntries;
        RequiredHook<void(const QStringList& ids, QueueDropReason reason)> reportDroppedSongs;
        // The main deck paused within a deck command's deadline.
        RequiredHook<QCoro::Task<void>()> pauseMainDeck;
        RequiredHook<void(const QueueRestorePoint& point)> restoreQueuePoint;
        RequiredHook<QCoro::Task<void>(std::optional<int> index, bool playing, Micros position)> recoverQueue;
        RequiredHook<void(const QString& label)> applyQueueChange;

        // ---- the next pass starts
        RequiredHook<void()> resetNavigationIntent;
        RequiredHook<QCoro::Task<void>(int target, Micros delay, bool startsNextPass)> startCrossfade;
        // A navigation to the queue's first entry.
        RequiredHook<void(QString reason, bool shouldPlay)> navigateToStart;

        // ---- the deck's events
        // A stream cut short is being rebuilt: it reports the index itself.
        RequiredHook<bool()> prematureEndPending;
        RequiredHook<bool()> mainLaneBusy;
        RequiredHook<bool()> navigationInFlight;
        RequiredHook<void()> resetSkipCount;
        RequiredHook<void(const QString& songId)> forgetRetryOf;
    };

    explicit TransportState(Deps deps);
    ~TransportState() override;

    // ---- the loop mode on the decks
    // The mode the decks run: repeat all stays off on the deck while the
    // engine wraps the queue itself (shuffle, a window, ids still placed).
    LoopMode deckLoopMode() const;
    QCoro::Task<void> applyLoopMode();
    void setRepeatMode(RepeatModeValue mode);

    // ---- shuffle
    // The queue-edit work of a shuffle change: the new order with the
    // current song first, or the unshuffled order back.
    QCoro::Task<void> applyShuffle(bool requested, OperationToken token);
    // Puts `order` onto the queue and the decks, the current entry going
    // from `oldCurrent` to `newCurrent`; false when it timed out (the old
    // order is restored and rebuilt) or the engine went.
    QCoro::Task<bool> applyQueueOrder(QList<DeferredQueueEntry> order, int oldCurrent, int newCurrent,
                                      OperationToken token);
    // One next pass at a time; a second call waits for the running one.
    // With `crossfade` the current song ends the new order and fades out
    // into the new pass's first song after `delayBeforeFade`.
    QCoro::Task<void> startNextShufflePass(bool shouldPlay, bool crossfade = false, Micros delayBeforeFade = Micros(0));
    bool isLastOfShufflePass();

    // ---- the deck's events
    // Notes the main deck's index event (or its playback event when not
    // `isIndexEvent`) when it describes the queue.
    void recordIndexEvent(bool isIndexEvent);
    // The healthy-play measure from the deck's update position.
    void accountProgress(PlaybackDeck* deck);
    // The deck plays: the focus retries end.
    void noteDeckPlaying(bool playing);

    // ---- repeat and shuffle
    LoopMode loopMode() const { return loopMode_; }
    void setLoopMode(LoopMode mode) { loopMode_ = mode; }
    bool shuffleEnabled() const { return shuffleEnabled_; }
    void setShuffleEnabled(bool enabled) { shuffleEnabled_ = enabled; }
    // The ids in unshuffled order while shuffle is on.
    const std::optional<QStringList>& originalOrder() const { return originalOrder_; }
    void setOriginalOrder(std::optional<QStringList> order) { originalOrder_ = std::move(order); }
    void clearOriginalOrder() { originalOrder_.reset(); }

    // ---- play intent
    const std::optional<bool>& shouldPlay() const { return shouldPlay_; }
    void setShouldPlay(std::optional<bool> play) { shouldPlay_ = play; }
    bool endReached() const { return endReached_; }
    void setEndReached(bool reached) { endReached_ = reached; }
    int generation() const { return generation_; }
    int userCommandCount() const { return userCommandCount_; }
    int countUserCommand() { return ++userCommandCount_; }
    const std::optional<QDateTime>& lastTransportChange() const { return lastTransportChange_; }
    // A transport command: marks the change, drops the focus retries, takes
    // the play intent given (none keeps it) and gives the new generation.
    int begin(std::optional<bool> shouldPlay);

    // ---- audio-focus retries
    const std::optional<int>& focusRetryGeneration() const { return focusRetryGeneration_; }
    const std::optional<qint64>& firstFocusDenialMs() const { return firstFocusDenialMs_; }
    void setFirstFocusDenialMs(std::optional<qint64> ms) { firstFocusDenialMs_ = ms; }
    int focusAttempts() const { return focusAttempts_; }
    void countFocusAttempt() { ++focusAttempts_; }
    // The deck refused audio focus for the play of `generation`; gives what
    // is left of the retry budget counted from the first refusal.
    qint64 noteFocusDenial(int generation, std::chrono::milliseconds budget);
    // No retry is left: the play intent is dropped.
    void giveUpFocus();
    // The wait before the next try, doubling per attempt, and whether it
    // takes the rest of the budget (the last try).
    std::pair<std::chrono::milliseconds, bool> focusRetryDelay(qint64 remainingMs) const;
    void startFocusRetryTimer(std::chrono::milliseconds delay, std::function<void()> retry);
    void cancelFocusRetryTimer();
    // No retry is pending and the next denial starts a new budget.
    void resetFocusRetry();

    // ---- the next shuffle pass
    const std::optional<Completer<Unit>>& nextPass() const { return nextPass_; }
    void setNextPass(Completer<Unit> pass) { nextPass_ = std::move(pass); }
    void clearNextPass() { nextPass_.reset(); }

    // ---- the main deck's last index event and state
    const std::optional<IndexEventRecord>& indexEvent() const { return indexEvent_; }
    void setIndexEvent(IndexEventRecord record) { indexEvent_ = std::move(record); }
    // Forgets the record; events older than now are not taken.
    void resetIndexEvent();
    const std::optional<QDateTime>& indexEventStamp() const { return indexEventStamp_; }
    // Gives the state noted before.
    std::optional<ProcessingState> exchangeDeckState(ProcessingState state) { return std::exchange(lastDeckState_, state); }
    void clearDeckState() { lastDeckState_.reset(); }

    // ---- the healthy-playback measure
    // Notes the deck's update position `u` for the entry (song id, deck
    // index): a new entry starts its measure again. Gives the step since
    // the previous update (0 for the first).
    Micros trackUpdate(Micros u, const std::optional<QString>& songId, std::optional<int> deckIndex);
    // Adds a step of healthy play; gives the whole.
    Micros addHealthyPlay(Micros step) { return healthyPlayTime_ += step; }
    Micros healthyPlayTime() const { return healthyPlayTime_; }
    void resetHealthyPlay() { healthyPlayTime_ = Micros(0); }
    void clearLastUpdatePosition() { lastUpdatePosition_.reset(); }

private:
    QCoro::Task<void> advanceShuffle(bool shouldPlay, bool crossfade, Micros delayBeforeFade);

    Deps deps_;
    LoopMode loopMode_ = LoopMode::off;
    bool shuffleEnabled_ = false;
    std::optional<QStringList> originalOrder_;
    std::optional<bool> shouldPlay_;
    bool endReached_ = false;
    int generation_ = 0;
    int userCommandCount_ = 0;
    std::optional<int> focusRetryGeneration_;
    std::optional<qint64> firstFocusDenialMs_;
    int focusAttempts_ = 0;
    std::unique_ptr<PlaybackTimer> focusRetryTimer_;
    std::optional<Completer<Unit>> nextPass_;
    std::optional<QDateTime> lastTransportChange_;
    std::optional<IndexEventRecord> indexEvent_;
    std::optional<QDateTime> indexEventStamp_;
    std::optional<ProcessingState> lastDeckState_;
    std::optional<Micros> lastUpdatePosition_;
    std::optional<QString> trackedSongId_;
    std::optional<int> trackedDeckIndex_;
    Micros healthyPlayTime_{0};
};

} // namespace tarlo
