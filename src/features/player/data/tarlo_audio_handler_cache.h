#pragma once

#include "common/completer.h"
#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/player/domain/playback_types.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class LogicalQueue;
class PlaybackClock;
class PlaybackDeck;
class PlaybackTimer;
class PlayQueueDao;
class RollingCacheManager;
class RollingCacheSidecarDownloader;
struct TarloPlaybackTimeouts;

// What the sidecar downloader reports for the song it downloads.
struct SidecarDownloadStatus {
    qint64 bytes = 0;
    std::optional<double> throughputBytesPerSecond;
    QString marker;
};

// A read of how far the downloader's temporary file plays.
struct CachedExtentProbe {
    QString songId;
    // The downloader's temporary file.
    QString path;
    OptMicros bestExtent;
    bool inFlight = false;
    std::optional<qint64> startedAtMs;
    // Results in a row that did not grow the extent.
    int failures = 0;
};

// A sidecar download in progress, as the cache-activity cell shows it.
struct CacheActivity {
    QString path;
    QString songId;
    double progress = 0;
};

// The rolling cache beside playback: songs known complete, the sidecar
// sources, the downloads in progress, the next-song prefetch, the extent
// probe of the current song's temporary file, the deck's buffered position,
// the songs that bypass lock caching and the start-up maintenance run. It
// runs the sidecar downloads and the prefetch, registers finished files,
// probes partial ones and publishes the buffer state drawn from them. A
// QObject for the guards of its detached work (no signals).
class PlaybackCache : public QObject {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
        const TarloPlaybackTimeouts& timeouts;
        // None: no upkeep.
        RollingCacheManager* rollingCache;
        // None: no sidecar downloads.
        RollingCacheSidecarDownloader* sidecarDownloader;
        PlayQueueDao* playQueueDao;
        LogicalQueue& queue;
        RequiredHook<QCoro::Task<OptMicros>(QString path)> readCachedExtent;
        RequiredHook<qint64()> rollingCacheBudgetBytes;
        RequiredHook<void(std::optional<std::pair<QString, double>>)> onCacheActivity;
        RequiredHook<void(qint64 bytes)> reportStreamBytes;
        RequiredHook<bool()> isDisposed;
        RequiredHook<bool()> radioStationSet;
        // The media item shown now.
        RequiredHook<const std::optional<PlaybackQueueItem>&()> mediaItem;
        // The queue's current item.
        RequiredHook<std::optional<PlaybackQueueItem>()> currentItem;
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<PlaybackDeck*()> secondDeck;
        RequiredHook<bool()> isLoading;
        RequiredHook<std::optional<QString>()> loadingSongId;
        RequiredHook<bool()> prefetchAllowed;
        RequiredHook<bool()> holdDeckOnLoadingSong;
        RequiredHook<bool()> desiredPlayState;
        RequiredHook<Micros(const std::optional<PlaybackQueueItem>& item)> durationOf;
        // How far the song plays from what is on disk, and from what.
        RequiredHook<std::pair<OptMicros, QString>(const QString& songId, Micros duration)> playableExtent;
        RequiredHook<OptMicros(const QString& songId)> seekTargetHintFor;
        RequiredHook<bool(const PlaybackQueueItem& item)> sidecarFileComplete;
        RequiredHook<bool(const PlaybackQueueItem& item)> hasBridgeFormat;
        RequiredHook<const PlaybackBufferState&()> bufferState;
        RequiredHook<void(const PlaybackBufferState& state)> publishBufferState;
        // The recovery's record of the sidecars that finished.
        RequiredHook<bool(const QString& songId)> sidecarCompleted;
        RequiredHook<void(const QString& songId)> noteSidecarCompleted;
        RequiredHook<void()> scheduleOffsetRepair;
    };

    static constexpr qint64 kProbeIntervalMs = 1000;
    static constexpr int kProbeFailureLimit = 5;
    static constexpr qint64 kPrefetchRetryDelayMs = 30'000;

    explicit PlaybackCache(Deps deps);
    ~PlaybackCache() override;

    // ---- the current song and its sidecar
    // Run whenever an item becomes the current media item: its cache state
    // first, then, once the item is published, its sidecar download.
    void refreshState(const std::optional<PlaybackQueueItem>& item, const std::optional<QString>& songId);
    void followCurrentItem(const std::optional<PlaybackQueueItem>& item);
    void updateSidecarCache(const std::optional<PlaybackQueueItem>& item);
    // The measurement switch: the downloader measures its rate only while a
    // bridged current song is being fetched and the deck waits for data to
    // play it; every other state stops the measurement.
    void updateBridgeFormat();
    // Prefetches the next song once the current one is on disk.
    void refreshSidecarCaches();
    // The song whose cache state is shown: none for a station.
    std::optional<QString> currentSongId() const;
    // The clearing work of a queue clear and of dispose.
    void clearSidecar();
    // Outcome "skipped", "superseded", "complete", "error", "timeout" or "answered".
    QCoro::Task<QString> trySidecarSwap(QUrl targetUri, std::shared_ptr<IndexedAudioSource> source, QString songId,
                                        std::function<bool()> stillWanted, QString label,
                                        std::optional<PlaybackQueueItem> sidecarItem = std::nullopt,
                                        std::function<QCoro::Task<bool>()> sidecarSwap = {});
    std::optional<SidecarDownloadStatus> sidecarStatus(const QString& songId) const;
    std::optional<double> rollingCacheProgress(const QString& songId) const;
    std::optional<qint64> cachedBytesFor(const QString& songId) const;

    // ---- the buffer state drawn
    void probeCachedExtent(const std::optional<QString>& songId, bool probe = true);
    void updateBufferState(Micros position, const std::optional<QString>& songId, OptMicros aheadStart = std::nullopt,
                           OptMicros aheadEnd = std::nullopt, bool force = false);
    void onDeckBufferedPosition(Micros position);

    // ---- the rolling files
    // The songs eviction spares: current, next and previous, and every song
    // whose window item or deck source names a rolling-cache file.
    QSet<QString> protectedSongIds();
    // The rolling file of a stream cut short, and the song's place among
    // the songs known to be whole on disk.
    QCoro::Task<void> evictCutRollingFile(QString songId);
    QCoro::Task<void> runStartupMaintenance();
    QVariantMap diagnostics(const PlaybackSnapshot& snapshot);

    // ---- songs whose whole file is on disk
    bool isFullyCached(const QString& songId) const { return fullyCached_.contains(songId); }
    void markFullyCached(const QString& songId) { fullyCached_.insert(songId); }
    void forgetFullyCached(const QString& songId) { fullyCached_.remove(songId); }
    // A new current song: only it may stay known complete.
    void keepFullyCachedOnly(const std::optional<QString>& songId);
    const QSet<QString>& fullyCachedSongIds() const { return fullyCached_; }

    // ---- the row and stream of each song a sidecar may fetch
    void registerSidecarSource(const SongsTableData& row, const QUrl& uri);
    // Both or none: a song is fetchable only with its row and its stream.
    std::optional<std::pair<SongsTableData, QUrl>> sidecarSource(const QString& songId) const;
    bool hasSidecarSource(const QString& songId) const;
    const SongsTableData* sidecarRow(const QString& songId) const;

    // ---- downloads in progress, in the order they started
    void noteActivity(const QString& path, const QString& songId, double progress);
    void clearActivity(const QString& path);
    const QList<CacheActivity>& activities() const { return activities_; }

    // ---- the next-song prefetch
    const std::optional<QString>& lastPrefetchKey() const { return lastPrefetchKey_; }
    const std::optional<std::pair<QString, qint64>>& prefetchRetryBlock() const { return prefetchRetryBlock_; }
    void setPrefetchKey(const QString& key) { lastPrefetchKey_ = key; }
    void forgetPrefetchTarget() { lastPrefetchKey_.reset(); }
    void forgetPrefetch();
    // The prefetch `key` ran already, or failed too recently to try again.
    bool prefetchHeldBack(const QString& key) const;
    // The prefetch of `songId` ended without the whole file: it is forgotten,
    // and held back a while when it still follows `currentSongId`.
    void prefetchEnded(const QString& songId, const std::optional<QString>& currentSongId);

    // ---- the extent probe of the current song's temporary file
    const std::optional<CachedExtentProbe>& probe() const { return probe_; }
    int probeCount() const { return probeCount_; }
    bool probeMatches(const QString& songId, const QString& path) const;
    // A probe read of `path` may start now; counts it when it does.
    bool beginProbe(const QString& songId, const QString& path, bool retry);
    // Takes the read's result; false when the probe is no longer that one.
    bool takeProbeResult(const QString& songId, const QString& path, OptMicros extent);
    bool probeGaveUp() const { return probe_ && probe_->failures >= kProbeFailureLimit; }
    void dropProbe() { probe_.reset(); }
    // A probe of another song is dropped.
    bool dropProbeUnless(const std::optional<QString>& songId);
    bool probeRetryPending() const;
    void cancelProbeRetry();
    void scheduleProbeRetry(std::function<void()> retry);

    // ---- the main deck's buffered position
    Micros deckBufferedPosition() const { return deckBufferedPosition_; }
    void setDeckBufferedPosition(Micros position) { deckBufferedPosition_ = position; }

    // ---- songs that play without lock caching after it failed for them
    bool bypassesLockCaching(const QString& songId) const { return lockCacheBypass_.contains(songId); }
    // `reason` says why, on the debug line.
    void bypassLockCaching(const QString& songId, const QString& reason);
    const QSet<QString>& lockCacheBypassSongIds() const { return lockCacheBypass_; }

    // ---- start-up maintenance
    void setStartupMaintenance(Completer<Unit> run) { startupMaintenance_ = std::move(run); }
    // Completes once the start-up maintenance has ended (at once without one).
    QCoro::Task<void> startupMaintenance() const;

private:
    bool sidecarFetches(const QString& songId) const;
    void cancelSidecarDownload();
    bool hasCompleteSidecar(const QString& songId) const;
    void startSidecarDownload(const PlaybackQueueItem& item, const QUrl& uri, const QString& path);
    QCoro::Task<void> onSidecarComplete(PlaybackQueueItem item, QString path);
    QCoro::Task<void> registerRollingCacheEntry(PlaybackQueueItem item, QString path);
    void onSidecarFinished(const QString& songId, const QString& path);
    void clearCacheActivity(const QString& path);
    void publishCacheActivity();
    Micros cacheAheadStart(const QString& songId) const;
    void startCacheProbe(const QString& songId, bool retry = false);
    void onCacheProbeResult(const QString& songId, const QString& path, OptMicros extent);

    Deps deps_;
    QSet<QString> fullyCached_;
    QHash<QString, SongsTableData> sidecarRows_;
    QHash<QString, QUrl> sidecarUris_;
    QList<CacheActivity> activities_;
    std::optional<QString> lastPrefetchKey_;
    std::optional<std::pair<QString, qint64>> prefetchRetryBlock_;
    std::optional<CachedExtentProbe> probe_;
    std::unique_ptr<PlaybackTimer> probeRetryTimer_;
    int probeCount_ = 0;
    Micros deckBufferedPosition_{0};
    QSet<QString> lockCacheBypass_;
    std::optional<Completer<Unit>> startupMaintenance_;
};

} // namespace tarlo
