#include "api/listenbrainz_api_client.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/library_dao.h"
#include "database/daos/listenbrainz_feedback_dao.h"
#include "database/dao_test_fixture.h"
#include "features/integrations/integration_test_support.h"
#include "features/player/data/listenbrainz_credentials.h"
#include "features/player/data/listenbrainz_feedback_service.h"
#include "features/server/data/secure_credential_store.h"
#include "database/tables/database_tables.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// Start of the test's time in seconds since the epoch; now_ begins here and moves only when a test
// moves it.
constexpr qint64 kStart = 1'800'000'000;
// Distinctive enough to be searched for in stored error texts, which TearDown does.
constexpr char kToken[] = "lb-feedback-token-5555";
// Serves both as the MBID stored with a song and as the one the default lookup answer returns.
constexpr char kMbid[] = "0f0e0d0c-1111-2222-3333-444455556666";

// service_ is declared last and so is destroyed first, before the DAOs, the client and the server
// it uses. TearDown resets it earlier still.
class FeedbackServiceTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        library_ = std::make_unique<LibraryDao>(*db_);
        // The DAO and the service read the same now_, so the time a row is due and the time a
        // flush compares it with come from one clock.
        dao_ = std::make_unique<ListenBrainzFeedbackDao>(*db_, [this] { return now_; });
        // Requests are recorded before the answer is chosen, so those answered with an error or a
        // dropped connection are counted as well.
        stub_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& request) {
            if (request.path == QLatin1String("/1/feedback/recording-feedback")) {
                feedback_ << QJsonDocument::fromJson(request.body).object();
            } else if (request.path == QLatin1String("/1/metadata/lookup")) {
                lookups_ << request.queryValue(QStringLiteral("recording_name"));
            }
            return answer_(request);
        });
        // The real client, with its base address moved to the stub. The /1 stays in it, which is
        // why the recorded paths begin with /1.
        client_ = std::make_unique<ListenBrainzApiClient>(harness_.factory.createExternalHttpClient(
            IntegrationService::listenBrainz,
            ListenBrainzApiClient::baseOptions(stub_->baseUrl().resolved(QUrl(QStringLiteral("/1"))))));
        ListenBrainzFeedbackService::Inputs in{
            .dao = dao_.get(),
            .library = library_.get(),
            .credentials = [this]() -> QCoro::Task<std::optional<ListenBrainzFeedbackCredentials>> {
                // Tested before the token, so a failing keyring wins even when a token is set.
                if (keyringFails_) {
                    throw CredentialReadException();
                }
                if (!token_) {
                    co_return std::nullopt;
                }
                co_return ListenBrainzFeedbackCredentials{*token_};
            },
            .listenBrainzClient = [this]() -> ListenBrainzApiClient* {
                // Counts down on each read: with 1, the first read gets the client and leaves 0,
                // and the next ones get null. While unset, each read gets the client.
                if (clientReadsLeft_ && (*clientReadsLeft_)-- <= 0) {
                    return nullptr;
                }
                return client_.get();
            },
            .online = [this] { return online_; },
            .onInvalidToken = [this]() -> QCoro::Task<void> {
                // Counted whether or not settings_ is set, so tests can check the call without
                // touching the settings row.
                ++invalidTokenActions_;
                if (settings_) {
                    co_await settings_();
                }
            },
        };
        in.options.now = [this] { return now_; };
        service_ = std::make_unique<ListenBrainzFeedbackService>(std::move(in));
    }
    void TearDown() override
    {
        // The service goes first because it works on the database that DaoTest::TearDown takes
        // down.
        service_.reset();
        // Runs after each test: an error text stored with a row must not contain the token,
        // whichever failure produced it.
        for (const auto& row : queued()) {
            if (row.lastError) {
                EXPECT_FALSE(row.lastError->contains(QLatin1String(kToken)));
            }
        }
        DaoTest::TearDown();
    }

    // Without an MBID the column is NULL and the flush has to look one up; without an artist the
    // service refuses to queue the song.
    void addTrack(const QString& id, const QString& title, std::optional<QString> mbid = std::nullopt,
                  std::optional<QString> artist = QStringLiteral("Artist"))
    {
        exec(QStringLiteral(
                 "INSERT INTO songs (id, title, artist_name, album_name, recording_mbid) VALUES (?, ?, ?, 'Album', ?)"),
             {id, title, artist ? SqlValue(*artist) : SqlValue(), mbid ? SqlValue(*mbid) : SqlValue()});
    }
    // Reads the table directly, so rows that are not due yet are included, in the order of their
    // ids.
    QList<ListenBrainzFeedbackQueueTableData> queued()
    {
        return runTask(db_->read([](Connection& c) {
            QList<ListenBrainzFeedbackQueueTableData> rows;
            Statement s = c.prepare(QStringLiteral("SELECT * FROM listenbrainz_feedback_queue ORDER BY id"));
            while (s.step() == StepResult::Row) {
                rows << unattachedTables().listenBrainzFeedbackQueueTable().map(s);
            }
            return rows;
        }));
    }
    // Queues offline, so that no flush runs yet.
    void queue(const QString& songId, bool loved)
    {
        // Restores the earlier value instead of setting true, so a test that is offline stays
        // offline.
        const bool wasOnline = online_;
        online_ = false;
        runTask(service_->submitFeedback(songId, loved));
        online_ = wasOnline;
    }
    void flush() { runTask(service_->flushQueue(), 60s); }

    test::IntegrationHarness harness_;
    std::unique_ptr<LibraryDao> library_;
    std::unique_ptr<ListenBrainzFeedbackDao> dao_;
    std::function<Response(const LoopbackHttpServer::Request&)> answer_ = [](const LoopbackHttpServer::Request& r) {
        if (r.path == QLatin1String("/1/metadata/lookup")) {
            return Response::json(QByteArray(R"({"recording_mbid":")") + kMbid + "\"}");
        }
        return Response::json(R"({"status":"ok"})");
    };
    std::unique_ptr<LoopbackHttpServer> stub_;
    QList<QJsonObject> feedback_;
    QStringList lookups_;
    std::unique_ptr<ListenBrainzApiClient> client_;
    // When set, the getter gives the client this many times, then none (as
    // at shutdown).
    std::optional<int> clientReadsLeft_;
    std::optional<QString> token_ = QString::fromLatin1(kToken);
    bool keyringFails_ = false;
    bool online_ = true;
    int invalidTokenActions_ = 0;
    // The real action on the settings row, when a test sets it.
    std::function<QCoro::Task<void>()> settings_;
    QDateTime now_ = test::utcSeconds(kStart);
    std::unique_ptr<ListenBrainzFeedbackService> service_;
};

TEST_F(FeedbackServiceTest, LikeThenUnlikeLeavesOneRowWithScoreZero)
{
    // The blanks around the title are there to be trimmed: the queued row must say Title.
    addTrack(QStringLiteral("s1"), QStringLiteral(" Title "), QString::fromLatin1(kMbid));
    queue(QStringLiteral("s1"), true);
    queue(QStringLiteral("s1"), false);
    const auto rows = queued();
    // The second call replaces the first one's row, so the score goes from 1 to 0 in place.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].score, 0);
    EXPECT_EQ(rows[0].title, QStringLiteral("Title"));
    EXPECT_EQ(rows[0].recordingMbid, QString::fromLatin1(kMbid));
    EXPECT_EQ(rows[0].queuedAt, now_);

    flush();
    // The like that was taken back is never sent; the server hears the final state alone.
    ASSERT_EQ(feedback_.size(), 1);
    EXPECT_EQ(feedback_[0].value(QStringLiteral("recording_mbid")).toString(), QString::fromLatin1(kMbid));
    EXPECT_EQ(feedback_[0].value(QStringLiteral("score")).toInt(), 0);
    EXPECT_TRUE(lookups_.isEmpty()) << "a stored MBID needs no lookup";
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(FeedbackServiceTest, ALikeStartsItsOwnFlushAndALookedUpMbidIsKept)
{
    addTrack(QStringLiteral("s1"), QStringLiteral("Title"));
    // Online this time: the call starts a flush but does not wait for it, so the test has to keep
    // the event loop running.
    runTask(service_->submitFeedback(QStringLiteral("s1"), true));
    // Up to 200 rounds of at most 20 ms, so it gives up after about 4 s; it ends as soon as the
    // row has gone.
    for (int i = 0; i < 200 && !queued().isEmpty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(lookups_, QStringList{QStringLiteral("Title")});
    ASSERT_EQ(feedback_.size(), 1);
    EXPECT_EQ(feedback_[0].value(QStringLiteral("score")).toInt(), 1);
    const auto song = runTask(library_->getSongById(QStringLiteral("s1")));
    ASSERT_TRUE(song);
    // The MBID from the lookup is written back to the song, so later feedback for it can go out
    // without another lookup.
    EXPECT_EQ(song->recordingMbid, QString::fromLatin1(kMbid));
}

// Each call has one reason to be refused. The song cases come first, while the token is still
// there, so the missing token cannot be what stops them.
TEST_F(FeedbackServiceTest, NothingIsQueuedWithoutATokenOrWithoutTitleAndArtist)
{
    addTrack(QStringLiteral("s1"), QStringLiteral("Title"));
    addTrack(QStringLiteral("s2"), QStringLiteral("Title"), std::nullopt, std::nullopt);
    addTrack(QStringLiteral("s3"), QStringLiteral("  "));
    queue(QStringLiteral("s2"), true);
    queue(QStringLiteral("s3"), true);
    queue(QStringLiteral("missing"), true);
    // s1 has title and artist, so from here on only the credentials can keep it out of the queue.
    token_.reset();
    queue(QStringLiteral("s1"), true);
    // A keyring that cannot be read counts as no token: nothing is queued and no exception comes
    // out.
    keyringFails_ = true;
    queue(QStringLiteral("s1"), true);
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(FeedbackServiceTest, AForbiddenLookupTurnsListenBrainzOffAndStopsTheFlush)
{
    addTrack(QStringLiteral("s1"), QStringLiteral("First"));
    addTrack(QStringLiteral("s2"), QStringLiteral("Second"));
    queue(QStringLiteral("s1"), true);
    // One second apart, so that s1 is clearly the older of the two.
    now_ = now_.addSecs(1);
    queue(QStringLiteral("s2"), true);
    answer_ = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 403, "Forbidden"); };
    flush();
    EXPECT_EQ(invalidTokenActions_, 1);
    const auto rows = queued();
    // The row whose lookup was refused is removed, and the flush ends before it reaches s2, whose
    // attempts therefore stay at 0.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].songId, QStringLiteral("s2"));
    EXPECT_EQ(rows[0].attempts, 0) << "untouched";
    EXPECT_EQ(lookups_, QStringList{QStringLiteral("First")});
}

TEST_F(FeedbackServiceTest, ARefusedTokenIsMarkedInvalidAndListenBrainzTurnedOff)
{
    AppSettingsDao settingsDao(*db_);
    // All three columns start in the opposite state, so the query at the end shows that each of
    // them was changed.
    runTask(settingsDao.updateListenBrainz(true, true, QStringLiteral("someone")));
    // Uses the application's own action in place of the bare counter. The DAO is a local that the
    // action works on, and it lives until after the flush.
    settings_ = listenBrainzInvalidTokenAction(settingsDao, true);
    // With a stored MBID there is no lookup, so here it is the send itself that meets the 401.
    addTrack(QStringLiteral("s1"), QStringLiteral("T"), QString::fromLatin1(kMbid));
    queue(QStringLiteral("s1"), true);
    answer_ = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 401, "Unauthorized"); };
    flush();
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM app_settings WHERE listen_brainz_token_valid = 0 AND "
                                   "listen_brainz_scrobbling_enabled = 0 AND listen_brainz_user_name IS NULL")),
              1);
}

TEST_F(FeedbackServiceTest, ATransportFailureStopsTheFlushAndAServerErrorDoesNot)
{
    for (const char* id : {"s1", "s2", "s3"}) {
        // Each song gets an MBID of its own, so the server can tell from a request body which row
        // it is answering.
        addTrack(QString::fromLatin1(id), QStringLiteral("T") + QString::fromLatin1(id),
                 QStringLiteral("mbid-") + QString::fromLatin1(id));
        queue(QString::fromLatin1(id), true);
        now_ = now_.addSecs(1);
    }
    // The first row's sends find the connection closed without an answer.
    answer_ = [](const LoopbackHttpServer::Request& r) {
        Response response = Response::json(R"({"status":"ok"})");
        response.dropConnection = r.body.contains("mbid-s1");
        return response;
    };
    flush();
    auto rows = queued();
    // s1 has one attempt and is due again in 60 s. The other rows were not tried, since a broken
    // connection would fail them too and cost each an attempt.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].attempts, 1);
    EXPECT_EQ(rows[0].nextAttemptAt, now_.addSecs(60));
    ASSERT_TRUE(rows[0].lastError);
    EXPECT_EQ(rows[1].attempts, 0);
    EXPECT_EQ(rows[2].attempts, 0);

    // A 500 marks the row and the flush goes on to the next ones.
    answer_ = [](const LoopbackHttpServer::Request& r) {
        return r.body.contains("mbid-s2") ? Response::json("{}", 500, "Oops") : Response::json(R"({"status":"ok"})");
    };
    flush();
    rows = queued();
    // now_ has not moved since the first flush, so s1 is not due and is passed over; s2 gets the
    // 500 and stays, and s3 is sent and removed.
    ASSERT_EQ(rows.size(), 2) << "s1 waits its minute, s3 went out";
    EXPECT_EQ(rows[0].songId, QStringLiteral("s1"));
    EXPECT_EQ(rows[1].songId, QStringLiteral("s2"));
    EXPECT_EQ(rows[1].attempts, 1);
}

TEST_F(FeedbackServiceTest, BackOffGrowsToAnHourAndNoMbidDropsTheRow)
{
    addTrack(QStringLiteral("s1"), QStringLiteral("T"), QString::fromLatin1(kMbid));
    queue(QStringLiteral("s1"), true);
    answer_ = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 500, "Oops"); };
    // Expected waits after each failure: they double from 1 to 16 minutes, and from the sixth
    // failure on they stay at 60.
    const qint64 minutes[] = {1, 2, 4, 8, 16, 60, 60};
    for (const qint64 m : minutes) {
        flush();
        const auto row = queued().value(0);
        EXPECT_EQ(row.nextAttemptAt.toSecsSinceEpoch() - now_.toSecsSinceEpoch(), m * 60);
        // Moves to exactly the due time, so a row must count as due at that second. If it did not,
        // the next flush would skip it and the difference would be 0.
        now_ = row.nextAttemptAt;
    }
    addTrack(QStringLiteral("s2"), QStringLiteral("Unknown"));
    queue(QStringLiteral("s2"), true);
    // An empty object with status 200 means two things here: for s1, whose seven failures have not
    // cost it its row, the send succeeds; for s2 the lookup finds no MBID.
    answer_ = [](const LoopbackHttpServer::Request&) { return Response::json(R"({})"); };
    flush();
    QStringList left;
    for (const auto& row : queued()) {
        left << row.songId;
    }
    EXPECT_EQ(left, QStringList{}) << "s1 sent, s2 dropped for want of an MBID";
    EXPECT_EQ(lookups_, QStringList{QStringLiteral("Unknown")});
}

// A week offline loses no like: a row queued eight days ago is still sent.
TEST_F(FeedbackServiceTest, ALikeQueuedEightDaysAgoIsStillSent)
{
    addTrack(QStringLiteral("old"), QStringLiteral("Old"), QString::fromLatin1(kMbid));
    queue(QStringLiteral("old"), true);
    // 8 × 24 × 3600 = 691200 s later, with no flush tried in between.
    now_ = test::utcSeconds(kStart + 8 * 24 * 3600);
    answer_ = [](const LoopbackHttpServer::Request&) { return Response::json(R"({"status":"ok"})"); };
    flush();
    EXPECT_TRUE(queued().isEmpty()) << "the like was dropped or left unsent";
    ASSERT_EQ(feedback_.size(), 1);
}

TEST_F(FeedbackServiceTest, AClientGoneMidFlushLeavesTheRowQueued)
{
    struct Case {
        const char* when;
        int clientReads;
        int lookups;
    };
    // The flush reads the client at its start, before the lookup and before
    // the send.
    const Case cases[] = {{"before the lookup", 1, 0}, {"before the send", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        exec(QStringLiteral("DELETE FROM listenbrainz_feedback_queue"));
        // The songs go too: the insert below reuses the id, and an MBID kept from an earlier round
        // would make the lookup unnecessary.
        exec(QStringLiteral("DELETE FROM songs"));
        lookups_.clear();
        addTrack(QStringLiteral("s1"), QStringLiteral("Title"));
        queue(QStringLiteral("s1"), true);
        // Set after queueing, so that the flush alone uses up the counted reads.
        clientReadsLeft_ = c.clientReads;
        flush();
        clientReadsLeft_.reset();
        EXPECT_EQ(queued().size(), 1);
        EXPECT_EQ(lookups_.size(), c.lookups);
        EXPECT_TRUE(feedback_.isEmpty());
    }
}

TEST_F(FeedbackServiceTest, OfflineFlushesSendNothing)
{
    addTrack(QStringLiteral("s1"), QStringLiteral("T"), QString::fromLatin1(kMbid));
    queue(QStringLiteral("s1"), true);
    // Queued first and then taken offline, so there is a due row that the flush has to leave
    // alone.
    online_ = false;
    flush();
    EXPECT_EQ(queued().size(), 1);
    EXPECT_TRUE(stub_->requests().isEmpty());
}

} // namespace
} // namespace tarlo
