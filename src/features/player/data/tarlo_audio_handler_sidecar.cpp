// The sidecar download beside playback, the set of songs complete on disk,
// the probes of how much of a partial file plays, and the buffer state
// published from them.
#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "features/downloads/data/rolling_cache_sidecar_downloader.h"
#include "utils/cached_audio_extent.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }

// A missing, invalid or null extra comes back as an empty string, so callers need test nothing but
// isEmpty().
QString extraText(const PlaybackQueueItem& item, const char* key)
{
    const QVariant v = item.extras.value(QString::fromUtf8(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Returns -1 for an empty path, a missing file or a directory, and 0 for a file that exists but is
// empty. registerRollingCacheEntry relies on that difference.
qint64 fileLength(const QString& path)
{
    if (path.isEmpty()) {
        return -1;
    }
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.size() : -1;
}

// An empty file counts as not complete. Partial data does not count either as long as it sits
// under another name, such as the ".part" name that cachedBytesFor looks for.
bool fileComplete(const QString& path) { return fileLength(path) > 0; }

bool playsFromFile(const PlaybackQueueItem& item) { return extraText(item, "sourceKind") == QLatin1String("file"); }

// A task that is already finished, returned by a download callback when the handler is gone.
QCoro::Task<void> nothing() { co_return; }

// Pause between two rounds of the wait loop in trySidecarSwap.
constexpr std::chrono::milliseconds kSwapPoll{100};
// Time after the first byte was noticed before trySidecarSwap starts to judge whether the download
// will end soon enough.
constexpr qint64 kRefetchGuardMs = 3000;
// Longest remaining download time, estimated from the current throughput, for which trySidecarSwap
// goes on waiting.
constexpr double kSwapFinishWithinSeconds = 5.0;
} // namespace

// Waits for a call queued on the application object before it reads, so the file is not touched
// until the event loop has had a turn. The path is taken by value because it must outlive that
// suspension.
QCoro::Task<OptMicros> readCachedExtentLater(QString path)
{
    Completer<Unit> next;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.complete(); }, Qt::QueuedConnection);
    co_await next.wait();
    co_return readCachedAudioExtent(path);
}

// ---------------------------------------------------------------- sources

void TarloAudioHandler::registerSidecarSource(const SongsTableData& row, const QUrl& uri)
{
    cache_.registerSidecarSource(row, uri);
}

// The transfer is told to stop before its sources are forgotten, and the pending retry is
// cancelled before the probe record goes, so no timer is left for a dropped probe.
void TarloAudioHandler::clearSidecarSources()
{
    cancelSidecarDownload();
    cache_.clearSidecarSources();
    publishCacheActivity();
    resetCacheProbe();
    cache_.dropProbe();
}

// While a radio station is on there is no song to cache, even if a media item is published.
// Callers treat the empty result as "nothing to probe".
std::optional<QString> TarloAudioHandler::currentCacheSongId() const
{
    if (radio_.station() || !published_.mediaItem()) {
        return std::nullopt;
    }
    return published_.mediaItem()->id;
}

// With nothing being fetched the active id is an empty optional, which differs from every string,
// so the answer is false even for an empty songId.
bool TarloAudioHandler::sidecarFetches(const QString& songId) const
{
    const auto* downloader = inputs_.sidecarDownloader;
    return downloader && downloader->activeSongId() == songId;
}

// The cancel is launched and not awaited, so callers must not count on the transfer being over
// when this returns. Without an active song it does nothing.
void TarloAudioHandler::cancelSidecarDownload()
{
    if (auto* downloader = inputs_.sidecarDownloader; downloader && downloader->activeSongId()) {
        launchDetached(downloader->cancel(), text("Sidecar download cancel"));
    }
}

// Answers for the published item alone: another song yields false even when its file is complete
// on disk.
bool TarloAudioHandler::hasCompleteSidecar(const QString& songId) const
{
    return published_.mediaItem() && published_.mediaItem()->id == songId && !radio_.station() && sidecarCacheComplete(*published_.mediaItem());
}

// ---------------------------------------------------------------- current item

void TarloAudioHandler::refreshCacheState(const std::optional<PlaybackQueueItem>& item)
{
    if (disposed_) {
        return;
    }
    const std::optional<QString> songId = radio_.station() || !item ? std::nullopt : std::optional<QString>(item->id);
    // Only a song of its own replaces the record: a rebuild passes through
    // no item at all.
    if (recovery_.pendingRecovery() && songId && recovery_.pendingRecovery()->songId != *songId) {
        recovery_.clearPendingRecovery();
    }
    // The set of complete songs is cut down to this song first; the check on disk further down
    // then adds its mark to the reduced set.
    cache_.keepFullyCachedOnly(songId);
    if (cache_.dropProbeUnless(songId)) {
        resetCacheProbe();
    }
    seek_.keepTargetHintOnlyFor(songId);
    if (songId && hasCompleteSidecar(*songId)) {
        cache_.markFullyCached(*songId);
    }
    // The deck's buffered position still belongs to the previous song. It is zeroed before
    // probeCachedExtent runs, because that takes the larger of deck and disk: a leftover 90 s
    // would be drawn as 90 s of the new song.
    if (published_.bufferState().songId != songId) {
        cache_.setDeckBufferedPosition(Micros(0));
        updateBufferState(Micros(0), songId, std::nullopt, std::nullopt, true);
    }
    probeCachedExtent(songId);
    updateSidecarCache(radio_.station() ? std::nullopt : item);
}

// Decides what the downloader does for the current item: start its own download, leave a running
// one alone, or cancel it. refreshSidecarCaches then looks after the next song.
void TarloAudioHandler::updateSidecarCache(const std::optional<PlaybackQueueItem>& item)
{
    RollingCacheSidecarDownloader* downloader = inputs_.sidecarDownloader;
    if (!downloader || disposed_) {
        return;
    }
    updateBridgeFormat();
    if (radio_.station() || !item) {
        cancelSidecarDownload();
        return;
    }
    const QString songId = item->id;
    const QString path = extraText(*item, "sidecarCacheFilePath");
    // An item with neither target path nor source kind says nothing about its cache. If its song
    // is being fetched, leave early, since the last branch below would cancel that download.
    if (path.isEmpty() && !item->extras.value(text("sourceKind")).isValid() && sidecarFetches(songId)) {
        return;
    }
    // True when the running download feeds the song being loaded. It must then be neither replaced
    // nor cancelled on behalf of the current item.
    const bool servingLoad = loading_.isLoading() && loading_.loadingSongId() && sidecarFetches(*loading_.loadingSongId());
    const auto source = cache_.sidecarSource(songId);
    if (!path.isEmpty() && source) {
        if (fileComplete(path)) {
            cache_.markFullyCached(songId);
            // The file this item needs is there, so a transfer of the same song into a different
            // target has no more use for it.
            if (sidecarFetches(songId) && downloader->targetPath() != path) {
                cancelSidecarDownload();
            }
        } else {
            // The file is missing or empty, so the mark has to go even if it was set before;
            // otherwise refreshSidecarCaches would take the song as complete and begin to prefetch
            // the next one.
            cache_.forgetFullyCached(songId);
            if (!servingLoad) {
                cache_.forgetPrefetch();
                startSidecarDownload(*item, source->first, source->second, path);
            }
        }
        // Evaluated a second time because a start or cancel above can change the active song,
        // which the decision to measure depends on.
        updateBridgeFormat();
    } else {
        const auto next = queue_.nextSongIdFor(songId);
        // This item has no download of its own. A running transfer is kept if it serves the next
        // song or the current load, and cancelled otherwise.
        const bool prefetchingNext = next && sidecarFetches(*next);
        if (!prefetchingNext && !servingLoad) {
            cache_.forgetPrefetchTarget();
            cancelSidecarDownload();
        }
    }
    refreshSidecarCaches();
}

void TarloAudioHandler::updateBridgeFormat()
{
    RollingCacheSidecarDownloader* downloader = inputs_.sidecarDownloader;
    if (!downloader) {
        return;
    }
    // The rate matters only while a bridged song waits for its data: the
    // seek path reads it there, and any other stretch would blur it.
    const auto songId = currentCacheSongId();
    // Without a deck the state counts as idle, which turns measuring off.
    const ProcessingState state = player_ ? player_->processingState() : ProcessingState::idle;
    const bool measure = !disposed_ && songId && hasBridgeFormat(*published_.mediaItem()) && !holdDeckOnLoadingSong()
        && desiredPlayState() && (state == ProcessingState::loading || state == ProcessingState::buffering)
        && downloader->activeSongId() == songId;
    if (measure) {
        downloader->startMeasuring();
    } else {
        downloader->stopMeasuring();
    }
}

// Works in two steps: first it cancels a transfer that no longer serves anyone, then it starts the
// prefetch of the next song if nothing holds it back.
void TarloAudioHandler::refreshSidecarCaches()
{
    RollingCacheSidecarDownloader* downloader = inputs_.sidecarDownloader;
    if (!downloader || disposed_ || radio_.station() || !published_.mediaItem()) {
        return;
    }
    const auto entry = currentEntry();
    // During a change of song the deck's entry and the published item can differ. The next song
    // would then be worked out from the wrong one, so nothing is done until both agree.
    if (!entry.item || entry.item->id != published_.mediaItem()->id) {
        return;
    }
    const PlaybackQueueItem current = *entry.item;
    const auto next = queue_.nextSongIdFor(current.id);
    const bool allowed = runtimeSettings().sidecarPrefetchAllowed;
    const auto active = downloader->activeSongId();
    // With A current and B next, a transfer of C is cancelled unless C is being loaded. A transfer
    // of B survives only while prefetching is allowed or B itself is loading.
    if (active && *active != current.id && !(loading_.isLoading() && loading_.loadingSongId() == *active)
        && !(next && *active == *next && allowed)) {
        cache_.forgetPrefetchTarget();
        cancelSidecarDownload();
    }
    // Covers the end of the queue, a song that follows itself, and a next song already on its way.
    if (!next || *next == current.id || sidecarFetches(*next)) {
        return;
    }
    // The key names the pair, for example "A>B", so the same next song after a different current
    // one is a new case. onSidecarFinished matches on the part from ">" onwards.
    const QString key = current.id + QLatin1Char('>') + *next;
    if (cache_.prefetchHeldBack(key)) {
        return;
    }
    // The next song is fetched only once the current one needs no network.
    if (!playsFromFile(current) && !cache_.isFullyCached(current.id)) {
        return;
    }
    if (!allowed) {
        return;
    }
    for (const auto& item : queue_.window().items()) {
        if (item.id != *next) {
            continue;
        }
        const QString path = extraText(item, "sidecarCacheFilePath");
        const auto source = cache_.sidecarSource(item.id);
        if (path.isEmpty() || !source) {
            break;
        }
        startSidecarDownload(item, source->first, source->second, path);
        // The key is recorded only if the fetch is running or the file is already there. When the
        // start had no effect the pair stays unrecorded, and a later call can try again.
        if (!sidecarFetches(*next) && !fileComplete(path)) {
            return;
        }
        cache_.setPrefetchKey(key);
        break;
    }
}

// ---------------------------------------------------------------- downloads

void TarloAudioHandler::startSidecarDownload(const PlaybackQueueItem& item, const SongsTableData& row, const QUrl& uri,
                                             const QString& path)
{
    Q_UNUSED(row);
    RollingCacheSidecarDownloader* downloader = inputs_.sidecarDownloader;
    if (!downloader) {
        return;
    }
    // The callbacks can run after the handler is destroyed, so they go through this weak pointer
    // and hold their own copies of item, path and id.
    const QPointer<TarloAudioHandler> self(this);
    const QString songId = item.id;
    RollingCacheSidecarDownloader::StartRequest request;
    request.targetPath = path;
    request.transcodingApplied = item.extras.value(text("transcodingApplied")).toBool();
    request.songId = songId;
    request.streamUri = uri;
    request.onProgress = [self, path, songId](double progress) {
        if (!self || self->disposed_) {
            return;
        }
        // Clamped so that a progress of 1.2, say, is recorded as 1.0 and a negative one as 0.
        self->cache_.noteActivity(path, songId, std::clamp(progress, 0.0, 1.0));
        self->publishCacheActivity();
        // Probes the current song, not the one being downloaded: the transfer may be a prefetch,
        // whose bytes say nothing about the buffer on display.
        self->probeCachedExtent(self->currentCacheSongId());
    };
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
    // The start is not awaited. Callers that need to know whether it took hold ask sidecarFetches
    // afterwards, as refreshSidecarCaches does.
    launchDetached(downloader->start(std::move(request)), text("Rolling cache sidecar download"));
}

void TarloAudioHandler::onSidecarFinished(const QString& songId, const QString& path)
{
    clearCacheActivity(path);
    const auto& prefetch = cache_.lastPrefetchKey();
    // Applies only when the recorded prefetch aimed at this song and left no usable file: key
    // "A>B" ends in ">B", so it matches when B finishes. A successful prefetch keeps its record
    // untouched.
    if (prefetch && prefetch->endsWith(QLatin1Char('>') + songId) && !fileComplete(path)) {
        cache_.prefetchEnded(songId, currentCacheSongId());
    }
}

// The activity is removed and republished even after disposal; only the probe is left out then.
void TarloAudioHandler::clearCacheActivity(const QString& path)
{
    cache_.clearActivity(path);
    publishCacheActivity();
    if (!disposed_) {
        probeCachedExtent(currentCacheSongId());
    }
}

// Reports just the first activity, and an empty value once there is none, so that listeners can
// clear their display.
void TarloAudioHandler::publishCacheActivity()
{
    const auto& activities = cache_.activities();
    if (activities.isEmpty()) {
        inputs_.onCacheActivity(std::nullopt);
    } else {
        inputs_.onCacheActivity(std::make_pair(activities.first().songId, activities.first().progress));
    }
}

// The song is marked complete before the first suspension, so other code sees it as cached while
// registration still runs. The completion note for recovery follows after registration, and
// trySidecarSwap waits for that note as well as for the file.
QCoro::Task<void> TarloAudioHandler::onSidecarComplete(PlaybackQueueItem item, QString path)
{
    const QPointer<TarloAudioHandler> self(this);
    cache_.markFullyCached(item.id);
    co_await registerRollingCacheEntry(item, path);
    // The handler may have been destroyed during the wait, so the weak pointer is tested before
    // the member disposed_ is read.
    if (!self || disposed_) {
        co_return;
    }
    recovery_.noteSidecarCompleted(item.id);
    scheduleOffsetRepair();
    refreshSidecarCaches();
}

// Failures are logged and not passed on, so onSidecarComplete goes on to note the completion even
// if registration fails. A missing file is skipped silently; an empty one is registered but
// reports no stream bytes.
QCoro::Task<void> TarloAudioHandler::registerRollingCacheEntry(PlaybackQueueItem item, QString path)
{
    const QPointer<TarloAudioHandler> self(this);
    std::exception_ptr failure;
    try {
        const qint64 length = fileLength(path);
        if (length >= 0) {
            if (length > 0) {
                inputs_.reportStreamBytes(length);
            }
            if (RollingCacheManager* cache = inputs_.rollingCache) {
                std::optional<qint64> bitRate;
                const QVariant rate = item.extras.value(text("resolvedBitRate"));
                if (rate.isValid() && !rate.isNull()) {
                    bitRate = rate.toLongLong();
                }
                // A resolved format wins. Without one, a transcoded item is labelled "transcoded",
                // and otherwise the format stays unknown.
                std::optional<QString> format;
                if (const QString resolved = extraText(item, "resolvedFormat"); !resolved.isEmpty()) {
                    format = resolved;
                } else if (item.extras.value(text("transcodingApplied")).toBool()) {
                    format = text("transcoded");
                }
                co_await cache->registerRollingFile(bitRate, path, format, canonicalSongId(item.id));
                if (!self) {
                    co_return;
                }
                const qint64 budget =
                    inputs_.rollingCacheBudgetBytes();
                // Runs after registration so that the new file counts towards the budget, with the
                // protected songs handed over alongside it.
                co_await cache->enforceBudget(protectedCacheSongIds(), budget);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning(
            playbackWarning(QString::fromUtf8("Failed to register rolling cache entry for %1: ").arg(item.id), failure));
    }
}

// ---------------------------------------------------------------- bytes on disk

std::optional<SidecarDownloadStatus> TarloAudioHandler::sidecarStatusHook(const QString& songId) const
{
    // Gives a status only for the song being fetched right now. A byte count not yet known is
    // reported as 0, and the marker is empty while there is no partial file.
    const auto* downloader = inputs_.sidecarDownloader;
    if (!downloader || downloader->activeSongId() != songId) {
        return std::nullopt;
    }
    SidecarDownloadStatus status;
    status.bytes = downloader->receivedBytes().value_or(0);
    status.throughputBytesPerSecond = downloader->throughputBytesPerSecond();
    status.marker = downloader->partPath().value_or(QString());
    return status;
}

// The first argument is ignored; the match is made by song id alone.
std::optional<double> TarloAudioHandler::rollingCacheProgressHook(const QString&, const QString& songId) const
{
    for (const auto& activity : cache_.activities()) {
        if (activity.songId == songId) {
            return activity.progress;
        }
    }
    return std::nullopt;
}

// Asks the sources in order: the live byte count of the running download, then the path of a
// listed activity, then the cached path of a queued item. The first one that knows the song
// decides, even if its file turns out to be missing.
std::optional<qint64> TarloAudioHandler::cachedBytesFor(const QString& songId) const
{
    if (const auto status = sidecarStatusHook(songId)) {
        return status->bytes;
    }
    auto lengthOf = [](const QString& path) -> std::optional<qint64> {
        // The partial file goes before the finished one, and it wins as soon as it exists, even
        // with 0 bytes.
        if (const qint64 part = fileLength(path + QStringLiteral(".part")); part >= 0) {
            return part;
        }
        if (const qint64 whole = fileLength(path); whole >= 0) {
            return whole;
        }
        return std::nullopt;
    };
    for (const auto& activity : cache_.activities()) {
        if (activity.songId == songId) {
            return lengthOf(activity.path);
        }
    }
    for (const auto& item : queue_.window().items()) {
        if (item.id == songId) {
            const QString path = extraText(item, "cachedFilePath");
            return path.isEmpty() ? std::nullopt : lengthOf(path);
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- probes

Micros TarloAudioHandler::cacheAheadStart(const QString& songId) const
{
    // Start of the stretch buffered ahead: a positive offset of the published item comes first,
    // then the seek target noted for the song, and zero if there is neither.
    if (published_.mediaItem() && published_.mediaItem()->id == songId) {
        const Micros offset = positionOffsetOf(published_.mediaItem());
        if (offset > Micros(0)) {
            return offset;
        }
    }
    return seek_.targetHintFor(songId).value_or(Micros(0));
}

// Publishes the buffer state from what is on disk and what the deck holds. With probe set it also
// asks for a fresh read; onCacheProbeResult passes false, since otherwise each result could set
// off the next read at once.
void TarloAudioHandler::probeCachedExtent(const std::optional<QString>& songId, bool probe)
{
    if (!songId) {
        updateBufferState(Micros(0), std::nullopt);
        return;
    }
    if (probe) {
        startCacheProbe(*songId);
    }
    std::optional<PlaybackQueueItem> item;
    if (published_.mediaItem() && published_.mediaItem()->id == *songId) {
        item = published_.mediaItem();
    }
    const Micros duration = durationOf(item);
    const Micros cached = playableExtent(*songId, duration).first.value_or(Micros(0));
    const Micros start = cacheAheadStart(*songId);
    const Micros buffered = cache_.deckBufferedPosition();
    // Two separate stretches are drawn only if the disk part ends more than 2 s before the start
    // and the deck is further on. Disk 30 s, start 120 s, deck 150 s gives 0 to 30 plus 120 to
    // 150. With the deck at 100 s only the 30 s are shown. With the disk at 119 s the gap is too
    // small, and one bar runs to 150.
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

// A negative position becomes 0. An unchanged state is dropped, so listeners are not woken by each
// progress step, unless force is set. After disposal the state is still stored, but no signal goes
// out.
void TarloAudioHandler::updateBufferState(Micros position, const std::optional<QString>& songId, OptMicros aheadStart,
                                          OptMicros aheadEnd, bool force)
{
    PlaybackBufferState next;
    next.songId = songId;
    next.bufferedPosition = std::max(position, Micros(0));
    next.aheadStart = aheadStart;
    next.aheadEnd = aheadEnd;
    if (!force && next == published_.bufferState()) {
        return;
    }
    published_.setBufferState(next);
    if (!disposed_) {
        emit bufferStateChanged(published_.bufferState());
    }
}

bool TarloAudioHandler::cacheProbeRetryPending() const
{
    return cache_.probeRetryPending();
}

// Cancels only the waiting retry. The probe record itself is dropped separately through the cache
// object.
void TarloAudioHandler::resetCacheProbe()
{
    cache_.cancelProbeRetry();
}

void TarloAudioHandler::startCacheProbe(const QString& songId, bool retry)
{
    const auto* downloader = inputs_.sidecarDownloader;
    // A probe makes sense only while the published song is being downloaded into a partial file
    // and is neither played from a file nor complete. If one condition fails, a waiting retry is
    // cancelled as well.
    const bool applies = !disposed_ && published_.mediaItem() && !radio_.station() && published_.mediaItem()->id == songId
        && !playsFromFile(*published_.mediaItem()) && !cache_.isFullyCached(songId) && downloader
        && downloader->activeSongId() == songId && downloader->partPath();
    if (!applies) {
        resetCacheProbe();
        return;
    }
    const QString path = *downloader->partPath();
    if (!cache_.beginProbe(songId, path, retry)) {
        return;
    }
    auto read = inputs_.options.readCachedExtent(path);
    const QPointer<TarloAudioHandler> self(this);
    // The lambda captures nothing and takes its data as parameters on purpose: parameters live in
    // the coroutine frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    launchDetached(
        [](QPointer<TarloAudioHandler> self, QCoro::Task<OptMicros> read, QString songId,
           QString path) -> QCoro::Task<void> {
            OptMicros extent;
            try {
                extent = co_await std::move(read);
            } catch (...) {
                // A failed read still delivers a result, an empty extent, so that the probe is
                // closed and can be retried.
                extent.reset();
            }
            if (self) {
                self->onCacheProbeResult(songId, path, extent);
            }
        }(self, std::move(read), songId, path),
        text("Cached extent probe"));
}

void TarloAudioHandler::onCacheProbeResult(const QString& songId, const QString& path, OptMicros extent)
{
    // A result the cache object does not accept ends here, with neither a new buffer state nor a
    // retry.
    if (!cache_.takeProbeResult(songId, path, extent)) {
        return;
    }
    probeCachedExtent(currentCacheSongId(), false);
    const auto* downloader = inputs_.sidecarDownloader;
    // The read took time, so the song, its partial file and the handler's state are checked again.
    // A retry is scheduled only if they still match, none is waiting and the probe has not given
    // up.
    if (cacheProbeRetryPending() || disposed_ || !cache_.probeMatches(songId, path) || cache_.probeGaveUp()
        || !published_.mediaItem() || published_.mediaItem()->id != songId || playsFromFile(*published_.mediaItem()) || cache_.isFullyCached(songId)
        || !downloader || downloader->partPath() != path) {
        return;
    }
    const QPointer<TarloAudioHandler> self(this);
    cache_.scheduleProbeRetry([self, songId] {
        if (self) {
            // startCacheProbe repeats its own checks, so a retry for a song that has been left in
            // the meantime comes to nothing.
            self->startCacheProbe(songId, true);
        }
    });
}

void TarloAudioHandler::bindBufferedPosition(PlaybackDeck* deck)
{
    deckConnections_ << connect(deck, &PlaybackDeck::bufferedPositionChanged, this, [this, deck](Micros position) {
        // A deck that has been replaced may still send positions. They are ignored, since they
        // would be published for the song of the new deck.
        if (deck != player_.get() || disposed_) {
            return;
        }
        cache_.setDeckBufferedPosition(position);
        probeCachedExtent(currentCacheSongId());
    });
}

// ---------------------------------------------------------------- diagnostics

QVariantMap TarloAudioHandler::cacheDiagnostics(const PlaybackSnapshot& snapshot)
{
    // Converts microseconds to whole milliseconds by truncation, 1999 becoming 1. A missing value
    // turns into a null QVariant, which keeps the key in the map.
    auto ms = [](const OptMicros& value) { return value ? QVariant(qint64(value->count() / 1000)) : QVariant(); };
    const auto* downloader = inputs_.sidecarDownloader;
    QVariantMap d;
    if (cache_.activities().isEmpty()) {
        d[text("cacheActivity")] = QVariant();
    } else {
        const CacheActivity& first = cache_.activities().first();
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
    d[text("drawnBufferedPositionMs")] = ms(published_.bufferState().bufferedPosition);
    d[text("drawnAheadStartMs")] = ms(published_.bufferState().aheadStart);
    d[text("drawnAheadEndMs")] = ms(published_.bufferState().aheadEnd);
    if (snapshot.currentSongId) {
        const auto [extent, basis] = playableExtent(*snapshot.currentSongId, snapshot.duration);
        d[text("cachedPlayablePositionMs")] = ms(extent);
        d[text("cachedPlayableSource")] = basis;
    } else {
        d[text("cachedPlayablePositionMs")] = QVariant();
        d[text("cachedPlayableSource")] = QVariant();
    }
    d[text("cachedExtentProbes")] = cache_.probeCount();
    d[text("seekBar")] = QVariantMap{{text("songId"), published_.bufferState().songId ? QVariant(*published_.bufferState().songId) : QVariant()},
                                     {text("bufferedMs"), ms(published_.bufferState().bufferedPosition)}};
    // The expected size is reported only if the active transfer belongs to the snapshot's song.
    // During a prefetch it would otherwise stand beside the byte count of a different song.
    const auto total = active && snapshot.currentSongId && *active == *snapshot.currentSongId
        ? downloader->expectedBytes()
        : std::nullopt;
    d[text("cacheProgress")] =
        QVariantMap{{text("receivedBytes"), partialBytes}, {text("totalBytes"), total ? QVariant(*total) : QVariant()}};
    return d;
}

// ---------------------------------------------------------------- swap before navigation

QCoro::Task<QString> TarloAudioHandler::trySidecarSwap(QUrl targetUri, std::shared_ptr<IndexedAudioSource> source,
                                                       QString songId, std::function<bool()> stillWanted,
                                                       QString label, std::optional<PlaybackQueueItem> sidecarItem,
                                                       std::function<QCoro::Task<bool>()> sidecarSwap)
{
    // Waits for the sidecar file and swaps it in before navigation. Outcomes: "skipped" when there
    // is nothing to wait for, "superseded" when the wish has lapsed, "complete" after a swap,
    // "error" when the transfer ended without a file, "timeout" when no byte came, and "answered"
    // when data arrives but the wait is given up.
    Q_UNUSED(source);
    Q_UNUSED(label);
    const QPointer<TarloAudioHandler> self(this);
    RollingCacheSidecarDownloader* downloader = inputs_.sidecarDownloader;
    if (!downloader || !sidecarItem) {
        co_return text("skipped");
    }
    const auto current = player_->currentIndex();
    // The entry the deck already stands on is not swapped here.
    if (current && *current >= 0 && *current < queue_.window().size() && queue_.window()[*current] == *sidecarItem) {
        co_return text("skipped");
    }
    const QString path = extraText(*sidecarItem, "sidecarCacheFilePath");
    const auto sidecar = cache_.sidecarSource(sidecarItem->id);
    if (path.isEmpty() || !sidecar) {
        co_return text("skipped");
    }
    // Only a target on the network gains from waiting for a file.
    const QString scheme = targetUri.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        co_return text("skipped");
    }
    // Held by its own shared pointer because the loop sleeps on it, and the handler can be
    // destroyed during that sleep.
    const std::shared_ptr<PlaybackClock> clock = clock_;
    const qint64 started = clock->nowMs();
    if (!sidecarFetches(songId)) {
        startSidecarDownload(*sidecarItem, sidecar->first, sidecar->second, path);
    }
    bool swapTried = false;
    std::optional<qint64> firstByteAt;
    while (true) {
        // Checked on every round, with the weak pointer first, because the sleep below may have
        // outlived the handler. An empty stillWanted counts as still wanted.
        if (!self || disposed_ || (stillWanted && !stillWanted())) {
            co_return text("superseded");
        }
        const bool complete = fileComplete(path);
        // Needs both the file and the completion note, which comes only after registration. The
        // swap is tried once; if it fails or declines, later rounds take the other branch and,
        // with no transfer running, end as "answered" when the guard time is over.
        if (complete && recovery_.sidecarCompleted(songId) && !swapTried && sidecarSwap) {
            swapTried = true;
            std::exception_ptr failure;
            bool swapped = false;
            try {
                swapped = co_await sidecarSwap();
            } catch (const OperationCancelledException&) {
                // Cancellation must reach the caller; other failures are logged and the loop goes
                // on.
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
            if (!firstByteAt && (complete || downloader->receivedBytes().value_or(0) > 0)) {
                firstByteAt = now;
            }
            if (!firstByteAt) {
                // Until a first byte is seen, the limit is the load timeout for remote sources,
                // counted from the start of the wait.
                if (now - started >= timeouts_.remoteSourceLoad.count()) {
                    co_return text("timeout");
                }
            } else if (now - *firstByteAt >= kRefetchGuardMs) {
                const auto received = downloader->receivedBytes();
                const auto total = downloader->expectedBytes();
                const auto throughput = downloader->throughputBytesPerSecond();
                // Goes on waiting only if the rest fits into the limit. With 7,000,000 of
                // 10,000,000 bytes at 500,000 per second, 6 s remain and the wait ends; with
                // 8,000,000 it is 4 s and the wait continues. An unknown figure also ends it.
                if (!fetching || !total || !received || !throughput || *throughput <= 0
                    || double(*total - *received) / *throughput > kSwapFinishWithinSeconds) {
                    co_return text("answered");
                }
                // Upper bound for the case where the estimate stays promising but the file never
                // gets finished.
                if (now - *firstByteAt >= timeouts_.selectionStart.count()) {
                    co_return text("answered");
                }
            }
        }
        co_await clock->sleep(kSwapPoll);
    }
}

void TarloAudioHandler::raiseSidecarStartIfReady(int windowIndex)
{
    // An index outside the window, or the entry the deck already plays, needs no hold.
    if (windowIndex < 0 || windowIndex >= queue_.window().size() || windowIndex == player_->currentIndex()) {
        return;
    }
    const PlaybackQueueItem& item = queue_.window()[windowIndex];
    if (extraText(item, "sidecarCacheFilePath").isEmpty() || !cache_.hasSidecarSource(item.id)) {
        return;
    }
    loading_.raiseSidecarStart();
    publishSnapshot();
    // The song the deck plays must not be heard, nor run on into the entry
    // being swapped, while the target changes from its stream to its file.
    [](QPointer<TarloAudioHandler> self) -> QCoro::Task<void> {
        try {
            // Errors are swallowed here, unlike in endSidecarStart, which logs them.
            co_await self->writeDeckHold();
        } catch (...) {
        }
    }(QPointer<TarloAudioHandler>(this));
}

// Writes volumes first and loop mode second, each derived from the current state. It therefore
// serves both to set the hold and to lift it.
QCoro::Task<void> TarloAudioHandler::writeDeckHold()
{
    const QPointer<TarloAudioHandler> self(this);
    if (disposed_ || !player_) {
        co_return;
    }
    co_await applyDeckVolumes();
    if (!self || disposed_) {
        co_return;
    }
    co_await applyLoopMode();
}

void TarloAudioHandler::endSidecarStart()
{
    // The counterpart of raiseSidecarStartIfReady: it publishes the new state and writes volumes
    // and loop mode again. A cancellation passes silently, other failures are logged.
    publishSnapshot();
    [](QPointer<TarloAudioHandler> self) -> QCoro::Task<void> {
        try {
            co_await self->writeDeckHold();
        } catch (const OperationCancelledException&) {
        } catch (...) {
            AppLogger::warning(playbackWarning(text("Warm mute write failed: "), std::current_exception()));
        }
    }(QPointer<TarloAudioHandler>(this));
}

// Returns the window index to navigate to, which can differ from the one passed in because the
// queue may shift during the wait. Throws OperationCancelledException when the navigation is
// superseded, and PlaybackNavigationException when the song has left the window.
QCoro::Task<int> TarloAudioHandler::sidecarSwapBeforeNavigation(int windowIndex, OperationToken token,
                                                                int loadGeneration, int transportGeneration)
{
    const QPointer<TarloAudioHandler> self(this);
    const auto uri = remoteStreamUriAt(windowIndex);
    if (!uri) {
        co_return windowIndex;
    }
    raiseSidecarStartIfReady(windowIndex);
    // Copied, because the window can change while the swap is awaited.
    const PlaybackQueueItem item = queue_.window()[windowIndex];
    const QString songId = item.id;
    // Position in the whole queue, which stays meaningful if the window moves. With 10 songs in
    // the head, window index 3 is logical 13; if the song is later found at 12 with a head of 8,
    // the result is 4.
    const int logical = windowIndex + queue_.head().size();
    const auto sequence = player_->sequence();
    const auto source = windowIndex < sequence.size() ? sequence[windowIndex] : nullptr;
    // The wish lapses when the handler is gone, the token is cancelled or a newer load has begun.
    std::function<bool()> stillWanted = [self, token, loadGeneration] {
        return self && !token.isCancelled() && self->loading_.generation() == loadGeneration;
    };
    std::function<QCoro::Task<bool>()> swap = [self, songId, windowIndex, token]() -> QCoro::Task<bool> {
        if (!self) {
            throw OperationCancelledException();
        }
        return self->repairOffsetEntryNear(songId, windowIndex, token);
    };
    const QString outcome =
        co_await trySidecarSwap(*uri, source, songId, stillWanted, text("navigate"), item, std::move(swap));
    // Must come before members are used again after the wait, as it also covers a destroyed
    // handler. It turns a "superseded" outcome into a cancellation.
    if (!stillWanted()) {
        throw OperationCancelledException();
    }
    // trySidecarSwap returns "skipped" before its first suspension, so the window has had no
    // chance to move and the index still holds.
    if (outcome == QLatin1String("skipped")) {
        co_return windowIndex;
    }
    if (outcome == QLatin1String("timeout")) {
        // The key joins transport generation and song, so the longer stall limit is tied to this
        // one navigation.
        recovery_.useLongStall(QString::number(transportGeneration) + QLatin1Char(':') + songId);
    }
    // Looks for the song near its old place, which matters when the same song is queued more than
    // once.
    const auto found = queue_.findNear(logicalQueueSongIds(), songId, logical);
    const int at = found ? *found - int(queue_.head().size()) : -1;
    if (at < 0 || at >= queue_.window().size()) {
        throw PlaybackNavigationException(text("The selected song is no longer queued."));
    }
    co_return at;
}

} // namespace tarlo
