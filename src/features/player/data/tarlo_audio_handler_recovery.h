#pragma once

#include "audio/player/audio_source.h"
#include "common/completer.h"
#include "common/required_hook.h"
#include "features/player/data/tarlo_audio_handler_queue_loading.h"
#include "features/player/data/tarlo_audio_handler_queue_window.h"
#include "features/player/data/tarlo_audio_handler_seek_preview.h"
#include "features/player/data/tarlo_playback_lanes.h"
#include "features/player/data/tarlo_queue_window.h"
#include "features/player/data/tarlo_shuffle_order.h"
#include "features/player/domain/playback_types.h"
#include "features/player/domain/radio_station_metadata.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class PlaybackClock;
class PlaybackDeck;
class PlaybackTimer;
class PlayerException;
struct TarloPlaybackTimeouts;

// The answer of the network reconciliation; a missing field counts as reachable.
struct NetworkReconciliationAnswer {
    std::optional<bool> connected;
    std::optional<bool> serverReachable;
};

// A stream restart waiting for its turn: what playback does once the stream
// plays again.
struct PendingStreamRecovery {
    std::optional<bool> shouldPlay;
    int generation = 0;
    OptMicros position;
    bool resumeWhenDone = false;
    QString songId;
};

// A transcoded stream that ended before its song did; it stays current while
// it is rebuilt.
struct PrematureEndRecord {
    PlaybackQueueItem item;
    std::optional<bool> shouldPlay;
    std::shared_ptr<IndexedAudioSource> source;
    bool handled = false;
};

// The reconnect of a station whose stream stalled or broke.
struct RadioRecovery {
    int generation = 0;
    qint64 outageStartMs = 0;
    RadioStationMetadata station;
};

// The station's last reconnect, so that a station failing again soon spends
// the same budget.
struct LastRadioRecovery {
    qint64 recoveredAtMs = 0;
    qint64 outageStartMs = 0;
    RadioStationMetadata station;
};

// Recovery: the stall and starvation watches on the main deck, the completed
// state's action, the stream cut short, the waiting restart with its retries
// and network wait, the quiet stop, the station's reconnect, the rebuild's
// stage and the repair of offset entries. It runs the restart ladder of a
// failed stream (reachability, the network wait, one rebuild per song and
// transport, then a skip or a quiet stop), reconnects a station and runs the
// network wait itself; the engine's other recovery steps read and change it
// through these operations.
class PlaybackRecovery : public QObject {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
        const TarloPlaybackTimeouts& timeouts;
        // Whether the deck errors are libmpv's (for the transient-error rules).
        bool mpvBackend = true;
        // A queue longer than this is loaded again windowed after a rebuild.
        int windowingThreshold = 0;
        // The rebuilds read the queue and put it back when they fail.
        LogicalQueue& queue;
        // A station's reconnect runs on the main lane, as a navigation.
        TarloSupersedingLane& mainLane;
        // A stream's rebuild runs on the seek lane: a newer seek cancels it.
        TarloSupersedingLane& seekLane;
        RequiredHook<bool()> isDisposed;
        RequiredHook<bool()> isLoading;
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<std::optional<bool>()> shouldPlay;
        RequiredHook<int()> transportGeneration;
        RequiredHook<int()> loadGeneration;
        RequiredHook<void()> publishSnapshot;
        // A timed call of the main deck under the load generation.
        RequiredHook<QCoro::Task<void>(std::function<QCoro::Task<void>()> operation, int generation, QString label,
                                       std::chrono::milliseconds timeout)>
            runPlayerOperation;
        // Starts playing (with audio focus) in the background.
        RequiredHook<void(QString label)> playDetached;
        // Whether the device is online; when it fails, the network
        // reconciliation decides.
        RequiredHook<QCoro::Task<bool>()> checkDeviceConnection;
        RequiredHook<QCoro::Task<std::optional<NetworkReconciliationAnswer>>()> reconcileNetwork;
        // The stream restart a network retry runs again.
        RequiredHook<QCoro::Task<void>(QString reason)> restartCurrentSource;

        // ---- the station
        RequiredHook<const std::optional<RadioStationMetadata>&()> station;
        RequiredHook<void()> stopStationMetadata;
        // The reconnected station shown again, with its metadata service.
        RequiredHook<void()> showStationAgain;
        RequiredHook<void()> forgetStation;
        // A station given up: the transport stops, the deck goes back to the
        // song queue and the listeners learn that the stream failed.
        RequiredHook<void()> stopTransport;
        RequiredHook<void()> radioStreamFailed;
        RequiredHook<QCoro::Task<void>(OperationToken token)> leaveStationDeck;

        // ---- the stall supervision
        RequiredHook<bool()> radioPlaying;
        // The load still places the queue's ids.
        RequiredHook<bool()> placingIds;
        RequiredHook<bool()> seekPending;
        RequiredHook<bool()> seekFailureHold;
        // The hold of a failed seek ends once the deck played on past it.
        RequiredHook<void(Micros position)> releaseSeekHoldPast;
        RequiredHook<std::optional<PlaybackQueueItem>()> currentItem;
        RequiredHook<void(QString kind, QVariantMap details)> recordAnomaly;

        // ---- the queue window and the decks, for the offset repair
        RequiredHook<const RevisionedList<PlaybackQueueItem>&()> windowItems;
        RequiredHook<void(int index)> removeWindowItem;
        RequiredHook<int()> deferredHeadSize;
        RequiredHook<PlaybackDeck*()> secondDeck;
        RequiredHook<bool(const PlaybackDeck* deck)> holdsDeck;
        RequiredHook<bool(const PlaybackDeck& deck)> playerMatchesQueue;
        RequiredHook<bool()> crossfadeActive;
        RequiredHook<std::optional<int>()> crossfadeTarget;
        RequiredHook<QCoro::Task<void>(LaneAction action)> runQueueEdit;
        RequiredHook<void(const QString& label)> applyQueueChange;
        // The song's entry made again as a queue load makes it.
        RequiredHook<DeferredQueueEntry(const PlaybackQueueItem& item)> entryForItem;
        RequiredHook<QCoro::Task<QList<std::optional<SongsTableData>>>(QList<DeferredQueueEntry>)> loadSongRows;
        RequiredHook<QCoro::Task<ResolvedQueueEntries>(QList<std::optional<SongsTableData>>,
                                                       std::function<void(int)> onRetryLater,
                                                       std::optional<OperationToken>)>
            resolveDeferredEntries;
        // Inserted into the window and onto the main deck only.
        RequiredHook<QCoro::Task<QList<PreparedQueueItem>>(QList<PreparedQueueItem> items, int at, QString label)>
            insertPreparedItems;
        // One deck's entry removed, as a timed call that reloads the queue on a time-out.
        RequiredHook<QCoro::Task<void>(PlaybackDeck* deck, int index, QString songId)> removeDeckEntry;
        RequiredHook<QCoro::Task<void>(int index, QString songId)> removeEntryOnDecks;
        RequiredHook<QCoro::Task<bool>(PlaybackDeck* deck, QList<PreparedQueueItem> items, int at, QString label)>
            mirrorOntoInactiveDeck;

        // ---- the restart ladder
        // The current window item and its window index, as shown.
        RequiredHook<std::pair<std::optional<PlaybackQueueItem>, std::optional<int>>()> currentEntry;
        RequiredHook<const std::optional<PlaybackQueueItem>&()> mediaItem;
        RequiredHook<Micros(const std::optional<PlaybackQueueItem>& item)> durationOf;
        RequiredHook<bool()> desiredPlayState;
        // The load under way has reached the song it loads on the deck.
        RequiredHook<bool()> deckReachedLoadingSong;
        RequiredHook<int()> queueLength;
        RequiredHook<QStringList()> queueSongIds;
        RequiredHook<void()> resetHealthyPlay;
        RequiredHook<int()> consecutiveSkipCount;
        RequiredHook<void()> countSkip;
        // A navigation to the logical index, wanted now.
        RequiredHook<void(int index, QString reason, QStringList ids, bool shouldPlay)> navigateToIndex;
        RequiredHook<void(QString songId, std::optional<QString> title)> selectionDropped;
        RequiredHook<QCoro::Task<void>(PlaybackDeck* deck, std::function<QCoro::Task<void>()> call, QString label,
                                       std::chrono::milliseconds limit)>
            heldDeckCall;
        // New decks with the queue on them, after a deck call that hung.
        RequiredHook<QCoro::Task<void>(int generation, QString label, std::optional<QString> songId)> recoverPlayers;
        RequiredHook<void()> updateBridgeFormat;
        // ---- the seek group, which a rebuild runs through
        RequiredHook<const SeekHandle&()> pendingSeek;
        RequiredHook<int()> seekGeneration;
        RequiredHook<void()> releaseSeekHold;
        RequiredHook<void()> clearPendingSeek;
        RequiredHook<QCoro::Task<void>(Micros position)> seek;
        RequiredHook<SeekHandle(const QString& songId, int queueIndex, Micros target)> beginRecoverySeek;
        RequiredHook<void(const SeekHandle& seek, const OperationToken& token)> ensureSeekCurrent;
        RequiredHook<QCoro::Task<bool>(Micros target, SeekHandle seek, OperationToken token)> switchToCompletedCacheFile;
        RequiredHook<QCoro::Task<bool>(Micros target, SeekHandle seek, OperationToken token)> canSeekInPlace;
        RequiredHook<QCoro::Task<bool>(Micros target, SeekHandle seek, OperationToken token, bool fastSeekBridge,
                                       std::optional<PlaybackQueueItem> departedItem)>
            restartAtOffset;
        // ---- the rebuild of the current song through the queue load
        // The ids the load under way still places, and the rows it was given.
        RequiredHook<const std::optional<QStringList>&()> pendingIds;
        RequiredHook<const std::optional<QList<SongsTableData>>&()> suppliedRows;
        RequiredHook<QCoro::Task<QList<SongsTableData>>(QStringList ids)> songsByIds;
        RequiredHook<void()> cancelCrossfade;
        // A navigation load (not yet loading) over the ids still placed; its generation.
        RequiredHook<int(std::optional<QStringList> pendingIds)> beginRebuildLoad;
        RequiredHook<void(int generation, bool failed, std::optional<QString> loadingSongId)> finishQueueLoad;
        // The rows the load places from now on.
        RequiredHook<void(QStringList ids, QList<SongsTableData> rows)> placeLoadingRows;
        // The load is loading this song.
        RequiredHook<void(QString songId)> markLoading;
        RequiredHook<PlaybackQueueItem(const SongsTableData& row)> toQueueItem;
        RequiredHook<void(const QueueRestorePoint& point)> restoreQueuePoint;
        // The selected song started on the deck, holding playback until it is there.
        RequiredHook<QCoro::Task<std::optional<PreparedQueueItem>>(bool autoPlay, int generation,
                                                                   QList<SongsTableData> rows, int selected,
                                                                   OperationToken token, Micros position,
                                                                   SelectedSongStart start)>
            loadSelectedSong;
        RequiredHook<QCoro::Task<void>(Micros target, int generation, SeekHandle seek, QString songId,
                                       OperationToken token)>
            seekRecoveryCorrection;
        // The rest of the queue around the selected song, saved once placed.
        RequiredHook<QCoro::Task<void>(bool windowed, int generation, QList<SongsTableData> rows, int selected,
                                       PreparedQueueItem selectedItem, OperationToken token)>
            loadRemainingQueue;
        RequiredHook<QCoro::Task<void>()> applyLoopMode;
        // ---- the queue loaded again after a time-out
        RequiredHook<QCoro::Task<void>(PlaybackDeck* deck, std::function<QCoro::Task<void>()> call, QString label,
                                       std::optional<std::chrono::milliseconds> limit)>
            deckCall;
        RequiredHook<void(const std::optional<PlaybackQueueItem>& item)> setMediaItem;
        RequiredHook<void(const QStringList& ids, QueueDropReason reason)> reportDroppedSongs;

        // ---- the completed state and the stream cut short
        // The next shuffle pass is being built.
        RequiredHook<bool()> nextPassRunning;
        // The restart of a song, so that its own completed echo is not taken for the end.
        RequiredHook<const std::optional<std::pair<int, int>>&()> restartMarker;
        RequiredHook<void()> clearRestartMarker;
        RequiredHook<std::optional<int>()> currentLogicalIndex;
        RequiredHook<LoopMode()> loopMode;
        RequiredHook<bool()> shuffleEnabled;
        RequiredHook<Micros()> healthyPlayTime;
        RequiredHook<QCoro::Task<void>(bool shouldPlay)> startNextShufflePass;
        RequiredHook<QCoro::Task<void>(int index)> playFromIndex;
        // A whole queue is being applied to the deck.
        RequiredHook<bool()> applyingQueue;
        // The index the navigation under way goes to.
        RequiredHook<std::optional<int>()> navigationTarget;
        RequiredHook<bool()> crossfadeHandOver;
        // The source resolver can start a transcoded stream at an offset.
        RequiredHook<bool()> supportsTranscodeOffset;
        RequiredHook<const std::optional<IndexEventRecord>&()> indexEvent;
        RequiredHook<const std::optional<QDateTime>&()> lastTransportChange;
        // A main-deck command within the deck command's deadline, for the song.
        RequiredHook<QCoro::Task<void>(std::function<QCoro::Task<void>()> operation, int generation, QString label,
                                       QString songId)>
            runDeckCommand;
        // The rolling file of a stream cut short goes, and the song's place
        // among the songs known whole on disk.
        RequiredHook<QCoro::Task<void>(QString songId)> evictCutRollingCache;
        // The main deck's index event taken again once the cut stream is settled.
        RequiredHook<void()> onIndexEvent;
        RequiredHook<void()> checkScrobbleThreshold;
    };

    explicit PlaybackRecovery(Deps deps);
    ~PlaybackRecovery() override;

    // ---- deck errors and the restart ladder (_recovery.cpp)
    // An error of the main deck: a station reconnects or is given up, a
    // song's stream restarts.
    void fail(const PlayerException& error);
    QCoro::Task<void> restartCurrentSource(QString reason);
    // A user command on a failed stream restarts it; false when it is no
    // remote stream or a load or seek owns the deck.
    bool restartSource(std::optional<bool> shouldPlay, OptMicros position);
    // A restart that waited for a load to end.
    void resumePendingRecovery();
    QCoro::Task<void> recoverRemoteSource(std::optional<bool> shouldPlay, int index, OptMicros position, QString reason,
                                          QString songId, int generation,
                                          std::optional<PlaybackQueueItem> departedItem = std::nullopt,
                                          std::optional<Completer<Unit>> pausing = std::nullopt);
    // The next song plays, or after two skips in a row playback stops quietly.
    QCoro::Task<void> skipFailedItem(int index, bool shouldPlay);
    QCoro::Task<void> skipUnopenableFile(int index, QString reason);
    // A downloaded file queued since deleted.
    static bool localFileMissing(const PlaybackQueueItem& item);
    // The logical index of the song nearest to `index`, -1 when none; ties
    // go to the lower index.
    int normalizeIndex(const QString& songId, int index) const;

    // ---- the station's reconnect (_recovery_radio.cpp)
    // Starts the stall watch of the playing station, or ends it.
    void checkRadioProgress();
    void beginRadioRecovery(const QString& reason, bool onlyIfIdle = false);
    QCoro::Task<void> attemptRadioRecovery();
    // Gives the station up; with a token, inside the main-lane work that has it.
    QCoro::Task<void> abandonRadio(std::optional<OperationToken> token = std::nullopt);

    // ---- the network wait (_recovery_radio.cpp)
    void scheduleNetworkRetry();
    // The network came back: retry at once without counting an attempt.
    void networkRestored();

    // ---- the supervision after every event of the main deck
    // (_recovery_supervision.cpp)
    void supervisionOnDeckEvent(PlaybackDeck* deck);
    // Starts or ends the stall and starvation watches for what plays now.
    void checkProgress();
    // One rebuild, one long stall and one starvation per song and transport.
    QString recoveryKey(const QString& songId) const;

    // ---- the stall watch: the deck loads or buffers without moving on
    // Watching already this key at this position and buffer.
    bool stallWatching(const std::optional<QString>& key, Micros position, Micros buffered) const;
    void watchStall(QString key, Micros position, Micros buffered, std::chrono::milliseconds delay,
                    std::function<void()> onStall);
    void forgetStallKey() { stallKey_.reset(); }
    void cancelStallTimer();
    void cancelStallTimers();
    // A direct stream's one long first-byte allowance per song and transport.
    bool longStallUsed(const QString& key) const { return longStallKeys_.contains(key); }
    void useLongStall(const QString& key) { longStallKeys_.insert(key); }

    // ---- the starvation watch: a stream buffering though its file is complete
    void cancelProgressTimer();
    const std::optional<QString>& starvationKey() const { return starvationKey_; }
    void setStarvationKey(QString key) { starvationKey_ = std::move(key); }
    bool starved() const { return starved_; }
    void setStarved() { starved_ = true; }
    bool starvationTimerActive() const;
    void startStarvationTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout);

    // ---- the main deck's progress
    void noteProgress(Micros position);
    const std::optional<Micros>& progressPosition() const { return progressPosition_; }
    const std::optional<qint64>& lastProgressAtMs() const { return lastProgressAtMs_; }

    // ---- the completed state and the stream cut short (_recovery_supervision.cpp)
    // The deck reached the completed state (not on a station): the next song,
    // the next shuffle pass, a skip past a song that ended too soon, or the
    // rebuild of a transcoded stream cut short.
    void handleCompletion();
    // A transcoded or offset stream ended well before its song: it is
    // rebuilt, and stays current meanwhile. True when that recovery started.
    bool detectPrematureStreamEnd(const PlaybackEvent& event);
    bool completionInProgress() const { return completionInProgress_; }
    const std::optional<PrematureEndRecord>& prematureEnd() const { return prematureEnd_; }
    void clearPrematureEnd() { prematureEnd_.reset(); }
    void markPrematureEndHandled();
    const QList<QVariantMap>& recoveryTrace() const { return recoveryTrace_; }
    // Kept to the most recent entries.
    void recordTransportEvent(QVariantMap entry);

    // ---- the stream restart and its retries
    // A restart waits for this song in the current transport generation.
    bool matchesPendingRecovery(const QString& songId) const;
    // ... and no load or seek has taken the deck meanwhile.
    bool isPendingRecoveryLive(const QString& songId) const;
    // The deck went idle on a failure and stays so.
    bool isIdleAfterFailure() const;
    bool isDeckNotReady() const;
    const std::optional<PendingStreamRecovery>& pendingRecovery() const { return pendingRecovery_; }
    void setPendingRecovery(PendingStreamRecovery pending) { pendingRecovery_ = std::move(pending); }
    void clearPendingRecovery() { pendingRecovery_.reset(); }
    bool recoveryInProgress() const { return recoveryInProgress_; }
    void setRecoveryInProgress(bool running) { recoveryInProgress_ = running; }
    // One rebuild per song and transport generation.
    bool retried(const QString& key) const { return retriedKeys_.contains(key); }
    void markRetried(const QString& key) { retriedKeys_.insert(key); }
    void forgetRetry(const QString& key) { retriedKeys_.remove(key); }
    void forgetRetries() { retriedKeys_.clear(); }
    bool offlineWait() const { return offlineWait_; }
    void setOfflineWait(bool waiting) { offlineWait_ = waiting; }
    bool idleAfterFailure() const { return idleAfterFailure_; }
    void setIdleAfterFailure(bool idle) { idleAfterFailure_ = idle; }
    bool restartRequestedDuringLoad() const { return restartRequestedDuringLoad_; }
    void setRestartRequestedDuringLoad(bool requested) { restartRequestedDuringLoad_ = requested; }
    // A new transport command: no restart waits, every song may be rebuilt
    // and stall again, and the network wait starts over.
    void clearOnTransport();

    // ---- the network wait
    bool networkRetryArmed() const;
    int networkRetryCount() const { return networkRetryCount_; }
    void armNetworkRetry(std::chrono::milliseconds delay, std::function<void()> onRetry);
    void countNetworkRetry() { ++networkRetryCount_; }
    void cancelNetworkRetry();
    // The retry count starts over too.
    void resetNetworkRetries();

    // ---- the quiet stop of a load
    const std::optional<int>& quietStopMarker() const { return quietStopMarker_; }
    void setQuietStopMarker(std::optional<int> load) { quietStopMarker_ = load; }

    // ---- the station's reconnect
    const std::optional<RadioRecovery>& pendingRadioRecovery() const { return pendingRadioRecovery_; }
    void setPendingRadioRecovery(RadioRecovery recovery) { pendingRadioRecovery_ = std::move(recovery); }
    void clearPendingRadioRecovery() { pendingRadioRecovery_.reset(); }
    // The budget counts only while the device is online.
    void restartRadioOutage(qint64 nowMs);
    const std::optional<LastRadioRecovery>& lastRadioRecovery() const { return lastRadioRecovery_; }
    void setLastRadioRecovery(LastRadioRecovery recovery) { lastRadioRecovery_ = std::move(recovery); }
    void clearLastRadioRecovery() { lastRadioRecovery_.reset(); }
    bool radioAttemptRunning() const { return radioAttemptRunning_; }
    void setRadioAttemptRunning(bool running) { radioAttemptRunning_ = running; }

    // ---- the rebuilds (_recovery_rebuild.cpp)
    // The current song loaded again, through the queue load, at `position`
    // for the seek given; false when nothing was rebuilt. Fails with
    // OperationCancelledException when newer work owns the queue.
    QCoro::Task<bool> reloadCurrentSong(Micros position, SeekHandle seek, OperationToken token,
                                        ReloadCurrentSongOptions options = {});
    // After a deck call that hung: the window's songs prepared again and set
    // on the main deck at the index (the song under repair, else the one
    // shown), the rest deferred.
    QCoro::Task<void> recoverQueue(std::optional<int> index, bool playing, Micros position);

    // ---- the rebuild's stage, for diagnostics
    const QString& queueLoadPhase() const { return queueLoadPhase_; }
    void setQueueLoadPhase(QString phase) { queueLoadPhase_ = std::move(phase); }

    // ---- offset entry repair (_recovery_offset_repair.cpp)
    bool hasPositionOffsetAt(int index) const;
    void scheduleOffsetRepair();
    // An automatic advance of the main deck to `index`: the entry left
    // behind may have begun mid-song, and an entry made at a position starts
    // from its beginning.
    void onAutoAdvance(int index, bool sameItem);
    QCoro::Task<void> repairOffsetEntries(OperationToken token);
    // The sidecar-swap step before a navigation plays the entry at the window index.
    QCoro::Task<bool> repairOffsetEntryNear(QString songId, int index, OperationToken token);
    bool sidecarCompleted(const QString& songId) const { return completedSidecars_.contains(songId); }
    void noteSidecarCompleted(const QString& songId) { completedSidecars_.insert(songId); }
    void forgetCompletedSidecar(const QString& songId) { completedSidecars_.remove(songId); }
    void forgetCompletedSidecars() { completedSidecars_.clear(); }
    const QSet<QString>& completedSidecars() const { return completedSidecars_; }
    const std::optional<QString>& songUnderRepair() const { return songUnderRepair_; }
    void setSongUnderRepair(std::optional<QString> songId) { songUnderRepair_ = std::move(songId); }
    bool offsetRepairRunning() const { return offsetRepairRunning_; }
    void setOffsetRepairRunning(bool running) { offsetRepairRunning_ = running; }

private:
    struct RebuildResult {
        bool completed = false;
        bool rebuilt = false;
        std::optional<QString> path;
        int seekNumber = -1;
    };
    QCoro::Task<void> resumeAfterRecovery();
    QCoro::Task<void> finishRemoteRecovery(QString songId);
    QCoro::Task<void> rebuildFailedSource(OperationToken token, int generation, QString songId, int index,
                                          OptMicros position, std::optional<PlaybackQueueItem> departedItem,
                                          std::optional<Completer<Unit>> pausing, std::shared_ptr<RebuildResult> result);
    QCoro::Task<void> quietStop();
    QCoro::Task<void> runCompletionAction(std::function<QCoro::Task<void>()> action);
    struct ReloadState;
    QCoro::Task<void> reloadCurrentSongStep(OperationToken laneToken, int generation, Micros position, SeekHandle seek,
                                            OperationToken token, ReloadCurrentSongOptions options, QString songId,
                                            int index, std::optional<QList<SongsTableData>> loadingRows,
                                            std::shared_ptr<ReloadState> state);
    std::optional<int> departedDeckIndex(const PlaybackQueueItem& departed, const SeekHandle& seek) const;
    QCoro::Task<void> refillAfterReload(OperationToken laneToken, int generation, QList<SongsTableData> rows,
                                        int logicalIndex, PreparedQueueItem prepared, QString songId);
    QCoro::Task<void> recoverPrematureEnd(PlaybackQueueItem item, std::shared_ptr<IndexedAudioSource> source,
                                          int deckIndex, Micros position, bool navigationWaiting,
                                          Completer<Unit> pausing);
    // The entry the song would get if it were queued now; none when its row is gone.
    QCoro::Task<QList<PreparedQueueItem>> freshEntryFor(PlaybackQueueItem item, OperationToken token);
    qint64 radioOutageStart(const RadioStationMetadata& station) const;
    bool radioAttemptCurrent(const RadioRecovery& pending) const;
    QCoro::Task<bool> isNetworkConnected();
    void settleRadioAttempt();
    QCoro::Task<void> reconnectRadioStation(OperationToken token);
    void startRecoveryRetries();
    bool starvationQualifies(const QString& songId);
    void checkStarvation(const std::optional<QString>& songId);
    bool needsSidecarRepairAt(int index) const;
    QCoro::Task<void> runOffsetRepair();
    // entrySource: the deck source of the entry meant; none: the first equal item.
    QCoro::Task<bool> repairOffsetEntry(PlaybackQueueItem item, OperationToken token,
                                        std::shared_ptr<IndexedAudioSource> entrySource = {});

    Deps deps_;
    std::unique_ptr<PlaybackTimer> stallTimer_;
    std::optional<QString> stallKey_;
    OptMicros stallPosition_;
    OptMicros stallBuffered_;
    QSet<QString> longStallKeys_;
    std::unique_ptr<PlaybackTimer> starvationTimer_;
    std::optional<QString> starvationKey_;
    bool starved_ = false;
    std::optional<Micros> progressPosition_;
    std::optional<qint64> lastProgressAtMs_;
    bool completionInProgress_ = false;
    std::optional<PrematureEndRecord> prematureEnd_;
    QList<QVariantMap> recoveryTrace_;
    std::optional<PendingStreamRecovery> pendingRecovery_;
    bool recoveryInProgress_ = false;
    QSet<QString> retriedKeys_;
    bool offlineWait_ = false;
    std::unique_ptr<PlaybackTimer> networkRetryTimer_;
    int networkRetryCount_ = 0;
    bool idleAfterFailure_ = false;
    std::optional<int> quietStopMarker_;
    bool restartRequestedDuringLoad_ = false;
    std::optional<RadioRecovery> pendingRadioRecovery_;
    std::optional<LastRadioRecovery> lastRadioRecovery_;
    bool radioAttemptRunning_ = false;
    QString queueLoadPhase_;
    QSet<QString> completedSidecars_;
    std::optional<QString> songUnderRepair_;
    bool offsetRepairRunning_ = false;
};

} // namespace tarlo
