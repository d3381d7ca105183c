// Seek landing checks, the local extent of a partly cached song and the
// ways of reaching its complete cache file.
#include "features/player/data/tarlo_audio_handler_seek_preview.h"
#include "features/player/data/tarlo_audio_handler.h"

#include "common/app_logger.h"
#include "common/file_system_exception.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/library_dao.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>

namespace tarlo {

namespace {
// Decides whether a seek has landed, estimates how much of a partly downloaded song can be played,
// and moves playback onto the finished cache file. Paths and source kind come from the extras of
// the current queue item, byte counts and progress from the injected dependencies. The waiting
// methods share one shape: poll, check that the seek is still the pending one, give up after a
// stall or a time limit. A false result lets the caller try its next way; a superseded seek leaves
// by OperationCancelledException instead.
QString text(const char* s) { return QString::fromUtf8(s); }

// A missing or null extra becomes an empty string, so callers need just one isEmpty test before
// using a path.
QString extraText(const PlaybackQueueItem& item, const char* key)
{
    const QVariant v = item.extras.value(QString::fromUtf8(key));
    return v.isNull() ? QString() : v.toString();
}


// Folds a missing path, a directory and a failed lookup into -1. Callers here test for more than 0
// bytes, so an empty file counts as not cached either. Use checkedFileLength where a failed lookup
// must not pass for a missing file.
qint64 fileLength(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.size() : -1;
}

// The length of a regular file, -1 when nothing is there; a check the system
// cannot answer (a looping link, a name too long, an I/O error) is an error,
// not a missing file.
qint64 checkedFileLength(const QString& path)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file reports the length of its target,
    // while a directory yields -1.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        return S_ISREG(info.st_mode) ? qint64(info.st_size) : -1;
    }
    // errno is copied at once because a later library call may overwrite it before the exception
    // is built.
    const int code = errno;
    if (code == ENOENT || code == ENOTDIR) {
        return -1;
    }
    throw FileSystemException(text("Cannot check existence of file"), path,
                              OsError::fromCode(code));
}

QString stateName(ProcessingState s)
{
    switch (s) {
    case ProcessingState::idle: return text("idle");
    case ProcessingState::loading: return text("loading");
    case ProcessingState::buffering: return text("buffering");
    case ProcessingState::ready: return text("ready");
    case ProcessingState::completed: return text("completed");
    }
    return text("idle");
}
} // namespace

// False for an item of kind "file" even when its cache file exists. Without that test
// confirmSeekLanding would report "cache complete" again right after the switch to the file, and
// that landing could not be confirmed this way.
bool PlaybackSeek::sidecarCacheComplete(const PlaybackQueueItem& item)
{
    const QString path = extraText(item, "sidecarCacheFilePath");
    return extraText(item, "sourceKind") != QLatin1String("file") && !path.isEmpty() && fileLength(path) > 0;
}

// The sidecar path wins. The cachedFilePath extra is considered only for a lock-caching stream or
// an item that starts at an offset; for other items without a sidecar path the answer is none. A
// path that names an empty or missing file is no completed cache.
std::optional<QString> PlaybackSeek::completedCacheFileOf(const PlaybackQueueItem& item)
{
    QString path = extraText(item, "sidecarCacheFilePath");
    if (path.isEmpty()
        && (extraText(item, "sourceKind") == QLatin1String("lockCachedStream") || positionOffsetOf(item) > Micros(0))) {
        path = extraText(item, "cachedFilePath");
    }
    if (path.isEmpty() || fileLength(path) <= 0) {
        return std::nullopt;
    }
    return path;
}

// Asks the injected byte count first and the file on disk second, with -1 for unknown. Unlike
// completedCacheFileOf it accepts cachedFilePath for every source kind, since waitForCompleteCache
// only watches the number for change.
qint64 PlaybackSeek::cachedBytesFor(const PlaybackQueueItem& item) const
{
    if (const auto bytes = deps_.cachedBytes(item.id)) {
        return *bytes;
    }
    QString path = extraText(item, "sidecarCacheFilePath");
    if (path.isEmpty()) {
        path = extraText(item, "cachedFilePath");
    }
    return path.isEmpty() ? -1 : fileLength(path);
}

// Returns the extent with the name of its basis, trying the bases from most to least exact: full,
// exact, progress, bitrate. No extent means unknown, not zero; canUseFastSeekBridge treats the two
// differently.
std::pair<OptMicros, QString> PlaybackSeek::playableExtent(const QString& songId, Micros duration)
{
    const auto current = deps_.currentItem();
    if (!current || current->id != songId || duration <= Micros(0)) {
        return {std::nullopt, text("none")};
    }
    const PlaybackQueueItem& item = *current;
    if (extraText(item, "sourceKind") == QLatin1String("file") || deps_.fullyCached(songId)) {
        return {duration, text("full")};
    }
    // Caps an estimate at the song's duration and otherwise rounds down to whole seconds, so the
    // extent is not overstated by rounding. In a 200 s song an estimate of 83.6 s gives 83 s, and
    // one of 204 s gives 200 s.
    auto finish = [&](Micros estimate, const QString& basis) -> std::pair<OptMicros, QString> {
        if (estimate >= duration) {
            return {duration, basis};
        }
        return {Micros(estimate.count() / 1'000'000 * 1'000'000), basis};
    };
    // The exact extent is only ever the cache probe's reading of the running
    // download's temporary file: the probe parses it off this call, at most
    // once a second. This is asked on every buffered-position event.
    const auto status = deps_.sidecarStatus(songId);
    QString partial = extraText(item, "sidecarCacheFilePath");
    if (partial.isEmpty()) {
        partial = extraText(item, "cachedFilePath");
    }
    if (const OptMicros exact = status ? deps_.probedExtent(songId, status->marker) : std::nullopt) {
        return finish(*exact, text("exact"));
    }
    if (const auto progress = deps_.rollingCacheProgress(partial, songId); progress && *progress > 0) {
        return finish(Micros(qint64(double(duration.count()) * *progress)), text("progress"));
    }
    const qint64 bitRate = item.extras.value(text("resolvedBitRate")).toLongLong();
    if (status && bitRate >= 1) {
        // The rate is in kilobits per second, so bits divided by it are milliseconds, and the
        // factor 1000 makes microseconds. 1,500,000 bytes at 320 give 37,500 ms, which finish cuts
        // to 37 s. The guard above keeps the divisor at 1 or more.
        return finish(Micros(status->bytes * 8 / bitRate * 1000), text("bitrate"));
    }
    return {std::nullopt, text("none")};
}

// Polls the deck every 25 ms until it has demonstrably settled near the expected position. On
// failure it appends one entry to seek->unsettled, whose reason executeSeekPlan reads to pick its
// next step. The times in the loop are milliseconds since this call began.
QCoro::Task<bool> PlaybackSeek::confirmSeekLanding(SeekHandle seek, OperationToken token,
                                                        std::chrono::milliseconds deadline)
{
    seek->setPhase(SeekPhase::confirming);
    const qint64 start = deps_.clock->nowMs();
    // An adopted preview already plays from its own position, so the landing is measured against
    // that rather than against the requested target.
    const Micros expected = seek->previewPosition.value_or(seek->target);
    std::optional<qint64> firstNearAt;
    Micros firstNearPosition{0};
    qint64 lastProgress = 0;
    std::optional<qint64> offTargetSince;
    std::optional<qint64> previousT;
    std::optional<Micros> previousP;
    std::optional<Micros> previousBuffered;
    while (true) {
        ensureSeekCurrent(seek, token);
        const qint64 t = deps_.clock->nowMs() - start;
        // Time beyond 50 ms between two polls is not held against the deck, for example when the
        // event loop was blocked. After a gap of 1050 ms both stall timers move forward by 1000
        // ms, so only 50 ms of it count. The overall deadline is not extended.
        if (previousT && t - *previousT - 50 > 0) {
            const qint64 excess = t - *previousT - 50;
            lastProgress += excess;
            if (offTargetSince) {
                *offTargetSince += excess;
            }
        }
        PlaybackDeck* deck = deps_.mainDeck();
        const PlaybackEvent& e = deck->playbackEvent();
        const ProcessingState state = e.processingState;
        const Micros p = e.updatePosition;
        const Micros buffered = deck->bufferedPosition().value_or(Micros(0));
        const bool playing = deck->playing();
        const bool near = std::abs((p - expected).count()) < 2'000'000;
        if (near) {
            if (!firstNearAt) {
                firstNearAt = t;
                firstNearPosition = p;
            }
        } else {
            // Leaving the 2 s window discards the first near sample, so time or movement from an
            // earlier visit cannot confirm a later one.
            firstNearAt.reset();
        }
        // A target within 2 s of the end may complete before the position has moved 250 ms; this
        // lets such a landing count without that movement.
        const bool endState = state == ProcessingState::completed && e.duration
            && std::abs((seek->target - *e.duration).count()) < 2'000'000;
        const bool desired = deps_.desiredPlayState();
        if (near) {
            if (!desired) {
                // A paused deck shows no movement, so it must instead stay near the target for 300
                // ms with a source loaded. When playback is wanted, the position has to advance
                // 250 ms, because a near position alone does not show that audio runs.
                if (!playing && state != ProcessingState::idle && state != ProcessingState::loading
                    && t - *firstNearAt > 299) {
                    co_return true;
                }
            } else if (playing && (endState || p - firstNearPosition > Micros(249'999))) {
                co_return true;
            }
        }
        // A change in position or buffer counts as progress, and so does the buffering state
        // itself. A deck that keeps buffering therefore runs into the deadline, not into "no
        // progress".
        if (!previousT || buffered != previousBuffered || p != previousP || state == ProcessingState::buffering) {
            lastProgress = t;
        }
        // While loading or buffering the reported position may still be the old one, so the 3 s
        // off-target timer runs only in the other states.
        if (!near && state != ProcessingState::loading && state != ProcessingState::buffering) {
            if (!offTargetSince) {
                offTargetSince = t;
            }
        } else {
            offTargetSince.reset();
        }
        std::optional<QString> reason;
        const auto current = deps_.currentItem();
        if (offTargetSince && t - *offTargetSince >= 3000) {
            // The order matters, since the first match becomes the recorded reason. "No progress"
            // is skipped for a paused deck near the target, which rightly stands still.
            reason = text("missed target");
        } else if (!(near && !desired) && t - lastProgress > 2999) {
            reason = text("no progress");
        } else if (current && current->id == seek->songId && !hasBridgeFormat(*current)
                   && sidecarCacheComplete(*current)) {
            // The whole song is now on disk, so waiting for the stream is pointless and the caller
            // can switch to the file. Bridge items are left out of this test.
            reason = text("cache complete");
        } else if (t >= deadline.count()) {
            reason = text("deadline");
        }
        if (reason) {
            seek->unsettled << QVariantMap{{text("reason"), *reason},
                                           {text("elapsedMs"), t},
                                           {text("positionMs"), qint64(p.count() / 1000)},
                                           {text("bufferedMs"), qint64(buffered.count() / 1000)},
                                           {text("processingState"), stateName(state)},
                                           {text("playing"), playing}};
            co_return false;
        }
        previousT = t;
        previousP = p;
        previousBuffered = buffered;
        co_await pollDelay(std::chrono::milliseconds(25), seek, token);
    }
}

// Waits up to 12 s for the current source to stop being a lock-caching one. Any other source, or
// no current source at all, answers true at once. False means that range support stayed
// unconfirmed for the whole wait.
QCoro::Task<bool> PlaybackSeek::waitForRangeSupport(SeekHandle seek, OperationToken token)
{
    const qint64 start = deps_.clock->nowMs();
    while (deps_.clock->nowMs() - start <= 11'999) {
        ensureSeekCurrent(seek, token);
        const auto index = deps_.mainDeck()->currentIndex();
        const auto sequence = deps_.mainDeck()->sequence();
        const auto* stream =
            index && *index < sequence.size() ? dynamic_cast<const StreamAudioSource*>(sequence[*index].get()) : nullptr;
        if (!stream || !stream->isLockCaching()) {
            co_return true;
        }
        co_await pollDelay(std::chrono::milliseconds(50), seek, token);
    }
    co_return false;
}

QCoro::Task<bool> PlaybackSeek::canSeekInPlace(Micros target, SeekHandle seek, OperationToken token)
{
    SeekPlan plan = chooseSeekPlan(target, seek->songId);
    if (plan == SeekPlan::offsetPendingRanges) {
        const bool ranges = co_await waitForRangeSupport(seek, token);
        // The plan is chosen again because the item may have changed during the wait. A false
        // answer turns the pending plan into an offset restart, while true leads away from it.
        plan = chooseSeekPlan(target, seek->songId, ranges);
    }
    co_return plan == SeekPlan::offset;
}

// Gives the download 45 s in total, but ends early once the byte count has stood still for 3 s. An
// unknown count of -1 is compared like any other, so a count that stays unknown is a stall too.
QCoro::Task<bool> PlaybackSeek::waitForCompleteCache(SeekHandle seek, OperationToken token)
{
    seek->setPhase(SeekPhase::waitingForCache);
    const qint64 start = deps_.clock->nowMs();
    std::optional<qint64> lastBytes;
    qint64 changedAt = start;
    while (deps_.clock->nowMs() - start < 45'000) {
        ensureSeekCurrent(seek, token);
        const auto current = deps_.currentItem();
        if (current && completedCacheFileOf(*current)) {
            co_return true;
        }
        const qint64 now = deps_.clock->nowMs();
        const qint64 bytes = current ? cachedBytesFor(*current) : -1;
        if (!lastBytes || bytes != *lastBytes) {
            lastBytes = bytes;
            changedAt = now;
        } else if (now - changedAt > 2999) {
            seek->unsettled << QVariantMap{
                {text("reason"), text("cache stalled")}, {text("elapsedMs"), now - start}, {text("partialBytes"), bytes}};
            co_return false;
        }
        co_await pollDelay(std::chrono::milliseconds(50), seek, token);
    }
    co_return false;
}

// Rebuilds the current song from its local file and reports whether the reload succeeded;
// confirming the landing is left to the caller. False means that no usable file or no song row was
// found, or that the rebuild did not happen.
QCoro::Task<bool> PlaybackSeek::switchToCompletedCacheFile(Micros target, SeekHandle seek, OperationToken token)
{
    const QPointer<PlaybackSeek> self(this);
    const auto current = deps_.currentItem();
    if (!current) {
        co_return false;
    }
    // A copy, because the current item can change while this coroutine is suspended.
    const PlaybackQueueItem item = *current;
    QString path = extraText(item, "sidecarCacheFilePath");
    if (path.isEmpty()
        && (extraText(item, "sourceKind") == QLatin1String("lockCachedStream") || positionOffsetOf(item) > Micros(0))) {
        path = extraText(item, "cachedFilePath");
    }
    if (path.isEmpty()) {
        co_return false;
    }
    if (checkedFileLength(path) < 0 && deps_.sidecarStatus(item.id)) {
        const auto progress = deps_.rollingCacheProgress(path, item.id);
        // A file that is at least half downloaded is worth a short wait: 12 s at most, or 3 s
        // without a new highest progress. Below half the method goes on at once and finds no file.
        if (progress && *progress >= 0.5) {
            seek->setPhase(SeekPhase::waitingForCache);
            const qint64 start = deps_.clock->nowMs();
            double best = *progress;
            qint64 risenAt = start;
            while (checkedFileLength(path) < 0 && deps_.sidecarStatus(item.id)) {
                const qint64 now = deps_.clock->nowMs();
                if (now - start > 11'999) {
                    break;
                }
                const auto p = deps_.rollingCacheProgress(path, item.id);
                if (p && *p > best) {
                    best = *p;
                    risenAt = now;
                } else if (now - risenAt > 2999) {
                    break;
                }
                co_await pollDelay(std::chrono::milliseconds(25), seek, token);
            }
            ensureSeekCurrent(seek, token);
            seek->setPhase(SeekPhase::recovering);
        }
    }
    // Checked again after the wait, which can also end by time-out, by stall or because the
    // download is gone. An empty file is refused as well.
    if (checkedFileLength(path) <= 0) {
        co_return false;
    }
    std::optional<SongsTableData> row;
    // The queue's own row is preferred, and the database is asked only when the queue has none.
    // Without a row no prepared item can be built.
    if (const auto known = deps_.queueRow(item.id)) {
        row = known;
    } else if (deps_.libraryDao) {
        QStringList ids;
        ids << deps_.canonicalSongId(item.id);
        const auto rows = co_await deps_.libraryDao->getSongsByIds(ids);
        if (!self) {
            throw OperationCancelledException(text("seek"));
        }
        if (!rows.isEmpty()) {
            row = rows.first();
        }
    }
    ensureSeekCurrent(seek, token);
    if (!row) {
        co_return false;
    }
    ResolvedPlaybackSource source;
    source.kind = PlaybackSourceKind::file;
    source.uri = QUrl::fromLocalFile(path);
    source.cachedFilePath = path;
    const QVariant format = item.extras.value(text("resolvedFormat"));
    const QVariant bitRate = item.extras.value(text("resolvedBitRate"));
    const QVariant sampleRate = item.extras.value(text("resolvedSampleRate"));
    if (format.isValid() && !format.isNull()) {
        source.metadata.format = format.toString();
    }
    if (bitRate.isValid() && !bitRate.isNull()) {
        source.metadata.bitRate = bitRate.toInt();
    }
    if (sampleRate.isValid() && !sampleRate.isNull()) {
        source.metadata.sampleRate = sampleRate.toInt();
    }
    source.metadata.transcodingApplied = item.extras.value(text("transcodingApplied")).toBool();
    PlaybackQueueItem local = item;
    QueueItemExtras extras;
    // Bridge marks are dropped, since the complete file is no bridge stream and hasBridgeFormat
    // would otherwise still steer later plans.
    for (const auto& [key, value] : item.extras.entries()) {
        if (key != QLatin1String("bridgeFormat") && key != QLatin1String("bridgeBitRate")) {
            extras.set(key, value);
        }
    }
    extras.set(text("sourceKind"), text("file"));
    extras.set(text("localSource"), true);
    extras.set(text("cachedFilePath"), path);
    // The file begins at the start of the song, so an offset kept from the former stream would
    // shift every reported position.
    extras.set(text("positionOffsetMs"), qint64(0));
    local.extras = extras;
    seek->path = text("completedFile");
    PreparedQueueItem prepared;
    prepared.row = *row;
    prepared.source = source;
    prepared.item = local;
    prepared.audioSource = QueueLoading::toAudioSource(source, local);
    deps_.attachReplayGainLevel(local, prepared.audioSource);
    ReloadCurrentSongOptions options;
    options.preparedStart = prepared;
    const bool rebuilt = co_await deps_.reloadCurrentSong(target, seek, token, std::move(options));
    co_return rebuilt;
}

} // namespace tarlo
