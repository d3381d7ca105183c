#pragma once

#include "common/tracked_tasks.h"
#include "database/daos/library_sync_dao.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/domain/library_sync_plan.h"
#include "features/library/domain/library_sync_planner.h"
#include "features/library/domain/library_sync_state.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class ServerConfigRepository;
class TarloDatabase;

struct AdaptiveLibrarySyncCoordinatorOptions {
    // foreground or androidWorker; signout is refused.
    SyncLeaseOwnerKind executionOwnerKind = SyncLeaseOwnerKind::foreground;
    bool isBackgroundExecution = false;
    std::function<bool()> isPlaybackActive;
    std::function<bool()> isForeground;
    std::function<SyncNetworkPolicy()> readPolicy;
    std::chrono::seconds staleInterval{std::chrono::hours(6)};
    // Local now; tests move it.
    std::function<QDateTime()> clock;
    std::chrono::milliseconds heartbeatInterval{std::chrono::seconds(60)};
    std::array<std::chrono::milliseconds, 3> bookkeepingRetryDelays{std::chrono::seconds(2), std::chrono::seconds(5),
                                                                    std::chrono::seconds(10)};
};

// What the library sync engine interface offers the controller; the
// coordinator is the one implementation.
class LibrarySyncEngine {
public:
    virtual ~LibrarySyncEngine() = default;
    virtual QCoro::Task<LibrarySyncState> sync(LibrarySyncRequest request, SyncProgressCallback onProgress = {},
                                               QSet<QString> priorityAlbumIds = {}) = 0;
};

// Turns each sync request into at most one guarded run: the active server,
// mobile-data consent, the once-per-process server preparation, the endpoint
// circuit breaker, planning and the work ledger, the network gate and single
// flight, then execution under the server's execution lease with its
// bookkeeping. Every request ends in a state; most exits record an outcome.
// Runs on the UI event loop.
class AdaptiveLibrarySyncCoordinator : public LibrarySyncEngine {
public:
    AdaptiveLibrarySyncCoordinator(TarloDatabase& database, DatabaseLibrarySyncEngine& engine,
                                   ServerConfigRepository& serverConfigRepository,
                                   AdaptiveLibrarySyncCoordinatorOptions options = {});
    ~AdaptiveLibrarySyncCoordinator() override;

    QCoro::Task<LibrarySyncState> sync(LibrarySyncRequest request, SyncProgressCallback onProgress = {},
                                       QSet<QString> priorityAlbumIds = {}) override;
    void cancel();
    QCoro::Task<void> shutdown();
    void forgetMobileConsent(std::optional<qint64> serverId = std::nullopt);
    void rememberMobileConsent(bool granted, qint64 serverId);

    // ---- retry timing, breaker, consent, outcomes ----
    QDateTime failureBackoff(qint64 failures) const;
    QDateTime retryAt(qint64 failures, const std::optional<QDateTime>& hint, bool busy) const;
    QCoro::Task<qint64> readScanDeferralStreak(qint64 serverId);
    QCoro::Task<QDateTime> scanRetryAt(qint64 serverId, bool fullRepair);
    LibrarySyncState leaseBusyState() const;
    // The request to use and whether it may run.
    std::pair<LibrarySyncRequest, bool> applyMobileConsent(const LibrarySyncRequest& request, qint64 serverId,
                                                           const SyncNetworkPolicy& policy) const;
    SyncSafeReason safeReasonForPlan(const LibrarySyncPlan& plan, const SyncNetworkPolicy& policy) const;
    SyncRunOutcome classifyOutcome(qint64 bytes, bool engineDeferred, qint64 requests,
                                   const LibrarySyncState& engineState, LibrarySyncStatus finalStatus) const;

    // ---- planning ----
    std::optional<LibrarySyncWorkTableData> selectResumableWork(const QList<LibrarySyncWorkTableData>& due,
                                                                const SyncNetworkPolicy& policy,
                                                                const LibrarySyncRequest& request, bool checkDue,
                                                                bool awaitingDeletion) const;
    std::optional<LibrarySyncPlan> resumePlanFor(const LibrarySyncWorkTableData& item,
                                                 const SyncNetworkPolicy& policy,
                                                 const LibrarySyncRequest& request) const;
    static QString workClassFor(const LibrarySyncRequest& request, const LibrarySyncPlan& plan);
    static std::optional<QString> checkpointForRequest(const LibrarySyncRequest& request);
    static bool isScanTriggered(const std::optional<LibrarySyncWorkTableData>& item);
    bool networkPermitsPlan(const QString& workClass, const SyncNetworkPolicy& policy,
                            const LibrarySyncRequest& request, LibrarySyncPlanKind kind, bool scanTriggered) const;
    static SyncCapabilityMode capabilityModeOf(const std::optional<QString>& capabilities);

    // ---- execution lease ----
    // The body runs with the lease's write fence; onUnavailable answers when
    // the lease is held elsewhere (busy: the database was locked).
    template <typename T>
    QCoro::Task<T> withSyncExecutionLease(qint64 serverId, std::function<QCoro::Task<T>(ScopePtr)> body,
                                          std::function<QCoro::Task<T>(bool busy)> onUnavailable,
                                          bool heartbeat = false);
    // Tries the action again after each bookkeeping delay until it works.
    QCoro::Task<void> retryBookkeeping(QString description, std::function<QCoro::Task<void>()> action);

    qint64 generation() const { return generation_; }
    bool isRunInFlight() const { return inFlightRun_.has_value(); }

private:
    struct RunPlan;
    QDateTime now() const;
    LibrarySyncState settledState() const;
    QCoro::Task<LibrarySyncState> run(LibrarySyncRequest request, SyncProgressCallback onProgress,
                                      QSet<QString> priorityAlbumIds);
    QCoro::Task<bool> prepareServer(const ServerConfigModel& server, LibrarySyncStateTableData row, ScopePtr fence);
    QCoro::Task<LibrarySyncState> finishWithOutcome(SyncRunOutcome outcome, qint64 requestId, LibrarySyncState state,
                                                    std::optional<qint64> attemptId = std::nullopt,
                                                    std::optional<QDateTime> at = std::nullopt,
                                                    SyncProgressCallback onProgress = {});
    QCoro::Task<LibrarySyncState> executeWithLease(std::shared_ptr<RunPlan> run);
    QCoro::Task<LibrarySyncState> executeBody(std::shared_ptr<RunPlan> run, ScopePtr fence);
    QCoro::Task<LibrarySyncState> leaseHeld(std::shared_ptr<RunPlan> run, bool busy);
    QCoro::Task<LibrarySyncState> handleLeaseLoss(std::shared_ptr<RunPlan> run);
    // Says who holds the lease a run could not take; never fails.
    QCoro::Task<void> logLeaseHolder(qint64 serverId);
    QCoro::Task<void> failWorkItem(const LibrarySyncWorkTableData& item, QString errorType, bool busy,
                                   std::optional<QDateTime> hint, ScopePtr scope);
    QCoro::Task<void> closeInterruptedAttempt(qint64 requestId, qint64 attemptId, std::exception_ptr error);
    QCoro::Task<void> requeueInterruptedWork(qint64 serverId);
    QCoro::Task<void> scheduleDiscoveryWork(QDateTime at, LibrarySyncState state, qint64 serverId,
                                            LibrarySyncPlanKind kind, ScopePtr scope);

    TarloDatabase& database_;
    DatabaseLibrarySyncEngine& engine_;
    ServerConfigRepository& serverConfigRepository_;
    AdaptiveLibrarySyncCoordinatorOptions options_;
    LibrarySyncPlanner planner_;
    LibrarySyncDao dao_;

    qint64 generation_ = 0;
    QSet<qint64> preparedServers_;
    std::optional<Completer<LibrarySyncState>> inFlightRun_;
    std::optional<Completer<bool>> inFlightFollowUp_;
    std::optional<qint64> mobileConsentServerId_;
    bool mobileConsentGranted_ = false;
    // Every sync call in progress and every task started on the side;
    // shutdown waits for all of them.
    TrackedTasks tasks_;
    // Cleared on destruction, so heartbeat ticks and retries of a gone
    // coordinator stop.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
