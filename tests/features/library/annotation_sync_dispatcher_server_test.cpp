/*
 * Drives the dispatcher that sends queued stars and ratings to a server, mostly against a loopback
 * HTTP server and a real test database. Tests insert rows straight into star_sync_queue, run
 * drainOnce() and then compare the requests the server saw with what is left in the queue, the
 * lease table and the retry timer. Time, connectivity and the signed-in identity come in through
 * callbacks, so a test can change them between drains or in the middle of one. The last test sends
 * to a running Supysonic server and reads the results back through the API.
 */
#include "database/dao_test_fixture.h"

#include "api/support/server_test_support.h"
#include "common/detached_task.h"
#include "features/library/data/annotation_sync_dispatcher.h"
#include "support/task_runner.h"

#include <QElapsedTimer>
#include <QSet>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

TEST(AnnotationDispatchBackoffTest, DoublesFromFifteenSecondsUpToAnHour)
{
    // The wait is 15 s doubled once per earlier attempt and capped at 3600 s: 7 attempts give 15 *
    // 128 = 1920, while 8 would give 3840 and so stop at 3600.
    const qint64 expected[] = {15, 30, 60, 120, 240, 480, 960, 1920, 3600, 3600, 3600};
    for (qint64 attempts = 0; attempts < 11; ++attempts) {
        EXPECT_EQ(annotationDispatchBackoff(attempts, false).count(), expected[attempts]) << attempts;
    }
    // With the flag set the wait is a whole day even at 0 attempts; the authentication test below
    // finds the same 86400 in the row.
    EXPECT_EQ(annotationDispatchBackoff(0, true).count(), 86400);
}

class AnnotationSyncDispatcherTest : public test::DaoTest {
protected:
    // Inserts the row with plain SQL and names neither attempt_count nor not_before, so both start
    // at their column defaults. The ids rise in the order of the calls, which is the order the
    // tests expect for sending.
    void queue(const QString& itemId, const QString& action = QStringLiteral("star"),
               const QString& operation = QStringLiteral("star"), const QString& type = QStringLiteral("song"))
    {
        exec(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) "
                            "VALUES (?, ?, ?, ?, 1)"),
             {itemId, type, action, operation});
    }

    // The client is captured by value, so the dispatcher's callback keeps it alive. The identity
    // is captured as a pointer and read on each call: a test can change it during a drain, and the
    // variable must outlive the dispatcher. A null pointer stands for a fixed identity.
    std::unique_ptr<AnnotationSyncDispatcher> dispatcher(TarloDatabase& db, std::shared_ptr<SubsonicApiClient> api,
                                                         std::optional<QString>* identity = nullptr)
    {
        AnnotationSyncDispatcherOptions options;
        options.clock = [this] { return now_; };
        return std::make_unique<AnnotationSyncDispatcher>(
            db, [api] { return api; },
            [this, identity]() -> std::optional<QString> {
                return identity ? *identity : std::optional<QString>(QStringLiteral("1|url|me"));
            },
            [this] { return online_; }, options);
    }

    std::shared_ptr<SubsonicApiClient> stubClient(const LoopbackHttpServer& server,
                                                  const QString& password = QStringLiteral("pw"))
    {
        return test::makeClient(server.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), password,
                                                                     QStringLiteral("1.16.1"), SubsonicAuthType::token});
    }

    // Lists the id of every request in the order the server recorded them, repeats included, so
    // one comparison covers order, count and duplicates.
    static QStringList sentIds(const LoopbackHttpServer& server)
    {
        QStringList ids;
        for (const auto& request : server.requests()) {
            ids.append(request.queryValue(QStringLiteral("id")));
        }
        return ids;
    }

    // The dispatcher's clock reads this value, so time stands still until a test moves it and
    // waits can be checked to the second.
    QDateTime now_ = test::utcSeconds(100000);
    bool online_ = true;
};

TEST_F(AnnotationSyncDispatcherTest, SixtyRowsTakeTwoDrainsLowestIdsFirst)
{
    LoopbackHttpServer server([](const auto&) { return Response::subsonicOk(); });
    auto api = stubClient(server);
    QStringList expected;
    for (int i = 0; i < 60; ++i) {
        const QString id = QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'));
        queue(id);
        expected.append(id);
    }
    auto first = dispatcher(*db_, api);

    runTask(first->drainOnce());
    // One drain sends at most 50 rows: of s00 to s59 the first takes s00 to s49 and leaves 10 for
    // the second.
    EXPECT_EQ(sentIds(server), expected.mid(0, 50));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 10);
    // The rest is due already: the retry timer waits 30 s.
    EXPECT_TRUE(first->retryScheduled());
    EXPECT_EQ(first->retryDelay(), std::chrono::seconds(30));
    // The lease is given back when a drain ends, even with rows left over; otherwise the next
    // drain would have to wait for it to expire.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM annotation_dispatch_lease")), 0);

    runTask(first->drainOnce());
    EXPECT_EQ(sentIds(server), expected);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 0);
    // A delivered star leaves the queue and is recorded as a local mutation, one for each of the
    // 60 rows.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM library_sync_local_mutations WHERE operation = 'star'")), 60);
    EXPECT_FALSE(first->retryScheduled());
}

TEST_F(AnnotationSyncDispatcherTest, TwoDispatchersOnOneFileNeverDeliverTwice)
{
    LoopbackHttpServer server([](const auto&) { return Response::subsonicOk(); });
    auto api = stubClient(server);
    for (int i = 0; i < 30; ++i) {
        queue(QStringLiteral("s%1").arg(i));
    }
    // A second connection to the same file shares no memory with the first dispatcher, so only the
    // database can keep the two apart.
    std::unique_ptr<TarloDatabase> second = test::openDatabase(databasePath());
    auto one = dispatcher(*db_, api);
    auto two = dispatcher(*second, api);
    for (int round = 0; round < 3; ++round) {
        // Both drains are started before either is waited for, so they overlap. The rounds repeat
        // because a drain that finds the lease taken sends nothing, and its rows are left for a
        // later one.
        std::vector<QCoro::Task<void>> drains;
        drains.push_back(one->drainOnce());
        drains.push_back(two->drainOnce());
        for (QCoro::Task<void>& drain : drains) {
            runTask(std::move(drain));
        }
    }
    const QStringList sent = sentIds(server);
    EXPECT_EQ(sent.size(), 30);
    // The size check alone would accept one row sent twice and another missed; the set shows that
    // the 30 ids differ.
    EXPECT_EQ(QSet<QString>(sent.cbegin(), sent.cend()).size(), 30);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 0);
    // Both dispatchers go before the second database is closed, as one of them was built on it.
    one.reset();
    two.reset();
    runTask(second->close());
}

// A drain that ends inside the call that starts it (here the dispatcher is
// closed as the drain asks whether it may send) has cleared its in-flight
// mark before drainOnce() waits; the wait still ends, on the drain's own
// result.
TEST_F(AnnotationSyncDispatcherTest, ADrainEndingAtOnceStillEndsItsWait)
{
    queue(QStringLiteral("s1"));
    // The callback needs the dispatcher that is still being constructed, so it goes through this
    // pointer, which must be set before the drain starts.
    AnnotationSyncDispatcher* self = nullptr;
    int asked = 0;
    AnnotationSyncDispatcher one(
        *db_, [] { return nullptr; }, [] { return std::optional<QString>(QStringLiteral("1|url|me")); },
        [&] {
            ++asked;
            self->dispose();
            return false;
        });
    self = &one;
    runTask(one.drainOnce());
    // After being disposed of, the drain does not ask again, sets no timer and leaves the row
    // queued for a later dispatcher.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(one.retryScheduled());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 1);
}

TEST_F(AnnotationSyncDispatcherTest, ShutdownWaitsForTheDeliveryUnderWay)
{
    LoopbackHttpServer server([](const auto&) {
        auto response = Response::subsonicOk();
        // The reply takes 3 s, so a shutdown that finishes sooner cannot have waited for it to
        // arrive.
        response.delayMs = 3000;
        return response;
    });
    auto api = stubClient(server);
    queue(QStringLiteral("s1"));
    auto one = dispatcher(*db_, api);
    bool drained = false;
    // The lambda is kept in a variable because its coroutine reads the captures from the lambda
    // object after suspending; a temporary would be gone by then.
    auto drain = [&]() -> QCoro::Task<void> {
        co_await one->drainOnce();
        drained = true;
    };
    launchDetached(drain(), QStringLiteral("test drain"));
    // Shutdown must meet a request already on its way; called earlier, it could end the drain
    // before anything was sent.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    QElapsedTimer clock;
    clock.start();
    runTask(one->shutdown());
    // The request was cancelled and the drain's last writes are done: the
    // owner may close the database now.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(test::waitUntil([&] { return drained; }, std::chrono::seconds(1)));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM annotation_dispatch_lease")), 0);
}

TEST_F(AnnotationSyncDispatcherTest, FailuresBackOffPerRow)
{
    // Counts star requests only, as the read that follows a refusal reaches the same handler.
    int calls = 0;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        // A refusal is read back (getSong); that read shows nothing here.
        if (request.path.endsWith(QLatin1String("star.view"))) {
            ++calls;
        }
        if (request.queryValue(QStringLiteral("id")) == QLatin1String("bad")) {
            return Response::subsonicError(0, "boom");
        }
        return Response::subsonicOk();
    });
    auto api = stubClient(server);
    queue(QStringLiteral("bad"));
    queue(QStringLiteral("good"));
    queue(QStringLiteral("ext-outside"));
    auto d = dispatcher(*db_, api);

    // Each pass fails "bad" once more and moves the clock by exactly the new wait: attempt 1 waits
    // 15 s, attempt 2 waits 30 s, attempt 3 waits 60 s. A row is therefore due at the very second
    // in not_before, not one later.
    for (const qint64 wait : {15, 30, 60}) {
        runTask(d->drainOnce());
        EXPECT_EQ(texts(QStringLiteral("SELECT attempt_count || ' ' || (not_before - ?) FROM star_sync_queue "
                                       "WHERE item_id = 'bad'"),
                        {now_.toSecsSinceEpoch()}),
                  QStringList{QStringLiteral("%1 %2").arg(wait == 15 ? 1 : wait == 30 ? 2 : 3).arg(wait)});
        now_ = now_.addSecs(wait);
    }
    // The good row went through in the first drain; the outside song never.
    EXPECT_EQ(texts(QStringLiteral("SELECT item_id FROM star_sync_queue ORDER BY id")),
              (QStringList{"bad", "ext-outside"}));
    // Three tries for "bad" and one for "good" make 4; "ext-outside" adds none.
    EXPECT_EQ(calls, 4);
}

// Songs from outside the catalogue, in any letter case, are never sent and
// never keep the dispatcher waking for them.
TEST_F(AnnotationSyncDispatcherTest, OutsideSongsInAnyLetterCaseScheduleNoRetry)
{
    // Counts requests of every kind, so 0 also rules out a read about one of these songs.
    int calls = 0;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
        ++calls;
        return Response::subsonicOk();
    });
    auto api = stubClient(server);
    const QStringList outside{QStringLiteral("EXT-Outside"), QStringLiteral("Remote-7"), QStringLiteral("ext-a")};
    for (const QString& id : outside) {
        queue(id);
    }
    auto d = dispatcher(*db_, api);
    runTask(d->drainOnce());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(texts(QStringLiteral("SELECT item_id FROM star_sync_queue ORDER BY id")), outside);
    // The three rows stay in the queue, yet they do not count as work to come back for.
    EXPECT_FALSE(d->retryScheduled());
}

TEST_F(AnnotationSyncDispatcherTest, AuthenticationFailureWaitsADayUntilThePasswordChanges)
{
    // The server accepts only tokens made from this password, so the client with the old one gets
    // error 40 until it is replaced.
    QString accepted = QStringLiteral("new-password");
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        if (!test::tokenMatches(request, accepted)) {
            return Response::subsonicError(40, "Wrong username or password");
        }
        return Response::subsonicOk();
    });
    auto oldApi = stubClient(server, QStringLiteral("old-password"));
    // Captured by reference, so assigning a new client reaches the same dispatcher at its next
    // drain.
    std::shared_ptr<SubsonicApiClient> current = oldApi;
    queue(QStringLiteral("a"));
    queue(QStringLiteral("b"));
    AnnotationSyncDispatcherOptions options;
    options.clock = [this] { return now_; };
    AnnotationSyncDispatcher d(
        *db_, [&current] { return current; }, [] { return std::optional<QString>(QStringLiteral("1|u|me")); },
        [] { return true; }, options);
    StarSyncDispatchController controller(d);
    controller.configurationChanged(StarSyncDispatchController::Configuration{1, "u", "me", "old-password"});
    // The first configuration counts as a change: one drain runs.
    ASSERT_TRUE(test::waitUntil([&] { return d.retryScheduled(); }));

    // One request: the drain stops at the authentication failure.
    EXPECT_EQ(server.requests().size(), 1);
    // Only "a" was tried and now waits a day; "b" comes after it and has no attempt counted,
    // because the drain stopped first.
    EXPECT_EQ(texts(QStringLiteral("SELECT item_id || ' ' || last_error_type || ' ' || (not_before - ?) FROM "
                                   "star_sync_queue WHERE attempt_count = 1"),
                    {now_.toSecsSinceEpoch()}),
              QStringList{"a authentication 86400"});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 2);

    // The same configuration again changes nothing.
    controller.configurationChanged(StarSyncDispatchController::Configuration{1, "u", "me", "old-password"});
    auto newApi = stubClient(server, accepted);
    // The new client has to be in place before the controller hears of the password, since that
    // call starts the drain that uses it.
    current = newApi;
    controller.configurationChanged(StarSyncDispatchController::Configuration{1, "u", "me", accepted});
    // The clock has not moved and "a" was put off by 86400 s, so the queue can only empty if the
    // new password lifts that wait.
    EXPECT_TRUE(test::waitUntil([&] { return count(QStringLiteral("SELECT count(*) FROM star_sync_queue")) == 0; }));
    // The first "a" is the refused one; the second drain sends "a" again and then "b". A drain for
    // the repeated configuration would have added another entry.
    EXPECT_EQ(sentIds(server), (QStringList{"a", "a", "b"}));
}

TEST_F(AnnotationSyncDispatcherTest, ALeaseOfAnotherOwnerHoldsDeliveryBackUntilItExpires)
{
    LoopbackHttpServer server([](const auto&) { return Response::subsonicOk(); });
    auto api = stubClient(server);
    queue(QStringLiteral("a"));
    // A lease held under a foreign token, good for 30 s on the test clock.
    exec(QStringLiteral("INSERT INTO annotation_dispatch_lease (id, owner_token, expires_at) VALUES (1, 'other', ?)"),
         {now_.toSecsSinceEpoch() + 30});
    auto d = dispatcher(*db_, api);

    runTask(d->drainOnce());
    EXPECT_TRUE(server.requests().isEmpty());
    // 31 s takes the clock past the expiry, and the next drain takes over although the other owner
    // never released its lease.
    now_ = now_.addSecs(31);
    runTask(d->drainOnce());
    EXPECT_EQ(sentIds(server), QStringList{"a"});
}

TEST_F(AnnotationSyncDispatcherTest, OfflineOrAnotherServerLeavesTheRowQueued)
{
    std::optional<QString> identity = QStringLiteral("1|url|me");
    LoopbackHttpServer server([&](const auto&) {
        // The identity changes while the request is being answered, after the drain has already
        // decided to send.
        identity = QStringLiteral("2|other|me"); // signed in elsewhere meanwhile
        return Response::subsonicOk();
    });
    auto api = stubClient(server);
    queue(QStringLiteral("a"));
    auto d = dispatcher(*db_, api, &identity);
    online_ = false;
    runTask(d->drainOnce());
    EXPECT_TRUE(server.requests().isEmpty());

    online_ = true;
    runTask(d->drainOnce());
    EXPECT_EQ(server.requests().size(), 1);
    // The server said ok, but the answer belongs to an identity no longer signed in: the row
    // stays, and no attempt is counted against it.
    EXPECT_EQ(texts(QStringLiteral("SELECT item_id || ' ' || attempt_count FROM star_sync_queue")), QStringList{"a 0"});
}

// ---- Against the real server ----

TEST_F(AnnotationSyncDispatcherTest, QueuedLikesAndRatingsReachSupysonic)
{
    test::SupysonicServer* supysonic = test::SupysonicServer::shared();
    if (!supysonic) {
        GTEST_SKIP() << "supysonic is not running";
    }
    std::shared_ptr<SubsonicApiClient> api =
        test::makeClient(supysonic->baseUrl(), SubsonicAuthConfig{supysonic->username(), supysonic->password(),
                                                                  QStringLiteral("1.10.2"),
                                                                  SubsonicAuthType::legacyPassword});
    const QList<Album> albums = runTask(api->getAlbumList2(QStringLiteral("alphabeticalByName"), 1));
    ASSERT_FALSE(albums.isEmpty());
    const Album album = runTask(api->getAlbum(albums.front().id));
    // Two songs are needed so that the like and the rating fall on different ones.
    ASSERT_GE(album.songs.size(), 2);
    const QString liked = album.songs.at(0).id;
    const QString rated = album.songs.at(1).id;
    queue(liked);
    queue(album.id, QStringLiteral("star"), QStringLiteral("star"), QStringLiteral("album"));
    // For a rating the action column carries the number of stars as text, and the operation tells
    // it apart from a like.
    queue(rated, QStringLiteral("4"), QStringLiteral("rating"));
    auto d = dispatcher(*db_, api);

    runTask(d->drainOnce());
    // An empty queue shows only that the dispatcher considers the rows done; the reads that follow
    // ask the server itself.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM star_sync_queue")), 0);
    StarredContent starred = runTask(api->getStarred2());
    QStringList songIds;
    for (const Song& song : starred.songs) {
        songIds.append(song.id);
    }
    EXPECT_TRUE(songIds.contains(liked));
    bool albumStarred = false;
    for (const Album& a : starred.albums) {
        albumStarred = albumStarred || a.id == album.id;
    }
    EXPECT_TRUE(albumStarred);
    // Fetched again, because the album read earlier dates from before the rating.
    const Album after = runTask(api->getAlbum(album.id));
    for (const Song& song : after.songs) {
        if (song.id == rated) {
            EXPECT_EQ(song.userRating, 4);
        }
    }

    // Taking a like back keeps the operation "star" and changes only the action. The star rows
    // delivered before must not keep these from being sent.
    queue(liked, QStringLiteral("unstar"));
    queue(album.id, QStringLiteral("unstar"), QStringLiteral("star"), QStringLiteral("album"));
    runTask(d->drainOnce());
    starred = runTask(api->getStarred2());
    for (const Song& song : starred.songs) {
        EXPECT_NE(song.id, liked);
    }
    for (const Album& a : starred.albums) {
        EXPECT_NE(a.id, album.id);
    }
}

} // namespace
} // namespace tarlo
