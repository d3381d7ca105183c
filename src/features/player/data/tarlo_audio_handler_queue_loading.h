#pragma once

#include "audio/player/audio_source.h"
#include "common/completer.h"
#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/player/data/playback_source_resolver.h"
#include "features/player/data/tarlo_audio_handler_seek_preview.h"
#include "features/player/data/tarlo_playback_lanes.h"
#include "features/player/data/tarlo_playback_rules.h"
#include "features/player/data/tarlo_queue_window.h"
#include "features/player/domain/playback_types.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class LibraryDao;
class PlaybackClock;
class PlaybackDeck;

// How the selected song of a load starts when a rebuild hands it in.
struct SelectedSongStart {
    std::optional<PreparedQueueItem> preparedStart;
    OptMicros transcodeOffset;
    bool fastSeekBridge = false;
    bool preferLockCaching = true;
    std::function<bool()> isStillWanted;
    // Set when `rows` holds only the song and the neighbours its ReplayGain
    // decision reads (the whole queue still being read): its place in the
    // whole queue.
    std::optional<int> queueIndex;
};

// What a queue load needs to start its song before all rows are read: the
// ids that have rows (the rows' order), the song's place among them, and the
// rows of the song and of the neighbours its ReplayGain decision reads.
struct QueueLoadHead {
    QStringList rowIds;
    int start = 0;
    QList<SongsTableData> around;
    int aroundIndex = 0;
};

// (index, item) shown as current while a replacement or an edit settles.
struct TarloQueueReplacementMetadataAnchor {
    int index = 0;
    PlaybackQueueItem item;
};

// Why the last attempt of a user selection did not start it.
enum class LoadNotStartedReason { notStarted, superseded, cancelled, timeout };

// The word logged for the reason; a time-out names its operation after it.
QString loadNotStartedReasonText(LoadNotStartedReason reason, const QString& operation = {});

// How a call of a deck is bounded while a load waits on it.
struct PlayerOperationOptions {
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<QString> songId;
    bool extendWhileDownloading = false;
    bool fixedLoadDeadline = false;
    bool reloadQueueOnTimeout = false;
    bool cancelAfterSuccess = true;
    // The deck the call runs on, kept busy until the call has ended;
    // none: the main deck.
    PlaybackDeck* deck = nullptr;
};

// The loading state: the queue-load generation, the song being loaded, the
// logical ids still being placed and the rows a load was given, the anchors
// shown while a load or an edit settles, what became of the user's
// selection, the active-queue apply in progress, the sidecar start, the run
// of skipped songs and the figures of the last queue fill. It turns rows
// into queue items and playable sources, and bounds the deck calls a load
// waits on. A QObject only for the QPointer guards of its waits.
class QueueLoading : public QObject {
public:
    struct Deps {
        PlaybackClock& clock;
        const TarloPlaybackTimeouts& timeouts;
        const TarloQueueWindow& limits;
        LibraryDao* libraryDao = nullptr;
        PlaybackSourceResolver* sourceResolver = nullptr;
        // Whether the decks carry ReplayGain levels of their own (libmpv).
        bool mpvBackend = true;
        RequiredHook<bool()> isDisposed;
        RequiredHook<QString(const QString&)> canonicalSongId;
        // ---- the user's selection
        RequiredHook<int()> countUserCommand;
        RequiredHook<int()> userCommandCount;
        RequiredHook<void(QString songId, std::optional<QString> title)> selectionDropped;
        // ---- source resolution
        // Every source waits for the start-up eviction.
        RequiredHook<QCoro::Task<void>()> startupCacheMaintenance;
        RequiredHook<bool(const QString& songId)> tracing;
        RequiredHook<void(const QString& stage, bool once)> markTrace;
        RequiredHook<void(const QString& kind)> setTraceSourceKind;
        RequiredHook<bool(const QString& songId)> bypassesLockCaching;
        RequiredHook<void(const QString& songId, const QString& reason)> bypassLockCaching;
        RequiredHook<void(const SongsTableData&, const QUrl&)> registerSidecarSource;
        RequiredHook<void(const SongsTableData&)> rememberSongRow;
        // The seek preview's download when it fits the source; null otherwise.
        RequiredHook<std::shared_ptr<IndexedAudioSource>(const SongsTableData&, const ResolvedPlaybackSource&,
                                                         const PlaybackQueueItem&)>
            claimSeekPreview;
        RequiredHook<void(const PlaybackQueueItem&, const std::shared_ptr<IndexedAudioSource>&)> attachReplayGainLevel;
        // ---- bounded deck calls
        RequiredHook<void()> countPlayerOperation;
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<bool(const PlaybackDeck*)> deckOverdue;
        RequiredHook<void(PlaybackDeck*, Completer<Unit>)> holdDeckUntil;
        RequiredHook<void(PlaybackDeck*, Completer<Unit>)> markDeckOverdue;
        RequiredHook<bool()> radioStationSet;
        // What the sidecar download of the song holds so far.
        RequiredHook<std::optional<qint64>(const QString& songId)> sidecarBytes;
        // Nothing else waits on the main lane but, at most, a seek into the song.
        RequiredHook<bool(const QString& songId)> loadRunsAlone;
        RequiredHook<QCoro::Task<void>(int generation, QString label, std::optional<QString> songId)> recoverPlayers;
        RequiredHook<QCoro::Task<void>(std::optional<int> index, bool playing, Micros position)> recoverQueue;
        // ---- the selected song
        // Both decks emptied; the saved queue deleted as well when asked.
        RequiredHook<QCoro::Task<void>(bool deleteSavedQueue)> clearQueueOnDecks;
        RequiredHook<PlaybackDeck*()> secondDeck;
        RequiredHook<void(const std::optional<PlaybackQueueItem>&)> setMediaItem;
        RequiredHook<void(const PreparedQueueItem&, const QList<SongsTableData>& rows, int index)> stampReplayGainStart;
        // The window and its deferred entries emptied.
        RequiredHook<void()> resetQueueWindow;
        RequiredHook<void()> forgetCompletedSidecars;
        RequiredHook<void()> clearPendingRestore;
        // The window holds just the item.
        RequiredHook<void(const PlaybackQueueItem&)> showOnlyInWindow;
        RequiredHook<void(QList<PlaybackQueueItem>)> assignWindow;
        // What plays gaplessly now.
        RequiredHook<bool()> gapless;
        // A quiet stop or the rebuild of a cut stream holds the deck.
        RequiredHook<bool()> recoveryDecidesPlay;
        RequiredHook<std::optional<bool>()> shouldPlay;
        // A stream that did not open goes to the recovery ladder; false when
        // the ladder does not take it.
        RequiredHook<bool(bool streamOnDeck, const QString& songId)> handOverUnopenedStream;
        RequiredHook<SeekHandle()> pendingSeek;
        RequiredHook<QCoro::Task<bool>(Micros target, SeekHandle, OperationToken)> canSeekInPlace;
        RequiredHook<QCoro::Task<void>()> playWithFocus;
        // Within a deck command's deadline; TimeoutException past it.
        RequiredHook<QCoro::Task<void>(QString label)> pauseMainDeck;
        // ---- the load's entry and end
        RequiredHook<QCoro::Task<void>()> awaitReady;
        RequiredHook<TarloSupersedingLane&()> mainLane;
        RequiredHook<void(int index)> beginNavigationIntent;
        // A new queue-load generation for the engine (see its beginQueueLoad).
        RequiredHook<int(bool loading, std::optional<QString> songId, bool navigation,
                         std::optional<QStringList> pendingIds)>
            beginQueueLoad;
        RequiredHook<void(int generation, bool failed, std::optional<QString> songId)> finishQueueLoad;
        // Both decks emptied and the saved queue deleted, under the generation.
        RequiredHook<QCoro::Task<void>(int generation)> clearQueueAndSavedQueue;
        // The station stops and the decks' speed and pitch follow.
        RequiredHook<QCoro::Task<void>()> leaveRadio;
        RequiredHook<QCoro::Task<void>(QString label, QStringList ids, int currentIndex, int generation)>
            persistQueueSelection;
        // ---- a load that timed out
        RequiredHook<const RevisionedList<PlaybackQueueItem>&()> windowItems;
        RequiredHook<void()> clearWindow;
        RequiredHook<QStringList()> logicalQueueSongIds;
        RequiredHook<void(const QueueRestorePoint&)> restoreQueuePoint;
        // Play or a seek reloads the song.
        RequiredHook<void()> idleAfterFailure;
        RequiredHook<void()> resetHealthyPlay;
        // ---- the active queue and the fill
        // A new apply: no failed idle state, no restart asked during the load.
        RequiredHook<void()> clearRecoveryBeforeApply;
        RequiredHook<QCoro::Task<void>()> applyDeckVolumes;
        RequiredHook<QCoro::Task<void>(int generation, QString songId)> clearInactiveDeck;
        // The filled queue as head, window and tail.
        RequiredHook<void(QList<DeferredQueueEntry> head, QList<PlaybackQueueItem> window,
                          QList<DeferredQueueEntry> tail)>
            placeLoadedQueue;
        RequiredHook<void()> publishMediaQueue;
        RequiredHook<void()> publishSnapshot;
        RequiredHook<QCoro::Task<void>()> applyLoopMode;
        RequiredHook<QCoro::Task<void>(QString reason, std::function<void()> onSaveStart)> persistWholeQueue;
    };

    explicit QueueLoading(Deps deps);

    // ---- rows to queue items and sources
    PlaybackQueueItem toQueueItem(const SongsTableData& row,
                                  const std::optional<ResolvedPlaybackSource>& source = std::nullopt) const;
    QueueItemExtras queueItemExtras(const SongsTableData& row,
                                    const std::optional<ResolvedPlaybackSource>& source = std::nullopt) const;
    // The rows of deferred entries, read where an entry has none; none where
    // the library no longer has the song.
    QCoro::Task<QList<std::optional<SongsTableData>>> loadSongRows(QList<DeferredQueueEntry> entries);
    static std::shared_ptr<IndexedAudioSource> toAudioSource(const ResolvedPlaybackSource& source,
                                                             const PlaybackQueueItem& item);
    QCoro::Task<PreparedQueueItem> prepareSongSource(SongsTableData row, bool preferLockCaching,
                                                     OptMicros transcodeOffset = std::nullopt,
                                                     bool fastSeekBridge = false);
    // A queue fill's source: lock-cached first, then streamed; none when it
    // cannot play (`retryLater` is told when it may later).
    QCoro::Task<std::optional<PreparedQueueItem>> prepareQueueFillItem(SongsTableData row,
                                                                       std::function<void()> retryLater = {});
    // Every row's source, in chunks prepared side by side; the first failure fails the call.
    QCoro::Task<QList<PreparedQueueItem>> prepareSources(QList<SongsTableData> rows, bool preferLockCaching);
    QCoro::Task<ResolvedQueueEntries> resolveDeferredEntries(QList<std::optional<SongsTableData>> rows,
                                                             std::function<void(int)> onRetryLater,
                                                             std::optional<OperationToken> token);

    // ---- the steps of a load
    using RowsLoader = std::function<QCoro::Task<std::pair<QList<SongsTableData>, int>>()>;
    using RetryAction = std::function<QCoro::Task<void>(bool autoPlay, int startIndex)>;
    using HeadLoader = std::function<QCoro::Task<std::optional<QueueLoadHead>>()>;
    // A queue load on the main lane: its rows read (the selected song first
    // when a head loader is given), the song started, the rest filled in; a
    // time-out retries from the next song once `retry` is given.
    QCoro::Task<void> enqueueQueueLoad(bool autoPlay, QString label, RetryAction retry, RowsLoader loader,
                                       QStringList ids, int startIndex, bool clearEmptyRows, HeadLoader head = {});
    // The load's generation is no longer current, its token was cancelled or
    // the engine has gone: OperationCancelledException.
    void throwIfSuperseded(const OperationToken& token, int generation) const;
    // Runs the user's selection again once when it did not start; past the
    // selection deadline the selection is reported dropped.
    QCoro::Task<void> guardUserSelection(std::optional<QString> songId, std::function<QCoro::Task<void>()> action,
                                         std::optional<QString> title);
    // Nothing when the song cannot start ahead of the rows (a queue under two
    // songs, a deck without ReplayGain levels of its own, a library change
    // between the reads).
    QCoro::Task<std::optional<QueueLoadHead>> readQueueLoadHead(QStringList ids, int startIndex);
    std::chrono::milliseconds sourceApplyTimeout(const PreparedQueueItem& prepared) const;
    // The selected song on the main deck alone, started or paused as the
    // transport wants; none for an empty queue.
    QCoro::Task<std::optional<PreparedQueueItem>> loadSelectedSong(bool autoPlay, int generation,
                                                                   QList<SongsTableData> rows, int selected,
                                                                   OperationToken token, Micros initialPosition,
                                                                   bool holdPlayback = false,
                                                                   SelectedSongStart start = {});
    QCoro::Task<void> applyActiveQueue(IndexedSourceList sources, int generation, int initialIndex,
                                       Micros initialPosition, bool preload, std::optional<QString> songId,
                                       std::optional<std::chrono::milliseconds> timeout,
                                       std::optional<OperationToken> token, bool startWithLoad = false);
    // The whole queue's sources prepared and applied in one step (no
    // window): a restore's queue, a queue started from song ids.
    QCoro::Task<void> replaceQueueAtOnce(QList<SongsTableData> rows, bool autoPlay, bool persist, int startIndex,
                                         std::optional<OperationToken> token, Micros initialPosition = Micros(0),
                                         bool forcePreloadWhenPaused = false, bool preloadWhenPaused = true);
    // The rest of the queue around the selected song, in batches; a long
    // queue keeps only the window on the decks.
    QCoro::Task<void> loadRemainingQueue(bool windowed, int generation, bool persist, QList<SongsTableData> rows,
                                         int selected, PreparedQueueItem selectedItem, OperationToken token);

    // ---- a deck call a load waits on, within its deadline; a time-out
    // rebuilds the decks (and with the option reloads the queue) and throws
    // PlaybackLoadTimeoutException
    QCoro::Task<void> runPlayerOperation(std::function<QCoro::Task<void>()> operation, int generation,
                                         QString label, PlayerOperationOptions options);

    // ---- the queue-load generation
    int generation() const { return generation_; }
    // A new load owns the queue from now on.
    int nextGeneration() { return generation_ = ++generationCounter_; }
    // A restore takes the queue under a generation it was handed.
    void adoptGeneration(int generation) { generation_ = generation; }

    // ---- the load in progress
    bool isLoading() const { return loading_; }
    void setLoading(bool loading) { loading_ = loading; }
    const std::optional<QString>& loadingSongId() const { return loadingSongId_; }
    void setLoadingSongId(std::optional<QString> songId) { loadingSongId_ = std::move(songId); }
    void clearLoadingSongId() { loadingSongId_.reset(); }
    // The whole queue's ids while its rows are still being placed.
    const std::optional<QStringList>& pendingIds() const { return pendingIds_; }
    void setPendingIds(std::optional<QStringList> ids) { pendingIds_ = std::move(ids); }
    void clearPendingIds() { pendingIds_.reset(); }
    const std::optional<QList<SongsTableData>>& suppliedRows() const { return suppliedRows_; }
    void setSuppliedRows(std::optional<QList<SongsTableData>> rows) { suppliedRows_ = std::move(rows); }
    void clearSuppliedRows() { suppliedRows_.reset(); }
    const std::optional<QString>& failedSongId() const { return failedSongId_; }
    void setFailedSongId(std::optional<QString> songId) { failedSongId_ = std::move(songId); }
    void clearFailedSongId() { failedSongId_.reset(); }

    // ---- what is shown as current while a load or an edit settles
    const std::optional<TarloQueueReplacementMetadataAnchor>& anchor() const { return anchor_; }
    void setAnchor(TarloQueueReplacementMetadataAnchor anchor) { anchor_ = std::move(anchor); }
    void clearAnchor() { anchor_.reset(); }
    const std::optional<TarloQueueReplacementMetadataAnchor>& editAnchor() const { return editAnchor_; }
    void setEditAnchor(TarloQueueReplacementMetadataAnchor anchor) { editAnchor_ = std::move(anchor); }
    void clearEditAnchor() { editAnchor_.reset(); }
    const std::optional<int>& editAnchorDeckIndex() const { return editAnchorDeckIndex_; }
    void setEditAnchorDeckIndex(std::optional<int> index) { editAnchorDeckIndex_ = index; }
    void clearEditAnchorDeckIndex() { editAnchorDeckIndex_.reset(); }

    // ---- what became of the user's selection
    // A new attempt: nothing expected, started or missed yet.
    void resetSelectionOutcome();
    const std::optional<QString>& expectedSongId() const { return expectedSongId_; }
    void setExpectedSongId(const QString& songId) { expectedSongId_ = songId; }
    const std::optional<QString>& startedSongId() const { return startedSongId_; }
    void setStartedSongId(const QString& songId) { startedSongId_ = songId; }
    void setNotStarted(LoadNotStartedReason reason) { notStartedReason_ = reason, timedOutOperation_.clear(); }
    void setTimedOut(const QString& operation)
    {
        notStartedReason_ = LoadNotStartedReason::timeout, timedOutOperation_ = operation;
    }
    // "notStarted" when no reason was given.
    QString notStartedReasonText() const;

    // ---- the active-queue apply
    bool activeApplied() const { return activeApplied_; }
    void setActiveApplied(bool applied) { activeApplied_ = applied; }
    bool applying() const { return applyDepth_ > 0; }
    void enterApply() { ++applyDepth_; }
    void leaveApply() { --applyDepth_; }
    // What the main deck played when the load began.
    const std::shared_ptr<IndexedAudioSource>& loadStartDeckSource() const { return loadStartDeckSource_; }
    void setLoadStartDeckSource(std::shared_ptr<IndexedAudioSource> source) { loadStartDeckSource_ = std::move(source); }
    void clearLoadStartDeckSource() { loadStartDeckSource_.reset(); }
    // The main deck plays the song being loaded: the apply has ended, or the
    // deck moved off what it played when the load began onto that song.
    bool deckReachedLoadingSong(const PlaybackDeck& mainDeck) const;

    // ---- a navigation whose target plays from its rolling file; kept only
    // while a load runs
    bool sidecarStart() const { return sidecarStart_; }
    void raiseSidecarStart() { sidecarStart_ = true; }
    // Lowers the flag; true when it was raised.
    bool takeSidecarStart() { return std::exchange(sidecarStart_, false); }

    // ---- songs skipped in a row after failing to load
    int consecutiveSkipCount() const { return consecutiveSkipCount_; }
    void countSkip() { ++consecutiveSkipCount_; }
    void resetSkipCount() { consecutiveSkipCount_ = 0; }

    // ---- the figures of the last queue fill
    const QVariantMap& fillMetrics() const { return fillMetrics_; }
    void beginFillMetrics(int requested);
    void noteFillMetric(const QString& key, const QVariant& value) { fillMetrics_.insert(key, value); }
    void addFillResolveMs(qint64 ms) { fillResolveMs_ += ms; }
    void countFillBatch() { ++fillBatches_; }
    void addFillNativeMs(qint64 ms) { fillNativeMs_ += ms; }
    // The batches' totals, with the time the whole fill took to apply.
    void noteFillTotals(qint64 applyMs);

private:
    QCoro::Task<void> loadWork(OperationToken token, int generation, bool autoPlay, QString label,
                               RetryAction retry, RowsLoader loader, QStringList requestedIds, HeadLoader head);
    QCoro::Task<std::optional<QString>> titleOf(QString songId, std::optional<QString> title);
    QCoro::Task<int> fillQueueBatch(std::function<QCoro::Task<void>(IndexedSourceList)> insert,
                                    QList<SongsTableData> batch, int firstIndex, int generation, QString label,
                                    std::map<int, PreparedQueueItem>* prepared, QStringList* skipped,
                                    OperationToken token);

    Deps deps_;
    int generationCounter_ = 0;
    int generation_ = 0;
    bool loading_ = false;
    std::optional<QString> loadingSongId_;
    std::optional<QStringList> pendingIds_;
    std::optional<QList<SongsTableData>> suppliedRows_;
    std::optional<TarloQueueReplacementMetadataAnchor> anchor_;
    std::optional<TarloQueueReplacementMetadataAnchor> editAnchor_;
    std::optional<int> editAnchorDeckIndex_;
    std::optional<QString> failedSongId_;
    std::optional<QString> startedSongId_;
    std::optional<QString> expectedSongId_;
    std::optional<LoadNotStartedReason> notStartedReason_;
    QString timedOutOperation_;
    bool activeApplied_ = false;
    int applyDepth_ = 0;
    std::shared_ptr<IndexedAudioSource> loadStartDeckSource_;
    bool sidecarStart_ = false;
    int consecutiveSkipCount_ = 0;
    QVariantMap fillMetrics_;
    qint64 fillResolveMs_ = 0;
    qint64 fillNativeMs_ = 0;
    int fillBatches_ = 0;
};

} // namespace tarlo
