// The library sync controller over a real coordinator and database file:
// the session it follows, the run queue by level, throttled progress and
// the stop before a sign-out.

#include "features/server/teardown_test_actions.h"
#include "coordinator_fixture.h"

#include "database/daos/app_settings_dao.h"
#include "database/daos/library_dao.h"
#include "features/library/domain/catalog_change_sets.h"
#include "database/sqlite/sqlite_error.h"
#include "features/library/data/library_sync_controller.h"
#include "support/event_flush.h"
#include "features/server/data/session_lifecycle_service.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTest>

#include <qcoro/qcorotimer.h>

namespace tarlo {
namespace {

using test::runTask;

// Run hooks that hand nothing on; a test replaces the one it observes.
LibrarySyncController::RunHooks quietRunHooks()
{
    // The initialisers are designated, so they must keep the order in which RunHooks declares its
    // members. Each hook gets a callable, and the coroutine ones finish at once, so a test that
    // copies this set and replaces one hook has the rest already filled in.
    return {
        .readLibraryCacheEpoch = []() -> QCoro::Task<std::optional<qint64>> { co_return std::nullopt; },
        .applySongIdentityAliases = [](QHash<QString, QString>) -> QCoro::Task<void> { co_return; },
        .bumpSongIdentityRevision = [] {},
        .refreshQueuedReplayGain = []() -> QCoro::Task<void> { co_return; },
        .afterLongAbsence = [](bool) -> QCoro::Task<void> { co_return; },
    };
}

// Puts a controller on top of the fixture's coordinator, database and server row. The tests drive
// the controller and read three things back: its own state, the list of states it published, and
// the rows and run counters that the base fixture offers.
class LibrarySyncControllerTest : public test::CoordinatorFixture {
protected:
    void SetUp() override
    {
        // The base must be set up first: repository_ comes from it, and the dereference on the
        // next line needs a server configuration to be stored by then.
        test::CoordinatorFixture::SetUp();
        config_ = *runTask(repository_->getServerConfig());
    }
    void TearDown() override
    {
        // The controller goes before the base. It was built on *db_ and its engine reader looks
        // into coordinator_, so neither may be torn down while it can still use them.
        disposeController();
        test::CoordinatorFixture::TearDown();
    }

    // As the owner does: dispose, then destroy.
    void disposeController()
    {
        // The check lets makeController() call this before the first controller exists, and lets a
        // test that has already reset the controller pass through TearDown().
        if (controller_) {
            // The task is run to its end before the object is destroyed, so that what dispose()
            // waits for is finished while the controller is still alive.
            runTask(controller_->dispose());
            controller_.reset();
        }
    }

    // With the default interval of 0 no automatic check is armed, so a test sees just the runs it
    // asks for. Tests of the timer pass minutes instead.
    void makeController(bool withEngine = true, qint64 intervalMinutes = 0)
    {
        // A test may call this repeatedly, as the busy-database test does in its loop. The
        // previous controller is ended first, so two never work on the same database.
        disposeController();
        // The reader looks up coordinator_ at each call instead of keeping the pointer, so it
        // follows a coordinator that a test replaces. withEngine is captured by value because it
        // is a parameter and is gone once this method returns.
        LibrarySyncController::EngineReader reader = [this, withEngine]() -> AdaptiveLibrarySyncCoordinator* {
            return withEngine ? coordinator_.get() : nullptr;
        };
        controller_ = std::make_unique<LibrarySyncController>(*db_, reader, config_, intervalMinutes);
        // The connection is made after construction, so states set in the constructor are not in
        // published_. It has no context object and therefore runs directly within the signal,
        // which makes each entry the state at that very moment. The list is not emptied here:
        // tests either clear it or remember its size.
        QObject::connect(controller_.get(), &LibrarySyncController::stateChanged,
                         [this] { published_.append(controller_->state()); });
    }

    // The configuration as stored at set-up. Tests copy it and change one field to act out a
    // rename or another user's session.
    ServerConfigModel config_;
    std::unique_ptr<LibrarySyncController> controller_;
    QList<LibrarySyncState> published_;
};

TEST_F(LibrarySyncControllerTest, FollowsTheSessionAndLoadsThePersistedStatus)
{
    sync(test::kManual); // leaves a recorded plan on the state row
    makeController();
    // The idle state and lastSyncedAt come from the configuration and are there at once.
    // lastCheckedAt and planKind come from the database row, hence the wait before they are looked
    // at.
    EXPECT_EQ(controller_->state().status, LibrarySyncStatus::idle);
    EXPECT_EQ(controller_->state().lastSyncedAt, config_.lastSynced);
    ASSERT_TRUE(test::waitUntil([&] { return controller_->state().lastCheckedAt.has_value(); }));
    EXPECT_TRUE(controller_->state().planKind.has_value());

    // Same session key: nothing is reset.
    ServerConfigModel renamed = config_;
    renamed.name = QStringLiteral("Other name");
    // The size before the call shows whether anything was published, even a state equal to the
    // present one, which a comparison of states would not reveal.
    const qsizetype beforeRename = published_.size();
    controller_->onServerConfigChanged(renamed);
    EXPECT_EQ(controller_->sessionGeneration(), 0);
    EXPECT_EQ(published_.size(), beforeRename);
    EXPECT_TRUE(controller_->state().lastCheckedAt.has_value());

    // Another user is another session: first the idle state of the new
    // configuration, then its status read from the rows.
    ServerConfigModel other = config_;
    // The user name is part of the session key while the display name is not, so this change
    // raises the generation from 0 to 1 where the rename left it at 0.
    other.username = QStringLiteral("someone");
    const qsizetype beforeSwitch = published_.size();
    controller_->onServerConfigChanged(other);
    EXPECT_EQ(controller_->sessionGeneration(), 1);
    ASSERT_GT(published_.size(), beforeSwitch);
    // beforeSwitch was the size of the list, so as an index it names the first state published by
    // the switch. Looking at the last entry instead could find the status already reloaded from
    // the rows.
    EXPECT_EQ(published_[beforeSwitch], LibrarySyncController::idleStateOf(other)) << "the old session's status stayed";
    ASSERT_TRUE(test::waitUntil([&] { return controller_->state().lastCheckedAt.has_value(); }));

    // Having no configuration is a session change too: the generation goes from 1 to 2, and the
    // controller stops as well.
    controller_->onServerConfigChanged(std::nullopt);
    EXPECT_TRUE(controller_->isStopped());
    EXPECT_EQ(controller_->state(), LibrarySyncController::idleStateOf(std::nullopt));
    EXPECT_EQ(controller_->sessionGeneration(), 2);
}

TEST_F(LibrarySyncControllerTest, RequestsBuildTheEngineRequestOfTheirLevel)
{
    // requestFor() is static, so the mapping from flags to request is checked without a
    // controller, an engine or a run.
    const LibrarySyncRequest automatic = LibrarySyncController::requestFor(false, {});
    EXPECT_EQ(automatic.origin, SyncRunOrigin::timer);
    EXPECT_EQ(automatic.intent, SyncRunIntent::automaticCatalogCheck);
    const LibrarySyncRequest manual = LibrarySyncController::requestFor(true, {});
    EXPECT_EQ(manual.origin, SyncRunOrigin::libraryPullToRefresh);
    EXPECT_EQ(manual.networkGrant, SyncNetworkGrant::boundedMeteredDiscovery);
    LibrarySyncRunOptions repair;
    // The options take precedence over the manual flag. With true alone the origin was
    // libraryPullToRefresh and the grant boundedMeteredDiscovery; with these three set, the same
    // flag gives cacheReset, repairLibrary and broadMeteredOnce.
    repair.forceFull = true;
    repair.repairOrigin = SyncRunOrigin::cacheReset;
    repair.allowMeteredBroadOverride = true;
    const LibrarySyncRequest full = LibrarySyncController::requestFor(true, repair);
    EXPECT_EQ(full.origin, SyncRunOrigin::cacheReset);
    EXPECT_EQ(full.intent, SyncRunIntent::repairLibrary);
    EXPECT_EQ(full.networkGrant, SyncNetworkGrant::broadMeteredOnce);
}

TEST_F(LibrarySyncControllerTest, WithoutAnEngineOnlyALoudRequestReportsIt)
{
    makeController(false);
    // The pair (false, true) is the automatic, quiet form of a request and (true, false) the
    // manual, loud one. Without an engine the quiet form answers idle, so a background check
    // raises no error on the screen.
    EXPECT_EQ(runTask(controller_->requestLibrarySync(false, true)).status, LibrarySyncStatus::idle);
    const LibrarySyncState loud = runTask(controller_->requestLibrarySync(true, false));
    EXPECT_EQ(loud.status, LibrarySyncStatus::failed);
    EXPECT_EQ(loud.errorMessage, QStringLiteral("Metadata sync unavailable for current session."));
}

TEST_F(LibrarySyncControllerTest, ALowerRequestJoinsTheQueuedRunAndAHigherOneChains)
{
    makeController();
    const Completer<bool> release;
    // The body holds the first catalog pass open until the test lets go, which keeps that run
    // active while the other two requests arrive. The completer is completed once and serves both
    // passes: the second one finds it already complete.
    catalogBody_ = [&release](DatabaseLibrarySyncEngine&,
                              CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        co_await release.wait();
        co_return context.state;
    };
    std::optional<LibrarySyncState> manual;
    std::optional<LibrarySyncState> automatic;
    std::optional<LibrarySyncState> repair;
    auto all = [&]() -> QCoro::Task<void> {
        // The three lambdas are named and stay in scope until their tasks are awaited. A coroutine
        // made from a lambda reads its captures from the lambda object, so a temporary one would
        // leave the task with dangling captures.
        auto m = [&]() -> QCoro::Task<void> { manual = co_await controller_->requestLibrarySync(true, false); };
        auto a = [&]() -> QCoro::Task<void> { automatic = co_await controller_->requestLibrarySync(false, true); };
        auto r = [&]() -> QCoro::Task<void> {
            LibrarySyncRunOptions options;
            options.forceFull = true;
            repair = co_await controller_->requestLibrarySync(true, false, options);
        };
        // A QCoro task starts running when it is called, not when it is awaited. These three lines
        // therefore issue the requests in the order manual, automatic, repair, each up to its
        // first suspension.
        QCoro::Task<void> tm = m();
        QCoro::Task<void> ta = a();
        QCoro::Task<void> tr = r();
        // The release goes through the event loop, so it can fire no earlier than the first
        // suspension below, after all three requests have been made.
        QTimer::singleShot(50, [&release] { release.complete(true); });
        co_await std::move(tm);
        co_await std::move(ta);
        co_await std::move(tr);
        co_await controller_->waitForActiveRun();
    };
    runTask(all());
    ASSERT_TRUE(manual && automatic && repair);
    // A shared runRequestId is the proof of joining: both callers were given the result of the
    // same run.
    EXPECT_EQ(automatic->runRequestId, manual->runRequestId) << "the automatic request ran on its own";
    // Three requests make two passes: one for the manual request with the automatic one joined to
    // it, and one for the repair, which asks for more than the queued run would do and so follows
    // it.
    EXPECT_EQ(catalogRuns_, 2);
    EXPECT_EQ(repair->planKind, LibrarySyncPlanKind::fullRepair);
    EXPECT_EQ(controller_->state().planKind, LibrarySyncPlanKind::fullRepair) << "the last run publishes";
}

// The running state names the mode and plan of a forced or manual run at
// once; an automatic run's plan is the planner's to choose, so until the
// engine reports it the published pair stays.
TEST_F(LibrarySyncControllerTest, TheRunningStateTakesTheModeAndPlanOfAForcedOrManualRunOnly)
{
    makeController();
    LibrarySyncRunOptions forced;
    forced.forceFull = true;
    // The order of the rows matters. Each automatic row follows a row that leaves a mode and a
    // plan behind, and the two pairs differ, so a kept value cannot be mistaken for a fixed
    // default.
    const struct {
        const char* what;
        bool manual;
        LibrarySyncRunOptions options;
        std::optional<LibrarySyncMode> mode; // none: the published one stays
        std::optional<LibrarySyncPlanKind> planKind;
    } cases[] = {
        {"forced", true, forced, LibrarySyncMode::forceFull, LibrarySyncPlanKind::fullRepair},
        {"automatic after a forced run", false, {}, std::nullopt, std::nullopt},
        {"manual", true, {}, LibrarySyncMode::incremental, LibrarySyncPlanKind::deltaReconcile},
        {"automatic after a manual run", false, {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LibrarySyncState before = controller_->state();
        // Guards the comparison below: if the earlier run had left both values empty, an automatic
        // run that cleared them would pass unnoticed.
        if (!c.planKind) {
            ASSERT_TRUE(before.mode && before.planKind) << "the earlier run left a pair to keep";
        }
        // Emptied just before the request, so that first() below is the opening state of this run
        // and not one left by the row before.
        published_.clear();
        runTask(controller_->requestLibrarySync(c.manual, !c.manual, c.options));
        ASSERT_FALSE(published_.isEmpty());
        const LibrarySyncState& running = published_.first();
        EXPECT_EQ(running.status, LibrarySyncStatus::running);
        EXPECT_EQ(running.stage, LibrarySyncStage::preparing);
        // For the second row this expects forceFull and fullRepair, carried over from the first;
        // for the fourth it expects incremental and deltaReconcile from the third.
        EXPECT_EQ(running.mode, c.mode ? c.mode : before.mode);
        EXPECT_EQ(running.planKind, c.planKind ? c.planKind : before.planKind);
    }
}

TEST_F(LibrarySyncControllerTest, ProgressOfOneStageIsThrottledAndAStageChangeIsNot)
{
    makeController();
    // With a clock that stands still no time passes between two reports, so the throttle window
    // cannot run out however slowly the test is executed.
    const auto frozen = std::chrono::steady_clock::now();
    controller_->setProgressClock([frozen] { return frozen; });
    catalogBody_ = [](DatabaseLibrarySyncEngine&, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        LibrarySyncState progress = context.state;
        progress.status = LibrarySyncStatus::running;
        progress.stage = LibrarySyncStage::fetchingAlbums;
        // Ten reports of the same stage with processed from 0 to 9. The first opens the stage and
        // is published; the other nine fall into its window and are held.
        for (int i = 0; i < 10; ++i) {
            progress.processed = i;
            context.onProgress(progress);
        }
        // A new stage has to get through although the clock has not moved, or the screen would go
        // on naming the stage that has ended.
        progress.stage = LibrarySyncStage::persistingMetadata;
        context.onProgress(progress);
        co_return context.state;
    };
    published_.clear();
    runTask(controller_->requestLibrarySync(true, false));
    // The values are gathered per stage because published_ also holds the opening and final states
    // of the run, which belong to neither of the two stages looked at.
    QList<std::optional<qint64>> albumStage;
    bool persisted = false;
    for (const LibrarySyncState& state : published_) {
        if (state.stage == LibrarySyncStage::fetchingAlbums) {
            albumStage.append(state.processed);
        }
        persisted = persisted || state.stage == LibrarySyncStage::persistingMetadata;
    }
    // The list must be exactly {0}. An entry of 9 would mean that the last held value was still
    // published ahead of the stage change.
    EXPECT_EQ(albumStage, (QList<std::optional<qint64>>{0})) << "held values were published within 250 ms";
    EXPECT_TRUE(persisted) << "the stage change waited";
    EXPECT_EQ(published_.back().status, LibrarySyncStatus::succeeded);
}

TEST_F(LibrarySyncControllerTest, TheSignOutStepStopsARunningSyncAndWaitsForIt)
{
    makeController();
    const Completer<bool> started;
    bool bodyEnded = false;
    catalogBody_ = [&started, &bodyEnded](DatabaseLibrarySyncEngine& engine,
                                          CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        // Reports that the pass has been entered. Stopping before this point would only test a run
        // that had not yet reached the engine.
        started.complete(true);
        // The body leaves when the engine is told to cancel, as a cooperative pass does. The short
        // sleep returns to the event loop; without it the loop would block the thread and the stop
        // could never be requested.
        while (!engine.cancelRequested()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        bodyEnded = true;
        throw SyncCancelledException();
        co_return context.state;
    };
    std::optional<LibrarySyncState> result;
    auto runAndStop = [&]() -> QCoro::Task<void> {
        auto run = [&]() -> QCoro::Task<void> { result = co_await controller_->requestLibrarySync(true, false); };
        // The request starts here and stays pending while the stop is carried out, so this
        // coroutine can look at the state between the end of the run and the resumption of its
        // caller.
        QCoro::Task<void> running = run();
        co_await started.wait(); // the engine runs under the lease
        // Starts from idle actions and fills in one, so the step is called the way a sign-out
        // holds it, as a stored action, with no other part of the teardown involved.
        SessionTeardownActions actions = test::idleTeardownActions();
        actions.cancelLibrarySync = controller_->signOutStep();
        co_await actions.cancelLibrarySync();
        // The run has ended by now: the engine left, the lease is released
        // and the final state is shown. The caller's own await resumes later.
        EXPECT_TRUE(bodyEnded) << "the stop returned before the run ended";
        EXPECT_FALSE(coordinator_->isRunInFlight());
        EXPECT_EQ(controller_->state().status, LibrarySyncStatus::cancelled);
        const auto lease = co_await LibrarySyncDao(*db_).getExecutionLease(serverId_);
        EXPECT_FALSE(lease.has_value());
        // Awaited last, since result is set only when the caller's own coroutine resumes. The
        // checks above must not depend on it.
        co_await std::move(running);
    };
    runTask(runAndStop());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, LibrarySyncStatus::cancelled);
    EXPECT_EQ(controller_->state().status, LibrarySyncStatus::cancelled);
    EXPECT_EQ(controller_->state().stage, LibrarySyncStage::completed);
    EXPECT_TRUE(controller_->isStopped());
    EXPECT_FALSE(runTask(LibrarySyncDao(*db_).getExecutionLease(serverId_)).has_value());

    // After the controller is gone the step does nothing.
    auto step = controller_->signOutStep();
    // Destroyed directly, as the step above has already stopped the controller. The second step
    // was taken while the controller lived and is called after it is gone, so it has to notice
    // that by itself. TearDown() then finds no controller and skips its dispose.
    controller_.reset();
    runTask(step());
}

TEST_F(LibrarySyncControllerTest, AnIntervalOfZeroArmsNoTimerAndClearsTheNextCheck)
{
    makeController(true, 0);
    // A check planned 60 s ahead is stored, so it is the interval of 0 that keeps the timer
    // unarmed, not the lack of a time to wait for.
    runTask(LibrarySyncDao(*db_).setNextAutomaticCheckAt(serverId_, QDateTime::currentDateTime().addSecs(60)));
    controller_->scheduleNextAutomaticCheck();
    // Arming reads nothing without an interval (or while the first sync is
    // still required): what it queued has run once the queue is flushed.
    ASSERT_TRUE(test::flushPostedEvents());
    EXPECT_FALSE(controller_->isAutomaticCheckArmed());
    // Reporting 0 also removes the stored time. The row is changed by a database write that
    // finishes later, which is why the test waits on the row itself.
    controller_->onIntervalChanged(0);
    ASSERT_TRUE(test::waitUntil([&] { return !stateRow().nextAutomaticCheckAt.has_value(); }));
    EXPECT_FALSE(controller_->isAutomaticCheckArmed());

    // Turned on again: the next check is an interval ahead and armed.
    controller_->onIntervalChanged(15);
    ASSERT_TRUE(test::waitUntil([&] { return controller_->isAutomaticCheckArmed(); }));
    // 15 minutes are 900,000 ms. This test runs on the real clock, so 5 s are allowed for the time
    // that passes between planning and reading the delay.
    EXPECT_NEAR(controller_->automaticCheckDelay()->count(), 15 * 60 * 1000, 5000);
}

TEST_F(LibrarySyncControllerTest, TheTimerWaitsForThePlannedCheckOfTheFakeClock)
{
    const QDateTime fixed = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()); // stored to the second
    // The planned time is stored before the controller exists, and lies 600 s ahead, well within
    // the 60 minute interval, so it can be taken over as it is.
    runTask(LibrarySyncDao(*db_).setNextAutomaticCheckAt(serverId_, fixed.addSecs(600)));
    makeController(true, 60);
    // The clock must be set before the check is scheduled, because the delay is the planned time
    // less this clock. As the clock is fixed, the result is exactly 600 s, or 600,000 ms, with no
    // tolerance.
    controller_->setClock([fixed] { return fixed; });
    controller_->scheduleNextAutomaticCheck();
    ASSERT_TRUE(test::waitUntil([&] { return controller_->isAutomaticCheckArmed(); }));
    EXPECT_EQ(controller_->automaticCheckDelay()->count(), 600000);
}

TEST_F(LibrarySyncControllerTest, ALeaseHeldElsewhereMovesTheNextCheckPastItsExpiry)
{
    // The lease's remaining time plus 5 s is held between 30 s and one interval. 600 + 5 = 605 is
    // below 3600 and stays; 2 + 5 = 7 is raised to 30; 605 with an interval of 5 minutes is cut to
    // 300.
    const struct {
        qint64 leaseLeftSecs;
        qint64 intervalMinutes;
        qint64 expectedSecs;
    } cases[] = {
        {600, 60, 605}, // expiry + 5 s
        {2, 60, 30},    // never sooner than 30 s
        {600, 5, 300},  // never later than one interval
    };
    for (const auto& c : cases) {
        const QDateTime fixed = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()); // stored to the second
        // Removes the lease of the previous row. Otherwise the acquisition below would meet a
        // lease that is still held, and the remaining time would be that of the earlier case.
        runTask(db_->write([](Connection& connection) {
            connection.execute(QStringLiteral("DELETE FROM library_sync_execution_lease"));
        }));
        // The last argument is the moment of acquisition, moved back so that a lease of 600 s has
        // leaseLeftSecs left at the fixed time. For 2 it is taken at fixed - 598 and ends at fixed
        // + 2.
        runTask(LibrarySyncDao(*db_).acquireExecutionLease(serverId_, QStringLiteral("elsewhere"),
                                                           SyncLeaseOwnerKind::foreground,
                                                           fixed.addSecs(c.leaseLeftSecs - 600)));
        // One second overdue, so the automatic run is due at the fixed time and gets as far as
        // asking for the lease.
        runTask(LibrarySyncDao(*db_).setNextAutomaticCheckAt(serverId_, fixed.addSecs(-1)));
        // The controller ends before its coordinator is replaced, so it cannot be holding on to
        // the old one while that is destroyed.
        disposeController();
        replaceCoordinator(makeCoordinator()); // prepares again, and meets the lease there
        makeController(true, c.intervalMinutes);
        controller_->setClock([fixed] { return fixed; });
        const LibrarySyncState state = runTask(controller_->runAutomaticOnce());
        EXPECT_EQ(state.planReason, QStringLiteral("leaseHeld")) << c.leaseLeftSecs;
        const std::optional<QDateTime> next = stateRow().nextAutomaticCheckAt;
        ASSERT_TRUE(next) << c.leaseLeftSecs;
        EXPECT_EQ(fixed.toUTC().secsTo(*next), c.expectedSecs) << c.leaseLeftSecs << " / " << c.intervalMinutes;
    }
}

TEST_F(LibrarySyncControllerTest, AnOutsideCommitWhileInTheBackgroundIsSeenOnReturn)
{
    makeController();
    QSignalSpy reconciled(controller_.get(), &LibrarySyncController::resumeReconciled);
    // The order inside is what makes the outcome meaningful. The version read on pausing is the
    // mark to compare with, so whileAway() must wait for it: a write made earlier would already be
    // part of the mark and look unchanged. The signal count is taken just before the return, so
    // each call waits for its own reconciliation.
    auto awayAndBack = [&](const std::function<void()>& whileAway) {
        controller_->onLifecycleStateChanged(AppLifecycleState::paused);
        EXPECT_TRUE(test::waitUntil([&] { return controller_->backgroundDataVersionRead(); }));
        whileAway();
        const int before = reconciled.count();
        controller_->onLifecycleStateChanged(AppLifecycleState::resumed);
        EXPECT_TRUE(test::waitUntil([&] { return reconciled.count() > before; }));
        return controller_->lastResumeDatabaseOutcome();
    };

    EXPECT_EQ(awayAndBack([] {}), QStringLiteral("unchanged"));
    // The application's own commit does not move the version.
    EXPECT_EQ(awayAndBack([&] {
                  runTask(db_->execute(QStringLiteral("UPDATE library_sync_state SET last_plan_reason = 'own'")));
              }),
              QStringLiteral("unchanged"));

    // Another writer on the same file: the status is read again.
    EXPECT_EQ(awayAndBack([&] {
                  // A second TarloDatabase on the same path has its own connection, which is what
                  // makes its commit an outside one. It is closed before the return, so it holds
                  // no lock while the controller reads.
                  ReopeningExecutor::Options options;
                  const QString path = path_;
                  options.resolveFile = [path]() -> QCoro::Task<QString> { co_return path; };
                  TarloDatabase other(std::make_unique<ReopeningExecutor>(options));
                  runTask(other.execute(QStringLiteral("UPDATE library_sync_state SET last_plan_reason = 'outside'")));
                  runTask(other.close());
              }),
              QStringLiteral("changed"));
    // The outcome word alone would not show that the screen follows; the new plan reason shows
    // that the state was loaded from the row again.
    EXPECT_EQ(controller_->state().planReason, QStringLiteral("outside"));
    EXPECT_TRUE(controller_->isForeground());
}

// Ids another writer moved reach the caches keyed by song id even when the
// alias read that follows fails.
TEST_F(LibrarySyncControllerTest, AnOutsideCommitRaisesTheSongIdentityRevisionBeforeTheAliasRead)
{
    makeController();
    int bumps = 0;
    int handedOver = 0;
    LibrarySyncController::RunHooks hooks = quietRunHooks();
    // Two counters tell the hooks apart: one for the revision being raised, one for aliases being
    // handed over. Their final values, 1 and 0, show that the first does not depend on the second.
    hooks.bumpSongIdentityRevision = [&bumps] { ++bumps; };
    hooks.applySongIdentityAliases = [&handedOver](QHash<QString, QString>) -> QCoro::Task<void> {
        ++handedOver;
        co_return;
    };
    controller_->setRunHooks(hooks);
    controller_->onLifecycleStateChanged(AppLifecycleState::paused);
    ASSERT_TRUE(test::waitUntil([&] { return controller_->backgroundDataVersionRead(); }));
    {
        // The other writer leaves the alias table unreadable.
        ReopeningExecutor::Options options;
        const QString path = path_;
        options.resolveFile = [path]() -> QCoro::Task<QString> { co_return path; };
        TarloDatabase other(std::make_unique<ReopeningExecutor>(options));
        // Renaming the table does two jobs. The commit makes the return see an outside change, and
        // the read of the aliases that follows has no table to read from.
        runTask(other.execute(QStringLiteral("ALTER TABLE entity_identity_aliases RENAME TO aliases_elsewhere")));
        runTask(other.close());
    }
    controller_->onLifecycleStateChanged(AppLifecycleState::resumed);
    EXPECT_TRUE(test::waitUntil([&] { return bumps == 1; }));
    // The aliases were not handed over, so the raised revision cannot be a by-product of a
    // successful read.
    EXPECT_EQ(handedOver, 0);
}

// Another process's sync worker (the phone platform's) still runs when the
// window comes back: its writes are taken in once a second, without another
// return, until it records its end. Without a worker, one look is all.
TEST_F(LibrarySyncControllerTest, AWorkerStillRunningAfterAReturnIsFollowedUntilItEnds)
{
    makeController();
    QList<bool> polls;
    // Each look at the worker adds one entry: true when another look will follow, false when it
    // was the last.
    QObject::connect(controller_.get(), &LibrarySyncController::workerPolled, [&](bool again) { polls << again; });
    // Waits for the version mark before returning, but not for the reconciliation after it. What
    // follows the return is observed through the polls.
    auto awayAndBack = [&] {
        controller_->onLifecycleStateChanged(AppLifecycleState::paused);
        EXPECT_TRUE(test::waitUntil([&] { return controller_->backgroundDataVersionRead(); }));
        controller_->onLifecycleStateChanged(AppLifecycleState::resumed);
    };
    auto writeElsewhere = [&](const QString& sql) {
        ReopeningExecutor::Options options;
        const QString path = path_;
        options.resolveFile = [path]() -> QCoro::Task<QString> { co_return path; };
        TarloDatabase other(std::make_unique<ReopeningExecutor>(options));
        runTask(other.execute(sql));
        runTask(other.close());
    };

    awayAndBack();
    ASSERT_TRUE(test::waitUntil([&] { return !polls.isEmpty(); }));
    EXPECT_EQ(polls, QList<bool>{false}) << "no worker runs: nothing to follow";

    // The single false of the first return is dropped, so that the later checks speak of the
    // worker's time alone.
    polls.clear();
    LibrarySyncStateTableCompanion started;
    // Only the fields set here are written. The worker counts as running because it has a start 10
    // s ago, no recorded end, and a lease held under its own owner kind.
    started.serverId = serverId_;
    started.androidWorkerStartedAt = std::optional<QDateTime>(QDateTime::currentDateTimeUtc().addSecs(-10));
    runTask(LibrarySyncDao(*db_).upsertSyncState(started));
    takeLeaseElsewhere(SyncLeaseOwnerKind::androidWorker);
    awayAndBack();
    // Two entries after a single return show that the looking repeats by itself.
    ASSERT_TRUE(test::waitUntil([&] { return polls.size() >= 2; })) << "polls " << polls.size();
    EXPECT_FALSE(polls.contains(false));

    writeElsewhere(QStringLiteral("UPDATE library_sync_state SET last_plan_reason = 'worker'"));
    ASSERT_TRUE(test::waitUntil([&] { return controller_->state().planReason == QStringLiteral("worker"); }))
        << "the worker's write is read while it runs";

    LibrarySyncStateTableCompanion ended;
    ended.serverId = serverId_;
    ended.androidWorkerCompletedAt = std::optional<QDateTime>(QDateTime::currentDateTimeUtc());
    // The end is recorded first and the lease removed after it, so the row already tells of the
    // end when the lease disappears.
    runTask(LibrarySyncDao(*db_).upsertSyncState(ended));
    runTask(db_->execute(QStringLiteral("DELETE FROM library_sync_execution_lease")));
    ASSERT_TRUE(test::waitUntil([&] { return polls.last() == false; })) << "the polling ends with the worker";
    // Exactly one false: the looking ended once and was not started again by the worker's last
    // write.
    EXPECT_EQ(polls.count(false), 1);
}

TEST_F(LibrarySyncControllerTest, TargetedSyncsShareOneRunPerTarget)
{
    makeController();
    // One slot for each caller, filled as its task resumes. An empty slot at the end would mean
    // that a caller got no answer.
    std::vector<std::optional<LibrarySyncState>> results(3);
    auto all = [&]() -> QCoro::Task<void> {
        const LibrarySyncTarget starred = starredTarget();
        auto a = [&]() -> QCoro::Task<void> { results[0] = co_await controller_->syncTarget(starred); };
        auto b = [&]() -> QCoro::Task<void> { results[1] = co_await controller_->syncTarget(starred); };
        // The additional true asks for a fresh run, so this caller must not be given the run that
        // the first two share.
        auto c = [&]() -> QCoro::Task<void> { results[2] = co_await controller_->syncTarget(starred, true); };
        // Each task starts as it is called, so the second and third requests are made before any
        // of the three has been awaited.
        QCoro::Task<void> ta = a();
        QCoro::Task<void> tb = b();
        QCoro::Task<void> tc = c();
        co_await std::move(ta);
        co_await std::move(tb);
        co_await std::move(tc);
    };
    runTask(all());
    ASSERT_TRUE(results[0] && results[1] && results[2]);
    EXPECT_EQ(results[0]->runRequestId, results[1]->runRequestId) << "two screens ran the same target twice";
    EXPECT_NE(results[2]->runRequestId, results[0]->runRequestId) << "a fresh run was asked for";
    // Three callers and not one change of the shown state: a targeted run answers through its
    // return value, so it does not disturb what the library screen shows.
    EXPECT_EQ(controller_->state().status, LibrarySyncStatus::idle) << "targeted runs publish nothing";
}

TEST_F(LibrarySyncControllerTest, RecentAlbumsAreTrimmedUniqueAndBounded)
{
    makeController();
    // The newest id stands at the front and a known id moves there instead of being added twice.
    // The list goes {a1}, {a2, a1}, {a1, a2}, and the blank id of the fourth call changes nothing.
    controller_->markAlbumWanted(QStringLiteral("  a1 "));
    controller_->markAlbumWanted(QStringLiteral("a2"));
    controller_->markAlbumWanted(QStringLiteral("a1"));
    controller_->markAlbumWanted(QStringLiteral("   "));
    EXPECT_EQ(controller_->recentAlbumIds(), (QStringList{"a1", "a2"}));
    // Together with a1 and a2 this makes 123 ids for 120 places. The oldest fall out, which are
    // a2, a1 and x0, and x120 stands in front.
    for (int i = 0; i < 121; ++i) {
        controller_->markAlbumWanted(QStringLiteral("x%1").arg(i));
    }
    EXPECT_EQ(controller_->recentAlbumIds().size(), 120);
    EXPECT_EQ(controller_->recentAlbumIds().front(), QStringLiteral("x120"));

    // A hydrated album of the server needs no sync.
    runTask(db_->execute(QStringLiteral("INSERT INTO albums (id, name, songs_hydrated) VALUES ('h1', 'H', 1)")));
    // No sync is run, yet the id is trimmed and put at the front: wanting an album is remembered
    // whether or not it needs work.
    EXPECT_FALSE(runTask(controller_->hydrateAlbum(QStringLiteral(" h1 "))).has_value());
    EXPECT_EQ(controller_->recentAlbumIds().front(), QStringLiteral("h1"));
    // a2 was pushed out by the loop above, so finding it in front shows that a prefetch adds an id
    // just as a visit does.
    controller_->prefetchAlbum(QStringLiteral("a2"));
    EXPECT_EQ(controller_->recentAlbumIds().front(), QStringLiteral("a2"));
}

// A manual sync that ends without ever showing as running (the session
// moved on while it prepared) ends the refresh indicator's wait too.
TEST_F(LibrarySyncControllerTest, PullToRefreshEndsWithASyncThatNeverShowedAsRunning)
{
    makeController();
    // An hour is far longer than the test may take, so the wait can only end because the sync
    // ended and not because its own limit ran out.
    controller_->setPullToRefreshWait(std::chrono::hours(1));
    const Completer<bool> preparing;
    const Completer<bool> release;
    LibrarySyncController::StartupSources sources;
    // The question whether a first sync is required is asked during preparation, before the
    // running state is shown. Holding the answer back keeps the sync in exactly that phase.
    // Completers are captured by value here and share their completion with the ones the test
    // holds.
    sources.initialSyncRequired = [preparing, release]() -> QCoro::Task<bool> {
        preparing.complete(true);
        co_await release.wait();
        co_return false;
    };
    controller_->setStartupSources(sources);
    auto refresh = [&]() -> QCoro::Task<void> {
        QCoro::Task<void> waiting = controller_->pullToRefreshLibrary();
        // The session may change only once preparation has been reached; a change before that
        // would meet a refresh that had not begun its sync.
        co_await preparing.wait();
        ServerConfigModel other = config_;
        other.username = QStringLiteral("someone");
        controller_->onServerConfigChanged(other);
        release.complete(true);
        co_await std::move(waiting);
    };
    runTask(refresh());
    // Neither status may show: the sync belonged to a session that is over, so it must not appear
    // as work or as an error in the new one.
    for (const LibrarySyncState& state : published_) {
        EXPECT_NE(state.status, LibrarySyncStatus::running);
        EXPECT_NE(state.status, LibrarySyncStatus::failed);
    }
}

TEST_F(LibrarySyncControllerTest, AHomeCheckThatLeftTheOutsideAddressWaitsOutItsCooldown)
{
    makeController();
    int checks = 0;
    bool external = true;
    LibrarySyncController::HomeCheck check;
    // The checks read the flag by reference and it stays true, so after the first check the
    // application still seems to be away from home and just the cooldown can prevent another.
    check.shouldCheck = [&] { return external; };
    check.recheckNow = [&]() -> QCoro::Task<void> {
        ++checks;
        co_return;
    };
    check.externalActive = [&] { return external; };
    controller_->setHomeCheck(check);
    runTask(controller_->syncNow());
    runTask(controller_->syncNow());
    EXPECT_EQ(checks, 1) << "a second check within 30 s";
    // A check that never ends holds the sync back at most 3 s.
    QDateTime later = QDateTime::currentDateTime().addSecs(31);
    // Moving the controller's clock 31 s ahead puts it past the 30 s cooldown, so the next sync
    // asks for a check again without the test having to wait.
    controller_->setClock([&later] { return later; });
    const Completer<bool> never;
    // A check that hangs for good, since nothing completes this completer. If the sync waited for
    // it without a limit, the call below would not return.
    check.recheckNow = [never]() -> QCoro::Task<void> { co_await never.wait(); };
    controller_->setHomeCheck(check);
    QElapsedTimer watch;
    watch.start();
    EXPECT_NE(runTask(controller_->syncNow()).status, LibrarySyncStatus::running);
    // Measured with a real timer, because the limit on the check is real time and is not affected
    // by the clock set above. 6 s leave room for the 3 s limit and the sync itself.
    EXPECT_LT(watch.elapsed(), 6000);
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

TEST_F(LibrarySyncControllerTest, TheStartUpSyncRepairsAnOlderSyncModelOnceButNotOnMobileData)
{
    makeController();
    NetworkType network = NetworkType::cellular;
    LibrarySyncController::StartupSources sources;
    // The type is read through a reference, so the test can change the network under a running
    // controller. The variable must be changed before onNetworkTypeChanged() is called, so that
    // both sources agree.
    sources.readNetworkType = [&network] { return network; };
    controller_->setStartupSources(sources);
    auto storedModel = [&] { return runTask(AppSettingsDao(*db_).getLastFullSyncAppBuild()); };
    const std::optional<QString> before = storedModel();
    // A precondition of the whole test: were this value stored already, there would be nothing to
    // repair and the checks on mobile data would pass without meaning.
    ASSERT_NE(before, QStringLiteral("59"));

    // On mobile data the repair waits: an ordinary start-up sync, nothing recorded.
    controller_->scheduleStartupSync();
    runTask(controller_->waitForStartupSync());
    // The start-up sync did run, but no catalog pass belongs to it. The stored value is unchanged
    // too, so the repair is still owed.
    EXPECT_EQ(catalogRuns_, 0);
    EXPECT_EQ(storedModel(), before);

    // Switching to Wi-Fi runs the forced full repair and records the model.
    network = NetworkType::wifi;
    // No new call to schedule is made: the change of network itself brings the waiting repair
    // back, which the next line sees as a start-up sync in progress.
    controller_->onNetworkTypeChanged(NetworkType::cellular, NetworkType::wifi);
    ASSERT_TRUE(controller_->isStartupSyncRunning());
    runTask(controller_->waitForStartupSync());
    EXPECT_EQ(catalogRuns_, 1);
    EXPECT_EQ(controller_->state().planKind, LibrarySyncPlanKind::fullRepair);
    EXPECT_TRUE(controller_->isStartupSyncSettled());
    // Waited for rather than read once, because the value may be stored after the start-up sync
    // has reported its end.
    EXPECT_TRUE(test::waitUntil([&] { return storedModel() == QStringLiteral("59"); }));

    // Settled for this session: a new trigger runs nothing; a sign-in to the
    // same server asks for one more (manual) check.
    controller_->scheduleStartupSync();
    runTask(controller_->waitForStartupSync());
    EXPECT_EQ(catalogRuns_, 1);
    controller_->requestStartupSync();
    runTask(controller_->waitForStartupSync());
    // The count goes from 1 to 2 for the request made on sign-in, and the plan is a delta this
    // time, so the full repair is not repeated.
    EXPECT_EQ(catalogRuns_, 2);
    EXPECT_EQ(controller_->state().planKind, LibrarySyncPlanKind::deltaReconcile);
}

TEST_F(LibrarySyncControllerTest, WhileTheFirstSyncIsRequiredNothingIsScheduled)
{
    // The check is overdue by a minute. In an ordinary session it would be run at once, so it is
    // the required first sync that holds it back in the lines below.
    runTask(LibrarySyncDao(*db_).setNextAutomaticCheckAt(serverId_, QDateTime::currentDateTime().addSecs(-60)));
    makeController(true, 60);
    LibrarySyncController::StartupSources sources;
    sources.initialSyncRequired = []() -> QCoro::Task<bool> { co_return true; };
    controller_->setStartupSources(sources);
    controller_->requestStartupSync();
    runTask(controller_->waitForStartupSync());
    // Even a direct call to run the automatic check is turned away with an idle answer, without
    // reaching the engine.
    EXPECT_EQ(runTask(controller_->runAutomaticOnce()).status, LibrarySyncStatus::idle);
    controller_->scheduleNextAutomaticCheck();
    // Arming reads nothing without an interval (or while the first sync is
    // still required): what it queued has run once the queue is flushed.
    ASSERT_TRUE(test::flushPostedEvents());
    EXPECT_FALSE(controller_->isAutomaticCheckArmed());
    EXPECT_EQ(catalogRuns_, 0);
    // Once it is no longer required, the next check is planned an interval ahead.
    controller_->setStartupSources({});
    // The server is marked as synced before the change is announced, so that planning meets the
    // rows as a finished first sync leaves them.
    runTask(ServerDao(*db_).setLastSynced(QDateTime::currentDateTime()));
    controller_->onInitialSyncRequiredChanged(true, false);
    ASSERT_TRUE(test::waitUntil([&] { return controller_->isAutomaticCheckArmed(); }));
    // 60 minutes are 3,600,000 ms. The overdue time stored at the start is not made up for; the
    // next check is counted from now.
    EXPECT_NEAR(controller_->automaticCheckDelay()->count(), 60 * 60 * 1000, 5000);
}

TEST_F(LibrarySyncControllerTest, ABusyDatabaseIsRetriedByTheIntervalOrShownAsAFailure)
{
    // The same failure is met twice. Without an interval nothing would try again, so it has to be
    // shown; with one, a later check can mend it and the caller is told that the database was
    // busy.
    for (const qint64 minutes : {qint64(0), qint64(60)}) {
        SCOPED_TRACE(minutes);
        // The planned check lies well ahead, so only the retry can move it.
        runTask(LibrarySyncDao(*db_).setNextAutomaticCheckAt(serverId_, QDateTime::currentDateTime().addSecs(3000)));
        makeController(true, minutes);
        catalogBody_ = [](DatabaseLibrarySyncEngine&, CatalogPassContext&) -> QCoro::Task<LibrarySyncState> {
            // 5 is SQLite's code for a busy database, the error raised when another connection
            // holds the lock for too long.
            throw SqliteException(5, QStringLiteral("database is locked"));
            // Not reached, but needed: the co_return is what makes this lambda a coroutine.
            // Without it the exception would leave the call itself instead of being kept in the
            // task and raised where that is awaited.
            co_return LibrarySyncState{};
        };
        const LibrarySyncState result = runTask(controller_->requestLibrarySync(true, false));
        // Cleared right away, so that a retry or the next round of the loop does not meet the
        // failing body again.
        catalogBody_ = {};
        const LibrarySyncState shown = controller_->state();
        if (minutes == 0) {
            // No automatic check will come back for it: shown and answered
            // as a failure.
            EXPECT_EQ(result.status, LibrarySyncStatus::failed);
            EXPECT_EQ(result.failureCategory, QStringLiteral("sync"));
            EXPECT_EQ(shown.errorMessage, QStringLiteral("Metadata sync failed."));
            EXPECT_EQ(shown.failureCategory, QStringLiteral("sync"));
            ASSERT_TRUE(test::flushPostedEvents());
            EXPECT_FALSE(controller_->isAutomaticCheckArmed());
        } else {
            EXPECT_TRUE(result.isDatabaseBusy());
            // Retried no sooner than 30 s and no later than an interval: the
            // shown next check, stored and armed.
            ASSERT_TRUE(shown.nextAutomaticCheckAt);
            // Between 29 and 120 s, where the planned check lay 3000 s ahead: the smaller value
            // can only come from the retry. 29 and not 30 allows for the part of a second that
            // secsTo() drops.
            const qint64 ahead = QDateTime::currentDateTime().secsTo(*shown.nextAutomaticCheckAt);
            EXPECT_GE(ahead, 29);
            EXPECT_LE(ahead, 120);
            ASSERT_TRUE(test::waitUntil([&] {
                const std::optional<QDateTime> stored = stateRow().nextAutomaticCheckAt;
                // Compared in whole seconds, since the column keeps no fractions while the shown
                // time may have them.
                return stored && stored->toSecsSinceEpoch() == shown.nextAutomaticCheckAt->toSecsSinceEpoch();
            }));
            ASSERT_TRUE(test::waitUntil([&] {
                // The timer must fit the shown time as well: for a check 30 s ahead its delay may
                // lie between 27,000 and 33,000 ms, which covers the time spent waiting in this
                // test.
                return controller_->isAutomaticCheckArmed() &&
                       std::abs(controller_->automaticCheckDelay()->count() - ahead * 1000) < 3000;
            }));
        }
    }
}

TEST_F(LibrarySyncControllerTest, AUsableFirstSyncThroughTheQueueEndsTheRequirement)
{
    makeController();
    LibrarySyncController::StartupSources sources;
    // The source goes on answering true throughout. The requirement is met by the result of the
    // run, not by a changed answer.
    sources.initialSyncRequired = []() -> QCoro::Task<bool> { co_return true; };
    controller_->setStartupSources(sources);
    LibrarySyncController::RunHooks hooks = quietRunHooks();
    hooks.readLibraryCacheEpoch = []() -> QCoro::Task<std::optional<qint64>> { co_return 2014; };
    controller_->setRunHooks(hooks);
    stateRow(); // the row exists
    // An UPDATE touches existing rows only, so the row has to be there first. The generation is
    // set because a run that changes no rows would not by itself leave a usable library behind.
    runTask(db_->execute(QStringLiteral("UPDATE library_sync_state SET current_generation = 1")));
    const LibrarySyncState result = runTask(controller_->requestLibrarySync(true, false));
    ASSERT_TRUE(result.isFullyUsable()) << syncEnumName(result.status).toStdString();
    // The stored value is the evidence: it is written for a usable first sync although the sync
    // came through the ordinary queue and not through start-up.
    EXPECT_EQ(runTask(AppSettingsDao(*db_).getLastFullSyncAppBuild()), QStringLiteral("59"));
}

TEST_F(LibrarySyncControllerTest, ALongAbsenceRefreshesMoreAndEveryReturnRearmsTheCheck)
{
    // 3000 s lie within the interval of 3600 s, so the stored check can be armed again as it is
    // after each return.
    runTask(LibrarySyncDao(*db_).setNextAutomaticCheckAt(serverId_, QDateTime::currentDateTime().addSecs(3000)));
    makeController(true, 60);
    QDateTime clock = QDateTime::currentDateTime();
    // The clock is read by reference. The test moves it by hand, so an absence of 45 s costs no
    // real time.
    controller_->setClock([&clock] { return clock; });
    QList<bool> refreshes;
    LibrarySyncController::RunHooks hooks = quietRunHooks();
    hooks.afterLongAbsence = [&refreshes](bool signedIn) -> QCoro::Task<void> {
        refreshes.append(signedIn);
        co_return;
    };
    controller_->setRunHooks(hooks);
    QSignalSpy reconciled(controller_.get(), &LibrarySyncController::resumeReconciled);

    // Ten seconds in the background: the check is re-armed, nothing else.
    controller_->onLifecycleStateChanged(AppLifecycleState::paused);
    // Leaving the foreground disarms the check at once, which is what makes the later armed state
    // a proof of re-arming.
    EXPECT_FALSE(controller_->isAutomaticCheckArmed());
    clock = clock.addSecs(10);
    controller_->onLifecycleStateChanged(AppLifecycleState::resumed);
    // Both conditions are awaited together: the reconciliation has then finished, and an empty
    // list of refreshes really means that none was started.
    ASSERT_TRUE(test::waitUntil([&] { return controller_->isAutomaticCheckArmed() && reconciled.count() == 1; }));
    EXPECT_TRUE(refreshes.isEmpty());

    // Inactive for 45 s without leaving the foreground counts as away.
    controller_->onLifecycleStateChanged(AppLifecycleState::inactive);
    clock = clock.addSecs(45);
    controller_->onLifecycleStateChanged(AppLifecycleState::resumed);
    ASSERT_TRUE(test::waitUntil([&] { return refreshes.size() == 1; }));
    // The value passed on is whether a server is signed in, which holds for the configuration used
    // here.
    EXPECT_TRUE(refreshes.front());
    EXPECT_TRUE(test::waitUntil([&] { return controller_->isAutomaticCheckArmed(); }));
}

TEST_F(LibrarySyncControllerTest, CountsFollowTheRowsExceptWhileARunOwnsThem)
{
    makeController();
    // An album with songs_hydrated 0 is one whose songs are still to be fetched, so each call
    // raises the pending count by one.
    auto addAlbum = [this](const QString& id) {
        runTask(db_->execute(QStringLiteral("INSERT INTO albums (id, name, songs_hydrated) VALUES ('%1', 'A', 0)").arg(id)));
    };
    addAlbum(QStringLiteral("a1"));
    // No sync has been asked for, so the count can only have come from watching the rows.
    ASSERT_TRUE(test::waitUntil([&] { return controller_->state().pendingHydrationCount == 1; }));
    runTask(db_->execute(QStringLiteral("INSERT INTO library_sync_work (server_id, kind, entity_id, priority, "
                                        "work_class, status, attempt_count, created_at, updated_at) VALUES "
                                        "(%1, 'probe', '', 10, 'background', 'queued', 0, 0, 0)")
                             .arg(serverId_)));
    ASSERT_TRUE(test::waitUntil([&] { return controller_->state().pendingWorkCount == 1; }));

    // While a run is shown, its progress owns both counts.
    const Completer<bool> release;
    const Completer<bool> started;
    catalogBody_ = [&](DatabaseLibrarySyncEngine&, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        started.complete(true);
        co_await release.wait();
        co_return context.state;
    };
    auto run = [&]() -> QCoro::Task<void> {
        auto sync = [&]() -> QCoro::Task<void> { co_await controller_->requestLibrarySync(true, false); };
        QCoro::Task<void> running = sync();
        co_await started.wait();
        // Written while the pass is held open. The table now has two albums waiting, which a
        // watcher would report as 2.
        co_await db_->execute(QStringLiteral("INSERT INTO albums (id, name, songs_hydrated) VALUES ('a2', 'A', 0)"));
        // Gives a watcher time to act wrongly. Without the pause the check below could pass simply
        // because the change had not yet been noticed.
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        EXPECT_EQ(controller_->state().status, LibrarySyncStatus::running);
        EXPECT_NE(controller_->state().pendingHydrationCount, 2) << "a watcher wrote over the run";
        release.complete(true);
        co_await std::move(running);
    };
    runTask(run());
    catalogBody_ = {};
    // Afterwards the watchers take over again.
    addAlbum(QStringLiteral("a3"));
    // a1, a2 and a3 make 3, so the album added during the run is counted as well and not lost
    // because its change was passed over.
    EXPECT_TRUE(test::waitUntil([&] { return controller_->state().pendingHydrationCount == 3; }));
}

// An artist row with the album count the server gave, and its albums in
// the mirror.
void seedArtist(TarloDatabase& db, const QString& id, std::optional<qint64> albumCount, int albumsInMirror)
{
    // The count the server gave and the rows written below are set apart on purpose: a test can
    // seed a full mirror (4 of 4), one that is short (2 of 3) or an artist without a count.
    Artist artist;
    artist.id = id;
    artist.name = QStringLiteral("Artist ") + id;
    artist.albumCount = albumCount;
    LibraryDao dao(db);
    runTask(dao.upsertArtists(toArtistCompanions({artist})));
    QList<Album> albums;
    for (int i = 0; i < albumsInMirror; ++i) {
        Album album;
        // The ids follow from the artist and the index, as in ar-s-al-0. Seeding the same artist
        // again therefore updates the same rows, and a test can name a single album to delete it.
        album.id = id + QStringLiteral("-al-%1").arg(i);
        album.name = album.id;
        album.artistId = id;
        albums.append(album);
    }
    runTask(dao.upsertAlbumCompanions(toAlbumCompanions(albums, {})));
}

TEST_F(LibrarySyncControllerTest, AnArtistIsSyncedOnceASessionWhileItsMirrorLooksComplete)
{
    makeController();
    ServerReachabilityStatus reachability = ServerReachabilityStatus::online;
    LibrarySyncController::StartupSources sources;
    sources.readReachability = [&reachability] { return reachability; };
    controller_->setStartupSources(sources);
    seedArtist(*db_, QStringLiteral("ar-4"), 4, 4);

    // The menu's prefetch and the page's own request: one sync.
    controller_->prefetchArtist(QStringLiteral("ar-4"));
    const std::optional<LibrarySyncState> first = runTask(controller_->hydrateArtist(QStringLiteral(" ar-4 ")));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->status, LibrarySyncStatus::succeeded);
    EXPECT_EQ(artistRuns_, 1) << "the prefetch and the page ran two syncs";

    // Hydrated this session with 4 of 4 albums: no second sync; a refresh
    // always syncs.
    EXPECT_FALSE(runTask(controller_->hydrateArtist(QStringLiteral("ar-4"))).has_value());
    EXPECT_EQ(artistRuns_, 1);
    EXPECT_EQ(runTask(controller_->refreshArtist(QStringLiteral("ar-4"))).status, LibrarySyncStatus::succeeded);
    EXPECT_EQ(artistRuns_, 2);

    // Offline: a complete-looking mirror is not synced even before its
    // first hydration; one album short is.
    reachability = ServerReachabilityStatus::offline;
    seedArtist(*db_, QStringLiteral("ar-5"), 2, 2);
    EXPECT_FALSE(runTask(controller_->hydrateArtist(QStringLiteral("ar-5"))).has_value());
    EXPECT_EQ(artistRuns_, 2);
    // 2 of 3 albums: the mirror is known to be incomplete, so being offline is no reason to leave
    // it as it is.
    seedArtist(*db_, QStringLiteral("ar-6"), 3, 2);
    EXPECT_TRUE(runTask(controller_->hydrateArtist(QStringLiteral("ar-6"))).has_value());
    EXPECT_EQ(artistRuns_, 3);

    // Without an album count the first visit always syncs.
    reachability = ServerReachabilityStatus::online;
    // One album is in the mirror but there is no count to hold it against, so it cannot be called
    // complete before a first sync.
    seedArtist(*db_, QStringLiteral("ar-7"), std::nullopt, 1);
    EXPECT_TRUE(runTask(controller_->hydrateArtist(QStringLiteral("ar-7"))).has_value());
    EXPECT_EQ(artistRuns_, 4);
}

TEST_F(LibrarySyncControllerTest, AnArtistsLastSucceededSyncTellsWhetherItHasNoAlbums)
{
    makeController();
    seedArtist(*db_, QStringLiteral("ar-e"), std::nullopt, 0);
    LibrarySyncStatus outcome = LibrarySyncStatus::failed;
    int albumsTheSyncBrings = 0;
    // The body reads both variables by reference, so each sync below is steered by setting them
    // beforehand. Replacing the body keeps the fixture's count of artist runs working.
    artistBody_ = [&](const SyncExecutionPlan& plan) -> QCoro::Task<LibrarySyncState> {
        if (albumsTheSyncBrings > 0) {
            seedArtist(*db_, QStringLiteral("ar-e"), albumsTheSyncBrings, albumsTheSyncBrings);
        }
        LibrarySyncState state;
        state.status = outcome;
        state.planKind = plan.kind;
        co_return state;
    };
    const std::optional<LibrarySyncState> failed = runTask(controller_->hydrateArtist(QStringLiteral("ar-e")));
    ASSERT_TRUE(failed.has_value()) << "a failed sync is handed to the page";
    EXPECT_EQ(failed->status, LibrarySyncStatus::failed);
    EXPECT_FALSE(controller_->isArtistKnownEmpty(QStringLiteral("ar-e"))) << "only a succeeded sync tells";

    outcome = LibrarySyncStatus::succeeded;
    // Syncs again although the artist was visited a moment ago, because the first attempt failed.
    // Success with no album in the mirror is what makes the artist known as empty.
    runTask(controller_->hydrateArtist(QStringLiteral("ar-e")));
    EXPECT_TRUE(controller_->isArtistKnownEmpty(QStringLiteral("ar-e")));
    albumsTheSyncBrings = 1;
    // The refresh brings one album, so the earlier verdict must be withdrawn and not kept for the
    // rest of the session.
    runTask(controller_->refreshArtist(QStringLiteral("ar-e")));
    EXPECT_FALSE(controller_->isArtistKnownEmpty(QStringLiteral("ar-e")));
    EXPECT_EQ(artistRuns_, 3) << "a failed sync does not count as hydrated";
}

TEST_F(LibrarySyncControllerTest, ASignOutDuringAnArtistSyncKeepsItsResultOutOfTheMemory)
{
    makeController();
    seedArtist(*db_, QStringLiteral("ar-s"), 1, 1);
    const Completer<bool> started;
    const Completer<bool> release;
    artistBody_ = [&](const SyncExecutionPlan& plan) -> QCoro::Task<LibrarySyncState> {
        started.complete(true);
        co_await release.wait();
        LibrarySyncState state;
        state.status = LibrarySyncStatus::succeeded;
        state.planKind = plan.kind;
        co_return state;
    };
    auto hydrate = [&]() -> QCoro::Task<void> { co_await controller_->hydrateArtist(QStringLiteral("ar-s")); };
    auto run = [&]() -> QCoro::Task<void> {
        QCoro::Task<void> hydrating = hydrate();
        // The session may change only after the sync has begun, otherwise the request would
        // already belong to the new one.
        co_await started.wait();
        ServerConfigModel other = config_;
        other.username = QStringLiteral("someone");
        controller_->onServerConfigChanged(other);
        // Were the old session's result recorded, the artist would now be
        // known empty.
        LibraryDao dao(*db_);
        const QStringList gone{QStringLiteral("ar-s-al-0")};
        // The deletion finishes before the sync is released. When the old sync succeeds, it
        // therefore finds an artist without albums, the very case that would be recorded as empty.
        co_await dao.deleteAlbums(gone);
        release.complete(true);
        co_await std::move(hydrating);
    };
    runTask(run());
    EXPECT_FALSE(controller_->isArtistKnownEmpty(QStringLiteral("ar-s")))
        << "a result of the ended session was recorded";
    // Nor does it count as hydrated in the new session: with its mirror
    // complete again it still syncs.
    seedArtist(*db_, QStringLiteral("ar-s"), 1, 1);
    // Back to the fixture's own body, so the second sync does not run through the completers of
    // the first.
    artistBody_ = {};
    EXPECT_TRUE(runTask(controller_->hydrateArtist(QStringLiteral("ar-s"))).has_value());
    EXPECT_EQ(artistRuns_, 2);
}

} // namespace
} // namespace tarlo
