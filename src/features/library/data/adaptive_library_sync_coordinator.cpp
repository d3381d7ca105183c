/*
 * Turns a sync request into one plan, executes it in the engine under a database lease and records
 * the result. sync() calls run(), which reads the server, policy and due work, files the request
 * and passes an executable plan to executeWithLease() and on to executeBody(). After a catalog
 * sync, sync() runs the auxiliary follow-up or waits for the one in flight. generation_ shows
 * waiting coroutines that cancel() was called and alive_ that the coordinator is gone, so both
 * have to be read again after a co_await. inFlightRun_ and inFlightFollowUp_ keep each kind to one
 * at a time.
 */
#include "features/library/data/adaptive_library_sync_coordinator.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/daos/server_dao.h"
#include "database/rules/library_sync_state_rules.h"
#include "database/database_errors.h"
#include "database/sync_write_fence.h"
#include "features/library/data/sync_attempt_recorder.h"
#include "features/library/data/sync_request_routines.h"
#include "features/library/domain/sync_metadata.h"
#include "features/server/data/server_config_repository.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace tarlo {

namespace {

constexpr char kNoSession[] = "No authenticated server session.";

// Built from the address and the API version alone. When either changes, the text differs from the
// one on the state row, and run() prepares the server again.
QString providerFingerprintOf(const ServerConfigModel& server)
{
    return providerFingerprint(server.url, server.apiVersion);
}

// Converted to UTC first, so log lines and ledger entries read the same whatever time zone the
// input was in.
QString isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

QString describeLeaseHolder(const std::optional<LibrarySyncDao::LeaseRow>& holder)
{
    if (!holder) {
        return QStringLiteral("lease row absent");
    }
    return QStringLiteral("held by %1 since %2 (expires %3)")
        .arg(holder->ownerKind.text(), isoUtc(holder->startedAt), isoUtc(holder->expiresAt));
}

// An exception_ptr shows its type only by being thrown again. The catch by const reference also
// matches classes derived from E. The pointer must not be null, because rethrowing a null one is
// undefined.
template <typename E>
bool holdsError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Tells a used-up allowance from the other limits a request scope can report. executeBody() uses
// it to let a manual check that ran out of, say, its page budget end as partial instead of
// deferred.
bool isBudgetLimit(const QString& kind)
{
    static const QSet<QString> budgets{QStringLiteral("byteBudget"), QStringLiteral("entityBudget"),
                                       QStringLiteral("pageBudget"), QStringLiteral("requestBudget"),
                                       QStringLiteral("timeBudget")};
    return budgets.contains(kind);
}

// The mode is for display in the resulting state. Probes, audits, hydration and delta runs all
// fall into the default and show as incremental.
LibrarySyncMode modeOfPlan(LibrarySyncPlanKind kind)
{
    switch (kind) {
    case LibrarySyncPlanKind::fullRepair:
        return LibrarySyncMode::forceFull;
    case LibrarySyncPlanKind::catalogSnapshot:
        return LibrarySyncMode::fullInitial;
    default:
        return LibrarySyncMode::incremental;
    }
}

// The capabilities text without its "tarlo" object; none when nothing is
// left or the text is no JSON object.
std::optional<QString> withoutSyncMetadata(const std::optional<QString>& capabilities)
{
    if (!capabilities) {
        return std::nullopt;
    }
    std::optional<OrderedJson> parsed = tryParseOrderedJson(*capabilities);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    parsed->erase("tarlo");
    if (parsed->empty()) {
        return std::nullopt;
    }
    return dumpOrderedJson(*parsed);
}

} // namespace

// Everything one planned run carries from planning into execution.
struct AdaptiveLibrarySyncCoordinator::RunPlan {
    // One object is shared by the coroutines and callbacks of a run. The fields up to workClass
    // are filled by run() and then only read; the others change while the run executes.
    qint64 requestId = 0;
    SyncExecutionPlan executionPlan;
    SyncProgressCallback onProgress;
    LibrarySyncPlan plan;
    QSet<QString> priorityAlbumIds;
    LibrarySyncRequest request;
    qint64 serverId = 0;
    QString targetKey;
    QString workClass;
    // Per execution.
    QDateTime startedAt;
    // Set once the database has started an attempt. When the run then throws, executeWithLease()
    // uses it to know that there is an attempt to close.
    std::optional<qint64> attemptId;
    // True from the claim of the work item until executeBody() has given the item its next status.
    // If an exception escapes in between, the item is still marked as running and has to be put
    // back in the queue.
    bool workClaimed = false;
};

AdaptiveLibrarySyncCoordinator::AdaptiveLibrarySyncCoordinator(TarloDatabase& database,
                                                               DatabaseLibrarySyncEngine& engine,
                                                               ServerConfigRepository& serverConfigRepository,
                                                               AdaptiveLibrarySyncCoordinatorOptions options)
    : database_(database)
    , engine_(engine)
    , serverConfigRepository_(serverConfigRepository)
    , options_(std::move(options))
    , dao_(database, options_.clock ? LibrarySyncDao::Clock(options_.clock) : LibrarySyncDao::Clock())
{
    // Checked on construction, before this kind can be written into a lease row.
    checkExecutionOwnerKind(options_.executionOwnerKind);
    // Later code calls these three functions without testing them, so an empty one is replaced
    // here. The defaults describe the least restricted case: nothing playing, in the foreground,
    // on Wi-Fi.
    if (!options_.isPlaybackActive) {
        options_.isPlaybackActive = [] { return false; };
    }
    if (!options_.isForeground) {
        options_.isForeground = [] { return true; };
    }
    if (!options_.readPolicy) {
        options_.readPolicy = [] { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi); };
    }
}

AdaptiveLibrarySyncCoordinator::~AdaptiveLibrarySyncCoordinator()
{
    *alive_ = false;
}

QDateTime AdaptiveLibrarySyncCoordinator::now() const
{
    return options_.clock ? options_.clock() : QDateTime::currentDateTime();
}

// The base for results that do not come from the engine, such as deferred, skipped or cancelled
// ones. The stage says completed because the request is over; callers set the status, which says
// how it ended.
LibrarySyncState AdaptiveLibrarySyncCoordinator::settledState() const
{
    LibrarySyncState state;
    state.stage = LibrarySyncStage::completed;
    state.completedAt = now();
    state.freshness = LibrarySyncFreshness::verificationPending;
    return state;
}

// ---- public interface ----

void AdaptiveLibrarySyncCoordinator::cancel()
{
    // Coroutines that are between two awaits compare this number with the one they noted at their
    // start, so raising it reaches requests that are still planning. The engine call stops the one
    // that is already executing.
    ++generation_;
    engine_.cancelSync();
}

QCoro::Task<void> AdaptiveLibrarySyncCoordinator::shutdown()
{
    // Cancelling can end the run that owns this coordinator at once, and
    // with it the coordinator: nothing of it is read once it is gone.
    const std::shared_ptr<bool> alive = alive_;
    cancel();
    if (!*alive) {
        co_return;
    }
    // Copies, because the members are reset when the run and the follow-up end, and may be
    // destroyed with the coordinator while this waits.
    const std::optional<Completer<LibrarySyncState>> runInFlight = inFlightRun_;
    const std::optional<Completer<bool>> followUp = inFlightFollowUp_;
    if (runInFlight) {
        // The error of a run goes to the caller that started it. Here only its end matters, so it
        // is dropped.
        try {
            co_await runInFlight->wait();
        } catch (...) {
        }
    }
    if (followUp) {
        try {
            co_await followUp->wait();
        } catch (...) {
        }
    }
    // Requests still planning, lease renewals and bookkeeping retries end
    // too, so none of them uses the database after the owner lets go.
    if (*alive) {
        try {
            co_await tasks_.waitForAll();
        } catch (...) {
        }
    }
}

void AdaptiveLibrarySyncCoordinator::forgetMobileConsent(std::optional<qint64> serverId)
{
    // With an id, consent is cleared only if it was given for that server; without one it is
    // cleared in any case.
    if (serverId && serverId != mobileConsentServerId_) {
        return;
    }
    mobileConsentServerId_.reset();
    mobileConsentGranted_ = false;
}

void AdaptiveLibrarySyncCoordinator::rememberMobileConsent(bool granted, qint64 serverId)
{
    mobileConsentServerId_ = serverId;
    mobileConsentGranted_ = granted;
}

QCoro::Task<LibrarySyncState> AdaptiveLibrarySyncCoordinator::finishWithOutcome(SyncRunOutcome outcome,
                                                                                qint64 requestId,
                                                                                LibrarySyncState state,
                                                                                std::optional<qint64> attemptId,
                                                                                std::optional<QDateTime> at,
                                                                                SyncProgressCallback onProgress)
{
    // The request is closed in the database before progress is reported, so a listener that reacts
    // by reading the history finds it finished. An empty attempt id is passed for requests that
    // never started an attempt, and an empty time stands for now.
    const QDateTime when = at ? *at : now();
    co_await dao_.completeRun(requestId, outcome, when, attemptId);
    if (onProgress) {
        onProgress(state);
    }
    co_return state;
}

QCoro::Task<LibrarySyncState> AdaptiveLibrarySyncCoordinator::sync(LibrarySyncRequest request,
                                                                   SyncProgressCallback onProgress,
                                                                   QSet<QString> priorityAlbumIds)
{
    // Counts this call among the tracked tasks until it returns, so shutdown() also waits for a
    // request that has not reached execution yet.
    const TrackedTasks::Hold counted = tasks_.hold();
    // Noted before the first await. A different value later means that cancel() was called during
    // this request.
    const qint64 g = generation_;
    const std::shared_ptr<bool> alive = alive_;
    LibrarySyncState state;
    bool busy = false;
    try {
        state = co_await run(request, onProgress, priorityAlbumIds);
    } catch (...) {
        // A database that stays locked is an ordinary deferral, retried in a minute, not an error
        // for the caller. Anything else is passed on. The result is built after the catch block,
        // once it is known that the coordinator still exists.
        if (!isDatabaseLockTimeout(std::current_exception())) {
            throw;
        }
        busy = true;
    }
    if (!*alive) {
        co_return state;
    }
    if (busy) {
        co_return leaseBusyState();
    }
    // Requests for one entity end here. The follow-up calls sync() with requests of its own, so
    // this return also keeps them from starting another follow-up.
    if (request.target.kind != LibrarySyncTargetKind::catalog) {
        co_return state;
    }
    // A cancelled run must not go on to more requests, and a held lease would stop the follow-up
    // in the same way.
    if (generation_ != g || state.status == LibrarySyncStatus::cancelled ||
        state.planReason == QStringLiteral("leaseHeld")) {
        co_return state;
    }
    const std::optional<ServerConfigModel> server = co_await serverConfigRepository_.getServerConfig();
    if (!*alive || !server || !server->id || generation_ != g) {
        co_return state;
    }
    const qint64 serverId = *server->id;
    if (!inFlightFollowUp_) {
        // Stored before the first await of the follow-up, so a second catalog sync that gets here
        // takes the else branch and waits instead of starting another.
        const Completer<bool> followUp;
        inFlightFollowUp_ = followUp;
        AuxiliaryFollowUpInput input;
        input.serverId = serverId;
        input.request = request;
        // Compared with startEpoch, this shows whether the follow-up should go on: it moves with
        // cancel() and reads -1 once the coordinator is gone.
        input.readEpoch = [this, alive] { return *alive ? generation_ : -1; };
        input.startEpoch = g;
        input.readActiveServerId = [this]() -> QCoro::Task<std::optional<qint64>> {
            const std::optional<ServerConfigModel> active = co_await serverConfigRepository_.getServerConfig();
            co_return active ? active->id : std::nullopt;
        };
        input.isRefreshDue = [this, serverId](LibrarySyncTarget target) -> QCoro::Task<bool> {
            co_return co_await dao_.shouldRunTargetedHydration(serverId, target);
        };
        // Goes through the full pipeline, with its own plan and lease. The request must not target
        // the catalog: it would reach the else branch below and wait for the very follow-up that
        // is running it.
        input.runRequest = [this](LibrarySyncRequest follow) -> QCoro::Task<void> {
            co_await sync(follow);
        };
        input.readDuePlaylists = [this, serverId]() -> QCoro::Task<QList<LibrarySyncTarget>> {
            QList<LibrarySyncTarget> targets;
            // Due work of other kinds belongs to the catalog pipeline. Of the hydration items,
            // only playlists with an id are returned, as the other targets are not playlists to
            // fetch.
            for (const LibrarySyncWorkTableData& item : co_await dao_.listDueWork(serverId, now())) {
                if (item.kind != LibrarySyncWorkKind::targetedHydration) {
                    continue;
                }
                const LibrarySyncTarget target = targetFromWorkItem(item, item.checkpointJson);
                if (target.kind == LibrarySyncTargetKind::playlist && target.id) {
                    targets.append(target);
                }
            }
            co_return targets;
        };
        std::exception_ptr failure;
        try {
            co_await runAuxiliaryFollowUp(std::move(input));
        } catch (...) {
            failure = std::current_exception();
        }
        // Reset before the completion, so a waiter resumed by it does not find the follow-up that
        // has just ended.
        if (*alive) {
            inFlightFollowUp_.reset();
        }
        // Completed normally even after a failure. Waiters asked for their own sync and only need
        // to know that the follow-up is over; the error is rethrown to the caller that started it.
        followUp.complete(true);
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        const Completer<bool> running = *inFlightFollowUp_;
        co_await running.wait();
    }
    if (!*alive) {
        co_return state;
    }
    // Read after the follow-up, because it may have moved the auxiliary time and finished work.
    // The numbers in the state from run() were taken before that.
    const LibrarySyncStateTableData row = co_await dao_.ensureSyncState(serverId);
    const qint64 pending = co_await dao_.countPendingWork(serverId);
    state.lastAuxiliarySyncedAt = row.lastAuxiliarySyncedAt;
    state.pendingWorkCount = pending;
    if (onProgress) {
        onProgress(state);
    }
    co_return state;
}

// ---- the pipeline ----

QCoro::Task<LibrarySyncState> AdaptiveLibrarySyncCoordinator::run(LibrarySyncRequest request,
                                                                  SyncProgressCallback onProgress,
                                                                  QSet<QString> priorityAlbumIds)
{
    // Taken again when run() calls itself in step 19, so the second pass compares against the
    // generation it started in.
    const qint64 g = generation_;
    // 1. The active server.
    const std::optional<ServerConfigModel> server = co_await serverConfigRepository_.getServerConfig();
    // Without a stored server id there is no row to file a request under, so this failure leaves
    // no trace in the run history.
    if (!server || !server->id) {
        LibrarySyncState state = settledState();
        state.status = LibrarySyncStatus::failed;
        state.startedAt = now();
        state.errorMessage = QString::fromLatin1(kNoSession);
        if (onProgress) {
            onProgress(state);
        }
        co_return state;
    }
    const qint64 serverId = *server->id;
    // Kept apart from the server model because preparation in step 6 can rewrite the stored text,
    // and the budget and capability mode below must use the new one.
    std::optional<QString> capabilities = server->capabilitiesJson;
    // 2. Consent belongs to one server.
    if (mobileConsentServerId_ && *mobileConsentServerId_ != serverId) {
        forgetMobileConsent();
    }
    // 3.
    SyncNetworkPolicy policy = options_.readPolicy();
    // 4. Mobile-data consent of a repair.
    if (request.intent == SyncRunIntent::repairLibrary) {
        const auto [consented, mayRun] = applyMobileConsent(request, serverId, policy);
        // Returned before a request is filed, so a repair that waits for consent adds no history
        // entry and no work item.
        if (!mayRun) {
            LibrarySyncState state = settledState();
            state.status = LibrarySyncStatus::deferred;
            state.planKind = LibrarySyncPlanKind::fullRepair;
            state.planReason = QStringLiteral("waitingForMobileConsent");
            state.failureCategory = QStringLiteral("consent");
            co_return state;
        }
        request = consented;
    }
    // 5.
    LibrarySyncStateTableData row = co_await dao_.ensureSyncState(serverId);
    // 6. Server preparation, once per process and after a provider change.
    if (!preparedServers_.contains(serverId) || row.providerFingerprint != providerFingerprintOf(*server)) {
        const ServerConfigModel prepared = *server;
        // The model and the row are captured by value, so preparation works on the server that was
        // tested above even if the configuration changes while the lease is being taken.
        std::function<QCoro::Task<int>(ScopePtr)> body = [this, prepared, row](ScopePtr fence) -> QCoro::Task<int> {
            co_await prepareServer(prepared, row, std::move(fence));
            co_return 1;
        };
        // The result codes are 1 for prepared, 2 for a locked database and 0 for a lease held by
        // someone else. A lease lost halfway is mapped to 0 as well, since somebody else owns it
        // then.
        std::function<QCoro::Task<int>(bool)> unavailable = [](bool busy) -> QCoro::Task<int> {
            co_return busy ? 2 : 0;
        };
        int prepareResult = 0;
        try {
            prepareResult = co_await withSyncExecutionLease<int>(serverId, body, unavailable, false);
        } catch (const SyncLeaseLostException&) {
            prepareResult = 0;
        }
        if (prepareResult == 2) {
            co_return leaseBusyState();
        }
        if (prepareResult == 0) {
            LibrarySyncState state = settledState();
            state.status = LibrarySyncStatus::deferred;
            state.planReason = QStringLiteral("leaseHeld");
            co_return state;
        }
        // Added only after success. A preparation that was deferred or threw is tried again by the
        // next request.
        preparedServers_.insert(serverId);
        // Both are read again because preparation may have changed the fingerprint, the candidate
        // fields and the capabilities text.
        row = co_await dao_.ensureSyncState(serverId);
        const std::optional<ServerConfigModel> again = co_await serverConfigRepository_.getServerConfig();
        if (again) {
            capabilities = again->capabilitiesJson;
        }
    }
    // 7. Endpoint circuit breaker: timer checks wait while it is open.
    const bool timerOrigin = !isUserInitiated(request.origin);
    // The breaker opens at the third catalog failure in a row and lasts until nextEligibleAt. With
    // a streak of 3 and 40 minutes left, a timer check is deferred, while a check the user asked
    // for and a request for one album go on.
    if (row.failureStreak >= 3 && row.nextEligibleAt && *row.nextEligibleAt > now() && timerOrigin &&
        request.target.kind == LibrarySyncTargetKind::catalog) {
        LibrarySyncPlan probe{LibrarySyncPlanKind::probe, QStringLiteral("endpointCircuitOpen"), false, true};
        const SyncExecutionPlan execution{
            request, probe.kind,
            SyncExecutionBudget::forRequest(capabilities, probe.kind, options_.readPolicy(), request), false};
        // The deferred check is still filed and closed, so the history shows that a check came due
        // and why nothing was sent.
        const EnqueuedRunRequest filed = co_await dao_.enqueueRunRequest(serverId, request, probe.kind, now());
        LibrarySyncState state = settledState();
        state.status = LibrarySyncStatus::deferred;
        state.lastSyncedAt = server->lastSynced;
        state.nextRetryAt = row.nextEligibleAt;
        state.planKind = probe.kind;
        state.planReason = probe.reason;
        state.pendingWorkCount = co_await dao_.countPendingWork(serverId);
        state.failureCategory = QStringLiteral("transport");
        co_return co_await finishWithOutcome({SyncRunOutcomeKind::deferred, SyncSafeReason::cooldown}, filed.id,
                                             state, std::nullopt, std::nullopt, onProgress);
    }
    // 8. Planning inputs.
    const QDateTime at = now();
    const qint64 unhydratedAlbums = co_await database_.libraryDao().countUnhydratedAlbums();
    const qint64 pendingWork = co_await dao_.countPendingWork(serverId);
    // A server that was synced before checks were recorded has no check time, so its last sync
    // stands in. With neither, the library counts as stale.
    const std::optional<QDateTime> checkedAt = row.lastCheckedAt ? row.lastCheckedAt : server->lastSynced;
    const bool stale = !checkedAt || checkedAt->secsTo(at) >= options_.staleInterval.count();
    bool auxiliaryDue = false;
    if (request.target.kind == LibrarySyncTargetKind::starred ||
        request.target.kind == LibrarySyncTargetKind::playlistHeaders) {
        auxiliaryDue = co_await dao_.shouldRunTargetedHydration(serverId, request.target);
    }
    const SyncCapabilityMode mode = capabilityModeOf(capabilities);
    // Without server support for change detection, an audit is the way to notice changes, so it is
    // due after 1 day instead of 7. An audit 3 days ago is due in the unsupported mode (259200 s
    // against 86400 s) but not in the others (against 604800 s).
    const qint64 auditDays = mode == SyncCapabilityMode::unsupported ? 1 : 7;
    const bool verificationDue = !row.lastAuditAt || row.lastAuditAt->secsTo(at) >= auditDays * 86400;
    // A recorded sync counts too, so a library whose generation is still 0 is not taken for an
    // empty one.
    const bool hasCatalog = row.currentGeneration >= 1 || server->lastSynced.has_value();
    // 9. A scan-triggered snapshot may be filed.
    {
        // Done before the due work is read in step 10, so a snapshot filed here can be picked up
        // in this same pass.
        ScanTriggeredSnapshotInput input;
        input.serverId = serverId;
        input.hasCatalog = hasCatalog;
        input.isStale = stale;
        input.now = at;
        input.syncRow = row;
        input.policy = policy;
        input.request = request;
        input.isPlaybackActive = options_.isPlaybackActive();
        input.isBackgroundExecution = options_.isBackgroundExecution;
        input.isForeground = options_.isForeground();
        co_await scheduleScanTriggeredSnapshot(engine_, dao_, std::move(input));
    }
    // 10. Resumable work.
    std::optional<LibrarySyncWorkTableData> item;
    if (request.target.kind == LibrarySyncTargetKind::catalog && request.intent != SyncRunIntent::repairLibrary) {
        const QList<LibrarySyncWorkTableData> due = co_await dao_.listDueWork(serverId, at);
        // A manual check is due at any time, an automatic one only when the library is stale. When
        // a check is due, it must not be displaced by smaller leftover work, which
        // selectResumableWork() then skips.
        const bool checkDue = request.intent == SyncRunIntent::manualCatalogCheck ||
                              (request.intent == SyncRunIntent::automaticCatalogCheck && stale);
        const bool awaitingDeletion = row.candidateStatus == SyncCandidateStatus::awaitingDeletionConfirmation;
        item = selectResumableWork(due, policy, request, checkDue, awaitingDeletion);
    }
    // 11. Effective request and plan.
    const LibrarySyncRequest effective = item ? requestForWorkItem(*item, request) : request;
    std::optional<LibrarySyncPlan> resumed;
    if (item) {
        resumed = resumePlanFor(*item, policy, effective);
    }
    LibrarySyncPlan plan;
    if (resumed) {
        plan = *resumed;
    } else {
        // Cleared so that the steps below treat this as a new plan: they take the work class from
        // the request and write the work ledger.
        item.reset();
        LibrarySyncPlannerContext context;
        context.request = request;
        context.policy = policy;
        context.hasCatalog = hasCatalog;
        context.isStale = stale;
        context.unhydratedAlbumCount = unhydratedAlbums;
        context.pendingWorkCount = pendingWork;
        context.capabilityMode = mode;
        context.auxiliaryDue = auxiliaryDue;
        context.verificationDue = verificationDue;
        context.isForeground = options_.isForeground();
        context.isPlaybackActive = options_.isPlaybackActive();
        context.isBackgroundExecution = options_.isBackgroundExecution;
        plan = planner_.plan(context);
    }
    // 12.
    const QString targetKey = syncTargetKeyOf(effective.target);
    // A resumed item keeps the class it was filed with, because the network gate depends on it.
    const QString workClass = item ? item->workClass : workClassFor(effective, plan);
    const bool scanTriggered = isScanTriggered(item);
    const SyncExecutionPlan executionPlan{
        effective, plan.kind, SyncExecutionBudget::forRequest(capabilities, plan.kind, policy, effective),
        scanTriggered};
    // 13.
    const EnqueuedRunRequest filed = co_await dao_.enqueueRunRequest(serverId, effective, plan.kind, at);
    const qint64 requestId = filed.id;
    // 14. The work ledger keeps the new plan.
    if (!item && (plan.requiresNetwork || plan.deferred)) {
        const LibrarySyncWorkKind workKind = workKindOf(plan.kind);
        const std::optional<LibrarySyncWorkTableData> existing = co_await dao_.findWork(workKind, serverId, targetKey);
        const bool automatic = request.intent == SyncRunIntent::automaticCatalogCheck;
        // Cancelling is respected for one stale interval. An automatic check that comes back
        // sooner to the same kind and target ends as cancelled instead of reviving the work,
        // whereas a request of any other intent goes on.
        if (automatic && existing && existing->status == LibrarySyncWorkStatus::cancelled &&
            existing->updatedAt.secsTo(at) < options_.staleInterval.count()) {
            LibrarySyncState state = settledState();
            state.status = LibrarySyncStatus::cancelled;
            state.planKind = plan.kind;
            state.planReason = QStringLiteral("cancelledObservation");
            co_return co_await finishWithOutcome({SyncRunOutcomeKind::cancelled, SyncSafeReason::cancellation},
                                                 requestId, state, std::nullopt, at);
        }
        // A request other than an automatic check revives an item in any status. An automatic
        // check revives a finished or cancelled one only when there is a reason: the auxiliary
        // data is due, or the catalog is stale, needs verification or has albums without details.
        bool reactivate = !automatic;
        if (automatic && existing &&
            (existing->status == LibrarySyncWorkStatus::completed ||
             existing->status == LibrarySyncWorkStatus::cancelled)) {
            reactivate = auxiliaryDue || (request.target.kind == LibrarySyncTargetKind::catalog &&
                                          (stale || verificationDue || unhydratedAlbums > 0));
        }
        WorkEnqueue work;
        work.serverId = serverId;
        work.kind = workKind;
        work.priority = requestPriority(request);
        work.entityId = targetKey;
        work.workClass = workClass;
        // An entity's stored checkpoint names the same target and may hold
        // the evidence its header refresh compares against: kept.
        const bool keepsCheckpoint = request.target.kind != LibrarySyncTargetKind::catalog && existing &&
                                     existing->checkpointJson.has_value();
        work.checkpointJson = keepsCheckpoint ? std::nullopt : checkpointForRequest(request);
        work.now = at;
        work.reactivate = reactivate;
        // A wait set by earlier failures holds back automatic retries, not a user who asks now.
        work.releaseCooldown = isUserInitiated(request.origin);
        co_await dao_.upsertWork(std::move(work));
    }
    // 15. The plan on the state row.
    {
        LibrarySyncStateTableCompanion change;
        change.serverId = serverId;
        change.lastPlanKind = std::optional<QString>(syncEnumName(plan.kind));
        change.lastPlanReason = std::optional<QString>(plan.reason);
        // Written back as it was read. Planning does not move the retry time; step 13 of
        // executeBody() does.
        change.nextEligibleAt = row.nextEligibleAt;
        co_await dao_.upsertSyncState(std::move(change));
    }
    // 16. A plan that is not executed.
    if (!plan.requiresNetwork || plan.deferred) {
        // Reached by two kinds of plan: one with nothing to fetch, reported as skipped, and one
        // that must wait, reported as deferred. Neither takes the lease or touches the engine.
        LibrarySyncState state = settledState();
        state.status = plan.deferred ? LibrarySyncStatus::deferred : LibrarySyncStatus::skipped;
        state.mode = modeOfPlan(plan.kind);
        state.pendingHydrationCount = unhydratedAlbums;
        state.lastSyncedAt = server->lastSynced;
        state.lastCheckedAt = row.lastCheckedAt;
        state.lastCatalogUpdatedAt = row.lastCatalogSyncedAt;
        state.lastAuxiliarySyncedAt = row.lastAuxiliarySyncedAt;
        state.freshness = plan.kind == LibrarySyncPlanKind::fullRepair ? LibrarySyncFreshness::repairRecommended
                                                                        : LibrarySyncFreshness::verificationPending;
        state.planKind = plan.kind;
        state.planReason = plan.reason;
        state.pendingWorkCount = co_await dao_.countPendingWork(serverId);
        // A deferred catalog plan tells the user that something is waiting. Deferred probes and
        // hydration do not, because they are no sign that the catalog has changed.
        state.updatesAvailable =
            plan.deferred && (plan.kind == LibrarySyncPlanKind::deltaReconcile ||
                              plan.kind == LibrarySyncPlanKind::catalogSnapshot ||
                              plan.kind == LibrarySyncPlanKind::compatibilityAudit ||
                              plan.kind == LibrarySyncPlanKind::fullRepair);
        const SyncRunOutcome outcome{plan.deferred ? SyncRunOutcomeKind::deferred : SyncRunOutcomeKind::skipped,
                                     safeReasonForPlan(plan, policy)};
        co_return co_await finishWithOutcome(outcome, requestId, state, std::nullopt, at, onProgress);
    }
    // 17. Network gate.
    if (!networkPermitsPlan(workClass, policy, effective, plan.kind, scanTriggered)) {
        LibrarySyncState state = settledState();
        state.status = LibrarySyncStatus::deferred;
        state.mode = modeOfPlan(plan.kind);
        state.pendingHydrationCount = unhydratedAlbums;
        state.lastSyncedAt = server->lastSynced;
        state.freshness = plan.kind == LibrarySyncPlanKind::fullRepair ? LibrarySyncFreshness::repairRecommended
                                                                        : LibrarySyncFreshness::verificationPending;
        state.planKind = plan.kind;
        state.planReason = QStringLiteral("networkPolicyDeferred");
        state.pendingWorkCount = co_await dao_.countPendingWork(serverId);
        state.updatesAvailable = true;
        co_return co_await finishWithOutcome({SyncRunOutcomeKind::deferred, SyncSafeReason::meteredPolicy}, requestId,
                                             state, std::nullopt, at, onProgress);
    }
    // 18. Cancelled before execution.
    auto cancelledBeforeExecution = [this, targetKey, plan, serverId, requestId]() -> QCoro::Task<LibrarySyncState> {
        const QDateTime when = now();
        co_await dao_.cancelQueuedWork(serverId, workKindOf(plan.kind), targetKey, when);
        LibrarySyncState state = settledState();
        state.status = LibrarySyncStatus::cancelled;
        state.planKind = plan.kind;
        state.planReason = QStringLiteral("cancelledBeforeExecution");
        co_return co_await finishWithOutcome({SyncRunOutcomeKind::cancelled, SyncSafeReason::cancellation}, requestId,
                                             state, std::nullopt, when);
    };
    if (generation_ != g) {
        co_return co_await cancelledBeforeExecution();
    }
    // 19. Single flight: wait for the running one, then plan again.
    if (inFlightRun_) {
        const Completer<LibrarySyncState> running = *inFlightRun_;
        std::exception_ptr failure;
        LibrarySyncState taken;
        try {
            try {
                // The outcome of the other run is of no interest, only its end. Its error goes to
                // its own caller.
                co_await running.wait();
            } catch (...) {
            }
            if (generation_ != g) {
                taken = co_await cancelledBeforeExecution();
            } else {
                // The finished run may have done this work, changed the capabilities or started a
                // cooldown, so the old plan is dropped and the request is planned from step 1. If
                // another run has started meanwhile, the new pass waits again.
                taken = co_await run(request, onProgress, priorityAlbumIds);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The second pass files its own request. Unless its result carries the id filed here, the
        // request of this pass is closed as skipped, so it does not stay open without anyone
        // working on it.
        if (failure || taken.runRequestId != requestId) {
            co_await dao_.completeRun(requestId, {SyncRunOutcomeKind::skipped, SyncSafeReason::none}, now());
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return taken;
    }
    // 20. Execute.
    auto planned = std::make_shared<RunPlan>();
    planned->requestId = requestId;
    planned->executionPlan = executionPlan;
    planned->onProgress = onProgress;
    planned->plan = plan;
    planned->priorityAlbumIds = priorityAlbumIds;
    planned->request = effective;
    planned->serverId = serverId;
    planned->targetKey = targetKey;
    planned->workClass = workClass;
    const Completer<LibrarySyncState> completer;
    inFlightRun_ = completer;
    const std::shared_ptr<bool> alive = alive_;
    std::exception_ptr failure;
    LibrarySyncState result;
    try {
        result = co_await executeWithLease(planned);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the completer is completed: a waiter resumed by it plans again and must not
    // find this run still in flight. The alive test is needed because the run may have outlived
    // the coordinator.
    if (*alive) {
        inFlightRun_.reset();
    }
    if (failure) {
        // Waiters are released on failure as well; without this they would wait forever.
        completer.completeError(failure);
        std::rethrow_exception(failure);
    }
    completer.complete(result);
    co_return result;
}

QCoro::Task<bool> AdaptiveLibrarySyncCoordinator::prepareServer(const ServerConfigModel& server,
                                                                LibrarySyncStateTableData row, ScopePtr fence)
{
    const qint64 serverId = *server.id;
    // Done for the first preparation in this process only. Work marked as running then belongs to
    // a run that has ended, whereas after a mere provider change it could be current.
    if (!preparedServers_.contains(serverId)) {
        const QDateTime at = now();
        co_await dao_.requeueRunningWork(serverId, at, fence);
        co_await dao_.requeueInterruptedRuns(serverId, at, fence);
        // Candidates up to the generation in use have already been applied or passed over. At
        // generation 0 nothing has been applied yet, so there is nothing to clear.
        if (row.currentGeneration > 0) {
            co_await database_.librarySyncCandidateDao().deleteGenerationsUpTo(serverId, row.currentGeneration, fence);
        }
    }
    // Read again under the fence, because the row passed in was read before the lease was taken.
    row = co_await dao_.ensureSyncState(serverId, fence);
    const QString fingerprint = providerFingerprintOf(server);
    if (row.providerFingerprint != fingerprint) {
        // A first fingerprint is only recorded. Replacing an earlier one means that the server may
        // number its content differently, so candidates, queued work and stored sync metadata are
        // dropped along with it.
        const bool changed = row.providerFingerprint.has_value();
        if (changed) {
            co_await database_.librarySyncCandidateDao().clearAllCandidates(fence);
            co_await dao_.deleteAllWork(serverId, fence);
            // Given as an edit of the stored text instead of a finished value, so the other
            // capabilities found at the time of the write are kept.
            ServerDao::CapabilitiesEdit edit = [](const std::optional<QString>& stored) {
                return withoutSyncMetadata(stored);
            };
            // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
            ServerConfigTableCompanion unchanged;
            co_await database_.serverDao().updateServer(serverId, std::move(unchanged), edit);
        }
        LibrarySyncStateTableCompanion change;
        change.serverId = serverId;
        change.providerFingerprint = std::optional<QString>(fingerprint);
        // Empty optionals are assigned here to clear the candidate columns, which point at
        // candidates that were just deleted. In the other case the present values are written
        // back.
        if (changed) {
            change.candidateGeneration = std::optional<qint64>();
            change.candidateStatus = std::optional<StoredName<SyncCandidateStatus>>();
            change.candidateStartedAt = std::optional<QDateTime>();
        } else {
            change.candidateGeneration = row.candidateGeneration;
            change.candidateStatus = row.candidateStatus;
            change.candidateStartedAt = row.candidateStartedAt;
        }
        co_await dao_.upsertSyncState(std::move(change), fence);
    }
    co_return true;
}

// ---- retry timing, breaker, consent, outcomes ----

QDateTime AdaptiveLibrarySyncCoordinator::failureBackoff(qint64 failures) const
{
    // Doubles from 15 minutes and stops at 6 hours: 15, 30, 60, 120 and 240 minutes for 1 to 5
    // failures, then 480 cut to 360. Limiting the exponent to 5 also keeps the shift from
    // overflowing, and a count of 0 or less waits 15 minutes like a first failure.
    const qint64 e = std::clamp<qint64>(failures - 1, 0, 5);
    const qint64 minutes = std::clamp<qint64>(15LL << e, 15, 360);
    return now().addSecs(minutes * 60);
}

QDateTime AdaptiveLibrarySyncCoordinator::retryAt(qint64 failures, const std::optional<QDateTime>& hint,
                                                  bool busy) const
{
    // A locked database usually frees up soon, so the first two failures wait one minute. From the
    // third on it is treated like any other failure: 60 minutes.
    const QDateTime t = busy && failures < 3 ? now().addSecs(60) : failureBackoff(failures);
    // A hint can lengthen the wait but not shorten it. With 30 minutes computed, a hint of 10
    // minutes is ignored and one of 2 hours is used.
    if (hint && *hint > t) {
        return *hint;
    }
    return t;
}

QCoro::Task<qint64> AdaptiveLibrarySyncCoordinator::readScanDeferralStreak(qint64 serverId)
{
    // The streak is kept in the capabilities text of the active server. If another server has
    // become active meanwhile, its streak must not be used, so the text is treated as absent.
    const std::optional<ServerConfigTableData> row = co_await database_.serverDao().getActiveServer();
    const std::optional<QString> capabilities =
        row && row->id == serverId ? row->capabilities : std::optional<QString>();
    const std::optional<QString> text = readSyncMetadataValue(capabilities, QStringLiteral("libraryScanDeferralStreak"));
    // An absent or unreadable value counts as a first deferral, which gives the shortest wait.
    if (!text) {
        co_return 1;
    }
    bool ok = false;
    const qint64 streak = text->trimmed().toLongLong(&ok);
    co_return ok ? streak : 1;
}

QCoro::Task<QDateTime> AdaptiveLibrarySyncCoordinator::scanRetryAt(qint64 serverId, bool fullRepair)
{
    const qint64 streak = co_await readScanDeferralStreak(serverId);
    // A repair stops at a streak of 3 and so waits 60 minutes at most. Other work waits 15, 30 and
    // 60 minutes for streaks 1 to 3.
    const qint64 n = fullRepair ? std::min<qint64>(streak, 3) : streak;
    const QDateTime t = failureBackoff(n);
    if (fullRepair || streak <= 3) {
        co_return t;
    }
    // From the fourth deferral on, ordinary work waits a day: the backoff ends at 6 hours, so the
    // day is the later of the two. A server that scans all the time is thus not asked every few
    // hours.
    const QDateTime day = now().addSecs(86400);
    co_return t > day ? t : day;
}

LibrarySyncState AdaptiveLibrarySyncCoordinator::leaseBusyState() const
{
    // Used when the lock timeout struck before a request could be closed, so the state carries no
    // request id. The minute matches the short wait in retryAt().
    LibrarySyncState state = settledState();
    state.status = LibrarySyncStatus::deferred;
    state.nextRetryAt = now().addSecs(60);
    state.planReason = QStringLiteral("leaseHeld");
    state.failureCategory = QStringLiteral("databaseBusy");
    return state;
}

std::pair<LibrarySyncRequest, bool>
AdaptiveLibrarySyncCoordinator::applyMobileConsent(const LibrarySyncRequest& request, qint64 serverId,
                                                   const SyncNetworkPolicy& policy) const
{
    // Works on a copy. The remembered consent of this server is turned into the grant that the
    // gates further down look for, so they need not know where it came from.
    LibrarySyncRequest used = request;
    if (mobileConsentServerId_ == serverId && mobileConsentGranted_ &&
        request.networkGrant != SyncNetworkGrant::broadMeteredOnce) {
        used.networkGrant = SyncNetworkGrant::broadMeteredOnce;
    }
    // On a metered connection the grant is required; on any other the repair may run without it.
    // With no grant and no remembered consent on mobile data, the pair holds the unchanged request
    // and false.
    const bool mayRun = used.networkGrant == SyncNetworkGrant::broadMeteredOnce || !policy.metered;
    return {used, mayRun};
}

SyncSafeReason AdaptiveLibrarySyncCoordinator::safeReasonForPlan(const LibrarySyncPlan& plan,
                                                                 const SyncNetworkPolicy& policy) const
{
    // Offline comes first because it explains any plan, deferred or not. Among the causes of a
    // deferral, the metered connection is named before playback, and playback before the
    // background, when several apply.
    if (policy.networkType == NetworkType::offline) {
        return SyncSafeReason::offline;
    }
    if (plan.deferred) {
        if (policy.metered) {
            return SyncSafeReason::meteredPolicy;
        }
        if (options_.isPlaybackActive()) {
            return SyncSafeReason::activePlayback;
        }
        if (!options_.isForeground()) {
            return SyncSafeReason::backgrounded;
        }
    }
    return SyncSafeReason::none;
}

SyncRunOutcome AdaptiveLibrarySyncCoordinator::classifyOutcome(qint64 bytes, bool engineDeferred, qint64 requests,
                                                               const LibrarySyncState& engineState,
                                                               LibrarySyncStatus finalStatus) const
{
    Q_UNUSED(engineDeferred);
    SyncRunOutcomeKind kind = SyncRunOutcomeKind::failed;
    // Idle and running are no end states. If a run finishes with one of them, it is recorded as
    // failed rather than as a success.
    switch (finalStatus) {
    case LibrarySyncStatus::succeeded:
        kind = SyncRunOutcomeKind::completed;
        break;
    case LibrarySyncStatus::skipped:
        kind = SyncRunOutcomeKind::skipped;
        break;
    case LibrarySyncStatus::deferred:
        kind = SyncRunOutcomeKind::deferred;
        break;
    case LibrarySyncStatus::cancelled:
        kind = SyncRunOutcomeKind::cancelled;
        break;
    case LibrarySyncStatus::partial:
        // A partial snapshot that waits for the user to confirm deletions has its own kind, so it
        // can be told from one that still has work to do.
        kind = engineState.candidateStatus == QStringLiteral("awaitingDeletionConfirmation")
                   ? SyncRunOutcomeKind::awaitingConfirmation
                   : SyncRunOutcomeKind::partial;
        break;
    case LibrarySyncStatus::failed:
    case LibrarySyncStatus::idle:
    case LibrarySyncStatus::running:
        kind = SyncRunOutcomeKind::failed;
        break;
    }
    const QString category = engineState.failureCategory.value_or(QString());
    const bool deferred = kind == SyncRunOutcomeKind::deferred;
    SyncSafeReason reason = SyncSafeReason::none;
    // The order matters: what the engine reported comes before what the surroundings look like
    // now. A run deferred for its page budget is recorded as over budget even if playback has
    // started since. A deferral that fits none of the tests counts as caused by the metered
    // policy.
    if (deferred && category == QStringLiteral("scanChanged")) {
        reason = SyncSafeReason::scanChanged;
    } else if ((deferred || kind == SyncRunOutcomeKind::partial) && category.endsWith(QStringLiteral("Budget"))) {
        reason = SyncSafeReason::responseBudgetExceeded;
    } else if (deferred && options_.readPolicy().networkType == NetworkType::offline) {
        reason = SyncSafeReason::offline;
    } else if (deferred && options_.isPlaybackActive()) {
        reason = SyncSafeReason::activePlayback;
    } else if (deferred && !options_.isForeground() && !options_.isBackgroundExecution) {
        reason = SyncSafeReason::backgrounded;
    } else if (deferred) {
        reason = SyncSafeReason::meteredPolicy;
    } else if (kind == SyncRunOutcomeKind::cancelled) {
        reason = SyncSafeReason::cancellation;
    } else if (kind == SyncRunOutcomeKind::awaitingConfirmation) {
        reason = SyncSafeReason::confirmationRequired;
    } else if (kind == SyncRunOutcomeKind::failed && category == QStringLiteral("transport")) {
        reason = SyncSafeReason::networkFailure;
    } else if (kind == SyncRunOutcomeKind::failed && category == QStringLiteral("databaseBusy")) {
        reason = SyncSafeReason::databaseBusy;
    } else if (kind == SyncRunOutcomeKind::failed && category == QStringLiteral("authentication")) {
        // A failure whose category is none of the three above is recorded as unknown. Completed,
        // skipped and plain partial runs match no branch and keep the reason none.
        reason = SyncSafeReason::authenticationFailure;
    } else if (kind == SyncRunOutcomeKind::failed) {
        reason = SyncSafeReason::unknownFailure;
    }
    return {kind, reason, requests, bytes};
}

QCoro::Task<void> AdaptiveLibrarySyncCoordinator::failWorkItem(const LibrarySyncWorkTableData& item,
                                                               QString errorType, bool busy,
                                                               std::optional<QDateTime> hint, ScopePtr scope)
{
    // The item was read before this failure, so 1 is added. An item with no attempts yet waits 15
    // minutes, or one minute when the database was locked.
    const QDateTime notBefore = retryAt(item.attemptCount + 1, hint, busy);
    co_await dao_.failWork(item.id, errorType, notBefore, now(), std::move(scope));
}

// ---- planning ----

std::optional<LibrarySyncWorkTableData>
AdaptiveLibrarySyncCoordinator::selectResumableWork(const QList<LibrarySyncWorkTableData>& due,
                                                    const SyncNetworkPolicy& policy,
                                                    const LibrarySyncRequest& request, bool checkDue,
                                                    bool awaitingDeletion) const
{
    const QDateTime at = now();
    // The first item that passes every test wins, so the order in which the database lists due
    // work decides between candidates.
    for (const LibrarySyncWorkTableData& item : due) {
        const std::optional<LibrarySyncPlanKind> kind = planKindOf(item.kind);
        if (!kind) {
            continue;
        }
        // A snapshot that waits for deletions to be confirmed would only arrive at the same
        // question again.
        if (*kind == LibrarySyncPlanKind::catalogSnapshot && awaitingDeletion) {
            continue;
        }
        // A due check must not be replaced by hydration, which says nothing about changes in the
        // catalog. A manual check passes over a leftover probe too, while an automatic one may
        // resume it.
        if (checkDue && (*kind == LibrarySyncPlanKind::targetedHydration ||
                         (request.intent == SyncRunIntent::manualCatalogCheck && *kind == LibrarySyncPlanKind::probe))) {
            continue;
        }
        const bool scan = isScanTriggered(item);
        if (request.intent == SyncRunIntent::automaticCatalogCheck && scan &&
            item.status == LibrarySyncWorkStatus::failed) {
            // A scan-triggered snapshot that failed is left alone by automatic checks for a day.
            // One that failed 5 hours ago (18000 s) is skipped. A negative age, after the clock
            // was set back, does not count as recent, so the item cannot be blocked for longer.
            const qint64 age = item.updatedAt.secsTo(at);
            if (age >= 0 && age < 86400) {
                continue;
            }
        }
        // Asked with the request as this item would run it, since its own target and class decide
        // what the connection allows. A refused item does not end the search; a smaller one
        // further down may be allowed.
        if (LibrarySyncPlanner::networkAllows(options_.isPlaybackActive(), options_.isBackgroundExecution,
                                              options_.isForeground(), *kind, policy,
                                              requestForWorkItem(item, request), item.workClass, scan)) {
            return item;
        }
    }
    return std::nullopt;
}

std::optional<LibrarySyncPlan> AdaptiveLibrarySyncCoordinator::resumePlanFor(const LibrarySyncWorkTableData& item,
                                                                             const SyncNetworkPolicy& policy,
                                                                             const LibrarySyncRequest& request) const
{
    const std::optional<LibrarySyncPlanKind> kind = planKindOf(item.kind);
    if (!kind) {
        return std::nullopt;
    }
    // The same gate as in the selection, asked again because playback or foreground state may have
    // changed since. An item refused now still gives a plan, marked as deferred, so the request
    // ends with a reason.
    const bool deferred = !networkPermitsPlan(item.workClass, policy, request, *kind, isScanTriggered(item));
    return LibrarySyncPlan{*kind, resumePlanReason(*kind), !deferred, deferred};
}

QString AdaptiveLibrarySyncCoordinator::workClassFor(const LibrarySyncRequest& request, const LibrarySyncPlan& plan)
{
    const LibrarySyncTargetKind target = request.target.kind;
    // Interactive is meant for an entity that the user has just opened: an artist, album or
    // playlist, fetched by hydration. A catalog check started by the same interaction still counts
    // as background work.
    if (request.origin == SyncRunOrigin::interaction &&
        (target == LibrarySyncTargetKind::artist || target == LibrarySyncTargetKind::album ||
         target == LibrarySyncTargetKind::playlist) &&
        plan.kind == LibrarySyncPlanKind::targetedHydration) {
        return QStringLiteral("interactive");
    }
    return QStringLiteral("background");
}

std::optional<QString> AdaptiveLibrarySyncCoordinator::checkpointForRequest(const LibrarySyncRequest& request)
{
    // An automatic catalog check needs no checkpoint, since kind and server say it all. A manual
    // one stores its intent as {"intent":"checkForUpdates"}, and other targets store their kind,
    // so a resumed item can be turned back into the request it came from.
    const bool catalog = request.target.kind == LibrarySyncTargetKind::catalog;
    const bool manual = request.intent == SyncRunIntent::manualCatalogCheck;
    if (catalog && !manual) {
        return std::nullopt;
    }
    OrderedJson object = OrderedJson::object();
    if (!catalog) {
        object["targetKind"] = syncEnumName(request.target.kind).toStdString();
    }
    if (manual) {
        object["intent"] = "checkForUpdates";
    }
    return dumpOrderedJson(object);
}

bool AdaptiveLibrarySyncCoordinator::isScanTriggered(const std::optional<LibrarySyncWorkTableData>& item)
{
    if (!item || item->kind != LibrarySyncWorkKind::catalogSnapshot || !item->checkpointJson) {
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(item->checkpointJson->toUtf8());
    if (!document.isObject()) {
        return false;
    }
    // The evidence version in the checkpoint marks a snapshot as filed because of a server scan.
    // Text that is not valid JSON, or a version that is null, counts as not triggered by a scan.
    const QJsonValue evidence = document.object().value(QStringLiteral("evidenceVersion"));
    return !evidence.isUndefined() && !evidence.isNull();
}

bool AdaptiveLibrarySyncCoordinator::networkPermitsPlan(const QString& workClass, const SyncNetworkPolicy& policy,
                                                        const LibrarySyncRequest& request, LibrarySyncPlanKind kind,
                                                        bool scanTriggered) const
{
    // Puts the current playback and foreground state into the planner's rule, so planning, the
    // gate before execution and the check during a run follow the same one. The answer can differ
    // from one call to the next.
    return LibrarySyncPlanner::networkAllows(options_.isPlaybackActive(), options_.isBackgroundExecution,
                                             options_.isForeground(), kind, policy, request, workClass,
                                             scanTriggered);
}

SyncCapabilityMode AdaptiveLibrarySyncCoordinator::capabilityModeOf(const std::optional<QString>& capabilities)
{
    return syncCapabilityModeOf(capabilities);
}

// ---- execution lease ----

template <typename T>
QCoro::Task<T> AdaptiveLibrarySyncCoordinator::withSyncExecutionLease(
    qint64 serverId, std::function<QCoro::Task<T>(ScopePtr)> body,
    std::function<QCoro::Task<T>(bool busy)> onUnavailable, bool heartbeat)
{
    // A new token for each call. Renewal, release and the write fence all name it, so an earlier
    // holder cannot act on a lease that was taken later, even from the same process.
    const QString token = newSyncLeaseOwnerToken(kExecutionLeaseOwnerTokenBytes);
    LibrarySyncDao::ExecutionLeaseGrant grant;
    bool busy = false;
    // Two kinds of refusal are kept apart: busy means the database stayed locked and nobody knows
    // who holds the lease, while a grant that is not held means another owner has it.
    try {
        grant = co_await dao_.takeExecutionLease(serverId, token, options_.executionOwnerKind, now());
    } catch (...) {
        if (!isDatabaseLockTimeout(std::current_exception())) {
            throw;
        }
        busy = true;
    }
    if (!busy && !grant.held) {
        co_await logLeaseHolder(serverId);
    }
    if (busy || !grant.held) {
        // The body is not called in this case, so no attempt exists and no work has been claimed.
        co_return co_await onUnavailable(busy);
    }
    // Held until the row is released: it shows other processes that this
    // one still runs.
    std::shared_ptr<SyncLeaseOwnerLock> ownerLock = std::move(grant.ownerLock);
    // Shared with the renewals, which can still be waiting when the body ends. Once it is false, a
    // late refusal no longer cancels whatever the coordinator is doing by then.
    auto leaseHeldFlag = std::make_shared<bool>(true);
    const std::shared_ptr<bool> alive = alive_;
    std::unique_ptr<QTimer> timer;
    // Short work such as server preparation runs without renewal and relies on the lease lasting
    // long enough; an engine run asks for it.
    if (heartbeat) {
        timer = std::make_unique<QTimer>();
        timer->setInterval(options_.heartbeatInterval);
        QObject::connect(timer.get(), &QTimer::timeout, [this, alive, leaseHeldFlag, serverId, token] {
            if (!*alive) {
                return;
            }
            // Parameters, not captures: the coroutine outlives this lambda.
            auto renew = [](AdaptiveLibrarySyncCoordinator* self, std::shared_ptr<bool> alive,
                            std::shared_ptr<bool> held, qint64 server, QString owner) -> QCoro::Task<void> {
                bool renewed = false;
                try {
                    renewed = co_await self->dao_.renewExecutionLease(server, owner, self->now());
                } catch (...) {
                    // A locked database does not prove that the lease is gone, so it counts as
                    // renewed and the next tick tries again. Other errors leave it at false.
                    renewed = isDatabaseLockTimeout(std::current_exception());
                }
                // A refused renewal means that another owner may already be writing. Cancelling
                // stops the engine early; the fence is what rejects writes that are still under
                // way.
                if (*alive && !renewed && *held) {
                    self->cancel();
                }
            };
            tasks_.start(renew(this, alive, leaseHeldFlag, serverId, token), QStringLiteral("Sync lease heartbeat"));
        });
        timer->start();
    }
    // The fence can be used after the coordinator is gone, so its clock must not read the options
    // then.
    const std::function<QDateTime()> clock = [this, alive] {
        return *alive ? now() : QDateTime::currentDateTime();
    };
    // Passed along with the writes of the body. A write whose token no longer matches the lease is
    // meant to fail with SyncLeaseLostException, which the callers handle separately.
    const ScopePtr fence = std::make_shared<SyncWriteFence>(serverId, token, clock);
    std::exception_ptr failure;
    // The result is kept while the lease is released, because the release is itself a co_await
    // that has to come before the return.
    std::optional<T> result;
    try {
        result.emplace(co_await body(fence));
    } catch (...) {
        failure = std::current_exception();
    }
    *leaseHeldFlag = false;
    // The timer goes before the release, so no new renewal can start for a lease that is being
    // given up.
    timer.reset();
    if (*alive) {
        try {
            co_await dao_.releaseExecutionLease(serverId, token);
        } catch (...) {
            if (!isDatabaseLockTimeout(std::current_exception())) {
                throw;
            }
            // The owner lock is captured although the body does not use it: it has to live until
            // the row is gone, or other processes would see a lease whose owner no longer seems to
            // run.
            auto release = [this, serverId, token, ownerLock]() -> QCoro::Task<void> {
                co_await dao_.releaseExecutionLease(serverId, token);
            };
            tasks_.start(retryBookkeeping(QStringLiteral("release the sync lease"), release),
                         QStringLiteral("Sync lease release"));
        }
    }
    // Rethrown only now, so a failing body still releases its lease.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

QCoro::Task<void> AdaptiveLibrarySyncCoordinator::retryBookkeeping(QString description,
                                                                   std::function<QCoro::Task<void>()> action)
{
    const std::shared_ptr<bool> alive = alive_;
    // A copy, because options_ goes away with the coordinator and this loop may be asleep when
    // that happens.
    const auto delays = options_.bookkeepingRetryDelays;
    // There is one attempt per delay, and the wait comes first because the caller has just failed.
    // With delays of 1 s and 5 s the action is tried after 1 s and, if needed, 5 s after that
    // failure; an empty list gives no retry.
    for (const std::chrono::milliseconds delay : delays) {
        co_await QCoro::sleepFor(delay);
        if (!*alive) {
            co_return;
        }
        try {
            co_await action();
            co_return;
        } catch (...) {
            // Logged and swallowed. After the last delay the function returns normally, so a
            // caller cannot tell from it whether the action succeeded.
            AppLogger::warning(QStringLiteral("Could not %1 yet: %2.")
                                   .arg(description, typeNameOf(std::current_exception())));
        }
        if (!*alive) {
            co_return;
        }
    }
}

QCoro::Task<void> AdaptiveLibrarySyncCoordinator::closeInterruptedAttempt(qint64 requestId, qint64 attemptId,
                                                                          std::exception_ptr error)
{
    // The cause is reduced to two reasons, as the error itself is rethrown by executeWithLease().
    // The databaseBusy reason matters later: executeBody() looks for it in the history when an
    // attempt cannot be started.
    const SyncRunOutcome outcome{SyncRunOutcomeKind::failed, isDatabaseLockTimeout(error)
                                                                 ? SyncSafeReason::databaseBusy
                                                                 : SyncSafeReason::unknownFailure};
    auto close = [this, requestId, attemptId, outcome]() -> QCoro::Task<void> {
        co_await dao_.completeRun(requestId, outcome, now(), attemptId);
    };
    try {
        // Failures here are logged, not thrown, so that they do not replace the error that
        // interrupted the run. Only a locked database is worth a retry.
        co_await close();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        AppLogger::warning(
            QStringLiteral("Could not close the interrupted sync run: %1.").arg(typeNameOf(failure)));
        if (isDatabaseLockTimeout(failure)) {
            tasks_.start(retryBookkeeping(QStringLiteral("close the interrupted sync run"), close),
                         QStringLiteral("Sync run close"));
        }
    }
}

QCoro::Task<void> AdaptiveLibrarySyncCoordinator::requeueInterruptedWork(qint64 serverId)
{
    auto requeue = [this, serverId]() -> QCoro::Task<void> {
        // The lease of the run has been released by now, so putting the work back takes a new one.
        // Without it, work that another owner has since claimed could be reset.
        std::function<QCoro::Task<bool>(ScopePtr)> body = [this, serverId](ScopePtr fence) -> QCoro::Task<bool> {
            co_await dao_.requeueRunningWork(serverId, now(), std::move(fence));
            co_return true;
        };
        std::function<QCoro::Task<bool>(bool)> unavailable = [](bool) -> QCoro::Task<bool> { co_return false; };
        const bool done = co_await withSyncExecutionLease<bool>(serverId, body, unavailable, false);
        if (!done) {
            // Thrown so that an unavailable lease counts as a failed attempt; a normal return
            // would end the retries in retryBookkeeping().
            throw std::logic_error("sync lease unavailable");
        }
    };
    try {
        co_await requeue();
    } catch (...) {
        AppLogger::warning(QStringLiteral("Could not requeue the interrupted sync work: %1.")
                               .arg(typeNameOf(std::current_exception())));
        // Retried after any error, unlike closing an attempt, because a lease held by someone else
        // is a common cause and passes with time.
        tasks_.start(retryBookkeeping(QStringLiteral("requeue the interrupted sync work"), requeue),
                     QStringLiteral("Sync work requeue"));
    }
}

// ---- execution ----

QCoro::Task<LibrarySyncState> AdaptiveLibrarySyncCoordinator::leaseHeld(std::shared_ptr<RunPlan> run, bool busy)
{
    // The run was planned but never started, so its request is closed without an attempt. The work
    // item was not claimed and stays due for a later pass.
    const QDateTime at = now();
    LibrarySyncState state = settledState();
    state.status = LibrarySyncStatus::deferred;
    state.runRequestId = run->requestId;
    state.planKind = run->plan.kind;
    state.planReason = QStringLiteral("leaseHeld");
    state.pendingWorkCount = co_await dao_.countPendingWork(run->serverId);
    // A retry time is given only for a locked database. When another owner holds the lease,
    // nothing here says how long that will take.
    if (busy) {
        state.failureCategory = QStringLiteral("databaseBusy");
        state.nextRetryAt = at.addSecs(60);
    }
    co_return co_await finishWithOutcome({SyncRunOutcomeKind::deferred, SyncSafeReason::leaseHeld}, run->requestId,
                                         state, std::nullopt, at);
}

QCoro::Task<void> AdaptiveLibrarySyncCoordinator::logLeaseHolder(qint64 serverId)
{
    // Only for the log. If the holder cannot be read, the deferral goes on with a plainer message.
    try {
        const std::optional<LibrarySyncDao::LeaseRow> holder = co_await dao_.getExecutionLease(serverId);
        AppLogger::info(QStringLiteral("Library sync deferred: the sync execution lease is %1.")
                            .arg(describeLeaseHolder(holder)));
    } catch (...) {
        AppLogger::info(QStringLiteral("Library sync deferred: the sync execution lease is held elsewhere."));
    }
}

QCoro::Task<LibrarySyncState> AdaptiveLibrarySyncCoordinator::handleLeaseLoss(std::shared_ptr<RunPlan> run)
{
    const QString kindName = syncEnumName(run->plan.kind);
    // Read after the loss, so it shows who has the lease now, or that the row is absent. Both
    // cases go into the ledger, the second as a null holder.
    const std::optional<LibrarySyncDao::LeaseRow> holder = co_await dao_.getExecutionLease(run->serverId);
    OrderedJson details = OrderedJson::object();
    if (holder) {
        OrderedJson object = OrderedJson::object();
        object["ownerKind"] = holder->ownerKind.text().toStdString();
        object["startedAt"] = isoUtc(holder->startedAt).toStdString();
        object["heartbeatAt"] = isoUtc(holder->heartbeatAt).toStdString();
        object["expiresAt"] = isoUtc(holder->expiresAt).toStdString();
        details["holder"] = std::move(object);
    } else {
        details["holder"] = nullptr;
    }
    co_await dao_.appendLedgerEntry(run->serverId, QStringLiteral("executionLeaseLost"), kindName, details);
    AppLogger::warning(
        QStringLiteral("Sync execution lease lost during %1: %2").arg(kindName, describeLeaseHolder(holder)));
    LibrarySyncState state = settledState();
    state.status = LibrarySyncStatus::deferred;
    state.runRequestId = run->requestId;
    state.runAttemptId = run->attemptId;
    state.planKind = run->plan.kind;
    state.planReason = QStringLiteral("leaseHeld");
    // A lost lease is a deferral, not a failure, so it does not add to the failure streak. The
    // attempt has started by then in most cases and is closed with the request.
    co_return co_await finishWithOutcome({SyncRunOutcomeKind::deferred, SyncSafeReason::leaseHeld}, run->requestId,
                                         state, run->attemptId);
}

QCoro::Task<LibrarySyncState> AdaptiveLibrarySyncCoordinator::executeWithLease(std::shared_ptr<RunPlan> run)
{
    run->startedAt = now();
    // Read afresh, because the policy from planning may be several awaits old. This is the last
    // check before the lease is taken, so a refusal here costs no attempt.
    const SyncNetworkPolicy policy = options_.readPolicy();
    if (!networkPermitsPlan(run->workClass, policy, run->request, run->plan.kind, run->executionPlan.scanTriggered)) {
        LibrarySyncState state = settledState();
        state.status = LibrarySyncStatus::deferred;
        state.runRequestId = run->requestId;
        state.planKind = run->plan.kind;
        state.planReason = QStringLiteral("networkPolicyDeferred");
        state.updatesAvailable = true;
        co_return co_await finishWithOutcome({SyncRunOutcomeKind::deferred, SyncSafeReason::meteredPolicy},
                                             run->requestId, state);
    }
    std::function<QCoro::Task<LibrarySyncState>(ScopePtr)> body = [this, run](ScopePtr fence) {
        return executeBody(run, std::move(fence));
    };
    std::function<QCoro::Task<LibrarySyncState>(bool)> unavailable = [this, run](bool busy) {
        return leaseHeld(run, busy);
    };
    // The catch blocks only note what happened, since co_await is not allowed inside a handler.
    // The clean-up follows after them.
    std::exception_ptr failure;
    bool lost = false;
    try {
        co_return co_await withSyncExecutionLease<LibrarySyncState>(run->serverId, body, unavailable, true);
    } catch (const SyncLeaseLostException&) {
        lost = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (lost) {
        try {
            // A loss that could be recorded ends here and is returned as a normal result. If
            // recording it fails, that error takes the path of the other failures below.
            co_return co_await handleLeaseLoss(run);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The attempt is closed before the work is put back, and both tolerate their own failures, so
    // the original error reaches the caller at the end.
    if (run->attemptId) {
        co_await closeInterruptedAttempt(run->requestId, *run->attemptId, failure);
    }
    if (run->workClaimed) {
        co_await requeueInterruptedWork(run->serverId);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> AdaptiveLibrarySyncCoordinator::scheduleDiscoveryWork(QDateTime at, LibrarySyncState state,
                                                                        qint64 serverId, LibrarySyncPlanKind kind,
                                                                        ScopePtr scope)
{
    const LibrarySyncWorkKind workKind = workKindOf(kind);
    // Searched without an entity id, because this work concerns the whole catalog.
    const std::optional<LibrarySyncWorkTableData> existing = co_await dao_.findWork(workKind, serverId, {}, scope);
    WorkEnqueue work;
    work.serverId = serverId;
    work.kind = workKind;
    // The two kinds filed by executeBody() get 50 for a delta run and 40 for an audit, so they can
    // be ranked when both are due.
    work.priority = kind == LibrarySyncPlanKind::deltaReconcile ? 50 : 40;
    work.evidenceVersion = state.probeEvidenceVersion;
    work.now = at;
    // New evidence makes a completed item due again. Items in other statuses are not reactivated,
    // so one that the user cancelled is left to a later request.
    work.reactivate = existing && existing->status == LibrarySyncWorkStatus::completed;
    work.releaseCooldown = true;
    work.workClass = QStringLiteral("background");
    co_await dao_.upsertWork(std::move(work), std::move(scope));
}

QCoro::Task<LibrarySyncState> AdaptiveLibrarySyncCoordinator::executeBody(std::shared_ptr<RunPlan> run,
                                                                          ScopePtr fence)
{
    const std::shared_ptr<bool> alive = alive_;
    // 1. Attempt.
    const std::optional<LibrarySyncRunAttemptTableData> attempt =
        co_await dao_.startRunAttempt(run->requestId, options_.isBackgroundExecution, run->startedAt, fence);
    // No attempt row means the request can no longer be started under this lease. The history
    // tells the two cases apart: if this same request was closed as failed by a locked database,
    // the caller gets a retry time, otherwise the plain leaseHeld result.
    if (!attempt) {
        const QList<LibrarySyncRunHistoryEntry> history = co_await dao_.listRunHistory(run->serverId, fence);
        bool busy = false;
        for (const LibrarySyncRunHistoryEntry& entry : history) {
            if (entry.requestId == run->requestId && entry.outcomeKind == SyncRunOutcomeKind::failed &&
                entry.safeReason == SyncSafeReason::databaseBusy) {
                busy = true;
            }
        }
        co_return co_await leaseHeld(run, busy);
    }
    // Stored in the shared plan at once, so an exception in any later step leaves
    // executeWithLease() an attempt to close.
    run->attemptId = attempt->id;
    const qint64 attemptId = attempt->id;
    // 2. The work item.
    std::optional<LibrarySyncWorkTableData> item =
        co_await dao_.findWork(workKindOf(run->plan.kind), run->serverId, run->targetKey, fence);
    // Only work that is waiting and past its earliest start may be claimed. In other cases the run
    // still goes on, just without an item to update; step 11 then has nothing to do.
    if (item && !((item->status == LibrarySyncWorkStatus::queued || item->status == LibrarySyncWorkStatus::failed) &&
                  (!item->notBefore || *item->notBefore <= run->startedAt))) {
        item.reset();
    }
    if (item) {
        co_await dao_.claimWork(item->id, run->startedAt, fence);
        // Set after the claim has succeeded, so a claim that throws does not lead to a requeue.
        run->workClaimed = true;
    }
    // 3. Request scope.
    SyncRequestScopeOptions scopeOptions = run->executionPlan.budget.scopeOptions();
    // Asked again during the run with the policy of that moment, so moving from Wi-Fi to mobile
    // data stops further requests. It also refuses once the coordinator is gone.
    scopeOptions.isNetworkAllowed = [this, alive, run] {
        return *alive && networkPermitsPlan(run->workClass, options_.readPolicy(), run->request, run->plan.kind,
                                            run->executionPlan.scanTriggered);
    };
    // Reaching a limit stops the engine the way a user's cancel does, but leaves generation_
    // alone. Step 6 recognises the limit and replaces the status the engine returned.
    scopeOptions.onLimitReached = [this, alive] {
        if (*alive) {
            engine_.cancelSync();
        }
    };
    // Declared before the recorder and the timer, which both point to it, so it is destroyed after
    // them.
    SyncRequestScope scope(scopeOptions);
    // 4. Recorder.
    SyncAttemptRecorder recorder(run->requestId, attemptId, &scope,
                                 [this, attemptId](OrderedJson telemetry) -> QCoro::Task<void> {
                                     co_await dao_.updateRunAttempt(attemptId, std::move(telemetry));
                                 });
    // 5. The engine run, with a deadline.
    QSet<QString> priority = run->priorityAlbumIds;
    // The album that was asked for goes to the front, even if the caller did not list it.
    if (run->request.target.kind == LibrarySyncTargetKind::album && run->request.target.id &&
        !run->request.target.id->isEmpty()) {
        priority.insert(*run->request.target.id);
    }
    // Adds the plan and the ids, which the engine does not know, before a state reaches the
    // recorder and the caller. It refers to the local recorder, so the engine must not call it
    // after this function has ended.
    SyncProgressCallback progress = [run, &recorder](const LibrarySyncState& engineState) {
        LibrarySyncState state = engineState;
        state.planKind = run->plan.kind;
        state.planReason = run->plan.reason;
        state.runRequestId = run->requestId;
        state.runAttemptId = run->attemptId;
        recorder.observe(state);
        if (run->onProgress) {
            run->onProgress(state);
        }
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    // A deadline already in the past gives 0, so the timer fires at the next turn of the event
    // loop. The later cut to the range of int is needed because QTimer takes its interval as one.
    const qint64 left = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(scope.deadline()));
    QObject::connect(&deadline, &QTimer::timeout, [&scope] { scope.onDeadline(); });
    if (scope.deadline().isValid()) {
        deadline.start(static_cast<int>(std::min<qint64>(left, std::numeric_limits<int>::max())));
    }
    SyncRunHandles handles{&scope, fence};
    LibrarySyncState state;
    bool budgetPartial = false;
    std::exception_ptr engineFailure;
    try {
        state = co_await engine_.execute(run->executionPlan, progress, priority, handles);
        deadline.stop();
        // 6. Limits.
        if (const std::optional<SubsonicSyncLimitException>& limit = scope.limitError()) {
            // A manual check that used up a budget has still found something out, so it ends as
            // partial. With pageBudget, a manual check gives partial and an automatic one
            // deferred; a limit that is not a budget gives deferred for both.
            budgetPartial =
                run->request.intent == SyncRunIntent::manualCatalogCheck && isBudgetLimit(limit->limitKind());
            state.failureCategory = limit->limitKind();
            state.status = budgetPartial ? LibrarySyncStatus::partial : LibrarySyncStatus::deferred;
        }
    } catch (...) {
        engineFailure = std::current_exception();
    }
    // Also reached after an exception, where the timer is still running and would otherwise act on
    // a scope that is finished.
    deadline.stop();
    // 7. Engine failure.
    if (engineFailure) {
        // The lease belongs to someone else now, so neither the work item nor the run is written
        // here. Only the recorder is closed; handleLeaseLoss() does the rest.
        if (holdsError<SyncLeaseLostException>(engineFailure)) {
            co_await recorder.close();
            std::rethrow_exception(engineFailure);
        }
        const bool busy = isDatabaseLockTimeout(engineFailure);
        if (item) {
            // The engine may have completed the item before it failed, and finished work must not
            // be marked as failed.
            const bool completed = co_await dao_.isWorkCompleted(item->id);
            if (!completed) {
                co_await failWorkItem(*item, typeNameOf(engineFailure), busy, std::nullopt, {});
            }
        }
        // The item has its next status, so executeWithLease() must not put it back in the queue
        // and undo the wait just set.
        run->workClaimed = false;
        co_await recorder.markFailed();
        co_await recorder.close();
        // Counted as a finished run counts: the transport's figure when it
        // saw traffic, else the calls each endpoint admitted.
        qint64 requestCount = scope.requests();
        if (!scope.observed()) {
            requestCount = 0;
            for (const QString& label : run->executionPlan.budget.allowedLabels()) {
                requestCount += scope.admittedRequests(label);
            }
        }
        const SyncRunOutcome outcome{SyncRunOutcomeKind::failed,
                                     busy ? SyncSafeReason::databaseBusy : SyncSafeReason::unknownFailure,
                                     requestCount, scope.bytes()};
        co_await dao_.completeRun(run->requestId, outcome, now(), attemptId);
        std::rethrow_exception(engineFailure);
    }
    // Bookkeeping (8 to 19) that fails still closes the recorder, so the
    // attempt's telemetry ends with what the run saw; executeWithLease
    // then closes the attempt and requeues the work.
    LibrarySyncState result;
    std::exception_ptr bookkeepingFailure;
    try {
        const LibrarySyncState engineState = state;
        // 8. Probe follow-up.
        if (run->plan.kind == LibrarySyncPlanKind::probe && state.status == LibrarySyncStatus::succeeded) {
            // A probe only finds out whether something changed; the reading is filed as separate
            // work. A server without index support gets an audit, and one whose index has changed
            // a delta run. An unchanged index files nothing.
            if (state.probeIndexesUnsupported) {
                co_await scheduleDiscoveryWork(run->startedAt, state, run->serverId,
                                               LibrarySyncPlanKind::compatibilityAudit, fence);
            } else if (state.probeIndexChanged.value_or(false)) {
                co_await scheduleDiscoveryWork(run->startedAt, state, run->serverId,
                                               LibrarySyncPlanKind::deltaReconcile, fence);
            }
        }
        // 9. Counts.
        qint64 requests = 0;
        qint64 retries = 0;
        SyncEndpointCounts endpoints;
        // The transport's figures include retries and are preferred. When it saw no traffic, the
        // calls admitted per endpoint are added up: 2 for one label and 3 for another make 5
        // requests, and labels with 0 are left out of the map.
        if (scope.observed()) {
            requests = scope.requests();
            retries = scope.retries();
            for (auto it = scope.endpointRequests().cbegin(); it != scope.endpointRequests().cend(); ++it) {
                endpoints.insert(it.key(), it.value());
            }
        } else {
            for (const QString& label : run->executionPlan.budget.allowedLabels()) {
                const int count = scope.admittedRequests(label);
                if (count > 0) {
                    endpoints.insert(label, count);
                    requests += count;
                }
            }
            retries = state.apiRetries;
        }
        const qint64 bytes = scope.bytes();
        // 10. Status.
        const bool engineDeferred = state.status == LibrarySyncStatus::deferred;
        const bool scanChanged = engineDeferred && state.failureCategory == QStringLiteral("scanChanged");
        LibrarySyncStatus finalStatus = state.status;
        // A success that leaves work behind becomes partial: one album without details is enough,
        // unless incomplete details are all that is left, and so is one entity still to verify.
        // This decides the work status, the streak and the outcome below.
        if (finalStatus == LibrarySyncStatus::succeeded &&
            (((state.pendingHydrationCount.value_or(0) >= 1) && !state.onlyIncompleteAlbumDetails) ||
             state.remainingVerificationCount > 0)) {
            finalStatus = LibrarySyncStatus::partial;
        }
        const bool failed = finalStatus == LibrarySyncStatus::failed;
        const QDateTime at = now();
        // 11. The work item's next status.
        if (item) {
            const bool completed = co_await dao_.isWorkCompleted(item->id, fence);
            if (!completed) {
                // The order matters. A run stopped by its budget is partial too, but it is put
                // back in the queue here and must not reach the branches for partial snapshots,
                // the last of which would count it as a failure.
                if (finalStatus == LibrarySyncStatus::cancelled) {
                    co_await dao_.cancelWork(item->id, at, fence);
                } else if (finalStatus == LibrarySyncStatus::deferred || budgetPartial) {
                    std::optional<QDateTime> notBefore;
                    // Only a scan on the server calls for a wait. Other deferrals are put back
                    // without one and can resume as soon as conditions allow.
                    if (scanChanged) {
                        notBefore = co_await scanRetryAt(run->serverId, item->kind == LibrarySyncWorkKind::fullRepair);
                    }
                    co_await dao_.requeueWork(item->id, notBefore, at, fence);
                } else if (failed) {
                    co_await failWorkItem(*item, QStringLiteral("sync"),
                                          state.failureCategory == QStringLiteral("databaseBusy"), state.nextRetryAt,
                                          fence);
                } else if (finalStatus == LibrarySyncStatus::partial && state.isSettledSnapshot()) {
                    co_await dao_.completeWork(item->id, at, fence);
                } else if (finalStatus == LibrarySyncStatus::partial &&
                           state.candidateStatus == QStringLiteral("awaitingDeletionConfirmation")) {
                    co_await dao_.markWorkAwaitingConfirmation(item->id, at, fence);
                } else if (finalStatus == LibrarySyncStatus::partial) {
                    co_await failWorkItem(*item, QStringLiteral("incompleteSnapshot"), false, std::nullopt, fence);
                } else {
                    co_await dao_.completeWork(item->id, at, fence);
                }
            }
            // From here on the item has its next status. An exception in the later bookkeeping
            // closes the attempt but leaves the item alone.
            run->workClaimed = false;
        }
        // 12. Bookkeeping values.
        const LibrarySyncStateTableData row = co_await dao_.ensureSyncState(run->serverId, fence);
        const qint64 pendingWorkCount = co_await dao_.countPendingWork(run->serverId, fence);
        const QDateTime completedAt = state.completedAt ? *state.completedAt : at;
        const LibrarySyncPlanKind kind = run->plan.kind;
        const bool catalogTarget = run->request.target.kind == LibrarySyncTargetKind::catalog;
        const bool catalogUpdated =
            finalStatus == LibrarySyncStatus::succeeded &&
            (kind == LibrarySyncPlanKind::deltaReconcile || kind == LibrarySyncPlanKind::catalogSnapshot ||
             kind == LibrarySyncPlanKind::fullRepair);
        const bool awaitingDeletion = state.candidateStatus == QStringLiteral("awaitingDeletionConfirmation");
        // A scan-triggered snapshot that ended incomplete, with no budget, settlement or
        // confirmation to explain it. It counts neither as a check nor as a success, so it cannot
        // reset the failure streak or make the library look fresh.
        const bool scanSettledPartial = item && isScanTriggered(item) && finalStatus == LibrarySyncStatus::partial &&
                                        !budgetPartial && !state.isSettledSnapshot() && !awaitingDeletion;
        const bool goodStatus =
            finalStatus == LibrarySyncStatus::succeeded || finalStatus == LibrarySyncStatus::partial;
        // Cancelled, deferred and skipped runs leave the streak as it is, as do runs for a single
        // entity. A failure adds one, and a good result sets it back to 0.
        const bool countsForStreak = catalogTarget && (failed || (goodStatus && !scanSettledPartial));
        const bool countsAsCheck =
            goodStatus && !scanSettledPartial && catalogTarget && kind != LibrarySyncPlanKind::targetedHydration;
        std::optional<QDateTime> auxiliarySyncedAt = row.lastAuxiliarySyncedAt;
        {
            const LibrarySyncWorkKind hydration = LibrarySyncWorkKind::targetedHydration;
            const std::optional<LibrarySyncWorkTableData> starred =
                co_await dao_.findWork(hydration, run->serverId, syncTargetKeyOf(starredTarget()), fence);
            const std::optional<LibrarySyncWorkTableData> headers =
                co_await dao_.findWork(hydration, run->serverId, syncTargetKeyOf(playlistHeadersTarget()), fence);
            // Auxiliary data is as fresh as its older half: with starred items completed at 10:00
            // and playlist headers at 10:20, the time is 10:00. Unless both are completed, the
            // stored time stays.
            if (starred && headers && starred->status == LibrarySyncWorkStatus::completed &&
                headers->status == LibrarySyncWorkStatus::completed) {
                auxiliarySyncedAt = std::min(starred->updatedAt, headers->updatedAt);
            }
        }
        const bool busyFailure = failed && state.failureCategory == QStringLiteral("databaseBusy");
        // Counts this failure in, from the streak for catalog runs and from the item for others.
        // With a stored streak of 2 and a locked database it is 3, so the failure stops being
        // treated as a brief lock.
        const qint64 n = countsForStreak ? row.failureStreak + 1 : (item ? item->attemptCount + 1 : 1);
        const bool busyExhausted = busyFailure && n >= 3;
        std::optional<QDateTime> nextEligibleAt = row.nextEligibleAt;
        // A failure after a streak of 2 stores 3 and waits 60 minutes, which is what opens the
        // breaker in step 7 of run(). A good result clears the time, and a run that does not count
        // leaves it as it was.
        if (countsForStreak) {
            nextEligibleAt = failed ? std::optional<QDateTime>(retryAt(row.failureStreak + 1, state.nextRetryAt,
                                                                       busyFailure))
                                    : std::nullopt;
        }
        // 13.
        {
            LibrarySyncStateTableCompanion change;
            change.serverId = run->serverId;
            // The two times are set separately: a probe that succeeds counts as a check but not as
            // a catalog update, and a cancelled run sets neither.
            if (countsAsCheck) {
                change.lastCheckedAt = std::optional<QDateTime>(completedAt);
            }
            if (catalogUpdated) {
                change.lastCatalogSyncedAt = std::optional<QDateTime>(completedAt);
            }
            change.lastAuxiliarySyncedAt = auxiliarySyncedAt;
            if (countsForStreak) {
                change.failureStreak = failed ? row.failureStreak + 1 : 0;
            }
            change.nextEligibleAt = nextEligibleAt;
            change.lastPlanKind = std::optional<QString>(syncEnumName(kind));
            change.lastPlanReason = std::optional<QString>(run->plan.reason);
            change.lastRunBytes = bytes;
            change.lastRunRequests = requests;
            co_await dao_.upsertSyncState(std::move(change), fence);
        }
        // 14.
        co_await dao_.deleteCompletedWork(completedAt.addDays(-7), fence);
        // 15. The final state.
        LibrarySyncState final = state;
        final.runRequestId = run->requestId;
        final.runAttemptId = attemptId;
        final.status = finalStatus;
        final.planKind = kind;
        final.planReason = run->plan.reason;
        final.pendingWorkCount = pendingWorkCount;
        final.lastRunBytes = bytes;
        final.apiRequests = requests;
        final.apiRetries = retries;
        final.endpointRequests = endpoints;
        final.lastCheckedAt = countsAsCheck ? std::optional<QDateTime>(completedAt) : row.lastCheckedAt;
        final.lastCatalogUpdatedAt = catalogUpdated ? std::optional<QDateTime>(completedAt) : row.lastCatalogSyncedAt;
        final.lastAuxiliarySyncedAt = auxiliarySyncedAt;
        // After the third locked database in a row the user gets a general error instead of
        // another silent retry, and the category below changes from databaseBusy to sync to match.
        if (busyExhausted) {
            final.errorMessage = QStringLiteral("Metadata sync failed.");
        }
        if (failed) {
            final.failureCategory =
                busyExhausted ? QStringLiteral("sync") : state.failureCategory.value_or(QStringLiteral("sync"));
        } else if (finalStatus == LibrarySyncStatus::deferred || budgetPartial) {
            // A scan in progress is reported through scanDeferred instead of as a failure
            // category. Other deferrals keep the limit or cause that stopped them, and results
            // that are neither failed nor deferred carry no category.
            final.failureCategory = scanChanged ? std::nullopt : state.failureCategory;
        } else {
            final.failureCategory.reset();
        }
        final.nextRetryAt = nextEligibleAt;
        // The engine's values win when it reported any. A run that did not touch the candidate,
        // such as a hydration, shows what the state row holds.
        final.candidateGeneration = state.candidateGeneration ? state.candidateGeneration : row.candidateGeneration;
        final.candidateStatus = state.candidateStatus ? state.candidateStatus : storedTextOf(row.candidateStatus);
        final.deletionCandidateCount = row.deletionCandidateCount;
        final.deletionCandidateFingerprint = row.deletionCandidateFingerprint;
        final.carriedForwardEntityCount =
            state.carriedForwardEntityCount >= 1 ? state.carriedForwardEntityCount : row.candidateCarriedForwardCount;
        final.lastApplyDurationMs = state.isSettledSnapshot() ? row.lastApplyDurationMs : state.lastApplyDurationMs;
        final.scanDeferred = scanChanged;
        // The condition covers all three terms joined by the or operators: reported updates, a
        // changed index, or a deferral not caused by a scan. Otherwise a server without index
        // support also counts as possibly having updates.
        final.updatesAvailable = state.updatesAvailable || state.probeIndexChanged.value_or(false) ||
                                         (finalStatus == LibrarySyncStatus::deferred && !scanChanged)
                                     ? true
                                     : state.probeIndexesUnsupported;
        // 16. Discovery debt.
        if (engineState.status == LibrarySyncStatus::succeeded &&
            engineState.probeDiscoveryDebtStreak.value_or(0) >= 2) {
            co_await scheduleDiscoveryWork(run->startedAt, engineState, run->serverId,
                                           LibrarySyncPlanKind::deltaReconcile, fence);
        }
        // 17.
        co_await recorder.finish(final);
        // 18.
        const SyncRunOutcome outcome = classifyOutcome(bytes, engineDeferred, requests, state, finalStatus);
        // No progress callback is passed here; step 20 reports the result after the clean-up, when
        // the bookkeeping is done.
        result = co_await finishWithOutcome(outcome, run->requestId, final, attemptId, completedAt);
        // 19.
        co_await dao_.pruneRunHistory(completedAt.addDays(-90));
        co_await dao_.clearAttemptTelemetry(completedAt.addDays(-7));
    } catch (...) {
        bookkeepingFailure = std::current_exception();
    }
    if (bookkeepingFailure) {
        // Closes the telemetry outside the handler, as closing it has to be awaited, and then
        // passes the error on.
        co_await recorder.close();
        std::rethrow_exception(bookkeepingFailure);
    }
    // 20.
    if (*alive && run->onProgress) {
        run->onProgress(result);
    }
    co_return result;
}

} // namespace tarlo
