// One coordinator run against supysonic: the request, attempt, outcome, work
// item and state row it leaves agree with each other and with the traffic.

#include "../server/server_repository_fixture.h"

#include "api/support/server_test_support.h"

#include "database/daos/library_sync_dao.h"
#include "features/library/data/adaptive_library_sync_coordinator.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "support/supysonic_server.h"

namespace tarlo {
namespace {

using test::runTask;

// Owns the chain client, api, engine, coordinator, in which the later objects hold references to
// earlier ones. Each test builds it in that order, since the options and phases differ from test
// to test.
class CoordinatorServerTest : public test::ServerRepositoryFixture {
protected:
    void TearDown() override
    {
        // Shutdown is awaited while the engine and database still exist, so follow-up work cannot
        // outlive them. The check covers a skipped test, which ends before a coordinator is made.
        if (coordinator_) {
            runTask(coordinator_->shutdown());
        }
        // Released from the user down to what it uses; the base TearDown comes last because engine
        // and coordinator refer to the database and repository it provides.
        coordinator_.reset();
        engine_.reset();
        api_.reset();
        client_.reset();
        test::ServerRepositoryFixture::TearDown();
    }

    // Reads the first value of any query as an integer, so it serves for plain columns such as
    // request_count as well as for counts. A null reads as 0.
    qint64 count(const QString& sql) { return scalar(sql).toLongLong(); }

    std::shared_ptr<SubsonicApiClient> client_;
    std::unique_ptr<SubsonicLibrarySyncApi> api_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
    std::unique_ptr<AdaptiveLibrarySyncCoordinator> coordinator_;
};

TEST_F(CoordinatorServerTest, AManualCheckLeavesItsRowsInStep)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    if (!server) {
        // Skipping returns from the test body at once, so nothing below needs to deal with a
        // missing server.
        GTEST_SKIP() << "supysonic is not running";
    }
    ServerConfigModel model;
    model.url = server->baseUrl().toString();
    model.username = server->username();
    model.password = server->password();
    model.apiVersion = QStringLiteral("1.10.2");
    // The saved model and the auth config below must agree on credentials, API version and legacy
    // mode, because the client is built from the latter and not from the saved row.
    model.useLegacyAuth = true;
    runTask(repository_->save(model));
    // Registered before the client exists, since legacy Subsonic authentication puts the password
    // itself into the request parameters.
    test::CapturedLog::instance().addSecret(server->password());
    // Read after the save, which is what creates the server row. The id is needed at the end to
    // find the state row and the lease.
    const qint64 serverId = row()->id;
    runTask(ServerDao(*db_).setLastSynced(QDateTime::currentDateTime().addDays(-1))); // a delta check
    const SubsonicAuthConfig auth{server->username(), server->password(), QStringLiteral("1.10.2"),
                                  SubsonicAuthType::legacyPassword};
    client_ = std::make_shared<SubsonicApiClient>(auth, server->baseUrl().toString(), test::capturedOptions());
    // The api asks for the client through a callback, so it sees whatever client_ holds at the
    // time of the call.
    api_ = std::make_unique<SubsonicLibrarySyncApi>([this] { return client_; });

    // The catalogue pass asks the server for its index once.
    LibrarySyncPhases phases;
    phases.indexesPhase = [](DatabaseLibrarySyncEngine& engine,
                             CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        // The scope comes from the run's own handles, which ties the request to this run.
        SyncRequestScope* scope = context.metrics.handles.requestScope;
        // Going through budgetedRequest with the endpoint's name is what makes the request show up
        // in apiRequests and endpointRequests; a direct call to the api would leave the figures
        // checked below without it. The lambda may capture engine by reference because it is
        // awaited right here.
        co_await engine.budgetedRequest<Indexes>(context.metrics, QStringLiteral("getIndexes"), [&engine, scope] {
            return engine.api().getIndexes(scope, std::nullopt, false);
        });
        co_return context.state;
    };
    // Both phases ask for the index, so the test does not depend on which one the plan picks. The
    // count of exactly 1 further down also shows that they did not both run.
    phases.candidateScan = phases.indexesPhase;
    // The auxiliary follow-ups after the check settle at once.
    LibrarySyncPhases::TrackedRun settled = [](DatabaseLibrarySyncEngine&, const SyncExecutionPlan& plan,
                                               SyncProgressCallback, SyncRunHandles) -> QCoro::Task<LibrarySyncState> {
        // Reports a finished run under the kind of plan it was given, without sending a request.
        // The traffic of the whole test is therefore the index request of the main check.
        LibrarySyncState done;
        done.status = LibrarySyncStatus::succeeded;
        done.stage = LibrarySyncStage::completed;
        done.planKind = plan.kind;
        co_return done;
    };
    phases.starred = settled;
    phases.playlistHeaders = settled;
    phases.probe = settled;
    LibrarySyncEngineOptions engineOptions;
    engineOptions.readPolicy = [] { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi); };
    engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, engineOptions, phases);
    AdaptiveLibrarySyncCoordinatorOptions options;
    // Engine and coordinator get the same policy, so the plan chosen by one fits the limits
    // applied by the other.
    options.readPolicy = engineOptions.readPolicy;
    coordinator_ = std::make_unique<AdaptiveLibrarySyncCoordinator>(*db_, *engine_, *repository_, options);

    LibrarySyncRequest request;
    request.origin = SyncRunOrigin::interaction;
    request.intent = SyncRunIntent::manualCatalogCheck;
    const LibrarySyncState state = runTask(coordinator_->sync(request));

    ASSERT_EQ(state.status, LibrarySyncStatus::succeeded) << state.errorMessage.value_or(QString()).toStdString();
    // Follows from the last sync time set to yesterday above: a server already synced once gets a
    // delta plan.
    EXPECT_EQ(state.planKind, LibrarySyncPlanKind::deltaReconcile);
    EXPECT_GE(state.apiRequests, 1);
    EXPECT_EQ(state.endpointRequests.value(QStringLiteral("getIndexes")), 1);
    // Both ids are dereferenced below to build the queries, so the test must stop here if either
    // is missing.
    ASSERT_TRUE(state.runRequestId && state.runAttemptId);
    const QString request_id = QString::number(*state.runRequestId);
    // The check and its follow-ups: every request closed with exactly one
    // outcome; the check's attempt closed and named by its outcome, with the
    // run's request count.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_request WHERE status <> 2")), 0);
    // Counts the offenders, meaning requests with no outcome or with several, so 0 is the good
    // result. An empty table would give 0 as well; the attempt query below rules that out by
    // demanding a row for this request.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_request r WHERE (SELECT count(*) FROM "
                                   "library_sync_run_outcome o WHERE o.request_id = r.id) <> 1")),
              0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_attempt WHERE request_id = %1 AND "
                                   "completed_at IS NOT NULL AND id = %2")
                        .arg(request_id)
                        .arg(*state.runAttemptId)),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_attempt WHERE completed_at IS NULL")), 0);
    // All four conditions must hold on one row, which ties the stored outcome to the returned
    // state: same request, same attempt, completed, and the same number of requests. syncEnumIndex
    // turns the enum into the integer that the column stores.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_outcome WHERE request_id = %1 AND "
                                   "attempt_id = %2 AND outcome_kind = %3 AND request_count = %4")
                        .arg(request_id)
                        .arg(*state.runAttemptId)
                        .arg(syncEnumIndex(SyncRunOutcomeKind::completed))
                        .arg(state.apiRequests)),
              1);
    // The work item of the plan is done; nothing is left pending.
    EXPECT_EQ(scalar(QStringLiteral("SELECT status FROM library_sync_work WHERE kind = 'deltaReconcile'")).toString(),
              QStringLiteral("completed"));
    EXPECT_EQ(state.pendingWorkCount, 0);
    // The state row agrees (the follow-ups wrote the last run's figures), the
    // lease is given back and nothing was lost.
    const LibrarySyncStateTableData stateRow = runTask(LibrarySyncDao(*db_).ensureSyncState(serverId));
    EXPECT_EQ(stateRow.failureStreak, 0);
    ASSERT_TRUE(stateRow.lastCheckedAt && state.lastCheckedAt);
    // Compared in whole seconds, so a difference in milliseconds between the stored and the
    // returned time does not matter.
    EXPECT_EQ(stateRow.lastCheckedAt->toSecsSinceEpoch(), state.lastCheckedAt->toSecsSinceEpoch());
    // A lease left behind would show here as a value. No lease and an empty ledger mean the run
    // has let go of what it held.
    EXPECT_FALSE(runTask(LibrarySyncDao(*db_).getExecutionLease(serverId)).has_value());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_operation_ledger")), 0);
}

TEST_F(CoordinatorServerTest, TheComposedPhasesMirrorTheLibraryAndCheckItAgain)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    ServerConfigModel model;
    model.url = server->baseUrl().toString();
    model.username = server->username();
    model.password = server->password();
    model.apiVersion = QStringLiteral("1.10.2");
    model.useLegacyAuth = true;
    // Unlike the test before, no last sync time is set after the save, so the first run meets a
    // server that has not been synced yet.
    runTask(repository_->save(model));
    test::CapturedLog::instance().addSecret(server->password());
    const SubsonicAuthConfig auth{server->username(), server->password(), QStringLiteral("1.10.2"),
                                  SubsonicAuthType::legacyPassword};
    client_ = std::make_shared<SubsonicApiClient>(auth, server->baseUrl().toString(), test::capturedOptions());
    api_ = std::make_unique<SubsonicLibrarySyncApi>([this] { return client_; });
    LibrarySyncEngineOptions engineOptions;
    engineOptions.readPolicy = [] { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi); };
    engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, engineOptions,
                                                          libraryCatalogPhases());
    AdaptiveLibrarySyncCoordinatorOptions options;
    options.readPolicy = engineOptions.readPolicy;
    coordinator_ = std::make_unique<AdaptiveLibrarySyncCoordinator>(*db_, *engine_, *repository_, options);

    LibrarySyncRequest request;
    request.origin = SyncRunOrigin::interaction;
    request.intent = SyncRunIntent::manualCatalogCheck;
    const LibrarySyncState first = runTask(coordinator_->sync(request));
    // A partial run is accepted too, but the row counts below still demand that albums and songs
    // have arrived.
    ASSERT_TRUE(first.status == LibrarySyncStatus::succeeded || first.status == LibrarySyncStatus::partial)
        << first.errorMessage.value_or(QString()).toStdString();
    // Kept as the baseline for the second run. The server's library does not change in between, so
    // equal counts mean that the repeat neither doubled an album nor dropped one.
    const qint64 albums = count(QStringLiteral("SELECT count(*) FROM albums"));
    EXPECT_GT(albums, 0);
    EXPECT_GT(count(QStringLiteral("SELECT count(*) FROM songs")), 0);

    // The same library checked again: still succeeds, nothing lost.
    const LibrarySyncState second = runTask(coordinator_->sync(request));
    // The same request object is sent again, this time over a filled database.
    EXPECT_TRUE(second.status == LibrarySyncStatus::succeeded || second.status == LibrarySyncStatus::partial)
        << second.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM albums")), albums);
}

// A manual check on mobile data is a probe whose budget holds its one index
// request: it ends as done, not paused at its limit, and leaves the scan
// status unread.
TEST_F(CoordinatorServerTest, AOneRequestProbeEndsDoneWithinItsBudget)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    ServerConfigModel model;
    model.url = server->baseUrl().toString();
    model.username = server->username();
    model.password = server->password();
    model.apiVersion = QStringLiteral("1.10.2");
    model.useLegacyAuth = true;
    runTask(repository_->save(model));
    test::CapturedLog::instance().addSecret(server->password());
    const SubsonicAuthConfig auth{server->username(), server->password(), QStringLiteral("1.10.2"),
                                  SubsonicAuthType::legacyPassword};
    client_ = std::make_shared<SubsonicApiClient>(auth, server->baseUrl().toString(), test::capturedOptions());
    api_ = std::make_unique<SubsonicLibrarySyncApi>([this] { return client_; });
    // Shared through a pointer so that the network type can change after engine and coordinator
    // are built. Replacing the pointed-to value reaches both, while a policy captured by value
    // would stay on wifi.
    auto policy = std::make_shared<SyncNetworkPolicy>(SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi));
    LibrarySyncEngineOptions engineOptions;
    // Returns a copy of the current policy on each call, so a change takes effect the next time
    // the policy is read.
    engineOptions.readPolicy = [policy] { return *policy; };
    engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, engineOptions,
                                                          libraryCatalogPhases());
    AdaptiveLibrarySyncCoordinatorOptions options;
    // Copying the function copies the pointer inside it and not the policy, so both readers keep
    // looking at one object.
    options.readPolicy = engineOptions.readPolicy;
    coordinator_ = std::make_unique<AdaptiveLibrarySyncCoordinator>(*db_, *engine_, *repository_, options);
    LibrarySyncRequest request;
    request.origin = SyncRunOrigin::interaction;
    request.intent = SyncRunIntent::manualCatalogCheck;
    const LibrarySyncState first = runTask(coordinator_->sync(request));
    // The wifi run has to succeed in full, as the probe is meant to check a library that is
    // already mirrored.
    ASSERT_EQ(first.status, LibrarySyncStatus::succeeded) << first.errorMessage.value_or(QString()).toStdString();

    *policy = SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::cellular);
    // The request is the same as before; the switch to cellular alone turns the plan from a
    // catalogue run into a probe.
    const LibrarySyncState probe = runTask(coordinator_->sync(request));
    EXPECT_EQ(probe.planKind, LibrarySyncPlanKind::probe);
    EXPECT_EQ(probe.status, LibrarySyncStatus::succeeded) << probe.failureCategory.value_or(QString()).toStdString();
    // Checked apart from the status, because a run stopped at its limit would name a reason here.
    EXPECT_FALSE(probe.failureCategory.has_value());
    EXPECT_EQ(probe.endpointRequests.value(QStringLiteral("getIndexes")), 1);
    // Asks whether the key is there at all, so an entry with a count of 0 would fail too.
    EXPECT_FALSE(probe.endpointRequests.contains(QStringLiteral("getScanStatus")));
    ASSERT_TRUE(probe.runRequestId.has_value());
    // Reads the stored figure through count(). A value of 1 matches the single getIndexes above,
    // so the saved outcome holds no request beyond it.
    EXPECT_EQ(count(QStringLiteral("SELECT request_count FROM library_sync_run_outcome WHERE request_id = %1")
                        .arg(*probe.runRequestId)),
              1);
}

} // namespace
} // namespace tarlo
