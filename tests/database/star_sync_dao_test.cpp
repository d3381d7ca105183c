#include "dao_test_fixture.h"

#include "database/daos/star_sync_dao.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

using test::runTask;

constexpr qint64 kNow = 1'800'000'000;

QDateTime at(qint64 seconds)
{
    return test::utcSeconds(seconds);
}

class StarSyncDaoTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        dao_ = std::make_unique<StarSyncDao>(*db_, [] { return at(kNow); });
        addSong(QStringLiteral("s1"));
        exec(QStringLiteral("INSERT INTO songs (id, title, is_external) VALUES ('x1', 'T', 1), ('ext-2', 'T', 0)"));
        exec(QStringLiteral("INSERT INTO albums (id, name) VALUES ('al1', 'A')"));
        exec(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'R')"));
    }
    void TearDown() override
    {
        dao_.reset();
        DaoTest::TearDown();
    }

    QStringList queue()
    {
        return texts(QStringLiteral("SELECT item_type || ' ' || item_id || ' ' || operation || ' ' || action FROM "
                                    "star_sync_queue ORDER BY id"));
    }
    QStringList mutations()
    {
        return texts(QStringLiteral("SELECT entity_type || ' ' || entity_id || ' ' || operation FROM "
                                    "library_sync_local_mutations ORDER BY entity_type, entity_id, operation"));
    }
    QString value(const QString& sql)
    {
        const auto rows = runTask(db_->select<QString>(sql, {}, [](const Statement& s) {
            return s.columnIsNull(0) ? QStringLiteral("NULL") : s.columnText(0);
        }));
        return rows.empty() ? QStringLiteral("<none>") : rows.front();
    }

    std::unique_ptr<StarSyncDao> dao_;
};

// ---- Likes ----

struct LikeCase {
    const char* what;
    std::function<QCoro::Task<void>(StarSyncDao&)> act;
    const char* localSql;
    const char* local;
    QStringList queue;
    QStringList mutations;
};

const LikeCase kLikeCases[] = {
    {"starring then unstarring an album leaves one unstar",
     [](StarSyncDao& d) -> QCoro::Task<void> {
         const QString id = QStringLiteral("al1");
         const AnnotatedItemType type = AnnotatedItemType::album;
         co_await d.setStarred(id, type, true);
         co_await d.setStarred(id, type, false);
     },
     "SELECT starred FROM albums WHERE id = 'al1'", "NULL", {"album al1 star unstar"}, {"album al1 star"}},
    {"liking an artist writes the like, the mutation and the queue row",
     [](StarSyncDao& d) -> QCoro::Task<void> {
         const QString id = QStringLiteral("ar1");
         const AnnotatedItemType type = AnnotatedItemType::artist;
         co_await d.setStarred(id, type, true);
     },
     "SELECT starred FROM artists WHERE id = 'ar1'", "1800000000", {"artist ar1 star star"}, {"artist ar1 star"}},
    {"toggling a server song likes it, toggling again takes it back",
     [](StarSyncDao& d) -> QCoro::Task<void> {
         const QString id = QStringLiteral("s1");
         EXPECT_EQ(co_await d.toggleSongLike(id), std::optional<bool>(true));
         EXPECT_EQ(co_await d.toggleSongLike(id), std::optional<bool>(false));
     },
     "SELECT starred FROM songs WHERE id = 's1'", "NULL", {"song s1 star unstar"}, {"song s1 star"}},
    {"toggling a missing server song queues a star",
     [](StarSyncDao& d) -> QCoro::Task<void> {
         const QString id = QStringLiteral("gone");
         EXPECT_EQ(co_await d.toggleSongLike(id), std::optional<bool>(true));
     },
     "SELECT count(*) FROM songs WHERE id = 'gone'", "0", {"song gone star star"}, {"song gone star"}},
    {"an external song's like is refused",
     [](StarSyncDao& d) -> QCoro::Task<void> {
         const QString external = QStringLiteral("x1");
         const QString prefixed = QStringLiteral("ext-2");
         const QString catalogue = QStringLiteral("pl-deezer-3");
         EXPECT_EQ(co_await d.toggleSongLike(external), std::nullopt);
         EXPECT_EQ(co_await d.toggleSongLike(prefixed), std::nullopt);
         EXPECT_EQ(co_await d.toggleSongLike(catalogue), std::nullopt);
     },
     "SELECT count(*) FROM songs WHERE starred IS NOT NULL", "0", {}, {}},
};

TEST_F(StarSyncDaoTest, LikesWriteTheLocalValueTheMutationAndTheQueueTogether)
{
    for (const LikeCase& c : kLikeCases) {
        SCOPED_TRACE(c.what);
        exec(QStringLiteral("DELETE FROM star_sync_queue"));
        exec(QStringLiteral("DELETE FROM library_sync_local_mutations"));
        runTask(c.act(*dao_));
        EXPECT_EQ(value(QLatin1String(c.localSql)), QLatin1String(c.local));
        EXPECT_EQ(queue(), c.queue);
        EXPECT_EQ(mutations(), c.mutations);
    }
}

// ---- Ratings ----

struct RatingCase {
    AnnotatedItemType type;
    const char* id;
    QList<qint64> ratings;
    const char* localSql;
    const char* local;
    const char* queued;
};

const RatingCase kRatingCases[] = {
    {AnnotatedItemType::song, "s1", {4, 2}, "SELECT user_rating FROM songs WHERE id = 's1'", "2", "song s1 rating 2"},
    {AnnotatedItemType::song, "s1", {3, 0}, "SELECT user_rating FROM songs WHERE id = 's1'", "NULL", "song s1 rating 0"},
    {AnnotatedItemType::song, "s1", {9}, "SELECT user_rating FROM songs WHERE id = 's1'", "5", "song s1 rating 5"},
    {AnnotatedItemType::album, "al1", {-3}, "SELECT user_rating FROM albums WHERE id = 'al1'", "NULL", "album al1 rating 0"},
    {AnnotatedItemType::album, "al1", {5}, "SELECT user_rating FROM albums WHERE id = 'al1'", "5", "album al1 rating 5"},
};

TEST_F(StarSyncDaoTest, RatingsAreClampedAndTheNewestOneIsQueued)
{
    exec(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) "
                        "VALUES ('s1', 'song', 'star', 'star', 1)"));
    for (const RatingCase& c : kRatingCases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(storedWordOf(c.type)).arg(c.ratings.back()).toStdString());
        exec(QStringLiteral("DELETE FROM star_sync_queue WHERE operation = 'rating'"));
        for (qint64 rating : c.ratings) {
            runTask(dao_->setRating(QLatin1String(c.id), c.type, rating));
        }
        EXPECT_EQ(value(QLatin1String(c.localSql)), QLatin1String(c.local));
        EXPECT_EQ(texts(QStringLiteral("SELECT item_type || ' ' || item_id || ' ' || operation || ' ' || action FROM "
                                       "star_sync_queue WHERE operation = 'rating'")),
                  QStringList{QLatin1String(c.queued)});
        EXPECT_EQ(value(QStringLiteral("SELECT operation FROM library_sync_local_mutations WHERE entity_id = '%1' "
                                       "AND operation = 'rating'")
                            .arg(QLatin1String(c.id))),
                  QStringLiteral("rating"));
    }
    // The like queued first is untouched by the ratings.
    EXPECT_EQ(value(QStringLiteral("SELECT action FROM star_sync_queue WHERE operation = 'star'")),
              QStringLiteral("star"));
}

TEST_F(StarSyncDaoTest, RatingAnArtistChangesNothing)
{
    try {
        runTask(dao_->setRating(QStringLiteral("ar1"), AnnotatedItemType::artist, 3));
        ADD_FAILURE() << "an artist was rated";
    } catch (const StarSyncArgumentException& e) {
        EXPECT_EQ(e.argumentName(), QStringLiteral("type"));
        EXPECT_EQ(e.value(), QStringLiteral("artist"));
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("\"artist\""))) << e.what();
    }
    EXPECT_TRUE(queue().isEmpty());
    EXPECT_TRUE(mutations().isEmpty());
}

TEST_F(StarSyncDaoTest, UnstarringItemsTheServerLostDropsTheirQueuedLikesAndUnlikesOnly)
{
    QStringList ids;
    for (int i = 0; i < 1200; ++i) {
        ids.append(QStringLiteral("id%1").arg(i));
    }
    exec(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES "
                        "('id0', 'song', 'star', 'star', 1), ('id1199', 'song', 'star', 'star', 1), "
                        "('id700', 'song', 'unstar', 'star', 1), ('id700', 'album', 'star', 'star', 1), "
                        "('id5', 'song', '3', 'rating', 1), ('s1', 'song', 'star', 'star', 1)"));
    exec(QStringLiteral("UPDATE songs SET starred = 5 WHERE id = 's1'"));
    runTask(dao_->unstarItems(ids + QStringList{QStringLiteral("s1")}));
    EXPECT_EQ(queue(), (QStringList{QStringLiteral("album id700 star star"), QStringLiteral("song id5 rating 3")}));
    EXPECT_EQ(value(QStringLiteral("SELECT starred FROM songs WHERE id = 's1'")), QStringLiteral("NULL"));
}

// ---- Dispatch ----

TEST_F(StarSyncDaoTest, TheDispatchLeaseIsExclusiveUntilItExpires)
{
    const QString first = newAnnotationOwnerToken();
    const QString second = newAnnotationOwnerToken();
    EXPECT_TRUE(runTask(dao_->tryAcquireDispatchLease(first, at(kNow))));
    EXPECT_FALSE(runTask(dao_->tryAcquireDispatchLease(second, at(kNow + 59))));
    EXPECT_TRUE(runTask(dao_->tryAcquireDispatchLease(first, at(kNow + 30))));
    EXPECT_EQ(value(QStringLiteral("SELECT expires_at FROM annotation_dispatch_lease")), QString::number(kNow + 60));

    int ran = 0;
    auto action = [&ran](StarSyncDao&) -> QCoro::Task<void> {
        ++ran;
        co_return;
    };
    EXPECT_TRUE(runTask(dao_->runWhileLeaseHeld(first, at(kNow + 59), action)));
    EXPECT_FALSE(runTask(dao_->runWhileLeaseHeld(first, at(kNow + 60), action)));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(runTask(dao_->tryAcquireDispatchLease(second, at(kNow + 60))));
}

TEST_F(StarSyncDaoTest, AWriteAfterTheLeaseWasTakenOverChangesNothing)
{
    const QString stale = newAnnotationOwnerToken();
    runTask(dao_->setStarred(QStringLiteral("s1"), AnnotatedItemType::song, true));
    const StarSyncQueueTableData row = *runTask(dao_->getNextDue(at(kNow)));
    ASSERT_TRUE(runTask(dao_->tryAcquireDispatchLease(stale, at(kNow))));
    ASSERT_TRUE(runTask(dao_->tryAcquireDispatchLease(newAnnotationOwnerToken(), at(kNow + 61))));
    exec(QStringLiteral("DELETE FROM library_sync_local_mutations"));

    const qint64 id = row.id;
    auto complete = [id](StarSyncDao& d) -> QCoro::Task<void> { co_await d.completeItem(id); };
    EXPECT_FALSE(runTask(dao_->runWhileLeaseHeld(stale, at(kNow + 62), complete)));
    EXPECT_TRUE(runTask(dao_->isQueued(row.id)));
    EXPECT_TRUE(mutations().isEmpty());
}

TEST_F(StarSyncDaoTest, CompletingARowRecordsItsMutationUnderTheLease)
{
    runTask(dao_->setRating(QStringLiteral("al1"), AnnotatedItemType::album, 4));
    exec(QStringLiteral("DELETE FROM library_sync_local_mutations"));
    const QString token = newAnnotationOwnerToken();
    ASSERT_TRUE(runTask(dao_->tryAcquireDispatchLease(token, at(kNow))));
    const qint64 id = runTask(dao_->getNextDue(at(kNow)))->id;
    int deleted = -1;
    auto complete = [id, &deleted](StarSyncDao& d) -> QCoro::Task<void> { deleted = co_await d.completeItem(id); };
    EXPECT_TRUE(runTask(dao_->runWhileLeaseHeld(token, at(kNow + 1), complete)));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(mutations(), QStringList{QStringLiteral("album al1 rating")});
    EXPECT_EQ(runTask(dao_->completeItem(id)), 0);
}

// The dispatcher's wait after each failure, and the row the next run takes.
TEST_F(StarSyncDaoTest, FailedAttemptsBackOffAndAuthenticationHoldsAreReleased)
{
    struct BackOffCase {
        qint64 earlierAttempts;
        bool authentication;
        qint64 delaySeconds;
    };
    const BackOffCase cases[] = {{0, false, 15}, {1, false, 30}, {3, false, 120}, {8, false, 3600},
                                 {12, false, 3600}, {2, true, 86400}};
    for (const BackOffCase& c : cases) {
        SCOPED_TRACE(c.earlierAttempts);
        EXPECT_EQ(annotationNotBefore(at(kNow), c.earlierAttempts, c.authentication), at(kNow + c.delaySeconds));
    }

    runTask(dao_->setStarred(QStringLiteral("al1"), AnnotatedItemType::album, true));
    runTask(dao_->setStarred(QStringLiteral("ar1"), AnnotatedItemType::artist, true));
    StarSyncQueueTableData row = *runTask(dao_->getNextDue(at(kNow)));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QDateTime notBefore = annotationNotBefore(at(kNow), row.attemptCount, attempt == 2);
        runTask(dao_->markAttemptFailed(row, attempt == 2 ? QStringLiteral("authentication")
                                                          : QStringLiteral("https://m.example/rest?p=secret"),
                                        notBefore));
        row = *runTask(dao_->getQueuedOperations()).begin();
    }
    EXPECT_EQ(row.attemptCount, 3);
    EXPECT_EQ(row.lastErrorType, std::optional<QString>(QStringLiteral("authentication")));
    // The held row is skipped; the next due row is the artist's.
    EXPECT_EQ(runTask(dao_->getNextDue(at(kNow)))->itemId, QStringLiteral("ar1"));
    runTask(dao_->releaseAuthenticationHolds());
    const StarSyncQueueTableData released = *runTask(dao_->getNextDue(at(kNow)));
    EXPECT_EQ(released.itemId, QStringLiteral("al1"));
    EXPECT_EQ(released.attemptCount, 3);
}

TEST_F(StarSyncDaoTest, StoredErrorTypesAreRedacted)
{
    runTask(dao_->setStarred(QStringLiteral("al1"), AnnotatedItemType::album, true));
    const StarSyncQueueTableData row = *runTask(dao_->getNextDue(at(kNow)));
    runTask(dao_->markAttemptFailed(row, QStringLiteral("failed https://m.example/rest/star?u=me&p=hunter2"),
                                    std::nullopt));
    EXPECT_FALSE(value(QStringLiteral("SELECT last_error_type FROM star_sync_queue")).contains(QLatin1String("hunter2")));
}

TEST_F(StarSyncDaoTest, OnlySongsFromOutsideTheCatalogueAreNeverDue)
{
    exec(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at, not_before) "
                        "VALUES ('ext-a', 'song', 'star', 'star', 1, NULL), ('remote-b', 'song', 'star', 'star', 1, "
                        "NULL), ('later', 'song', 'star', 'star', 1, %1), ('ext-c', 'album', 'star', 'star', 1, NULL)")
             .arg(kNow + 10));
    EXPECT_EQ(runTask(dao_->getNextDue(at(kNow)))->itemId, QStringLiteral("ext-c"));
    EXPECT_EQ(runTask(dao_->clearQueue()), 4);
    EXPECT_EQ(runTask(dao_->clearQueue()), 0);
}

TEST_F(StarSyncDaoTest, TheQueueWatchFollowsEveryChange)
{
    std::unique_ptr<Watch<QList<StarSyncQueueTableData>>> watch = dao_->watchQueue();
    QSignalSpy updates(watch.get(), &WatchQuery::updated);
    ASSERT_TRUE(updates.wait(5000));
    EXPECT_TRUE(watch->value()->isEmpty());
    runTask(dao_->enqueue(StarAction::star, QStringLiteral("s1"), AnnotatedItemType::song));
    ASSERT_TRUE(updates.wait(5000));
    EXPECT_EQ(watch->value()->size(), 1);
}

} // namespace
} // namespace tarlo
