/*
 * Finds downloaded tracks that still lack lyrics or artwork, has the worker fetch them, and
 * publishes the progress. scheduleBackfill decides whether a background run may start,
 * backgroundRunBody reads the downloaded tracks and opens or closes the two gates, and runPasses
 * sends the lyrics gate and then the artwork gate through the worker. backfillNow takes the same
 * last step with force, after any background run has ended. Runs sit in slots that the scheduling
 * checks read, and coroutines check a QPointer after waiting because the service can be destroyed
 * meanwhile.
 */
#include "features/downloads/data/download_service.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"

namespace tarlo {

// The listener is called once with the current state before this returns, so a new subscriber need
// not wait for the next change.
QMetaObject::Connection DownloadService::subscribeBackfillProgress(QObject* context,
                                                                   std::function<void(BackfillProgress)> listener)
{
    auto connection = connect(this, &DownloadService::backfillProgressChanged, context, listener);
    listener(backfill_);
    return connection;
}

bool DownloadService::lrclibRateLimited() const
{
    // The comparison is strict: a limit that ends exactly now no longer counts.
    const auto until = inputs_.lrclibRateLimitedUntil();
    return until && *until > now();
}

// Merges the given fields into the current state; a field left unset keeps its value.
void DownloadService::updateBackfillProgress(BackfillProgressUpdate update)
{
    BackfillProgress next = backfill_;
    next.phase = update.phase.value_or(next.phase);
    next.done = update.done.value_or(next.done);
    next.total = update.total.value_or(next.total);
    next.blockedReason = update.blockedReason.value_or(next.blockedReason);
    next.lastResult = update.lastResult.value_or(next.lastResult);
    // Recomputed on every update, so the retry time disappears as soon as the reason is no longer
    // the rate limit.
    next.retryAt = next.blockedReason == BackfillBlockedReason::rateLimited ? inputs_.lrclibRateLimitedUntil() : std::nullopt;
    backfill_ = next;
    // After dispose the state is still kept up to date, but nobody is told.
    if (!backfillClosed_) {
        emit backfillProgressChanged(backfill_);
    }
}

// Tests the network alone and changes nothing. A missing API client is the caller's concern.
bool DownloadService::backfillNetworkAllowed() const
{
    if (stopped_ || (!inputs_.networkAvailable())) {
        return false;
    }
    if (inputs_.wifiOnlyDownloads()) {
        return inputs_.unmeteredNetwork();
    }
    return true;
}

// Unlike backfillNetworkAllowed, a refusal here has effects: it stops the resume timer and
// publishes the reason. A missing client is reported as offline too. When the service is stopped
// it returns false without publishing.
bool DownloadService::backfillAllowed()
{
    if (stopped_) {
        return false;
    }
    const bool client = inputs_.apiClient() != nullptr;
    if (!client || (!inputs_.networkAvailable())) {
        rateLimitTimer_.stop();
        updateBackfillProgress({.blockedReason = BackfillBlockedReason::offline});
        return false;
    }
    if (backfillNetworkAllowed()) {
        return true;
    }
    rateLimitTimer_.stop();
    updateBackfillProgress({.blockedReason = BackfillBlockedReason::wifiOnly});
    return false;
}

bool DownloadService::needsLyrics(const std::optional<ExternalLyricsCacheTableData>& row, bool force, const QDateTime& now)
{
    // Instrumental tracks and tracks with synced lyrics are finished, and this comes first so that
    // even force does not fetch them again.
    if (row && (row->instrumental || !row->syncedLyrics.value_or(QString()).isEmpty())) {
        return false;
    }
    if (force || !row) {
        return true;
    }
    // A miss holds for seven days. One failure three days ago is 259200 seconds, below 604800, so
    // the track is skipped; after eight days, 691200 seconds, it is tried again.
    const bool recentMiss = row->failureCount > 0 && row->lastFailedAt && row->lastFailedAt->secsTo(now) < 7 * 24 * 3600;
    return !recentMiss;
}

void DownloadService::refreshLyricsCancelToken()
{
    const bool useLrclib = inputs_.useLrclib();
    const bool client = inputs_.apiClient() != nullptr;
    if (!stopped_ && useLrclib && backfillNetworkAllowed() && client) {
        // A cancelled token is replaced by a fresh one once lyrics are allowed again; a live one
        // is left in place.
        if (lyricsCancelToken_.isCancelled()) {
            lyricsCancelToken_ = CancellationToken();
        }
    } else {
        lyricsCancelToken_.cancel(QStringLiteral("Background lyrics blocked"));
    }
}

void DownloadService::scheduleBackfill(bool rearm)
{
    if (stopped_) {
        return;
    }
    refreshLyricsCancelToken();
    const bool useLrclib = inputs_.useLrclib();
    // The first call has no earlier value to compare with, so it never counts as a switch. Later,
    // a switch either way reopens the lyrics gate.
    if (lastUseLrclib_ && *lastUseLrclib_ != useLrclib) {
        lyricsGate_.done = false;
        if (useLrclib) {
            lrclibJustEnabled_ = true;
        }
    }
    lastUseLrclib_ = useLrclib;
    // With LRCLIB off there is no limit left to wait for, so the timer, the waiting flag and the
    // published reason all go.
    if (!useLrclib) {
        rateLimitTimer_.stop();
        lyricsWaitingOnRateLimit_ = false;
        if (backfill_.blockedReason == BackfillBlockedReason::rateLimited) {
            updateBackfillProgress({.blockedReason = BackfillBlockedReason::none});
        }
    }
    const bool allowed = backfillAllowed();
    // Having just enabled LRCLIB gets past both the network check and the closed gates, because
    // the run body must reset the failure backoff first; it then asks backfillAllowed itself.
    // Nothing gets past a run already in progress. Without rearm, two closed gates mean there is
    // nothing to do.
    if ((!allowed && !lrclibJustEnabled_) || explicitRun_ || backgroundRun_
        || (!rearm && !lrclibJustEnabled_ && lyricsGate_.done && artworkGate_.done)) {
        return;
    }
    // While the limit lasts, no run starts: the reason is published and the timer set instead.
    if (!lrclibJustEnabled_ && lyricsWaitingOnRateLimit_ && lrclibRateLimited()) {
        updateBackfillProgress({.blockedReason = BackfillBlockedReason::rateLimited});
        armRateLimitResume();
        return;
    }
    startTrackedRun(
        &DownloadService::backgroundRun_, [this, rearm] { return backgroundRunBody(rearm); },
        [this] {
            // LRCLIB may have been switched on during the run, when scheduleBackfill could only
            // set the flag and return. The slot is already empty here, so this call can start the
            // next run.
            if (lrclibJustEnabled_) {
                scheduleBackfill(false);
            }
        });
}

void DownloadService::armRateLimitResume()
{
    rateLimitTimer_.stop();
    const auto until = inputs_.lrclibRateLimitedUntil();
    if (!lyricsWaitingOnRateLimit_ || stopped_ || !inputs_.useLrclib() || !until) {
        return;
    }
    if (backfillAllowed()) {
        // A limit 30 seconds ahead gives 30000 ms; one already past would be negative and becomes
        // 0, which resumes at once.
        rateLimitTimer_.start(std::max<qint64>(0, now().msecsTo(*until)));
    }
}

QCoro::Task<void> DownloadService::backgroundRunBody(bool rearm)
{
    QPointer<DownloadService> self(this);
    if (lrclibJustEnabled_) {
        // Cleared before the first wait, so that a switch made during the reset sets it again and
        // is noticed when the run ends.
        lrclibJustEnabled_ = false;
        LibraryDao& library = database_.libraryDao();
        co_await library.resetLyricsFailureBackoff();
        if (!self) {
            co_return;
        }
        lyricsGate_.done = false;
    }
    if (!backfillAllowed()) {
        co_return;
    }
    CacheDao& cache = database_.cacheDao();
    const QList<DownloadedTrackSummary> candidates = co_await cache.getDownloadedTrackSummaries();
    if (!self || stopped_) {
        co_return;
    }
    if (rearm) {
        lyricsGate_.done = false;
        artworkGate_.done = false;
    }
    const QDateTime at = now();
    const bool anyLyrics = std::any_of(candidates.begin(), candidates.end(),
                                       [&](const auto& c) { return needsLyrics(c.lyricsCache, forceLyrics_, at); });
    // When no track needs lyrics the cycle is over: the gate closes, and the list of attempts and
    // the force flag start afresh. Until then forceLyrics_ survives from run to run.
    if (!anyLyrics) {
        lyricsGate_.done = true;
        lyricsWaitingOnRateLimit_ = false;
        lyricsAttempted_.clear();
        forceLyrics_ = false;
    }
    if (!artworkGate_.done) {
        // The gate is closed on the assumption that all artwork is present, and the first missing
        // cover reopens it. Covers "a", "a" and a blank one cost a single lookup.
        artworkGate_.done = true;
        QSet<QString> seen;
        for (const auto& candidate : candidates) {
            const QString cover = candidate.coverArt.value_or(QString()).trimmed();
            if (cover.isEmpty() || seen.contains(cover)) {
                continue;
            }
            seen.insert(cover);
            const bool present = co_await artworkStore_->hasArtwork(cover);
            if (!self) {
                co_return;
            }
            if (!present) {
                artworkGate_.done = false;
                break;
            }
        }
    }
    // Asked again because the network or the settings may have changed during the reads above.
    if (!backfillAllowed()) {
        co_return;
    }
    if (!lyricsGate_.done || !artworkGate_.done) {
        co_await runPasses(false);
    } else {
        updateBackfillProgress({.blockedReason = BackfillBlockedReason::none});
    }
}

QCoro::Task<void> DownloadService::runGate(BackfillGate& gate, bool lyrics, bool force)
{
    QPointer<DownloadService> self(this);
    // A loop, since another waiter may have started its own pass by the time this one wakes.
    // Nothing suspends between leaving the loop and setting gate.running, so one gate has one pass
    // at a time.
    while (gate.running) {
        const Completer<Unit> running = *gate.running;
        co_await running.wait();
        if (!self) {
            co_return;
        }
    }
    if (gate.done && !force) {
        co_return;
    }
    Completer<Unit> mine;
    gate.running = mine;
    std::exception_ptr failure;
    bool done = false;
    try {
        if (lyrics) {
            // The service's flag, not the pass's: a manual run that LRCLIB
            // stopped still retries recent misses when the cycle resumes.
            done = co_await worker_->backfillLyrics(forceLyrics_);
        } else {
            done = co_await worker_->backfillArtwork(force);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Completed after success and failure alike, even if the service is gone, so waiters are
    // released. The gate belongs to the service and is touched only if that still exists. A failed
    // pass leaves gate.done as it was.
    mine.complete();
    if (self) {
        gate.running.reset();
        if (!failure) {
            gate.done = done;
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> DownloadService::runPasses(bool force)
{
    QPointer<DownloadService> self(this);
    refreshLyricsCancelToken();
    BackfillProgressUpdate start{.done = 0, .total = 0};
    start.blockedReason = lrclibRateLimited() || lyricsWaitingOnRateLimit_ ? BackfillBlockedReason::rateLimited
                                                                             : BackfillBlockedReason::none;
    // A run that continues after a rate limit keeps the last result; any other start clears it.
    if (!lyricsWaitingOnRateLimit_) {
        start.lastResult = BackfillLastResult{};
    }
    updateBackfillProgress(start);
    try {
        if (worker_) {
            // Both gates share one try block: if lyrics throw, artwork is not attempted in this
            // run. The failure is logged and goes no further.
            co_await runGate(lyricsGate_, true, force);
            if (self && !stopped_) {
                co_await runGate(artworkGate_, false, force);
            }
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("DownloadService: backfill failed: ") + typeNameOf(std::current_exception()));
    }
    if (!self) {
        co_return;
    }
    // The start may have published a rate limit that did not hold the lyrics back; without this
    // the reason would remain.
    if (!lyricsWaitingOnRateLimit_ && backfill_.blockedReason == BackfillBlockedReason::rateLimited) {
        updateBackfillProgress({.blockedReason = BackfillBlockedReason::none});
    }
    updateBackfillProgress({.phase = BackfillPhase::idle});
    armRateLimitResume();
}

QCoro::Task<void> DownloadService::runBackgroundBackfill()
{
    const Completer<Unit> run = startTrackedRun(
        &DownloadService::backgroundRun_, [this] { return backgroundRunBody(true); }, {});
    co_await run.wait();
}

QCoro::Task<void> DownloadService::explicitRunBody()
{
    QPointer<DownloadService> self(this);
    // The explicit slot is already filled, so scheduleBackfill starts no further background run
    // while this one waits.
    if (backgroundRun_) {
        const Completer<Unit> background = *backgroundRun_;
        co_await background.wait();
        if (!self) {
            co_return;
        }
    }
    forceLyrics_ = true;
    co_await runPasses(true);
}

// A call during an explicit run joins it instead of starting a second one.
QCoro::Task<void> DownloadService::backfillNow()
{
    if (explicitRun_) {
        const Completer<Unit> running = *explicitRun_;
        co_await running.wait();
        co_return;
    }
    const Completer<Unit> run = startTrackedRun(
        &DownloadService::explicitRun_, [this] { return explicitRunBody(); },
        [this] {
            if (lrclibJustEnabled_) {
                scheduleBackfill(false);
            }
        });
    co_await run.wait();
}

Completer<Unit> DownloadService::startTrackedRun(std::optional<Completer<Unit>> DownloadService::*slot,
                                                 std::function<QCoro::Task<void>()> body, std::function<void()> afterwards)
{
    Completer<Unit> run;
    // Filled before the body starts, so checks made from inside the body already see the run.
    this->*slot = run;
    // The lambda captures nothing and takes all it needs as parameters: those live in the
    // coroutine frame, while captures would vanish with the lambda object when this function
    // returns.
    auto wrapped = [](QPointer<DownloadService> self, std::optional<Completer<Unit>> DownloadService::*slot,
                      std::function<QCoro::Task<void>()> body, std::function<void()> afterwards,
                      Completer<Unit> run) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await body();
        } catch (...) {
            failure = std::current_exception();
        }
        run.complete();
        if (self) {
            // The slot may hold a newer run by now, and only this run's own entry may be cleared.
            if (self->*slot && *(self->*slot) == run) {
                (self->*slot).reset();
            }
            if (afterwards) {
                afterwards();
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
    trackBackgroundTask(wrapped(QPointer<DownloadService>(this), slot, std::move(body), std::move(afterwards), run));
    return run;
}

} // namespace tarlo
