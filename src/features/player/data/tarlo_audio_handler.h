#pragma once

#include "common/completer.h"
#include "common/serial_lane.h"
#include "database/rules/play_queue_rules.h"
#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/playback_lanes.h"
#include "features/player/data/playback_source_resolver.h"
#include "features/player/data/tarlo_playback_handler.h"
#include "features/player/domain/replay_gain.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace tarlo {

class LibraryDao;
class MatchFlowDao;
class PlayQueueDao;

// The settings the engine reads on every use.
struct PlaybackRuntimeSettings {
    bool gapless = true;
    bool crossfadeEnabled = false;
    bool queueEndStartAgain = true;
    bool matchFlowEnabled = false;
    ReplayGainSettings replayGain;
};

// Album ids in play order and the index of the item among them.
struct ReplayGainPlayOrder {
    QList<std::optional<QString>> albumIds;
    int index = 0;
};

// The album ids of the neighbours a smart ReplayGain decision looked at.
struct SmartAlbumContext {
    std::optional<QString> next;
    std::optional<QString> prev;
    bool operator==(const SmartAlbumContext&) const = default;
};

// The fixed deadlines and waiting windows of the engine.
struct TarloPlaybackTimeouts {
    std::chrono::milliseconds playerOperation{12'000};
    std::chrono::milliseconds progressWindow{8'000};
    bool allowDownloadExtension = true;
    std::chrono::milliseconds stallTimeout{12'000};
    std::chrono::milliseconds bufferingGrace{2'000};
    std::chrono::milliseconds fastSeekGuard{3'000};
    std::chrono::milliseconds deckCommand{4'000};
    std::chrono::milliseconds deckDisposal{4'000};
    std::chrono::milliseconds downloadingLoadCap{45'000};
    std::chrono::milliseconds seekLanding{25'000};
    std::chrono::milliseconds landingSettle{3'000};
    std::chrono::milliseconds selectionStart{8'000};
    std::chrono::milliseconds remoteSourceLoad{60'000};
    std::chrono::milliseconds focusRetryBudget{120'000};
    std::chrono::milliseconds recoveryBudget{600'000};
    std::chrono::milliseconds firstByteStall{60'000};
    std::chrono::milliseconds healthyPlayback{5'000};
    std::chrono::milliseconds restoreLimit{10'000};
};

// The queue-window limits.
struct TarloQueueWindow {
    int windowingThreshold = 256;
    int keepBehind = 32;
    int refillThreshold = 12;
    int releaseBatch = 32;
    int resolveChunk = 64;
    int directInsertLimit = 32;
    int trimSlack = 16;
};

// A list that counts its changes: `revision` on every change,
// `structureRevision` on every change but a quiet replacement.
template <typename T>
class RevisionedList {
public:
    const QList<T>& items() const { return items_; }
    int size() const { return int(items_.size()); }
    bool isEmpty() const { return items_.isEmpty(); }
    const T& operator[](int i) const { return items_[i]; }
    int revision() const { return revision_; }
    int structureRevision() const { return structureRevision_; }

    void append(const T& v) { items_.append(v), bump(); }
    void append(const QList<T>& v) { items_.append(v), bump(); }
    void insert(int i, const T& v) { items_.insert(i, v), bump(); }
    void insert(int i, const QList<T>& v)
    {
        for (int k = 0; k < v.size(); ++k) {
            items_.insert(i + k, v[k]);
        }
        bump();
    }
    void removeAt(int i) { items_.removeAt(i), bump(); }
    void removeRange(int start, int end) { items_.remove(start, end - start), bump(); }
    void move(int from, int to) { items_.move(from, to), bump(); }
    void clear() { items_.clear(), bump(); }
    void assign(const QList<T>& v) { items_ = v, bump(); }
    void set(int i, const T& v) { items_[i] = v, bump(); }
    void replaceQuietly(int i, const T& v)
    {
        items_[i] = v;
        ++revision_;
    }

private:
    void bump()
    {
        ++revision_;
        ++structureRevision_;
    }
    QList<T> items_;
    int revision_ = 0;
    int structureRevision_ = 0;
};

// An entry of the logical queue that has no source on the deck.
struct DeferredQueueEntry {
    QString songId;
    std::optional<SongsTableData> row; // external songs only
    bool operator==(const DeferredQueueEntry&) const = default;
};

// A song ready to go onto a deck.
struct PreparedQueueItem {
    SongsTableData row;
    ResolvedPlaybackSource source;
    PlaybackQueueItem item;
    std::shared_ptr<IndexedAudioSource> audioSource;
};

// (index, item) shown as current while a replacement or an edit settles.
struct TarloQueueReplacementMetadataAnchor {
    int index = 0;
    PlaybackQueueItem item;
};

// The per-selection timing trace.
struct PlaybackStartupTrace {
    int sequence = 0;
    QString songId;
    bool isExternal = false;
    bool awaitingHandler = true;
    qint64 startedAtMs = 0;
    QList<QPair<QString, qint64>> stages;
    std::optional<QString> sourceKind;

    bool has(const QString& stage) const;
};

struct QueueRestorePoint {
    QList<DeferredQueueEntry> head;
    QList<PlaybackQueueItem> window;
    QList<DeferredQueueEntry> tail;
    std::optional<int> windowIndex;
    bool playing = false;
    Micros position{0};
    QStringList missingSongIds;
};

// What the engine is built from.
struct TarloAudioHandlerInputs {
    LibraryDao* libraryDao = nullptr;
    PlayQueueDao* playQueueDao = nullptr;
    MatchFlowDao* matchFlowDao = nullptr;
    PlaybackSourceResolver* sourceResolver = nullptr;
    std::function<PlaybackRuntimeSettings()> readRuntimeSettings;
    std::function<void(std::optional<std::pair<int, QString>>)> onPersonalRadioProgress;
    PlaybackDeckFactory deckFactory;
    // Defaults to the wall clock and Qt timers.
    std::shared_ptr<PlaybackClock> clock;
    // Defaults to a seed drawn from the system.
    std::optional<std::uint32_t> randomSeed;
    // Whether the registered audio back end is the libmpv one.
    bool mpvBackend = true;
    double initialVolume = 1.0;
};

// The playback engine: owns the decks, the play queue and all playback
// state. Everything runs on the UI event loop.
class TarloAudioHandler : public TarloPlaybackHandler {
    Q_OBJECT
public:
    explicit TarloAudioHandler(TarloAudioHandlerInputs inputs, QObject* parent = nullptr);
    ~TarloAudioHandler() override;

    // ---- the handler contract
    QCoro::Task<void> ready() override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> skipToNext() override;
    QCoro::Task<void> skipToPrevious() override;
    QCoro::Task<void> skipToQueueItem(int index) override;
    QCoro::Task<void> setRepeatMode(QString mode) override;
    QCoro::Task<void> setShuffleMode(QString mode) override;
    QCoro::Task<void> replaceQueue(QStringList songIds, ReplaceQueueOptions options) override;
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override;
    QCoro::Task<void> clearQueue() override;
    int markSelectionLoading(QString songId, bool isExternal, SongsTableData row) override;
    bool isSelectionTraceCurrent(int sequence) const override;
    void recordSelectionTraceStep(int sequence, QString stage) override;
    QCoro::Task<void> applySongIdentityAliases(QHash<QString, QString> aliases) override;
    QCoro::Task<void> moveQueueItem(int from, int to) override;
    QCoro::Task<void> removeQueueItemAt(int index) override;
    QCoro::Task<void> playNext(QStringList songIds) override;
    QCoro::Task<void> addToQueue(QStringList songIds, bool expandMatchFlows = true,
                                 std::function<void()> onQueueEditStart = {}) override;
    QCoro::Task<QueueBatchEditResult> insertQueueRuns(QList<QueueInsertRun> runs) override;
    QCoro::Task<QueueBatchEditResult> mergeUpcoming(QList<SongsTableData> rows, int insertIndex,
                                                    std::function<int(int)> random) override;
    QCoro::Task<void> retainCurrentQueueItem(QString songId) override;
    QCoro::Task<void> refreshQueueMetadata() override;
    QCoro::Task<void> setVolume(double volume) override;
    PlaybackSnapshot playbackSnapshot() const override { return lastSnapshot_; }
    PlaybackAdjustments playbackAdjustments() const override { return adjustments_; }
    std::optional<PlaybackQueueItem> currentQueueItem() const override { return mediaItem_; }
    QCoro::Task<void> dispose() override;
    void disposeNow() override;

    // ---- read by tests and diagnostics
    const TarloPlaybackTimeouts& timeouts() const { return timeouts_; }
    const TarloQueueWindow& queueWindow() const { return window_; }
    PlaybackDeck* mainDeck() const { return player_.get(); }
    PlaybackDeck* secondDeck() const { return secondDeck_.get(); }
    const RevisionedList<PlaybackQueueItem>& windowItems() const { return windowItems_; }
    const RevisionedList<DeferredQueueEntry>& deferredHead() const { return deferredHead_; }
    const RevisionedList<DeferredQueueEntry>& deferredTail() const { return deferredTail_; }
    QStringList logicalQueueSongIds();
    TarloSupersedingLane& mainLane() { return mainLane_; }
    int consecutiveSkipCount() const { return consecutiveSkipCount_; }
    int supersededNavigations() const { return navigationSuperseded_; }
    int completedNavigations() const { return navigationCompleted_; }
    int navigationTimeouts() const { return navigationTimeouts_; }
    bool shuffleEnabled() const { return shuffleEnabled_; }
    const std::optional<QStringList>& originalOrder() const { return originalOrder_; }
    LoopMode repeatLoopMode() const { return loopMode_; }
    bool isDisposed() const { return disposed_; }
    int deckReleaseCount() const { return deckReleases_; }
    int disposeRuns() const { return disposeRuns_; }
    const QList<PlaybackStartupTrace>& startupTraceHistory() const { return traceHistory_; }
    const QVariantMap& lastPhase2Metrics() const { return phase2Metrics_; }
    QSet<QString> lockCacheBypassSongIds() const { return lockCacheBypass_; }
    std::optional<bool> shouldPlay() const { return shouldPlay_; }
    int focusRetryAttempts() const { return focusAttempts_; }
    double volume() const { return volume_; }
    const QHash<QString, SmartAlbumContext>& smartAlbumContexts() const { return smartAlbumContexts_; }
    const QString& queueRestoreOutcome() const { return queueRestoreOutcome_; }
    std::optional<int> pendingRestoreIndex() const { return pendingRestoreIndex_; }
    int persistenceOperations() const { return persistenceOperations_; }
    const QHash<QString, int>& persistenceByContext() const { return persistenceByContext_; }

    // ---- queue persistence and restore
    // Completes once the start-up restore (metadata only) has ended.
    QCoro::Task<void> startupQueueRestore();
    // Loads a queue restored as metadata onto the decks, paused at its position.
    QCoro::Task<void> prepareRestoredQueue();
    QCoro::Task<void> flushQueuePersistence();
    QCoro::Task<void> persistQueue(QString reason, bool includePosition = true, bool includeQueueItems = false);

    // ---- ReplayGain and deck volume
    std::optional<ReplayGainDecision> decideReplayGain(const PlaybackQueueItem& item, bool freeze = true,
                                                       const std::shared_ptr<IndexedAudioSource>& heard = {},
                                                       const std::optional<ReplayGainPlayOrder>& playOrder = {},
                                                       const std::shared_ptr<IndexedAudioSource>& source = {});
    QCoro::Task<void> applyReplayGain(bool forceDuringCrossfade = false, bool live = false);
    QCoro::Task<void> sendReplayGainLevels(bool live = false);
    double deckVolumeFor(const std::optional<PlaybackQueueItem>& item);
    double currentDeckVolume();
    QCoro::Task<void> applyDeckVolumes(std::optional<double> level = std::nullopt);
    void attachReplayGainLevel(const PlaybackQueueItem& item, const std::shared_ptr<IndexedAudioSource>& source,
                               const std::optional<ReplayGainPlayOrder>& playOrder, bool record = false);

    // ---- pieces the engine's parts share (public for the tests)
    void publishSnapshot();
    QString canonicalSongId(const QString& id) const;
    PlaybackQueueItem toQueueItem(const SongsTableData& row,
                                  const std::optional<ResolvedPlaybackSource>& source = std::nullopt) const;
    QueueItemExtras queueItemExtras(const SongsTableData& row,
                                    const std::optional<ResolvedPlaybackSource>& source = std::nullopt) const;
    DeferredQueueEntry entryForItem(const PlaybackQueueItem& item) const;
    static DeferredQueueEntry entryForRow(const SongsTableData& row);
    QCoro::Task<QList<std::optional<SongsTableData>>> loadSongRows(QList<DeferredQueueEntry> entries);
    void rememberSongRow(const SongsTableData& row);
    bool playerMatchesQueue(const PlaybackDeck& deck) const;
    static Micros positionOffsetOf(const std::optional<PlaybackQueueItem>& item);
    QCoro::Task<PreparedQueueItem> prepareSongSource(SongsTableData row, bool preferLockCaching,
                                                     OptMicros transcodeOffset = std::nullopt,
                                                     bool fastSeekBridge = false);
    QCoro::Task<std::optional<PreparedQueueItem>> prepareQueueFillItem(SongsTableData row,
                                                                       std::function<void()> retryLater = {});
    static std::shared_ptr<IndexedAudioSource> toAudioSource(const ResolvedPlaybackSource& source,
                                                             const PlaybackQueueItem& item);
    struct PlayerOperationOptions {
        std::optional<std::chrono::milliseconds> timeout;
        std::optional<QString> songId;
        bool extendWhileDownloading = false;
        bool fixedLoadDeadline = false;
        bool reloadQueueOnTimeout = false;
        bool cancelAfterSuccess = true;
    };
    QCoro::Task<void> runPlayerOperation(std::function<QCoro::Task<void>()> operation, int generation,
                                         QString label, PlayerOperationOptions options);
    // Runs an edit on the main lane in order (see the queue-edit runner).
    QCoro::Task<void> runQueueEdit(LaneAction action, bool prepareSources = true);

    struct CurrentEntry {
        std::optional<PlaybackQueueItem> item;
        std::optional<int> index;
    };
    CurrentEntry currentEntry();

private:
    friend class TarloAudioHandlerTestAccess;

    // lifecycle
    QCoro::Task<void> startup();
    QCoro::Task<void> teardown();
    QCoro::Task<void> releaseDecks();
    QCoro::Task<void> awaitReady();

    // published state (12.103, 12.104)
    std::optional<int> absoluteIndex(std::optional<int> windowIndex) const;
    Micros currentPosition() const;
    bool shownPlayState() const;
    bool desiredPlayState() const;
    Micros durationOf(const std::optional<PlaybackQueueItem>& item) const;
    void setMediaItem(const std::optional<PlaybackQueueItem>& item);
    void publishMediaQueue();
    void bindDeckStreams();
    void cancelDeckSubscriptions();
    void onDeckPlaybackEvent(PlaybackDeck* deck, const PlaybackEvent& event);
    void onDeckIndex(PlaybackDeck* deck, std::optional<int> index);
    void onDeckDiscontinuity(PlaybackDeck* deck, const PositionDiscontinuity& d);
    void onDeckPosition(PlaybackDeck* deck, Micros position);
    void onIndexEvent(bool indexEvent);
    void accountProgress(PlaybackDeck* deck);
    void resetIndexEventRecord();
    bool anchorMatchesDeck(const std::optional<TarloQueueReplacementMetadataAnchor>& anchor) const;

    // queue model (12.112)
    int logicalLength() const;
    QList<DeferredQueueEntry> logicalEntries() const;
    std::optional<int> currentLogicalIndex();
    void applyQueueChange(const QString& label);
    void reportDroppedSongs(const QStringList& ids, QueueDropReason reason);
    bool deckReachedLoadingSong() const;
    bool holdDeckOnLoadingSong() const { return false; }

    // loading (12.105 - 12.108)
    QCoro::Task<void> guardUserSelection(std::optional<QString> songId, std::function<QCoro::Task<void>()> action,
                                         std::optional<QString> title);
    QCoro::Task<std::optional<QString>> titleOf(QString songId, std::optional<QString> title);
    QCoro::Task<void> loadQueueIds(QStringList ids, bool autoPlay, bool expandMatchFlows, bool isRetry,
                                   int startIndex, std::optional<QStringList> originalOrder);
    QCoro::Task<void> loadQueueRows(QList<SongsTableData> rows, bool autoPlay, bool expandMatchFlows, bool isRetry,
                                    std::optional<QStringList> originalOrder, int startIndex);
    int prepareQueueReplacement(const QStringList& ids, bool autoPlay, bool isRetry, bool hasOriginalOrder,
                                int startIndex, std::optional<QList<SongsTableData>> suppliedRows);
    void resetShuffleAndRepeat(bool isRetry, std::optional<QStringList> originalOrder);
    using RowsLoader = std::function<QCoro::Task<std::pair<QList<SongsTableData>, int>>()>;
    using RetryAction = std::function<QCoro::Task<void>(bool autoPlay, int startIndex)>;
    QCoro::Task<void> enqueueQueueLoad(bool autoPlay, QString label, RetryAction retry, RowsLoader loader,
                                       QStringList ids, int startIndex, bool clearEmptyRows);
    QCoro::Task<void> loadWork(OperationToken token, int generation, bool autoPlay, QString label,
                               RetryAction retry, RowsLoader loader, QStringList requestedIds);
    int beginQueueLoad(bool isLoading = false, std::optional<QString> loadingSongId = std::nullopt,
                       bool navigation = false, std::optional<QStringList> pendingIds = std::nullopt);
    void finishQueueLoad(int generation, bool failed = false, std::optional<QString> loadingSongId = std::nullopt);
    void throwIfSuperseded(const OperationToken& token, int generation) const;
    static int mapStartIndex(const QStringList& ids, int startIndex, const QList<SongsTableData>& rows);
    void startStartupTrace(const QString& songId, bool isExternal);
    void acceptStartupTrace(const QString& songId, bool isExternal);
    void markTrace(const QString& stage, bool once = false);
    void supersedeStartupTrace();
    QCoro::Task<std::optional<PreparedQueueItem>> loadSelectedSong(bool autoPlay, int generation,
                                                                   QList<SongsTableData> rows, int selected,
                                                                   OperationToken token, Micros initialPosition,
                                                                   bool holdPlayback = false);
    QCoro::Task<void> applyActiveQueue(IndexedSourceList sources, int generation, int initialIndex,
                                       Micros initialPosition, bool preload, std::optional<QString> songId,
                                       std::optional<std::chrono::milliseconds> timeout,
                                       std::optional<OperationToken> token);
    QCoro::Task<void> clearQueueOnDecks(bool deleteSavedQueue, int generation = 0);
    std::chrono::milliseconds sourceApplyTimeout(const PreparedQueueItem& prepared) const;
    void resetQueueWindow();
    QCoro::Task<void> loadRemainingQueue(bool windowed, int generation, bool persist, QList<SongsTableData> rows,
                                         int selected, PreparedQueueItem selectedItem, OperationToken token);
    QCoro::Task<void> clearInactiveDeck(int generation, QString songId);
    QCoro::Task<int> fillQueueBatch(std::function<QCoro::Task<void>(IndexedSourceList)> insert,
                                    QList<SongsTableData> batch, int firstIndex, int generation, QString label,
                                    std::map<int, PreparedQueueItem>* prepared, QStringList* skipped,
                                    OperationToken token);
    struct ResolvedEntries {
        QList<std::optional<int>> offsets;
        QList<PreparedQueueItem> prepared;
    };
    QCoro::Task<ResolvedEntries> resolveDeferredEntries(QList<std::optional<SongsTableData>> rows,
                                                        std::function<void(int)> onRetryLater,
                                                        std::optional<OperationToken> token);
    QCoro::Task<void> replaceQueueAtOnce(QList<SongsTableData> rows, bool autoPlay, bool persist, int startIndex,
                                         std::optional<OperationToken> token);
    QCoro::Task<void> recoverPlayers(int generation, QString label);
    QCoro::Task<void> recoverQueue(std::optional<int> index, bool playing, Micros position);
    QCoro::Task<void> reloadDecksAt(std::optional<int> index, bool playing, Micros position);
    void restoreQueuePoint(const QueueRestorePoint& point);

    // persistence and restore
    QCoro::Task<void> runOnPersistenceLane(std::function<QCoro::Task<void>()> work, QString reason);
    QCoro::Task<void> runStartupQueueRestore();
    QCoro::Task<void> restoreSavedQueue();
    QCoro::Task<void> restoreQueueMetadata(int generation);
    void armPositionPersistTimer();
    QCoro::Task<void> persistQueueSelection(QString label, QStringList ids, int currentIndex, int generation);
    QCoro::Task<void> persistWholeQueue(QString label);
    void schedulePersistence(const QString& reason);
    void scheduleQueuePersistence(const QString& reason);
    RepeatMode persistedRepeatMode() const;
    ShuffleMode persistedShuffleMode() const;

    // transport (12.109)
    int prepareTransport(bool preserveSeek, std::optional<bool> shouldPlay);
    QCoro::Task<void> playWithFocus(bool lastFocusAttempt = false);

    // navigation (12.110)
    QCoro::Task<void> skip(bool next);
    QCoro::Task<void> playFromIndex(int index);
    void navigateTo(PlaybackNavigationDecision decision, QString reason, QStringList ids, bool desiredPlaying);
    QCoro::Task<void> navigationWork(OperationToken token, PlaybackNavigationDecision decision, QString reason,
                                     QStringList ids, bool desiredPlaying, int transportGeneration,
                                     int loadGeneration, std::optional<QList<SongsTableData>> preparedRows);
    QCoro::Task<void> seekToIndexAndWait(int windowIndex);
    std::optional<int> findNear(const QStringList& ids, const QString& id, int index) const;
    void failNavigation(const std::optional<QueueRestorePoint>& point, int decisionGeneration,
                        const QString& targetId, const QString& error);

    // shuffle and repeat (12.111)
    QCoro::Task<bool> applyQueueOrder(QList<DeferredQueueEntry> order, int oldCurrent, int newCurrent,
                                      OperationToken token);
    QCoro::Task<void> startNextShufflePass(bool shouldPlay);
    QCoro::Task<void> advanceShuffle(bool shouldPlay);
    bool isLastOfShufflePass();

    // queue window (12.114)
    void windowUpkeep();
    bool shouldReleaseTail() const;
    bool shouldTrimPlayed() const;
    QCoro::Task<QList<std::optional<int>>> releaseDeferredTail(int count, std::optional<OperationToken> token);
    QCoro::Task<void> releasePlayedSongs(int count, std::optional<OperationToken> token);
    QCoro::Task<void> trimPlayedSongs(OperationToken token);
    QCoro::Task<void> deferWindowFrom(int index);
    QCoro::Task<QList<PreparedQueueItem>> insertPreparedItems(QList<PreparedQueueItem> items, int at, QString label);
    QCoro::Task<void> removeDeckRange(int start, int end, int generation, QString label);
    QCoro::Task<void> editDecks(QString label, std::function<QCoro::Task<void>(PlaybackDeck&)> edit,
                                QString songId, std::function<bool(PlaybackDeck&)> mirror = {});
    void anchorCurrentItem(const std::function<std::optional<int>(int)>& map);
    QCoro::Task<void> applyLoopMode();
    LoopMode deckLoopMode() const;

    // queue editing (12.115)
    QCoro::Task<void> startQueueFromSongIds(QStringList ids, OperationToken token);
    QCoro::Task<QStringList> expandIds(QStringList ids, bool expand);
    QCoro::Task<void> resumeAfterCompletedInsert(int at, bool wasCompleted, bool wasPlaying);

    TarloAudioHandlerInputs inputs_;
    std::shared_ptr<PlaybackClock> clock_;
    TarloPlaybackTimeouts timeouts_;
    TarloQueueWindow window_;
    std::mt19937 random_;

    std::unique_ptr<PlaybackDeck> player_;
    std::unique_ptr<PlaybackDeck> secondDeck_;
    QList<QMetaObject::Connection> deckConnections_;
    std::vector<std::unique_ptr<PositionStream>> positionStreams_;
    std::vector<std::unique_ptr<PlaybackDeck>> retiredDecks_;

    // queue
    RevisionedList<DeferredQueueEntry> deferredHead_;
    RevisionedList<PlaybackQueueItem> windowItems_;
    RevisionedList<DeferredQueueEntry> deferredTail_;
    QHash<QString, SongsTableData> knownSongRows_;
    QHash<QString, QString> aliases_;
    QSet<QString> lockCacheBypass_;
    QStringList logicalIdsMemo_;
    int memoRevisions_[3] = {-1, -1, -1};

    // transport, shuffle, repeat
    LoopMode loopMode_ = LoopMode::off;
    bool shuffleEnabled_ = false;
    std::optional<QStringList> originalOrder_;
    std::optional<bool> shouldPlay_;
    bool endReached_ = false;
    int transportGeneration_ = 0;
    int userCommandCount_ = 0;
    std::optional<int> focusRetryGeneration_;
    std::optional<qint64> firstFocusDenialMs_;
    int focusAttempts_ = 0;
    std::unique_ptr<PlaybackTimer> focusRetryTimer_;
    std::optional<Completer<Unit>> nextPass_;

    // loading
    int loadGenerationCounter_ = 0;
    int loadGeneration_ = 0;
    bool isLoading_ = false;
    std::optional<QString> loadingSongId_;
    std::optional<QStringList> pendingLogicalIds_;
    std::optional<QList<SongsTableData>> suppliedRows_;
    std::optional<TarloQueueReplacementMetadataAnchor> anchor_;
    std::optional<TarloQueueReplacementMetadataAnchor> editAnchor_;
    std::optional<int> editAnchorDeckIndex_;
    std::optional<QString> failedSongId_;
    std::optional<QString> startedSongId_;
    std::optional<QString> expectedSongId_;
    std::optional<QString> notStartedReason_;
    bool activeApplied_ = false;
    int applyDepth_ = 0;
    std::shared_ptr<IndexedAudioSource> loadStartDeckSource_;
    int consecutiveSkipCount_ = 0;
    std::optional<PlaybackStartupTrace> trace_;
    int traceCounter_ = 0;
    QList<PlaybackStartupTrace> traceHistory_;
    QVariantMap phase2Metrics_;
    int playerOperations_ = 0;

    // navigation
    PlaybackNavigationIntent intent_;
    std::optional<int> navigationInFlight_;
    int navigationSuperseded_ = 0;
    int navigationCompleted_ = 0;
    int navigationTimeouts_ = 0;
    int cueCounter_ = 0;
    std::optional<std::pair<int, int>> restartMarker_;

    // queue window
    int releaseFailures_ = 0;
    std::optional<qint64> releaseRetryNotBeforeMs_;
    std::unique_ptr<PlaybackTimer> releaseRetryTimer_;
    int tailReleases_ = 0;
    int tailReleasedSongs_ = 0;
    int tailDroppedSongs_ = 0;
    int nativeMoves_ = 0;
    std::optional<Completer<Unit>> pendingMetadataRefresh_;

    // index-event record
    struct IndexEventRecord {
        int index;
        PlaybackQueueItem item;
        Micros updatePosition;
        std::shared_ptr<IndexedAudioSource> source;
        QDateTime updateTime;
    };
    std::optional<IndexEventRecord> indexEvent_;
    std::optional<QDateTime> indexEventStamp_;
    std::optional<ProcessingState> lastDeckState_;
    // The healthy-playback measure.
    std::optional<Micros> lastUpdatePosition_;
    std::optional<QString> trackedSongId_;
    std::optional<int> trackedDeckIndex_;
    Micros healthyPlayTime_{0};

    // published state
    PlaybackSnapshot lastSnapshot_;
    int snapshotsPublished_ = 0;
    PlaybackAdjustments adjustments_;
    std::optional<PlaybackQueueItem> mediaItem_;
    QList<PlaybackQueueItem> mediaQueue_;
    double volume_ = 1.0;

    // ReplayGain
    SmartAlbumContext smartAlbumContext(const PlaybackQueueItem& item, bool freeze,
                                        const std::shared_ptr<IndexedAudioSource>& heard,
                                        const std::optional<ReplayGainPlayOrder>& playOrder,
                                        const std::shared_ptr<IndexedAudioSource>& source);
    std::optional<SmartAlbumContext> sourceAlbumContext(const std::shared_ptr<IndexedAudioSource>& source);
    QCoro::Task<void> sendDeckReplayGainLevels(PlaybackDeck* deck, bool live);
    bool limiterSupported() const;
    void applyReplayGainDetached(const QString& why);
    bool owedLiveReplayGain_ = false;
    QHash<QString, SmartAlbumContext> smartAlbumContexts_;
    std::vector<std::pair<std::weak_ptr<IndexedAudioSource>, SmartAlbumContext>> sourceAlbumContexts_;

    // lanes
    TarloSupersedingLane mainLane_;
    TarloSupersedingLane seekLane_;
    SerialLane serializationLane_;
    SerialLane persistenceLane_;
    QSet<int> deferredEditIds_;
    int editCounter_ = 0;
    std::unique_ptr<PlaybackTimer> persistDebounce_;
    std::optional<QString> persistReason_;
    std::unique_ptr<PlaybackTimer> queuePersistDebounce_;
    std::optional<QString> queuePersistReason_;
    std::optional<qint64> queuePersistFirstMs_;

    // persistence and restore
    std::unique_ptr<PlaybackTimer> positionPersistTimer_;
    std::optional<int> pendingRestoreIndex_;
    Micros pendingRestorePosition_{0};
    QList<SongsTableData> restoredRows_;
    LoopMode restoredLoopMode_ = LoopMode::off;
    QString queueRestoreOutcome_ = QStringLiteral("not_attempted");
    std::optional<Completer<Unit>> startupRestore_;
    // Commands that set or change the queue; a start-up restore never
    // overrides one that came first.
    int queueCommands_ = 0;
    int persistenceOperations_ = 0;
    qint64 persistenceRunMs_ = 0;
    QHash<QString, int> persistenceByContext_;
    QList<QVariantMap> slowPersistence_;

    // lifecycle
    std::optional<Completer<Unit>> ready_;
    std::optional<Completer<Unit>> disposeMemo_;
    std::optional<Completer<Unit>> releaseMemo_;
    bool disposed_ = false;
    int deckReleases_ = 0;
    int disposeRuns_ = 0;
};

} // namespace tarlo
