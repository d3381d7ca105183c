#pragma once

#include "audio/player/audio_player_types.h"
#include "audio/player/audio_source.h"
#include "common/completer.h"
#include "features/player/domain/playback_types.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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

class PlaybackClock;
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
class TransportState {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
    };

    explicit TransportState(Deps deps);
    ~TransportState();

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
