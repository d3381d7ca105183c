#pragma once

#include "audio/player/audio_player_types.h"
#include "common/completer.h"
#include "common/required_hook.h"
#include "common/serial_lane.h"
#include "database/tables/schema_enums.h"
#include "database/tables/songs_table.h"
#include "features/player/data/tarlo_playback_lanes.h"
#include "features/player/data/tarlo_queue_window.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace tarlo {

class PlaybackClock;
class PlaybackTimer;
class PlayQueueDao;
struct TarloPlaybackTimeouts;

// How the last restore of the saved queue ended; its word is what
// diagnostics show.
enum class QueueRestoreOutcome { notAttempted, loading, timeout, superseded, failed, empty, restored, deferredAuth };
QString queueRestoreOutcomeText(QueueRestoreOutcome outcome);

// The saved queue as a restore reads it back.
struct SavedPlayQueue {
    bool hasRow = false;
    // In play order; the songs after the current one are drawn anew when a
    // shuffled queue lacks its unshuffled places.
    QList<SongsTableData> rows;
    int index = 0;
    Micros position{0};
    LoopMode loopMode = LoopMode::off;
    bool shuffle = false;
    std::optional<QStringList> originalOrder;
    bool drawn = false;
};

// The saved play queue: saves run one at a time on their own lane, behind
// debounces; the restore reads the saved queue back, as metadata or onto
// the decks, and keeps its outcome.
class QueuePersistence : public QObject {
public:
    struct Deps {
        PlaybackClock& clock;
        const TarloPlaybackTimeouts& timeouts;
        // None: nothing is saved or restored.
        PlayQueueDao* playQueueDao;
        std::mt19937& random;
        TarloSupersedingLane& mainLane;
        RequiredHook<bool()> isDisposed;
        // Fails once the engine has gone.
        RequiredHook<QCoro::Task<void>()> awaitReady;
        RequiredHook<QCoro::Task<void>()> startupCacheMaintenance;
        // The engine's start-up has ended.
        RequiredHook<QCoro::Task<void>()> engineReady;
        // Nothing has claimed the queue since start-up.
        RequiredHook<bool()> startupRestoreWanted;

        // ---- what a save reads
        // Songs on the window and no station playing.
        RequiredHook<bool()> hasQueueToSave;
        RequiredHook<LoopMode()> loopMode;
        RequiredHook<bool()> shuffleEnabled;
        RequiredHook<std::optional<QStringList>()> originalOrder;
        RequiredHook<void(QStringList)> setOriginalOrder;
        // The position last shown, and the deck's own.
        RequiredHook<Micros()> shownPosition;
        RequiredHook<Micros()> currentPosition;
        RequiredHook<std::optional<int>()> currentLogicalIndex;
        RequiredHook<QStringList()> logicalQueueSongIds;
        RequiredHook<std::optional<QStringList>()> pendingLogicalIds;
        RequiredHook<int()> loadGeneration;

        // ---- what a restore does to the rest of the engine
        // A load generation of the restore's own.
        RequiredHook<int()> beginRestoreLoad;
        RequiredHook<void(int generation, bool failed)> finishQueueLoad;
        // A restore that timed out: its load ends and the decks are emptied
        // under a newer generation.
        RequiredHook<QCoro::Task<void>(int generation)> resetDecksAfterTimeout;
        // Songs on the window, or a station.
        RequiredHook<bool()> queueOrStationPresent;
        // No queue, no station, no load (and, with the flag, no empty-queue resume).
        RequiredHook<bool(bool checkResume)> idleWithoutQueue;
        // The saved order, modes and songs as the logical queue (nothing on the decks).
        RequiredHook<void(const SavedPlayQueue&)> showRestoredQueue;
        // The shown queue published with the item at the index as current.
        RequiredHook<void(int index)> publishRestoredQueue;
        RequiredHook<void(bool shuffle, std::optional<QStringList> originalOrder)> setShuffleOrder;
        RequiredHook<QCoro::Task<void>(QList<SongsTableData> rows, int index, OperationToken token, Micros position)>
            replaceQueueAtOnce;
        // A long queue: a load of its own generation (the ownership one when
        // given) with the saved ids pending.
        RequiredHook<int(std::optional<int> ownershipGeneration, QStringList ids)> beginLongRestore;
        RequiredHook<QCoro::Task<std::optional<PreparedQueueItem>>(int generation, QList<SongsTableData> rows,
                                                                    int index, OperationToken token, Micros position)>
            loadSelectedSong;
        RequiredHook<void()> clearPendingLogicalIds;
        RequiredHook<QCoro::Task<void>(LoopMode mode)> restoreLoopMode;
        RequiredHook<QCoro::Task<void>()> pauseMainDeck;
        RequiredHook<void()> publishSnapshot;
        RequiredHook<void(const OperationToken& token, int generation)> throwIfSuperseded;
        RequiredHook<QCoro::Task<void>(int generation, QList<SongsTableData> rows, int index,
                                       PreparedQueueItem prepared, OperationToken token)>
            loadRemainingQueue;
    };

    explicit QueuePersistence(Deps deps);
    ~QueuePersistence() override;

    // ---- saves
    // onSaveStart: told when the save itself starts on the persistence lane.
    QCoro::Task<void> persistQueue(QString reason, bool includePosition = true, bool includeQueueItems = false,
                                   std::function<void()> onSaveStart = {});
    QCoro::Task<void> persistWholeQueue(QString label, std::function<void()> onSaveStart = {});
    QCoro::Task<void> persistQueueSelection(QString label, QStringList ids, int currentIndex, int generation);
    // A state save after a short pause; a newer reason replaces the older.
    void schedulePersistence(const QString& reason);
    // A state save at once, with the position last shown (mode changes).
    void persistQueueStateNow(const QString& reason);
    // A whole-queue save, at most 2 s after the first change asked for it.
    void scheduleQueuePersistence(const QString& reason);
    // The pending whole-queue save, at once.
    QCoro::Task<void> flushQueuePersistence();
    // A new queue: its pending whole-queue save no longer applies.
    void dropPendingQueueSave();
    // Every 15 s: the state with the position.
    void armPositionPersistTimer();
    // Dispose: no timer fires any more.
    void cancelTimers();

    // ---- restore
    // The start-up restore (metadata only), as edit work on the main lane.
    QCoro::Task<void> runStartupRestore();
    // The saved queue under a load generation of its own and a time limit.
    QCoro::Task<void> restoreSavedQueue(OperationToken token, bool prepareSources = true);
    // After the radio ended: the saved queue, sources prepared, when nothing else is queued.
    QCoro::Task<void> restoreSavedQueueIfEmpty(OperationToken token, QString reason);
    // One retry at a time; a second call joins it.
    QCoro::Task<void> retryDeferredQueueRestore();
    // Loads a queue restored as metadata onto the decks, paused at its position.
    QCoro::Task<void> prepareRestoredQueue(std::optional<OperationToken> token = std::nullopt);
    // The same as edit work on the main lane, waited for; for callers outside the main lane.
    QCoro::Task<void> ensureRestoredQueueLoaded();

    // A queue restored as metadata waits at this index for its sources.
    std::optional<int> pendingRestoreIndex() const { return pendingRestoreIndex_; }
    Micros pendingRestorePosition() const { return pendingRestorePosition_; }
    // The decks hold a queue of their own now.
    void clearPendingRestore();
    QueueRestoreOutcome restoreOutcome() const { return restoreOutcome_; }
    // A restore waiting for a playback source no longer applies.
    void supersedeDeferredRestore();
    const std::optional<QString>& deferredReason() const { return deferredReason_; }
    int restoreRetries() const { return restoreRetries_; }

    int operations() const { return operations_; }
    const QHash<QString, int>& operationsByContext() const { return byContext_; }
    // "slowPersistence" and "persistence" of the engine's diagnostics.
    QVariantList slowOperations() const;
    QVariantMap operationsSummary() const;

private:
    QCoro::Task<void> runOnPersistenceLane(std::function<QCoro::Task<void>()> work, QString reason);
    RepeatMode persistedRepeatMode() const;
    ShuffleMode persistedShuffleMode() const;
    QCoro::Task<SavedPlayQueue> readSavedQueue();
    QCoro::Task<void> restoreQueue(std::optional<int> ownershipGeneration, bool prepareSources,
                                   std::optional<OperationToken> token);
    QCoro::Task<void> restoreQueueMetadata(SavedPlayQueue saved, std::optional<int> ownershipGeneration);
    QCoro::Task<void> restoreQueueWithSources(SavedPlayQueue saved, std::optional<int> ownershipGeneration,
                                              OperationToken token);
    QCoro::Task<void> fillRestoredQueue(OperationToken token, int generation, QList<SongsTableData> rows, int index,
                                        PreparedQueueItem prepared);
    bool deferredRestoreWanted(bool checkResume) const;
    QCoro::Task<void> runDeferredQueueRestoreRetry(int retry, Completer<Unit> done);

    Deps deps_;
    SerialLane lane_;
    std::unique_ptr<PlaybackTimer> stateDebounce_;
    std::optional<QString> stateReason_;
    std::unique_ptr<PlaybackTimer> queueDebounce_;
    std::optional<QString> queueReason_;
    std::optional<qint64> queueFirstAskedMs_;
    std::unique_ptr<PlaybackTimer> positionTimer_;
    // Songs the last whole-queue save left out (no library row).
    QSet<QString> unsavedSongIds_;

    std::optional<int> pendingRestoreIndex_;
    Micros pendingRestorePosition_{0};
    QueueRestoreOutcome restoreOutcome_ = QueueRestoreOutcome::notAttempted;
    std::optional<QString> deferredReason_;
    int restoreRetries_ = 0;
    std::optional<Completer<Unit>> deferredRetry_;
    int deferredRetryCounter_ = 0;

    int operations_ = 0;
    qint64 runMs_ = 0;
    QHash<QString, int> byContext_;
    QList<QVariantMap> slow_;
};

} // namespace tarlo
