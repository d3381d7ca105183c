// The coordinator's pipeline over a real database file: its guard exits and
// what each records, the circuit breaker, mobile-data consent, a lost lease,
// budgets, cancellation and single flight. The engine runs with stand-in
// phases, so no request leaves the process.

#include "coordinator_fixture.h"

#include <QFile>
#include <QRegularExpression>

namespace tarlo {
namespace {

using test::cellular;
using test::requestOf;
using test::runTask;
using test::wifi;

using test::kManual;
using test::kRepair;
using test::kTimer;

using AdaptiveLibrarySyncCoordinatorTest = test::CoordinatorFixture;

// The owner kind is checked while the coordinator is built, before any sync can start. The error
// text is compared in full, so renaming the parameter or adding an accepted kind means changing
// this test too.
TEST_F(AdaptiveLibrarySyncCoordinatorTest, OwnerKindMustBeForegroundOrWorker)
{
    EXPECT_NO_THROW(makeCoordinator(SyncLeaseOwnerKind::androidWorker));
    try {
        makeCoordinator(SyncLeaseOwnerKind::signout);
        // FAIL records the failure and returns from the test; it does not end up in the catch
        // below. The text check therefore runs only when construction threw std::invalid_argument.
        FAIL() << "a sign-out owner was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "executionOwnerKind: must be foreground or androidWorker");
    }
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, WithoutAServerTheRunFailsAndRecordsNothing)
{
    // With no server row there is nothing to file a request against, so the run has to stop before
    // it writes. The failure then lives only in the returned state and the one published state.
    runTask(ServerDao(*db_).deleteAllServers());
    QList<LibrarySyncState> published;
    const LibrarySyncState state =
        runTask(coordinator_->sync(kManual, [&](const LibrarySyncState& s) { published.append(s); }));
    EXPECT_EQ(state.status, LibrarySyncStatus::failed);
    EXPECT_EQ(state.errorMessage, QStringLiteral("No authenticated server session."));
    // Exactly one state: the listener hears of the failure although the run never got as far as
    // reporting progress.
    EXPECT_EQ(published.size(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_request")), 0);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, AnExecutedRunKeepsOutcomeAttemptAndWorkInStep)
{
    QList<LibrarySyncState> published;
    const LibrarySyncState state =
        runTask(coordinator_->sync(kManual, [&](const LibrarySyncState& s) { published.append(s); }));
    EXPECT_EQ(state.status, LibrarySyncStatus::succeeded);
    EXPECT_EQ(state.planKind, LibrarySyncPlanKind::deltaReconcile);
    // Both ids are optional and are dereferenced below, so a missing one must end the test here
    // instead of being read.
    ASSERT_TRUE(state.runRequestId && state.runAttemptId);
    // The outcome is read back as kind and reason joined by a bar, here a completed run with no
    // reason to explain.
    EXPECT_EQ(outcomeOf(*state.runRequestId), QStringLiteral("completed|none"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_attempt WHERE request_id = %1")
                        .arg(*state.runRequestId)),
              1);
    EXPECT_EQ(workStatus(QStringLiteral("deltaReconcile")), QStringLiteral("completed"));
    // The work item keeps the intent of the request that filed it as JSON, so the reason for the
    // work can be read from its row without the request.
    EXPECT_EQ(scalar(QStringLiteral("SELECT checkpoint_json FROM library_sync_work WHERE kind = 'deltaReconcile'"))
                  .toString(),
              QStringLiteral("{\"intent\":\"checkForUpdates\"}"));
    const LibrarySyncStateTableData row = stateRow();
    EXPECT_EQ(row.failureStreak, 0);
    EXPECT_TRUE(row.lastCheckedAt.has_value());
    // The fingerprint joins the server's address to a second part with a bar. When the address
    // changes, the first part changes with it, as AChangedServerAddressClearsItsSyncBookkeeping
    // shows.
    EXPECT_EQ(row.providerFingerprint, QStringLiteral("https://music.example.org|1.16.1"));
    // The lease is given back and the progress carries the run's identity.
    EXPECT_FALSE(runTask(LibrarySyncDao(*db_).getExecutionLease(serverId_)).has_value());
    ASSERT_FALSE(published.isEmpty());
    // Even the first published state has the request id, so a listener can tie progress to its run
    // from the start and need not wait for the result.
    EXPECT_EQ(published.front().runRequestId, state.runRequestId);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, EachRunTakesAFreshLongTokenAndStoresNoGrantOfItsOwn)
{
    QStringList tokens;
    // The token has to be read from inside the catalogue phase. The lease row exists while the run
    // holds it and is gone once sync returns, so a query after the run would find nothing.
    catalogBody_ = [this, &tokens](DatabaseLibrarySyncEngine&,
                                   CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        auto read = [](Connection& c) {
            Statement statement = c.prepare(QStringLiteral("SELECT owner_token FROM library_sync_execution_lease"));
            return statement.step() == StepResult::Row ? statement.columnText(0) : QString();
        };
        tokens << co_await db_->read(read);
        co_return context.state;
    };
    // This request differs from kManual in its grant, which lets the test check both the token of
    // each run and the key of each request.
    const LibrarySyncRequest pull = requestOf(SyncRunOrigin::libraryPullToRefresh, SyncRunIntent::manualCatalogCheck,
                                              catalogTarget(), SyncNetworkGrant::boundedMeteredDiscovery);
    const LibrarySyncState first = sync(pull);
    const LibrarySyncState second = sync(kManual);
    ASSERT_EQ(tokens.size(), 2);
    // 48 lower-case hex digits spell out 24 bytes. The second token is checked for being
    // different, not for its form, so a constant token of the right length would still fail.
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{48}$"));
    EXPECT_TRUE(hex.match(tokens[0]).hasMatch()) << tokens[0].toStdString();
    EXPECT_NE(tokens[0], tokens[1]);
    // The column holds no grant; the request's grant is part of its key, so
    // the two requests do not coalesce.
    ASSERT_TRUE(first.runRequestId && second.runRequestId);
    EXPECT_NE(first.runRequestId, second.runRequestId);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_request WHERE network_grant <> 0")), 0);
    // The key lists the intent, the target, an empty part, the grant and another empty part,
    // separated by colons. Changing the order or a separator would stop new requests from matching
    // ones already stored.
    EXPECT_EQ(scalar(QStringLiteral("SELECT coalescing_key FROM library_sync_run_request WHERE id = %1")
                         .arg(*first.runRequestId))
                  .toString(),
              QStringLiteral("manualCatalogCheck:catalog::boundedMeteredDiscovery:"));
}

// Each row gives a plan that ends without the engine. A skipped plan leaves no work item, as
// nothing is due, while a deferred one leaves its item queued for a later run.
TEST_F(AdaptiveLibrarySyncCoordinatorTest, PlansThatDoNotRunEndInAStateAndARecordedOutcome)
{
    const struct {
        const char* name;
        bool checkedFirst; // a check just ran: the catalogue is fresh
        SyncNetworkPolicy policy;
        LibrarySyncRequest request;
        LibrarySyncStatus status;
        const char* reason;
        const char* outcome;
        const char* work; // status of the plan's work item, "none" without one
    } cases[] = {
        {"fresh on mobile data", true, cellular(), kTimer, LibrarySyncStatus::skipped, "allDomainsFresh",
         "skipped|none", "none"},
        {"manual check offline", false, test::offline(), kManual, LibrarySyncStatus::deferred,
         "manualCatalogDiscoveryOffline", "deferred|offline", "queued"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so work and requests of the previous case are removed
        // first. Otherwise an old item could be taken for the one this case expects.
        runTask(db_->write([](Connection& connection) {
            connection.execute(QStringLiteral("DELETE FROM library_sync_work"));
            connection.execute(QStringLiteral("DELETE FROM library_sync_run_request"));
        }));
        policy_ = wifi();
        if (c.checkedFirst) {
            // The first case needs a catalogue that was just checked. This run supplies it on
            // wifi, and its policy is replaced by the case's own further down.
            ASSERT_EQ(sync(kManual).status, LibrarySyncStatus::succeeded);
            // The completed item of that preparing check is deleted, so that "none" in the table
            // proves the skipped plan filed nothing. The freshness recorded for the server stays.
            runTask(db_->write([](Connection& connection) {
                connection.execute(QStringLiteral("DELETE FROM library_sync_work"));
            }));
        }
        // The preparing check has already run the engine, so the count is compared with its value
        // here and not with zero.
        const int runs = catalogRuns_;
        // The coalesce gives 0 on an empty table. With before = 0 the query further down finds the
        // lowest id of all; with before = 4 it would find the first id above 4.
        const qint64 before = count(QStringLiteral("SELECT coalesce(max(id), 0) FROM library_sync_run_request"));
        policy_ = c.policy;
        const LibrarySyncState state = sync(c.request);
        EXPECT_EQ(state.status, c.status);
        EXPECT_EQ(state.stage, LibrarySyncStage::completed);
        EXPECT_EQ(state.planReason, QString::fromLatin1(c.reason));
        EXPECT_EQ(catalogRuns_, runs) << "the engine ran";
        // The run's own request (auxiliary follow-ups file theirs after it).
        const qint64 requestId =
            count(QStringLiteral("SELECT min(id) FROM library_sync_run_request WHERE id > %1").arg(before));
        EXPECT_EQ(outcomeOf(requestId), QString::fromLatin1(c.outcome));
        // A plan kind is set even when the plan does not run, and the work query below needs it to
        // pick its row.
        ASSERT_TRUE(state.planKind);
        const QVariant work = scalar(QStringLiteral("SELECT status FROM library_sync_work WHERE kind = '%1' AND "
                                                    "entity_id = ''")
                                         .arg(syncEnumName(*state.planKind)));
        // An invalid variant means the query found no row, which the table writes as "none". A
        // missing item is thus told apart from an item in some other status.
        EXPECT_EQ(work.isValid() ? work.toString() : QStringLiteral("none"), QString::fromLatin1(c.work));
    }
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, ALeaseHeldElsewhereDefersAtPreparationWithoutARecord)
{
    // No run has prepared the server yet, so the lease is already needed for preparation. The run
    // gives up there, before it files a request, and that is why the request count stays 0.
    takeLeaseElsewhere();
    const LibrarySyncState state = sync(kManual);
    EXPECT_EQ(state.status, LibrarySyncStatus::deferred);
    EXPECT_EQ(state.planReason, QStringLiteral("leaseHeld"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_request")), 0);
    EXPECT_EQ(catalogRuns_, 0);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, ALeaseHeldElsewhereAtExecutionRecordsLeaseHeld)
{
    // Once the server is prepared, the next run gets past preparation, files its request and meets
    // the foreign lease only when it wants to execute. This is what separates this test from the
    // one above.
    sync(kManual); // prepares the server
    takeLeaseElsewhere();
    const LibrarySyncState state = sync(kManual);
    EXPECT_EQ(state.status, LibrarySyncStatus::deferred);
    EXPECT_EQ(state.planReason, QStringLiteral("leaseHeld"));
    // A lease held by someone else is ordinary waiting and not an error, so no failure category
    // may be set for a listener to show.
    EXPECT_FALSE(state.failureCategory.has_value());
    ASSERT_TRUE(state.runRequestId);
    EXPECT_EQ(outcomeOf(*state.runRequestId), QStringLiteral("deferred|leaseHeld"));
    // The one engine run belongs to the preparing sync; the deferred one added none.
    EXPECT_EQ(catalogRuns_, 1);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, AWorkerCannotTakeALiveForegroundLease)
{
    // Both halves take the foreign lease with the same helper, so the different results come from
    // the two owner kinds alone: the worker waits for the foreground, but the foreground does not
    // wait for the worker.
    replaceCoordinator(makeCoordinator(SyncLeaseOwnerKind::androidWorker));
    takeLeaseElsewhere(SyncLeaseOwnerKind::foreground);
    EXPECT_EQ(sync(kManual).planReason, QStringLiteral("leaseHeld"));
    // The foreground application pre-empts a worker's lease.
    runTask(LibrarySyncDao(*db_).releaseExecutionLease(serverId_, QStringLiteral("elsewhere")));
    takeLeaseElsewhere(SyncLeaseOwnerKind::androidWorker);
    replaceCoordinator(makeCoordinator(SyncLeaseOwnerKind::foreground));
    EXPECT_EQ(sync(kManual).status, LibrarySyncStatus::succeeded);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, ThreeFailuresOpenTheBreakerForTimerChecksOnly)
{
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the plain call itself instead of being stored in the task and
    // raised when the task is awaited.
    catalogBody_ = [](DatabaseLibrarySyncEngine&, CatalogPassContext&) -> QCoro::Task<LibrarySyncState> {
        throw std::runtime_error("server broke");
        co_return LibrarySyncState{};
    };
    for (int i = 1; i <= 3; ++i) {
        const LibrarySyncState state = sync(kManual);
        EXPECT_EQ(state.status, LibrarySyncStatus::failed) << i;
        // An exception type without a category of its own is recorded as unknownFailure, yet it
        // still counts towards the streak that opens the breaker.
        EXPECT_EQ(outcomeOf(*state.runRequestId), QStringLiteral("failed|unknownFailure")) << i;
        EXPECT_EQ(stateRow().failureStreak, i);
    }
    const LibrarySyncStateTableData row = stateRow();
    ASSERT_TRUE(row.nextEligibleAt);
    // A streak of 3 gives 3600 seconds, the same step as in RetryTimesFollowTheBackoffTable. The
    // tolerance of 2 seconds allows for small differences in the time taken.
    EXPECT_NEAR(now_.secsTo(*row.nextEligibleAt), 3600, 2);

    const int runs = catalogRuns_;
    // The breaker answers a timer check with a probe plan that it does not carry out. The state
    // repeats the stored retry time unchanged, so being held back does not push the next attempt
    // further away.
    const LibrarySyncState held = sync(kTimer);
    EXPECT_EQ(held.status, LibrarySyncStatus::deferred);
    EXPECT_EQ(held.planKind, LibrarySyncPlanKind::probe);
    EXPECT_EQ(held.planReason, QStringLiteral("endpointCircuitOpen"));
    EXPECT_EQ(held.failureCategory, QStringLiteral("transport"));
    EXPECT_EQ(held.nextRetryAt, row.nextEligibleAt);
    // The highest request id with an outcome is the held check's own: being stopped by the breaker
    // is recorded as a deferral for cooldown, not as a fourth failure.
    EXPECT_EQ(outcomeOf(count(QStringLiteral("SELECT max(request_id) FROM library_sync_run_outcome"))),
              QStringLiteral("deferred|cooldown"));
    EXPECT_EQ(catalogRuns_, runs) << "the open breaker touched the engine";

    // A user's check passes the breaker, and its success closes it.
    catalogBody_ = {};
    const LibrarySyncState user = sync(kManual);
    EXPECT_EQ(user.status, LibrarySyncStatus::succeeded);
    // One success sets the streak to 0 and removes the retry time together. If the time stayed
    // behind, timer checks would still be held back after the server had recovered.
    EXPECT_EQ(stateRow().failureStreak, 0);
    EXPECT_FALSE(stateRow().nextEligibleAt.has_value());
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, ARepairOnMeteredDataWaitsForConsent)
{
    policy_ = cellular();
    const LibrarySyncState waiting = sync(kRepair);
    EXPECT_EQ(waiting.status, LibrarySyncStatus::deferred);
    EXPECT_EQ(waiting.planKind, LibrarySyncPlanKind::fullRepair);
    EXPECT_EQ(waiting.planReason, QStringLiteral("waitingForMobileConsent"));
    EXPECT_EQ(waiting.failureCategory, QStringLiteral("consent"));
    // The intent column stores the enum's index, not its name, so reordering the enum would change
    // the meaning of rows already written.
    const QString repairs = QStringLiteral("SELECT count(*) FROM library_sync_run_request WHERE intent = %1")
                                .arg(syncEnumIndex(SyncRunIntent::repairLibrary));
    // Waiting for consent comes before filing: no repair request exists until the user agrees, so
    // there is none to clean up if the user never does.
    EXPECT_EQ(count(repairs), 0);

    // Consent for another server changes nothing, and a run clears it.
    coordinator_->rememberMobileConsent(true, serverId_ + 1);
    // The second part of the result says whether the request may run. Consent is tied to a server
    // id, so an answer given for one server cannot start a large download from another.
    EXPECT_FALSE(coordinator_->applyMobileConsent(kRepair, serverId_, policy_).second);
    EXPECT_EQ(sync(kRepair).planReason, QStringLiteral("waitingForMobileConsent"));

    coordinator_->rememberMobileConsent(true, serverId_);
    // Applying consent returns a copy of the request with the broad grant and does not use the
    // consent up, since the sync that follows still gets through on it.
    const auto [used, mayRun] = coordinator_->applyMobileConsent(kRepair, serverId_, policy_);
    EXPECT_TRUE(mayRun);
    EXPECT_EQ(used.networkGrant, SyncNetworkGrant::broadMeteredOnce);
    const LibrarySyncState repaired = sync(kRepair);
    EXPECT_EQ(repaired.planKind, LibrarySyncPlanKind::fullRepair);
    EXPECT_NE(repaired.planReason, QStringLiteral("waitingForMobileConsent"));
    ASSERT_TRUE(repaired.runRequestId);
    // The grant is part of the filed request's coalescing key.
    EXPECT_TRUE(scalar(QStringLiteral("SELECT coalescing_key FROM library_sync_run_request WHERE id = %1")
                           .arg(*repaired.runRequestId))
                    .toString()
                    .contains(QStringLiteral("broadMeteredOnce")));

    coordinator_->forgetMobileConsent(serverId_ + 1); // another server's: kept
    // The consent is still in force after the repair and after another server's was forgotten. It
    // ends with the next call, which names this server.
    EXPECT_TRUE(coordinator_->applyMobileConsent(kRepair, serverId_, policy_).second);
    coordinator_->forgetMobileConsent(serverId_);
    EXPECT_FALSE(coordinator_->applyMobileConsent(kRepair, serverId_, policy_).second);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, ALostLeaseIsOneDeferralAndNoFailure)
{
    catalogBody_ = [this](DatabaseLibrarySyncEngine&, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        // Another process takes the lease over; the next fenced write fails.
        auto steal = [](Connection& c) {
            c.execute(QStringLiteral("UPDATE library_sync_execution_lease SET owner_token = 'thief', "
                                     "owner_kind = 'androidWorker'"));
        };
        // This write carries no fence, so it succeeds whoever holds the lease. It replaces the
        // token in the row while the run goes on believing in its own.
        co_await db_->write(steal);
        LibrarySyncStateTableCompanion change;
        change.serverId = serverId_;
        change.lastRunBytes = 1;
        // The write scope ties this write to the run's token, which no longer matches the row. The
        // write is refused and the error leaves the catalogue phase, so the co_return below is not
        // reached.
        co_await LibrarySyncDao(*db_).upsertSyncState(change, context.metrics.handles.writeScope);
        co_return context.state;
    };
    const LibrarySyncState state = sync(kManual);
    EXPECT_EQ(state.status, LibrarySyncStatus::deferred);
    EXPECT_EQ(state.planReason, QStringLiteral("leaseHeld"));
    ASSERT_TRUE(state.runRequestId && state.runAttemptId);
    EXPECT_EQ(outcomeOf(*state.runRequestId), QStringLiteral("deferred|leaseHeld"));
    // One ledger row means the loss is noted once, even though it is met deep inside the engine
    // and has to pass through the coordinator on its way out.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_operation_ledger")), 1);
    // The ledger row names the plan that lost its lease and the kind of the new holder. That kind
    // is androidWorker because the body above wrote it there.
    EXPECT_EQ(scalar(QStringLiteral("SELECT reason || '|' || json_extract(details_json, '$.holder.ownerKind') FROM "
                                    "library_sync_operation_ledger"))
                  .toString(),
              QStringLiteral("deltaReconcile|androidWorker"));
    EXPECT_EQ(stateRow().failureStreak, 0);
    // Still 0 and not the 1 the body tried to store, which proves that the refused write left
    // nothing behind.
    EXPECT_EQ(stateRow().lastRunBytes, 0);
    // The claimed work stays with the run until the next holder takes the
    // lease over and puts it back into the queue.
    EXPECT_EQ(workStatus(QStringLiteral("deltaReconcile")), QStringLiteral("running"));
    // An expiry of 0 lies far in the past, so the foreign lease counts as run out and the next
    // sync may take it over and requeue the stranded item.
    runTask(db_->write([](Connection& c) {
        c.execute(QStringLiteral("UPDATE library_sync_execution_lease SET expires_at = 0"));
    }));
    catalogBody_ = {};
    EXPECT_EQ(sync(kManual).status, LibrarySyncStatus::succeeded);
    EXPECT_EQ(workStatus(QStringLiteral("deltaReconcile")), QStringLiteral("completed"));
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, BookkeepingThatFailsStillClosesTheRecorder)
{
    // The run reaches its last stage still running; the engine's final
    // state (succeeded, same stage) reaches the telemetry only through the
    // recorder's closing write.
    catalogBody_ = [](DatabaseLibrarySyncEngine&, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        // A copy is changed and published, so context.state keeps its own status. The telemetry
        // therefore last heard "running", and only the closing write can turn that into the final
        // status.
        LibrarySyncState last = context.state;
        last.status = LibrarySyncStatus::running;
        last.stage = LibrarySyncStage::completed;
        context.onProgress(last);
        co_return context.state;
    };
    // The work item's transition fails, as a full disk fails it.
    runTask(db_->write([](Connection& c) {
        // The trigger refuses just the step to "completed". Claiming the item and putting it back
        // into the queue still work, so the failure hits precisely the bookkeeping after the
        // engine has finished.
        c.execute(QStringLiteral("CREATE TRIGGER refuse_completion BEFORE UPDATE OF status ON library_sync_work "
                                 "WHEN NEW.status = 'completed' BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
    }));
    EXPECT_ANY_THROW(sync(kManual));
    // The sync threw and returned no state, so the run's id has to be taken from the table as the
    // newest request.
    const qint64 requestId = count(QStringLiteral("SELECT max(id) FROM library_sync_run_request"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT json_extract(telemetry_json, '$.status') FROM library_sync_run_attempt "
                                    "WHERE request_id = %1")
                         .arg(requestId))
                  .toString(),
              QStringLiteral("succeeded"));
    EXPECT_NE(outcomeOf(requestId), QStringLiteral("none")) << "the attempt is closed";
    // The item goes back to the queue instead of staying "running", so the next sync can pick it
    // up without waiting for a lease takeover.
    EXPECT_EQ(workStatus(QStringLiteral("deltaReconcile")), QStringLiteral("queued"));

    runTask(db_->write([](Connection& c) { c.execute(QStringLiteral("DROP TRIGGER refuse_completion")); }));
    catalogBody_ = {};
    EXPECT_EQ(sync(kManual).status, LibrarySyncStatus::succeeded);
    EXPECT_EQ(workStatus(QStringLiteral("deltaReconcile")), QStringLiteral("completed"));
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, AManualCheckOverItsRequestBudgetEndsPartialAndRequeues)
{
    catalogBody_ = [](DatabaseLibrarySyncEngine& engine, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        // A label with no page or entity budget of its own.
        QString label;
        // Labels are taken from the plan's own budget, since a label outside it would be stopped
        // for another reason. If several remain, the last one is used.
        for (const QString& allowed : context.plan.budget.allowedLabels()) {
            if (allowed != QLatin1String("getNewestAlbumList2") && allowed != QLatin1String("getAlbum") &&
                allowed != QLatin1String("getScanStatus")) {
                label = allowed;
            }
        }
        std::function<QCoro::Task<int>()> call = []() -> QCoro::Task<int> { co_return 1; };
        // The count is only an upper limit far above the budget: the budget has to end the loop by
        // throwing. If it did not, the loop would finish and the status check below would fail
        // instead of the test hanging.
        for (int i = 0; i < 100000; ++i) {
            co_await engine.budgetedRequest<int>(context.metrics, label, call);
        }
        co_return context.state;
    };
    const LibrarySyncState state = sync(kManual);
    EXPECT_EQ(state.status, LibrarySyncStatus::partial);
    EXPECT_EQ(state.failureCategory, QStringLiteral("requestBudget")) ;
    // The request, page and time budgets share one recorded reason; the state's failure category
    // is what still says which of them ran out.
    EXPECT_EQ(outcomeOf(*state.runRequestId), QStringLiteral("partial|responseBudgetExceeded"));
    EXPECT_EQ(workStatus(QStringLiteral("deltaReconcile")), QStringLiteral("queued"));
    // No earliest start is stored, so the requeued item can go on with the next check. Running out
    // of budget is not a failure and earns no backoff.
    EXPECT_FALSE(scalar(QStringLiteral("SELECT not_before FROM library_sync_work WHERE kind = 'deltaReconcile'"))
                     .isValid());
    EXPECT_GT(state.apiRequests, 0);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, ACancelBeforeExecutionCancelsTheQueuedWork)
{
    int reads = 0;
    // Reading the network policy is a step inside the run, so cancelling from this hook hits a
    // sync that has begun but has not reached the engine. Only the first read cancels; later reads
    // change nothing.
    onPolicyRead_ = [&] {
        if (++reads == 1) {
            coordinator_->cancel();
        }
    };
    const LibrarySyncState state = sync(kManual);
    EXPECT_EQ(state.status, LibrarySyncStatus::cancelled);
    EXPECT_EQ(state.planReason, QStringLiteral("cancelledBeforeExecution"));
    EXPECT_EQ(workStatus(QStringLiteral("deltaReconcile")), QStringLiteral("cancelled"));
    EXPECT_EQ(catalogRuns_, 0);
    // The query looks for kind and reason together. A cancelled run recorded with some other
    // reason would give 0 here.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_outcome WHERE outcome_kind = %1 AND "
                                   "safe_reason = %2")
                        .arg(syncEnumIndex(SyncRunOutcomeKind::cancelled))
                        .arg(syncEnumIndex(SyncSafeReason::cancellation))),
              1);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, AnAutomaticCheckRecentlyCancelledEndsAsAnObservation)
{
    onPolicyRead_ = [this] { coordinator_->cancel(); };
    LibrarySyncRequest stale = kTimer;
    sync(stale); // files and cancels the snapshot work
    onPolicyRead_ = {};
    // The kind is read from the table and not assumed, so the test keeps working if the planner
    // picks another kind of work for a timer check.
    const QString kind = scalar(QStringLiteral("SELECT kind FROM library_sync_work")).toString();
    ASSERT_EQ(workStatus(kind), QStringLiteral("cancelled"));
    // The hook is empty now, so nothing cancels this second run. Its cancelled status comes from
    // the recently cancelled item, which an automatic check must not start again.
    const LibrarySyncState state = sync(kTimer);
    EXPECT_EQ(state.status, LibrarySyncStatus::cancelled);
    EXPECT_EQ(state.planReason, QStringLiteral("cancelledObservation"));
    EXPECT_EQ(catalogRuns_, 0);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, ASecondSyncWaitsForTheRunningOneAndPlansAgain)
{
    sync(kManual); // prepares the server, so both go straight to planning
    catalogRuns_ = 0;
    // The completer is captured by reference and has to outlive both runs, so it is declared
    // before them. It holds the first run inside the engine until the second has been asked for.
    const Completer<bool> release;
    catalogBody_ = [&release](DatabaseLibrarySyncEngine&,
                              CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        co_await release.wait();
        co_return context.state;
    };
    std::optional<LibrarySyncState> first;
    std::optional<LibrarySyncState> second;
    auto both = [&]() -> QCoro::Task<void> {
        // The lambdas are named locals because a suspended coroutine still uses the captures of
        // its lambda object; a temporary would be gone by the time the coroutine resumes.
        auto a = [&]() -> QCoro::Task<void> { first = co_await coordinator_->sync(kManual); };
        auto b = [&]() -> QCoro::Task<void> { second = co_await coordinator_->sync(kManual); };
        // A QCoro task starts when it is called, not when it is awaited. The first sync is
        // therefore under way before the second begins, and the timer releases the engine only
        // after both have started.
        QCoro::Task<void> ta = a();
        QCoro::Task<void> tb = b();
        QTimer::singleShot(50, [&release] { release.complete(true); });
        co_await std::move(ta);
        co_await std::move(tb);
    };
    runTask(both());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->status, LibrarySyncStatus::succeeded);
    // Two engine runs show that the waiting caller is not simply handed the first result, which
    // may be older than its question.
    EXPECT_EQ(catalogRuns_, 2) << "the waiting request planned and ran again";
    // Both asked the same: the waiting one joined the open request, so no
    // request is left open.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_request WHERE status <> 2")), 0);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, AChangedServerAddressClearsItsSyncBookkeeping)
{
    sync(kManual);
    // The capabilities hold a foreign key "a" beside the coordinator's own "tarlo" section. Both
    // are needed to show later that just the own section is removed.
    runTask(ServerDao(*db_).setCapabilities(
        QStringLiteral("{\"a\":1,\"tarlo\":{\"libraryIndexesCursor\":\"2024-01-01T00:00:00Z\"}}")));
    // Makes sure there is work to clear; with an empty table the check inside the run would pass
    // without proving anything.
    ASSERT_GT(count(QStringLiteral("SELECT count(*) FROM library_sync_work")), 0);
    ServerConfigTableCompanion moved;
    moved.url = QStringLiteral("https://elsewhere.example.org");
    runTask(ServerDao(*db_).updateServer(serverId_, moved));
    // The checks sit inside the engine phase because the run completes new work of its own, so a
    // count taken afterwards would no longer be 0. They use EXPECT since ASSERT contains a plain
    // return, which a coroutine does not allow.
    catalogBody_ = [this](DatabaseLibrarySyncEngine&, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        // Seen before the run: the old work and the sync metadata are gone.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_work WHERE status = 'completed'")), 0);
        EXPECT_EQ(row()->capabilities, QStringLiteral("{\"a\":1}"));
        co_return context.state;
    };
    sync(kManual);
    EXPECT_EQ(stateRow().providerFingerprint, QStringLiteral("https://elsewhere.example.org|1.16.1"));
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, RetryTimesFollowTheBackoffTable)
{
    // The wait starts at 900 seconds and doubles: 2 failures give 1800, 3 give 3600, 5 give 14400.
    // Six would give 28800 but are capped at 21600. Zero failures count as one. A busy database
    // shortens the wait to 60 seconds at 2 failures, but not at 3.
    const struct {
        qint64 failures;
        std::optional<qint64> hintSecs;
        bool busy;
        qint64 expectedSecs;
    } cases[] = {
        {0, std::nullopt, false, 900},   {1, std::nullopt, false, 900},    {2, std::nullopt, false, 1800},
        {3, std::nullopt, false, 3600},  {5, std::nullopt, false, 14400},  {6, std::nullopt, false, 21600},
        {7, std::nullopt, false, 21600}, {2, std::nullopt, true, 60},      {3, std::nullopt, true, 3600},
        {2, 7200, false, 7200},          {2, 300, false, 1800},
    };
    for (const auto& c : cases) {
        std::optional<QDateTime> hint;
        if (c.hintSecs) {
            hint = now_.addSecs(*c.hintSecs);
        }
        // The later of hint and backoff wins. At 2 failures the table says 1800, so a hint of 7200
        // is followed while a hint of 300 is ignored and 1800 stays.
        EXPECT_EQ(now_.secsTo(coordinator_->retryAt(c.failures, hint, c.busy)), c.expectedSecs)
            << c.failures << " busy " << c.busy;
    }
    // The scan-deferral streak: 5 holds a normal item a day and a repair an hour.
    runTask(ServerDao(*db_).setCapabilities(QStringLiteral("{\"tarlo\":{\"libraryScanDeferralStreak\":\"5\"}}")));
    EXPECT_EQ(now_.secsTo(runTask(coordinator_->scanRetryAt(serverId_, false))), 86400);
    EXPECT_EQ(now_.secsTo(runTask(coordinator_->scanRetryAt(serverId_, true))), 3600);
    runTask(ServerDao(*db_).setCapabilities(QStringLiteral("not json")));
    // Capabilities that cannot be parsed count as a streak of 1, so damaged metadata gives a short
    // wait and not an error.
    EXPECT_EQ(runTask(coordinator_->readScanDeferralStreak(serverId_)), 1);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, OutcomesAreClassifiedByStatusAndCategory)
{
    auto stateWith = [](std::optional<QString> category, std::optional<QString> candidate = std::nullopt) {
        LibrarySyncState state;
        state.failureCategory = category;
        state.candidateStatus = candidate;
        return state;
    };
    using S = LibrarySyncStatus;
    // The category decides the reason, with two exceptions: a partial run with a deletion to
    // confirm becomes awaitingConfirmation, and a run still marked running is closed as failed,
    // because a finished attempt needs a final outcome.
    const struct {
        LibrarySyncStatus status;
        LibrarySyncState state;
        SyncRunOutcomeKind kind;
        SyncSafeReason reason;
    } cases[] = {
        {S::succeeded, stateWith(std::nullopt), SyncRunOutcomeKind::completed, SyncSafeReason::none},
        {S::skipped, stateWith(std::nullopt), SyncRunOutcomeKind::skipped, SyncSafeReason::none},
        {S::deferred, stateWith(QStringLiteral("scanChanged")), SyncRunOutcomeKind::deferred,
         SyncSafeReason::scanChanged},
        {S::deferred, stateWith(QStringLiteral("timeBudget")), SyncRunOutcomeKind::deferred,
         SyncSafeReason::responseBudgetExceeded},
        {S::deferred, stateWith(std::nullopt), SyncRunOutcomeKind::deferred, SyncSafeReason::meteredPolicy},
        {S::partial, stateWith(QStringLiteral("pageBudget")), SyncRunOutcomeKind::partial,
         SyncSafeReason::responseBudgetExceeded},
        {S::partial, stateWith(std::nullopt, QStringLiteral("awaitingDeletionConfirmation")),
         SyncRunOutcomeKind::awaitingConfirmation, SyncSafeReason::confirmationRequired},
        {S::cancelled, stateWith(std::nullopt), SyncRunOutcomeKind::cancelled, SyncSafeReason::cancellation},
        {S::failed, stateWith(QStringLiteral("transport")), SyncRunOutcomeKind::failed,
         SyncSafeReason::networkFailure},
        {S::failed, stateWith(QStringLiteral("databaseBusy")), SyncRunOutcomeKind::failed,
         SyncSafeReason::databaseBusy},
        {S::failed, stateWith(QStringLiteral("authentication")), SyncRunOutcomeKind::failed,
         SyncSafeReason::authenticationFailure},
        {S::failed, stateWith(std::nullopt), SyncRunOutcomeKind::failed, SyncSafeReason::unknownFailure},
        {S::running, stateWith(std::nullopt), SyncRunOutcomeKind::failed, SyncSafeReason::unknownFailure},
    };
    for (const auto& c : cases) {
        // The first argument, 7, comes back as the last field of the outcome and the 3 as the one
        // before it. Different numbers are used so that swapping the two would be noticed.
        const SyncRunOutcome outcome = coordinator_->classifyOutcome(7, false, 3, c.state, c.status);
        EXPECT_EQ(outcome, (SyncRunOutcome{c.kind, c.reason, 3, 7})) << syncEnumName(c.status).toStdString();
    }
    policy_ = test::offline();
    // In the table a deferral without a category became meteredPolicy. Here the second argument is
    // true and the policy is offline, and the reason becomes offline.
    EXPECT_EQ(coordinator_->classifyOutcome(0, true, 0, stateWith(std::nullopt), S::deferred).safeReason,
              SyncSafeReason::offline);
    EXPECT_EQ(coordinator_->safeReasonForPlan({LibrarySyncPlanKind::probe, {}, false, false}, policy_),
              SyncSafeReason::offline);
    policy_ = cellular();
    // On mobile data the last flag of the plan decides: true gives meteredPolicy, false gives
    // none, as the next check shows. Offline needs no flag.
    EXPECT_EQ(coordinator_->safeReasonForPlan({LibrarySyncPlanKind::probe, {}, false, true}, policy_),
              SyncSafeReason::meteredPolicy);
    EXPECT_EQ(coordinator_->safeReasonForPlan({LibrarySyncPlanKind::probe, {}, false, false}, policy_),
              SyncSafeReason::none);
}

TEST_F(AdaptiveLibrarySyncCoordinatorTest, ARepairLeftRunningByADeadProcessIsInterruptedAndRunsAgainToCompletion)
{
    // first: the next process's first run; it puts the dead run back into
    // the queue before it plans.
    const struct {
        const char* name;
        LibrarySyncRequest first;
        bool repairs; // the first run is the repair itself
    } cases[] = {
        {"repair asked again", kRepair, true},
        {"automatic check at start-up", kTimer, false},
        {"manual check at start-up", kManual, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case begins with a repair that completes. It leaves a finished work item for the
        // dead run to reuse, and it shows that the case before left no lease or running work in
        // the way.
        ASSERT_EQ(sync(kRepair).status, LibrarySyncStatus::succeeded);
        ASSERT_EQ(workStatus(QStringLiteral("fullRepair")), QStringLiteral("completed"));

        // A second repair whose process died mid-run: its request, attempt
        // and reused work item stay running, and its lease row stays behind.
        LibrarySyncDao dao(*db_);
        // Request and attempt are written through the DAO and not by a sync, because a sync would
        // finish them. This leaves the rows as a process that stopped halfway would.
        const EnqueuedRunRequest filed =
            runTask(dao.enqueueRunRequest(serverId_, kRepair, LibrarySyncPlanKind::fullRepair, now_));
        const std::optional<LibrarySyncDao::AttemptRow> dead = runTask(dao.startRunAttempt(filed.id, false, now_));
        ASSERT_TRUE(dead);
        runTask(db_->write([](Connection& connection) {
            connection.execute(
                QStringLiteral("UPDATE library_sync_work SET status = 'running' WHERE kind = 'fullRepair'"));
        }));
        // Its lease row is still live, and its owner file is left unlocked.
        const QString deadToken = QStringLiteral("00aa00aa00aa00aa00aa00aa00aa00aa00aa00aa00aa00aa");
        // The lease is taken at the current time, so it has not run out. The next run cannot rely
        // on expiry and must see from the unlocked owner file that the holder is gone.
        ASSERT_TRUE(runTask(dao.acquireExecutionLease(serverId_, deadToken, SyncLeaseOwnerKind::foreground, now_)));
        const QString ownerFile = SyncLeaseOwnerLock::lockPath(path_, deadToken);
        ASSERT_FALSE(ownerFile.isEmpty());
        {
            // The file is created and closed at the end of this block without ever being locked,
            // which is how it looks once its process has ended.
            QFile made(ownerFile);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }

        replaceCoordinator(makeCoordinator());
        const LibrarySyncState first = sync(c.first);
        // The dead attempt is marked interrupted and never finished.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_attempt WHERE id = %1 AND status = 1 "
                                       "AND completed_at IS NULL")
                            .arg(dead->id)),
                  1);
        // The dead request may not stay in the running status either, whichever request came
        // first, or it would look like a run still in progress.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_run_request WHERE status = 1")), 0);
        if (!c.repairs) {
            // A check never runs a repair: the repair waits in the queue and
            // the listener sees it pending until Repair Library is asked again.
            EXPECT_NE(first.planKind, LibrarySyncPlanKind::fullRepair);
            EXPECT_EQ(workStatus(QStringLiteral("fullRepair")), QStringLiteral("queued"));
            EXPECT_GE(first.pendingWorkCount, 1);
            // Being interrupted is not an outcome: the request stays open, so the later repair can
            // join it and give it its one result.
            EXPECT_EQ(outcomeOf(filed.id), QStringLiteral("none"));
        }
        const LibrarySyncState repaired = c.repairs ? first : sync(kRepair);
        EXPECT_EQ(repaired.status, LibrarySyncStatus::succeeded);
        EXPECT_EQ(repaired.planKind, LibrarySyncPlanKind::fullRepair);
        // The new repair joins the dead run's request, as it asks for the same thing, but gets an
        // attempt of its own. History thus shows one request with two attempts, the first
        // interrupted and the second completed.
        EXPECT_EQ(repaired.runRequestId, filed.id);
        ASSERT_TRUE(repaired.runAttemptId);
        EXPECT_NE(*repaired.runAttemptId, dead->id);
        EXPECT_EQ(outcomeOf(filed.id), QStringLiteral("completed|none"));
        EXPECT_EQ(workStatus(QStringLiteral("fullRepair")), QStringLiteral("completed"));
        EXPECT_FALSE(runTask(dao.getExecutionLease(serverId_)).has_value());
        // The dead holder's file is removed along with its lease. Otherwise one file would be left
        // behind for every process that died during a run.
        EXPECT_FALSE(QFile::exists(ownerFile));
    }
}

} // namespace
} // namespace tarlo
