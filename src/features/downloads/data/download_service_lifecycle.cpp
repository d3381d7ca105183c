/*
 * Brings the download service up, keeps it following the stored settings and the queue, and takes
 * it down again. ready runs recovery first, then schedules the backfill, reads the settings, and
 * starts the watches and the pump. stopAndWait sets the stop flags before its first wait and then
 * waits for the running work in order; dispose adds the final closing of the signals. Work that
 * must not run twice at once goes through runShared, and generation counters let a coroutine from
 * an earlier start see that it is out of date.
 */
#include "features/downloads/data/download_service.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/server_dao.h"
#include "features/downloads/domain/download_root_identity.h"
#include "features/downloads/domain/download_service_helpers.h"

#include <qcoro/qcoroasyncgenerator.h>

namespace tarlo {

namespace {

// A shared run: the first caller starts it, later callers await the same one.
QCoro::Task<void> awaitShared(Completer<Unit> run)
{
    co_await run.wait();
}

} // namespace

// Runs the body unless the slot already holds a run, in which case the caller waits for that one
// and its own body is dropped. Only the caller that started the run receives its exception; the
// others merely see it end.
QCoro::Task<void> DownloadService::runShared(std::optional<Completer<Unit>> DownloadService::*slot,
                                           std::function<QCoro::Task<void>()> body)
{
    if (this->*slot) {
        co_await awaitShared(*(this->*slot));
        co_return;
    }
    Completer<Unit> run;
    this->*slot = run;
    QPointer<DownloadService> self(this);
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    // The slot is emptied before the waiters are released, so one that calls again starts a new
    // run rather than joining the finished one.
    if (self && self->*slot && *(self->*slot) == run) {
        (self->*slot).reset();
    }
    run.complete();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> DownloadService::ready()
{
    std::function<QCoro::Task<void>()> body = [this] { return readyBody(); };
    co_await runShared(&DownloadService::readyFuture_, std::move(body));
}

QCoro::Task<void> DownloadService::readyBody()
{
    QPointer<DownloadService> self(this);
    // A service that was stopped can be started again here. The new generation makes any recovery
    // left from the earlier start give up.
    stopped_ = false;
    ++runGeneration_;
    recoveryPending_ = true;
    if (worker_) {
        const bool usable = co_await worker_->ensureCustomFolderAvailable(false);
        if (!self) {
            co_return;
        }
        // With the folder unavailable recovery is skipped but stays pending, while the rest of the
        // start goes on.
        if (usable) {
            co_await runStartupRecovery();
            if (!self) {
                co_return;
            }
        }
    }
    // stopAndWait can set this during the waits above, and it then waits for this very body.
    // Checking before each later step keeps a stopped service from subscribing again.
    if (stopped_) {
        co_return;
    }
    scheduleBackfill(false);
    AppSettingsDao& settings = database_.appSettingsDao();
    const auto row = co_await settings.getSettings();
    if (!self) {
        co_return;
    }
    // Without a settings row downloads are not paused, and the concurrency comes from what
    // clampConcurrency gives for no value.
    paused_ = row && row->downloadsPaused;
    maxConcurrent_ = clampConcurrency(row ? std::optional<qint64>(row->maxConcurrentDownloads) : std::nullopt);
    if (stopped_) {
        co_return;
    }
    // Taking a new number ends the loops of an earlier subscription, which compare theirs with it.
    const quint64 subscription = ++settingsSubscription_;
    settingsSubscribed_ = true;
    launchDetached(watchSettingsLoop(subscription), QStringLiteral("DownloadService: settings watch"));
    if (stopped_) {
        co_return;
    }
    subscribeToQueue();
    pumpSoon();
    if (!stopped_) {
        trackBackgroundTask(startupReadoptionCheck());
    }
}

QCoro::Task<void> DownloadService::setPaused(bool paused)
{
    QPointer<DownloadService> self(this);
    // The setting is stored even without a worker; readyBody reads it at the next start.
    co_await database_.appSettingsDao().setDownloadsPaused(paused);
    // The settings watch may have applied it meanwhile.
    if (self && paused != paused_ && worker_) {
        co_await worker_->setPaused(paused);
    }
}

// Follows the two settings until its subscription number is out of date. The number is checked
// when a stream yields its next value, so an old loop ends at that point and not at once.
QCoro::Task<void> DownloadService::watchSettingsLoop(quint64 subscription)
{
    QPointer<DownloadService> self(this);
    AppSettingsDao& settings = database_.appSettingsDao();
    auto paused = settings.watchDownloadsPaused();
    auto concurrency = settings.watchMaxConcurrentDownloads();
    auto pausedIt = co_await paused.begin();
    auto concurrencyIt = co_await concurrency.begin();
    // Each stream is read in its own loop so a change of one does not wait
    // for the other.
    auto followPaused = [](QPointer<DownloadService> self, quint64 subscription,
                           QCoro::AsyncGenerator<bool> generator, QCoro::AsyncGenerator<bool>::iterator it) -> QCoro::Task<void> {
        while (self && self->settingsSubscription_ == subscription && self->settingsSubscribed_ && it != generator.end()) {
            const bool value = *it;
            // A value already in force is skipped, so a change made through setPaused does not
            // reach the worker a second time.
            if (value != self->paused_ && self->worker_) {
                co_await self->worker_->setPaused(value);
            }
            if (!self) {
                co_return;
            }
            co_await ++it;
        }
    };
    auto followConcurrency = [](QPointer<DownloadService> self, quint64 subscription, QCoro::AsyncGenerator<qint64> generator,
                                QCoro::AsyncGenerator<qint64>::iterator it) -> QCoro::Task<void> {
        while (self && self->settingsSubscription_ == subscription && self->settingsSubscribed_ && it != generator.end()) {
            // Clamped before the comparison, so two stored values that clamp to the same number
            // cause no pump.
            const int value = clampConcurrency(*it);
            if (value != self->maxConcurrent_) {
                self->maxConcurrent_ = value;
                self->pumpSoon();
            }
            co_await ++it;
        }
    };
    if (!self) {
        co_return;
    }
    // One loop is detached and the other awaited; this coroutine therefore lasts as long as the
    // pause loop.
    launchDetached(followConcurrency(self, subscription, std::move(concurrency), concurrencyIt),
                   QStringLiteral("DownloadService: concurrency watch"));
    co_await followPaused(self, subscription, std::move(paused), pausedIt);
}

void DownloadService::subscribeToQueue()
{
    // The old watch goes first, so there is never more than one queue watch pumping.
    queueSubscription_.reset();
    DownloadQueueDao& queue = database_.downloadQueueDao();
    // Only a change among the waiting rows can start a transfer; a running
    // row's progress cannot.
    auto watch = queue.watchQueuedItems();
    connect(watch.get(), &WatchQuery::updated, this, [this] { pumpSoon(); });
    queueSubscription_ = std::move(watch);
}

QCoro::Task<void> DownloadService::runStartupRecovery()
{
    if (!recoveryPending_ || stopped_ || disposed_) {
        co_return;
    }
    // Remembered now, so that a stop or restart during the steps shows up as a different number.
    const quint64 generation = runGeneration_;
    std::function<QCoro::Task<void>()> body = [this, generation] { return recoveryBody(generation); };
    co_await runShared(&DownloadService::recovery_, std::move(body));
}

// Runs the steps in their listed order. Each early return leaves recoveryPending_ set, and so does
// a step that throws, so a later call repeats the whole list from the start.
QCoro::Task<void> DownloadService::recoveryBody(quint64 generation)
{
    QPointer<DownloadService> self(this);
    static constexpr DownloadRecoveryStep kSteps[] = {
        DownloadRecoveryStep::removePartFiles,    DownloadRecoveryStep::settleFinishJournals,
        DownloadRecoveryStep::verifyCompletedDownloads, DownloadRecoveryStep::requeueInterrupted,
        DownloadRecoveryStep::sweepOrphans,       DownloadRecoveryStep::normalizeLayout,
    };
    int index = 0;
    for (const DownloadRecoveryStep step : kSteps) {
        // The first step needs no check, as runStartupRecovery has just made it. Before every
        // later one the service may have been stopped, restarted or destroyed.
        if (index > 0 && (!self || stopped_ || disposed_ || runGeneration_ != generation)) {
            co_return;
        }
        // A folder problem found by the journal or existence checks leaves
        // the recovery pending, so the next folder check runs it again.
        if ((index == 2 || index == 3) && folderProblem_) {
            co_return;
        }
        // Orphans are swept only while no custom folder is in use. The index must still advance
        // here, because the checks above go by position.
        if (step == DownloadRecoveryStep::sweepOrphans && inputs_.customDownloadFolderEnabled()) {
            ++index;
            continue;
        }
        co_await worker_->runRecoveryStep(step);
        ++index;
    }
    if (self && runGeneration_ == generation && !stopped_ && !disposed_) {
        recoveryPending_ = false;
    }
}

QCoro::Task<void> DownloadService::startupReadoptionCheck()
{
    QPointer<DownloadService> self(this);
    try {
        const QString databaseFile = inputs_.databaseFile();
        bool marker = false;
        // A marker that cannot be checked counts as absent, which ends the check quietly.
        try {
            marker = repairMarkerExists(databaseFile);
        } catch (...) {
            marker = false;
        }
        if (!marker) {
            co_return;
        }
        ServerDao& servers = database_.serverDao();
        const auto server = co_await servers.getActiveServer();
        if (!self || !server) {
            co_return;
        }
        LibrarySyncDao& sync = database_.librarySyncDao();
        const auto state = co_await sync.ensureSyncState(server->id);
        if (!self) {
            co_return;
        }
        // One recorded sync, either on the server row or in the sync state, is enough to continue.
        if (!server->lastSynced && !state.lastCatalogSyncedAt) {
            co_return;
        }
        co_await readoptOnce(true);
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("DownloadService: Re-adoption skipped: ") + describeError(error));
    }
}

// A caller that joins a run in progress gets that run's repairUnknown, not its own.
QCoro::Task<void> DownloadService::readoptOnce(bool repairUnknown)
{
    std::function<QCoro::Task<void>()> body = [this, repairUnknown] { return readoptionBody(repairUnknown); };
    co_await runShared(&DownloadService::readoptionFuture_, std::move(body));
}

QCoro::Task<void> DownloadService::readoptionBody(bool repairUnknown)
{
    PermanentDownloadImportService::ReadoptionContext context;
    context.databaseFile = inputs_.databaseFile();
    // Handed over as a callback, so the root is resolved when the import service asks for it and
    // not here.
    context.resolveRoot = [this] { return resolveDownloadRoot(); };
    DownloadWorker* worker = worker_;
    context.preview = [worker](QString folder, bool trust) { return worker->preview(folder, trust); };
    co_await importService_.readoptionPass(repairUnknown, std::move(context));
}

QCoro::Task<void> DownloadService::stopAndWait()
{
    QPointer<DownloadService> self(this);
    // Everything up to the first wait happens without suspending, so any coroutine that resumes
    // later already finds the flags set and its generation out of date.
    stopped_ = true;
    ++runGeneration_;
    ++folderCheckGeneration_;
    folderRecheckTimer_.stop();
    releasePlaybackHold();
    queueSubscription_.reset();
    settingsSubscribed_ = false;
    ++settingsSubscription_;
    retryTimer_.stop();
    rateLimitTimer_.stop();
    lyricsCancelToken_.cancel(QStringLiteral("Downloads stopped"));
    // Transfers are cancelled with the requeue reason, then waited for further down.
    cancelActiveTransfers(_CancelReason::requeue);
    // Start-up comes first because it can itself launch recovery and background tasks; once it has
    // ended, the later waits cover what it left behind.
    if (readyFuture_) {
        co_await awaitShared(*readyFuture_);
    }
    if (!self) {
        co_return;
    }
    if (recovery_) {
        co_await awaitShared(*recovery_);
    }
    if (!self) {
        co_return;
    }
    // A re-adoption started by a rebuild runs on its own; it reads the
    // worker and the database, so it ends before they go.
    if (readoptionFuture_) {
        co_await awaitShared(*readoptionFuture_);
    }
    if (!self) {
        co_return;
    }
    co_await waitForTransfersToStop();
    if (!self) {
        co_return;
    }
    co_await waitForAll(backgroundTasks_);
    if (!self) {
        co_return;
    }
    // Last, after the transfers and background tasks have ended.
    co_await waitForAll(progressWrites_);
    // Clearing the platform's progress notification does nothing here.
}

QCoro::Task<void> DownloadService::dispose()
{
    QPointer<DownloadService> self(this);
    // Set before stopping, so a recovery still running sees it and does not clear its pending
    // flag.
    disposed_ = true;
    ++folderCheckGeneration_;
    co_await stopAndWait();
    if (self) {
        // Closed only after the stop, so progress published by runs that are winding down still
        // reaches the listeners.
        backfillClosed_ = true;
        disconnect(this, &DownloadService::folderProblemChanged, nullptr, nullptr);
        disconnect(this, &DownloadService::folderNotice, nullptr, nullptr);
        disconnect(this, &DownloadService::backfillProgressChanged, nullptr, nullptr);
    }
}

} // namespace tarlo
