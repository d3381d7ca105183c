/*
 * Writes records of the queue and match flow tables into a database file, reads them back through
 * the same table classes and expects equal values. The records mix extreme integers, empty and
 * missing texts, the epoch and non-ASCII text, since those are the values a conversion is most
 * likely to change. Further tests pin the text, JSON, column and hash forms of a record, and the
 * reading of a row that was inserted with plain SQL.
 */
#include "queue_tables_fixture.h"

#include "database/tables/annotation_dispatch_lease_table.h"
#include "database/tables/download_queue_table.h"
#include "database/tables/listenbrainz_feedback_queue_table.h"
#include "database/tables/match_flow_songs_table.h"
#include "database/tables/match_flows_table.h"
#include "database/tables/scrobble_queue_table.h"
#include "database/tables/star_sync_queue_table.h"
#include "database/tables/database_tables.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace tarlo {
namespace {

using test::QueueTablesTest;

// The largest 64-bit value has no exact double, so a conversion that passes through floating point
// would change it and fail the comparison.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

class QueueRowsRoundTripTest : public QueueTablesTest {
protected:
    void SetUp() override
    {
        QueueTablesTest::SetUp();
        // Stored before each test because several of the records below refer to s1 as their song.
        addSong(QStringLiteral("s1"));
    }

    // Writes the whole record and reads it back by its row id.
    template <typename Table>
    typename Table::Data roundTrip(const typename Table::Data& record, bool nullToAbsent,
                                   const QString& where = QStringLiteral("rowid = last_insert_rowid()"))
    {
        const Table& table = unattachedTables().of<Table>();
        // With nullToAbsent the empty fields are left out of the INSERT, otherwise they are
        // written as NULL. Both ways have to read back as the same record.
        writer_->insert(table, record.toCompanion(nullToAbsent));
        // The default condition names the connection's latest insert, so no other insert may come
        // between the write and this read. It also finds rows with a text key, as long as the
        // table has a rowid. If no row matches, value() throws and the test fails.
        return readOne(table, where).value();
    }
};

TEST_F(QueueRowsRoundTripTest, EveryQueueRecordComesBackEqual)
{
    // Local points in time on whole seconds compare equal to what is read back.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000);
    // Stored as 0, so it would be lost if a zero were taken for a missing time.
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0);
    // The entity and the accented and Japanese letters must come back exactly as written, neither
    // decoded nor escaped again.
    const QString amp = QStringLiteral("Tom &amp; Jerry \u00e9\u3042");

    for (const bool nullToAbsent : {false, true}) {
        SCOPED_TRACE(nullToAbsent ? "empty fields absent" : "empty fields present");
        // Both passes insert the same ids, so the rows of the first have to go before the second.
        db_->execute(QStringLiteral("DELETE FROM scrobble_queue; DELETE FROM star_sync_queue; DELETE FROM "
                                    "listenbrainz_feedback_queue; DELETE FROM download_queue; DELETE FROM match_flows"));
        // In the nullable fields QString() is a present but empty text and std::nullopt is a
        // missing one. Comparing optionals tells them apart, so storing an empty text as NULL
        // would fail here. The two records swap which fields are empty.
        const ScrobbleQueueTableData scrobbles[] = {
            {1, QStringLiteral("s1"), QStringLiteral("listenbrainz"), true, amp, QString(), std::nullopt, kMax, t, t,
             kMax, t.addSecs(604800), QStringLiteral("s1_1700000000000000"), QStringLiteral("SubsonicApiException")},
            {kMax, QStringLiteral("s1"), QStringLiteral("lastfm"), false, std::nullopt, std::nullopt, QString(), kMin,
             epoch, epoch, 0, epoch, QString(), std::nullopt},
        };
        for (const ScrobbleQueueTableData& record : scrobbles) {
            EXPECT_EQ(roundTrip<ScrobbleQueueTable>(record, nullToAbsent), record);
        }
        // The id ext-1 was never added as a song, so a queued star may refer to an item that has
        // no local row.
        const StarSyncQueueTableData stars[] = {
            {7, QStringLiteral("ext-1"), AnnotatedItemType::song, QStringLiteral("unstar"), QStringLiteral("star"), kMax,
             t, QStringLiteral("authentication"), t},
            {8, amp, AnnotatedItemType::album, QStringLiteral("0"), QStringLiteral("rating"), 0, std::nullopt,
             std::nullopt, epoch},
        };
        for (const StarSyncQueueTableData& record : stars) {
            EXPECT_EQ(roundTrip<StarSyncQueueTable>(record, nullToAbsent), record);
        }
        const ListenBrainzFeedbackQueueTableData feedback{
            3, QStringLiteral("s1"), 0, QString(), amp, QStringLiteral("A"), std::nullopt, kMax, t, epoch,
            QStringLiteral("HTTP 500")};
        EXPECT_EQ(roundTrip<ListenBrainzFeedbackQueueTable>(feedback, nullToAbsent), feedback);
        // The progress values 1.0 and 0.25 are exact in binary, which makes plain equality fair.
        // The second record leaves out all its nullable fields.
        const DownloadQueueTableData downloads[] = {
            {1, QStringLiteral("s1"), amp, QString(), QStringLiteral("320"), QStringLiteral("mp3"),
             DownloadStatus::failed, 1.0, t, kMin, DownloadFailureReason::folderUnavailable, QStringLiteral("HTTP 404"),
             QStringLiteral("{\"phase\":\"transferring\",\"partPath\":\"/a.tarlo-part\"}"), 3},
            {2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, DownloadStatus::paused, 0.25,
             epoch, 0, std::nullopt, std::nullopt, std::nullopt, 0},
        };
        for (const DownloadQueueTableData& record : downloads) {
            EXPECT_EQ(roundTrip<DownloadQueueTable>(record, nullToAbsent), record);
        }
        const MatchFlowsTableData flow{QStringLiteral("9b2f6a6e-0d3c-4a7e-9a43-6c1d0e0b7f11"), amp, false, epoch, t};
        EXPECT_EQ(roundTrip<MatchFlowsTable>(flow, nullToAbsent), flow);
        // Uses the id of the flow stored just before it, so the two inserts must stay in this
        // order.
        const MatchFlowSongsTableData entry{flow.id, QStringLiteral("s1"), kMax, t};
        EXPECT_EQ(roundTrip<MatchFlowSongsTable>(entry, nullToAbsent), entry);
    }
}

TEST_F(QueueRowsRoundTripTest, TextAndJsonForms)
{
    // Set in UTC, so that the texts below do not depend on the time zone of the machine.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const StarSyncQueueTableData star{5, QStringLiteral("al1"), AnnotatedItemType::album, QStringLiteral("star"),
                                      QStringLiteral("star"), 0, std::nullopt, std::nullopt, t};
    EXPECT_EQ(star.toString(),
              QStringLiteral("StarSyncQueueTableData(id: 5, itemId: al1, itemType: album, action: star, operation: star, "
                             "attemptCount: 0, notBefore: null, lastErrorType: null, queuedAt: ")
                  + t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(")"));
    // The keys are expected in the order of the fields. A plain nlohmann::json object would sort
    // them by name and put action first, so toJson has to keep insertion order. Missing values
    // appear as null, and the time is in milliseconds: 1700000000 seconds becomes 1700000000000.
    EXPECT_EQ(star.toJson().dump(),
              "{\"id\":5,\"itemId\":\"al1\",\"itemType\":\"album\",\"action\":\"star\",\"operation\":\"star\","
              "\"attemptCount\":0,\"notBefore\":null,\"lastErrorType\":null,\"queuedAt\":1700000000000}");
    // The record's own columns leave out empty nullable fields.
    EXPECT_EQ(star.toColumns().size(), 7u);

    const DownloadQueueTableCompanion change = DownloadQueueTableCompanion::insert(DownloadStatus::queued, t);
    EXPECT_TRUE(change.toString().startsWith(QStringLiteral("DownloadQueueTableCompanion(id: Value.absent(), ")));
    EXPECT_TRUE(change.toString().contains(QStringLiteral("status: Value(DownloadStatus.queued)")));
    const ColumnValues columns = change.toColumns();
    // Only the two values passed to insert are present; absent fields yield no column. The size is
    // asserted because the next line reads the first element.
    ASSERT_EQ(columns.size(), 2u);
    // The status is stored by its name, not by its number.
    EXPECT_EQ(columns[0].value, SqlValue(QStringLiteral("queued")));
    EXPECT_TRUE(MatchFlowsTableCompanion{}.toString().endsWith(QStringLiteral("rowid: Value.absent())")));

    EXPECT_EQ(star.hash(), StarSyncQueueTableData(star).hash());
    // Changes one field only, to show that attemptCount takes part in the hash.
    StarSyncQueueTableData failed = star;
    failed.attemptCount = 1;
    EXPECT_NE(star.hash(), failed.hash());
}

TEST_F(QueueRowsRoundTripTest, LeaseRowIsReadLikeEveryOtherRecord)
{
    db_->execute(QStringLiteral(
        "INSERT INTO annotation_dispatch_lease (id, owner_token, expires_at) VALUES (1, 'tok', 1700000060)"));
    const AnnotationDispatchLeaseTableData lease =
        readOne(unattachedTables().annotationDispatchLeaseTable(), QStringLiteral("id = 1")).value();
    EXPECT_EQ(lease, (AnnotationDispatchLeaseTableData{1, QStringLiteral("tok"), QDateTime::fromSecsSinceEpoch(1700000060)}));
    // The column holds seconds and the JSON form milliseconds, so 1700000060 turns into
    // 1700000060000.
    EXPECT_EQ(lease.toJson()["expiresAt"], 1700000060000LL);
    // A NOT NULL column missing from the result fails the reading.
    Statement partial = db_->prepare(QStringLiteral("SELECT id, expires_at FROM annotation_dispatch_lease"));
    // The query leaves out owner_token although the stored row has one. The statement has to stand
    // on a row before map can read from it.
    ASSERT_EQ(partial.step(), StepResult::Row);
    EXPECT_THROW(unattachedTables().annotationDispatchLeaseTable().map(partial), RowReadException);
}

} // namespace
} // namespace tarlo
