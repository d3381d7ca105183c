// The seek path: a pending seek, its plan and the ladder that runs until the
// deck has landed at the target.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/seek_preview_request.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/library_dao.h"
#include "utils/catalog_source.h"

#include <QDateTime>

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }

QString extraText(const PlaybackQueueItem& item, const char* key)
{
    return item.extras.value(QString::fromUtf8(key)).toString();
}

bool isRemoteKind(const QString& kind)
{
    return kind == QLatin1String("lockCachedStream") || kind == QLatin1String("directStream");
}

// Gives the newest reason why the deck had not settled, or none while nothing has been recorded.
// The ladder compares it with "cache complete" to decide whether switching to the cache file beats
// another restart.
std::optional<QString> lastUnsettledReason(const PendingSeek& seek)
{
    if (seek.unsettled.isEmpty()) {
        return std::nullopt;
    }
    return seek.unsettled.last().value(QStringLiteral("reason")).toString();
}

// Integer division drops the part below a millisecond, so 1,999 microseconds are reported as 1.
qint64 ms(Micros m) { return m.count() / 1000; }

} // namespace

QString seekPlanName(SeekPlan plan)
{
    switch (plan) {
    case SeekPlan::native: return text("native");
    case SeekPlan::offset: return text("offset");
    case SeekPlan::offsetPendingRanges: return text("offsetPendingRanges");
    case SeekPlan::bridge: return text("bridge");
    case SeekPlan::bridgeAfterGuard: return text("bridgeAfterGuard");
    case SeekPlan::cachedBridge: return text("cachedBridge");
    }
    return text("native");
}

QString seekPhaseName(SeekPhase phase)
{
    switch (phase) {
    case SeekPhase::waitingForSource:
        return text("waiting for source");
    case SeekPhase::seeking:
        return text("seeking");
    case SeekPhase::confirming:
        return text("confirming");
    case SeekPhase::waitingForCache:
        return text("waiting for cache");
    case SeekPhase::recovering:
        return text("recovering");
    case SeekPhase::done:
        return text("done");
    }
    return text("waiting for source");
}

// ---------------------------------------------------------------- request

QCoro::Task<void> TarloAudioHandler::seek(Micros position)
{
    // While the radio plays, a seek request is dropped before any state is touched.
    if (radioPlayingHook()) {
        co_return;
    }
    // The song being loaded takes precedence over the current entry, because that is the song the
    // seek will find once the load is through. With neither there is nothing to seek in and the
    // request ends here.
    std::optional<QString> songId;
    if (loading_.isLoading()) {
        songId = loading_.loadingSongId();
    } else {
        // A queue restored as metadata has no source yet; the seek work
        // loads it first.
        const auto entry = currentEntry();
        if (entry.item) {
            songId = entry.item->id;
        }
    }
    if (!songId) {
        co_return;
    }
    diagnostics_.recordAnomaly(text("seek"), {{text("targetMs"), ms(position)}});
    // A recovery waiting for this song can take the target as its new start position. If
    // restartSource accepts it, no pending seek is created at all; otherwise the request carries
    // on as a normal seek. An active load or an existing pending seek rules this shortcut out.
    if (pendingRecovery_ && matchesPendingRecovery(*songId) && !seek_.pendingSeek() && !loading_.isLoading()) {
        if (restartSource(desiredPlayState(), std::max(position, Micros(0)))) {
            endReached_ = false;
            co_return;
        }
    }
    endReached_ = false;
    const SeekPlan plan = chooseSeekPlan(position, *songId);
    const bool offsetLike = plan == SeekPlan::offset || plan == SeekPlan::bridge;
    // The preview is left running here when the plan restarts the source at an offset and the
    // preview fits this target, so that restartAtOffset can take it over. For the other plans,
    // bridgeAfterGuard included, it is cancelled.
    if (!offsetLike || !seek_.canAdoptSeekPreview(position, plan == SeekPlan::bridge)) {
        cancelSeekPreviewHook();
    }
    prepareTransport(true, std::nullopt);
    supersedePendingSeek();
    // During an active navigation the queue index comes from its target, since the current index
    // may still belong to the item being left. settleFailedSeek later uses this index to find the
    // item to skip.
    std::optional<int> queueIndex = navigation_.intent().active() && navigation_.intent().target() ? navigation_.intent().target() : currentLogicalIndex();
    // The new seek must be pending before its work is queued, because ensureSeekCurrent compares
    // against the pending seek. Negative positions are raised to zero.
    const SeekHandle pending = seek_.beginSeek(*songId, queueIndex, std::max(position, Micros(0)));
    publishSnapshot();
    auto work = lanes_.seek().enqueueNavigation([this, pending](OperationToken token) -> QCoro::Task<void> {
        return runSeek(pending, token);
    });
    co_await work.wait();
}

// Retires the pending seek so that a new one can begin; does nothing without one. The old seek's
// coroutine is not stopped here: it notices at its next ensureSeekCurrent that it is no longer
// pending and ends as superseded.
void TarloAudioHandler::supersedePendingSeek()
{
    if (!seek_.pendingSeek()) {
        return;
    }
    cancelSeekPreviewHook();
    seek_.supersedePending();
    updateBridgeFormat();
    clearSeekTargetHint();
}

void TarloAudioHandler::clearSeekTargetHint()
{
    seek_.clearTargetHint();
    reprobeCachedExtentHook();
}

// Must follow each suspension on the seek path, since a newer seek, a cancelled token or disposal
// can happen while waiting. It reports this by throwing, which lets every rung of the ladder
// unwind straight to runSeek instead of trying the next fallback.
void TarloAudioHandler::ensureSeekCurrent(const SeekHandle& seek, const OperationToken& token) const
{
    if (token.isCancelled() || disposed_ || seek_.pendingSeek() != seek) {
        throw OperationCancelledException(text("seek"));
    }
}

// Sleeps and then checks that the seek still counts. Seek and token are references that are used
// after the sleep, so the caller must await this at once and keep both alive, as awaitSeekSource
// does with its own by-value parameters.
QCoro::Task<void> TarloAudioHandler::pollDelay(std::chrono::milliseconds delay, const SeekHandle& seek,
                                               const OperationToken& token)
{
    const QPointer<TarloAudioHandler> self(this);
    // The local copy keeps the sleep independent of this object, which may be destroyed meanwhile;
    // self is tested before any member is touched again.
    auto clock = clock_;
    co_await clock->sleep(delay);
    if (!self) {
        throw OperationCancelledException(text("seek"));
    }
    ensureSeekCurrent(seek, token);
}

// Counts as progressing when the deck plays, is ready and last advanced less than three seconds
// ago: 2,999 ms passes, 3,000 ms does not. Without any recorded progress the answer is false.
bool TarloAudioHandler::isRecentlyProgressing() const
{
    return player_->playing() && player_->processingState() == ProcessingState::ready && lastProgressAtMs_
        && clock_->nowMs() - *lastProgressAtMs_ < 3000;
}

// ---------------------------------------------------------------- plans

bool TarloAudioHandler::hasBridgeFormat(const PlaybackQueueItem& item)
{
    // A missing, null or empty value all mean that the item is not playing through a bridge.
    const QVariant v = item.extras.value(QStringLiteral("bridgeFormat"));
    return v.isValid() && !v.isNull() && !v.toString().isEmpty();
}

// Rounds the target down to whole seconds and keeps it at least one second before the end. For a
// 90.5 s song a target of 95.7 s becomes min(95, 89) = 89 s. Targets below one second give none,
// meaning a start without offset. Durations of one second or less, or unknown ones, do not limit
// the result.
OptMicros TarloAudioHandler::transcodeOffsetFor(Micros target, const PlaybackQueueItem& item)
{
    qint64 seconds = target.count() / 1'000'000;
    if (item.duration && *item.duration > Micros(1'000'000)) {
        seconds = std::min<qint64>(seconds, (item.duration->count() - 1'000'000) / 1'000'000);
    }
    if (seconds < 1) {
        return std::nullopt;
    }
    return Micros(seconds * 1'000'000);
}

bool TarloAudioHandler::isSidecarSlow(const PlaybackQueueItem& item) const
{
    // Without a status or a measured throughput the sidecar counts as not slow, which makes
    // chooseSeekPlan try the guarded native seek first.
    const auto status = sidecarStatusHook(item.id);
    if (!status || !status->throughputBytesPerSecond) {
        return false;
    }
    // The bit rate is in kilobits per second, with 1000 assumed when neither the item nor a song
    // row has a positive value.
    double bitRate = 1000;
    const QVariant resolved = item.extras.value(text("resolvedBitRate"));
    if (resolved.isValid() && !resolved.isNull() && resolved.toDouble() > 0) {
        bitRate = resolved.toDouble();
    } else {
        // The sidecar keeps the row of the song it downloads; external songs
        // are also known here.
        const SongsTableData* row = nullptr;
        if (const SongsTableData* sidecar = cache_.sidecarRow(item.id)) {
            row = sidecar;
        } else if (const auto known = knownSongRows_.constFind(item.id); known != knownSongRows_.constEnd()) {
            row = &*known;
        }
        if (row && row->bitRate && *row->bitRate > 0) {
            bitRate = double(*row->bitRate);
        }
    }
    // Bytes per second times 8 / 1000 gives kilobits per second, and slow means less than twice
    // the bit rate. With the default of 1000 the limit is 2000: a download of 200,000 bytes per
    // second gives 1600 and is slow, while 250,000 gives exactly 2000 and is not.
    return *status->throughputBytesPerSecond * 8 / 1000 < 2 * bitRate;
}

// Decides whether a seek may swap an untranscoded lossless direct stream for a transcoded one
// started near the target. The setting must be on, the song must be the current one and from the
// library, the resolver must support offsets and no completed cache file may exist, since that
// file could serve the position itself.
bool TarloAudioHandler::canUseFastSeekBridge(Micros target, const QString& songId)
{
    const PlaybackRuntimeSettings settings = inputs_.readRuntimeSettings();
    const auto entry = currentEntry();
    if (!settings.fastSeekingEnabled || !entry.item || entry.item->id != songId || radioPlayingHook()
        || isExternalCatalogId(songId)) {
        return false;
    }
    if (const auto it = knownSongRows_.constFind(songId); it != knownSongRows_.constEnd() && it->isExternal) {
        return false;
    }
    const PlaybackQueueItem& item = *entry.item;
    if (extraText(item, "sourceKind") != QLatin1String("directStream")
        || item.extras.value(text("transcodingApplied")).toBool()) {
        return false;
    }
    const QString format = extraText(item, "resolvedFormat").trimmed().toLower();
    static const QStringList lossless{text("flac"), text("aif"), text("wav"), text("aiff"),
                                      text("ape"),  text("wv"),  text("dsf")};
    if (!lossless.contains(format) || !inputs_.sourceResolver || !inputs_.sourceResolver->supportsTranscodeOffset()
        || completedCacheFileOf(item)) {
        return false;
    }
    // An item already on a bridge stays eligible whatever the target, so the distance test below
    // applies to the first switch only.
    if (hasBridgeFormat(item)) {
        return true;
    }
    if (target <= Micros(999'999)) {
        return false;
    }
    const auto extent = playableExtent(songId, durationOf(item)).first;
    // A bridge pays off when the target lies more than two seconds beyond what is already
    // playable. With 60 s available, a target of 62 s stays native and 63 s qualifies. An unknown
    // extent counts as not reaching the target.
    return !extent || *extent + Micros(2'000'000) < target;
}

// Picks the first strategy from the state at the time of the call; nothing is started here.
// Transcoded remote streams are looked at first, then the bridge, and native is the answer for
// whatever fits neither. The result can change as a source resolves or a cache grows, so
// executeSeekPlan asks again instead of reusing the plan made in seek.
SeekPlan TarloAudioHandler::chooseSeekPlan(Micros target, const QString& songId,
                                           std::optional<bool> originSupportsRanges)
{
    const auto entry = currentEntry();
    if (!entry.item || entry.item->id != songId || radioPlayingHook() || isExternalCatalogId(songId)) {
        return SeekPlan::native;
    }
    const PlaybackQueueItem& item = *entry.item;
    const QString kind = extraText(item, "sourceKind");
    const bool transcoded = item.extras.value(text("transcodingApplied")).toBool();
    if (isRemoteKind(kind) && transcoded && inputs_.sourceResolver && inputs_.sourceResolver->supportsTranscodeOffset()
        && !completedCacheFileOf(item)) {
        // A source that already starts at an offset does not contain the earlier part of the song,
        // so it needs a restart even for a target of zero.
        if (positionOffsetOf(item) > Micros(0)) {
            return SeekPlan::offset;
        }
        // From one second on, because transcodeOffsetFor has no offset to give below that.
        if (target > Micros(999'999)) {
            if (kind == QLatin1String("directStream")) {
                return SeekPlan::offset;
            }
            std::optional<bool> ranges = originSupportsRanges;
            // Range support is worked out from the playing source when the argument leaves it
            // open. Sources that do not lock-cache are taken to support ranges, and the seek then
            // ends up native, because canUseFastSeekBridge refuses transcoded items.
            if (!ranges) {
                const auto index = player_->currentIndex();
                const auto sequence = player_->sequence();
                const auto* stream = index && *index < sequence.size()
                    ? dynamic_cast<const StreamAudioSource*>(sequence[*index].get())
                    : nullptr;
                // A lock-caching source learns this from its first range
                // request; until then it is unknown.
                if (!stream || !stream->isLockCaching()) {
                    ranges = true;
                }
            }
            if (!ranges) {
                return SeekPlan::offsetPendingRanges;
            }
            if (!*ranges) {
                return SeekPlan::offset;
            }
        }
    }
    if (!canUseFastSeekBridge(target, songId)) {
        return SeekPlan::native;
    }
    const bool bridge = hasBridgeFormat(item);
    if (bridge) {
        // When the playable extent already covers the target, cachedBridge has the song reloaded
        // at that position instead of starting another transcode.
        const auto extent = playableExtent(songId, durationOf(item)).first;
        if (extent && *extent >= target) {
            return SeekPlan::cachedBridge;
        }
    }
    // The first switch to a bridge is preceded by a short native attempt if the download is fast
    // enough to catch up. A slow sidecar, or an item already on a bridge, goes to the restart
    // directly.
    if (!bridge && !isSidecarSlow(item)) {
        return SeekPlan::bridgeAfterGuard;
    }
    return SeekPlan::bridge;
}

// ---------------------------------------------------------------- seek work

QCoro::Task<void> TarloAudioHandler::runSeek(SeekHandle seek, OperationToken token)
{
    const QPointer<TarloAudioHandler> self(this);
    const qint64 started = clock_->nowMs();
    // Position, buffer and source kind are read before the first suspension, as loading or
    // recovery may replace them before the record is written.
    const Micros beforePosition = player_->position();
    const Micros beforeBuffered = player_->bufferedPosition().value_or(Micros(0));
    auto sourceKindNow = [this] {
        const auto entry = currentEntry();
        return entry.item ? extraText(*entry.item, "sourceKind") : QString();
    };
    const QString beforeKind = sourceKindNow();
    bool settle = false;
    QString failureType;
    try {
        co_await awaitReady();
        ensureSeekCurrent(seek, token);
        co_await startupQueueRestore();
        if (!self) {
            co_return;
        }
        ensureSeekCurrent(seek, token);
        if (persistence_.pendingRestoreIndex()) {
            // Marks this seek as the one for which the restored queue is being loaded. The failure
            // is held back so that the mark is removed on success and on error alike, after
            // checking that the handler still exists.
            seek_.setRestoringSeek(seek);
            std::exception_ptr restoreFailure;
            try {
                co_await persistence_.ensureRestoredQueueLoaded();
            } catch (...) {
                restoreFailure = std::current_exception();
            }
            if (!self) {
                co_return;
            }
            seek_.setRestoringSeek(nullptr);
            if (restoreFailure) {
                std::rethrow_exception(restoreFailure);
            }
            ensureSeekCurrent(seek, token);
        }
        co_await awaitSeekSource(seek, token);
        cancelCrossfadeHook();
        co_await executeSeekPlan(seek->target, seek, token);
        // Checked once more so that a seek replaced during its last wait is not recorded as
        // completed.
        ensureSeekCurrent(seek, token);
        seek->outcome = text("completed");
        seek->setPhase(SeekPhase::done);
        persistence_.schedulePersistence(text("seek"));
    } catch (const OperationCancelledException&) {
        if (!self) {
            co_return;
        }
        seek->outcome = text("superseded");
        seek->setPhase(SeekPhase::done);
        // Once a newer seek has begun, the target hint belongs to that one and must stay.
        if (seek == seek_.latestSeek()) {
            clearSeekTargetHint();
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        failureType = typeNameOf(std::current_exception());
        seek->outcome = text("failed");
        seek->setPhase(SeekPhase::done);
        if (seek == seek_.latestSeek()) {
            clearSeekTargetHint();
        }
        // A failure has consequences for playback only while this seek is still pending. The
        // settling itself happens after the handler, because co_await is not allowed inside a
        // catch block.
        settle = seek == seek_.pendingSeek();
        if (!settle) {
            AppLogger::debug(QString::fromUtf8("Seek failed after it was replaced: ") + failureType);
        } else {
            AppLogger::debug(redactCredentials(errorText(std::current_exception())));
        }
    }
    // Shared ending for all outcomes: gives up the preview of a seek that did not complete, writes
    // the record and releases the pending state. It must run after the outcome has been set and,
    // for a failed seek, after settleFailedSeek, so that the record shows the position playback
    // was left at.
    auto finish = [this, seek, started, beforePosition, beforeBuffered, beforeKind, sourceKindNow] {
        if (seek->outcome != text("completed")) {
            seek->cancelAdoptedPreview();
        }
        seek->previewRequest.reset();
        diagnostics_.recordAnomaly(text("seekDone"), {{text("outcome"), seek->outcome.value_or(QString())}});
        QVariantMap entry{
            {text("at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {text("generation"), seek->generation},
            {text("path"), seek->path ? *seek->path : (seek->recoveryAttempts != 0 ? text("recovery") : text("direct"))},
            {text("requestedPositionMs"), ms(seek->target)},
            {text("previewAdopted"), seek->previewPosition.has_value()},
            {text("beforePositionMs"), ms(beforePosition)},
            {text("beforeBufferedMs"), ms(beforeBuffered)},
            {text("beforeSourceKind"), beforeKind},
            {text("afterPositionMs"), ms(player_->position())},
            {text("afterSourceKind"), sourceKindNow()},
            {text("elapsedMs"), clock_->nowMs() - started},
            {text("outcome"), seek->outcome.value_or(QString())},
            {text("recoveryAttempts"), seek->recoveryAttempts},
        };
        if (!seek->unsettled.isEmpty()) {
            QVariantList list;
            for (const auto& u : seek->unsettled) {
                list << u;
            }
            entry.insert(text("unsettled"), list);
        }
        recordTransportEvent(entry);
        // Skipped when a newer seek is pending or settleFailedSeek has already cleared it;
        // clearing unconditionally would remove another seek's state.
        if (seek == seek_.pendingSeek()) {
            cancelSeekPreviewHook();
            seek_.clearPending();
            publishSnapshot();
        }
        // An early end of this song noted during the seek is acted on now that no newer seek
        // exists. It is reset before the index event so that the event does not find it again.
        if (seek == seek_.latestSeek() && prematureEnd_ && prematureEnd_->item.id == seek->songId) {
            prematureEnd_.reset();
            onIndexEvent(true);
        }
        updateBridgeFormat();
    };
    if (settle) {
        std::exception_ptr settleFailure;
        try {
            co_await settleFailedSeek(seek, failureType);
        } catch (...) {
            // Kept until finish has run; otherwise an error while skipping would leave the seek
            // without a record.
            settleFailure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        finish();
        if (settleFailure) {
            std::rethrow_exception(settleFailure);
        }
        co_return;
    }
    finish();
}

// Decides what a failed seek does to playback. If a failure hold results from the deck's recent
// progress, the song simply plays on from where it is; otherwise the item is treated as failed and
// skipped.
QCoro::Task<void> TarloAudioHandler::settleFailedSeek(SeekHandle seek, QString error)
{
    seek_.setFailureHold(isRecentlyProgressing(), player_->position());
    AppLogger::warning(QString::fromUtf8("Seek failed: ") + error + QLatin1Char('\n'));
    if (seek_.failureHold()) {
        co_return;
    }
    const int index = normalizeIndex(seek->songId, seek->queueIndex.value_or(0));
    // The seek stops being pending before the skip, so the skip does not run with a dead seek
    // still in place.
    seek_.clearPending();
    updateBridgeFormat();
    co_await skipFailedItem(index, desiredPlayState());
}

// Returns once the deck holds a resolved source for the seek's song, and throws a load time-out if
// that does not happen. A source that is idle after a failure is rebuilt here first, because
// waiting alone would not bring it back.
QCoro::Task<void> TarloAudioHandler::awaitSeekSource(SeekHandle seek, OperationToken token)
{
    const QPointer<TarloAudioHandler> self(this);
    {
        // This edit does nothing but check. Awaiting it makes the seek go on only after the main
        // lane has reached it.
        auto check = lanes_.main().enqueueEdit([this, seek](OperationToken t) -> QCoro::Task<void> {
            ensureSeekCurrent(seek, t);
            co_return;
        });
        co_await check.wait();
        if (!self) {
            throw OperationCancelledException(text("seek"));
        }
        ensureSeekCurrent(seek, token);
    }
    // The current song counts as resolved once its item carries a source kind; a queue restored as
    // metadata has none yet.
    auto resolvedSongId = [this]() -> std::optional<QString> {
        const auto entry = currentEntry();
        if (entry.item && entry.item->extras.value(text("sourceKind")).isValid()) {
            return entry.item->id;
        }
        return std::nullopt;
    };
    if (!loading_.isLoading() && seek->recoveryAttempts == 0) {
        // A quiet stop of the current load generation is waited out first, so its idle deck is not
        // mistaken for a failed one below.
        while (quietStopMarker_ && *quietStopMarker_ == loading_.generation()) {
            co_await pollDelay(std::chrono::milliseconds(25), seek, token);
        }
        if (isIdleAfterFailure() && !loading_.isLoading() && resolvedSongId() == seek->songId) {
            // This also tells executeSeekPlan that the source was just rebuilt, so it confirms the
            // landing instead of walking the whole ladder and rebuilding again.
            seek->recoveryAttempts = 1;
            seek->setPhase(SeekPhase::recovering);
            const bool rebuilt = co_await switchToCompletedCacheFile(seek->target, seek, token);
            ensureSeekCurrent(seek, token);
            if (!rebuilt) {
                // Without a completed cache file the song is reloaded, at a transcode offset where
                // the source allows it and otherwise with no offset.
                const bool inPlace = co_await canSeekInPlace(seek->target, seek, token);
                ensureSeekCurrent(seek, token);
                OptMicros offset;
                if (inPlace) {
                    seek->path = text("transcodeOffset");
                    const auto entry = currentEntry();
                    if (entry.item) {
                        offset = transcodeOffsetFor(seek->target, *entry.item);
                    }
                }
                ReloadCurrentSongOptions options;
                options.transcodeOffset = offset;
                co_await reloadCurrentSong(seek->target, seek, token, std::move(options));
                ensureSeekCurrent(seek, token);
            }
        }
    }
    const qint64 start = clock_->nowMs();
    // Two limits apply. The 45 s cap counts from the start, while the shorter one counts from the
    // last poll that saw this song loading. For a library song whose load stops after 20 s without
    // a usable source, the wait ends at about 32 s.
    qint64 waitStart = start;
    bool sawLoad = loading_.isLoading();
    const qint64 waitLimit = isExternalCatalogId(seek->songId) ? 60'000 : 12'000;
    while (true) {
        ensureSeekCurrent(seek, token);
        sawLoad = sawLoad || loading_.isLoading();
        const qint64 now = clock_->nowMs();
        const ProcessingState state = player_->processingState();
        // Idle means failure only after a load has been seen; before that the deck may just not
        // have started.
        if (sawLoad && state == ProcessingState::idle && idleAfterFailure_ && !loading_.isLoading() && !recoveryInProgress_) {
            break;
        }
        if (now - start > 45'000) {
            break;
        }
        if (resolvedSongId() == seek->songId && state != ProcessingState::loading && state != ProcessingState::idle) {
            seek->setPhase(SeekPhase::seeking);
            co_return;
        }
        if (loading_.isLoading() && loading_.loadingSongId() == seek->songId) {
            waitStart = now;
        } else if (now - waitStart > waitLimit) {
            break;
        }
        co_await pollDelay(std::chrono::milliseconds(25), seek, token);
    }
    throw PlaybackLoadTimeoutException(text("seek source readiness"), seek->songId,
                                       std::chrono::milliseconds(clock_->nowMs() - start));
}

// Walks the ladder: restart at an offset, bridge, wait for ranges or a full cache, native seek,
// then one source recovery. A rung counts as successful when confirmSeekLanding says so, and then
// the method returns; otherwise control falls to the next. Cancellation is rethrown from each
// rung, as a replaced seek must not go on to the fallbacks. Running out of rungs throws.
QCoro::Task<void> TarloAudioHandler::executeSeekPlan(Micros target, SeekHandle seek, OperationToken token)
{
    ensureSeekCurrent(seek, token);
    // awaitSeekSource has already rebuilt the source at the target, so what remains is to confirm
    // it, with the completed cache file as the single alternative.
    if (seek->recoveryAttempts > 0) {
        const bool landedAlready = co_await confirmSeekLanding(seek, token);
        if (landedAlready) {
            co_return;
        }
        const bool switchedToCache = co_await switchToCompletedCacheFile(target, seek, token);
        if (switchedToCache) {
            ensureSeekCurrent(seek, token);
            const bool landedOnCache = co_await confirmSeekLanding(seek, token);
            if (landedOnCache) {
                co_return;
            }
        }
        throw PlaybackEngineException(text("Seek failed after source recovery."));
    }

    // In-source offset.
    ensureSeekCurrent(seek, token);
    const bool offsetInPlace = co_await canSeekInPlace(target, seek, token);
    if (offsetInPlace) {
        bool landed = false;
        try {
            landed = co_await restartAtOffset(target, seek, token);
        } catch (const OperationCancelledException&) {
            throw;
        } catch (...) {
            AppLogger::debug(QString::fromUtf8("Transcode offset seek failed: %1; using the cache path.")
                                 .arg(typeNameOf(std::current_exception())));
        }
        if (landed) {
            co_return;
        }
        // Clears the path of the rung that failed, so the record does not credit it with a later
        // landing.
        seek->path.reset();
    }

    // Bridge plans.
    ensureSeekCurrent(seek, token);
    bool nativeAttempted = false;
    // Chosen again because the source may have been resolved or replaced since the request. The
    // native and offset plans have no branch here and fall through.
    const SeekPlan plan = chooseSeekPlan(target, seek->songId);
    try {
        if (plan == SeekPlan::cachedBridge) {
            const bool rebuilt = co_await reloadCurrentSong(target, seek, token);
            if (rebuilt) {
                const bool landed = co_await confirmSeekLanding(seek, token);
                if (landed) {
                    co_return;
                }
            }
        } else if (plan == SeekPlan::bridge || plan == SeekPlan::bridgeAfterGuard) {
            if (plan == SeekPlan::bridgeAfterGuard) {
                bool guardLanded = false;
                // Set before the guard so that a guard that misses its short deadline is not
                // repeated by the native rung further down; the ladder then goes to source
                // recovery.
                nativeAttempted = true;
                try {
                    co_await nativeSeek(seek, token, text("fast seek guard"));
                    guardLanded = co_await confirmSeekLanding(seek, token, timeouts_.fastSeekGuard);
                } catch (const OperationCancelledException&) {
                    throw;
                } catch (...) {
                    AppLogger::debug(QString::fromUtf8("Fast seek guard failed: %1; trying bridge.")
                                         .arg(typeNameOf(std::current_exception())));
                }
                if (guardLanded) {
                    co_return;
                }
            }
            // If the guard saw the cache become complete, starting a transcode is pointless.
            // Source recovery below switches to the finished file instead.
            if (lastUnsettledReason(*seek) != text("cache complete")) {
                const bool landed = co_await restartAtOffset(target, seek, token, true);
                if (landed) {
                    co_return;
                }
            }
        }
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        AppLogger::debug(QString::fromUtf8("Fast seek bridge failed: %1; using native recovery.")
                             .arg(typeNameOf(std::current_exception())));
        // After the bridge itself threw, the native rung is allowed again, even if the guard had
        // already used it.
        nativeAttempted = false;
    }
    seek->path.reset();

    // Range and cache gate.
    ensureSeekCurrent(seek, token);
    {
        // A lock-cached stream can serve a position of one second or more only if the origin
        // answers range requests. If it does not, the whole download must finish first, and the
        // seek then lands in the cache file or fails; the native rung is never reached from here.
        const auto entry = currentEntry();
        if (entry.item && extraText(*entry.item, "sourceKind") == QLatin1String("lockCachedStream")
            && target > Micros(999'999)) {
            const bool ranges = co_await waitForRangeSupport(seek, token);
            if (!ranges) {
                seek->recoveryAttempts = 1;
                const bool cacheCompleted = co_await waitForCompleteCache(seek, token);
                if (!cacheCompleted) {
                    throw PlaybackEngineException(text("The requested position has not been downloaded yet."));
                }
                const bool switched = co_await switchToCompletedCacheFile(target, seek, token);
                if (switched) {
                    const bool landed = co_await confirmSeekLanding(seek, token);
                    if (landed) {
                        co_return;
                    }
                }
                throw PlaybackEngineException(text("Seek failed after source recovery."));
            }
        }
    }

    // Native seek.
    ensureSeekCurrent(seek, token);
    // nativeSeek hands the target to the deck unchanged, which fits only a source that starts at
    // the beginning of the song.
    if (!nativeAttempted && positionOffsetOf(currentEntry().item) == Micros(0)) {
        bool timedOut = false;
        bool landed = false;
        try {
            co_await nativeSeek(seek, token, text("seek"));
            landed = co_await confirmSeekLanding(seek, token);
        } catch (const OperationCancelledException&) {
            throw;
        } catch (const PlaybackLoadTimeoutException&) {
            timedOut = true;
        } catch (...) {
            AppLogger::debug(QString::fromUtf8("Native seek rejected: %1; recovering source.")
                                 .arg(typeNameOf(std::current_exception())));
        }
        if (landed) {
            co_return;
        }
        if (timedOut) {
            // The operation's time-out already rebuilt the decks and reloaded the queue.
            seek->recoveryAttempts = 1;
            co_await nativeSeek(seek, token, text("seek after player reset"));
            const bool landedAfterReset = co_await confirmSeekLanding(seek, token);
            if (!landedAfterReset) {
                throw PlaybackEngineException(text("Seek failed after the player was reset."));
            }
            if (desiredPlayState()) {
                launchDetached(playWithFocus(), text("Playback after seek reset"));
            }
            co_return;
        }
    }

    // Source recovery, once.
    ensureSeekCurrent(seek, token);
    // The completed cache file is preferred over a reload because it needs no further download.
    if (seek->recoveryAttempts == 0) {
        seek->recoveryAttempts = 1;
        seek->setPhase(SeekPhase::recovering);
        bool rebuilt = co_await switchToCompletedCacheFile(target, seek, token);
        if (!rebuilt) {
            co_await reloadCurrentSong(target, seek, token);
        }
        const bool landedAfterRecovery = co_await confirmSeekLanding(seek, token);
        if (landedAfterRecovery) {
            co_return;
        }
        // The cache may have been completed while the reloaded source was being confirmed, which
        // makes one more switch worthwhile.
        if (lastUnsettledReason(*seek) == text("cache complete")) {
            const bool switched = co_await switchToCompletedCacheFile(target, seek, token);
            if (switched) {
                const bool landed = co_await confirmSeekLanding(seek, token);
                if (landed) {
                    co_return;
                }
            }
        }
    }
    throw PlaybackEngineException(text("Seek failed after source recovery."));
}

// Rebuilds the current song so that it starts at the whole second for the target, reusing a
// matching preview if there is one. True means the landing was confirmed. On every other way out
// of the reload, an adopted preview is dropped so that it does not outlive the attempt.
QCoro::Task<bool> TarloAudioHandler::restartAtOffset(Micros target, SeekHandle seek, OperationToken token,
                                                     bool fastSeekBridge, std::optional<PlaybackQueueItem> departedItem)
{
    seek->path = fastSeekBridge ? text("fastSeekBridge") : text("transcodeOffset");
    seek->setPhase(SeekPhase::recovering);
    OptMicros offset;
    // A departed item, when given, supplies the duration that limits the offset in place of the
    // current entry, and it also rules out adopting a preview.
    if (departedItem) {
        offset = transcodeOffsetFor(target, *departedItem);
    } else if (const auto entry = currentEntry(); entry.item) {
        offset = transcodeOffsetFor(target, *entry.item);
    }
    const QPointer<TarloAudioHandler> self(this);
    std::optional<PreparedQueueItem> adopted;
    if (!departedItem && seek_.canAdoptSeekPreview(target, fastSeekBridge)) {
        // Read before the database query, because the preview may be gone by the time it returns.
        const OptMicros previewOffset = seek_.seekPreview()->key.offset;
        std::optional<SongsTableData> row;
        QStringList wanted;
        wanted << seek->songId;
        const auto rows = co_await inputs_.libraryDao->getSongsByIds(wanted);
        if (!self) {
            throw OperationCancelledException();
        }
        // The library row wins; the rows known in memory cover songs the library does not have.
        // With neither, the preview is not adopted and gets cancelled below.
        if (!rows.isEmpty()) {
            row = rows.first();
        } else if (knownSongRows_.contains(seek->songId)) {
            row = knownSongRows_.value(seek->songId);
        }
        if (row) {
            // Names this seek as the claimant while the source is prepared and withdraws it
            // afterwards, on failure too, so that a later preparation cannot be credited to this
            // seek.
            seek_.setPreviewClaimant(seek);
            std::exception_ptr failure;
            try {
                auto prepared = co_await prepareSongSource(*row, false, previewOffset, fastSeekBridge);
                // A preview position on the seek shows that the preview really was taken over.
                // Only then is the prepared source used, along with its own offset; otherwise the
                // rebuild prepares a fresh one.
                if (self && seek->previewPosition) {
                    adopted = prepared;
                    offset = prepared.source.positionOffset;
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) {
                throw OperationCancelledException();
            }
            seek_.setPreviewClaimant(nullptr);
            if (failure) {
                cancelSeekPreview();
                seek->dropAdoptedPreview();
                std::rethrow_exception(failure);
            }
        }
    }
    if (!adopted) {
        cancelSeekPreview();
    }
    try {
        ReloadCurrentSongOptions options;
        options.departedItem = departedItem;
        options.fastSeekBridge = fastSeekBridge;
        // None when the source has no offset: the rebuild then plays the original.
        options.transcodeOffset = offset;
        options.preparedStart = adopted;
        // The reload starts at the offset rather than the exact target: 95.7 s restarts at 95 s,
        // and a missing offset restarts at zero.
        const bool rebuilt = co_await reloadCurrentSong(offset.value_or(Micros(0)), seek, token, std::move(options));
        if (!rebuilt) {
            seek->dropAdoptedPreview();
            co_return false;
        }
        const bool landed = co_await confirmSeekLanding(seek, token);
        if (!landed) {
            seek->dropAdoptedPreview();
        }
        co_return landed;
    } catch (...) {
        seek->dropAdoptedPreview();
        throw;
    }
}

// Moves the deck within its present source. The command runs as an edit on the main lane while
// runSeek occupies the seek lane, so the seek is checked against the edit's token inside and its
// own token afterwards. It returns without confirming the landing; that is left to
// confirmSeekLanding.
QCoro::Task<void> TarloAudioHandler::nativeSeek(SeekHandle seek, OperationToken token, QString label)
{
    const QPointer<TarloAudioHandler> self(this);
    auto work = lanes_.main().enqueueEdit([this, seek, label](OperationToken t) -> QCoro::Task<void> {
        ensureSeekCurrent(seek, t);
        PlaybackDeck* deck = player_.get();
        const Micros target = seek->target;
        {
            std::function<QCoro::Task<void>()> operation = [deck, target] { return deck->seek(target, std::nullopt); };
            PlayerOperationOptions options{.timeout = timeouts_.deckCommand, .songId = seek->songId,
                                           .reloadQueueOnTimeout = true};
            co_await runPlayerOperation(std::move(operation), loading_.generation(), label, std::move(options));
        }
        ensureSeekCurrent(seek, t);
        // Fetched again, because a time-out in the operation can have replaced the deck that the
        // old pointer refers to.
        deck = player_.get();
        const bool desired = desiredPlayState();
        // Brings the deck in line with the wanted play state, which may have changed during the
        // seek. Starting is detached so the seek does not wait for it, whereas a pause is awaited.
        if (desired && !deck->playing()) {
            launchDetached(playWithFocus(), text("Playback after seek"));
        } else if (!desired && deck->playing()) {
            std::function<QCoro::Task<void>()> operation = [deck] { return deck->pause(); };
            PlayerOperationOptions options{.timeout = timeouts_.deckCommand, .songId = seek->songId,
                                           .reloadQueueOnTimeout = true};
            co_await runPlayerOperation(std::move(operation), loading_.generation(), text("pause after seek"),
                                        std::move(options));
        }
    });
    co_await work.wait();
    if (!self) {
        throw OperationCancelledException(text("seek"));
    }
    ensureSeekCurrent(seek, token);
}

// Last adjustment after a source was rebuilt for a seek. Unlike the rungs above it returns quietly
// when the seek is no longer pending.
QCoro::Task<void> TarloAudioHandler::seekRecoveryCorrection(Micros target, int generation, SeekHandle seek,
                                                            QString songId, OperationToken token)
{
    if (token.isCancelled() || seek != seek_.pendingSeek()) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    const Micros distance = player_->position() - target;
    // Less than two seconds off in either direction is accepted. For a target of 95 s, a position
    // of 96.9 s stays and 97 s is corrected.
    if (std::abs(distance.count()) > 1'999'999) {
        PlaybackDeck* deck = player_.get();
        std::function<QCoro::Task<void>()> operation = [deck, target] { return deck->seek(target, std::nullopt); };
        PlayerOperationOptions options{.timeout = timeouts_.deckCommand, .songId = songId, .reloadQueueOnTimeout = true};
        try {
            co_await runPlayerOperation(std::move(operation), generation, text("seek recovery correction"),
                                        std::move(options));
        } catch (const OperationCancelledException&) {
            throw;
        } catch (...) {
            // A failed correction is only logged, so playback still resumes below at the position
            // the rebuild reached.
            AppLogger::debug(QString::fromUtf8("Seek recovery correction failed: ")
                             + typeNameOf(std::current_exception()));
        }
        if (!self || token.isCancelled() || seek != seek_.pendingSeek()) {
            co_return;
        }
    }
    if (prematureEnd_ && prematureEnd_->item.id == seek->songId) {
        // Marks the early end of this song as dealt with, since the rebuilt source takes its
        // place.
        prematureEnd_->handled = true;
    }
    if (desiredPlayState()) {
        launchDetached(playWithFocus(), text("Playback after seek recovery"));
    }
}

} // namespace tarlo
