/*
 * Checks how network usage is counted, stored, pruned and summed, using a database file in a
 * temporary directory. Events reach the table either straight through the DAO or through a
 * NetworkUsageMeter, which gathers counts per key in memory and writes them through the same DAO
 * on flush. Each test then reads the table back with rows or asks for totals through a read
 * connection. Meters take their network type and clock from lambdas, so the tests decide both.
 */
#include <gtest/gtest.h>

#include "common/network_usage_meter.h"
#include "database/daos/network_usage_dao.h"
#include "database/rules/network_usage_rules.h"
#include "database/tarlo_database.h"
#include "database_test_support.h"
#include "support/task_runner.h"

#include <QTemporaryDir>

namespace tarlo {
namespace {

using test::runTask;

// One stored event as plain values. The defaulted comparison lets a test match whole rows at once,
// and an empty operation stands for SQL NULL, which is distinct from an empty text.
struct StoredRow {
    QString category;
    std::optional<QString> operation;
    QString networkType;
    qint64 bytes;
    qint64 requests;
    qint64 occurredAt;
    bool operator==(const StoredRow&) const = default;
};

// Gives each test a fresh database file and a DAO on it. The DAO is shared because the meters take
// it as a shared pointer.
class NetworkUsageDaoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal check, since the database path below is built from this directory.
        ASSERT_TRUE(dir_.isValid());
        db_ = test::openDatabase(dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite")));
        dao_ = std::make_shared<NetworkUsageDao>(*db_);
    }
    void TearDown() override { runTask(db_->close()); }

    // Reads all events in insertion order, which the tests rely on when they index into the
    // result.
    std::vector<StoredRow> rows()
    {
        return runTask(db_->select<StoredRow>(
            QStringLiteral("SELECT category, operation, network_type, bytes, request_count, occurred_at "
                           "FROM network_usage_events ORDER BY id"),
            {}, [](const Statement& s) {
                // Columns are found by name, so the mapping does not depend on their order in the
                // SELECT. NULL must be tested before the text is read, or it could not be told
                // from an empty operation.
                const int operation = s.columnIndex(QStringLiteral("operation"));
                return StoredRow{s.columnText(s.columnIndex(QStringLiteral("category"))),
                                 s.columnIsNull(operation) ? std::nullopt : std::optional(s.columnText(operation)),
                                 s.columnText(s.columnIndex(QStringLiteral("network_type"))),
                                 s.columnInt64(s.columnIndex(QStringLiteral("bytes"))),
                                 s.columnInt64(s.columnIndex(QStringLiteral("request_count"))),
                                 s.columnInt64(s.columnIndex(QStringLiteral("occurred_at")))};
            }));
    }

    // Members are destroyed in reverse order, so the DAO goes first, then the database, and the
    // directory with its file last.
    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
    std::shared_ptr<NetworkUsageDao> dao_;
};

TEST_F(NetworkUsageDaoTest, StoredRowsFollowTheRowRules)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    struct Case {
        qint64 bytes;
        qint64 requests;
        std::optional<StoredRow> stored;
    };
    // Negative bytes are stored as 0 and a request count below 1 as 1. An event with neither bytes
    // nor requests above zero leaves no row, so {5, 0} is stored as 5 bytes in 1 request while {0,
    // 0} is skipped.
    const Case cases[] = {
        {5, 2, StoredRow{QStringLiteral("download"), QStringLiteral("op"), QStringLiteral("wifi"), 5, 2, 1000}},
        {-5, 3, StoredRow{QStringLiteral("download"), QStringLiteral("op"), QStringLiteral("wifi"), 0, 3, 1000}},
        {5, 0, StoredRow{QStringLiteral("download"), QStringLiteral("op"), QStringLiteral("wifi"), 5, 1, 1000}},
        {0, 0, std::nullopt},
        {-1, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << c.requests << " requests");
        // Emptied for each case, so the read below sees at most the one row just inserted.
        runTask(db_->execute(QStringLiteral("DELETE FROM network_usage_events")));
        runTask(dao_->insertEvent(c.bytes, QStringLiteral("download"), QStringLiteral("wifi"), at,
                                  QStringLiteral("op"), c.requests));
        const auto stored = rows();
        if (c.stored) {
            EXPECT_EQ(stored, std::vector<StoredRow>{*c.stored});
        } else {
            EXPECT_TRUE(stored.empty());
        }
        // The row rule alone must agree with what the DAO stored. The operation is left out here,
        // as it has no bearing on whether there is a row.
        EXPECT_EQ(networkUsageRow(c.bytes, QStringLiteral("download"), QStringLiteral("wifi"), at, std::nullopt,
                                  c.requests)
                      .has_value(),
                  c.stored.has_value());
    }
}

TEST_F(NetworkUsageDaoTest, TheMeterWritesThroughTheDaoAndPrunesOldRows)
{
    QDateTime now = QDateTime::fromSecsSinceEpoch(10'000'000, Qt::UTC);
    // The clock lambda holds a reference, so the meter reads the current value of now at each
    // call.
    NetworkUsageMeter meter(dao_, [] { return NetworkType::offline; }, [&now] { return now; });
    // A call without a request count stands for one request, even with 0 bytes. Together the two
    // calls give 20 bytes in 2 requests, on the network type that the first lambda reports.
    meter.record(NetworkUsageCategory::coverArt, 0);
    meter.record(NetworkUsageCategory::coverArt, 20);
    runTask(meter.flush());
    EXPECT_EQ(rows(), (std::vector<StoredRow>{{QStringLiteral("cover_art"), std::nullopt, QStringLiteral("offline"),
                                               20, 2, 10'000'000}}));

    // A row exactly 30 days old stays; one a second older goes.
    const qint64 cutoff = 10'000'000 - 2'592'000;
    // These rows go through the DAO because it takes an explicit time, whereas the meter stamps
    // events with its own clock.
    for (const qint64 at : {cutoff - 1, cutoff}) {
        runTask(dao_->insertEvent(1, QStringLiteral("lyrics"), QStringLiteral("wifi"),
                                  QDateTime::fromSecsSinceEpoch(at, Qt::UTC), std::nullopt, 1));
    }
    runTask(meter.pruneExpired());
    const auto kept = rows();
    // The cover art row from the first flush and the row at the cutoff remain. The cutoff row was
    // inserted later and so comes second.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].occurredAt, cutoff);
}

TEST_F(NetworkUsageDaoTest, TheMeterSumsPerKeyAndTheDaoClamps)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(500, Qt::UTC);
    NetworkUsageMeter meter(dao_, [] { return NetworkType::wifi; }, [&at] { return at; });
    // This call and the next share one key. Their sums are -5 bytes and 1 request, which end up
    // stored as 0 bytes and 1 request.
    meter.record(NetworkUsageCategory::coverArt, 0, NetworkType::wifi, std::nullopt, 0);
    meter.record(NetworkUsageCategory::coverArt, -5, NetworkType::wifi, std::nullopt, 1);
    meter.record(NetworkUsageCategory::librarySync, 100, NetworkType::cellular, QStringLiteral("/rest/getAlbum.view"), 1);
    meter.record(NetworkUsageCategory::librarySync, 50, NetworkType::cellular, QStringLiteral("/rest/getAlbum.view"), 2);
    // Same category and network as the two calls above but another operation, so it forms its own
    // key. The two album calls merge into 150 bytes in 3 requests.
    meter.record(NetworkUsageCategory::librarySync, 7, NetworkType::cellular, QStringLiteral("/rest/ping.view"), 1);
    meter.record(NetworkUsageCategory::otherApi, 9, NetworkType::offline, std::nullopt, -3);
    // Six calls fall into four keys: cover art, two library sync operations and other API.
    EXPECT_EQ(meter.pendingKeyCount(), 4);
    runTask(meter.flush());
    EXPECT_EQ(meter.pendingKeyCount(), 0);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].category, QStringLiteral("cover_art"));
    EXPECT_EQ(stored[0].bytes, 0);
    EXPECT_EQ(stored[0].requests, 1);
    EXPECT_EQ(stored[1].category, QStringLiteral("library_sync"));
    EXPECT_EQ(stored[1].networkType, QStringLiteral("cellular"));
    EXPECT_EQ(stored[1].bytes, 150);
    EXPECT_EQ(stored[1].requests, 3);
    EXPECT_EQ(stored[2].operation, QStringLiteral("/rest/ping.view"));
    // The recorded count was -3, and a stored row holds at least 1 request.
    EXPECT_EQ(stored[3].requests, 1);
    EXPECT_EQ(stored[3].occurredAt, 500);
}

TEST_F(NetworkUsageDaoTest, TotalsSinceATime)
{
    auto at = [](qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); };
    QDateTime now = at(1000);
    NetworkUsageMeter meter(dao_, [] { return NetworkType::wifi; }, [&now] { return now; });
    meter.record(NetworkUsageCategory::download, 10, NetworkType::wifi, QStringLiteral("/a"), 1);
    meter.record(NetworkUsageCategory::download, 5, NetworkType::wifi, QStringLiteral("/b"), 2);
    meter.record(NetworkUsageCategory::coverArt, 15, NetworkType::wifi, std::nullopt, 1);
    meter.record(NetworkUsageCategory::audioStream, 15, NetworkType::cellular, std::nullopt, 1);
    // Flushed before the clock moves back, so the first batch carries the time 1000 and the next
    // one 999.
    runTask(meter.flush());
    now = at(999);
    meter.record(NetworkUsageCategory::lyrics, 99, NetworkType::wifi, std::nullopt, 1);
    runTask(meter.flush());

    // Runs the summing query on a read connection. The time is captured by value, so the task owns
    // its copy.
    auto since = [this](QDateTime from) {
        return runTask(db_->read([from](Connection& connection) { return networkUsageSince(connection, from); }));
    };
    // The lower bound is inclusive: the four events at 1000 count, 10 + 5 + 15 + 15 = 45 bytes,
    // and the 99 bytes at 999 do not.
    const NetworkUsageTotals totals = since(at(1000));
    EXPECT_EQ(totals.totalBytes, 45);
    EXPECT_EQ(totals.totalRequests, 5);
    // Groups are formed by category and network type, so the operations "/a" and "/b" merge into
    // 15 bytes in 3 requests. All groups hold 15 bytes, so size cannot decide the order, and they
    // are expected alphabetically by category.
    const QList<NetworkUsageCategoryTotal> expected{
        {QStringLiteral("audio_stream"), QStringLiteral("cellular"), 15, 1},
        {QStringLiteral("cover_art"), QStringLiteral("wifi"), 15, 1},
        {QStringLiteral("download"), QStringLiteral("wifi"), 15, 3},
    };
    EXPECT_TRUE(totals.groups == expected);
    // A period without events sums to 0.
    EXPECT_EQ(since(at(2000)).totalBytes, 0);
}

} // namespace
} // namespace tarlo
