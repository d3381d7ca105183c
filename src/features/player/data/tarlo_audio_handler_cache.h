#pragma once

#include "common/completer.h"
#include "database/tables/songs_table.h"
#include "features/player/domain/playback_types.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class PlaybackClock;
class PlaybackTimer;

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

// The cache's state: songs known complete, the sidecar sources, the downloads
// in progress, the next-song prefetch, the extent probe of the current song's
// temporary file, the deck's buffered position, the songs that bypass lock
// caching and the start-up maintenance run.
class PlaybackCache {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
    };

    static constexpr qint64 kProbeIntervalMs = 1000;
    static constexpr int kProbeFailureLimit = 5;
    static constexpr qint64 kPrefetchRetryDelayMs = 30'000;

    explicit PlaybackCache(Deps deps);
    ~PlaybackCache();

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
    // Forgets the sources and the downloads in progress.
    void clearSidecarSources();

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
    void bypassLockCaching(const QString& songId) { lockCacheBypass_.insert(songId); }
    const QSet<QString>& lockCacheBypassSongIds() const { return lockCacheBypass_; }

    // ---- start-up maintenance
    void setStartupMaintenance(Completer<Unit> run) { startupMaintenance_ = std::move(run); }
    // Completes once the start-up maintenance has ended (at once without one).
    QCoro::Task<void> startupMaintenance() const;

private:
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
