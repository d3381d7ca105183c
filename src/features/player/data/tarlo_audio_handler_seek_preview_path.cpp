// The seek path: a pending seek, its plan and the ladder that runs until the
// deck has landed at the target.
#include "features/player/data/tarlo_audio_handler_seek_preview.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/seek_preview_request.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/uncaught_error_report.h"
#include "database/daos/library_dao.h"
#include "utils/catalog_source.h"

#include <QDateTime>

namespace tarlo {

namespace {
// Carries one seek from the request to a confirmed landing or a settled failure. seek makes the
// request the pending one and queues runSeek, which waits for a source, climbs the ladder in
// executeSeekPlan and then writes one journal entry. The pending seek is the shared state:
// replacing it makes ensureSeekCurrent throw in older work, so that check follows the waits.
// chooseSeekPlan decides between a plain deck seek, a stream restarted at an offset and a
// transcoded bridge. Each rung that does not land falls through to a slower one, down to a single
// rebuild of the source.
QString text(const char* s) { return QString::fromUtf8(s); }

QString extraText(const PlaybackQueueItem& item, const char* key)
{
    return item.extras.value(QString::fromUtf8(key)).toString();
}

// The two kinds that are streamed from a server; chooseSeekPlan considers a transcode offset for
// these alone.
bool isRemoteKind(const QString& kind)
{
    return kind == QLatin1String("lockCachedStream") || kind == QLatin1String("directStream");
}

// Only the newest entry matters: it tells why the latest confirmation gave up, while older entries
// belong to earlier rungs of the same seek.
std::optional<QString> lastUnsettledReason(const PendingSeek& seek)
{
    if (seek.unsettled.isEmpty()) {
        return std::nullopt;
    }
    return seek.unsettled.last().value(QStringLiteral("reason")).toString();
}

qint64 ms(Micros m) { return m.count() / 1000; }

} // namespace

// These names are only labels, and the return after the switch covers a value outside the
// enumeration.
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

QCoro::Task<void> PlaybackSeek::seek(Micros position)
{
    if (deps_.radioPlaying()) {
        co_return;
    }
    std::optional<QString> songId;
    if (deps_.isLoading()) {
        // During a load the seek belongs to the song being loaded, not to the one that is still
        // current.
        songId = deps_.loadingSongId();
    } else {
        // A queue restored as metadata has no source yet; the seek work
        // loads it first.
        const auto item = deps_.currentItem();
        if (item) {
            songId = item->id;
        }
    }
    if (!songId) {
        co_return;
    }
    deps_.recordAnomaly(text("seek"), {{text("targetMs"), ms(position)}});
    // Asked only when no seek is pending and nothing loads. A true answer means the waiting
    // recovery has taken over the position, so no seek of its own is started.
    if (!pendingSeek() && !deps_.isLoading()
        && deps_.restartPendingRecovery(*songId, std::max(position, Micros(0)))) {
        co_return;
    }
    const SeekPlan plan = chooseSeekPlan(position, *songId);
    // Only these two plans go to restartAtOffset without first trying something else, and only
    // that method can adopt a running preview. For the other plans the preview is cancelled here.
    const bool offsetLike = plan == SeekPlan::offset || plan == SeekPlan::bridge;
    if (!offsetLike || !canAdoptSeekPreview(position, plan == SeekPlan::bridge)) {
        cancelSeekPreview();
    }
    deps_.prepareTransport();
    // The old seek has to be retired before the new one is registered, otherwise clearing the old
    // target hint would hit the new seek. Negative positions are raised to 0 when the new seek is
    // created.
    supersedePendingSeek();
    const SeekHandle pending = beginSeek(*songId, deps_.targetIndex(), std::max(position, Micros(0)));
    deps_.publishSnapshot();
    auto work = deps_.seekLane.enqueueNavigation([this, pending](OperationToken token) -> QCoro::Task<void> {
        return runSeek(pending, token);
    });
    co_await work.wait();
}

// Does nothing without a pending seek. The replaced work is not stopped here; it ends by itself at
// its next ensureSeekCurrent, and runSeek then records it as superseded.
void PlaybackSeek::supersedePendingSeek()
{
    if (!pendingSeek()) {
        return;
    }
    cancelSeekPreview();
    supersedePending();
    deps_.updateBridgeFormat();
    clearSeekTargetHint();
}

void PlaybackSeek::clearSeekTargetHint()
{
    clearTargetHint();
    deps_.reprobeCachedExtent();
}

// Call this after a suspension and before touching the deck or the seek's state. It throws when
// the token is cancelled, the player is disposed or another seek has become the pending one.
void PlaybackSeek::ensureSeekCurrent(const SeekHandle& seek, const OperationToken& token) const
{
    if (token.isCancelled() || deps_.isDisposed() || pendingSeek() != seek) {
        throw OperationCancelledException(text("seek"));
    }
}

QCoro::Task<void> PlaybackSeek::pollDelay(std::chrono::milliseconds delay, const SeekHandle& seek,
                                               const OperationToken& token)
{
    // The object may be destroyed during the sleep. The clock is held in a local variable and the
    // guarded pointer is tested before any member is used again.
    const QPointer<PlaybackSeek> self(this);
    auto clock = deps_.clock;
    co_await clock->sleep(delay);
    if (!self) {
        throw OperationCancelledException(text("seek"));
    }
    ensureSeekCurrent(seek, token);
}

// True if the deck plays, is ready and last made progress less than 3 s ago. settleFailedSeek uses
// it to tell a failed seek with sound still running from one that left the deck stuck.
bool PlaybackSeek::isRecentlyProgressing() const
{
    const PlaybackDeck* deck = deps_.mainDeck();
    const auto lastProgressAtMs = deps_.lastProgressAtMs();
    return deck->playing() && deck->processingState() == ProcessingState::ready && lastProgressAtMs
        && deps_.clock->nowMs() - *lastProgressAtMs < 3000;
}

// ---------------------------------------------------------------- plans

bool PlaybackSeek::hasBridgeFormat(const PlaybackQueueItem& item)
{
    const QVariant v = item.extras.value(QStringLiteral("bridgeFormat"));
    return v.isValid() && !v.isNull() && !v.toString().isEmpty();
}

// Offsets are whole seconds, kept at least one second before the end. In a song of 95.5 s a target
// of 95.3 s gives 94 s. A result below 1 s returns none, which means a start from the beginning.
// Both cuts are small enough that the start still lies within the 2 s window of
// confirmSeekLanding, given a target inside the song.
OptMicros PlaybackSeek::transcodeOffsetFor(Micros target, const PlaybackQueueItem& item)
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

// Slow means that the download runs at less than twice the song's bit rate. With the fallback of
// 1000 kbit/s, 200,000 bytes per second are 1600 kbit/s and count as slow, while 250,000 reach
// 2000 and do not. Without a measured throughput the answer is false.
bool PlaybackSeek::isSidecarSlow(const PlaybackQueueItem& item) const
{
    const auto status = deps_.sidecarStatus(item.id);
    if (!status || !status->throughputBytesPerSecond) {
        return false;
    }
    double bitRate = 1000;
    const QVariant resolved = item.extras.value(text("resolvedBitRate"));
    if (resolved.isValid() && !resolved.isNull() && resolved.toDouble() > 0) {
        bitRate = resolved.toDouble();
    } else {
        // The sidecar keeps the row of the song it downloads; external songs
        // are also known here.
        const auto row = deps_.knownRow(item.id);
        if (row && row->bitRate && *row->bitRate > 0) {
            bitRate = double(*row->bitRate);
        }
    }
    return *status->throughputBytesPerSecond * 8 / 1000 < 2 * bitRate;
}

// Admits only an untranscoded direct stream of a lossless format, from a resolver that supports
// offsets, with no completed cache file. External songs are refused both by their id and by their
// queue row.
bool PlaybackSeek::canUseFastSeekBridge(Micros target, const QString& songId)
{
    const bool fastSeeking = deps_.fastSeekingEnabled();
    const auto current = deps_.currentItem();
    if (!fastSeeking || !current || current->id != songId || deps_.radioPlaying() || isExternalCatalogId(songId)) {
        return false;
    }
    if (const auto row = deps_.queueRow(songId); row && row->isExternal) {
        return false;
    }
    const PlaybackQueueItem& item = *current;
    if (extraText(item, "sourceKind") != QLatin1String("directStream")
        || item.extras.value(text("transcodingApplied")).toBool()) {
        return false;
    }
    const QString format = extraText(item, "resolvedFormat").trimmed().toLower();
    static const QStringList lossless{text("flac"), text("aif"), text("wav"), text("aiff"),
                                      text("ape"),  text("wv"),  text("dsf")};
    if (!lossless.contains(format) || !deps_.sourceResolver || !deps_.sourceResolver->supportsTranscodeOffset()
        || completedCacheFileOf(item)) {
        return false;
    }
    // An item already on the bridge qualifies for every target, even one near the start. Its own
    // extent is weighed later in chooseSeekPlan.
    if (hasBridgeFormat(item)) {
        return true;
    }
    if (target <= Micros(999'999)) {
        return false;
    }
    const auto extent = playableExtent(songId, deps_.durationOf(item)).first;
    // A bridge pays off only clearly beyond the downloaded part. With 80 s available a target of
    // 82 s is still left to the normal seek, and 83 s qualifies. An unknown extent does not rule
    // the bridge out.
    return !extent || *extent + Micros(2'000'000) < target;
}

// Only reads state, so it can be asked again after each wait. originSupportsRanges carries the
// answer of waitForRangeSupport; without it a lock-caching source yields offsetPendingRanges.
SeekPlan PlaybackSeek::chooseSeekPlan(Micros target, const QString& songId,
                                           std::optional<bool> originSupportsRanges)
{
    const auto current = deps_.currentItem();
    if (!current || current->id != songId || deps_.radioPlaying() || isExternalCatalogId(songId)) {
        return SeekPlan::native;
    }
    const PlaybackQueueItem& item = *current;
    const QString kind = extraText(item, "sourceKind");
    const bool transcoded = item.extras.value(text("transcodingApplied")).toBool();
    if (isRemoteKind(kind) && transcoded && deps_.sourceResolver && deps_.sourceResolver->supportsTranscodeOffset()
        && !completedCacheFileOf(item)) {
        // A stream that already starts at an offset lacks everything before it, so each target,
        // even 0, needs a restart.
        if (positionOffsetOf(item) > Micros(0)) {
            return SeekPlan::offset;
        }
        // Transcode offsets start at 1 s; an earlier target is left to the deck, as the stream
        // begins at the start of the song.
        if (target > Micros(999'999)) {
            if (kind == QLatin1String("directStream")) {
                return SeekPlan::offset;
            }
            std::optional<bool> ranges = originSupportsRanges;
            if (!ranges) {
                const auto index = deps_.mainDeck()->currentIndex();
                const auto sequence = deps_.mainDeck()->sequence();
                const auto* stream = index && *index < sequence.size()
                    ? dynamic_cast<const StreamAudioSource*>(sequence[*index].get())
                    : nullptr;
                // A lock-caching source learns this from its first range
                // request; until then it is unknown.
                if (!stream || !stream->isLockCaching()) {
                    ranges = true;
                }
            }
            // With range support confirmed no branch returns here. A lock-caching or transcoded
            // item then fails canUseFastSeekBridge, and the plan becomes native.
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
        const auto extent = playableExtent(songId, deps_.durationOf(item)).first;
        // The target is already downloaded, so the song can be rebuilt from what is there without
        // a new bridge stream.
        if (extent && *extent >= target) {
            return SeekPlan::cachedBridge;
        }
    }
    // With a download that is not known to be slow, the deck first gets a short native try before
    // the bridge is used.
    if (!bridge && !isSidecarSlow(item)) {
        return SeekPlan::bridgeAfterGuard;
    }
    return SeekPlan::bridge;
}

// ---------------------------------------------------------------- seek work

QCoro::Task<void> PlaybackSeek::runSeek(SeekHandle seek, OperationToken token)
{
    const QPointer<PlaybackSeek> self(this);
    const qint64 started = deps_.clock->nowMs();
    const Micros beforePosition = deps_.mainDeck()->position();
    const Micros beforeBuffered = deps_.mainDeck()->bufferedPosition().value_or(Micros(0));
    auto sourceKindNow = [this] {
        const auto current = deps_.currentItem();
        return current ? extraText(*current, "sourceKind") : QString();
    };
    const QString beforeKind = sourceKindNow();
    bool settle = false;
    QString failureType;
    try {
        co_await deps_.awaitReady();
        ensureSeekCurrent(seek, token);
        co_await deps_.startupQueueRestore();
        if (!self) {
            co_return;
        }
        ensureSeekCurrent(seek, token);
        if (deps_.restoredQueuePending()) {
            // Marks this seek as the one the queue restore works for. The failure is kept and
            // rethrown later, so that the mark is taken back on success and on error alike.
            setRestoringSeek(seek);
            std::exception_ptr restoreFailure;
            try {
                co_await deps_.ensureRestoredQueueLoaded();
            } catch (...) {
                restoreFailure = std::current_exception();
            }
            if (!self) {
                co_return;
            }
            setRestoringSeek(nullptr);
            if (restoreFailure) {
                std::rethrow_exception(restoreFailure);
            }
            ensureSeekCurrent(seek, token);
        }
        // The source must be ready before the plan runs, as chooseSeekPlan reads the kind and
        // transcoding marks of the resolved item.
        co_await awaitSeekSource(seek, token);
        deps_.cancelCrossfade();
        co_await executeSeekPlan(seek->target, seek, token);
        ensureSeekCurrent(seek, token);
        seek->outcome = text("completed");
        seek->setPhase(SeekPhase::done);
        deps_.schedulePersistence(text("seek"));
    } catch (const OperationCancelledException&) {
        if (!self) {
            co_return;
        }
        seek->outcome = text("superseded");
        seek->setPhase(SeekPhase::done);
        // An older seek must not clear the hint that a newer one has set.
        if (seek == latestSeek()) {
            clearSeekTargetHint();
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        failureType = typeNameOf(std::current_exception());
        seek->outcome = text("failed");
        seek->setPhase(SeekPhase::done);
        if (seek == latestSeek()) {
            clearSeekTargetHint();
        }
        // Only a seek that is still pending may settle, since settling can skip the song. The work
        // is done after the handler because co_await is not allowed inside a catch block.
        settle = seek == pendingSeek();
        if (!settle) {
            AppLogger::debug(QString::fromUtf8("Seek failed after it was replaced: ") + failureType);
        } else {
            AppLogger::debug(redactCredentials(errorText(std::current_exception())));
        }
    }
    // The common end of all three outcomes. It records the result while the seek is still pending
    // and clears it afterwards.
    auto finish = [this, seek, started, beforePosition, beforeBuffered, beforeKind, sourceKindNow] {
        if (seek->outcome != text("completed")) {
            seek->cancelAdoptedPreview();
        }
        seek->previewRequest.reset();
        deps_.recordAnomaly(text("seekDone"), {{text("outcome"), seek->outcome.value_or(QString())}});
        QVariantMap entry{
            {text("at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {text("generation"), seek->generation},
            {text("path"), seek->path ? *seek->path : (seek->recoveryAttempts != 0 ? text("recovery") : text("direct"))},
            {text("requestedPositionMs"), ms(seek->target)},
            {text("previewAdopted"), seek->previewPosition.has_value()},
            {text("beforePositionMs"), ms(beforePosition)},
            {text("beforeBufferedMs"), ms(beforeBuffered)},
            {text("beforeSourceKind"), beforeKind},
            {text("afterPositionMs"), ms(deps_.mainDeck()->position())},
            {text("afterSourceKind"), sourceKindNow()},
            {text("elapsedMs"), deps_.clock->nowMs() - started},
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
        deps_.recordTransportEvent(entry);
        // Not true for a superseded seek, or after settleFailedSeek has cleared the pending one.
        // In those cases the preview and the published state are left alone here.
        if (seek == pendingSeek()) {
            cancelSeekPreview();
            clearPending();
            deps_.publishSnapshot();
        }
        if (seek == latestSeek()) {
            deps_.dropPrematureEndOf(seek->songId);
        }
        deps_.updateBridgeFormat();
    };
    if (settle) {
        std::exception_ptr settleFailure;
        try {
            // The error is held back until finish has run, so the journal entry and the cleanup
            // are not lost when settling itself fails.
            co_await settleFailedSeek(seek, failureType);
        } catch (...) {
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

QCoro::Task<void> PlaybackSeek::settleFailedSeek(SeekHandle seek, QString error)
{
    // If the old audio is still advancing, its position is held and playback goes on; the failed
    // seek then costs the listener nothing more. Otherwise the song is treated as unplayable and
    // skipped.
    setFailureHold(isRecentlyProgressing(), deps_.mainDeck()->position());
    AppLogger::warning(QString::fromUtf8("Seek failed: ") + withStackTrace(error));
    if (failureHold()) {
        co_return;
    }
    const int index = deps_.normalizeIndex(seek->songId, seek->queueIndex.value_or(0));
    // Cleared before the skip, so that the failed seek no longer counts as pending while the
    // player changes songs.
    clearPending();
    deps_.updateBridgeFormat();
    co_await deps_.skipFailedItem(index, deps_.desiredPlayState());
}

QCoro::Task<void> PlaybackSeek::awaitSeekSource(SeekHandle seek, OperationToken token)
{
    const QPointer<PlaybackSeek> self(this);
    {
        // This edit does no work besides the check. It is queued for the sake of waiting until its
        // turn on the main lane has come.
        auto check = deps_.mainLane.enqueueEdit([this, seek](OperationToken t) -> QCoro::Task<void> {
            ensureSeekCurrent(seek, t);
            co_return;
        });
        co_await check.wait();
        if (!self) {
            throw OperationCancelledException(text("seek"));
        }
        ensureSeekCurrent(seek, token);
    }
    // An item without a source kind is only metadata, so it does not count as a resolved source
    // even when its id matches.
    auto resolvedSongId = [this]() -> std::optional<QString> {
        const auto current = deps_.currentItem();
        if (current && current->extras.value(text("sourceKind")).isValid()) {
            return current->id;
        }
        return std::nullopt;
    };
    if (!deps_.isLoading() && seek->recoveryAttempts == 0) {
        while (deps_.quietStopPending()) {
            co_await pollDelay(std::chrono::milliseconds(25), seek, token);
        }
        // The deck was left idle by an earlier failure, so no load is on its way and waiting would
        // be useless. The source is rebuilt here, from the complete file if possible, otherwise
        // with an offset or from the plain stream.
        if (deps_.idleAfterFailure() && deps_.mainDeck()->processingState() == ProcessingState::idle && !deps_.isLoading() && resolvedSongId() == seek->songId) {
            // Tells executeSeekPlan that the one recovery is used up. It then only confirms the
            // landing or tries the cache file, without going through the whole ladder.
            seek->recoveryAttempts = 1;
            seek->setPhase(SeekPhase::recovering);
            const bool rebuilt = co_await switchToCompletedCacheFile(seek->target, seek, token);
            ensureSeekCurrent(seek, token);
            if (!rebuilt) {
                const bool inPlace = co_await canSeekInPlace(seek->target, seek, token);
                ensureSeekCurrent(seek, token);
                OptMicros offset;
                if (inPlace) {
                    seek->path = text("transcodeOffset");
                    const auto current = deps_.currentItem();
                    if (current) {
                        offset = transcodeOffsetFor(seek->target, *current);
                    }
                }
                ReloadCurrentSongOptions options;
                options.transcodeOffset = offset;
                co_await deps_.reloadCurrentSong(seek->target, seek, token, std::move(options));
                ensureSeekCurrent(seek, token);
            }
        }
    }
    const qint64 start = deps_.clock->nowMs();
    qint64 waitStart = start;
    bool sawLoad = deps_.isLoading();
    const qint64 waitLimit = isExternalCatalogId(seek->songId) ? 60'000 : 12'000;
    while (true) {
        ensureSeekCurrent(seek, token);
        // Remembers a load seen at any time during the wait. Only then does an idle deck after a
        // failure end the wait at once, since the failure may otherwise be an old one.
        sawLoad = sawLoad || deps_.isLoading();
        const qint64 now = deps_.clock->nowMs();
        const ProcessingState state = deps_.mainDeck()->processingState();
        if (sawLoad && state == ProcessingState::idle && deps_.idleAfterFailure() && !deps_.isLoading()
            && !deps_.recoveryInProgress()) {
            break;
        }
        if (now - start > 45'000) {
            break;
        }
        if (resolvedSongId() == seek->songId && state != ProcessingState::loading && state != ProcessingState::idle) {
            seek->setPhase(SeekPhase::seeking);
            co_return;
        }
        if (deps_.isLoading() && deps_.loadingSongId() == seek->songId) {
            // The shorter limit restarts while this song is loading, so its 12 s for a catalog
            // song count only time without such a load. The 45 s limit runs on regardless.
            waitStart = now;
        } else if (now - waitStart > waitLimit) {
            break;
        }
        co_await pollDelay(std::chrono::milliseconds(25), seek, token);
    }
    throw PlaybackLoadTimeoutException(text("seek source readiness"), seek->songId,
                                       std::chrono::milliseconds(deps_.clock->nowMs() - start));
}

// The ladder: offset restart, bridge, wait for ranges or cache, native seek, then one source
// recovery. Returning means that the landing was confirmed; running out of rungs throws.
// Cancellation is rethrown at every rung, because treating it as a failed rung would let a
// superseded seek go on rebuilding the deck.
QCoro::Task<void> PlaybackSeek::executeSeekPlan(Micros target, SeekHandle seek, OperationToken token)
{
    ensureSeekCurrent(seek, token);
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
        // The offset try is over, so its name must not stand in the journal for what follows.
        seek->path.reset();
    }

    // Bridge plans.
    ensureSeekCurrent(seek, token);
    bool nativeAttempted = false;
    const SeekPlan plan = chooseSeekPlan(target, seek->songId);
    try {
        if (plan == SeekPlan::cachedBridge) {
            // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
            ReloadCurrentSongOptions plain;
            const bool rebuilt = co_await deps_.reloadCurrentSong(target, seek, token, std::move(plain));
            if (rebuilt) {
                const bool landed = co_await confirmSeekLanding(seek, token);
                if (landed) {
                    co_return;
                }
            }
        } else if (plan == SeekPlan::bridge || plan == SeekPlan::bridgeAfterGuard) {
            if (plan == SeekPlan::bridgeAfterGuard) {
                bool guardLanded = false;
                nativeAttempted = true;
                try {
                    co_await nativeSeek(seek, token, text("fast seek guard"));
                    // The guard uses its own deadline, so a native seek that does not settle soon
                    // gives way to the bridge.
                    guardLanded = co_await confirmSeekLanding(seek, token, deps_.timeouts.fastSeekGuard);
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
            // When the guard stopped because the download had finished, a bridge stream would be
            // needless; the later recovery switches to the file.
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
        // After an error the deck may hold a different source than the one the guard tried, so the
        // native seek gets another chance. A bridge that merely did not land leaves the flag as it
        // was.
        nativeAttempted = false;
    }
    seek->path.reset();

    // Range and cache gate.
    ensureSeekCurrent(seek, token);
    {
        const auto current = deps_.currentItem();
        if (current && extraText(*current, "sourceKind") == QLatin1String("lockCachedStream")
            && target > Micros(999'999)) {
            // A lock-caching stream whose range support stays unconfirmed is not asked to jump
            // ahead. The seek then waits for the complete file and fails if that does not arrive.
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
    // The deck counts from the start of its stream. With a stream that begins at 60 s, seeking the
    // deck to a song position would miss, so only sources without an offset are sought directly.
    if (!nativeAttempted && positionOffsetOf(deps_.currentItem()) == Micros(0)) {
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
            // The deck is new after the reset, so the position has to be set again, and playback
            // is restarted below if it is wanted.
            co_await nativeSeek(seek, token, text("seek after player reset"));
            const bool landedAfterReset = co_await confirmSeekLanding(seek, token);
            if (!landedAfterReset) {
                throw PlaybackEngineException(text("Seek failed after the player was reset."));
            }
            if (deps_.desiredPlayState()) {
                deps_.playDetached(text("Playback after seek reset"));
            }
            co_return;
        }
    }

    // Source recovery, once.
    ensureSeekCurrent(seek, token);
    if (seek->recoveryAttempts == 0) {
        seek->recoveryAttempts = 1;
        seek->setPhase(SeekPhase::recovering);
        bool rebuilt = co_await switchToCompletedCacheFile(target, seek, token);
        if (!rebuilt) {
            // A plain reload asks for no offset and no bridge, so it goes back to the ordinary
            // source of the song.
            ReloadCurrentSongOptions plain;
            co_await deps_.reloadCurrentSong(target, seek, token, std::move(plain));
        }
        const bool landedAfterRecovery = co_await confirmSeekLanding(seek, token);
        if (landedAfterRecovery) {
            co_return;
        }
        // The download finished while the rebuilt stream was being confirmed, so one more switch
        // to the file is worth trying before giving up.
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

// Rebuilds the song as a stream that starts at the offset, with fastSeekBridge choosing the bridge
// form. departedItem replaces the current item for the offset computation and rules out adopting a
// preview. False means not rebuilt or not landed; errors are passed on.
QCoro::Task<bool> PlaybackSeek::restartAtOffset(Micros target, SeekHandle seek, OperationToken token,
                                                     bool fastSeekBridge, std::optional<PlaybackQueueItem> departedItem)
{
    seek->path = fastSeekBridge ? text("fastSeekBridge") : text("transcodeOffset");
    seek->setPhase(SeekPhase::recovering);
    OptMicros offset;
    if (departedItem) {
        offset = transcodeOffsetFor(target, *departedItem);
    } else if (const auto current = deps_.currentItem(); current) {
        offset = transcodeOffsetFor(target, *current);
    }
    const QPointer<PlaybackSeek> self(this);
    std::optional<PreparedQueueItem> adopted;
    if (!departedItem && canAdoptSeekPreview(target, fastSeekBridge)) {
        // Read before the first suspension, because the preview can be cancelled or replaced while
        // the row is fetched.
        const OptMicros previewOffset = seekPreview()->key.offset;
        std::optional<SongsTableData> row;
        QStringList wanted;
        wanted << seek->songId;
        const auto rows = co_await deps_.libraryDao->getSongsByIds(wanted);
        if (!self) {
            throw OperationCancelledException();
        }
        if (!rows.isEmpty()) {
            row = rows.first();
        } else if (const auto known = deps_.queueRow(seek->songId)) {
            row = known;
        }
        if (row) {
            // The claim holds only while the source is prepared and is taken back before any error
            // is rethrown. Whether the preview was adopted shows afterwards in
            // seek->previewPosition.
            setPreviewClaimant(seek);
            std::exception_ptr failure;
            try {
                auto prepared = co_await deps_.prepareSongSource(*row, previewOffset, fastSeekBridge);
                if (self && seek->previewPosition) {
                    adopted = prepared;
                    // The adopted stream has its own start, so the rebuild must use that offset
                    // and not the one computed from the target.
                    offset = prepared.source.positionOffset;
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) {
                throw OperationCancelledException();
            }
            setPreviewClaimant(nullptr);
            if (failure) {
                cancelSeekPreview();
                seek->dropAdoptedPreview();
                std::rethrow_exception(failure);
            }
        }
    }
    if (!adopted) {
        // A preview that was not taken over must end before the rebuild, as nothing would use it
        // any more.
        cancelSeekPreview();
    }
    try {
        ReloadCurrentSongOptions options;
        options.departedItem = departedItem;
        options.fastSeekBridge = fastSeekBridge;
        // None when the source has no offset: the rebuild then plays the original.
        options.transcodeOffset = offset;
        options.preparedStart = adopted;
        // The start position is the offset, not the exact target. A target of 95.7 s restarts at
        // 95 s, which confirmSeekLanding still accepts as near.
        const bool rebuilt = co_await deps_.reloadCurrentSong(offset.value_or(Micros(0)), seek, token, std::move(options));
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
        // An adopted preview must not outlive a failed restart. Its position would otherwise
        // remain the expected one in later confirmations, which prefer it over the target.
        seek->dropAdoptedPreview();
        throw;
    }
}

QCoro::Task<void> PlaybackSeek::nativeSeek(SeekHandle seek, OperationToken token, QString label)
{
    const QPointer<PlaybackSeek> self(this);
    // Runs on the main lane, and the seek is checked with the lane's own token before the deck is
    // touched, since it may have been replaced while the edit waited.
    auto work = deps_.mainLane.enqueueEdit([this, seek, label](OperationToken t) -> QCoro::Task<void> {
        ensureSeekCurrent(seek, t);
        PlaybackDeck* deck = deps_.mainDeck();
        const Micros target = seek->target;
        {
            std::function<QCoro::Task<void>()> operation = [deck, target] { return deck->seek(target, std::nullopt); };
            co_await deps_.runDeckCommand(std::move(operation), deps_.loadGeneration(), label, seek->songId);
        }
        ensureSeekCurrent(seek, t);
        // The deck is fetched again because a command that timed out may have rebuilt the decks.
        // The wanted play state is also read only now, so a pause or play pressed during the seek
        // is honoured.
        deck = deps_.mainDeck();
        const bool desired = deps_.desiredPlayState();
        if (desired && !deck->playing()) {
            deps_.playDetached(text("Playback after seek"));
        } else if (!desired && deck->playing()) {
            std::function<QCoro::Task<void>()> operation = [deck] { return deck->pause(); };
            co_await deps_.runDeckCommand(std::move(operation), deps_.loadGeneration(), text("pause after seek"),
                                          seek->songId);
        }
    });
    co_await work.wait();
    if (!self) {
        throw OperationCancelledException(text("seek"));
    }
    ensureSeekCurrent(seek, token);
}

QCoro::Task<void> PlaybackSeek::seekRecoveryCorrection(Micros target, int generation, SeekHandle seek,
                                                            QString songId, OperationToken token)
{
    if (token.isCancelled() || seek != pendingSeek()) {
        co_return;
    }
    const QPointer<PlaybackSeek> self(this);
    const Micros distance = deps_.mainDeck()->position() - target;
    if (std::abs(distance.count()) > 1'999'999) {
        PlaybackDeck* deck = deps_.mainDeck();
        std::function<QCoro::Task<void>()> operation = [deck, target] { return deck->seek(target, std::nullopt); };
        try {
            co_await deps_.runDeckCommand(std::move(operation), generation, text("seek recovery correction"), songId);
        } catch (const OperationCancelledException&) {
            throw;
        } catch (...) {
            // A failed correction is only logged, and playback goes on from where the recovery put
            // it.
            AppLogger::debug(QString::fromUtf8("Seek recovery correction failed: ")
                             + typeNameOf(std::current_exception()));
        }
        if (!self || token.isCancelled() || seek != pendingSeek()) {
            co_return;
        }
    }
    // Marked before playback starts again, so that an early end noted for this song is already
    // dealt with when the deck runs.
    deps_.markPrematureEndHandled(seek->songId);
    if (deps_.desiredPlayState()) {
        deps_.playDetached(text("Playback after seek recovery"));
    }
}

} // namespace tarlo
