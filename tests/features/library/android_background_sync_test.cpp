// The background-sync schedule on the desktop: the scheduler answers
// "unsupported" and the answers are recorded on the server's row.

#include "library_sync_test_support.h"

#include "database/daos/library_sync_dao.h"
#include "features/library/data/android_background_sync.h"

namespace tarlo {
namespace {

using test::runTask;

class AndroidBackgroundSyncTest : public test::SignedInServerFixture {
protected:
    void SetUp() override
    {
        // The base fixture runs first, and sign-in comes before the configuration is read, because
        // the result of getServerConfig() is dereferenced without a check.
        test::SignedInServerFixture::SetUp();
        signInServer();
        config_ = *runTask(repository_->getServerConfig());
        reconciler_ = std::make_unique<AndroidBackgroundSyncReconciler>(*db_, nullptr);
    }
    void TearDown() override
    {
        // The reconciler was built on *db_, so it goes before the base fixture is torn down.
        reconciler_.reset();
        test::SignedInServerFixture::TearDown();
    }
    // Reads the row afresh on each call, so an expectation sees what the last reconciler call
    // wrote.
    LibrarySyncStateTableData stateRow() { return runTask(LibrarySyncDao(*db_).ensureSyncState(serverId_)); }

    ServerConfigModel config_;
    std::unique_ptr<AndroidBackgroundSyncReconciler> reconciler_;
};

TEST_F(AndroidBackgroundSyncTest, ClearingRecordsUnsupportedAndForgetsTheWork)
{
    // The row gets a work id and an interval first; without them the checks that both are empty
    // after clearing would pass on a row that never held them.
    AndroidBackgroundStateUpdate seeded;
    seeded.workId = QStringLiteral("w1");
    seeded.requestedIntervalMinutes = 30;
    runTask(LibrarySyncDao(*db_).updateAndroidBackgroundState(serverId_, seeded));
    runTask(reconciler_->clearServerWork(config_));
    const LibrarySyncStateTableData row = stateRow();
    EXPECT_EQ(row.androidWorkState, QStringLiteral("unsupported"));
    EXPECT_EQ(row.androidWorkAttemptCount, 0);
    EXPECT_FALSE(row.androidWorkId.has_value());
    EXPECT_FALSE(row.androidRequestedIntervalMinutes.has_value());
    EXPECT_TRUE(row.androidScheduleReconciledAt.has_value());
}

TEST_F(AndroidBackgroundSyncTest, ReconcileSchedulesOnlyWhenEnabledWithAnInterval)
{
    // This has to come before the server is marked enabled: a catch-up then leaves the work state
    // null, not even "unsupported".
    runTask(reconciler_->enqueueCatchup(config_, true));
    EXPECT_FALSE(stateRow().androidWorkState.has_value()) << "a catch-up for a server not enabled";
    runTask(LibrarySyncDao(*db_).markBackgroundSyncEnabled(serverId_));
    runTask(reconciler_->reconcile(config_, true, 30, true));
    // The requested interval is stored although the state is "unsupported", so 30 here records the
    // wish and not a running job.
    EXPECT_EQ(stateRow().androidRequestedIntervalMinutes, 30);
    EXPECT_EQ(stateRow().androidWorkState, QStringLiteral("unsupported"));
    runTask(reconciler_->reconcile(config_, false, 0, true));
    EXPECT_FALSE(stateRow().androidRequestedIntervalMinutes.has_value()) << "an interval of 0 kept the work";
}

} // namespace
} // namespace tarlo
