/*
 * Builds the coordinator and engine used by sync tests on top of a signed-in server and its
 * database. A sync request goes through the coordinator to the engine, whose phases are replaced
 * by short coroutines that either call a hook set by the test or report success at once. Tests
 * steer a run through member variables for time, network policy and phase bodies, then read the
 * result back from the database tables.
 */
#pragma once

// A coordinator over a real database file whose engine runs stand-in
// phases: no request leaves the process.

#include "library_sync_test_support.h"

#include "database/daos/library_sync_dao.h"
#include "database/daos/server_dao.h"
#include "features/library/data/adaptive_library_sync_coordinator.h"
#include "features/library/data/database_library_sync_engine.h"

namespace tarlo::test {

inline const LibrarySyncRequest kManual = requestOf(SyncRunOrigin::interaction, SyncRunIntent::manualCatalogCheck);
inline const LibrarySyncRequest kTimer = requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck);
inline const LibrarySyncRequest kRepair = requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary);

// The coordinator is given references to the database, engine and repository, and the engine is
// given the api, so each object must outlive those built after it. SetUp and TearDown keep to that
// order.
class CoordinatorFixture : public SignedInServerFixture {
protected:
    using CatalogBody = LibrarySyncPhases::CatalogBody;

    void SetUp() override
    {
        SignedInServerFixture::SetUp();
        signInServer();
        // A catalogue is known, so a manual check is a delta reconcile.
        runTask(ServerDao(*db_).setLastSynced(now_.addDays(-1)));
        // The supplier returns a null client, so there is no client through which a phase could
        // send a request.
        api_ = std::make_unique<SubsonicLibrarySyncApi>([] { return std::shared_ptr<SubsonicApiClient>(); });
        // Every catalogue body goes through the one hook a test sets.
        CatalogBody forward = [this](DatabaseLibrarySyncEngine& engine,
                                     CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
            ++catalogRuns_;
            if (!catalogBody_) {
                // Without a hook the pass returns the state it was given, unchanged.
                co_return context.state;
            }
            co_return co_await catalogBody_(engine, context);
        };
        LibrarySyncPhases phases;
        phases.indexesPhase = forward;
        phases.candidateScan = forward;
        // Reports completion straight away and copies the plan kind, so the returned state still
        // shows which plan was run.
        LibrarySyncPhases::TrackedRun settled = [](DatabaseLibrarySyncEngine&, const SyncExecutionPlan& plan,
                                                   SyncProgressCallback, SyncRunHandles) -> QCoro::Task<LibrarySyncState> {
            LibrarySyncState state;
            state.status = LibrarySyncStatus::succeeded;
            state.stage = LibrarySyncStage::completed;
            state.planKind = plan.kind;
            co_return state;
        };
        phases.starred = settled;
        phases.playlistHeaders = settled;
        phases.probe = settled;
        // A targeted artist sync goes to the hook a test sets.
        phases.artist = [this](DatabaseLibrarySyncEngine& engine, const SyncExecutionPlan& plan,
                               SyncProgressCallback progress, SyncRunHandles handles) -> QCoro::Task<LibrarySyncState> {
            // Counted before the hook is called, so a run whose hook throws is included. The hook
            // receives only the plan; progress and handles are not passed on.
            ++artistRuns_;
            if (artistBody_) {
                co_return co_await artistBody_(plan);
            }
            LibrarySyncState state;
            state.status = LibrarySyncStatus::succeeded;
            state.stage = LibrarySyncStage::completed;
            state.planKind = plan.kind;
            co_return state;
        };
        engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, LibrarySyncEngineOptions{},
                                                              phases);
        coordinator_ = makeCoordinator();
    }

    void TearDown() override
    {
        // The coordinator goes first because it refers to the engine, which in turn refers to the
        // api. The base class is torn down last, after the users of its database are gone.
        replaceCoordinator(nullptr);
        engine_.reset();
        api_.reset();
        SignedInServerFixture::TearDown();
    }

    // The old coordinator is shut down first: nothing it started may run on.
    void replaceCoordinator(std::unique_ptr<AdaptiveLibrarySyncCoordinator> next)
    {
        if (coordinator_) {
            runTask(coordinator_->shutdown());
        }
        coordinator_ = std::move(next);
    }

    std::unique_ptr<AdaptiveLibrarySyncCoordinator> makeCoordinator(SyncLeaseOwnerKind ownerKind = SyncLeaseOwnerKind::foreground)
    {
        AdaptiveLibrarySyncCoordinatorOptions options;
        options.executionOwnerKind = ownerKind;
        // The policy and the clock are read through this on each call, so a test can change
        // policy_ or now_ after construction. The heartbeat interval is copied, so it must be set
        // before makeCoordinator is called.
        options.readPolicy = [this] {
            // The callback runs before policy_ is returned, so a change it makes already applies
            // to this read.
            if (onPolicyRead_) {
                onPolicyRead_();
            }
            return policy_;
        };
        options.clock = [this] { return now_; };
        // Three retries of 1 ms each let a test go through all the bookkeeping delays in a few
        // milliseconds.
        options.bookkeepingRetryDelays = {std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                                          std::chrono::milliseconds(1)};
        options.heartbeatInterval = heartbeatInterval_;
        return std::make_unique<AdaptiveLibrarySyncCoordinator>(*db_, *engine_, *repository_, options);
    }

    LibrarySyncState sync(const LibrarySyncRequest& request) { return runTask(coordinator_->sync(request)); }

    qint64 count(const QString& sql) { return scalar(sql).toLongLong(); }
    qint64 outcomes() { return count(QStringLiteral("SELECT count(*) FROM library_sync_run_outcome")); }
    // "kind|reason" of the request's outcome, by value name.
    QString outcomeOf(qint64 requestId)
    {
        // Both columns hold enum indexes, joined by SQL into text such as "2|0". Each side is
        // turned into a number and then into its value name. A request without an outcome row
        // gives "none".
        const QVariant value = scalar(QStringLiteral("SELECT outcome_kind || '|' || safe_reason FROM "
                                                     "library_sync_run_outcome WHERE request_id = %1")
                                          .arg(requestId));
        if (!value.isValid()) {
            return QStringLiteral("none");
        }
        const QStringList parts = value.toString().split(QLatin1Char('|'));
        return syncEnumName(syncEnumFromIndex<SyncRunOutcomeKind>(parts[0].toLongLong())) + QLatin1Char('|') +
               syncEnumName(syncEnumFromIndex<SyncSafeReason>(parts[1].toLongLong()));
    }
    LibrarySyncStateTableData stateRow() { return runTask(LibrarySyncDao(*db_).ensureSyncState(serverId_)); }
    // Work that belongs to no particular entity is looked up with an empty entity_id, which is
    // what the default argument produces. The result is an empty string if no row matches.
    QString workStatus(const QString& kind, const QString& entity = {})
    {
        return scalar(QStringLiteral("SELECT status FROM library_sync_work WHERE kind = '%1' AND entity_id = '%2'")
                          .arg(kind, entity))
            .toString();
    }
    // Takes the lease under another owner name, so that the coordinator finds it occupied. The
    // time comes from the system clock, so moving now_ does not change it. ASSERT_TRUE requires
    // the void return type.
    void takeLeaseElsewhere(SyncLeaseOwnerKind kind = SyncLeaseOwnerKind::foreground)
    {
        ASSERT_TRUE(runTask(LibrarySyncDao(*db_).acquireExecutionLease(serverId_, QStringLiteral("elsewhere"), kind,
                                                                       QDateTime::currentDateTime())));
    }

    // Sampled once when the fixture is created; the coordinator's clock then stands still until a
    // test moves it.
    QDateTime now_ = QDateTime::currentDateTime();
    SyncNetworkPolicy policy_ = wifi();
    std::chrono::milliseconds heartbeatInterval_ = std::chrono::seconds(60);
    std::function<void()> onPolicyRead_;
    CatalogBody catalogBody_;
    int catalogRuns_ = 0;
    std::function<QCoro::Task<LibrarySyncState>(const SyncExecutionPlan&)> artistBody_;
    int artistRuns_ = 0;
    // Members are destroyed in reverse order, so the coordinator, engine and api would still go in
    // the right sequence if TearDown had not released them.
    std::unique_ptr<SubsonicLibrarySyncApi> api_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
    std::unique_ptr<AdaptiveLibrarySyncCoordinator> coordinator_;
};

} // namespace tarlo::test
