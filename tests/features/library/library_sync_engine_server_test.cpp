// The engine frame against supysonic and loopback stubs: sharing of the
// catalogue run, cancellation, throttling, a locked database and the
// request budget.

#include "../server/server_repository_fixture.h"

#include "api/support/server_test_support.h"

#include "database/daos/library_sync_dao.h"
#include "database/sqlite/connection.h"
#include "features/library/data/database_library_sync_engine.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"

#include <QTimer>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// The text is one bare JSON member without outer braces, so it is usable only as input to
// something that wraps it, as Response::subsonicOk does for the stubs here. Its index list is
// empty, so a successful reply brings no artists into the run.
constexpr char kIndexesBody[] = "\"indexes\":{\"lastModified\":1700000000000,\"index\":[]}";

class LibrarySyncEngineTest : public test::ServerRepositoryFixture {
protected:
    // Teardown runs against the direction of dependency. The engine was built on api_, db_ and
    // repository_, and api_ fetches client_ through a lambda that captures this fixture, so each
    // object goes before what it refers to. The base class comes last because the engine is handed
    // the fixture's database and repository.
    void TearDown() override
    {
        engine_.reset();
        api_.reset();
        client_.reset();
        test::ServerRepositoryFixture::TearDown();
    }

    // The same credentials go to two places: the repository, where the sign-in is saved, and
    // client_, which sends the requests. A test that skips this call has neither a saved server
    // nor a client. The legacy flag selects password authentication instead of token
    // authentication and must match in the saved model and the client.
    void signIn(const QUrl& url, const QString& user, const QString& password, bool legacy)
    {
        ServerConfigModel model;
        model.url = url.toString();
        model.username = user;
        model.password = password;
        model.apiVersion = QStringLiteral("1.10.2");
        model.useLegacyAuth = legacy;
        runTask(repository_->save(model));
        SubsonicAuthConfig auth{user, password, QStringLiteral("1.10.2"),
                                legacy ? SubsonicAuthType::legacyPassword : SubsonicAuthType::token};
        // The password is registered with the log helper before the client exists, so the helper
        // knows it before any request can be made.
        test::CapturedLog::instance().addSecret(password);
        client_ = std::make_shared<SubsonicApiClient>(auth, url.toString(), test::capturedOptions());
    }

    // Call this once per test: a second call would replace api_ while the old engine, built on it,
    // still exists. The read policy is fixed to wifi, so results do not depend on the network of
    // the machine running the tests.
    void buildEngine(LibrarySyncPhases phases)
    {
        // The lambda reads client_ when it is called and returns a shared copy, so signIn may also
        // run after the engine is built, as long as it comes before the run.
        api_ = std::make_unique<SubsonicLibrarySyncApi>([this] { return client_; });
        LibrarySyncEngineOptions options;
        options.readPolicy = [] { return SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi); };
        engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, options, std::move(phases));
    }

    // An incremental body that asks the server for its index `times` times.
    static LibrarySyncPhases indexesPhase(int* calls, int times = 1, bool disableRetry = false)
    {
        LibrarySyncPhases phases;
        // The captures of a coroutine lambda live in the closure object, not in the coroutine
        // frame. The loop reads times and disableRetry again after a suspension, so the phases
        // must stay alive until the body ends. The calls counter is held by pointer and must
        // outlive the run too.
        phases.indexesPhase = [calls, times, disableRetry](DatabaseLibrarySyncEngine& engine,
                                                           CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
            *calls += 1;
            SyncRequestScope* scope = context.metrics.handles.requestScope;
            for (int i = 0; i < times; ++i) {
                // The name passed here is the key under which the request is counted; the sharing
                // test looks it up in endpointRequests. The request itself is a lambda, so the
                // engine decides whether it is sent at all.
                co_await engine.budgetedRequest<Indexes>(context.metrics, QStringLiteral("getIndexes"),
                                                         [&engine, scope, disableRetry] {
                                                             return engine.api().getIndexes(scope, std::nullopt,
                                                                                            disableRetry);
                                                         });
            }
            // Only the stage changes here. The body sets no final status, so the succeeded that
            // the sharing test expects does not come from this line.
            co_return context.state.copyWith({.stage = LibrarySyncStage::fetchingArtists});
        };
        return phases;
    }

    // The deltaReconcile kind is what leads the engine to indexesPhase. Each call returns a new
    // plan, so the sharing test starts two equal but separate ones.
    static SyncExecutionPlan deltaPlan()
    {
        SyncExecutionPlan plan;
        plan.kind = LibrarySyncPlanKind::deltaReconcile;
        plan.request.origin = SyncRunOrigin::homeRefresh;
        plan.request.intent = SyncRunIntent::manualCatalogCheck;
        return plan;
    }

    // Members are destroyed in reverse order of declaration, so engine_ would still go before api_
    // and client_ without the resets in TearDown.
    std::shared_ptr<SubsonicApiClient> client_;
    std::unique_ptr<SubsonicLibrarySyncApi> api_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
};

// No signIn happens, so client_ stays null and no server is saved. The run must end before the
// phase body starts, which the zero in calls shows, and the callback gets exactly one state.
TEST_F(LibrarySyncEngineTest, WithoutASignedInServerTheRunFailsWithOneState)
{
    int calls = 0;
    buildEngine(indexesPhase(&calls));
    QList<LibrarySyncState> published;
    const LibrarySyncState final =
        runTask(engine_->execute(deltaPlan(), [&](const LibrarySyncState& s) { published.append(s); }));
    EXPECT_EQ(final.status, LibrarySyncStatus::failed);
    EXPECT_EQ(final.stage, LibrarySyncStage::completed);
    EXPECT_EQ(final.errorMessage, QStringLiteral("No authenticated server session."));
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(LibrarySyncEngineTest, SecondCatalogueExecuteSharesTheRunningOne)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    signIn(server->baseUrl(), server->username(), server->password(), true);
    int calls = 0;
    buildEngine(indexesPhase(&calls));
    QList<LibrarySyncState> firstStates;
    QList<LibrarySyncState> secondStates;
    auto both = [&]() -> QCoro::Task<std::pair<LibrarySyncState, LibrarySyncState>> {
        // QCoro tasks start running when they are called, not when they are awaited. The first run
        // is therefore already under way when the second execute is called, which is the overlap
        // this test needs. Awaiting the first before calling the second would give two separate
        // runs.
        auto first = engine_->execute(deltaPlan(), [&](const LibrarySyncState& s) { firstStates.append(s); });
        auto second = engine_->execute(deltaPlan(), [&](const LibrarySyncState& s) { secondStates.append(s); });
        LibrarySyncState a = co_await std::move(first);
        LibrarySyncState b = co_await std::move(second);
        co_return std::pair{a, b};
    };
    const auto [a, b] = runTask(both());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.status, LibrarySyncStatus::succeeded);
    EXPECT_EQ(a.apiRequests, 1);
    EXPECT_EQ(a.endpointRequests.value(QStringLiteral("getIndexes")), 1);
    EXPECT_TRUE(secondStates.isEmpty()) << "the joined caller's callback is not used";
    ASSERT_FALSE(firstStates.isEmpty());
    EXPECT_EQ(firstStates.front().stage, LibrarySyncStage::preparing);
    // A complete incremental cycle stamps last_synced only.
    EXPECT_TRUE(row()->lastSynced.has_value());
    EXPECT_FALSE(row()->lastFullSynced.has_value());
    // Both callers have finished by now, so the shared run must have left no active operation and
    // no current plan behind.
    EXPECT_EQ(engine_->activeOperations(), 0);
    EXPECT_FALSE(engine_->currentPlan().has_value());
}

TEST_F(LibrarySyncEngineTest, CancelDuringARequestEndsCancelledNotAsAConnectionFailure)
{
    LoopbackHttpServer stub([](const LoopbackHttpServer::Request&) {
        Response slow = Response::subsonicOk(kIndexesBody);
        // The reply is held back for five seconds so that the cancel arrives while the request is
        // still open. With a quick reply the run could finish first.
        slow.delayMs = 5000;
        return slow;
    });
    signIn(stub.baseUrl(), QStringLiteral("u"), QStringLiteral("p"), false);
    int calls = 0;
    buildEngine(indexesPhase(&calls));
    // The timer has to be set before runTask, which blocks until the run ends. Its callback fires
    // from the event loop and cancels only once the stub has recorded a request, so the cancel
    // cannot come too early.
    QTimer::singleShot(0, [&] {
        test::waitUntil([&] { return !stub.requests().isEmpty(); });
        engine_->cancelSync();
    });
    const LibrarySyncState final = runTask(engine_->execute(deltaPlan()));
    EXPECT_EQ(final.status, LibrarySyncStatus::cancelled);
    EXPECT_EQ(final.errorMessage, QStringLiteral("Sync cancelled."));
    EXPECT_FALSE(row()->lastSynced.has_value());
    EXPECT_FALSE(engine_->cancelRequested()) << "cleared when the last run left";
}

TEST_F(LibrarySyncEngineTest, ThrottledAnswerIsATransportFailureWithTheServersRetryTime)
{
    LoopbackHttpServer stub([](const LoopbackHttpServer::Request&) {
        Response busy = Response::json("{}", 429, "Too Many Requests");
        busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("120")));
        return busy;
    });
    signIn(stub.baseUrl(), QStringLiteral("u"), QStringLiteral("p"), false);
    int calls = 0;
    // The last argument becomes disableRetry in getIndexes. The single failure expected below
    // depends on the request not being repeated.
    buildEngine(indexesPhase(&calls, 1, true));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const LibrarySyncState final = runTask(engine_->execute(deltaPlan()));
    EXPECT_EQ(final.status, LibrarySyncStatus::failed);
    EXPECT_EQ(final.failureCategory, QStringLiteral("transport"));
    EXPECT_EQ(final.errorMessage, QStringLiteral("Server temporarily unavailable. Sync will retry later."));
    ASSERT_TRUE(final.nextRetryAt.has_value());
    // The window allows one second of slack on each side of the 120 in Retry-After. If the run
    // starts at 12:00:00 and is checked at 12:00:02, a retry time from 12:01:59 to 12:02:03
    // passes.
    EXPECT_GE(final.nextRetryAt->toUTC(), before.addSecs(119));
    EXPECT_LE(final.nextRetryAt->toUTC(), QDateTime::currentDateTimeUtc().addSecs(121));
    EXPECT_EQ(final.apiFailures, 1);
    // The failure is remembered in the server's sync metadata.
    const std::optional<QString> diagnostics =
        readSyncMetadataValue(row()->capabilities, QStringLiteral("librarySyncFailureDiagnostics"));
    ASSERT_TRUE(diagnostics.has_value());
    // The entry describes the run as a whole: endpoint and entityId are both "sync", not
    // getIndexes. The stage is still preparing because the phase threw before it could return
    // fetchingArtists.
    EXPECT_EQ(*diagnostics, QStringLiteral("[{\"stage\":\"preparing\",\"endpoint\":\"sync\",\"entityId\":\"sync\","
                                           "\"errorType\":\"SubsonicGenericException\"}]"));
}

TEST_F(LibrarySyncEngineTest, AnExternallyLockedDatabaseEndsAsDatabaseBusy)
{
    // Nothing listens on this port, and the phase sends no request, so the database is the only
    // possible cause of the failure checked below.
    signIn(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort())), QStringLiteral("u"),
           QStringLiteral("p"), false);
    LibrarySyncPhases phases;
    const QString path = path_;
    phases.indexesPhase = [path](DatabaseLibrarySyncEngine& engine,
                                 CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        // Another process holds the write lock while the phase writes.
        std::unique_ptr<Connection> other = Connection::open(path);
        // SQLite takes the write lock at once for an exclusive transaction, whereas a plain BEGIN
        // waits until the first write. Locks belong to a connection, so a second one in the same
        // process is enough to block the engine.
        other->execute(QStringLiteral("BEGIN EXCLUSIVE"));
        // The exception is kept and thrown again later, so that ROLLBACK runs on both paths. The
        // lock is then gone before the engine handles the failure.
        std::exception_ptr failure;
        try {
            SyncMetadataUpdates updates;
            updates.append({QStringLiteral("libraryFreshness"), QStringLiteral("current")});
            co_await engine.mergeSyncMetadata(updates, context.metrics);
        } catch (...) {
            failure = std::current_exception();
        }
        other->execute(QStringLiteral("ROLLBACK"));
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return context.state;
    };
    buildEngine(std::move(phases));
    const QDateTime before = QDateTime::currentDateTime();
    // The explicit sixty seconds leave room for time the blocked write may spend waiting for the
    // lock.
    const LibrarySyncState final = runTask(engine_->execute(deltaPlan()), std::chrono::seconds(60));
    EXPECT_EQ(final.status, LibrarySyncStatus::failed);
    EXPECT_EQ(final.failureCategory, QStringLiteral("databaseBusy"));
    // Qt treats a null and an empty QString as equal, so either passes.
    EXPECT_EQ(final.errorMessage, QString());
    EXPECT_TRUE(final.isDatabaseBusyFailure());
    ASSERT_TRUE(final.nextRetryAt.has_value());
    // The start time is taken before the run, so time spent on the lock only moves the retry
    // further past this bound.
    EXPECT_GE(*final.nextRetryAt, before.addSecs(59));
}

TEST_F(LibrarySyncEngineTest, ARequestBudgetOfTwoStopsTheThirdRequest)
{
    LoopbackHttpServer stub([](const LoopbackHttpServer::Request&) { return Response::subsonicOk(kIndexesBody); });
    signIn(stub.baseUrl(), QStringLiteral("u"), QStringLiteral("p"), false);
    int calls = 0;
    buildEngine(indexesPhase(&calls, 3));
    SyncExecutionBudget budget = SyncExecutionBudget::forRequest(
        std::nullopt, LibrarySyncPlanKind::deltaReconcile, SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi),
        deltaPlan().request);
    // The limit must be set before scopeOptions is called, because the scope's options are derived
    // from the budget at that point.
    budget.requestBudget = 2;
    SyncRequestScopeOptions options = budget.scopeOptions();
    // Reaching the limit cancels the run, yet the final status below must be deferred, not
    // cancelled as in the test where cancelSync is called directly.
    options.onLimitReached = [this] { engine_->cancelSync(); };
    // The handles carry a plain pointer to this local scope, so it must outlive the run. It does,
    // as runTask returns only when the run is over, and limitError can still be read afterwards.
    SyncRequestScope scope(options);
    SyncRunHandles handles;
    handles.requestScope = &scope;
    SyncExecutionPlan plan = deltaPlan();
    plan.budget = budget;
    const LibrarySyncState final = runTask(engine_->execute(plan, {}, {}, handles));
    // The phase asks three times. Two requests reach the stub and the third is refused before it
    // is sent, so the stub sees 2 while the run counts 3 requests and 1 failure.
    EXPECT_EQ(stub.requests().size(), 2);
    EXPECT_EQ(final.status, LibrarySyncStatus::deferred);
    EXPECT_EQ(final.errorMessage, QStringLiteral("Metadata sync failed."));
    ASSERT_TRUE(scope.limitError().has_value());
    EXPECT_EQ(scope.limitError()->limitKind(), QStringLiteral("requestBudget"));
    EXPECT_EQ(final.apiRequests, 3) << "the refused request is counted as a failure";
    EXPECT_EQ(final.apiFailures, 1);
    EXPECT_EQ(final.pendingHydrationCount, 0);
    EXPECT_EQ(final.remainingVerificationCount, 0);
}

} // namespace
} // namespace tarlo
