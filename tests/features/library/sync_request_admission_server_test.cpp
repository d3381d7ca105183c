// The engine's budgeted request and the sync API wrapper: admission into the
// run's request scope, counting, the client retry after a replaced client,
// the network checkpoint and the end of tracked runs.

#include "library_sync_test_support.h"

#include "api/support/server_test_support.h"
#include "features/library/data/album_hydration_progress.h"
#include "features/library/data/database_library_sync_engine.h"
#include "support/loopback_http_server.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// The password is registered with the captured log before the client that uses it is built.
std::shared_ptr<SubsonicApiClient> clientFor(const QUrl& url)
{
    SubsonicAuthConfig auth{QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("1.16.1"),
                            SubsonicAuthType::token};
    test::CapturedLog::instance().addSecret(QStringLiteral("p"));
    return std::make_shared<SubsonicApiClient>(auth, url.toString(), test::capturedOptions());
}

// Nothing listens on this port, so a request to it ends in a connection failure without needing a
// server.
QUrl closedAddress()
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort()));
}

// Admits three endpoints by name. The byte and time limits (1 GiB, 60 s) are far above what these
// tests use, so a refusal comes from the request budget, the endpoint list or a budget the test
// sets itself.
SyncRequestScopeOptions scopeOptions(int requestBudget, int concurrency = 6)
{
    SyncRequestScopeOptions options;
    options.allowedEndpoints = {QStringLiteral("getAlbum"), QStringLiteral("getNewestAlbumList2"),
                                QStringLiteral("getIndexes")};
    options.requestBudget = requestBudget;
    options.maxConcurrentRequests = concurrency;
    options.byteBudget = 1 << 30;
    options.timeBudget = std::chrono::seconds(60);
    return options;
}

// The timer lives in the coroutine frame, so it survives the suspension; co_await resumes when it
// fires.
QCoro::Task<int> pause(int ms, int value)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    co_return value;
}

// Builds an engine whose catalog pass is replaced by a bare network check, so a run's outcome
// depends on the policy and the plan and not on server data. The API wrapper and the engine read
// client_ and policy_ through lambdas, so a test can assign either after SetUp and the next call
// sees the new value.
class SyncAdmissionTest : public test::SignedInServerFixture {
protected:
    void SetUp() override
    {
        test::SignedInServerFixture::SetUp();
        api_ = std::make_unique<SubsonicLibrarySyncApi>([this] { return client_; });
        LibrarySyncEngineOptions options;
        options.readPolicy = [this] { return policy_; };
        LibrarySyncPhases phases;
        // A refused checkpoint leaves this phase by exception; an allowed one returns the state
        // unchanged, with no request sent.
        phases.indexesPhase = [this](DatabaseLibrarySyncEngine& engine,
                                     CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
            engine.ensureNetworkAllowed(context.metrics);
            co_return context.state;
        };
        engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, options, phases);
    }
    void TearDown() override
    {
        // The engine was built on *api_, *db_ and *repository_, so it goes first, and the base
        // fixture tears down its own members last.
        engine_.reset();
        api_.reset();
        client_.reset();
        test::SignedInServerFixture::TearDown();
    }

    // A budgeted request whose call only waits; the outcome in text.
    QCoro::Task<QString> request(SyncRunMetrics& metrics, QString label, std::function<QCoro::Task<int>()> call)
    {
        // label and call are taken by value and so live in the coroutine frame; metrics is a
        // reference and must outlive the task. Handlers are tried in order, so a limit or a
        // cancellation gets its own text before the general handler falls back to the message,
        // such as "down".
        try {
            co_await engine_->budgetedRequest<int>(metrics, label, std::move(call));
            co_return QStringLiteral("ok");
        } catch (const SubsonicSyncLimitException& limit) {
            co_return limit.limitKind();
        } catch (const SyncCancelledException&) {
            co_return QStringLiteral("cancelled");
        } catch (const std::exception& error) {
            co_return QString::fromUtf8(error.what());
        }
    }

    // The call suspends for 1 ms, so the request really stays open across the event loop instead
    // of finishing on the spot.
    std::function<QCoro::Task<int>()> quick() { return [] { return pause(1, 1); }; }

    SyncNetworkPolicy policy_ = SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi);
    std::shared_ptr<SubsonicApiClient> client_;
    std::unique_ptr<SubsonicLibrarySyncApi> api_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
};

TEST_F(SyncAdmissionTest, OneAtATimeRunsInIssueOrder)
{
    SyncRequestScope scope(scopeOptions(10, 1));
    SyncRunMetrics metrics;
    metrics.handles.requestScope = &scope;
    QStringList order;
    int inFlight = 0;
    int maxInFlight = 0;
    // The returned lambda is a coroutine whose captures live in the closure, not in the coroutine
    // frame, so the std::function holding it must outlive the running call.
    auto call = [&](const QString& name, int ms) {
        return [&, name, ms]() -> QCoro::Task<int> {
            order.append(name + QStringLiteral("+"));
            maxInFlight = std::max(maxInFlight, ++inFlight);
            co_await pause(ms, 0);
            --inFlight;
            order.append(name + QStringLiteral("-"));
            co_return 0;
        };
    };
    auto all = [&]() -> QCoro::Task<int> {
        // A QCoro task starts when it is created, so all three requests compete before the first
        // is awaited. With no limit, b and c (5 ms) would end before a (30 ms); the expected order
        // shows that they waited.
        auto a = request(metrics, QStringLiteral("getAlbum"), call(QStringLiteral("a"), 30));
        auto b = request(metrics, QStringLiteral("getAlbum"), call(QStringLiteral("b"), 5));
        auto c = request(metrics, QStringLiteral("getAlbum"), call(QStringLiteral("c"), 5));
        co_await std::move(a);
        co_await std::move(b);
        co_await std::move(c);
        co_return 0;
    };
    runTask(all());
    EXPECT_EQ(order, (QStringList{"a+", "a-", "b+", "b-", "c+", "c-"}));
    EXPECT_EQ(maxInFlight, 1);
    EXPECT_EQ(scope.admittedInFlight(), 0);
    EXPECT_EQ(metrics.apiRequests, 3);
}

TEST_F(SyncAdmissionTest, BudgetsRefuseInTheirOrder)
{
    {
        // The third admitted request fails even after two failures, and so does every later one.
        SyncRequestScope scope(scopeOptions(2));
        SyncRunMetrics metrics;
        metrics.handles.requestScope = &scope;
        auto failing = []() -> QCoro::Task<int> {
            throw SubsonicConnectionException(QStringLiteral("down"));
            // Never reached, but a co_return is what makes the lambda a coroutine. Without it the
            // exception would leave the call itself instead of arriving through the task.
            co_return 0;
        };
        EXPECT_EQ(runTask(request(metrics, QStringLiteral("getIndexes"), failing)), QStringLiteral("down"));
        EXPECT_EQ(runTask(request(metrics, QStringLiteral("getAlbum"), failing)), QStringLiteral("down"));
        EXPECT_EQ(runTask(request(metrics, QStringLiteral("getIndexes"), quick())), QStringLiteral("requestBudget"));
        EXPECT_EQ(runTask(request(metrics, QStringLiteral("getAlbum"), quick())), QStringLiteral("requestBudget"));
        // Two calls that failed and two that were refused: a budget refusal counts as a failure as
        // well.
        EXPECT_EQ(metrics.apiFailures, 4);
        EXPECT_EQ(scope.admittedInFlight(), 0);
    }
    {
        SyncRequestScopeOptions options = scopeOptions(10);
        // The second list request is refused with just one of the ten requests spent, so it is the
        // page budget that stops it.
        options.pageBudget = 1;
        SyncRequestScope scope(options);
        SyncRunMetrics metrics;
        metrics.handles.requestScope = &scope;
        EXPECT_EQ(runTask(request(metrics, QStringLiteral("getNewestAlbumList2"), quick())), QStringLiteral("ok"));
        EXPECT_EQ(runTask(request(metrics, QStringLiteral("getNewestAlbumList2"), quick())),
                  QStringLiteral("pageBudget"));
    }
    {
        SyncRequestScope scope(scopeOptions(3)); // page budget 0: only the request budget limits pages
        SyncRunMetrics metrics;
        metrics.handles.requestScope = &scope;
        // Three pages use up the request budget of 3, and the fourth is refused under that name,
        // not as a page limit.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(runTask(request(metrics, QStringLiteral("getNewestAlbumList2"), quick())), QStringLiteral("ok"));
        }
        EXPECT_EQ(runTask(request(metrics, QStringLiteral("getNewestAlbumList2"), quick())),
                  QStringLiteral("requestBudget"));
    }
    {
        SyncRequestScopeOptions options = scopeOptions(10);
        // Three getAlbum calls spend the entity budget while seven of the ten requests are still
        // left.
        options.entityBudget = 3;
        SyncRequestScope scope(options);
        SyncRunMetrics metrics;
        metrics.handles.requestScope = &scope;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(runTask(request(metrics, QStringLiteral("getAlbum"), quick())), QStringLiteral("ok"));
        }
        EXPECT_EQ(runTask(request(metrics, QStringLiteral("getAlbum"), quick())), QStringLiteral("entityBudget"));
    }
    {
        SyncRequestScope scope(scopeOptions(10));
        SyncRunMetrics metrics;
        metrics.handles.requestScope = &scope;
        // getArtists is not among the endpoints that scopeOptions allows, so it is refused with
        // the whole budget unspent.
        EXPECT_EQ(runTask(request(metrics, QStringLiteral("getArtists"), quick())), QStringLiteral("endpointPolicy"));
    }
}

TEST_F(SyncAdmissionTest, WhatIsNotCounted)
{
    SyncRunMetrics metrics;
    // The cancel flag is set with no run active; the next request is turned away before its call
    // starts and leaves the request count at 0.
    engine_->cancelSync();
    EXPECT_EQ(runTask(request(metrics, QStringLiteral("getAlbum"), quick())), QStringLiteral("cancelled"));
    EXPECT_EQ(metrics.apiRequests, 0);
    // Nothing runs, so nothing clears the flag: build a fresh engine state by a run.
    engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_);
    // An answer over the response budget counts neither as a request nor as a failure, unlike the
    // connection failures of the previous test.
    auto overBudget = []() -> QCoro::Task<int> {
        throw SubsonicResponseBudgetExceededException(QStringLiteral("too big"));
        co_return 0;
    };
    EXPECT_EQ(runTask(request(metrics, QStringLiteral("getAlbum"), overBudget)), QStringLiteral("too big"));
    EXPECT_EQ(metrics.apiRequests, 0);
    EXPECT_EQ(metrics.apiFailures, 0);
    EXPECT_EQ(runTask(request(metrics, QStringLiteral("getAlbum"), quick())), QStringLiteral("ok"));
    EXPECT_EQ(metrics.apiRequests, 1) << "without a scope the request is only counted";
}

TEST_F(SyncAdmissionTest, AConnectionFailureIsRepeatedOnlyOnAReplacedClient)
{
    LoopbackHttpServer stub(
        [](const LoopbackHttpServer::Request&) { return Response::subsonicOk("\"scanStatus\":{\"scanning\":false}"); });
    const auto dead = clientFor(closedAddress());
    const auto alive = clientFor(stub.baseUrl());
    int reads = 0;
    // The first read returns the dead client and later reads the live one. After the connection
    // failure the wrapper reads again, finds another client and repeats the call there, which is
    // the single request the stub sees.
    SubsonicLibrarySyncApi api([&]() -> std::shared_ptr<SubsonicApiClient> { return ++reads == 1 ? dead : alive; });
    const ScanStatus status = runTask(api.getScanStatus(nullptr));
    EXPECT_FALSE(status.scanning);
    EXPECT_EQ(stub.requests().size(), 1);
    // The cancel token of a finished call is no longer registered, even when the call took two
    // attempts.
    EXPECT_EQ(api.activeTokenCount(), 0);

    // The second read gives the same client, so the call is not repeated and the connection
    // failure reaches the caller.
    SubsonicLibrarySyncApi same([&] { return dead; });
    EXPECT_THROW(runTask(same.getIndexes(nullptr, std::nullopt, true)), SubsonicConnectionException);
    SubsonicLibrarySyncApi none([] { return std::shared_ptr<SubsonicApiClient>(); });
    try {
        runTask(none.getScanStatus(nullptr));
        ADD_FAILURE() << "no error";
    } catch (const SubsonicConnectionException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("No server connection."));
    }
    // After cancelAll a request is cancelled at birth and never repeated.
    int cancelledReads = 0;
    // Each later read would give a new client, so the condition for a repeat is met; the stub's
    // count staying at 1 shows that cancellation rules out both the first attempt and the repeat.
    SubsonicLibrarySyncApi cancelled([&]() -> std::shared_ptr<SubsonicApiClient> {
        return ++cancelledReads == 1 ? alive : clientFor(stub.baseUrl());
    });
    cancelled.cancelAll();
    EXPECT_THROW(runTask(cancelled.getScanStatus(nullptr)), SubsonicConnectionException);
    EXPECT_EQ(stub.requests().size(), 1);
}

// Every attempt of a run counts against its request budget, the scan status
// included: a one-request probe has nothing left for it.
TEST_F(SyncAdmissionTest, TheScanStatusCountsAgainstTheRequestBudget)
{
    // The stub answers both endpoints properly, so a failure below can only come from the scope.
    LoopbackHttpServer stub([](const LoopbackHttpServer::Request& request) {
        if (request.path.endsWith(QLatin1String("getScanStatus.view"))) {
            return Response::subsonicOk("\"scanStatus\":{\"scanning\":true}");
        }
        return Response::subsonicOk("\"indexes\":{\"lastModified\":1700000000000,\"index\":[]}");
    });
    client_ = clientFor(stub.baseUrl());
    const SyncExecutionBudget budget =
        SyncExecutionBudget::forRequest(std::nullopt, LibrarySyncPlanKind::probe, policy_, LibrarySyncRequest{});
    // The rest of the test depends on a probe getting exactly one request, so it stops here if
    // that changes.
    ASSERT_EQ(budget.requestBudget, 1);
    SyncRequestScope scope(budget.scopeOptions());
    runTask(api_->getIndexes(&scope));
    // Refused before anything is sent: the scope and the stub both still show one request, the one
    // getIndexes made.
    EXPECT_THROW(runTask(api_->getScanStatus(&scope)), SubsonicSyncLimitException);
    EXPECT_EQ(scope.requests(), 1);
    // The scope keeps the refusal, so it can still be read after the exception has been handled.
    ASSERT_TRUE(scope.limitError().has_value());
    EXPECT_EQ(scope.limitError()->limitKind(), QStringLiteral("requestBudget"));
    EXPECT_EQ(stub.requests().size(), 1);

    // Admission counts every label the same way.
    SyncRequestScopeOptions options = budget.scopeOptions();
    options.requestBudget = 1;
    SyncRequestScope admitted(options);
    // One admission is enterAdmission, then admit, then leaveAdmission. The second round has no
    // leaveAdmission because admit throws, and yet nothing is left in flight.
    runTask(admitted.enterAdmission());
    admitted.admit(QStringLiteral("getScanStatus"));
    admitted.leaveAdmission();
    runTask(admitted.enterAdmission());
    EXPECT_THROW(admitted.admit(QStringLiteral("getIndexes")), SubsonicSyncLimitException);
    EXPECT_EQ(admitted.admittedInFlight(), 0);
}

TEST_F(SyncAdmissionTest, NetworkCheckpoint)
{
    signInServer();
    auto policy = [](bool restrict, NetworkType type) { return SyncNetworkPolicy::resolve(restrict, std::nullopt, type); };
    // Origin and intent are fixed, so the cases differ in plan kind, grant, scan trigger and
    // policy alone.
    auto planOf = [](LibrarySyncPlanKind kind, SyncNetworkGrant grant, bool scanTriggered) {
        SyncExecutionPlan plan;
        plan.kind = kind;
        plan.request.origin = SyncRunOrigin::homeRefresh;
        plan.request.intent = SyncRunIntent::manualCatalogCheck;
        plan.request.networkGrant = grant;
        plan.scanTriggered = scanTriggered;
        return plan;
    };
    using K = LibrarySyncPlanKind;
    using G = SyncNetworkGrant;
    struct Case {
        const char* name;
        SyncNetworkPolicy policy;
        SyncExecutionPlan plan;
        LibrarySyncStatus status;
    };
    // Offline defers even with the restriction off and the widest grant. A scan-triggered run on
    // cellular defers although the restriction is off, and the broad grant lets it through even
    // with the restriction on. The bounded grant covers a delta reconcile but not a compatibility
    // audit.
    const Case cases[] = {
        {"offline with every grant", policy(false, NetworkType::offline), planOf(K::deltaReconcile, G::broadMeteredOnce, false),
         LibrarySyncStatus::deferred},
        {"scan-triggered on metered", policy(false, NetworkType::cellular), planOf(K::catalogSnapshot, G::none, true),
         LibrarySyncStatus::deferred},
        {"scan-triggered on metered, broad once", policy(true, NetworkType::cellular),
         planOf(K::catalogSnapshot, G::broadMeteredOnce, true), LibrarySyncStatus::succeeded},
        {"bounded delta on restricted metered", policy(true, NetworkType::cellular),
         planOf(K::deltaReconcile, G::boundedMeteredDiscovery, false), LibrarySyncStatus::succeeded},
        {"bounded audit on restricted metered", policy(true, NetworkType::cellular),
         planOf(K::compatibilityAudit, G::boundedMeteredDiscovery, false), LibrarySyncStatus::deferred},
        {"wifi", policy(true, NetworkType::wifi), planOf(K::deltaReconcile, G::none, false), LibrarySyncStatus::succeeded},
    };
    for (const Case& c : cases) {
        policy_ = c.policy;
        // The refusal does not escape from execute; it comes back as a state with a status and a
        // message.
        const LibrarySyncState final = runTask(engine_->execute(c.plan));
        EXPECT_EQ(final.status, c.status) << c.name;
        if (c.status == LibrarySyncStatus::deferred) {
            EXPECT_EQ(final.errorMessage, QStringLiteral("Sync deferred by network policy.")) << c.name;
        }
    }
}

TEST_F(SyncAdmissionTest, TrackedRunEnds)
{
    LibrarySyncState initial;
    initial.status = LibrarySyncStatus::running;
    initial.stage = LibrarySyncStage::fetchingAlbums;
    // Stands for a run whose server answer was incomplete; it is run under two sets of options to
    // show how they change the end state.
    auto incomplete = [](LibrarySyncState, SyncRunMetrics&) -> QCoro::Task<LibrarySyncState> {
        throw SubsonicIncompleteResponseException(QStringLiteral("Album detail track count is incomplete."));
        co_return LibrarySyncState{};
    };
    int failures = 0;
    TrackedRunOptions pending;
    // With this option the incomplete answer ends as partial with one album pending, keeps the
    // exception's own message and does not call onFailure.
    pending.pendingOnIncomplete = true;
    pending.onFailure = [&failures](LibrarySyncState, SyncRunMetrics&, std::exception_ptr) -> QCoro::Task<void> {
        failures += 1;
        co_return;
    };
    LibrarySyncState state = runTask(engine_->runTracked(initial, {}, incomplete, pending));
    EXPECT_EQ(state.status, LibrarySyncStatus::partial);
    EXPECT_EQ(state.pendingHydrationCount, 1);
    EXPECT_EQ(state.errorMessage, QStringLiteral("Album detail track count is incomplete."));
    EXPECT_EQ(failures, 0) << "incomplete answers are not failures to report";

    TrackedRunOptions strict;
    // The same exception now ends as failed, with a general message in place of its own.
    strict.partialOnIncomplete = false;
    state = runTask(engine_->runTracked(initial, {}, incomplete, strict));
    EXPECT_EQ(state.status, LibrarySyncStatus::failed);
    EXPECT_EQ(state.errorMessage, QStringLiteral("Metadata sync failed."));

    policy_ = SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::offline);
    auto checkpoint = [this](LibrarySyncState s, SyncRunMetrics& metrics) -> QCoro::Task<LibrarySyncState> {
        engine_->ensureNetworkAllowed(metrics);
        co_return s;
    };
    TrackedRunOptions notDeferrable;
    // The same offline checkpoint ends as failed here and as deferred with default options further
    // down; the message still names the network policy.
    notDeferrable.deferrable = false;
    QList<LibrarySyncState> published;
    state = runTask(engine_->runTracked(initial, [&](const LibrarySyncState& s) { published.append(s); }, checkpoint,
                                        notDeferrable));
    EXPECT_EQ(state.status, LibrarySyncStatus::failed);
    EXPECT_EQ(state.errorMessage, QStringLiteral("Sync deferred by network policy."));
    // One state is published at the start and one at the end. The first already has a start time,
    // which initial was not given here.
    EXPECT_EQ(published.size(), 2);
    EXPECT_TRUE(published.front().startedAt.has_value());
    state = runTask(engine_->runTracked(initial, {}, checkpoint));
    EXPECT_EQ(state.status, LibrarySyncStatus::deferred);

    // What it throws is an authentication error, which gets its own message and, unlike an
    // incomplete answer, does reach onFailure, so failures goes from 0 to 1.
    auto connection = [](LibrarySyncState, SyncRunMetrics&) -> QCoro::Task<LibrarySyncState> {
        throw SubsonicAuthException(QStringLiteral("Wrong username or password"), 40);
        co_return LibrarySyncState{};
    };
    state = runTask(engine_->runTracked(initial, {}, connection, pending));
    EXPECT_EQ(state.errorMessage, QStringLiteral("Authentication failed while syncing metadata."));
    EXPECT_EQ(failures, 1);
    // Runs that ended partial, failed or deferred have all given up their place among the active
    // operations.
    EXPECT_EQ(engine_->activeOperations(), 0);
}

TEST_F(SyncAdmissionTest, HydrationProgress)
{
    SyncRunMetrics metrics;
    QList<LibrarySyncState> published;
    LibrarySyncState state;
    state.status = LibrarySyncStatus::running;
    state.stage = LibrarySyncStage::fetchingSongs;
    // Three albums are pending and b stands twice in the priority list, which shows below how a
    // finished id is removed from each.
    AlbumHydrationProgress progress(*engine_, metrics, state, [&](const LibrarySyncState& s) { published.append(s); },
                                    {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                    {QStringLiteral("b"), QStringLiteral("b")}, 3);
    // With no finished ids there is nothing new to show, so no state is published.
    progress.publishProgress({});
    EXPECT_TRUE(published.isEmpty());
    // Two of three albums are done, so processed is 2, total stays 3 and c is the one left
    // pending.
    progress.publishProgress({QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.back().hydratedAlbums, 2);
    EXPECT_EQ(published.back().processed, 2);
    EXPECT_EQ(published.back().total, 3);
    EXPECT_EQ(published.back().pendingHydrationCount, 1);
    EXPECT_TRUE(published.back().isHydrating);
    EXPECT_EQ(progress.pendingIds(), (QSet<QString>{QStringLiteral("c")}));
    EXPECT_EQ(progress.priorityIds(), (QStringList{QStringLiteral("b")})) << "only the first equal entry goes";
    progress.publishSongIndexProgress(1200);
    EXPECT_TRUE(published.back().fastPathActive);
    EXPECT_EQ(published.back().songIndexEntriesScanned, 1200);

    policy_ = SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::offline);
    // The same empty call published nothing and returned quietly above; now it throws, so the
    // network check comes before the test for an empty set.
    EXPECT_THROW(progress.publishProgress({}), SyncNetworkDeferredException) << "the checkpoint runs first";
    // Deferring also cancels the API wrapper, so requests of this run do not go on after the
    // checkpoint has refused the network.
    EXPECT_TRUE(api_->isCancelled());
}

} // namespace
} // namespace tarlo
