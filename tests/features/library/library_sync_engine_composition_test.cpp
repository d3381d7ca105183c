// The composition of the sync engine: the stale interval, the readers of a
// replaced engine and when the engine cell builds a new one.

#include "library_sync_test_support.h"

#include "features/library/data/library_sync_engine_composition.h"

namespace tarlo {
namespace {

TEST(LibrarySyncEngineComposition, StaleIntervalKeepsAMarginOfTheSyncInterval)
{
    const struct {
        qint64 minutes;
        qint64 seconds;
    } cases[] = {{-5, 86400}, {0, 86400}, {1, 50}, {15, 855}, {60, 3480}, {2000, 119880}};
    for (const auto& c : cases) {
        EXPECT_EQ(staleIntervalFor(c.minutes).count(), c.seconds) << c.minutes;
    }
}

TEST(LibrarySyncEngineComposition, PlaybackActivityAndProtectedSongsComeFromTheSnapshot)
{
    PlaybackSnapshot snapshot;
    EXPECT_FALSE(isPlaybackActiveIn(snapshot));
    snapshot.processingState = ProcessingState::buffering; // paused but buffering
    EXPECT_TRUE(isPlaybackActiveIn(snapshot));
    snapshot.processingState = ProcessingState::ready;
    snapshot.isLoading = true;
    EXPECT_TRUE(isPlaybackActiveIn(snapshot));
    snapshot.queueSongIds = {QStringLiteral("a"), QStringLiteral("b")};
    snapshot.currentSongId = QStringLiteral("c");
    EXPECT_EQ(protectedSongIdsOf(snapshot), (QSet<QString>{"a", "b", "c"}));
}

class LibrarySyncEngineCellTest : public test::SignedInServerFixture {
protected:
    void SetUp() override
    {
        test::SignedInServerFixture::SetUp();
        signInServer();
        server_ = *test::runTask(repository_->getServerConfig());
    }

    LibrarySyncEngineSources sources()
    {
        LibrarySyncEngineSources s{
            .relinkExternalCopies = platformNoOp<QCoro::Task<void>(QStringList)>("no queue in these tests")};
        s.readPolicy = [this] { return policy_; };
        s.readNetworkType = [] { return NetworkType::wifi; };
        s.readPlaybackSnapshot = [this] { return snapshot_; };
        return s;
    }

    ServerConfigModel server_;
    SyncNetworkPolicy policy_ = test::wifi();
    std::optional<PlaybackSnapshot> snapshot_;
};

TEST_F(LibrarySyncEngineCellTest, OneEnginePerIdentityAndReplacedReadersFallBack)
{
    LibrarySyncEngineCell cell(sources());
    cell.update(db_.get(), repository_.get(), std::nullopt, 60);
    EXPECT_EQ(cell.engine(), nullptr) << "no engine without a signed-in server";

    cell.update(db_.get(), repository_.get(), server_, 60);
    AdaptiveLibrarySyncCoordinator* first = cell.engine();
    ASSERT_NE(first, nullptr);
    // The other address of the same server, and a new name, keep it.
    ServerConfigModel outside = server_;
    outside.name = QStringLiteral("renamed");
    cell.update(db_.get(), repository_.get(), outside, 60);
    EXPECT_EQ(cell.engine(), first);
    EXPECT_EQ(cell.builds(), 1);

    // A new password, or a new interval, replaces it.
    ServerConfigModel changed = server_;
    changed.password = QStringLiteral("other");
    cell.update(db_.get(), repository_.get(), changed, 60);
    EXPECT_NE(cell.engine(), first);
    cell.update(db_.get(), repository_.get(), changed, 30);
    EXPECT_EQ(cell.builds(), 3);

    // The first engine's readers now answer their fallbacks: playback of the
    // new session reads inactive there.
    snapshot_ = PlaybackSnapshot{};
    snapshot_->playing = true;
    const AdaptiveLibrarySyncCoordinator* current = cell.engine();
    EXPECT_EQ(first->safeReasonForPlan({LibrarySyncPlanKind::deltaReconcile, {}, false, true}, test::wifi()),
              SyncSafeReason::none)
        << "playback of the new session leaked into the old engine";
    EXPECT_EQ(current->safeReasonForPlan({LibrarySyncPlanKind::deltaReconcile, {}, false, true}, test::wifi()),
              SyncSafeReason::activePlayback);

    cell.update(db_.get(), repository_.get(), std::nullopt, 30);
    EXPECT_EQ(cell.engine(), nullptr);
    test::runTask(cell.dispose()); // every engine it built has shut down
    EXPECT_EQ(cell.engine(), nullptr);
}

} // namespace
} // namespace tarlo
