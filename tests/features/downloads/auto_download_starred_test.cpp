#include "features/downloads/data/auto_download_starred_dispatch_controller.h"

#include "database/dao_test_fixture.h"
#include "features/downloads/recording_download_worker.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

class FailingWorker : public RecordingDownloadWorker {
public:
    QCoro::Task<int> downloadLikedSongs(QStringList, std::optional<QString>, std::optional<QString>) override
    {
        calls << QStringLiteral("liked-failed");
        throw std::runtime_error("queue is gone");
        co_return 0;
    }
};

// Holds every album request until released.
class HeldAlbumWorker : public RecordingDownloadWorker {
public:
    Completer<Unit> release;
    QCoro::Task<int> downloadAlbum(QString albumId, std::optional<QString> format, std::optional<QString> quality) override
    {
        calls << QStringLiteral("album:") + albumId;
        co_await release.wait();
        co_return 1;
    }
};

class AutoDownloadTest : public DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        addSong(QStringLiteral("s1"));
        addSong(QStringLiteral("s2"));
        exec(QStringLiteral("UPDATE songs SET starred = 50 WHERE id = 's1'"));
        exec(QStringLiteral("INSERT INTO albums (id, name, starred, year) VALUES ('al', 'Liked', 10, 2000)"));
    }
    AutoDownloadStarredDispatchController::Inputs inputs()
    {
        return {
            .serverConfigured = [] { return true; },
            .autoDownloadStarred = [this] { return enabled_; },
            .serverOnline = [] { return true; },
            .networkType = [this] { return network_; },
            .cellularMaxBitRate = [] { return std::optional<qint64>(); },
            .cellularFormat = [] { return std::optional<QString>(); },
            .downloadPreference = [this]() -> QCoro::Task<std::optional<DownloadQualityPreference>> {
                if (held_) {
                    const Completer<Unit> gate = *held_;
                    co_await gate.wait();
                }
                const DownloadQualityPreference saved = preference_;
                co_return saved;
            },
        };
    }

    bool enabled_ = true;
    NetworkType network_ = NetworkType::wifi;
    DownloadQualityPreference preference_;
    // While set, the saved quality has not loaded yet.
    std::optional<Completer<Unit>> held_;
};

TEST_F(AutoDownloadTest, RunsOncePerEligiblePeriod)
{
    RecordingDownloadWorker worker;
    AutoDownloadStarredDispatchController controller(*db_, worker, inputs());
    // The call scheduled at construction.
    ASSERT_TRUE(waitUntil([&] { return !worker.calls.isEmpty() && !controller.running(); }));
    // Ask mode on Wi-Fi: original files, no dialog.
    EXPECT_EQ(worker.calls, (QStringList{QStringLiteral("album:al:-:-"), QStringLiteral("liked:s1:-:-")}));
    runTask(controller.triggerIfEligible());
    EXPECT_EQ(worker.calls.size(), 2);
    // A change between eligible network types does not start a new run.
    network_ = NetworkType::other;
    runTask(controller.triggerIfEligible());
    EXPECT_EQ(worker.calls.size(), 2);
    // Off and on again: one more run.
    enabled_ = false;
    runTask(controller.triggerIfEligible());
    EXPECT_FALSE(controller.triggered());
    enabled_ = true;
    preference_.mode = DownloadQualityMode::transcode;
    preference_.maxBitRate = 256;
    preference_.format = QStringLiteral("aac");
    runTask(controller.triggerIfEligible());
    EXPECT_EQ(worker.calls.mid(2), (QStringList{QStringLiteral("album:al:aac:256"), QStringLiteral("liked:s1:aac:256")}));
    EXPECT_EQ(controller.state(), 0);
}

// The saved quality decides a Wi-Fi run: it is waited for, and when it does
// not come within the limit the run is skipped rather than queued in a
// guessed quality; the next change of the conditions tries again.
TEST_F(AutoDownloadTest, TheSavedQualityIsAwaitedAndARunWithoutItIsSkipped)
{
    preference_.mode = DownloadQualityMode::transcode;
    preference_.maxBitRate = 128;
    preference_.format = QStringLiteral("aac");
    held_ = Completer<Unit>();
    RecordingDownloadWorker worker;
    AutoDownloadStarredDispatchController skipping(*db_, worker, inputs(), {.preferenceWait = std::chrono::milliseconds(1)});
    runTask(skipping.triggerIfEligible());
    EXPECT_TRUE(worker.calls.isEmpty());
    EXPECT_FALSE(skipping.triggered());
    EXPECT_FALSE(skipping.running());

    AutoDownloadStarredDispatchController waiting(*db_, worker, inputs());
    auto run = waiting.triggerIfEligible();
    QCoreApplication::processEvents();
    EXPECT_TRUE(worker.calls.isEmpty());
    held_->complete();
    runTask(std::move(run));
    EXPECT_EQ(worker.calls, (QStringList{QStringLiteral("album:al:aac:128"), QStringLiteral("liked:s1:aac:128")}));

    held_.reset();
    runTask(skipping.triggerIfEligible());
    EXPECT_EQ(worker.calls.mid(2), (QStringList{QStringLiteral("album:al:aac:128"), QStringLiteral("liked:s1:aac:128")}));
}

TEST_F(AutoDownloadTest, CellularUsesTheCellularQualityAndFailuresKeepTheTrigger)
{
    network_ = NetworkType::cellular;
    preference_.mode = DownloadQualityMode::original;
    FailingWorker worker;
    auto in = inputs();
    AutoDownloadStarredDispatchController controller(*db_, worker, in);
    EXPECT_THROW(runTask(controller.triggerIfEligible()), std::runtime_error);
    EXPECT_EQ(worker.calls.front(), QStringLiteral("album:al:opus:192"));
    EXPECT_TRUE(controller.triggered());
    EXPECT_FALSE(controller.running());
    // No retry until a condition is unmet and met again.
    QCoreApplication::processEvents();
    const auto calls = worker.calls.size();
    runTask(controller.triggerIfEligible());
    EXPECT_EQ(worker.calls.size(), calls);
}

// The liked songs go to the queue most recently liked first, downloaded
// ones the server has since deleted among them; songs liked only through
// their album come with the album's request, not with the liked songs.
TEST_F(AutoDownloadTest, LikedSongsAreRequestedMostRecentlyLikedFirst)
{
    addSong(QStringLiteral("recent"));
    addSong(QStringLiteral("kept"));
    addSong(QStringLiteral("gone"));
    addSong(QStringLiteral("onAlbum"), QStringLiteral("al"));
    exec(QStringLiteral("UPDATE songs SET starred = 90 WHERE id = 'recent'"));
    exec(QStringLiteral("UPDATE songs SET starred = 70, server_deleted_at = 5 WHERE id = 'kept'"));
    addCachedTrack(QStringLiteral("kept"), QStringLiteral("permanent"));
    exec(QStringLiteral("UPDATE songs SET starred = 80, server_deleted_at = 5 WHERE id = 'gone'"));
    RecordingDownloadWorker worker;
    AutoDownloadStarredDispatchController controller(*db_, worker, inputs());
    ASSERT_TRUE(waitUntil([&] { return worker.calls.size() == 2 && !controller.running(); }));
    EXPECT_EQ(worker.calls, (QStringList{QStringLiteral("album:al:-:-"), QStringLiteral("liked:recent,kept,s1:-:-")}));
}

TEST_F(AutoDownloadTest, DestroyedWhileAnAlbumIsQueuedRequestsNothingMore)
{
    HeldAlbumWorker worker;
    auto controller = std::make_unique<AutoDownloadStarredDispatchController>(*db_, worker, inputs());
    ASSERT_TRUE(waitUntil([&] { return !worker.calls.isEmpty(); }));
    ASSERT_TRUE(controller->running());
    controller.reset();
    worker.release.complete();
    QCoreApplication::processEvents();
    // The liked songs are not asked for on behalf of a controller that is gone.
    EXPECT_EQ(worker.calls, QStringList{QStringLiteral("album:al")});
}

} // namespace
} // namespace tarlo::test
