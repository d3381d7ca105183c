// The rolling cache beside playback: the sidecar download, the set of songs
// complete on disk, the probes of how much of a partial file plays, and the
// buffer state published from them.
#include "features/player/data/tarlo_audio_handler_cache.h"

#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/tarlo_audio_handler_queue_window.h"
#include "features/player/data/tarlo_playback_rules.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/play_queue_dao.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "features/downloads/data/rolling_cache_sidecar_downloader.h"
#include "utils/cached_audio_extent.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tarlo {


namespace {
QString text(const char* s) { return QString::fromUtf8(s); }

QString extraText(const PlaybackQueueItem& item, const char* key)
{
    const QVariant v = item.extras.value(QString::fromUtf8(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Returns -1 for an empty path, a missing file or anything that is not a regular file, so an
// existing file of zero bytes stays distinct from no file at all. registerRollingCacheEntry relies
// on that difference.
qint64 fileLength(const QString& path)
{
    if (path.isEmpty()) {
        return -1;
    }
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.size() : -1;
}

// A file under its final name counts as complete as soon as it holds one byte. Partial data is
// looked for elsewhere, under the same name plus ".part", in cachedBytesFor.
bool fileComplete(const QString& path) { return fileLength(path) > 0; }

bool playsFromFile(const PlaybackQueueItem& item) { return extraText(item, "sourceKind") == QLatin1String("file"); }

// A task with nothing to do, for callbacks that must return one although the cache has gone.
QCoro::Task<void> nothing() { co_return; }

// These three steer trySidecarSwap: the pause between its rounds, the time after the first byte
// before it weighs whether to go on waiting, and the longest estimated remainder it still waits
// for.
constexpr std::chrono::milliseconds kSwapPoll{100};
constexpr qint64 kRefetchGuardMs = 3000;
constexpr double kSwapFinishWithinSeconds = 5.0;
} // namespace

// The queued call completes the wait in a later turn of the application's event loop, so the
// caller gets its task back before the file is read. The path is taken by value because the
// coroutine outlives the call that started it.
QCoro::Task<OptMicros> readCachedExtentLater(QString path)
{
    Completer<Unit> next;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.complete(); }, Qt::QueuedConnection);
    co_await next.wait();
    co_return readCachedAudioExtent(path);
}


PlaybackCache::PlaybackCache(Deps deps)
    : deps_(std::move(deps))
{
}

PlaybackCache::~PlaybackCache() = default;

// Leaves at most one id in the set. Membership has to be read before the clear, and a song that
// was not in the set is not added: with a and b stored, asking for b leaves b, while asking for c
// leaves nothing.
void PlaybackCache::keepFullyCachedOnly(const std::optional<QString>& songId)
{
    const bool wasComplete = songId && fullyCached_.contains(*songId);
    fullyCached_.clear();
    if (wasComplete) {
        fullyCached_.insert(*songId);
    }
}

// Row and address live in two containers under the same song id and are written together.
// Registering a song again replaces both.
void PlaybackCache::registerSidecarSource(const SongsTableData& row, const QUrl& uri)
{
    sidecarRows_.insert(row.id, row);
    sidecarUris_.insert(row.id, uri);
}

// Gives a result only when both halves are present, so callers never start a download with a row
// but no address.
std::optional<std::pair<SongsTableData, QUrl>> PlaybackCache::sidecarSource(const QString& songId) const
{
    const auto row = sidecarRows_.constFind(songId);
    const auto uri = sidecarUris_.constFind(songId);
    if (row == sidecarRows_.constEnd() || uri == sidecarUris_.constEnd()) {
        return std::nullopt;
    }
    return std::make_pair(*row, *uri);
}

bool PlaybackCache::hasSidecarSource(const QString& songId) const
{
    return sidecarRows_.contains(songId) && sidecarUris_.contains(songId);
}

// The pointer leads into the container itself, so it must not be kept across a later
// registerSidecarSource or clearSidecar.
const SongsTableData* PlaybackCache::sidecarRow(const QString& songId) const
{
    const auto it = sidecarRows_.constFind(songId);
    return it == sidecarRows_.constEnd() ? nullptr : &*it;
}

// Entries are keyed by path, not by song. A known path is updated in place and keeps its position,
// which matters because publishCacheActivity shows the first entry only.
void PlaybackCache::noteActivity(const QString& path, const QString& songId, double progress)
{
    bool found = false;
    for (auto& activity : activities_) {
        if (activity.path == path) {
            activity.songId = songId;
            activity.progress = progress;
            found = true;
        }
    }
    if (!found) {
        activities_.append(CacheActivity{path, songId, progress});
    }
}

void PlaybackCache::clearActivity(const QString& path)
{
    // Walking backwards keeps the indexes still to be visited valid when an entry is removed.
    for (int i = int(activities_.size()) - 1; i >= 0; --i) {
        if (activities_[i].path == path) {
            activities_.removeAt(i);
        }
    }
}

// Drops the current prefetch target and the waiting time after a failed one, so the same pair of
// songs may be tried again at once.
void PlaybackCache::forgetPrefetch()
{
    lastPrefetchKey_.reset();
    prefetchRetryBlock_.reset();
}

// A key has the form "current>next". It is held back while it is the recorded target, and after a
// failed attempt until the stored time is reached.
bool PlaybackCache::prefetchHeldBack(const QString& key) const
{
    return lastPrefetchKey_ == key
        || (prefetchRetryBlock_ && prefetchRetryBlock_->first == key && deps_.clock->nowMs() < prefetchRetryBlock_->second);
}

// Ends a prefetch that left no complete file. For the key "a>b" and the finished song b, the
// target is cleared, and if a is still current the same pair is blocked for kPrefetchRetryDelayMs.
// If playback has moved to c, no block is set, because the next key will begin with c anyway.
void PlaybackCache::prefetchEnded(const QString& songId, const std::optional<QString>& currentSongId)
{
    if (!lastPrefetchKey_ || !lastPrefetchKey_->endsWith(QLatin1Char('>') + songId)) {
        return;
    }
    const QString key = *lastPrefetchKey_;
    lastPrefetchKey_.reset();
    if (currentSongId && key.startsWith(*currentSongId + QLatin1Char('>'))) {
        prefetchRetryBlock_ = std::make_pair(key, deps_.clock->nowMs() + kPrefetchRetryDelayMs);
    }
}

bool PlaybackCache::probeMatches(const QString& songId, const QString& path) const
{
    return probe_ && probe_->songId == songId && probe_->path == path;
}

// Returns true when the caller must now read the file and later report through takeProbeResult,
// which is what clears the in-flight mark.
bool PlaybackCache::beginProbe(const QString& songId, const QString& path, bool retry)
{
    if (!probeMatches(songId, path)) {
        // Another song or another partial file starts a new record. It has no best extent, no
        // start time and no failures, so the interval check below lets its first read through.
        probe_ = CachedExtentProbe{songId, path, std::nullopt, false, std::nullopt, 0};
    }
    // Only a call from outside the retry timer resets a used-up failure count. Timer retries keep
    // counting, otherwise their chain would never come to an end.
    if (!retry && probe_->failures >= kProbeFailureLimit) {
        probe_->failures = 0;
    }
    const qint64 now = deps_.clock->nowMs();
    // One read at a time, with starts at least kProbeIntervalMs apart, however often progress or
    // deck positions arrive.
    if (probe_->inFlight || (probe_->startedAtMs && now - *probe_->startedAtMs < kProbeIntervalMs)) {
        return false;
    }
    probe_->inFlight = true;
    probe_->startedAtMs = now;
    ++probeCount_;
    return true;
}

// A result for a song or path that is no longer probed is refused before anything is touched, so
// it cannot clear the in-flight mark of a newer read.
bool PlaybackCache::takeProbeResult(const QString& songId, const QString& path, OptMicros extent)
{
    if (!probeMatches(songId, path)) {
        return false;
    }
    probe_->inFlight = false;
    // Only growth counts as success. With a best extent of 30 s, a read of 30 s adds a failure and
    // keeps the old value, while 31 s replaces it and sets the count back to zero.
    if (!extent || (probe_->bestExtent && *extent <= *probe_->bestExtent)) {
        ++probe_->failures;
    } else {
        probe_->bestExtent = extent;
        probe_->failures = 0;
    }
    return true;
}

// Passing no song drops whatever record exists. The return value says whether one was dropped,
// which tells refreshState to stop the retry timer as well.
bool PlaybackCache::dropProbeUnless(const std::optional<QString>& songId)
{
    if (!probe_ || probe_->songId == songId) {
        return false;
    }
    probe_.reset();
    return true;
}

bool PlaybackCache::probeRetryPending() const
{
    return probeRetryTimer_ && probeRetryTimer_->isActive();
}

void PlaybackCache::bypassLockCaching(const QString& songId, const QString& reason)
{
    lockCacheBypass_.insert(songId);
    AppLogger::debug(QString::fromUtf8("Lock caching bypassed for song=%1: %2").arg(songId, reason));
}

void PlaybackCache::cancelProbeRetry()
{
    if (probeRetryTimer_) {
        probeRetryTimer_->cancel();
    }
}

// The timer is created on first use and then reused. The callback may fire after the song has
// changed, so startCacheProbe checks all its conditions again.
void PlaybackCache::scheduleProbeRetry(std::function<void()> retry)
{
    if (!probeRetryTimer_) {
        probeRetryTimer_ = deps_.clock->createTimer();
    }
    probeRetryTimer_->start(std::chrono::milliseconds(kProbeIntervalMs), std::move(retry));
}

QCoro::Task<void> PlaybackCache::startupMaintenance() const
{
    if (!startupMaintenance_) {
        co_return;
    }
    // The handle is copied into the coroutine frame, so the wait does not go through the member
    // while suspended.
    auto run = *startupMaintenance_;
    co_await run.wait();
}

// ---------------------------------------------------------------- sources

void PlaybackCache::clearSidecar()
{
    // The cancel runs detached and may still be finishing when this returns. The activity list is
    // emptied before it is published, so listeners are told that nothing is being cached. The set
    // of fully cached songs is left as it is.
    cancelSidecarDownload();
    sidecarRows_.clear();
    sidecarUris_.clear();
    activities_.clear();
    publishCacheActivity();
    cancelProbeRetry();
    dropProbe();
}

// A radio station counts as no song, even when a media item is set.
std::optional<QString> PlaybackCache::currentSongId() const
{
    if (deps_.radioStationSet() || !deps_.mediaItem()) {
        return std::nullopt;
    }
    return deps_.mediaItem()->id;
}

bool PlaybackCache::sidecarFetches(const QString& songId) const
{
    const auto* downloader = deps_.sidecarDownloader;
    return downloader && downloader->activeSongId() == songId;
}

// Does nothing without an active download. The cancel is launched detached, so callers are not
// suspended and must not assume the download has ended on return.
void PlaybackCache::cancelSidecarDownload()
{
    if (auto* downloader = deps_.sidecarDownloader; downloader && downloader->activeSongId()) {
        launchDetached(downloader->cancel(), text("Sidecar download cancel"));
    }
}

// Answers for the current media item only. Any other song gives false, even if its file lies
// complete on disk.
bool PlaybackCache::hasCompleteSidecar(const QString& songId) const
{
    return deps_.mediaItem() && deps_.mediaItem()->id == songId && !deps_.radioStationSet() && deps_.sidecarFileComplete(*deps_.mediaItem());
}

// ---------------------------------------------------------------- current item

void PlaybackCache::refreshState(const std::optional<PlaybackQueueItem>& item, const std::optional<QString>& songId)
{
    // The set is cut down first and the current song marked again below from what is on disk, so
    // the mark can come back for a song that was not in the set.
    keepFullyCachedOnly(songId);
    if (dropProbeUnless(songId)) {
        cancelProbeRetry();
    }
    if (songId && hasCompleteSidecar(*songId)) {
        markFullyCached(*songId);
    }
    // The deck's buffered position still belongs to the previous song here. Without the reset,
    // probeCachedExtent below would take the larger of it and the new song's cached extent and
    // show the old song's buffer.
    if (deps_.bufferState().songId != songId) {
        setDeckBufferedPosition(Micros(0));
        updateBufferState(Micros(0), songId, std::nullopt, std::nullopt, true);
    }
    probeCachedExtent(songId);
}

void PlaybackCache::followCurrentItem(const std::optional<PlaybackQueueItem>& item)
{
    updateSidecarCache(deps_.radioStationSet() ? std::nullopt : item);
}

// Decides who gets the single downloader: the current song if its file is incomplete, the song
// being loaded if a download already serves it, or the next song as a prefetch handled by
// refreshSidecarCaches at the end.
void PlaybackCache::updateSidecarCache(const std::optional<PlaybackQueueItem>& item)
{
    RollingCacheSidecarDownloader* downloader = deps_.sidecarDownloader;
    if (!downloader || deps_.isDisposed()) {
        return;
    }
    // Called before the early returns below, so that measuring is brought up to date even when
    // nothing is downloaded.
    updateBridgeFormat();
    if (deps_.radioStationSet() || !item) {
        cancelSidecarDownload();
        return;
    }
    const QString songId = item->id;
    const QString path = extraText(*item, "sidecarCacheFilePath");
    // An item with neither a sidecar path nor a source kind says nothing about how it will play. A
    // download already running for its song is left alone instead of being cancelled by the last
    // branch.
    if (path.isEmpty() && !item->extras.value(text("sourceKind")).isValid() && sidecarFetches(songId)) {
        return;
    }
    // While a song is loading, the current item may still be the previous one. A download that
    // serves the load must not be replaced or cancelled on behalf of that item.
    const bool servingLoad = deps_.isLoading() && deps_.loadingSongId() && sidecarFetches(*deps_.loadingSongId());
    const auto source = sidecarSource(songId);
    if (!path.isEmpty() && source) {
        if (fileComplete(path)) {
            markFullyCached(songId);
            // The song's file is complete at this path, so a download of the same song to a
            // different path has no further use here.
            if (sidecarFetches(songId) && downloader->targetPath() != path) {
                cancelSidecarDownload();
            }
        } else {
            // The file is missing or empty, so an earlier mark no longer holds. Prefetch records
            // are cleared before the download starts because the current song now takes the
            // downloader from any prefetch.
            forgetFullyCached(songId);
            if (!servingLoad) {
                forgetPrefetch();
                startSidecarDownload(*item, source->second, path);
            }
        }
        // The start or cancel above may have changed which song is active, and that is one of the
        // conditions for measuring.
        updateBridgeFormat();
    } else {
        // The current song has no path or no registered source, so there is nothing to fetch for
        // it. A running prefetch of the next song may continue, and anything else that serves no
        // load is cancelled.
        const auto next = deps_.queue.nextSongIdFor(songId);
        const bool prefetchingNext = next && sidecarFetches(*next);
        if (!prefetchingNext && !servingLoad) {
            forgetPrefetchTarget();
            cancelSidecarDownload();
        }
    }
    refreshSidecarCaches();
}

void PlaybackCache::updateBridgeFormat()
{
    RollingCacheSidecarDownloader* downloader = deps_.sidecarDownloader;
    if (!downloader) {
        return;
    }
    // The rate matters only while a bridged song waits for its data: the
    // seek path reads it there, and any other stretch would blur it.
    const auto songId = currentSongId();
    // Without a deck the state counts as idle, which rules out measuring.
    const ProcessingState state = deps_.mainDeck() ? deps_.mainDeck()->processingState() : ProcessingState::idle;
    // currentSongId gives an id only when a media item is set, so the dereference after it depends
    // on the order of these operands.
    const bool measure = !deps_.isDisposed() && songId && deps_.hasBridgeFormat(*deps_.mediaItem()) && !deps_.holdDeckOnLoadingSong()
        && deps_.desiredPlayState() && (state == ProcessingState::loading || state == ProcessingState::buffering)
        && downloader->activeSongId() == songId;
    if (measure) {
        downloader->startMeasuring();
    } else {
        downloader->stopMeasuring();
    }
}

// Looks after the prefetch of the next song: it first cancels a download that no longer serves
// anyone, then starts the next one if the current song, the key and the prefetch rule allow it.
void PlaybackCache::refreshSidecarCaches()
{
    RollingCacheSidecarDownloader* downloader = deps_.sidecarDownloader;
    if (!downloader || deps_.isDisposed() || deps_.radioStationSet() || !deps_.mediaItem()) {
        return;
    }
    // The queue entry and the media item can differ while playback moves from one song to another.
    // The next song would then be worked out from the wrong place, so nothing is done until they
    // agree.
    const auto entry = deps_.currentItem();
    if (!entry || entry->id != deps_.mediaItem()->id) {
        return;
    }
    const PlaybackQueueItem current = *entry;
    const auto next = deps_.queue.nextSongIdFor(current.id);
    const bool allowed = deps_.prefetchAllowed();
    // An active download survives if it is for the current song, for the song being loaded, or for
    // the next song while prefetching is allowed.
    const auto active = downloader->activeSongId();
    if (active && *active != current.id && !(deps_.isLoading() && deps_.loadingSongId() == *active)
        && !(next && *active == *next && allowed)) {
        forgetPrefetchTarget();
        cancelSidecarDownload();
    }
    // The next song can be the current one, for which a prefetch makes no sense.
    if (!next || *next == current.id || sidecarFetches(*next)) {
        return;
    }
    const QString key = current.id + QLatin1Char('>') + *next;
    if (prefetchHeldBack(key)) {
        return;
    }
    // The next song is fetched only once the current one needs no network.
    if (!playsFromFile(current) && !isFullyCached(current.id)) {
        return;
    }
    if (!allowed) {
        return;
    }
    for (const auto& item : deps_.queue.window().items()) {
        if (item.id != *next) {
            continue;
        }
        const QString path = extraText(item, "sidecarCacheFilePath");
        const auto source = sidecarSource(item.id);
        // Leaving here without recording the key lets a later call try the same pair once the path
        // and source are known.
        if (path.isEmpty() || !source) {
            break;
        }
        startSidecarDownload(item, source->second, path);
        // The key is recorded only if the downloader now names this song or its file is already
        // there. Once recorded, it keeps later calls from starting the same prefetch again.
        if (!sidecarFetches(*next) && !fileComplete(path)) {
            return;
        }
        setPrefetchKey(key);
        break;
    }
}

// ---------------------------------------------------------------- downloads

void PlaybackCache::startSidecarDownload(const PlaybackQueueItem& item, const QUrl& uri, const QString& path)
{
    RollingCacheSidecarDownloader* downloader = deps_.sidecarDownloader;
    if (!downloader) {
        return;
    }
    // The callbacks below are handed to the downloader and may run after this object is gone, so
    // they hold a guarded pointer and copies of the song id, path and item.
    const QPointer<PlaybackCache> self(this);
    const QString songId = item.id;
    RollingCacheSidecarDownloader::StartRequest request;
    request.targetPath = path;
    request.transcodingApplied = item.extras.value(text("transcodingApplied")).toBool();
    request.songId = songId;
    request.streamUri = uri;
    request.onProgress = [self, path, songId](double progress) {
        if (!self || self->deps_.isDisposed()) {
            return;
        }
        // Progress is limited to the range from 0 to 1, so a report of 1.2 is shown as 1.0.
        self->noteActivity(path, songId, std::clamp(progress, 0.0, 1.0));
        self->publishCacheActivity();
        self->probeCachedExtent(self->currentSongId());
    };
    // This lambda is a plain function that passes on a task, so no coroutine reads its captures
    // after the closure is destroyed. onSidecarComplete takes its arguments by value for the same
    // reason.
    request.onComplete = [self, item](QString file) -> QCoro::Task<void> {
        if (!self) {
            return nothing();
        }
        return self->onSidecarComplete(item, file);
    };
    request.onFinished = [self, songId, path] {
        if (self) {
            self->onSidecarFinished(songId, path);
        }
    };
    launchDetached(downloader->start(std::move(request)), text("Rolling cache sidecar download"));
}

// A finished prefetch without a complete file goes to prefetchEnded, which delays the next
// attempt. With a complete file the key stays recorded, so refreshSidecarCaches does not fetch the
// same song again.
void PlaybackCache::onSidecarFinished(const QString& songId, const QString& path)
{
    clearCacheActivity(path);
    const auto& prefetch = lastPrefetchKey();
    if (prefetch && prefetch->endsWith(QLatin1Char('>') + songId) && !fileComplete(path)) {
        prefetchEnded(songId, currentSongId());
    }
}

void PlaybackCache::clearCacheActivity(const QString& path)
{
    clearActivity(path);
    publishCacheActivity();
    if (!deps_.isDisposed()) {
        probeCachedExtent(currentSongId());
    }
}

// Only the first entry is published, even when several paths are active. An empty list is
// published as no activity.
void PlaybackCache::publishCacheActivity()
{
    if (activities_.isEmpty()) {
        deps_.onCacheActivity(std::nullopt);
    } else {
        deps_.onCacheActivity(std::make_pair(activities_.first().songId, activities_.first().progress));
    }
}

QCoro::Task<void> PlaybackCache::onSidecarComplete(PlaybackQueueItem item, QString path)
{
    const QPointer<PlaybackCache> self(this);
    // The mark is set before the first suspension, so code that runs while the file is being
    // registered already sees the song as complete.
    markFullyCached(item.id);
    co_await registerRollingCacheEntry(item, path);
    // The object may have been destroyed or disposed during the wait, so this check has to come
    // before any further use of members.
    if (!self || deps_.isDisposed()) {
        co_return;
    }
    deps_.noteSidecarCompleted(item.id);
    deps_.scheduleOffsetRepair();
    // With the current song complete, the condition for prefetching the next one may now hold.
    refreshSidecarCaches();
}

// Failures are logged and not passed on, so onSidecarComplete still carries on after a
// registration error.
QCoro::Task<void> PlaybackCache::registerRollingCacheEntry(PlaybackQueueItem item, QString path)
{
    const QPointer<PlaybackCache> self(this);
    std::exception_ptr failure;
    try {
        const qint64 length = fileLength(path);
        // A missing file gives -1 and is not registered. An empty file is registered, but no
        // stream bytes are reported for it.
        if (length >= 0) {
            if (length > 0) {
                deps_.reportStreamBytes(length);
            }
            if (RollingCacheManager* cache = deps_.rollingCache) {
                std::optional<qint64> bitRate;
                const QVariant rate = item.extras.value(text("resolvedBitRate"));
                if (rate.isValid() && !rate.isNull()) {
                    bitRate = rate.toLongLong();
                }
                std::optional<QString> format;
                // A resolved format wins. Without one, a transcoded stream is entered as
                // "transcoded", and otherwise the format stays unset.
                if (const QString resolved = extraText(item, "resolvedFormat"); !resolved.isEmpty()) {
                    format = resolved;
                } else if (item.extras.value(text("transcodingApplied")).toBool()) {
                    format = text("transcoded");
                }
                co_await cache->registerRollingFile(bitRate, path, format, deps_.queue.canonicalSongId(item.id));
                if (!self) {
                    co_return;
                }
                const qint64 budget =
                    deps_.rollingCacheBudgetBytes();
                // The protected ids are worked out only now, after the registration, so they
                // reflect the queue and decks as they are at this moment and not as they were when
                // the download began.
                co_await cache->enforceBudget(protectedSongIds(), budget);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // This uses only the coroutine's own arguments, since the object may be gone when an
        // awaited call throws.
        AppLogger::warning(
            playbackWarning(QString::fromUtf8("Failed to register rolling cache entry for %1: ").arg(item.id), failure));
    }
}

// ---------------------------------------------------------------- bytes on disk

std::optional<SidecarDownloadStatus> PlaybackCache::sidecarStatus(const QString& songId) const
{
    // Gives figures only while the downloader is working on this very song. An unknown byte count
    // is reported as 0, and the part file's path serves as the marker.
    const auto* downloader = deps_.sidecarDownloader;
    if (!downloader || downloader->activeSongId() != songId) {
        return std::nullopt;
    }
    SidecarDownloadStatus status;
    status.bytes = downloader->receivedBytes().value_or(0);
    status.throughputBytesPerSecond = downloader->throughputBytesPerSecond();
    status.marker = downloader->partPath().value_or(QString());
    return status;
}

std::optional<double> PlaybackCache::rollingCacheProgress(const QString& songId) const
{
    for (const auto& activity : activities()) {
        if (activity.songId == songId) {
            return activity.progress;
        }
    }
    return std::nullopt;
}

std::optional<qint64> PlaybackCache::cachedBytesFor(const QString& songId) const
{
    // The live download is asked first, then the path of a noted activity, and last the cached
    // file path of the first matching item in the queue window.
    if (const auto status = sidecarStatus(songId)) {
        return status->bytes;
    }
    auto lengthOf = [](const QString& path) -> std::optional<qint64> {
        // The part file takes precedence over the finished one. With a part of 3000 bytes beside a
        // file of 9000 bytes the answer is 3000, and an empty part file still answers 0.
        if (const qint64 part = fileLength(path + QStringLiteral(".part")); part >= 0) {
            return part;
        }
        if (const qint64 whole = fileLength(path); whole >= 0) {
            return whole;
        }
        return std::nullopt;
    };
    for (const auto& activity : activities()) {
        if (activity.songId == songId) {
            return lengthOf(activity.path);
        }
    }
    for (const auto& item : deps_.queue.window().items()) {
        if (item.id == songId) {
            const QString path = extraText(item, "cachedFilePath");
            return path.isEmpty() ? std::nullopt : lengthOf(path);
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- probes

Micros PlaybackCache::cacheAheadStart(const QString& songId) const
{
    // Tells where the deck's own data begins in the song. A positive offset of the current item
    // comes first, then a seek target hint for the song, and zero if there is neither.
    if (deps_.mediaItem() && deps_.mediaItem()->id == songId) {
        const Micros offset = positionOffsetOf(deps_.mediaItem());
        if (offset > Micros(0)) {
            return offset;
        }
    }
    return deps_.seekTargetHintFor(songId).value_or(Micros(0));
}

// Publishes the buffer state from the cached extent and the deck's buffer. With probe set to false
// it starts no new file read, which onCacheProbeResult uses when it has just received one.
void PlaybackCache::probeCachedExtent(const std::optional<QString>& songId, bool probe)
{
    if (!songId) {
        updateBufferState(Micros(0), std::nullopt);
        return;
    }
    if (probe) {
        startCacheProbe(*songId);
    }
    std::optional<PlaybackQueueItem> item;
    if (deps_.mediaItem() && deps_.mediaItem()->id == *songId) {
        item = deps_.mediaItem();
    }
    const Micros duration = deps_.durationOf(item);
    const Micros cached = deps_.playableExtent(*songId, duration).first.value_or(Micros(0));
    const Micros start = cacheAheadStart(*songId);
    const Micros buffered = deckBufferedPosition();
    // A gap is drawn only if the cache ends more than two seconds before the start and also before
    // the deck's buffer. With 10 s cached, start at 60 s and the deck buffered to 75 s, the state
    // is 10 s plus a separate stretch from 60 s to 75 s. If the deck reaches only 40 s, just the
    // 10 s are published. With 59 s cached there is no gap, and 75 s is published.
    if (cached + Micros(2'000'000) < start && cached < buffered) {
        if (start >= buffered) {
            updateBufferState(cached, songId);
        } else {
            updateBufferState(cached, songId, start, buffered);
        }
        return;
    }
    updateBufferState(std::max(cached, buffered), songId);
}

// Negative positions become zero. An unchanged state is not published again unless force is set,
// which keeps frequent progress calls from flooding listeners.
void PlaybackCache::updateBufferState(Micros position, const std::optional<QString>& songId, OptMicros aheadStart,
                                          OptMicros aheadEnd, bool force)
{
    PlaybackBufferState next;
    next.songId = songId;
    next.bufferedPosition = std::max(position, Micros(0));
    next.aheadStart = aheadStart;
    next.aheadEnd = aheadEnd;
    if (!force && next == deps_.bufferState()) {
        return;
    }
    deps_.publishBufferState(next);
}

void PlaybackCache::startCacheProbe(const QString& songId, bool retry)
{
    const auto* downloader = deps_.sidecarDownloader;
    // A probe makes sense only while the current song streams and its own part file is still
    // growing. As soon as one condition fails, a waiting retry is cancelled too.
    const bool applies = !deps_.isDisposed() && deps_.mediaItem() && !deps_.radioStationSet() && deps_.mediaItem()->id == songId
        && !playsFromFile(*deps_.mediaItem()) && !isFullyCached(songId) && downloader
        && downloader->activeSongId() == songId && downloader->partPath();
    if (!applies) {
        cancelProbeRetry();
        return;
    }
    const QString path = *downloader->partPath();
    if (!beginProbe(songId, path, retry)) {
        return;
    }
    auto read = deps_.readCachedExtent(path);
    const QPointer<PlaybackCache> self(this);
    // The lambda captures nothing and receives everything as parameters. Parameters are kept in
    // the coroutine frame, whereas captures would be gone with the temporary closure at the first
    // suspension.
    launchDetached(
        [](QPointer<PlaybackCache> self, QCoro::Task<OptMicros> read, QString songId,
           QString path) -> QCoro::Task<void> {
            OptMicros extent;
            // A failed read is handed on as an empty extent. The result must arrive in either
            // case, because only takeProbeResult clears the in-flight mark, and without that no
            // further read of this file could begin.
            try {
                extent = co_await std::move(read);
            } catch (...) {
                extent.reset();
            }
            if (self) {
                self->onCacheProbeResult(songId, path, extent);
            }
        }(self, std::move(read), songId, path),
        text("Cached extent probe"));
}

void PlaybackCache::onCacheProbeResult(const QString& songId, const QString& path, OptMicros extent)
{
    if (!takeProbeResult(songId, path, extent)) {
        return;
    }
    // Publishes the new extent without asking for another probe, as the next read is left to the
    // timer below.
    probeCachedExtent(currentSongId(), false);
    const auto* downloader = deps_.sidecarDownloader;
    // Another read is scheduled after success as well as after failure, because the part file may
    // have grown. The chain ends once the probe has given up, the song is complete or no longer
    // current, or the download writes to another part file.
    if (probeRetryPending() || deps_.isDisposed() || !probeMatches(songId, path) || probeGaveUp()
        || !deps_.mediaItem() || deps_.mediaItem()->id != songId || playsFromFile(*deps_.mediaItem()) || isFullyCached(songId)
        || !downloader || downloader->partPath() != path) {
        return;
    }
    const QPointer<PlaybackCache> self(this);
    scheduleProbeRetry([self, songId] {
        if (self) {
            self->startCacheProbe(songId, true);
        }
    });
}

// The position must be stored first, because probeCachedExtent reads it back when it works out the
// state to publish.
void PlaybackCache::onDeckBufferedPosition(Micros position)
{
    setDeckBufferedPosition(position);
    probeCachedExtent(currentSongId());
}

// ---------------------------------------------------------------- diagnostics

QVariantMap PlaybackCache::diagnostics(const PlaybackSnapshot& snapshot)
{
    // Converts microseconds to whole milliseconds, cutting off the rest: 1,999,999 becomes 1999. A
    // missing value becomes an invalid variant, so its key still appears in the map.
    auto ms = [](const OptMicros& value) { return value ? QVariant(qint64(value->count() / 1000)) : QVariant(); };
    const auto* downloader = deps_.sidecarDownloader;
    QVariantMap d;
    if (activities().isEmpty()) {
        d[text("cacheActivity")] = QVariant();
    } else {
        const CacheActivity& first = activities().first();
        d[text("cacheActivity")] =
            QVariantMap{{text("status"), text("caching")}, {text("songId"), first.songId}, {text("progress"), first.progress}};
    }
    const auto partial = snapshot.currentSongId ? cachedBytesFor(*snapshot.currentSongId) : std::nullopt;
    const QVariant partialBytes = partial ? QVariant(*partial) : QVariant();
    d[text("partialCacheBytes")] = partialBytes;
    const auto active = downloader ? downloader->activeSongId() : std::nullopt;
    d[text("sidecarCacheActiveSongId")] = active ? QVariant(*active) : QVariant();
    const auto throughput = downloader ? downloader->throughputBytesPerSecond() : std::nullopt;
    d[text("sidecar")] = QVariantMap{{text("paused"), downloader && downloader->isPaused()},
                                     {text("bytesPerSecond"), throughput ? QVariant(*throughput) : QVariant()}};
    d[text("drawnBufferedPositionMs")] = ms(deps_.bufferState().bufferedPosition);
    d[text("drawnAheadStartMs")] = ms(deps_.bufferState().aheadStart);
    d[text("drawnAheadEndMs")] = ms(deps_.bufferState().aheadEnd);
    if (snapshot.currentSongId) {
        const auto [extent, basis] = deps_.playableExtent(*snapshot.currentSongId, snapshot.duration);
        d[text("cachedPlayablePositionMs")] = ms(extent);
        d[text("cachedPlayableSource")] = basis;
    } else {
        d[text("cachedPlayablePositionMs")] = QVariant();
        d[text("cachedPlayableSource")] = QVariant();
    }
    d[text("cachedExtentProbes")] = probeCount();
    d[text("seekBar")] = QVariantMap{{text("songId"), deps_.bufferState().songId ? QVariant(*deps_.bufferState().songId) : QVariant()},
                                     {text("bufferedMs"), ms(deps_.bufferState().bufferedPosition)}};
    // The expected size is shown only if the active download is for the current song. During a
    // prefetch it would otherwise stand beside the byte count of a different song.
    const auto total = active && snapshot.currentSongId && *active == *snapshot.currentSongId
        ? downloader->expectedBytes()
        : std::nullopt;
    d[text("cacheProgress")] =
        QVariantMap{{text("receivedBytes"), partialBytes}, {text("totalBytes"), total ? QVariant(*total) : QVariant()}};
    return d;
}

// ---------------------------------------------------------------- swap before navigation

QCoro::Task<QString> PlaybackCache::trySidecarSwap(QUrl targetUri, std::shared_ptr<IndexedAudioSource> source,
                                                       QString songId, std::function<bool()> stillWanted,
                                                       QString label, std::optional<PlaybackQueueItem> sidecarItem,
                                                       std::function<QCoro::Task<bool>()> sidecarSwap)
{
    Q_UNUSED(source);
    Q_UNUSED(label);
    // Polls the sidecar download and answers with one word. "skipped" means that waiting does not
    // apply, "superseded" that the request is no longer wanted, "complete" that the swap
    // succeeded, "error" that neither file nor download is there, and "timeout" that no byte came
    // in time. "answered" means that bytes came, but no swap was made within the wait.
    const QPointer<PlaybackCache> self(this);
    RollingCacheSidecarDownloader* downloader = deps_.sidecarDownloader;
    if (!downloader || !sidecarItem) {
        co_return text("skipped");
    }
    const auto current = deps_.mainDeck()->currentIndex();
    // The deck already stands on this very item, so there is nothing to swap in.
    if (current && *current >= 0 && *current < deps_.queue.window().size() && deps_.queue.window()[*current] == *sidecarItem) {
        co_return text("skipped");
    }
    const QString path = extraText(*sidecarItem, "sidecarCacheFilePath");
    const auto sidecar = sidecarSource(sidecarItem->id);
    if (path.isEmpty() || !sidecar) {
        co_return text("skipped");
    }
    const QString scheme = targetUri.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        co_return text("skipped");
    }
    // The coroutine keeps its own share of the clock, so the sleep at the end of a round does not
    // depend on this object still existing.
    const std::shared_ptr<PlaybackClock> clock = deps_.clock;
    const qint64 started = clock->nowMs();
    if (!sidecarFetches(songId)) {
        startSidecarDownload(*sidecarItem, sidecar->second, path);
    }
    bool swapTried = false;
    std::optional<qint64> firstByteAt;
    while (true) {
        // Checked at the start of each round, before any member is used after the sleep.
        if (!self || deps_.isDisposed() || (stillWanted && !stillWanted())) {
            co_return text("superseded");
        }
        const bool complete = fileComplete(path);
        // The swap is tried once at most. After a failed one the later rounds take the other
        // branch, where the complete file counts as a first byte and the wait ends with "answered"
        // after the guard time.
        if (complete && deps_.sidecarCompleted(songId) && !swapTried && sidecarSwap) {
            swapTried = true;
            std::exception_ptr failure;
            bool swapped = false;
            try {
                swapped = co_await sidecarSwap();
            } catch (const OperationCancelledException&) {
                // A cancellation goes on to the caller, while other errors are only logged and
                // treated like a swap that did not happen.
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) {
                co_return text("superseded");
            }
            if (swapped) {
                co_return text("complete");
            }
            if (failure) {
                AppLogger::debug(text("Sidecar swap before navigation failed: ") + errorText(failure));
            }
        } else {
            const bool fetching = sidecarFetches(songId);
            if (!fetching && !complete) {
                co_return text("error");
            }
            const qint64 now = clock->nowMs();
            // The clock for the guard time starts when data is first seen, either as received
            // bytes or as a file that is already complete.
            if (!firstByteAt && (complete || downloader->receivedBytes().value_or(0) > 0)) {
                firstByteAt = now;
            }
            if (!firstByteAt) {
                if (now - started >= deps_.timeouts.remoteSourceLoad.count()) {
                    co_return text("timeout");
                }
            } else if (now - *firstByteAt >= kRefetchGuardMs) {
                const auto received = downloader->receivedBytes();
                const auto total = downloader->expectedBytes();
                const auto throughput = downloader->throughputBytesPerSecond();
                // Waiting goes on only if the rest should arrive within five seconds. With
                // 2,000,000 bytes left, a rate of 500,000 per second gives 4 s and the loop
                // continues, while 300,000 per second gives about 6.7 s and ends it. A missing
                // size, count or rate also ends the wait.
                if (!fetching || !total || !received || !throughput || *throughput <= 0
                    || double(*total - *received) / *throughput > kSwapFinishWithinSeconds) {
                    co_return text("answered");
                }
                // Limits the whole wait after the first byte, even if the estimate stays below
                // five seconds the entire time.
                if (now - *firstByteAt >= deps_.timeouts.selectionStart.count()) {
                    co_return text("answered");
                }
            }
        }
        co_await clock->sleep(kSwapPoll);
    }
}


// ---------------------------------------------------------------- rolling files

QSet<QString> PlaybackCache::protectedSongIds()
{
    // Collects canonical ids that enforcing the budget must leave alone. The current song and its
    // neighbours are included even without a cache manager, while the checks on file paths need
    // one.
    QSet<QString> ids;
    if (const auto item = deps_.currentItem()) {
        ids.insert(deps_.queue.canonicalSongId(item->id));
        for (const auto& other : {deps_.queue.nextSongIdFor(item->id), deps_.queue.previousSongIdFor(item->id)}) {
            if (other) {
                ids.insert(deps_.queue.canonicalSongId(*other));
            }
        }
    }
    // A song the decks may still open is kept whatever its place: the
    // window's items and both decks' sources that name a rolling file.
    RollingCacheManager* cache = deps_.rollingCache;
    if (!cache) {
        return ids;
    }
    auto namesRollingFile = [cache](const QVariant& path) {
        return path.isValid() && !path.isNull() && cache->isRollingFilePath(path.toString());
    };
    for (const auto& item : deps_.queue.window().items()) {
        if (namesRollingFile(item.extras.value(QString::fromUtf8("cachedFilePath")))
            || namesRollingFile(item.extras.value(QString::fromUtf8("sidecarCacheFilePath")))) {
            ids.insert(deps_.queue.canonicalSongId(item.id));
        }
    }
    // Either deck may be absent. Sources that have no address or carry no queue item cannot be
    // traced to a song and are passed over.
    for (PlaybackDeck* deck : {deps_.mainDeck(), deps_.secondDeck()}) {
        if (!deck) {
            continue;
        }
        for (const auto& source : deck->sequence()) {
            const auto* uriSource = dynamic_cast<const UriAudioSource*>(source.get());
            if (!uriSource || !source->tag.canConvert<PlaybackQueueItem>()) {
                continue;
            }
            const QUrl uri = uriSource->uriValue;
            if (uri.isLocalFile() && cache->isRollingFilePath(uri.toLocalFile())) {
                ids.insert(deps_.queue.canonicalSongId(source->tag.value<PlaybackQueueItem>().id));
            }
        }
    }
    return ids;
}

QCoro::Task<void> PlaybackCache::evictCutRollingFile(QString songId)
{
    // Whatever the database says, the cut file is not the whole song.
    forgetFullyCached(songId);
    // A queue item can go by an id other than the canonical one, so both forms are taken out of
    // the set.
    forgetFullyCached(deps_.queue.canonicalSongId(songId));
    if (RollingCacheManager* cache = deps_.rollingCache) {
        co_await cache->evictRollingSong(songId);
    }
}

QCoro::Task<void> PlaybackCache::runStartupMaintenance()
{
    RollingCacheManager* cache = deps_.rollingCache;
    if (!cache) {
        co_return;
    }
    const QPointer<PlaybackCache> self(this);
    std::exception_ptr failure;
    try {
        // Stale entries and orphaned files are dealt with first and the budget comes last, so that
        // it is applied to what is left.
        co_await cache->pruneRollingEntries();
        co_await cache->prunePermanentMissing();
        co_await cache->sweepOrphans();
        if (!self || deps_.isDisposed()) {
            co_return;
        }
        QSet<QString> keep;
        if (deps_.playQueueDao) {
            const auto songs = co_await deps_.playQueueDao->getQueueSongs();
            const auto state = co_await deps_.playQueueDao->getQueueState();
            // Both reads suspend, so the object has to be checked again before the queue helper is
            // used.
            if (!self || deps_.isDisposed()) {
                co_return;
            }
            if (!songs.isEmpty()) {
                const int count = int(songs.size());
                // The stored index is forced into the list: 12 with five songs becomes 4, and a
                // missing index becomes 0.
                const int index = std::clamp(int(state && state->currentIndex ? *state->currentIndex : 0), 0, count - 1);
                const RepeatMode repeat = state ? state->repeatMode : RepeatMode::off;
                keep.insert(deps_.queue.canonicalSongId(songs[index].id));
                // With one song repeating there is no other song to keep. Otherwise the following
                // one is kept, and at the end of the list the first song is kept only if the whole
                // queue repeats.
                if (repeat != RepeatMode::one) {
                    if (index + 1 < count) {
                        keep.insert(deps_.queue.canonicalSongId(songs[index + 1].id));
                    } else if (repeat == RepeatMode::all) {
                        keep.insert(deps_.queue.canonicalSongId(songs.first().id));
                    }
                }
            }
        }
        // Taken after the reads: the user may have picked a song meanwhile,
        // and a load that has not shown its song yet still names it.
        keep.unite(protectedSongIds());
        if (deps_.loadingSongId()) {
            keep.insert(deps_.queue.canonicalSongId(*deps_.loadingSongId()));
        }
        const qint64 budget = deps_.rollingCacheBudgetBytes();
        co_await cache->enforceBudget(keep, budget);
    } catch (...) {
        // An error ends the remaining steps and is logged below, without being passed on to
        // whoever waits for the maintenance.
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning(playbackWarning(QString::fromUtf8("Cache maintenance failed during startup: "), failure));
    }
}



// ---------------------------------------------------------------- the engine's cache steps

void TarloAudioHandler::refreshCacheState(const std::optional<PlaybackQueueItem>& item)
{
    if (disposed_) {
        return;
    }
    // A radio station or an empty queue gives no song, which makes the steps below clear what
    // belonged to the previous one.
    const std::optional<QString> songId = radio_.station() || !item ? std::nullopt : std::optional<QString>(item->id);
    // A record waits for its own song only: with another song or none
    // current (the queue emptied under it) it would show buffering for good.
    if (recovery_.pendingRecovery() && (!songId || recovery_.pendingRecovery()->songId != *songId)) {
        recovery_.clearPendingRecovery();
    }
    seek_.keepTargetHintOnlyFor(songId);
    cache_.refreshState(item, songId);
}

} // namespace tarlo
