/*
 * Feeds reports to a usage meter backed by an in-memory store and checks which rows arrive and
 * when. Reports gather under a key of category, network and operation until a flush writes one row
 * per key. The tests reach that flush in four ways: by calling it, by filling up the keys, by
 * letting the batch's time run out and by disposing the meter. The fixture supplies the network
 * and the clock through callbacks, so a test changes either by assigning a member.
 */
#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "common/network_usage_meter.h"
#include "support/task_runner.h"

#include <QElapsedTimer>
#include <QTimer>

#include <stdexcept>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// One insertEvent call as the store received it. The defaulted comparison covers every field, so a
// test can compare whole vectors of rows, order included.
struct Row {
    qint64 bytes;
    QString category;
    QString networkType;
    QDateTime occurredAt;
    std::optional<QString> operation;
    qint64 requests;
    bool operator==(const Row&) const = default;
};

class MemoryStore final : public NetworkUsageStore {
public:
    QCoro::Task<void> insertEvent(qint64 bytes, QString category, QString networkType, QDateTime occurredAt,
                                  std::optional<QString> operation, qint64 requestCount) override
    {
        // The function is a coroutine, so this exception is kept in the task and reaches whoever
        // awaits it. The row is not stored.
        if (category == failingCategory) {
            throw std::runtime_error("disk full");
        }
        rows.push_back({bytes, category, networkType, occurredAt, operation, requestCount});
        co_return;
    }
    QCoro::Task<int> deleteOlderThan(QDateTime cutoff) override
    {
        // Only the cutoff is noted; the stored rows stay as they are.
        cutoffs.push_back(cutoff);
        co_return 0;
    }

    std::vector<Row> rows;
    std::vector<QDateTime> cutoffs;
    // A test sets this to a category key, as written in the rows, to make that category's insert
    // fail.
    QString failingCategory;
};

class MeterTest : public ::testing::Test {
protected:
    MeterTest()
        : store_(std::make_shared<MemoryStore>())
        , meter_(store_, [this] { return network_; }, [this] { return now_; })
    {
    }

    std::shared_ptr<MemoryStore> store_;
    NetworkType network_ = NetworkType::wifi;
    QDateTime now_ = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // Declared last because its constructor uses store_ and its callbacks read network_ and now_
    // through this. Members are built in declaration order and destroyed in reverse, so those
    // three outlive the meter.
    NetworkUsageMeter meter_;
};

TEST_F(MeterTest, ReportsAreSummedPerCategoryNetworkAndOperation)
{
    // The first two reports share a key and become one row of 100 + 50 bytes and 1 + 2 requests.
    // The third differs only in its operation and gets a row of its own.
    meter_.record(NetworkUsageCategory::audioStream, 100, std::nullopt, QStringLiteral("stream"));
    meter_.record(NetworkUsageCategory::audioStream, 50, std::nullopt, QStringLiteral("stream"), 2);
    meter_.record(NetworkUsageCategory::audioStream, 7, std::nullopt, QStringLiteral("prefetch"));
    meter_.record(NetworkUsageCategory::coverArt, 0);                          // a request without bytes
    meter_.record(NetworkUsageCategory::coverArt, 0, std::nullopt, std::nullopt, 0); // nothing at all
    meter_.record(NetworkUsageCategory::lyrics, -5, std::nullopt, std::nullopt, 0);  // nothing at all
    // The rows above still say wifi after this change, so the network is taken when a report is
    // made and not at the flush. A network passed in, as for updates below, wins over the
    // callback.
    network_ = NetworkType::offline;
    meter_.record(NetworkUsageCategory::otherApi, 10);
    meter_.record(NetworkUsageCategory::updates, 3, NetworkType::cellular);
    EXPECT_TRUE(meter_.flushScheduled());

    runTask(meter_.flush());
    EXPECT_FALSE(meter_.flushScheduled());
    // Rows are expected in the order their keys were first reported.
    const std::vector<Row> expected{
        {150, QStringLiteral("audio_stream"), QStringLiteral("wifi"), now_, QStringLiteral("stream"), 3},
        {7, QStringLiteral("audio_stream"), QStringLiteral("wifi"), now_, QStringLiteral("prefetch"), 1},
        {0, QStringLiteral("cover_art"), QStringLiteral("wifi"), now_, std::nullopt, 1},
        {10, QStringLiteral("other_api"), QStringLiteral("offline"), now_, std::nullopt, 1},
        {3, QStringLiteral("updates"), QStringLiteral("cellular"), now_, std::nullopt, 1},
    };
    EXPECT_EQ(store_->rows, expected);

    runTask(meter_.flush()); // nothing pending, nothing written
    EXPECT_EQ(store_->rows.size(), expected.size());
}

TEST_F(MeterTest, CategoryKeys)
{
    const std::pair<NetworkUsageCategory, const char*> keys[] = {
        {NetworkUsageCategory::audioStream, "audio_stream"},
        {NetworkUsageCategory::download, "download"},
        {NetworkUsageCategory::coverArt, "cover_art"},
        {NetworkUsageCategory::librarySync, "library_sync"},
        {NetworkUsageCategory::lyrics, "lyrics"},
        {NetworkUsageCategory::scrobble, "scrobble"},
        {NetworkUsageCategory::recommendations, "recommendations"},
        {NetworkUsageCategory::updates, "updates"},
        {NetworkUsageCategory::otherApi, "other_api"},
    };
    for (const auto& [category, key] : keys) {
        EXPECT_EQ(networkUsageCategoryKey(category), QLatin1String(key));
    }
    // Walks the enum by value up to otherApi, so a category placed after it would not be checked
    // here.
    for (int i = 0; i <= static_cast<int>(NetworkUsageCategory::otherApi); ++i) {
        const auto category = static_cast<NetworkUsageCategory>(i);
        EXPECT_EQ(networkUsageCategoryFromKey(networkUsageCategoryKey(category)), category);
    }
    // The enumerator's spelling is not a key; an unknown key gives nullopt.
    EXPECT_EQ(networkUsageCategoryFromKey(QStringLiteral("audioStream")), std::nullopt);
}

TEST_F(MeterTest, The64thDistinctKeyFlushesAtOnce)
{
    // Each number is a separate operation and so a separate key: 63 of them, one short of the
    // limit, leave the store empty.
    for (int i = 0; i < NetworkUsageMeter::kFlushKeyCount - 1; ++i) {
        meter_.record(NetworkUsageCategory::download, 1, std::nullopt, QString::number(i));
    }
    EXPECT_TRUE(store_->rows.empty());
    EXPECT_EQ(meter_.pendingKeyCount(), 63);
    meter_.record(NetworkUsageCategory::download, 1, std::nullopt, QStringLiteral("last"));
    // Nothing awaits this flush, so the test waits for its rows. One second is well under the five
    // a batch may wait, so the timer cannot have written them.
    ASSERT_TRUE(waitUntil([&] { return store_->rows.size() == 64; }, std::chrono::milliseconds(1000)));
    EXPECT_EQ(meter_.pendingKeyCount(), 0);
    EXPECT_FALSE(meter_.flushScheduled());
}

TEST_F(MeterTest, ABatchWaitsAtMostFiveSecondsAfterItsFirstReport)
{
    QElapsedTimer elapsed;
    elapsed.start();
    meter_.record(NetworkUsageCategory::scrobble, 1);
    QTimer::singleShot(2500, [&] { meter_.record(NetworkUsageCategory::scrobble, 2); }); // does not restart it
    ASSERT_TRUE(waitUntil([&] { return !store_->rows.empty(); }, std::chrono::milliseconds(9000)));
    EXPECT_GE(elapsed.elapsed(), 4900);
    EXPECT_LT(elapsed.elapsed(), 8000);
    ASSERT_EQ(store_->rows.size(), 1u);
    // One row with 1 + 2 bytes and two requests shows that the later report joined the batch
    // already waiting.
    EXPECT_EQ(store_->rows[0].bytes, 3);
    EXPECT_EQ(store_->rows[0].requests, 2);
}

TEST_F(MeterTest, AFailedRowIsLoggedAndTheOthersAreWritten)
{
    store_->failingCategory = QStringLiteral("lyrics");
    // The failing category is reported first, so its insert is tried before the download row,
    // which must still be written.
    meter_.record(NetworkUsageCategory::lyrics, 5);
    meter_.record(NetworkUsageCategory::download, 6);
    runTask(meter_.flush());
    ASSERT_EQ(store_->rows.size(), 1u);
    EXPECT_EQ(store_->rows[0].category, QLatin1String("download"));
}

TEST_F(MeterTest, PruneCutsThirtyDaysBackAndDisposeFlushes)
{
    runTask(meter_.pruneExpired());
    ASSERT_EQ(store_->cutoffs.size(), 1u);
    // Thirty days of 86,400 seconds. The clock stands still, so the cutoff can be compared
    // exactly.
    EXPECT_EQ(store_->cutoffs[0], now_.addSecs(-2'592'000));

    meter_.record(NetworkUsageCategory::librarySync, 9);
    meter_.dispose();
    // dispose() is not awaited, so the row is waited for, again for less time than the batch timer
    // would need.
    ASSERT_TRUE(waitUntil([&] { return store_->rows.size() == 1; }, std::chrono::milliseconds(1000)));
    EXPECT_EQ(NetworkCostBridge::isActiveNetworkMetered(), std::nullopt);
}

} // namespace
} // namespace tarlo
