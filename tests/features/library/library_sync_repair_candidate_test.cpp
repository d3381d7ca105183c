// The sync page's discard of a held repair candidate through the library
// sync controller over a real database file.

#include "coordinator_fixture.h"

#include "features/library/data/library_sync_controller.h"

namespace tarlo {
namespace {

using test::runTask;

// Starts each test with candidate generation 4 held for confirmation, both in the database row and
// in the controller's published state, so a test can tell a change in one from a change in the
// other.
class RepairCandidateControllerTest : public test::CoordinatorFixture {
protected:
    void SetUp() override
    {
        test::CoordinatorFixture::SetUp();
        config_ = *runTask(repository_->getServerConfig());
        // The row has to exist first, since an UPDATE that matches no row changes nothing and
        // raises no error.
        runTask(LibrarySyncDao(*db_).ensureSyncState(serverId_));
        runTask(db_->execute(QStringLiteral("UPDATE library_sync_state SET candidate_generation = 4, "
                                            "candidate_status = 'awaitingDeletionConfirmation', "
                                            "deletion_candidate_fingerprint = 'fp', deletion_candidate_count = 3 "
                                            "WHERE server_id = ?"),
                             {serverId_}));
        LibrarySyncController::EngineReader reader = [this]() -> AdaptiveLibrarySyncCoordinator* {
            return coordinator_.get();
        };
        controller_ = std::make_unique<LibrarySyncController>(*db_, reader, config_, 0);
        // The controller publishes the stored row some time after construction; without this wait
        // a test could read the state before generation 4 arrives.
        ASSERT_TRUE(test::waitUntil([&] { return controller_->state().candidateGeneration == std::optional<qint64>(4); }));
    }
    void TearDown() override
    {
        // The controller uses the fixture's database and coordinator, so it is disposed and
        // destroyed before the base class tears down.
        runTask(controller_->dispose());
        controller_.reset();
        test::CoordinatorFixture::TearDown();
    }

    ServerConfigModel config_;
    std::unique_ptr<LibrarySyncController> controller_;
};

TEST_F(RepairCandidateControllerTest, ADiscardClearsTheRowsAndThePublishedState)
{
    ASSERT_EQ(controller_->state().deletionCandidateCount, 3);
    EXPECT_TRUE(runTask(controller_->discardRepairCandidate()));
    const LibrarySyncState& state = controller_->state();
    EXPECT_FALSE(state.candidateGeneration.has_value());
    EXPECT_FALSE(state.candidateStatus.has_value());
    EXPECT_FALSE(state.deletionCandidateFingerprint.has_value());
    EXPECT_EQ(state.deletionCandidateCount, 0);
    EXPECT_FALSE(stateRow().candidateGeneration.has_value());
    // Nothing held any more.
    EXPECT_FALSE(runTask(controller_->discardRepairCandidate()));
}

TEST_F(RepairCandidateControllerTest, ALiveLeaseRefusesAndKeepsEverything)
{
    // The lease now belongs to another owner, so the discard returns false, and neither the
    // published state nor the row may lose its candidate.
    takeLeaseElsewhere();
    EXPECT_FALSE(runTask(controller_->discardRepairCandidate()));
    EXPECT_EQ(controller_->state().candidateGeneration, std::optional<qint64>(4));
    EXPECT_EQ(stateRow().candidateGeneration, std::optional<qint64>(4));
    EXPECT_EQ(stateRow().deletionCandidateCount, 3);
}

} // namespace
} // namespace tarlo
