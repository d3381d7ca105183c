/*
 * Decides when the library is synced, and publishes one state object for the interface to show.
 * Manual, automatic and repair requests meet in requestLibrarySync, which joins or queues them by
 * level before runQueuedSync calls the engine; syncs of a single target go to the engine on their
 * own path. Counters for session, cancel, timer and lifecycle are copied before a wait and
 * compared after it, so a coroutine that resumes too late drops its result. A shared flag tells
 * such a coroutine whether the controller still exists. Background work is started through
 * trackTask, so that dispose and sign-out can wait for it.
 */
#include "features/library/data/library_sync_controller.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/task_timeout.h"
#include "common/uncaught_error_report.h"
#include "database/daos/library_dao.h"
#include "database/sqlite/connection.h"
#include "features/library/domain/library_sync_plan.h"
#include "utils/catalog_source.h"
#include "database/daos/library_sync_dao.h"
#include "database/rules/library_sync_state_rules.h"
#include "features/library/data/adaptive_library_sync_coordinator.h"
#include "features/library/domain/sync_metadata.h"
#include "database/daos/song_identity_dao.h"
#include "features/server/data/initial_sync_requirement.h"
#include "features/server/data/server_config_repository.h"
#include "utils/latest_value_throttle.h"

namespace tarlo {

namespace {

constexpr char kUnavailable[] = "Metadata sync unavailable for current session.";
constexpr char kFailed[] = "Metadata sync failed.";

// Works on a copy and sets the stage to completed for failed and cancelled runs as well, so the
// status alone tells how a run ended.
LibrarySyncState settled(LibrarySyncState state, LibrarySyncStatus status)
{
    state.status = status;
    state.stage = LibrarySyncStage::completed;
    state.completedAt = QDateTime::currentDateTime();
    return state;
}

// The run's own times win; empty ones are filled from the known ones.
LibrarySyncState mergeKnownTimes(LibrarySyncState state, const std::optional<QDateTime>& auxiliary,
                                 const std::optional<QDateTime>& catalog, const std::optional<QDateTime>& checked)
{
    if (!state.lastAuxiliarySyncedAt) {
        state.lastAuxiliarySyncedAt = auxiliary;
    }
    if (!state.lastCatalogUpdatedAt) {
        state.lastCatalogUpdatedAt = catalog;
    }
    if (!state.lastCheckedAt) {
        state.lastCheckedAt = checked;
    }
    return state;
}

} // namespace

LibrarySyncController::LibrarySyncController(TarloDatabase& database, EngineReader readEngine,
                                             std::optional<ServerConfigModel> configuration,
                                             qint64 syncIntervalMinutes, QObject* parent)
    : QObject(parent)
    , database_(database)
    , readEngine_(std::move(readEngine))
    , configuration_(std::move(configuration))
{
    intervalMinutes_ = syncIntervalMinutes;
    state_ = idleStateOf(configuration_);
    if (configuration_) {
        sessionKey_ = sessionKeyOf(*configuration_);
        // Only the stored status is loaded here. The configuration is passed as a copy because the
        // member may change while the load is suspended.
        trackTask(loadPersistedState(*configuration_), QStringLiteral("Loading the library sync status"));
    }
}

// Coroutines and callbacks hold their own reference to the flag, so they can still read it after
// the object is gone. It is cleared first, before the watchers are torn down.
LibrarySyncController::~LibrarySyncController()
{
    *alive_ = false;
    stopCountWatchers();
}

void LibrarySyncController::startCountWatchers(qint64 serverId)
{
    stopCountWatchers();
    auto pending = database_.librarySyncDao().watchPendingWorkCount(serverId);
    auto unhydrated = database_.libraryDao().watchUnhydratedAlbumCount();
    Watch<qint64>* pendingWatch = pending.get();
    Watch<qint64>* unhydratedWatch = unhydrated.get();
    // The raw pointer stays valid because the member set at the end owns the watch, and destroying
    // the watch also removes this connection. A running state is left alone, so a count from the
    // tables does not replace what the run reports.
    connect(pendingWatch, &WatchQuery::updated, this, [this, pendingWatch] {
        const std::optional<qint64>& count = pendingWatch->value();
        if (count && state_.status != LibrarySyncStatus::running && state_.pendingWorkCount != *count) {
            LibrarySyncState state = state_;
            state.pendingWorkCount = *count;
            publish(state);
        }
    });
    connect(unhydratedWatch, &WatchQuery::updated, this, [this, unhydratedWatch] {
        const std::optional<qint64>& count = unhydratedWatch->value();
        if (count && state_.status != LibrarySyncStatus::running && state_.pendingHydrationCount != *count) {
            LibrarySyncState state = state_;
            state.pendingHydrationCount = *count;
            publish(state);
        }
    });
    pendingWorkWatch_ = std::move(pending);
    unhydratedAlbumWatch_ = std::move(unhydrated);
}

void LibrarySyncController::stopCountWatchers()
{
    pendingWorkWatch_.reset();
    unhydratedAlbumWatch_.reset();
}

// Identifies a sign-in, for example "url|user|null|false". A null API version is spelled out so
// that it differs from an empty one. Changes in other fields, such as the last sync time, leave
// the key as it is and do not start a new session.
QString LibrarySyncController::sessionKeyOf(const ServerConfigModel& configuration)
{
    return QStringList{configuration.url, configuration.username,
                       configuration.apiVersion.isNull() ? QStringLiteral("null") : configuration.apiVersion,
                       configuration.useLegacyAuth ? QStringLiteral("true") : QStringLiteral("false")}
        .join(QLatin1Char('|'));
}

LibrarySyncState LibrarySyncController::idleStateOf(const std::optional<ServerConfigModel>& configuration)
{
    LibrarySyncState state;
    if (configuration) {
        state.lastSyncedAt = configuration->lastSynced;
        state.freshness = readSyncFreshness(configuration->capabilitiesJson);
    }
    return state;
}

// A full repair takes precedence over the manual flag. On metered networks a plain manual check
// gets the bounded grant, a repair gets none, and the override raises either one to
// broadMeteredOnce. An automatic check keeps the request's default grant.
LibrarySyncRequest LibrarySyncController::requestFor(bool manual, const LibrarySyncRunOptions& options)
{
    LibrarySyncRequest request;
    if (options.forceFull) {
        request.origin = options.repairOrigin;
        request.intent = SyncRunIntent::repairLibrary;
        request.networkGrant =
            options.allowMeteredBroadOverride ? SyncNetworkGrant::broadMeteredOnce : SyncNetworkGrant::none;
        request.confirmation = options.confirmation;
    } else if (manual) {
        request.origin = SyncRunOrigin::libraryPullToRefresh;
        request.intent = SyncRunIntent::manualCatalogCheck;
        request.networkGrant = options.allowMeteredBroadOverride ? SyncNetworkGrant::broadMeteredOnce
                                                                 : SyncNetworkGrant::boundedMeteredDiscovery;
    } else {
        request.origin = SyncRunOrigin::timer;
        request.intent = SyncRunIntent::automaticCatalogCheck;
    }
    return request;
}

void LibrarySyncController::publish(LibrarySyncState state)
{
    // Equal states are dropped here, which lets callers publish freely without causing needless
    // signals.
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    emit stateChanged();
}

Completer<Unit> LibrarySyncController::trackTask(QCoro::Task<void> task, QString what)
{
    return tracked_.start(std::move(task), std::move(what));
}

void LibrarySyncController::onServerConfigChanged(const std::optional<ServerConfigModel>& configuration)
{
    if (!configuration) {
        cancelAutomaticCheck();
        stopCountWatchers();
        configuration_.reset();
        startupSyncRequested_ = false;
        stopped_ = true;
        ++startupGeneration_;
        // Raising this counter makes runs and loads that are still suspended see a foreign session
        // when they resume, so they do not publish the old server's data over the idle state
        // below.
        ++sessionGeneration_;
        cancelResumeRetry();
        startupRerunRequested_ = false;
        startupCompletedSessionKey_.reset();
        capabilityCheckSessionKey_.reset();
        sessionKey_.reset();
        resetArtistHydrations();
        publish(idleStateOf(std::nullopt));
        recentAlbumIds_.clear();
        pendingRetryAt_.reset();
        return;
    }
    configuration_ = configuration;
    const QString key = sessionKeyOf(*configuration);
    // An empty stored key differs from every real one, so the first sign-in takes this branch too.
    // With an equal key only the configuration is replaced, and the shown state, the retry time
    // and the wanted albums survive.
    if (key != sessionKey_) {
        stopped_ = false;
        ++startupGeneration_;
        // After a sign-out the key is empty and the session counter has already been raised, so it
        // is raised here only when one server directly replaces another.
        if (sessionKey_) {
            ++sessionGeneration_;
            cancelResumeRetry();
        }
        startupRerunRequested_ = false;
        startupCompletedSessionKey_.reset();
        capabilityCheckSessionKey_.reset();
        sessionKey_ = key;
        resetArtistHydrations();
        recentAlbumIds_.clear();
        pendingRetryAt_.reset();
        publish(idleStateOf(configuration));
        trackTask(loadPersistedState(*configuration), QStringLiteral("Loading the library sync status"));
    }
    if (started_) {
        scheduleStartupSync();
    }
}

QCoro::Task<void> LibrarySyncController::loadPersistedState(ServerConfigModel configuration, bool schedule)
{
    if (!configuration.id) {
        co_return;
    }
    const qint64 generation = sessionGeneration_;
    const std::shared_ptr<bool> alive = alive_;
    // The watchers start before the first wait and stay in place even if a later check ends this
    // load early.
    startCountWatchers(*configuration.id);
    LibrarySyncDao& dao = database_.librarySyncDao();
    const LibrarySyncStateTableData row = co_await dao.ensureSyncState(*configuration.id);
    if (!*alive || stopped_ || generation != sessionGeneration_) {
        co_return;
    }
    const qint64 pending = co_await dao.countPendingWork(*configuration.id);
    if (!*alive || stopped_ || generation != sessionGeneration_) {
        co_return;
    }
    LibrarySyncState state = state_;
    // During a run the stored row is older than the live progress, so it may only fill times that
    // are still empty.
    if (state.status == LibrarySyncStatus::running) {
        publish(mergeKnownTimes(state, row.lastAuxiliarySyncedAt, row.lastCatalogSyncedAt, row.lastCheckedAt));
        co_return;
    }
    // An empty column leaves the shown value alone. The plain counts below have no empty state and
    // are always taken from the row.
    auto keep = [](auto& field, const auto& value) {
        if (value) {
            field = value;
        }
    };
    keep(state.lastCheckedAt, row.lastCheckedAt);
    keep(state.nextAutomaticCheckAt, row.nextAutomaticCheckAt);
    keep(state.nextRetryAt, row.nextEligibleAt);
    keep(state.lastCatalogUpdatedAt, row.lastCatalogSyncedAt);
    keep(state.lastAuxiliarySyncedAt, row.lastAuxiliarySyncedAt);
    if (row.lastPlanKind) {
        keep(state.planKind, syncEnumFromName<LibrarySyncPlanKind>(*row.lastPlanKind));
    }
    keep(state.planReason, row.lastPlanReason);
    state.pendingWorkCount = pending;
    state.lastRunBytes = row.lastRunBytes;
    state.apiRequests = row.lastRunRequests;
    keep(state.candidateGeneration, row.candidateGeneration);
    keep(state.candidateStatus, storedTextOf(row.candidateStatus));
    state.deletionCandidateCount = row.deletionCandidateCount;
    keep(state.deletionCandidateFingerprint, row.deletionCandidateFingerprint);
    publish(state);
    // Before start() the controller only shows its state; start() arms it.
    if (schedule && started_) {
        scheduleNextAutomaticCheck();
    }
}

QCoro::Task<LibrarySyncState> LibrarySyncController::requestLibrarySync(bool manual, bool silent,
                                                                        LibrarySyncRunOptions options)
{
    if (disposed_) {
        co_return LibrarySyncState::cancelled();
    }
    // Levels rank the requests: 0 automatic, 1 manual, 2 full repair. While a manual run is active
    // a timer request (0) joins it and gets its result, whereas a repair (2) does not join,
    // because a lesser run would not do its work, and queues behind it.
    const int level = options.forceFull ? 2 : (manual ? 1 : 0);
    if (activeRun_ && activeRunLevel_ && *activeRunLevel_ >= level) {
        const Completer<LibrarySyncState> joined = *activeRun_;
        co_return co_await joined.wait();
    }
    const std::optional<Completer<LibrarySyncState>> previous = activeRun_;
    const Completer<LibrarySyncState> mine;
    // Registered before the body starts: a QCoro task runs at once up to its first suspension, and
    // finish() recognises its run by comparing with this member.
    activeRun_ = mine;
    activeRunLevel_ = level;
    // The body runs on its own, so a caller that stops waiting does not stop
    // the queue.
    trackTask(runChained(previous, mine, level, manual, silent, std::move(options)), QStringLiteral("Library sync run"));
    co_return co_await mine.wait();
}

QCoro::Task<void> LibrarySyncController::runChained(std::optional<Completer<LibrarySyncState>> previous,
                                                    Completer<LibrarySyncState> mine, int level, bool manual,
                                                    bool silent, LibrarySyncRunOptions options)
{
    // Copied before waiting for the previous run, so that a cancel during the wait also ends this
    // one before it reaches the engine.
    const qint64 cancelGeneration = cancelGeneration_;
    const std::shared_ptr<bool> alive = alive_;
    if (previous) {
        try {
            co_await previous->wait();
        } catch (...) {
        }
    }
    if (!*alive) {
        mine.complete(LibrarySyncState::cancelled());
        co_return;
    }
    if (cancelGeneration != cancelGeneration_) {
        if (state_.status == LibrarySyncStatus::running) {
            publish(settled(state_, LibrarySyncStatus::cancelled));
        }
        // The run is unregistered before its completer is completed, so a caller that wakes up and
        // asks for another sync does not join a finished one.
        finish(mine, LibrarySyncStatus::cancelled, false);
        mine.complete(LibrarySyncState::cancelled());
        co_return;
    }
    try {
        const LibrarySyncState result = co_await runQueuedSync(level, manual, silent, std::move(options));
        if (*alive) {
            // A result that still says running would leave the state without an end, so it is
            // settled as skipped.
            finish(mine,
                   result.status == LibrarySyncStatus::running ? LibrarySyncStatus::skipped : result.status, false);
        }
        mine.complete(result);
    } catch (...) {
        if (*alive) {
            finish(mine, LibrarySyncStatus::failed, true);
        }
        mine.completeError(std::current_exception());
    }
}

void LibrarySyncController::finish(const Completer<LibrarySyncState>& run, LibrarySyncStatus status, bool failed)
{
    // A run that was replaced by a higher level is no longer the active one. It must not clear the
    // registration of its successor or settle the state that the successor is about to use.
    if (!activeRun_ || !(*activeRun_ == run)) {
        return;
    }
    activeRun_.reset();
    activeRunLevel_.reset();
    // Acts only when nothing final was published for the run, for instance after an exception; a
    // final state already on display is kept.
    if (state_.status == LibrarySyncStatus::running) {
        LibrarySyncState state = settled(state_, status);
        if (failed) {
            state.failureCategory = QStringLiteral("sync");
            state.errorMessage = QString::fromLatin1(kFailed);
        }
        publish(state);
    }
}

QCoro::Task<LibrarySyncState> LibrarySyncController::runQueuedSync(int level, bool manual, bool silent,
                                                                   LibrarySyncRunOptions options)
{
    AdaptiveLibrarySyncCoordinator* engine = readEngine_ ? readEngine_() : nullptr;
    const qint64 session = sessionGeneration_;
    const qint64 cancelGeneration = cancelGeneration_;
    const std::shared_ptr<bool> alive = alive_;
    if (!engine) {
        if (!silent) {
            LibrarySyncState state = settled(state_, LibrarySyncStatus::failed);
            state.errorMessage = QString::fromLatin1(kUnavailable);
            // Figures of the previous run are cleared, so that the failure is not shown with
            // requests and latencies that do not belong to it.
            state.runRequestId.reset();
            state.runAttemptId.reset();
            state.apiRequests = state.apiRetries = state.apiFailures = state.lastRunBytes = state.dbWriteBatches = 0;
            state.endpointRequests.clear();
            state.averageLatencyMs.reset();
            publish(state);
        }
        // Copies: QCoro 0.8 moves from a member given to co_return.
        co_return LibrarySyncState(state_);
    }
    bool initialRequired = false;
    if (configuration_ && configuration_->id) {
        // Asked before the run, so that completion is recorded below only for a run that began
        // with the requirement open.
        initialRequired = co_await initialSyncRequiredNow();
        if (!*alive || session != sessionGeneration_) {
            co_return LibrarySyncState(state_);
        }
    }
    // The state before the run is kept whole, because an automatic run that achieves nothing may
    // have to put an earlier failure back on display.
    const LibrarySyncState before = state_;
    LibrarySyncState running = before;
    running.status = LibrarySyncStatus::running;
    running.stage = LibrarySyncStage::preparing;
    running.runRequestId.reset();
    running.runAttemptId.reset();
    running.apiRequests = running.apiRetries = running.apiFailures = running.lastRunBytes = running.dbWriteBatches = 0;
    running.endpointRequests.clear();
    running.averageLatencyMs.reset();
    running.processed.reset();
    running.total.reset();
    running.hydratedAlbums.reset();
    running.pendingHydrationCount.reset();
    running.completedAt.reset();
    running.errorMessage.reset();
    running.hydrationThroughputAlbumsPerSecond.reset();
    running.planReason.reset();
    running.candidateGeneration.reset();
    running.candidateStatus.reset();
    running.metadataReady = running.isHydrating = running.fastPathActive = false;
    running.onlyIncompleteAlbumDetails = running.catalogPublishedThisRun = false;
    running.startedAt = QDateTime::currentDateTime();
    // For a repair and a manual check the mode and plan are shown before the engine reports any.
    // An automatic run keeps the earlier values until progress arrives.
    if (options.forceFull) {
        running.mode = LibrarySyncMode::forceFull;
        running.planKind = LibrarySyncPlanKind::fullRepair;
    } else if (manual) {
        running.mode = LibrarySyncMode::incremental;
        running.planKind = LibrarySyncPlanKind::deltaReconcile;
    }
    publish(running);

    // Progress: status and stage changes at once, the rest at most every
    // 250 ms, the latest value winning.
    auto throttle = std::make_shared<LatestValueThrottle<LibrarySyncState>>(
        kProgressInterval, [this, alive, session](const LibrarySyncState& progress) {
            if (!*alive || session != sessionGeneration_) {
                return;
            }
            LibrarySyncState shown = progress;
            // Here the controller's own time wins over the one in the progress, unlike the three
            // times merged below, where the run's value comes first.
            if (state_.nextAutomaticCheckAt) {
                shown.nextAutomaticCheckAt = state_.nextAutomaticCheckAt;
            }
            publish(mergeKnownTimes(shown, state_.lastAuxiliarySyncedAt, state_.lastCatalogUpdatedAt,
                                    state_.lastCheckedAt));
        },
        progressClock_);
    SyncProgressCallback onProgress = [this, alive, session, throttle](const LibrarySyncState& progress) {
        if (!*alive) {
            return;
        }
        // A progress value that is no longer running is dropped. The final state is published
        // further down, after the stored row has been read again.
        if (session != sessionGeneration_ || progress.status != LibrarySyncStatus::running) {
            return;
        }
        const bool immediate = progress.status != state_.status || progress.stage != state_.stage;
        throttle->push(progress, immediate);
    };
    // Turning the list into a set drops the order of recency; the engine learns which albums are
    // wanted, not which was wanted last.
    QSet<QString> priority(recentAlbumIds_.cbegin(), recentAlbumIds_.cend());
    std::exception_ptr failure;
    LibrarySyncState result;
    try {
        result = co_await engine->sync(requestFor(manual, options), onProgress, priority);
    } catch (...) {
        failure = std::current_exception();
    }
    // The exception is held back until here so that the throttle is closed after a failure just as
    // after a success. Rethrowing leads to runChained, which settles the state.
    throttle->close();
    if (failure) {
        std::rethrow_exception(failure);
    }
    // After a change of session the caller still gets its result, but nothing is recorded or
    // published for the new server.
    if (!*alive || session != sessionGeneration_) {
        co_return result;
    }
    const std::optional<qint64> serverId = configuration_ ? configuration_->id : std::nullopt;
    // The first sync of the server ends the requirement once it is usable.
    if (initialRequired && serverId && (result.isFullyUsable() || result.isUsableWithIncompleteDetails())) {
        FinishedSyncRun finished;
        // Both outcomes end the requirement. The stored record keeps them apart and notes how many
        // albums still lack details, with 0 when the run gave no number.
        finished.usability = result.isFullyUsable() ? SyncRunUsability::fullyUsable
                                                    : SyncRunUsability::usableWithIncompleteDetails;
        finished.pendingHydrationCount = result.pendingHydrationCount.value_or(0);
        std::optional<qint64> epoch;
        if (runHooks_) {
            epoch = co_await runHooks_->readLibraryCacheEpoch();
        }
        co_await recordInitialSyncCompletion(epoch, database_, finished, *serverId,
                                             QString::fromLatin1(kRequiredSyncModelVersion));
        if (!*alive) {
            co_return result;
        }
    }
    // Songs whose identity moved during the run: the player follows them.
    if (result.status == LibrarySyncStatus::succeeded && result.startedAt && runHooks_) {
        // Reading from the start of the run also covers ids that moved early in it. The lookup is
        // limited to succeeded runs with a known start time.
        const QList<SongIdentityAlias> aliases =
            co_await database_.songIdentityDao().getSongAliasesSince(*result.startedAt);
        if (!*alive) {
            co_return result;
        }
        if (!aliases.isEmpty()) {
            QHash<QString, QString> moved;
            for (const SongIdentityAlias& alias : aliases) {
                moved.insert(alias.oldId, alias.newId);
            }
            co_await runHooks_->applySongIdentityAliases(moved);
            if (!*alive) {
                co_return result;
            }
        }
    }
    if ((result.catalogPublishedThisRun || result.hydratedAlbums.value_or(0) > 0) && runHooks_) {
        // The hook comes in as a parameter because a coroutine keeps its parameters in its own
        // frame, while captures would live in the closure. Its errors are logged and swallowed, so
        // a failed refresh does not turn a good sync into a failed one.
        auto refresh = [](RequiredHook<QCoro::Task<void>()> hook) -> QCoro::Task<void> {
            try {
                co_await hook();
            } catch (...) {
                AppLogger::debug(
                    QStringLiteral("Queued ReplayGain refresh skipped: %1").arg(errorText(std::current_exception())));
            }
        };
        QCoro::Task<void> refreshing = refresh(runHooks_->refreshQueuedReplayGain);
        co_await std::move(refreshing);
        if (!*alive) {
            co_return result;
        }
    }
    // An automatic run that was skipped, deferred or cancelled proves nothing about an earlier
    // failure, so that failure stays visible. Failures caused by a busy database are exempt, and a
    // manual run always shows its own outcome.
    const bool keepBefore = !manual && before.status == LibrarySyncStatus::failed && !before.isDatabaseBusyFailure() &&
                            (result.status == LibrarySyncStatus::skipped ||
                             result.status == LibrarySyncStatus::deferred ||
                             result.status == LibrarySyncStatus::cancelled);
    // A busy database is retried by the automatic check; without one it is
    // shown as a failure.
    const std::optional<std::chrono::seconds> every = interval();
    LibrarySyncState reported = result;
    // Without an interval no automatic check will come to retry, so the special category is
    // replaced by the ordinary one with its message.
    if (result.status == LibrarySyncStatus::failed && result.failureCategory == QStringLiteral("databaseBusy") &&
        !every) {
        reported.failureCategory = QStringLiteral("sync");
        reported.errorMessage = QString::fromLatin1(kFailed);
    }
    std::optional<QDateTime> retryAt;
    if (result.isDatabaseBusy() && every) {
        retryAt = boundedRetryAt(result.nextRetryAt ? result.nextRetryAt->toUTC() : now().toUTC(), *every);
    }
    // When a manual request (1) queues behind an automatic run (0), the active level is already 1
    // and the automatic result is not shown, since its successor follows at once. A cancelled
    // outcome is published regardless of level.
    const bool publishes = level >= activeRunLevel_.value_or(-1) || result.status == LibrarySyncStatus::cancelled ||
                           cancelGeneration != cancelGeneration_;
    auto armRetry = [this, &retryAt, &serverId] {
        if (retryAt && serverId) {
            // The flag is set before the task starts. runAutomaticSync reads it after the run and
            // then leaves the regular next check unwritten, which would otherwise replace the
            // retry time.
            retryScheduled_ = true;
            trackTask(scheduleRetry(*serverId, *retryAt), QStringLiteral("Scheduling the sync retry"));
        }
    };
    if (keepBefore) {
        if (publishes) {
            publish(before);
        }
        armRetry();
        co_return before;
    }
    std::optional<LibrarySyncStateTableData> row;
    if (serverId) {
        // The row is read again after the run, so the times shown are the stored ones and not
        // those from before it.
        row = co_await database_.librarySyncDao().ensureSyncState(*serverId);
    }
    if (!*alive || session != sessionGeneration_) {
        co_return result;
    }
    if (publishes) {
        if (row) {
            LibrarySyncState shown =
                mergeKnownTimes(reported, row->lastAuxiliarySyncedAt, row->lastCatalogSyncedAt, row->lastCheckedAt);
            // The retry time is written to the row only by the task started below, so until then
            // it has to take precedence over the stored time.
            shown.nextAutomaticCheckAt = retryAt ? retryAt : row->nextAutomaticCheckAt;
            shown.nextRetryAt = row->nextEligibleAt;
            publish(shown);
        } else {
            LibrarySyncState shown = mergeKnownTimes(reported, state_.lastAuxiliarySyncedAt,
                                                     state_.lastCatalogUpdatedAt, state_.lastCheckedAt);
            shown.nextAutomaticCheckAt = retryAt ? retryAt : state_.nextAutomaticCheckAt;
            publish(shown);
        }
    }
    armRetry();
    // Callers receive the adjusted failure category and message, not the engine's raw result.
    co_return reported;
}

QCoro::Task<void> LibrarySyncController::scheduleRetry(qint64 serverId, QDateTime retryAt)
{
    const std::shared_ptr<bool> alive = alive_;
    // Held in memory first. If writing fails, nextAutomaticCheckAt still finds the time here, and
    // the timer is armed in this session all the same; a successful write clears it again.
    pendingRetryAt_ = retryAt;
    if (configuration_) {
        try {
            co_await persistNextAutomaticCheck(serverId, *configuration_, retryAt);
        } catch (...) {
            AppLogger::warning(QStringLiteral("Could not persist the sync retry time: %1.")
                                   .arg(typeNameOf(std::current_exception())));
        }
    }
    if (*alive) {
        scheduleNextAutomaticCheck(retryAt);
    }
}

QCoro::Task<void> LibrarySyncController::dispose()
{
    // From here on requestLibrarySync answers with a cancelled state, so no new broad run can join
    // the tasks waited for below.
    disposed_ = true;
    stopped_ = true;
    ++startupGeneration_;
    cancelResumeRetry();
    cancelAutomaticCheck();
    stopCountWatchers();
    // Raises the cancel counter before the wait, so runs still in the queue end without starting
    // the engine and the wait becomes short.
    cancelSync();
    try {
        co_await tracked_.waitForAll();
    } catch (...) {
        AppLogger::warning(QStringLiteral("A library sync task failed while the controller was disposed: %1")
                               .arg(typeNameOf(std::current_exception())));
    }
}

std::function<QCoro::Task<void>()> LibrarySyncController::signOutStep()
{
    // The returned step may be called after the controller is gone. It holds the flag itself and
    // does nothing in that case.
    const std::shared_ptr<bool> alive = alive_;
    return [this, alive]() -> QCoro::Task<void> {
        if (*alive) {
            co_await stopForSignOut();
        }
    };
}

void LibrarySyncController::cancelSync()
{
    // Raised even when there is no engine, because queued runs compare this counter and not the
    // engine's state.
    ++cancelGeneration_;
    if (AdaptiveLibrarySyncCoordinator* engine = readEngine_ ? readEngine_() : nullptr) {
        engine->cancel();
        engine->forgetMobileConsent();
    }
}

QCoro::Task<void> LibrarySyncController::waitForActiveRun()
{
    const std::shared_ptr<bool> alive = alive_;
    // A higher level may have been queued during the wait, in which case the loop waits for that
    // run as well. If the member still names the run just awaited, the loop ends, because waiting
    // for a finished run again would never make progress.
    while (*alive && activeRun_) {
        const Completer<LibrarySyncState> run = *activeRun_;
        try {
            co_await run.wait();
        } catch (...) {
        }
        if (!*alive || !activeRun_ || (*activeRun_ == run)) {
            co_return;
        }
    }
}

// New work is blocked first, then the waits follow: the start-up run, the engine, the automatic
// run, the active run and finally all tracked tasks. An exception from one of these waits passes
// on to the caller.
QCoro::Task<void> LibrarySyncController::stopForSignOut()
{
    const std::shared_ptr<bool> alive = alive_;
    cancelAutomaticCheck();
    startupSyncRequested_ = false;
    stopped_ = true;
    ++startupGeneration_;
    // Remembered so that a sign-in during the waits keeps its own timer, watchers and state; the
    // final clean-up applies only to the session that was being ended.
    const qint64 session = sessionGeneration_;
    AdaptiveLibrarySyncCoordinator* engine = readEngine_ ? readEngine_() : nullptr;
    cancelSync();
    if (startupRun_) {
        const Completer<Unit> startup = *startupRun_;
        co_await startup.wait();
        if (!*alive) {
            co_return;
        }
    }
    if (engine) {
        co_await engine->shutdown();
    }
    if (!*alive) {
        co_return;
    }
    if (automaticRun_) {
        const Completer<LibrarySyncState> automatic = *automaticRun_;
        co_await automatic.wait();
        if (!*alive) {
            co_return;
        }
    }
    if (activeRun_) {
        const Completer<LibrarySyncState> run = *activeRun_;
        co_await run.wait();
    }
    if (!*alive) {
        co_return;
    }
    // Tasks started while waiting are waited for too.
    co_await tracked_.waitForAll();
    if (*alive && session == sessionGeneration_) {
        cancelAutomaticCheck();
        stopCountWatchers();
        publish(settled(state_, LibrarySyncStatus::cancelled));
    }
}

// ---- automatic interval checks ----

QDateTime LibrarySyncController::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

// Any value below 1 turns automatic checks off, which callers see as an empty result. 15 minutes
// become 900 seconds.
std::optional<std::chrono::seconds> LibrarySyncController::interval() const
{
    if (intervalMinutes_ < 1) {
        return std::nullopt;
    }
    return std::chrono::seconds(intervalMinutes_ * 60);
}

// Keeps a retry from coming at once or later than the regular check would. With a limit of 3600
// seconds, a time two hours ahead becomes one hour ahead, and a time in the past is moved up to
// the floor.
QDateTime LibrarySyncController::boundedRetryAt(const QDateTime& at, std::chrono::seconds limit) const
{
    const QDateTime current = now().toUTC();
    const QDateTime floor = current.addSecs(kAutomaticRetryFloor.count());
    const QDateTime ceiling = current.addSecs(limit.count());
    const QDateTime value = at.toUTC();
    if (value < floor) {
        return floor;
    }
    return value > ceiling ? ceiling : value;
}

void LibrarySyncController::cancelAutomaticCheck()
{
    // Deleting the timer is not enough, since a coroutine may still be on its way to creating one.
    // The new number makes it give up.
    ++automaticCheckGeneration_;
    automaticCheckTimer_.reset();
}

std::optional<std::chrono::milliseconds> LibrarySyncController::automaticCheckDelay() const
{
    if (!automaticCheckTimer_) {
        return std::nullopt;
    }
    // This is the full delay the timer was set to, not the time left.
    return std::chrono::milliseconds(automaticCheckTimer_->interval());
}

void LibrarySyncController::scheduleNextAutomaticCheck(std::optional<QDateTime> at)
{
    cancelAutomaticCheck();
    if (!stopped_) {
        // The generation is read after the cancel above has raised it, so only the newest arming
        // attempt can pass the later checks.
        trackTask(armAutomaticTimer(automaticCheckGeneration_, at), QStringLiteral("Arming the automatic sync"));
    }
}

QCoro::Task<void> LibrarySyncController::armAutomaticTimer(qint64 generation, std::optional<QDateTime> at)
{
    const std::optional<std::chrono::seconds> every = interval();
    if (!every || !foreground_) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const bool initialRequired = co_await initialSyncRequiredNow();
    // While the first full sync of the server is outstanding no interval timer is armed.
    if (!*alive || initialRequired || stopped_ || generation != automaticCheckGeneration_) {
        co_return;
    }
    if (!at) {
        at = co_await nextAutomaticCheckAt(*every);
    }
    // The same conditions are tested a second time because the lookup above may suspend, and the
    // app can go to the background or the interval can change meanwhile.
    if (!*alive || stopped_ || !foreground_ || generation != automaticCheckGeneration_ || !at) {
        co_return;
    }
    // A time already past gives a delay of 0, so the check runs as soon as the event loop is
    // reached.
    const qint64 delay = std::max<qint64>(0, now().msecsTo(*at));
    automaticCheckTimer_ = std::make_unique<QTimer>();
    automaticCheckTimer_->setSingleShot(true);
    // QTimer takes an int of milliseconds, which ends near 24.8 days. A longer wait is cut there;
    // the early check then finds that nothing is due and arms the timer again for the rest.
    automaticCheckTimer_->setInterval(static_cast<int>(std::min<qint64>(delay, std::numeric_limits<int>::max())));
    const qint64 minutes = intervalMinutes_;
    QObject::connect(automaticCheckTimer_.get(), &QTimer::timeout, this, [this, generation, minutes] {
        if (generation != automaticCheckGeneration_) {
            return;
        }
        AppLogger::debug(QStringLiteral("Automatic sync deadline reached (interval: %1m, foreground=%2).")
                             .arg(minutes)
                             .arg(foreground_ ? QStringLiteral("true") : QStringLiteral("false")));
        if (foreground_) {
            // The controller is passed as an argument and not captured, because this lambda is a
            // coroutine and its closure is gone as soon as the timeout handler returns.
            auto check = [](LibrarySyncController* self) -> QCoro::Task<void> { co_await self->runAutomaticOnce(); };
            trackTask(check(this), QStringLiteral("Automatic library sync"));
        }
    });
    automaticCheckTimer_->start();
}

QCoro::Task<std::optional<QDateTime>> LibrarySyncController::nextAutomaticCheckAt(std::chrono::seconds every)
{
    if (!configuration_ || !configuration_->id) {
        co_return std::nullopt;
    }
    // A retry time not yet stored outranks the row, which still holds the older time.
    if (pendingRetryAt_) {
        co_return std::optional<QDateTime>(pendingRetryAt_);
    }
    const ServerConfigModel config = *configuration_;
    const std::shared_ptr<bool> alive = alive_;
    const LibrarySyncStateTableData row = co_await database_.librarySyncDao().ensureSyncState(*config.id);
    if (!*alive) {
        co_return std::nullopt;
    }
    if (row.nextAutomaticCheckAt) {
        co_return row.nextAutomaticCheckAt;
    }
    const std::optional<QDateTime> base = row.lastCheckedAt ? row.lastCheckedAt : config.lastSynced;
    // With a last check at 10:00 and an interval of 60 minutes the next one falls at 11:00. A
    // server that was never checked is due now. The derived time is stored, so a restart does not
    // push it further away.
    const QDateTime next = base ? base->toUTC().addSecs(every.count()) : now().toUTC();
    co_await persistNextAutomaticCheck(*config.id, config, next);
    co_return next;
}

QCoro::Task<void> LibrarySyncController::persistNextAutomaticCheck(qint64 serverId, ServerConfigModel config,
                                                                   std::optional<QDateTime> at)
{
    const std::shared_ptr<bool> alive = alive_;
    co_await database_.librarySyncDao().setNextAutomaticCheckAt(serverId, at);
    if (!*alive) {
        co_return;
    }
    // Cleared only after the write has succeeded, since from then on the row can answer for it.
    pendingRetryAt_.reset();
    // If another server was signed in during the write, the time belongs to the old row alone and
    // the shown state stays untouched.
    if (sessionKey_ == sessionKeyOf(config)) {
        LibrarySyncState state = state_;
        state.nextAutomaticCheckAt = at;
        publish(state);
    }
}

QCoro::Task<LibrarySyncState> LibrarySyncController::runAutomaticOnce()
{
    // A second caller waits for the check in progress. Unlike requestLibrarySync there are no
    // levels here, as all these checks are of the same kind.
    if (automaticRun_) {
        const Completer<LibrarySyncState> running = *automaticRun_;
        co_return co_await running.wait();
    }
    const Completer<LibrarySyncState> mine;
    automaticRun_ = mine;
    const std::shared_ptr<bool> alive = alive_;
    std::exception_ptr failure;
    LibrarySyncState result;
    try {
        result = co_await runAutomaticSync();
    } catch (...) {
        failure = std::current_exception();
    }
    // Unregistered before the completer wakes the waiters, so one that asks again starts a new
    // check.
    if (*alive && automaticRun_ && *automaticRun_ == mine) {
        automaticRun_.reset();
    }
    if (failure) {
        mine.completeError(failure);
        std::rethrow_exception(failure);
    }
    mine.complete(result);
    co_return result;
}

// Runs a sync when the stored time has come or urgent catalog work is waiting, and afterwards
// moves the next check forward. In the other cases it returns the current state without contacting
// the engine.
QCoro::Task<LibrarySyncState> LibrarySyncController::runAutomaticSync()
{
    const qint64 session = sessionGeneration_;
    const std::shared_ptr<bool> alive = alive_;
    if (!configuration_ || !configuration_->id) {
        co_return co_await requestLibrarySync(false, true);
    }
    if (stopped_) {
        co_return LibrarySyncState(state_);
    }
    const bool initialRequired = co_await initialSyncRequiredNow();
    if (!*alive) {
        co_return LibrarySyncState{};
    }
    // The configuration is tested again because a sign-out during the wait may have removed it,
    // and the id is dereferenced below.
    if (initialRequired || stopped_ || !configuration_ || !configuration_->id) {
        co_return LibrarySyncState(state_);
    }
    if (startupSyncRequested_) {
        // The start-up sync takes over.
        scheduleStartupSync();
        co_return LibrarySyncState(state_);
    }
    const qint64 serverId = *configuration_->id;
    const std::optional<std::chrono::seconds> every = interval();
    if (!every) {
        co_return LibrarySyncState(state_);
    }
    const std::optional<QDateTime> next = co_await nextAutomaticCheckAt(*every);
    if (!*alive || !next) {
        co_return LibrarySyncState{};
    }
    const bool due = *next <= now().toUTC();
    // Urgent work can start a sync ahead of time. Such an early run does not move the regular
    // check, because the deferral below requires that the check was due.
    const bool urgent = co_await hasUrgentCatalogWork(serverId);
    if (!*alive) {
        co_return LibrarySyncState{};
    }
    if (!due && !urgent) {
        // Reached when the timer was cut short or the stored time moved later in the meantime;
        // arming again keeps the chain of checks alive.
        scheduleNextAutomaticCheck();
        co_return LibrarySyncState(state_);
    }
    if (due) {
        // The retry time has served its purpose once the check is due. Left in place, it would be
        // returned again as the next time and stay in the past.
        pendingRetryAt_.reset();
    }
    retryScheduled_ = false;
    const LibrarySyncState state = co_await requestLibrarySync(false, true);
    if (!*alive) {
        co_return state;
    }
    // The next regular time is written only for a run that was due, reached an end and left no
    // retry behind. A busy database is excluded because its earlier retry time has to stand.
    if (session == sessionGeneration_ && due && state.completedAt && !retryScheduled_ && !state.isDatabaseBusy()) {
        if (state.planReason == QStringLiteral("leaseHeld")) {
            co_await deferAfterLeaseHeld(*every);
        } else {
            co_await deferAfterSuccess(*every);
        }
        if (*alive) {
            scheduleNextAutomaticCheck();
        }
    }
    co_return state;
}

QCoro::Task<bool> LibrarySyncController::hasUrgentCatalogWork(qint64 serverId)
{
    const QList<LibrarySyncWorkTableData> due = co_await database_.librarySyncDao().listDueWork(serverId, now());
    for (const LibrarySyncWorkTableData& item : due) {
        // Counts only work for the catalog as a whole, which has an empty entity id, with a
        // priority of 60 or more. A full repair is left out whatever its priority, so it does not
        // start from the timer through this path.
        if (item.entityId.isEmpty() && item.kind != LibrarySyncWorkKind::fullRepair && item.priority >= 60) {
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<void> LibrarySyncController::deferAfterSuccess(std::chrono::seconds every)
{
    if (configuration_ && configuration_->id) {
        co_await persistNextAutomaticCheck(*configuration_->id, *configuration_, now().toUTC().addSecs(every.count()));
    }
}

// Another holder was syncing, so the next check is placed shortly after its lease and not a whole
// interval later. The result is kept between the retry floor and the interval.
QCoro::Task<void> LibrarySyncController::deferAfterLeaseHeld(std::chrono::seconds every)
{
    if (!configuration_ || !configuration_->id) {
        co_return;
    }
    const ServerConfigModel config = *configuration_;
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<LibrarySyncExecutionLeaseTableData> lease =
        co_await database_.librarySyncDao().getExecutionLease(*config.id);
    if (!*alive) {
        co_return;
    }
    QDateTime candidate = now().toUTC();
    // For a lease of the Android worker the candidate stays at now, which boundedRetryAt lifts to
    // the floor. For another owner it is the lease's end plus the margin: a lease ending in 90
    // seconds gives 90 seconds plus the margin.
    if (!(lease && lease->ownerKind == SyncLeaseOwnerKind::androidWorker)) {
        candidate = (lease ? lease->expiresAt.toUTC() : now().toUTC()).addSecs(kLeaseMargin.count());
    }
    co_await persistNextAutomaticCheck(*config.id, config, boundedRetryAt(candidate, every));
}

void LibrarySyncController::onIntervalChanged(qint64 minutes)
{
    trackTask(applyIntervalChange(minutes), QStringLiteral("Changing the sync interval"));
}

QCoro::Task<void> LibrarySyncController::applyIntervalChange(qint64 minutes)
{
    // Set before anything is awaited, so later reads of the interval already see the new value.
    intervalMinutes_ = minutes;
    cancelAutomaticCheck();
    if (!configuration_ || !configuration_->id) {
        scheduleNextAutomaticCheck();
        co_return;
    }
    if (stopped_) {
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const bool initialRequired = co_await initialSyncRequiredNow();
    if (!*alive || stopped_ || initialRequired || !configuration_ || !configuration_->id) {
        co_return;
    }
    const std::optional<std::chrono::seconds> every = interval();
    // With automatic checks turned off this stays empty and the empty value is stored, which
    // removes the old time from the row. The arming below then ends without a timer.
    std::optional<QDateTime> next;
    if (every) {
        next = now().toUTC().addSecs(every->count());
    }
    const ServerConfigModel config = *configuration_;
    co_await persistNextAutomaticCheck(*config.id, config, next);
    if (*alive) {
        scheduleNextAutomaticCheck();
    }
}

// ---- manual and targeted syncs ----

QCoro::Task<LibrarySyncState> LibrarySyncController::syncNow(bool allowMeteredBroadOverride)
{
    const std::shared_ptr<bool> alive = alive_;
    LibrarySyncRunOptions options;
    options.allowMeteredBroadOverride = allowMeteredBroadOverride;
    // Checks first whether the home address should be tried again, so the sync that follows can
    // use the outcome. The check is limited in time and its failure does not prevent the sync.
    if (homeCheck_.shouldCheck && homeCheck_.shouldCheck()) {
        co_await runHomeCheckOnce();
        if (!*alive) {
            co_return LibrarySyncState::cancelled();
        }
    }
    co_return co_await requestLibrarySync(true, false, options);
}

QCoro::Task<LibrarySyncState> LibrarySyncController::requestFullResync(bool allowMeteredBroadOverride)
{
    LibrarySyncRunOptions options;
    options.allowMeteredBroadOverride = allowMeteredBroadOverride;
    options.forceFull = true;
    co_return co_await requestLibrarySync(true, false, options);
}

QCoro::Task<LibrarySyncState> LibrarySyncController::repairLibrary(bool allowMetered,
                                                                   std::optional<HeldDeletionConfirmation> confirmation)
{
    AdaptiveLibrarySyncCoordinator* engine = readEngine_ ? readEngine_() : nullptr;
    const std::optional<qint64> serverId = configuration_ ? configuration_->id : std::nullopt;
    if (engine && serverId) {
        // Consent for metered networks is stored for this server before the run and withdrawn
        // after it, whether the run succeeded or threw. It therefore does not carry over to later
        // syncs.
        engine->rememberMobileConsent(allowMetered, *serverId);
    }
    LibrarySyncRunOptions options;
    options.forceFull = true;
    options.allowMeteredBroadOverride = allowMetered;
    options.repairOrigin = SyncRunOrigin::settingsRepair;
    options.confirmation = std::move(confirmation);
    const std::shared_ptr<bool> alive = alive_;
    std::optional<LibrarySyncState> result;
    std::exception_ptr failure;
    try {
        result = co_await requestLibrarySync(true, false, options);
    } catch (...) {
        failure = std::current_exception();
    }
    // Read again: the engine may have been rebuilt during the run.
    if (AdaptiveLibrarySyncCoordinator* after = *alive && readEngine_ ? readEngine_() : nullptr) {
        after->forgetMobileConsent(serverId);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return LibrarySyncState(*result);
}

QCoro::Task<bool> LibrarySyncController::discardRepairCandidate()
{
    const std::optional<qint64> serverId = configuration_ ? configuration_->id : std::nullopt;
    const std::optional<qint64> generation = state_.candidateGeneration;
    // Only a candidate that is waiting for the confirmation of deletions can be discarded, and not
    // during a run, which may be working on it.
    if (!serverId || !generation || state_.status == LibrarySyncStatus::running
        || state_.candidateStatus != std::optional<QString>(QStringLiteral("awaitingDeletionConfirmation"))) {
        co_return false;
    }
    const std::shared_ptr<bool> alive = alive_;
    const bool discarded = co_await database_.librarySyncDao().discardRepairCandidate(*serverId, *generation);
    // The shown fields are cleared only when the database really discarded that generation, so the
    // state does not hide a candidate that still exists.
    if (discarded && *alive) {
        LibrarySyncState next = state_;
        next.candidateGeneration = std::nullopt;
        next.candidateStatus = std::nullopt;
        next.deletionCandidateFingerprint = std::nullopt;
        next.deletionCandidateCount = 0;
        next.carriedForwardEntityCount = 0;
        publish(std::move(next));
    }
    co_return discarded;
}

QCoro::Task<void> LibrarySyncController::runHomeCheckOnce()
{
    // Within the cooldown the check is skipped. The time is set only when the external address was
    // still active afterwards, so after a successful return home the next request may check again
    // at once.
    if (lastHomeCheckAt_ && lastHomeCheckAt_->secsTo(now()) < kHomeCheckCooldown.count()) {
        co_return;
    }
    if (homeCheckRun_) {
        const Completer<bool> running = *homeCheckRun_;
        co_await running.wait();
        co_return;
    }
    const Completer<bool> mine;
    homeCheckRun_ = mine;
    const std::shared_ptr<bool> alive = alive_;
    try {
        if (homeCheck_.recheckNow) {
            co_await withTimeout(homeCheck_.recheckNow(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              kHomeCheckCap));
        }
    } catch (...) {
        AppLogger::info(QStringLiteral("Home check before manual sync did not finish: %1")
                            .arg(errorText(std::current_exception())));
    }
    // The members are touched only while the controller exists, but the local completer is
    // completed in either case, so callers waiting on the same check are released.
    if (*alive) {
        const bool external = homeCheck_.externalActive && homeCheck_.externalActive();
        lastHomeCheckAt_ = external ? std::optional<QDateTime>(now()) : std::nullopt;
        homeCheckRun_.reset();
    }
    mine.complete(true);
}

QCoro::Task<void> LibrarySyncController::pullToRefreshLibrary()
{
    const std::shared_ptr<bool> alive = alive_;
    if (refreshUpdateCheck_) {
        refreshUpdateCheck_();
    }
    // A sync that ends without showing as running or failed ends the wait
    // too, so the indicator does not spin on after it.
    const Completer<bool> reported;
    // The controller and the completer are parameters because the coroutine outlives this closure.
    // A failed sync is logged here, since the refresh gesture has no caller that would handle the
    // exception.
    auto manual = [](LibrarySyncController* self, Completer<bool> reported) -> QCoro::Task<void> {
        try {
            co_await self->syncNow();
        } catch (...) {
            AppLogger::error(QStringLiteral("Pull-to-refresh library sync failed"), errorText(std::current_exception()),
                             captureStackTrace());
        }
        if (!reported.isCompleted()) {
            reported.complete(true);
        }
    };
    trackTask(manual(this, reported), QStringLiteral("Pull-to-refresh library sync"));
    // The task has already run up to its first suspension, so the state may have changed before
    // the listener below exists. Without this test that change would be missed and the wait would
    // last until the timer.
    if (reported.isCompleted() || state_.status == LibrarySyncStatus::running
        || state_.status == LibrarySyncStatus::failed) {
        co_return;
    }
    const QMetaObject::Connection listener = connect(this, &LibrarySyncController::stateChanged, this, [this, reported] {
        if (state_.status == LibrarySyncStatus::running || state_.status == LibrarySyncStatus::failed) {
            if (!reported.isCompleted()) {
                reported.complete(true);
            }
        }
    });
    // The upper limit of the wait. It ends only the indicator; the sync itself goes on as a
    // tracked task.
    QTimer::singleShot(pullToRefreshWait_, this, [reported] {
        if (!reported.isCompleted()) {
            reported.complete(false);
        }
    });
    co_await reported.wait();
    if (*alive) {
        disconnect(listener);
    }
}

void LibrarySyncController::markAlbumWanted(const QString& albumId)
{
    const QString id = albumId.trimmed();
    if (id.isEmpty()) {
        return;
    }
    // Removing the id first moves a repeated album to the front without a second entry. The oldest
    // entries fall off the end once the limit is passed.
    recentAlbumIds_.removeAll(id);
    recentAlbumIds_.prepend(id);
    while (recentAlbumIds_.size() > kRecentAlbumLimit) {
        recentAlbumIds_.removeLast();
    }
}

QCoro::Task<LibrarySyncState> LibrarySyncController::syncTarget(LibrarySyncTarget target, bool requireFresh)
{
    if (!readEngine_ || !readEngine_()) {
        co_return LibrarySyncState(state_);
    }
    const QString key = syncTargetKeyOf(target);
    const std::optional<Completer<LibrarySyncState>> existing =
        targetRuns_.contains(key) ? std::optional<Completer<LibrarySyncState>>(targetRuns_.value(key)) : std::nullopt;
    // A caller content with any result shares the run in progress. One that needs fresh data
    // queues behind it, because that run may have read the server before the caller's change.
    if (existing && !requireFresh) {
        co_return co_await existing->wait();
    }
    const Completer<LibrarySyncState> mine;
    // The newest run for a key replaces the entry, so further requests join or queue behind the
    // last one and not behind the first.
    targetRuns_.insert(key, mine);
    trackTask(runTarget(existing, mine, target), QStringLiteral("Targeted library sync"));
    co_return co_await mine.wait();
}

QCoro::Task<void> LibrarySyncController::runTarget(std::optional<Completer<LibrarySyncState>> previous,
                                                   Completer<LibrarySyncState> mine, LibrarySyncTarget target)
{
    const qint64 cancelGeneration = cancelGeneration_;
    const std::shared_ptr<bool> alive = alive_;
    const QString key = syncTargetKeyOf(target);
    if (previous) {
        try {
            co_await previous->wait();
        } catch (...) {
        }
    }
    std::exception_ptr failure;
    // This value is what callers get when a cancel came during the wait or when no engine is left.
    LibrarySyncState result = LibrarySyncState::cancelled();
    AdaptiveLibrarySyncCoordinator* engine = *alive && readEngine_ ? readEngine_() : nullptr;
    if (*alive && cancelGeneration == cancelGeneration_ && engine) {
        LibrarySyncRequest request;
        request.origin = SyncRunOrigin::interaction;
        request.intent = SyncRunIntent::manualCatalogCheck;
        request.target = target;
        const QSet<QString> priority(recentAlbumIds_.cbegin(), recentAlbumIds_.cend());
        try {
            result = co_await engine->sync(request, {}, priority);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A newer run may have taken over the key by now; its entry must stay, or later callers would
    // neither join it nor wait for it.
    if (*alive && targetRuns_.contains(key) && targetRuns_.value(key) == mine) {
        targetRuns_.remove(key);
    }
    if (failure) {
        mine.completeError(failure);
    } else {
        mine.complete(result);
    }
}

QCoro::Task<std::optional<LibrarySyncState>> LibrarySyncController::hydrateAlbum(QString albumId)
{
    // The album is marked as wanted even when nothing has to be fetched, so the next library run
    // gives it priority.
    markAlbumWanted(albumId);
    const QString id = albumId.trimmed();
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    const std::shared_ptr<bool> alive = alive_;
    LibraryDao& library = database_.libraryDao();
    const std::optional<AlbumsTableData> album = co_await library.getAlbumById(id);
    if (!*alive) {
        co_return std::nullopt;
    }
    // A hydrated album of the library needs no fetch. An external one is trusted only if it still
    // has songs in the table: hydrated with 0 songs leads to a new fetch, with 8 songs it does
    // not.
    if (album && album->songsHydrated) {
        if (!album->isExternal && !isExternalCatalogId(id)) {
            co_return std::nullopt;
        }
        const qint64 songs = co_await library.countAlbumSongs(id);
        if (!*alive || songs > 0) {
            co_return std::nullopt;
        }
    }
    if (!readEngine_ || !readEngine_()) {
        co_return std::nullopt;
    }
    // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
    LibrarySyncTarget target{LibrarySyncTargetKind::album, id};
    co_return co_await syncTarget(std::move(target));
}

void LibrarySyncController::prefetchAlbum(QString albumId)
{
    auto prefetch = [](LibrarySyncController* self, QString id) -> QCoro::Task<void> {
        co_await self->hydrateAlbum(std::move(id));
    };
    trackTask(prefetch(this, std::move(albumId)), QStringLiteral("Album prefetch"));
}

// ---- foreground and background ----

void LibrarySyncController::onLifecycleStateChanged(AppLifecycleState state)
{
    // Inactive still counts as foreground, so a window that only loses focus keeps its timer and
    // no database comparison is started for it.
    const bool fg = state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
    if (fg != foreground_) {
        if (fg) {
            enterForeground();
            // Set after enterForeground, because an arrival as inactive is itself the start of a
            // possible absence. The later change to resumed then takes the branch further down.
            inactiveSince_ = state == AppLifecycleState::inactive ? std::optional<QDateTime>(now()) : std::nullopt;
        } else {
            enterBackground();
        }
        return;
    }
    if (!fg) {
        return;
    }
    if (state == AppLifecycleState::inactive) {
        if (!inactiveSince_) {
            inactiveSince_ = now();
        }
    } else if (inactiveSince_) {
        // The absence is measured from the moment of becoming inactive, also when the app never
        // went to the background.
        awaySince_ = inactiveSince_;
        inactiveSince_.reset();
        startResumeRefresh();
    }
}

void LibrarySyncController::enterForeground()
{
    const bool already = foreground_;
    foreground_ = true;
    if (already) {
        return;
    }
    const std::optional<Completer<std::optional<qint64>>> version = backgroundDataVersion_;
    backgroundDataVersion_.reset();
    cancelResumeRetry();
    // cancelResumeRetry has just raised the lifecycle counter, so the new value is handed over.
    // Calling them the other way round would make the reconciliation look outdated at its first
    // check.
    trackTask(reconcileAfterResume(version, lifecycleGeneration_), QStringLiteral("Resume reconciliation"));
    startResumeRefresh();
}

void LibrarySyncController::startResumeRefresh()
{
    // One refresh at a time: a quick change between inactive and resumed does not start a second
    // one.
    if (resumeRefresh_) {
        return;
    }
    const Completer<Unit> run;
    resumeRefresh_ = run;
    auto body = [](LibrarySyncController* self, std::shared_ptr<bool> alive, Completer<Unit> run) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await self->refreshAfterResume();
        } catch (...) {
            failure = std::current_exception();
        }
        // The timer is armed even if the refresh failed, and the error is rethrown only at the
        // end, so a failing hook cannot keep the automatic checks switched off.
        if (*alive) {
            if (self->resumeRefresh_ && *self->resumeRefresh_ == run) {
                self->resumeRefresh_.reset();
            }
            // Every return to the foreground arms the automatic check again.
            if (self->foreground_) {
                self->scheduleNextAutomaticCheck();
            }
        }
        run.complete();
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
    trackTask(body(this, alive_, run), QStringLiteral("Resume refresh"));
}

QCoro::Task<void> LibrarySyncController::refreshAfterResume()
{
    // A clock set back during the absence would give a negative span, which is treated as 0.
    const qint64 awayMs = awaySince_ ? std::max<qint64>(0, awaySince_->msecsTo(now())) : 0;
    if (awayMs >= std::chrono::duration_cast<std::chrono::milliseconds>(kResumeRefreshThreshold).count() &&
        runHooks_) {
        co_await runHooks_->afterLongAbsence(configuration_.has_value());
    }
}

void LibrarySyncController::enterBackground()
{
    if (foreground_) {
        // Inactive at 10:00, in the background at 10:01 and back at 10:20 counts as 20 minutes
        // away, not 19.
        awaySince_ = inactiveSince_ ? inactiveSince_ : std::optional<QDateTime>(now());
        backgroundDataVersion_.reset();
        if (configuration_) {
            const Completer<std::optional<qint64>> version;
            // The completer is stored before the read ends. A quick return can therefore wait for
            // the version from before the absence and does not need to have it at hand.
            backgroundDataVersion_ = version;
            auto read = [](LibrarySyncController* self, Completer<std::optional<qint64>> into) -> QCoro::Task<void> {
                into.complete(co_await self->readDataVersionSafely());
            };
            trackTask(read(this, version), QStringLiteral("Reading the database data version"));
        }
    }
    foreground_ = false;
    inactiveSince_.reset();
    cancelResumeRetry();
    cancelAutomaticCheck();
}

QCoro::Task<std::optional<qint64>> LibrarySyncController::readDataVersionSafely()
{
    try {
        // The wait is limited to one second, and an error or timeout gives an empty version.
        // Callers treat an unknown version as a change and read everything again.
        co_return co_await withTimeout(database_.readDataVersion(), std::chrono::seconds(1));
    } catch (...) {
        AppLogger::warning(
            QStringLiteral("Resume database check unavailable: %1").arg(typeNameOf(std::current_exception())));
    }
    co_return std::nullopt;
}

QCoro::Task<void> LibrarySyncController::reconcileAfterResume(
    std::optional<Completer<std::optional<qint64>>> version, qint64 generation)
{
    const std::shared_ptr<bool> alive = alive_;
    AppLogger::startupEvent(StartupEvent::lifecycle, {.outcome = StartupOutcome::warm});
    if (!configuration_) {
        co_return;
    }
    std::optional<qint64> previous;
    try {
        if (version) {
            previous = co_await version->wait();
        }
        // Leaving the foreground again during the wait raises the counter. The old reconciliation
        // then reports nothing, and the next return starts its own.
        if (*alive && foreground_ && lifecycleGeneration_ == generation) {
            const std::optional<qint64> current = co_await refreshAfterExternalWrite(previous);
            if (*alive && foreground_ && lifecycleGeneration_ == generation) {
                // Two known and equal versions are needed for "unchanged"; a missing one on either
                // side is reported as changed.
                const bool unchanged = previous && current && *previous == *current;
                lastResumeDatabaseOutcome_ = unchanged ? QStringLiteral("unchanged") : QStringLiteral("changed");
                AppLogger::startupEvent(StartupEvent::resumeDatabase,
                                        {.outcome = unchanged ? StartupOutcome::unchanged : StartupOutcome::changed});
                emit resumeReconciled();
            }
            // The polling below starts from the version just read, so a write that has already
            // been handled does not trigger another refresh.
            previous = current;
        }
    } catch (...) {
        AppLogger::startupEvent(StartupEvent::resumeDatabase, {.outcome = StartupOutcome::failure});
        if (*alive) {
            lastResumeDatabaseOutcome_ = QStringLiteral("failure");
            emit resumeReconciled();
        }
        AppLogger::warning(
            QStringLiteral("Resume library reconciliation failed: %1").arg(typeNameOf(std::current_exception())));
    }
    if (*alive) {
        trackTask(pollWorkerAfterResume(previous, generation, std::nullopt, false),
                  QStringLiteral("Following the background worker"));
    }
}

void LibrarySyncController::cancelResumeRetry()
{
    if (resumeRetryTimer_) {
        resumeRetryTimer_->stop();
    }
    // The stored call is dropped along with stopping the timer, and the raised counter ends polls
    // that are suspended at this moment.
    nextWorkerPoll_ = nullptr;
    ++lifecycleGeneration_;
}

QCoro::Task<bool> LibrarySyncController::isWorkerActive(ServerConfigModel configuration)
{
    if (!configuration.id) {
        co_return false;
    }
    // Tracked, so reads that outlast the wait still end before disposal.
    const Completer<bool> answer;
    // A coroutine of its own, with the server id and time copied into it. The caller may give up
    // after a second while the reads go on; the completer it shares with the caller then receives
    // an answer nobody waits for.
    auto read = [](TarloDatabase& database, qint64 serverId, QDateTime at, Completer<bool> into) -> QCoro::Task<void> {
        try {
            LibrarySyncDao& dao = database.librarySyncDao();
            const std::optional<LibrarySyncDao::LeaseRow> lease = co_await dao.getExecutionLease(serverId);
            const std::optional<LibrarySyncDao::StateRow> row = co_await dao.getSyncState(serverId);
            into.complete(isBackgroundWorkerRunning(
                row.value_or(LibrarySyncDao::StateRow{}),
                lease ? std::optional<StoredName<SyncLeaseOwnerKind>>(lease->ownerKind) : std::nullopt,
                lease ? std::optional<QDateTime>(lease->expiresAt) : std::nullopt, at));
        } catch (...) {
            into.completeError(std::current_exception());
        }
    };
    trackTask(read(database_, *configuration.id, now(), answer), QStringLiteral("Reading the background worker state"));
    co_return co_await withTimeout(answer.wait(), std::chrono::seconds(1));
}

// Looks whether the background worker is running, takes over what it wrote and repeats this until
// the worker stops or the window closes. The refresh comes after the activity check, so the last
// writes of a worker that has just ended are still picked up.
QCoro::Task<void> LibrarySyncController::pollWorkerAfterResume(std::optional<qint64> version, qint64 generation,
                                                               std::optional<QDateTime> retryUntil, bool wasActive)
{
    const std::shared_ptr<bool> alive = alive_;
    auto current = [&] { return *alive && foreground_ && lifecycleGeneration_ == generation; };
    if (!current() || !configuration_) {
        co_return;
    }
    // The end of the window is fixed at the first poll and passed on, so repeated polls do not
    // extend it.
    const QDateTime until = retryUntil.value_or(now().addSecs(kWorkerReconciliationWindow.count()));
    bool again = false;
    try {
        const bool active = co_await isWorkerActive(*configuration_);
        wasActive = wasActive || active;
        if (!current()) {
            co_return;
        }
        version = co_await refreshAfterExternalWrite(version);
        again = active && now() < until;
    } catch (...) {
        AppLogger::warning(
            QStringLiteral("Worker reconciliation unavailable: %1").arg(typeNameOf(std::current_exception())));
        // A failed poll is repeated only if a worker has been seen active before. Without that,
        // one failed read would start polling for a worker that may not exist.
        again = wasActive && *alive && now() < until;
    }
    if (!current()) {
        co_return;
    }
    emit workerPolled(again);
    if (!again) {
        co_return;
    }
    if (!resumeRetryTimer_) {
        resumeRetryTimer_ = std::make_unique<QTimer>();
        resumeRetryTimer_->setSingleShot(true);
        QObject::connect(resumeRetryTimer_.get(), &QTimer::timeout, this, [this] {
            // The call is taken out before it runs, because the poll it starts may store the next
            // one in the same member.
            if (std::function<void()> next = std::exchange(nextWorkerPoll_, nullptr)) {
                next();
            }
        });
    }
    // Values are copied, as this coroutine's frame is gone when the timer fires. The last argument
    // is true because a repeat is reached only after a worker was seen.
    nextWorkerPoll_ = [this, version, generation, until] {
        trackTask(pollWorkerAfterResume(version, generation, until, true),
                  QStringLiteral("Following the background worker"));
    };
    resumeRetryTimer_->start(kWorkerPollInterval);
}

QCoro::Task<std::optional<qint64>> LibrarySyncController::refreshAfterExternalWrite(std::optional<qint64> previous)
{
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<QString> key = sessionKey_;
    const std::optional<qint64> current = co_await readDataVersionSafely();
    // After this wait and the ones below, the controller, the foreground and the session are
    // tested again, so data of one server is not applied to another.
    if (!*alive || !foreground_ || key != sessionKey_) {
        co_return current;
    }
    if (previous && current && *previous == *current) {
        co_return current;
    }
    // Someone else wrote: every watching query reads again, and the sync
    // status is taken from the rows once more.
    database_.notifyAllTablesUpdated();
    if (runHooks_) {
        // Before the alias read, which may fail or time out: the other
        // writer may have moved ids all the same.
        runHooks_->bumpSongIdentityRevision();
        // Tracked, so a read that outlasts the wait still ends before disposal.
        const Completer<QHash<QString, QString>> aliases;
        auto read = [](TarloDatabase& database, Completer<QHash<QString, QString>> into) -> QCoro::Task<void> {
            try {
                SongIdentityDao& identities = database.songIdentityDao();
                QHash<QString, QString> moved;
                const QList<SongIdentityAlias> list = co_await identities.getSongAliases();
                for (const SongIdentityAlias& alias : list) {
                    moved.insert(alias.oldId, alias.newId);
                }
                into.complete(moved);
            } catch (...) {
                into.completeError(std::current_exception());
            }
        };
        trackTask(read(database_, aliases), QStringLiteral("Reading song identity aliases"));
        // A timeout or read error is thrown to the caller and ends this refresh here. The watching
        // queries have been told to read again by then, but the steps below are skipped.
        const QHash<QString, QString> moved = co_await withTimeout(aliases.wait(), std::chrono::seconds(1));
        if (!*alive || !foreground_ || key != sessionKey_) {
            co_return current;
        }
        // Applied even when the list is empty, unlike after a normal run. All known aliases are
        // passed here, since the start of the other writer's work is not known.
        co_await runHooks_->applySongIdentityAliases(moved);
        if (!*alive || !foreground_ || key != sessionKey_) {
            co_return current;
        }
    }
    if (runHooks_) {
        // Caught on the spot, so a failed gain refresh does not keep the sync status below from
        // being reloaded.
        try {
            co_await runHooks_->refreshQueuedReplayGain();
        } catch (...) {
            AppLogger::debug(
                QStringLiteral("Queued ReplayGain refresh skipped: %1").arg(errorText(std::current_exception())));
        }
        if (!*alive || !foreground_ || key != sessionKey_) {
            co_return current;
        }
    }
    if (configuration_) {
        // Tracked, so a load that outlasts the wait still ends before disposal.
        const Completer<Unit> loaded =
            trackTask(loadPersistedState(*configuration_, false), QStringLiteral("Reloading the library sync status"));
        // Waited for so that the shown state matches the rows before the caller reports the
        // outcome. The load is told not to arm the timer.
        co_await withTimeout(loaded.wait(), std::chrono::seconds(1));
    }
    co_return current;
}

} // namespace tarlo
