#pragma once

#include "audio/player/audio_source.h"
#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/player/data/playback_source_resolver.h"
#include "features/player/data/tarlo_playback_lanes.h"
#include "features/player/data/tarlo_queue_window.h"
#include "features/player/domain/playback_types.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class LibraryDao;
class PlaybackClock;
class PlaybackDeck;
class PlaybackTimer;
class SeekPreviewRequest;
struct SidecarDownloadStatus;
struct TarloPlaybackTimeouts;

enum class SeekPlan { native, offset, offsetPendingRanges, bridge, bridgeAfterGuard, cachedBridge };
QString seekPlanName(SeekPlan plan);
// Where a seek stands; its text is the diagnostics' "stage".
enum class SeekPhase { waitingForSource, seeking, confirming, waitingForCache, recovering, done };
QString seekPhaseName(SeekPhase phase);

// One seek in flight; the engine keeps at most one as the pending seek and
// every step checks that its seek is still that one.
struct PendingSeek {
    int generation = 0;
    QString songId;
    std::optional<int> queueIndex;
    Micros target{0};
    bool isRemoteRecovery = false;
    SeekPhase phase = SeekPhase::waitingForSource;
    std::optional<QString> outcome;
    int recoveryAttempts = 0;
    std::optional<QString> path;
    OptMicros previewPosition;
    // The seek-preview download this seek took over; closed unless the seek completes.
    std::shared_ptr<SeekPreviewRequest> previewRequest;
    QList<QVariantMap> unsettled;

    void setPhase(SeekPhase p) { phase = p; }
    // The preview download a seek took over must not keep running once the
    // seek gave up on it: the server would go on streaming into a buffer
    // nobody reads.
    void cancelAdoptedPreview() const;
    void dropAdoptedPreview();
};
using SeekHandle = std::shared_ptr<PendingSeek>;

// What a seek preview was opened for; a seek may take it over only when
// all of it still holds.
struct SeekPreviewKey {
    bool bridge = false;
    Micros offset{0};
    int index = 0;
    PlaybackSourceResolver::StreamParameters streamParameters;
    QString songId;
    bool operator==(const SeekPreviewKey&) const = default;
};

struct SeekPreview {
    SeekPreviewKey key;
    std::optional<ResolvedPlaybackSource> source;
    std::shared_ptr<SeekPreviewRequest> request;
    int id = 0;
};

// How a rebuild of the current song starts: the seek's own ways of reaching
// the target and the source a seek prepared ahead.
struct ReloadCurrentSongOptions {
    std::optional<PlaybackQueueItem> departedItem;
    bool fastSeekBridge = false;
    bool preferLockCaching = false;
    std::optional<PreparedQueueItem> preparedStart;
    OptMicros transcodeOffset;
};

// Seeking: the seek in flight, the user's last seek, the hold after a failed
// seek and the target the cache aims at; and the seek preview: while the seek
// bar is dragged over a transcoded stream, the offset request the seek would
// make is opened ahead, so that the seek can take over a download that
// already runs.
class PlaybackSeek : public QObject {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
        const TarloPlaybackTimeouts& timeouts;
        PlaybackSourceResolver* sourceResolver;
        // None: only rows the engine already knows are previewed.
        LibraryDao* libraryDao;
        // Seeks run one at a time on the seek lane; a native seek runs in
        // order with the edits on the main lane.
        TarloSupersedingLane& seekLane;
        TarloSupersedingLane& mainLane;
        RequiredHook<bool()> isDisposed;
        // Fails once the engine has gone.
        RequiredHook<QCoro::Task<void>()> awaitReady;
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<bool()> isLoading;
        RequiredHook<std::optional<QString>()> loadingSongId;
        RequiredHook<int()> loadGeneration;
        RequiredHook<bool()> radioPlaying;
        RequiredHook<bool()> fastSeekingEnabled;
        // The song the snapshot shows as current.
        RequiredHook<std::optional<QString>()> currentSongId;
        RequiredHook<std::optional<PlaybackQueueItem>()> currentItem;
        RequiredHook<Micros(const std::optional<PlaybackQueueItem>& item)> durationOf;
        // The queue index a seek now lands on: the navigation's target while
        // one runs, else the current one.
        RequiredHook<std::optional<int>()> targetIndex;
        RequiredHook<bool()> desiredPlayState;
        // A row the engine holds for the song (the sidecar's, else the queue's).
        RequiredHook<std::optional<SongsTableData>(const QString& songId)> knownRow;
        // The queue's own row of the song.
        RequiredHook<std::optional<SongsTableData>(const QString& songId)> queueRow;
        RequiredHook<QString(const QString& songId)> canonicalSongId;

        // ---- the transport
        // A seek into a stream waiting for its recovery restarts that
        // recovery at the position instead; false when none was waiting.
        RequiredHook<bool(const QString& songId, Micros position)> restartPendingRecovery;
        // A seek leaves the end of the queue and keeps its own target.
        RequiredHook<void()> prepareTransport;
        RequiredHook<void()> publishSnapshot;
        RequiredHook<void()> cancelCrossfade;
        // Starts playing (with audio focus) in the background.
        RequiredHook<void(QString label)> playDetached;
        // A timed command of the main deck under the load generation; a
        // time-out rebuilds the decks and reloads the queue.
        RequiredHook<QCoro::Task<void>(std::function<QCoro::Task<void>()> operation, int generation, QString label,
                                       QString songId)>
            runDeckCommand;

        // ---- the restored queue
        // Completes once the start-up restore (metadata only) has ended.
        RequiredHook<QCoro::Task<void>()> startupQueueRestore;
        RequiredHook<bool()> restoredQueuePending;
        RequiredHook<QCoro::Task<void>()> ensureRestoredQueueLoaded;
        RequiredHook<void(QString reason)> schedulePersistence;

        // ---- recovery
        // A quiet stop of the current load is still on its way.
        RequiredHook<bool()> quietStopPending;
        RequiredHook<bool()> idleAfterFailure;
        RequiredHook<bool()> recoveryInProgress;
        // When the main deck's position last moved on.
        RequiredHook<std::optional<qint64>()> lastProgressAtMs;
        RequiredHook<QCoro::Task<bool>(Micros position, SeekHandle seek, OperationToken token,
                                       ReloadCurrentSongOptions options)>
            reloadCurrentSong;
        RequiredHook<int(const QString& songId, int index)> normalizeIndex;
        RequiredHook<QCoro::Task<void>(int index, bool shouldPlay)> skipFailedItem;
        // The seek's song had ended early: marked handled, or forgotten with
        // its index event replayed.
        RequiredHook<void(const QString& songId)> markPrematureEndHandled;
        RequiredHook<void(const QString& songId)> dropPrematureEndOf;
        RequiredHook<void(QVariantMap entry)> recordTransportEvent;
        RequiredHook<void(QString kind, QVariantMap details)> recordAnomaly;

        // ---- the source and the rolling cache
        RequiredHook<QCoro::Task<PreparedQueueItem>(SongsTableData row, OptMicros transcodeOffset,
                                                    bool fastSeekBridge)>
            prepareSongSource;
        RequiredHook<void(const PlaybackQueueItem& item, const std::shared_ptr<IndexedAudioSource>& source)>
            attachReplayGainLevel;
        RequiredHook<std::optional<SidecarDownloadStatus>(const QString& songId)> sidecarStatus;
        RequiredHook<std::optional<double>(const QString& path, const QString& songId)> rollingCacheProgress;
        // The cache probe's exact extent of the running download.
        RequiredHook<OptMicros(const QString& songId, const QString& marker)> probedExtent;
        RequiredHook<bool(const QString& songId)> fullyCached;
        RequiredHook<std::optional<qint64>(const QString& songId)> cachedBytes;
        RequiredHook<void()> updateBridgeFormat;
        RequiredHook<void()> reprobeCachedExtent;
    };

    explicit PlaybackSeek(Deps deps);
    ~PlaybackSeek() override;

    // ---- the seek path
    QCoro::Task<void> seek(Micros position);
    // Ends the pending seek (the user asked for something else).
    void supersedePendingSeek();
    SeekPlan chooseSeekPlan(Micros target, const QString& songId, std::optional<bool> originSupportsRanges = std::nullopt);
    static OptMicros transcodeOffsetFor(Micros target, const PlaybackQueueItem& item);
    // The item plays through the fast-seek bridge (a non-empty "bridgeFormat").
    static bool hasBridgeFormat(const PlaybackQueueItem& item);
    void ensureSeekCurrent(const SeekHandle& seek, const OperationToken& token) const;
    QCoro::Task<bool> restartAtOffset(Micros target, SeekHandle seek, OperationToken token, bool fastSeekBridge = false,
                                      std::optional<PlaybackQueueItem> departedItem = std::nullopt);
    // After a rebuild that started at the seek's target: the deck is moved
    // onto it when it landed too far off, and plays when it should.
    QCoro::Task<void> seekRecoveryCorrection(Micros target, int generation, SeekHandle seek, QString songId,
                                             OperationToken token);

    // ---- landing and the local extent
    QCoro::Task<bool> confirmSeekLanding(SeekHandle seek, OperationToken token,
                                         std::chrono::milliseconds deadline = std::chrono::milliseconds(25'000));
    std::pair<OptMicros, QString> playableExtent(const QString& songId, Micros duration);
    static std::optional<QString> completedCacheFileOf(const PlaybackQueueItem& item);
    // A streamed item whose sidecar file is on disk.
    static bool sidecarCacheComplete(const PlaybackQueueItem& item);
    QCoro::Task<bool> canSeekInPlace(Micros target, SeekHandle seek, OperationToken token);
    QCoro::Task<bool> switchToCompletedCacheFile(Micros target, SeekHandle seek, OperationToken token);

    // ---- the seek in flight
    const SeekHandle& pendingSeek() const { return pending_; }
    // The user's last seek, pending or ended.
    const SeekHandle& latestSeek() const { return latest_; }
    int generation() const { return generation_; }
    // A seek the user asked for: it becomes the pending and the latest seek,
    // ends the hold of a failed seek and aims the cache at its target.
    SeekHandle beginSeek(const QString& songId, std::optional<int> queueIndex, Micros target);
    // A stream recovery's own seek: pending, but not the user's.
    SeekHandle beginRecoverySeek(const QString& songId, int queueIndex, Micros target);
    // Ends the pending seek as superseded and closes the download it took
    // over; false when none was pending.
    bool supersedePending();
    void clearPending() { pending_.reset(); }
    // The seek that loads a queue restored as metadata; that load's
    // transport reset must not cancel it.
    void setRestoringSeek(SeekHandle seek) { restoring_ = std::move(seek); }
    bool restoreRunsForPendingSeek() const { return restoring_ && restoring_ == pending_; }
    // The "seek" map of the engine's diagnostics: the user's last seek.
    QVariant latestSeekDiagnostics() const;

    // ---- the hold after a failed seek: the song played on, so it is neither
    // skipped nor recovered while it keeps playing
    bool failureHold() const { return failureHold_; }
    void setFailureHold(bool hold, Micros position)
    {
        failureHold_ = hold;
        failureHoldPosition_ = position;
    }
    void releaseFailureHold() { failureHold_ = false; }
    // The hold ends once the deck has played five seconds past where the
    // seek failed.
    void releaseFailureHoldPast(Micros position);

    // ---- the position the cache aims at while a seek is on its way
    const std::optional<std::pair<Micros, QString>>& targetHint() const { return targetHint_; }
    void clearTargetHint() { targetHint_.reset(); }
    // Forgets the hint unless it is for `songId`.
    void keepTargetHintOnlyFor(const std::optional<QString>& songId);
    OptMicros targetHintFor(const QString& songId) const;

    // ---- seek preview
    QCoro::Task<void> previewSeek(Micros position);
    void cancelSeekPreview();
    const std::optional<SeekPreview>& seekPreview() const { return preview_; }
    // The seek to `target` may take the open preview over.
    bool canAdoptSeekPreview(Micros target, bool bridge);
    // The seek about to prepare its source may take the preview over; none
    // forgets that.
    void setPreviewClaimant(SeekHandle seek) { previewClaimant_ = std::move(seek); }
    // The seek's source plays the preview's download when the preview fits it.
    std::shared_ptr<IndexedAudioSource> claimSeekPreview(const SongsTableData& row, const ResolvedPlaybackSource& source,
                                                         const PlaybackQueueItem& item);
    // The "seekPreview" map of the engine's diagnostics; none without a preview.
    QVariant previewDiagnostics() const;

private:
    friend class TarloAudioHandlerTestAccess;

    std::optional<SeekPreviewKey> previewKeyFor(Micros position);

    // the seek path (_seek_preview_path.cpp)
    QCoro::Task<void> runSeek(SeekHandle seek, OperationToken token);
    QCoro::Task<void> awaitSeekSource(SeekHandle seek, OperationToken token);
    QCoro::Task<void> executeSeekPlan(Micros target, SeekHandle seek, OperationToken token);
    QCoro::Task<void> settleFailedSeek(SeekHandle seek, QString error);
    QCoro::Task<void> nativeSeek(SeekHandle seek, OperationToken token, QString label);
    bool canUseFastSeekBridge(Micros target, const QString& songId);
    bool isSidecarSlow(const PlaybackQueueItem& item) const;
    bool isRecentlyProgressing() const;
    void clearSeekTargetHint();
    QCoro::Task<void> pollDelay(std::chrono::milliseconds delay, const SeekHandle& seek, const OperationToken& token);

    // landing (_seek_preview_landing.cpp)
    QCoro::Task<bool> waitForRangeSupport(SeekHandle seek, OperationToken token);
    QCoro::Task<bool> waitForCompleteCache(SeekHandle seek, OperationToken token);
    qint64 cachedBytesFor(const PlaybackQueueItem& item) const;

    Deps deps_;
    SeekHandle pending_;
    SeekHandle latest_;
    SeekHandle restoring_;
    int generation_ = 0;
    std::optional<std::pair<Micros, QString>> targetHint_;
    bool failureHold_ = false;
    Micros failureHoldPosition_{0};
    std::optional<SeekPreview> preview_;
    std::unique_ptr<PlaybackTimer> previewTimer_;
    int previewCounter_ = 0;
    // The seek whose source preparation may take the preview over.
    SeekHandle previewClaimant_;
};

} // namespace tarlo
