#include "queue_tables_fixture.h"

#include "database_test_support.h"
#include "support/task_runner.h"

#include "database/tables/albums_table.h"
#include "database/rules/star_sync_queue_rules.h"
#include "database/tables/database_tables.h"

#include <QUuid>

#include <atomic>
#include <thread>

namespace tarlo {
namespace {

using test::QueueTablesTest;

TEST(StarSyncQueueRules, RetryDelays)
{
    struct Case {
        qint64 earlierAttempts;
        bool authentication;
        qint64 delay;
    };
    const Case cases[] = {{0, false, 15},    {1, false, 30},    {2, false, 60},    {3, false, 120},
                          {4, false, 240},   {5, false, 480},   {6, false, 960},   {7, false, 1920},
                          {8, false, 3600},  {9, false, 3600},  {100, false, 3600}, {0, true, 86400},
                          {12, true, 86400}};
    for (const Case& c : cases) {
        EXPECT_EQ(annotationRetryDelaySeconds(c.earlierAttempts, c.authentication), c.delay)
            << c.earlierAttempts << " earlier, authentication " << c.authentication;
    }
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    EXPECT_EQ(annotationNotBefore(now, 0, false, now.addSecs(100)), now.addSecs(100));
    EXPECT_EQ(annotationNotBefore(now, 2, false, now.addSecs(10)), now.addSecs(60));
    EXPECT_EQ(annotationNotBefore(now, 0, true), now.addSecs(86400));
}

TEST(StarSyncQueueRules, SongsFromOutsideTheCatalogueAreNeverDelivered)
{
    struct Case {
        const char* type;
        const char* id;
        bool deliverable;
    };
    const Case cases[] = {{"song", "s1", true},         {"song", "ext-1", false},    {"song", "EXT-abc", false},
                          {"song", "Remote-9", false},  {"song", "my-ext-1", true},  {"album", "ext-1", true},
                          {"artist", "remote-1", true}, {"song", "ext", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(isDeliverableStarSyncRow(StoredName<AnnotatedItemType>::fromText(QString::fromLatin1(c.type)),
                                           QLatin1String(c.id)),
                  c.deliverable)
            << c.type << " " << c.id;
    }
}

class StarSyncQueueTest : public QueueTablesTest {
protected:
    void SetUp() override
    {
        QueueTablesTest::SetUp();
        addSong(QStringLiteral("s1"));
        writer_->insert(unattachedTables().albumsTable(), AlbumsTableCompanion::insert(QStringLiteral("al1"), QStringLiteral("Album")));
    }

    QList<StarSyncQueueTableData> rows()
    {
        QList<StarSyncQueueTableData> all;
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM star_sync_queue ORDER BY id"));
        while (select.step() == StepResult::Row) {
            all.append(table_.map(select));
        }
        return all;
    }

    std::optional<qint64> songRating() { return readOne(unattachedTables().songsTable(), QStringLiteral("id = 's1'"))->userRating; }

    const StarSyncQueueTable& table_ = unattachedTables().starSyncQueueTable();
};

TEST_F(StarSyncQueueTest, TheNewestIntentReplacesOlderOnes)
{
    setLike(*db_, AnnotatedItemType::song, QStringLiteral("s1"), true, at(10));
    EXPECT_EQ(readOne(unattachedTables().songsTable(), QStringLiteral("id = 's1'"))->starred, at(10));
    setLike(*db_, AnnotatedItemType::song, QStringLiteral("s1"), false, at(20));
    EXPECT_FALSE(readOne(unattachedTables().songsTable(), QStringLiteral("id = 's1'"))->starred);
    const QList<StarSyncQueueTableData> one = rows();
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0], (StarSyncQueueTableData{.id = one[0].id, .itemId = QStringLiteral("s1"),
                                              .itemType = AnnotatedItemType::song, .action = QStringLiteral("unstar"),
                                              .operation = QStringLiteral("star"), .attemptCount = 0,
                                              .notBefore = std::nullopt, .lastErrorType = std::nullopt,
                                              .queuedAt = at(20)}));

    // A rating and a star of one album are separate rows.
    setRating(*db_, AnnotatedItemType::album, QStringLiteral("al1"), 4, at(30));
    setLike(*db_, AnnotatedItemType::album, QStringLiteral("al1"), true, at(31));
    EXPECT_EQ(count(QStringLiteral("star_sync_queue WHERE item_id = 'al1'")), 2);

    const qint64 bare = writer_->insert(table_, StarSyncQueueTableCompanion::insert(
                                                    QStringLiteral("ar1"), AnnotatedItemType::artist,
                                                    QStringLiteral("star"), at(40)))
                            .value();
    EXPECT_EQ(starSyncRow(*db_, bare)->operation, QStringLiteral("star"));
    QStringList missing;
    for (const ValidationFailure& failure : table_.validateIntegrity({}, true)) {
        missing.append(failure.field);
    }
    EXPECT_EQ(missing, (QStringList{QStringLiteral("itemId"), QStringLiteral("itemType"), QStringLiteral("action"),
                                    QStringLiteral("queuedAt")}));
}

TEST_F(StarSyncQueueTest, RatingsAreClampedAndZeroClearsTheLocalValue)
{
    const std::tuple<qint64, std::optional<qint64>, const char*> cases[] = {
        {3, 3, "3"}, {7, 5, "5"}, {0, std::nullopt, "0"}, {-2, std::nullopt, "0"}};
    for (const auto& [given, local, action] : cases) {
        SCOPED_TRACE(given);
        setRating(*db_, AnnotatedItemType::song, QStringLiteral("s1"), given, at(5));
        EXPECT_EQ(songRating(), local);
        const QList<StarSyncQueueTableData> all = rows();
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all[0].action, QLatin1String(action));
        EXPECT_EQ(all[0].operation, QStringLiteral("rating"));
    }
    EXPECT_THROW(setRating(*db_, AnnotatedItemType::artist, QStringLiteral("ar"), 3, at(5)), StarSyncArgumentException);
}

TEST_F(StarSyncQueueTest, InvalidStarOperationsUndoTheWholeChange)
{
    // A like's action is one of its two words, exactly.
    for (const char* action : {"love", "Star", "unstar ", ""}) {
        SCOPED_TRACE(action);
        try {
            Transaction transaction(*db_);
            db_->execute(QStringLiteral("UPDATE songs SET starred = 99 WHERE id = 's1'"));
            queueStarSyncOperation(*db_, QStringLiteral("s1"), AnnotatedItemType::song, QLatin1String(action),
                                   QStringLiteral("star"), at(1));
            transaction.commit();
            ADD_FAILURE() << "accepted";
        } catch (const StarSyncArgumentException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid star operation"));
        }
        EXPECT_FALSE(readOne(unattachedTables().songsTable(), QStringLiteral("id = 's1'"))->starred);
        EXPECT_EQ(count(QStringLiteral("star_sync_queue")), 0);
    }
}

TEST_F(StarSyncQueueTest, DueRowsSkipHeldAndExternalSongRows)
{
    const auto queue = [&](const char* id, AnnotatedItemType type) {
        return queueStarSyncOperation(*db_, QLatin1String(id), type, QStringLiteral("star"), QStringLiteral("star"),
                                      at(1));
    };
    const qint64 song = queue("s1", AnnotatedItemType::song);
    queue("ext-7", AnnotatedItemType::song);
    const qint64 externalAlbum = queue("ext-7", AnnotatedItemType::album);
    const qint64 held = queue("s2", AnnotatedItemType::song);
    db_->execute(QStringLiteral("UPDATE star_sync_queue SET not_before = 500 WHERE id = %1").arg(held));

    const auto ids = [&](const QDateTime& now, int limit = kAnnotationRunBatch) {
        QList<qint64> result;
        for (const StarSyncQueueTableData& row : dueStarSyncRows(*db_, now, limit)) {
            result.append(row.id);
        }
        return result;
    };
    EXPECT_EQ(ids(at(499)), (QList<qint64>{song, externalAlbum}));
    EXPECT_EQ(ids(at(500)), (QList<qint64>{song, externalAlbum, held}));
    EXPECT_EQ(ids(at(500), 1), QList<qint64>{song});

    EXPECT_EQ(nextAnnotationRunAt(*db_, at(10)), at(40));
    db_->execute(QStringLiteral("UPDATE star_sync_queue SET not_before = 700 WHERE id <> %1").arg(held));
    EXPECT_EQ(nextAnnotationRunAt(*db_, at(10)), at(500));
    EXPECT_EQ(nextAnnotationRunAt(*db_, at(600)), at(630));

    EXPECT_EQ(deleteQueuedStars(*db_, AnnotatedItemType::song, {QStringLiteral("s1"), QStringLiteral("s2")}), 2);
    EXPECT_EQ(count(QStringLiteral("star_sync_queue")), 2);
    clearStarSyncQueue(*db_);
    EXPECT_FALSE(nextAnnotationRunAt(*db_, at(10)));
}

TEST_F(StarSyncQueueTest, LeaseStatements)
{
    const QString a = newAnnotationOwnerToken();
    const QString b = newAnnotationOwnerToken();
    EXPECT_EQ(a.size(), 36);
    EXPECT_NE(a, b);
    EXPECT_EQ(QUuid::fromString(a).version(), QUuid::Random);

    EXPECT_TRUE(takeAnnotationLease(*db_, a, at(100)));
    EXPECT_EQ(annotationLease(*db_), (AnnotationDispatchLeaseTableData{1, a, at(160)}));
    EXPECT_FALSE(takeAnnotationLease(*db_, b, at(159)));
    // The holder's own take changes nothing.
    EXPECT_TRUE(takeAnnotationLease(*db_, a, at(120)));
    EXPECT_EQ(annotationLease(*db_)->expiresAt, at(160));

    EXPECT_FALSE(renewAnnotationLease(*db_, b, at(130)));
    EXPECT_TRUE(renewAnnotationLease(*db_, a, at(130)));
    EXPECT_EQ(annotationLease(*db_)->expiresAt, at(190));
    EXPECT_FALSE(renewAnnotationLease(*db_, a, at(190)));

    EXPECT_TRUE(takeAnnotationLease(*db_, b, at(190)));
    EXPECT_EQ(annotationLease(*db_), (AnnotationDispatchLeaseTableData{1, b, at(250)}));
    releaseAnnotationLease(*db_, a);
    EXPECT_TRUE(annotationLease(*db_));
    releaseAnnotationLease(*db_, b);
    EXPECT_EQ(count(QStringLiteral("annotation_dispatch_lease")), 0);
}

TEST_F(StarSyncQueueTest, DeliveryResultsAreWrittenOnlyBehindTheLease)
{
    setRating(*db_, AnnotatedItemType::song, QStringLiteral("s1"), 4, at(1));
    setLike(*db_, AnnotatedItemType::album, QStringLiteral("al1"), true, at(1));
    const QList<StarSyncQueueTableData> queued = rows();
    const QString token = newAnnotationOwnerToken();
    ASSERT_TRUE(takeAnnotationLease(*db_, token, at(100)));

    ASSERT_TRUE(recordAnnotationDelivered(*db_, token, at(110), queued[0].id));
    EXPECT_FALSE(starSyncRow(*db_, queued[0].id));
    EXPECT_EQ(count(QStringLiteral("library_sync_local_mutations WHERE entity_type = 'song' AND entity_id = 's1' AND "
                                   "operation = 'rating' AND created_at = 110")),
              1);
    // A row that is already gone is no failure and records nothing.
    EXPECT_TRUE(recordAnnotationDelivered(*db_, token, at(111), queued[0].id));
    EXPECT_EQ(count(QStringLiteral("library_sync_local_mutations")), 1);

    // The ninth ordinary failure waits an hour; an authentication failure a day.
    StarSyncQueueTableData album = queued[1];
    album.attemptCount = 8;
    ASSERT_TRUE(recordAnnotationFailure(*db_, token, at(120), album, QStringLiteral("SubsonicApiException")));
    EXPECT_EQ(starSyncRow(*db_, album.id)->notBefore, at(120 + 3600));
    EXPECT_EQ(starSyncRow(*db_, album.id)->attemptCount, 1);
    ASSERT_TRUE(recordAnnotationFailure(*db_, token, at(130), *starSyncRow(*db_, album.id),
                                        QString::fromLatin1(kAuthenticationErrorType)));
    EXPECT_EQ(starSyncRow(*db_, album.id)->notBefore, at(130 + 86400));
    EXPECT_EQ(releaseAuthenticationHolds(*db_), 1);
    EXPECT_FALSE(starSyncRow(*db_, album.id)->notBefore);
    EXPECT_FALSE(starSyncRow(*db_, album.id)->lastErrorType);

    // Once the lease has expired nothing is written.
    const StarSyncQueueTableData before = *starSyncRow(*db_, album.id);
    EXPECT_FALSE(recordAnnotationDelivered(*db_, token, at(160), album.id));
    EXPECT_FALSE(recordAnnotationFailure(*db_, token, at(161), before, QStringLiteral("X")));
    EXPECT_EQ(starSyncRow(*db_, album.id), before);
}

// Two connections on one file take and release the lease as fast as they
// can; never do both hold it.
TEST_F(StarSyncQueueTest, TwoConnectionsNeverHoldTheLeaseTogether)
{
    const QString path = db_->path();
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taken{0};
    auto contender = [&] {
        std::unique_ptr<BusyWaiter> busy;
        std::unique_ptr<Connection> db = Connection::open(path);
        busy = configureConnection(*db, std::chrono::milliseconds(20000));
        for (int i = 0; i < 150; ++i) {
            const QString token = newAnnotationOwnerToken();
            const QDateTime now = QDateTime::currentDateTimeUtc();
            if (takeAnnotationLease(*db, token, now)) {
                if (holders.fetch_add(1) != 0) {
                    overlaps.fetch_add(1);
                }
                taken.fetch_add(1);
                std::this_thread::yield();
                holders.fetch_sub(1);
                releaseAnnotationLease(*db, token);
            }
        }
    };
    std::thread first(contender);
    std::thread second(contender);
    first.join();
    second.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(taken.load(), 0);
}

// The lease statements join the transaction the database object's writer
// runs them in.
TEST(AnnotationLeaseOnTheDatabase, StatementsRunOnTheWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<TarloDatabase> db = test::openDatabase(dir.filePath(QStringLiteral("library.sqlite")));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QString token = newAnnotationOwnerToken();
    EXPECT_TRUE(test::runTask(db->write([&](Connection& c) { return takeAnnotationLease(c, token, now); })));
    EXPECT_FALSE(test::runTask(
        db->write([&](Connection& c) { return takeAnnotationLease(c, newAnnotationOwnerToken(), now); })));
    const bool written = test::runTask(db->write([&](Connection& c) {
        return writeUnderAnnotationLease(c, token, now, [&] {
            queueStarSyncOperation(c, QStringLiteral("al1"), AnnotatedItemType::album, QStringLiteral("star"),
                                   QStringLiteral("star"), now);
        });
    }));
    EXPECT_TRUE(written);
    EXPECT_EQ(test::runTask(db->read([&](Connection& c) { return dueStarSyncRows(c, now).size(); })), 1);
    test::runTask(db->write([&](Connection& c) { releaseAnnotationLease(c, token); }));
    EXPECT_FALSE(test::runTask(db->read([](Connection& c) { return annotationLease(c).has_value(); })));
    test::runTask(db->close());
}

TEST_F(StarSyncQueueTest, ClearingExternalLikesSparesPendingStarsOnlyWhenAsked)
{
    for (const bool spare : {true, false}) {
        SCOPED_TRACE(spare ? "pending stars spared" : "nothing spared");
        db_->execute(QStringLiteral(
            "DELETE FROM star_sync_queue; DELETE FROM songs WHERE id <> 's1';"
            "INSERT INTO songs (id, title, starred, is_external) VALUES ('remote-queued', 'T', 5, 0), "
            "('EXT-plain', 'T', 5, 0), ('flagged', 'T', 5, 1), ('own', 'T', 5, 0);"
            "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES "
            "('remote-queued', 'song', 'star', 'star', 1), ('remote-queued', 'song', '3', 'rating', 1), "
            "('EXT-plain', 'song', 'unstar', 'star', 1), ('own', 'song', 'star', 'star', 1), "
            "('ext-al', 'album', 'star', 'star', 1)"));
        EXPECT_EQ(clearExternalStars(*db_, spare), spare ? 2 : 3);
        Statement liked = db_->prepare(QStringLiteral("SELECT id FROM songs WHERE starred IS NOT NULL ORDER BY id"));
        QStringList likedIds;
        while (liked.step() == StepResult::Row) {
            likedIds.append(liked.columnText(0));
        }
        EXPECT_EQ(likedIds, spare ? QStringList({QStringLiteral("own"), QStringLiteral("remote-queued")})
                                  : QStringList({QStringLiteral("own")}));
        QStringList queued;
        for (const StarSyncQueueTableData& row : rows()) {
            queued.append(row.itemId + QLatin1Char(' ') + row.action);
        }
        EXPECT_EQ(queued, spare ? QStringList({QStringLiteral("remote-queued star"), QStringLiteral("own star"),
                                               QStringLiteral("ext-al star")})
                                : QStringList({QStringLiteral("own star"), QStringLiteral("ext-al star")}));
    }
}

} // namespace
} // namespace tarlo
