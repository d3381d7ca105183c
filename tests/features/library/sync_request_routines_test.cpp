// The small request routines of the coordinator over a real database: the
// scan-triggered snapshot and the auxiliary follow-up.

#include "library_sync_test_support.h"

#include "database/daos/library_sync_dao.h"
#include "features/library/data/database_library_sync_engine.h"
#include "features/library/data/sync_request_routines.h"

namespace tarlo {
namespace {

using test::runTask;

// Builds a work row holding just the fields the table below varies. The status goes in as stored
// text through StoredName, so the cases also use the spelling that is kept in the database.
LibrarySyncWorkTableData workOf(const char* status, QDateTime updatedAt, std::optional<QDateTime> notBefore = {})
{
    LibrarySyncWorkTableData work;
    work.kind = LibrarySyncWorkKind::catalogSnapshot;
    work.status = StoredName<LibrarySyncWorkStatus>::fromText(QString::fromLatin1(status));
    work.updatedAt = updatedAt;
    work.notBefore = notBefore;
    return work;
}

TEST(SnapshotWorkEligibility, Table)
{
    // A fixed clock keeps the age limits exact; with the real time, the row that is 24 hours old
    // to the second could not be tested.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    struct Case {
        const char* name;
        std::optional<LibrarySyncWorkTableData> work;
        bool manual;
        bool eligible;
    };
    // A queued row without notBefore blocks even a manual request, while a notBefore still ahead
    // blocks only the automatic one. After a completed run the automatic check waits 24 hours with
    // the limit included: 23 * 3600 = 82800 s is refused, 24 * 3600 = 86400 s is accepted. A
    // completion time ahead of the clock counts as eligible, so a clock that was set back cannot
    // hold off snapshots.
    const Case cases[] = {
        {"none", std::nullopt, false, true},
        {"running", workOf("running", now.addDays(-3)), true, false},
        {"queued without cool-down", workOf("queued", now.addDays(-3)), true, false},
        {"queued cool-down, manual", workOf("queued", now, now.addSecs(60)), true, true},
        {"queued cool-down, automatic", workOf("queued", now, now.addSecs(60)), false, false},
        {"failed, manual", workOf("failed", now), true, true},
        {"completed 23 h ago, automatic", workOf("completed", now.addSecs(-23 * 3600)), false, false},
        {"completed 23 h ago, manual", workOf("completed", now.addSecs(-23 * 3600)), true, true},
        {"completed 24 h ago, automatic", workOf("completed", now.addSecs(-24 * 3600)), false, true},
        {"completed in the future, automatic", workOf("completed", now.addSecs(600)), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSnapshotWorkEligible(c.work, c.manual, now), c.eligible) << c.name;
    }
}

// Runs the routines against a real DAO and engine, but with the scan status phase replaced by a
// stub. The stub writes its observation through dao_, and the routine's decision follows from what
// was recorded there.
class SyncRequestRoutinesTest : public test::SignedInServerFixture {
protected:
    void SetUp() override
    {
        test::SignedInServerFixture::SetUp();
        signInServer();
        dao_ = std::make_unique<LibrarySyncDao>(*db_);
        // The provider hands out a null client. That is enough here because the scan status, the
        // one thing these tests have the engine read, comes from the stub.
        api_ = std::make_unique<SubsonicLibrarySyncApi>([] { return std::shared_ptr<SubsonicApiClient>(); });
        LibrarySyncPhases phases;
        // The stub captures this and reads supported_ and token_ when it is called, so a test can
        // change them after SetUp. It also counts its calls, which lets a test tell a refusal
        // before the read from one after it.
        phases.readScanStatus = [this](DatabaseLibrarySyncEngine&, qint64 serverId,
                                       SyncRunMetrics&) -> QCoro::Task<void> {
            reads_ += 1;
            co_await dao_->recordScanObservation(serverId, false, supported_, token_);
        };
        engine_ = std::make_unique<DatabaseLibrarySyncEngine>(*api_, *db_, *repository_, LibrarySyncEngineOptions{},
                                                              phases);
    }
    void TearDown() override
    {
        // The engine goes first: it was built on *api_ and its stub phase uses dao_. The base
        // class takes down its own objects last, after everything here that refers to them.
        engine_.reset();
        api_.reset();
        dao_.reset();
        test::SignedInServerFixture::TearDown();
    }

    // An input that passes every gate: catalog present, stale, unmetered network and no sync row.
    // Tests spoil one field at a time, so a refusal can be traced to that field.
    ScanTriggeredSnapshotInput input(SyncRunIntent intent)
    {
        ScanTriggeredSnapshotInput in;
        in.serverId = serverId_;
        in.hasCatalog = true;
        in.isStale = true;
        in.now = QDateTime::currentDateTimeUtc();
        in.policy = SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::wifi);
        in.request.origin = SyncRunOrigin::homeRefresh;
        in.request.intent = intent;
        return in;
    }

    int reads_ = 0;
    bool supported_ = true;
    QString token_ = QStringLiteral("scan-1");
    std::unique_ptr<LibrarySyncDao> dao_;
    std::unique_ptr<SubsonicLibrarySyncApi> api_;
    std::unique_ptr<DatabaseLibrarySyncEngine> engine_;
};

TEST_F(SyncRequestRoutinesTest, ANewScanTokenFilesOneSnapshot)
{
    // No work row exists yet, so the request is eligible; the stub then records scan-1 as a new
    // token and the snapshot is queued.
    EXPECT_TRUE(runTask(scheduleScanTriggeredSnapshot(*engine_, *dao_, input(SyncRunIntent::manualCatalogCheck))));
    const auto work = runTask(dao_->findWork(LibrarySyncWorkKind::catalogSnapshot, serverId_));
    ASSERT_TRUE(work.has_value());
    EXPECT_EQ(work->priority, 70);
    EXPECT_EQ(work->status, LibrarySyncWorkStatus::queued);
    ASSERT_TRUE(work->checkpointJson.has_value());
    // The manual check is persisted as checkForUpdates, not under its enumerator name. This pins
    // the stored spelling and shows that the token which caused the snapshot travels with it.
    EXPECT_TRUE(work->checkpointJson->contains(QStringLiteral("\"intent\":\"checkForUpdates\"")));
    EXPECT_TRUE(work->checkpointJson->contains(QStringLiteral("scan-1")));
    // Queued without a cool-down: not filed again.
    EXPECT_FALSE(runTask(scheduleScanTriggeredSnapshot(*engine_, *dao_, input(SyncRunIntent::manualCatalogCheck))));
}

TEST_F(SyncRequestRoutinesTest, WhatKeepsASnapshotFromBeingFiled)
{
    ScanTriggeredSnapshotInput noCatalog = input(SyncRunIntent::manualCatalogCheck);
    noCatalog.hasCatalog = false;
    EXPECT_FALSE(runTask(scheduleScanTriggeredSnapshot(*engine_, *dao_, noCatalog)));
    // Staleness is tried with the automatic intent, unlike the other refusals in this test, which
    // use the manual one.
    ScanTriggeredSnapshotInput fresh = input(SyncRunIntent::automaticCatalogCheck);
    fresh.isStale = false;
    EXPECT_FALSE(runTask(scheduleScanTriggeredSnapshot(*engine_, *dao_, fresh)));
    ScanTriggeredSnapshotInput metered = input(SyncRunIntent::manualCatalogCheck);
    metered.policy = SyncNetworkPolicy::resolve(false, std::nullopt, NetworkType::cellular);
    EXPECT_FALSE(runTask(scheduleScanTriggeredSnapshot(*engine_, *dao_, metered)));
    ScanTriggeredSnapshotInput awaiting = input(SyncRunIntent::manualCatalogCheck);
    // syncRow is an optional and empty in the baseline, so it needs a value before the next line
    // may write through it.
    awaiting.syncRow = LibrarySyncStateTableData{};
    awaiting.syncRow->candidateStatus = SyncCandidateStatus::awaitingDeletionConfirmation;
    EXPECT_FALSE(runTask(scheduleScanTriggeredSnapshot(*engine_, *dao_, awaiting)));
    EXPECT_EQ(reads_, 0) << "none of these asked the server";

    // An unsupported scan status is no reason.
    supported_ = false;
    // The input is the baseline again, so the scan status is read this time, and the refusal comes
    // from the recorded observation. The next check makes sure that no work row was left behind
    // either.
    EXPECT_FALSE(runTask(scheduleScanTriggeredSnapshot(*engine_, *dao_, input(SyncRunIntent::manualCatalogCheck))));
    EXPECT_FALSE(runTask(dao_->findWork(LibrarySyncWorkKind::catalogSnapshot, serverId_)).has_value());
}

TEST_F(SyncRequestRoutinesTest, AuxiliaryFollowUp)
{
    // Collects the requests in the order they run. The callbacks below hold references to this
    // list and to the other locals, so these have to stay alive for each run of the follow-up.
    QList<LibrarySyncRequest> ran;
    qint64 epoch = 1;
    AuxiliaryFollowUpInput in;
    in.serverId = serverId_;
    in.request.origin = SyncRunOrigin::homeRefresh;
    in.request.intent = SyncRunIntent::manualCatalogCheck;
    in.request.networkGrant = SyncNetworkGrant::broadMeteredOnce;
    // Reads the local by reference, so assigning epoch later in the test acts like a cancel that
    // came after startEpoch was taken.
    in.readEpoch = [&epoch] { return epoch; };
    in.startEpoch = 1;
    in.readActiveServerId = [this]() -> QCoro::Task<std::optional<qint64>> { co_return serverId_; };
    // Only the playlist headers are ever due. A run of the starred target therefore shows that the
    // due check was passed over.
    in.isRefreshDue = [](LibrarySyncTarget target) -> QCoro::Task<bool> {
        co_return target.kind == LibrarySyncTargetKind::playlistHeaders;
    };
    in.runRequest = [&ran](LibrarySyncRequest request) -> QCoro::Task<void> {
        ran.append(request);
        // Each request is recorded before it fails. The co_return after the throw is never
        // reached, but it makes the lambda a coroutine, so the error surfaces when the task is
        // awaited and not at the call.
        throw std::runtime_error("ignored");
        co_return;
    };
    QList<LibrarySyncTarget> duePlaylists;
    in.readDuePlaylists = [&duePlaylists]() -> QCoro::Task<QList<LibrarySyncTarget>> { co_return duePlaylists; };
    runTask(runAuxiliaryFollowUp(in));
    ASSERT_EQ(ran.size(), 2) << "a manual request refreshes both, and a failure does not stop the loop";
    EXPECT_EQ(ran[0].target, starredTarget());
    EXPECT_EQ(ran[1].target, playlistHeadersTarget());
    EXPECT_EQ(ran[0].intent, SyncRunIntent::manualCatalogCheck);
    EXPECT_EQ(ran[0].networkGrant, SyncNetworkGrant::broadMeteredOnce);

    ran.clear();
    // Only the intent changes; the request still carries broadMeteredOnce. The checks below expect
    // none, so the one-time grant is not passed on to automatic runs.
    in.request.intent = SyncRunIntent::automaticCatalogCheck;
    runTask(runAuxiliaryFollowUp(in));
    ASSERT_EQ(ran.size(), 1) << "an automatic request only refreshes what is due";
    EXPECT_EQ(ran[0].target, playlistHeadersTarget());
    EXPECT_EQ(ran[0].intent, SyncRunIntent::automaticCatalogCheck);
    EXPECT_EQ(ran[0].networkGrant, SyncNetworkGrant::none);

    ran.clear();
    // The current epoch 2 no longer equals startEpoch 1, so not even the due playlist headers may
    // run.
    epoch = 2;
    runTask(runAuxiliaryFollowUp(in));
    EXPECT_TRUE(ran.isEmpty()) << "a cancel since the start stops the follow-up";

    // A playlist the headers queued runs once after them, though it stays
    // due while its failed run backs off.
    ran.clear();
    epoch = 1;
    const LibrarySyncTarget playlist{LibrarySyncTargetKind::playlist, QStringLiteral("pl-1")};
    // The reader keeps returning this playlist however often it is asked, and its run throws like
    // the others. Two requests in total, headers and then playlist, show that a target is not
    // tried again within one follow-up.
    duePlaylists = {playlist};
    runTask(runAuxiliaryFollowUp(in));
    ASSERT_EQ(ran.size(), 2);
    EXPECT_EQ(ran[0].target, playlistHeadersTarget());
    EXPECT_EQ(ran[1].target, playlist);
    EXPECT_EQ(ran[1].intent, SyncRunIntent::automaticCatalogCheck);
}

} // namespace
} // namespace tarlo
