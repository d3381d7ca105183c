/*
 * Runs the scrobble queue against a real database and local HTTP servers, and checks which plays
 * are sent, kept, retried or dropped. A test queues plays through the service, which writes one
 * row per enabled provider, then calls the flush and looks at the rows left and the requests
 * received. Time is set by hand: moving now_ makes rows due or expired, and a separate fake clock
 * drives the flush timer. The service reads its switches, token and server client through
 * callbacks into the fixture, so a test changes them between calls. One group of tests needs a
 * running supysonic, and the last test shares the database with a second process.
 */
#include "api/listenbrainz_api_client.h"
#include "api/support/server_test_support.h"
#include "common/app_logger.h"
#include "database/daos/scrobble_dao.h"
#include "database/database_errors.h"
#include "database/database_interceptor.h"
#include "features/integrations/integration_test_support.h"
#include "features/player/data/scrobble_service.h"
#include "features/server/data/secure_credential_store.h"
#include "playback_engine_fixture.h"
#include "support/logged_warnings.h"
#include "support/counting_proxy.h"
#include "support/hanging_connect_port.h"
#include "support/paths.h"
#include "database/tables/database_tables.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// The test clock's first second. Expected times are written as offsets from it, such as kStart +
// 15 for a first retry.
constexpr qint64 kStart = 1'800'000'000;
constexpr char kToken[] = "lb-scrobble-token-9876";

// The duration is in microseconds: 200'000'000 is the 200 seconds that the queued row is expected
// to hold.
ScrobbleTrackPayload payload(const QString& title, const QString& artist = QStringLiteral("Artist"))
{
    return ScrobbleTrackPayload{title, artist, QStringLiteral("Album"), Micros(200'000'000)};
}

// Holds the state the service's callbacks read. They look at the members when called, so setting
// token_, network_ or subsonic_ in a test takes effect on the next call without building a new
// service.
class ScrobbleServiceTest : public test::DaoTest {
protected:
    // The order matters: the DAO needs the open database, the client needs the stub server's
    // address, and the service takes the DAO pointer, so it comes last.
    void SetUp() override
    {
        DaoTest::SetUp();
        // The ListenBrainz client reads a clock of its own. It starts at the service's time, and a
        // test that waits out a rate limit has to move both.
        lbClock_.wall = now_;
        dao_ = std::make_unique<ScrobbleDao>(*db_);
        listenBrainz_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& request) {
            // Submissions are recorded before the answer is chosen, so a listen the stub goes on
            // to refuse is in listens_ too.
            if (request.path == QLatin1String("/1/submit-listens")) {
                listens_ << QJsonDocument::fromJson(request.body).object();
                authorizations_ << QString::fromUtf8(request.headers.value("authorization"));
            }
            // Looked up for every request, so a test can replace the answer while the server is
            // running.
            return listenBrainzAnswer_(request);
        });
        lbClient_ = std::make_unique<ListenBrainzApiClient>(
            harness_.factory.createExternalHttpClient(
                IntegrationService::listenBrainz,
                ListenBrainzApiClient::baseOptions(listenBrainz_->baseUrl().resolved(QUrl(QStringLiteral("/1"))))),
            lbClock_.clock());
        service_ = makeService();
    }
    void TearDown() override
    {
        // The service holds a plain pointer to the DAO, which works on the fixture's database, so
        // it goes before the base class tears down.
        service_.reset();
        DaoTest::TearDown();
    }

    // Builds a service from the fixture's current members. A test can call it again to get one
    // with no memory of earlier sends, over the same queue.
    std::unique_ptr<DatabaseScrobbleService> makeService()
    {
        DatabaseScrobbleService::Inputs in{
            .dao = dao_.get(),
            .subsonicClient = [this] { return subsonic_; },
            .serverScrobblingEnabled = [this] { return serverScrobbling_; },
            .listenBrainzCredentials = [this]() -> QCoro::Task<std::optional<ListenBrainzScrobbleCredentials>> {
                // Checked ahead of the token, so an unreadable keyring throws even when token_ is
                // empty. The provider test depends on that order.
                if (keyringFails_) {
                    throw CredentialReadException();
                }
                // No token means that ListenBrainz is not set up, which is different from a token
                // that could not be read.
                if (!token_) {
                    co_return std::nullopt;
                }
                co_return ListenBrainzScrobbleCredentials{*token_};
            },
            .listenBrainzClient = [this] { return lbClient_.get(); },
            .onInvalidToken = [this]() -> QCoro::Task<void> {
                ++invalidTokenActions_;
                co_return;
            },
            .networkAvailable = [this] { return network_; },
        };
        // Two separate times: now_ decides whether rows are due or expired, while clock_ drives
        // the periodic flush. Advancing one leaves the other where it was.
        in.options.now = [this] { return now_; };
        in.clock = clock_;
        return std::make_unique<DatabaseScrobbleService>(std::move(in));
    }

    // Puts a song in the local library for the queue rows to refer to. An id that is already there
    // keeps its row.
    void addLocalSong(const QString& id)
    {
        exec(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, ?) ON CONFLICT (id) DO NOTHING"),
             {id, QStringLiteral("Song ") + id});
    }
    // Reads the whole queue in id order, so tests can pick rows by index in the order they were
    // queued.
    QList<ScrobbleQueueTableData> rows()
    {
        return runTask(db_->read([](Connection& c) {
            QList<ScrobbleQueueTableData> all;
            Statement s = c.prepare(QStringLiteral("SELECT * FROM scrobble_queue ORDER BY id"));
            while (s.step() == StepResult::Row) {
                all << unattachedTables().scrobbleQueueTable().map(s);
            }
            return all;
        }));
    }
    // Runs one flush to its end before returning, so the rows and requests can be checked on the
    // next line.
    void flush() { runTask(service_->flushDue()); }
    // The ListenBrainz row queued for one play, sent nowhere else.
    void listenBrainzOnly() { serverScrobbling_ = false; }

    std::unique_ptr<ScrobbleDao> dao_;
    test::IntegrationHarness harness_;
    test::ManualClock lbClock_;
    // Accepts every request unless a test puts in another answer.
    std::function<Response(const LoopbackHttpServer::Request&)> listenBrainzAnswer_ =
        [](const LoopbackHttpServer::Request&) { return Response::json(R"({"status":"ok"})"); };
    std::unique_ptr<LoopbackHttpServer> listenBrainz_;
    QList<QJsonObject> listens_;
    QStringList authorizations_;
    std::unique_ptr<ListenBrainzApiClient> lbClient_;
    // Empty until a test sets it, which to the service means that there is no server to send to.
    std::shared_ptr<SubsonicApiClient> subsonic_;
    std::shared_ptr<test::FakePlaybackClock> clock_ = std::make_shared<test::FakePlaybackClock>();
    bool serverScrobbling_ = true;
    std::optional<QString> token_ = QString::fromLatin1(kToken);
    bool keyringFails_ = false;
    bool network_ = true;
    int invalidTokenActions_ = 0;
    QDateTime now_ = test::utcSeconds(kStart);
    // Declared last and so destroyed first, ahead of the DAO and the client that its callbacks
    // refer to.
    std::unique_ptr<DatabaseScrobbleService> service_;
};

// ---------------------------------------------------------------- supysonic

class ScrobbleToSupysonicTest : public ScrobbleServiceTest {
protected:
    // Points the fixture at the shared supysonic server and picks a song that it knows, since a
    // made-up id would be refused.
    void SetUp() override
    {
        ScrobbleServiceTest::SetUp();
        server_ = test::SupysonicServer::shared();
        if (!server_) {
            // A skip in SetUp also keeps the test body from running, so the tests below can use
            // server_ without checking it.
            GTEST_SKIP() << "supysonic is not running";
        }
        subsonic_ = test::makeClient(server_->baseUrl(),
                                     SubsonicAuthConfig{server_->username(), server_->password(),
                                                        QStringLiteral("1.16.1"), SubsonicAuthType::legacyPassword});
        // An empty query with no artists or albums and at most five songs is enough, as one id is
        // needed.
        const auto songs = runTask(subsonic_->search3(QString(), 0, 0, 5), 30s).songs;
        ASSERT_FALSE(songs.isEmpty());
        songId_ = songs.first().id;
        // The server's id goes into the local library as well, so a queued row names the same song
        // on both sides.
        addLocalSong(songId_);
    }
    test::SupysonicServer* server_ = nullptr;
    QString songId_;
};

TEST_F(ScrobbleToSupysonicTest, NowPlayingAndSubmissionReachTheServerAndListenBrainz)
{
    runTask(service_->start());
    runTask(service_->queueNowPlaying(QStringLiteral("play-1"), songId_, payload(QStringLiteral("Title"))));
    runTask(service_->queueSubmission(QStringLiteral("play-1"), songId_, payload(QStringLiteral("Title"))));
    // Two calls for two providers: a now-playing row and a submission row each for the server and
    // for ListenBrainz.
    ASSERT_EQ(rows().size(), 4);
    for (const auto& row : rows()) {
        EXPECT_EQ(row.createdAt, now_);
        // A submission is kept for 604800 s, which is seven days, and a now-playing row for 7200
        // s, two hours, after which it says nothing useful.
        EXPECT_EQ(row.expiresAt.toSecsSinceEpoch() - kStart, row.submission ? 604800 : 7200);
        EXPECT_EQ(row.durationSeconds, 200);
    }
    EXPECT_TRUE(service_->flushTimerActive());

    runTask(service_->flushDue(), 60s);

    // An empty queue also covers the supysonic half: a refused scrobble would have left its row
    // behind, as the next test shows.
    EXPECT_TRUE(rows().isEmpty());
    ASSERT_EQ(listens_.size(), 2);
    QStringList types;
    for (const auto& listen : listens_) {
        types << listen.value(QStringLiteral("listen_type")).toString();
        const QJsonObject entry = listen.value(QStringLiteral("payload")).toArray().first().toObject();
        const QJsonObject metadata = entry.value(QStringLiteral("track_metadata")).toObject();
        EXPECT_EQ(metadata.value(QStringLiteral("track_name")).toString(), QStringLiteral("Title"));
        EXPECT_EQ(metadata.value(QStringLiteral("artist_name")).toString(), QStringLiteral("Artist"));
        // A finished listen carries the time it was queued. A now-playing notice must go without
        // the field.
        if (listen.value(QStringLiteral("listen_type")) == QStringLiteral("single")) {
            EXPECT_EQ(entry.value(QStringLiteral("listened_at")).toInteger(), kStart);
        } else {
            EXPECT_FALSE(entry.contains(QStringLiteral("listened_at")));
        }
    }
    // Sorted because the order in which the two listens arrive is not part of what is checked.
    types.sort();
    EXPECT_EQ(types, (QStringList{QStringLiteral("playing_now"), QStringLiteral("single")}));
    EXPECT_EQ(authorizations_, QStringList(2, QStringLiteral("Token ") + QString::fromLatin1(kToken)));
    // The timer stops with the queue empty.
    EXPECT_FALSE(service_->flushTimerActive());
}

TEST_F(ScrobbleToSupysonicTest, ARowTheServerRefusesBacksOffWithTheErrorsTypeName)
{
    // Known locally but not to the server, so the row can be queued and is then refused.
    addLocalSong(QStringLiteral("no-such-song"));
    token_.reset();
    runTask(service_->queueSubmission(QStringLiteral("p"), QStringLiteral("no-such-song"), payload(QStringLiteral("T"))));
    // A row of a provider this build does not know is the server's too.
    exec(QStringLiteral("INSERT INTO scrobble_queue (song_id, provider, submission, created_at, next_attempt_at, "
                        "expires_at, session_key) VALUES (?, 'mystery', 1, ?, ?, ?, 'm')"),
         {songId_, kStart, kStart, kStart + 3600});
    // Both rows are due. The one with the unknown provider names a real song, so the server takes
    // it and it leaves the queue.
    runTask(service_->flushDue(), 60s);

    const auto left = rows();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].songId, QStringLiteral("no-such-song"));
    EXPECT_EQ(left[0].attempts, 1);
    // The first failure waits 15 seconds.
    EXPECT_EQ(left[0].nextAttemptAt.toSecsSinceEpoch(), kStart + 15);
    ASSERT_TRUE(left[0].lastError);
    // A stable type name, not a message that could carry an address.
    EXPECT_TRUE(left[0].lastError->endsWith(QLatin1String("Exception"))) << left[0].lastError->toStdString();
    // A type name has no spaces, while a message put in its place would most likely have some.
    EXPECT_FALSE(left[0].lastError->contains(QLatin1Char(' ')));
    EXPECT_TRUE(listens_.isEmpty());
}

// A play whose answer was lost may have been counted: it is not sent again.
// One that never reached the server waits for its retry.
TEST_F(ScrobbleToSupysonicTest, AScrobbleWhoseAnswerIsLostIsNotSentAgain)
{
    token_.reset();
    const SubsonicAuthConfig auth{server_->username(), server_->password(), QStringLiteral("1.16.1"),
                                  SubsonicAuthType::legacyPassword};
    // The proxy stands in front of the real server and counts what passes. With the answer lost,
    // the request has been delivered but the client cannot tell.
    test::CountingProxy proxy(server_->baseUrl());
    proxy.loseAnswers(QStringLiteral("scrobble"));
    // The two failures look alike to a user but are handled in opposite ways: the first deletes
    // the row, the second keeps it for a retry.
    const struct {
        const char* name;
        QUrl base;
        int rowsLeft;
        int reachedServer;
    } cases[] = {
        {"answer lost", proxy.baseUrl(), 0, 1},
        {"nobody listening", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort())), 1, 0},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty queue and a zero count, so rowsLeft and reachedServer
        // belong to it alone.
        exec(QStringLiteral("DELETE FROM scrobble_queue"));
        proxy.resetCounts();
        subsonic_ = test::makeClient(c.base, auth);
        runTask(service_->queueSubmission(QString::fromLatin1(c.name), songId_, payload(QStringLiteral("T"))));
        runTask(service_->flushDue(), 60s);
        const auto left = rows();
        ASSERT_EQ(left.size(), c.rowsLeft) << c.name;
        if (c.rowsLeft > 0) {
            EXPECT_EQ(left[0].attempts, 1) << c.name;
            EXPECT_EQ(left[0].lastError, QStringLiteral("SubsonicConnectionException")) << c.name;
        }
        // A later flush sends nothing more.
        now_ = now_.addSecs(60);
        // Sixty seconds is past the first 15 s wait, so a row that was kept is due again and is
        // tried a second time. The lost-answer play must still stand at one request.
        runTask(service_->flushDue(), 60s);
        EXPECT_EQ(proxy.count(QStringLiteral("scrobble")), c.reachedServer) << c.name;
    }
}

// A server that refuses connections for a while never saw the play: the
// row backs off and goes out once the server takes connections again.
TEST_F(ScrobbleServiceTest, AScrobbleRefusedAtTheConnectionIsSentOnceTheServerAcceptsAgain)
{
    // Without a token just the server's row is queued, which keeps the row counts at one.
    token_.reset();
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return Response::subsonicOk(); });
    subsonic_ = test::makeClient(server.baseUrl(), SubsonicAuthConfig{QStringLiteral("ann"), QStringLiteral("pw"),
                                                                      QStringLiteral("1.16.1"), SubsonicAuthType::token});
    addLocalSong(QStringLiteral("s1"));
    runTask(service_->queueSubmission(QStringLiteral("p"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    server.refuseConnections();
    QDateTime due;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        flush();
        const auto left = rows();
        ASSERT_EQ(left.size(), 1) << "attempt " << attempt;
        EXPECT_EQ(left[0].attempts, attempt);
        EXPECT_EQ(left[0].lastError, QStringLiteral("SubsonicConnectionException"));
        // The wait doubles with each attempt: 15 << 0 is 15 s after the first, and 15 << 1 is 30 s
        // after the second.
        EXPECT_EQ(now_.secsTo(left[0].nextAttemptAt), 15 << (attempt - 1)) << "attempt " << attempt;
        due = left[0].nextAttemptAt;
        // Moves to the exact due second, so the next pass finds the row due and tries it again.
        now_ = due;
    }
    ASSERT_TRUE(server.acceptConnections());
    // Taken again, the server still gets the play only once it is due.
    now_ = due.addSecs(-1);
    // One second early: the server is reachable, but the row still waits for its time.
    flush();
    EXPECT_EQ(rows().size(), 1);
    EXPECT_TRUE(server.requests().isEmpty());
    now_ = due;
    flush();
    EXPECT_TRUE(rows().isEmpty());
    flush();
    // One request in total: the refused attempts never arrived, and the extra flush after the
    // successful one found nothing to send.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/rest/scrobble.view"));
    test::rememberStubSecrets(server);
}

// A server slow to answer has the play: a scrobble answered after the
// connect limit is done, and one left unanswered is not sent again.
TEST_F(ScrobbleServiceTest, AScrobbleTheServerReadIsNeverSentAgain)
{
    token_.reset();
    // The limits are built from this one value: the late answer comes at 1 s, past the 500 ms
    // connect limit but within the 2 s receive limit.
    constexpr auto kConnect = 500ms;
    const struct {
        const char* name;
        bool answer;
    } cases[] = {{"answered after the connect limit", true}, {"never answered", false}};
    addLocalSong(QStringLiteral("s1"));
    for (const auto& c : cases) {
        exec(QStringLiteral("DELETE FROM scrobble_queue"));
        // A new server for each case, so its request list counts that case alone.
        LoopbackHttpServer server([&c, kConnect](const LoopbackHttpServer::Request&) {
            Response response = Response::subsonicOk();
            response.defer = [&c, kConnect](std::function<void()> send) {
                // If send is not called the request stays open, and the client gives up at its
                // receive limit.
                if (c.answer) {
                    QTimer::singleShot(2 * kConnect, std::move(send));
                }
            };
            return response;
        });
        SubsonicApiClientOptions options;
        options.timeouts = SubsonicHttpTimeouts{.connect = kConnect, .send = kConnect, .receive = 4 * kConnect};
        subsonic_ = test::makeClient(server.baseUrl(),
                                     SubsonicAuthConfig{QStringLiteral("ann"), QStringLiteral("pw"),
                                                        QStringLiteral("1.16.1"), SubsonicAuthType::token},
                                     std::move(options));
        runTask(service_->queueSubmission(QString::fromLatin1(c.name), QStringLiteral("s1"), payload(QStringLiteral("T"))));
        flush();
        // The row goes in both cases. Once the server has read the request the play may be
        // counted, so a missing answer is treated as done.
        EXPECT_TRUE(rows().isEmpty()) << c.name;
        // An hour is longer than the longest retry wait of 30 minutes, so a row wrongly kept would
        // be sent again here and counted.
        now_ = now_.addSecs(3600);
        flush();
        EXPECT_EQ(server.requests().size(), 1) << c.name;
        test::rememberStubSecrets(server);
    }
}

// A server that never takes the connection (a home address seen from
// outside, a firewall that drops it) never saw the play: the row is kept at
// the connect limit and goes out once the server can be reached.
TEST_F(ScrobbleServiceTest, AScrobbleToAServerThatNeverTakesTheConnectionIsSentLater)
{
    token_.reset();
    const SubsonicAuthConfig auth{QStringLiteral("ann"), QStringLiteral("pw"), QStringLiteral("1.16.1"),
                                  SubsonicAuthType::token};
    test::HangingConnectPort hanging;
    ASSERT_NE(hanging.port(), 0);
    SubsonicApiClientOptions options;
    // The receive limit is far longer than the connect limit, so a quick failure can only come
    // from the connection not being taken.
    options.timeouts = SubsonicHttpTimeouts{.connect = 300ms, .send = 300ms, .receive = 60s};
    subsonic_ = test::makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(hanging.port())), auth,
                                 std::move(options));
    addLocalSong(QStringLiteral("s1"));
    runTask(service_->queueSubmission(QStringLiteral("p"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    flush();
    const auto left = rows();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].attempts, 1);
    // The same type name as for a refused connection: in both cases the play never reached the
    // server and may be sent again.
    EXPECT_EQ(left[0].lastError, QStringLiteral("SubsonicConnectionException"));

    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return Response::subsonicOk(); });
    // The service asks for its client again at the next flush, so replacing it here is enough to
    // give the waiting row a reachable server.
    subsonic_ = test::makeClient(server.baseUrl(), auth);
    now_ = left[0].nextAttemptAt;
    flush();
    EXPECT_TRUE(rows().isEmpty());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/rest/scrobble.view"));
    test::rememberStubSecrets(server);
}

// ---------------------------------------------------------------- ListenBrainz stub

TEST_F(ScrobbleServiceTest, FailuresBackOffFromFifteenSecondsToHalfAnHour)
{
    listenBrainzOnly();
    addLocalSong(QStringLiteral("s1"));
    // A 500 is a failure worth repeating, so the row is kept however often it comes back.
    listenBrainzAnswer_ = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 500, "Oops"); };
    runTask(service_->queueSubmission(QStringLiteral("p"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    // Doubles from 15 s and stops at 1800 s. The seventh wait is 960 s, and the eighth would be
    // 1920 s, so it is cut to 1800 s.
    const qint64 expected[] = {15, 30, 60, 120, 240, 480, 960, 1800, 1800, 1800};
    for (int i = 0; i < int(std::size(expected)); ++i) {
        flush();
        const auto left = rows();
        ASSERT_EQ(left.size(), 1) << i;
        EXPECT_EQ(left[0].attempts, i + 1);
        EXPECT_EQ(left[0].nextAttemptAt.toSecsSinceEpoch() - now_.toSecsSinceEpoch(), expected[i]) << i;
        EXPECT_EQ(left[0].lastError, QStringLiteral("ListenBrainzUnavailableException"));
        // Not due a second earlier.
        now_ = left[0].nextAttemptAt.addSecs(-1);
        // The request count is compared across a flush one second before the due time, which must
        // send nothing.
        const int sent = int(listenBrainz_->requests().size());
        flush();
        EXPECT_EQ(int(listenBrainz_->requests().size()), sent);
        now_ = left[0].nextAttemptAt;
    }
    // Ten rounds and ten requests, so none of the early flushes got through.
    EXPECT_EQ(int(listenBrainz_->requests().size()), 10);
}

TEST_F(ScrobbleServiceTest, AFailingNowPlayingRowGoesBeforeItsTwoHoursAreOver)
{
    listenBrainzOnly();
    addLocalSong(QStringLiteral("s1"));
    listenBrainzAnswer_ = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 503, "Busy"); };
    runTask(service_->queueNowPlaying(QStringLiteral("p"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    int attempts = 0;
    while (!rows().isEmpty()) {
        // Jumps straight to each due time. The first seven waits add up to 1905 s, then 1800 s
        // each gives 3705 s, 5505 s and 7305 s.
        now_ = rows()[0].nextAttemptAt;
        // Every attempt has to fall before the row expires. This also ends the loop should a row
        // never be deleted.
        ASSERT_LT(now_.toSecsSinceEpoch(), kStart + 7200);
        flush();
        ++attempts;
    }
    // 15 s .. 16 min, then 30 min: the tenth next attempt would fall after 2 hours.
    EXPECT_EQ(attempts, 10);
}

TEST_F(ScrobbleServiceTest, ExpiredRowsAreDeletedUnsent)
{
    listenBrainzOnly();
    addLocalSong(QStringLiteral("s1"));
    runTask(service_->queueNowPlaying(QStringLiteral("p"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    runTask(service_->queueSubmission(QStringLiteral("p"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    // Offline, a flush neither sends nor deletes, so even the expired row is still there
    // afterwards.
    network_ = false;
    // Exactly the now-playing row's expiry second, which already counts as expired. The submission
    // has days left.
    now_ = now_.addSecs(7200);
    flush();
    EXPECT_EQ(rows().size(), 2) << "nothing happens offline";
    network_ = true;
    flush();
    ASSERT_EQ(rows().size(), 0);
    // Just the submission was sent. The now-playing row left the queue without a request.
    ASSERT_EQ(listens_.size(), 1);
    EXPECT_EQ(listens_[0].value(QStringLiteral("listen_type")).toString(), QStringLiteral("single"));
}

TEST_F(ScrobbleServiceTest, SixtyDueRowsSendTheFiftyEarliest)
{
    listenBrainzOnly();
    addLocalSong(QStringLiteral("s1"));
    // 37 and 60 share no factor, so k takes each value from 0 to 59 once, in the order 0, 37, 14
    // and so on.
    for (int i = 0; i < 60; ++i) {
        // Queued in an order other than their due order.
        const int k = (i * 37) % 60;
        // The due time is kStart - 100 + k, so the latest is kStart - 41 and every row is overdue.
        // The order of k is the order they should go out in.
        exec(QStringLiteral("INSERT INTO scrobble_queue (song_id, provider, submission, track_title, artist_name, "
                            "created_at, next_attempt_at, expires_at, session_key) "
                            "VALUES ('s1', 'listenbrainz', 1, ?, 'A', ?, ?, ?, ?)"),
             {QStringLiteral("t%1").arg(k), kStart - 100, kStart - 100 + k, kStart + 3600, QStringLiteral("k%1").arg(k)});
    }
    flush();
    // One flush takes at most 50 rows, however many are due.
    ASSERT_EQ(listens_.size(), 50);
    QStringList left;
    for (const auto& row : rows()) {
        left << *row.trackTitle;
    }
    // The titles left all have two digits, so sorting them as text gives their number order.
    left.sort();
    EXPECT_EQ(left, (QStringList{"t50", "t51", "t52", "t53", "t54", "t55", "t56", "t57", "t58", "t59"}));
    for (int i = 0; i < 50; ++i) {
        const QString title = listens_[i]
                                  .value(QStringLiteral("payload")).toArray().first().toObject()
                                  .value(QStringLiteral("track_metadata")).toObject()
                                  .value(QStringLiteral("track_name")).toString();
        EXPECT_EQ(title, QStringLiteral("t%1").arg(i)) << "sent in due order";
    }
    // The ten rows over the limit were left untouched and go with the next flush.
    flush();
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(ScrobbleServiceTest, QueueingOnePlayTwiceLeavesOneRowPerProvider)
{
    addLocalSong(QStringLiteral("s1"));
    for (int i = 0; i < 2; ++i) {
        // The same play key both times, so the second call finds its rows there already. The
        // spaces around the title are trimmed before it is stored.
        runTask(service_->queueSubmission(QStringLiteral("p"), QStringLiteral("s1"), payload(QStringLiteral(" T "))));
        // Five seconds between the calls, so createdAt tells which of them wrote the row.
        now_ = now_.addSecs(5);
    }
    const auto all = rows();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].provider, QStringLiteral("subsonic"));
    EXPECT_EQ(all[1].provider, QStringLiteral("listenbrainz"));
    EXPECT_EQ(all[0].trackTitle, QStringLiteral("T"));
    EXPECT_EQ(all[0].createdAt.toSecsSinceEpoch(), kStart) << "the first queueing's times stay";
}

TEST_F(ScrobbleServiceTest, ListenBrainzAnswersDecideEachRow)
{
    listenBrainzOnly();
    addLocalSong(QStringLiteral("s1"));
    // What is expected after one flush: the rows still queued, the calls of the invalid-token
    // action, and the requests that reached the stub.
    struct Case {
        const char* name;
        Response answer;
        QString artist;
        int rowsLeft;
        int invalidTokenActions;
        int requests;
    };
    // A refused token drops the row and reports the token once. A missing artist drops it before
    // any request. A rate limit alone keeps the row.
    const Case cases[] = {
        {"ok", Response::json(R"({"status":"ok"})"), QStringLiteral("A"), 0, 0, 1},
        {"token refused", Response::json(R"({"code":401})", 401, "Unauthorized"), QStringLiteral("A"), 0, 1, 1},
        {"no artist", Response::json(R"({"status":"ok"})"), QString(), 0, 0, 0},
        // Last: its row is looked at below.
        {"rate limited", test::withHeader(Response::json("{}", 429, "Too Many"), "Retry-After", "60"),
         QStringLiteral("A"), 1, 0, 1},
    };
    for (const Case& c : cases) {
        runTask(dao_->clearQueue());
        invalidTokenActions_ = 0;
        // A new client and a new service for each case, so nothing that they remember from one
        // answer, such as a rate limit, can affect the next.
        lbClient_ = std::make_unique<ListenBrainzApiClient>(
            harness_.factory.createExternalHttpClient(
                IntegrationService::listenBrainz,
                ListenBrainzApiClient::baseOptions(listenBrainz_->baseUrl().resolved(QUrl(QStringLiteral("/1"))))),
            lbClock_.clock());
        service_ = makeService();
        // Copied into the lambda because the fixture keeps the answer function longer than the
        // case table lives.
        const Response answer = c.answer;
        listenBrainzAnswer_ = [answer](const LoopbackHttpServer::Request&) { return answer; };
        // The stub is shared by the cases, so the requests are counted as a difference.
        const int before = int(listenBrainz_->requests().size());
        runTask(service_->queueSubmission(QStringLiteral("p"), QStringLiteral("s1"),
                                          ScrobbleTrackPayload{QStringLiteral("T"), c.artist, std::nullopt, std::nullopt}));
        // A mark, not a count: the kept warnings stop growing at their limit.
        const qint64 warnings = test::lastWarningMark();
        flush();
        EXPECT_EQ(int(rows().size()), c.rowsLeft) << c.name;
        EXPECT_EQ(invalidTokenActions_, c.invalidTokenActions) << c.name;
        EXPECT_EQ(int(listenBrainz_->requests().size()) - before, c.requests) << c.name;
        // A row dropped for its missing artist leaves no request behind, so the warning is the
        // sign that it was dropped on purpose.
        if (c.artist.isEmpty()) {
            ASSERT_GT(test::lastWarningMark(), warnings);
            EXPECT_TRUE(AppLogger::warningEntries().last().text.contains(
                QLatin1String("Dropping listenbrainz scrobble with incomplete metadata.")));
        }
    }
    // The rate-limited row was handed back untouched and waits out the window.
    const auto held = rows();
    ASSERT_EQ(held.size(), 1);
    // A rate limit is not the row's failure: no attempt is counted and its due time does not move.
    // The 60 s from Retry-After are held by the service.
    EXPECT_EQ(held[0].attempts, 0);
    EXPECT_EQ(held[0].nextAttemptAt, now_);
    ASSERT_TRUE(service_->listenBrainzRateLimitEnd());
    EXPECT_EQ(now_.secsTo(*service_->listenBrainzRateLimitEnd()), 60);
    listenBrainzAnswer_ = [](const LoopbackHttpServer::Request&) { return Response::json(R"({"status":"ok"})"); };
    const int before = int(listenBrainz_->requests().size());
    // The row is due by its own time, so it is the window that holds it back.
    flush();
    EXPECT_EQ(int(listenBrainz_->requests().size()), before) << "nothing is sent inside the window";
    now_ = now_.addSecs(61);
    // Both clocks go past the 60 s window, as the service reads now_ and the client reads
    // lbClock_.
    lbClock_.advance(61s);
    flush();
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(ScrobbleServiceTest, ProvidersFollowTheSwitchesAndTheKeyring)
{
    addLocalSong(QStringLiteral("s1"));
    // No token: only the server's row; the server unreachable (no client)
    // hands it back.
    token_.reset();
    runTask(service_->queueSubmission(QStringLiteral("a"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    ASSERT_EQ(rows().size(), 1);
    flush();
    ASSERT_EQ(rows().size(), 1);
    // Having no client is not a failed send, so no attempt is counted and the row is due again at
    // once.
    EXPECT_EQ(rows()[0].attempts, 0);
    EXPECT_EQ(rows()[0].nextAttemptAt, now_);

    // A keyring that cannot be read counts as a token: the row is queued and
    // its send backs off with the read failure's type name.
    keyringFails_ = true;
    serverScrobbling_ = false;
    // Queued although token_ is empty: a read that fails does not prove that the user has no
    // token, and the play would otherwise be lost.
    runTask(service_->queueSubmission(QStringLiteral("b"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    flush();
    const auto afterKeyring = rows();
    // The server's row is still there with server scrobbling off. The queue is not cleared while
    // ListenBrainz may still be in use.
    ASSERT_EQ(afterKeyring.size(), 2);
    EXPECT_EQ(afterKeyring[1].provider, QStringLiteral("listenbrainz"));
    EXPECT_EQ(afterKeyring[1].lastError, QStringLiteral("CredentialReadException"));

    // Server scrobbling off and no ListenBrainz: the whole queue goes.
    keyringFails_ = false;
    // The keyring can be read again and holds no token, so now no provider is left and both rows
    // are dropped.
    flush();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(service_->flushTimerActive());
    runTask(service_->queueSubmission(QStringLiteral("c"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    EXPECT_TRUE(rows().isEmpty()) << "no provider, nothing queued";
}

TEST_F(ScrobbleServiceTest, ARowTheGuardRefusesKeepsTheClientErrorsTypeName)
{
    listenBrainzOnly();
    addLocalSong(QStringLiteral("s1"));
    // Closed after the client was built, so the refusal comes when the request is about to be
    // sent. The row is kept and the stub sees nothing.
    harness_.policy = IntegrationPolicy::closed();
    runTask(service_->queueSubmission(QStringLiteral("a"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    flush();
    const auto left = rows();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].lastError, QStringLiteral("ExternalHttpException"));
    EXPECT_TRUE(listenBrainz_->requests().isEmpty());
}

TEST_F(ScrobbleServiceTest, ASignedInServerChangeDropsTheQueuedServerRows)
{
    addLocalSong(QStringLiteral("s1"));
    // Offline, so nothing is sent and changes to the queue come from the sign-ins alone.
    network_ = false;
    runTask(service_->setSignedInServer(QStringLiteral("server-a")));
    runTask(service_->queueSubmission(QStringLiteral("a"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    exec(QStringLiteral("INSERT INTO scrobble_queue (song_id, provider, submission, created_at, next_attempt_at, "
                        "expires_at, session_key) VALUES ('s1', 'mystery', 1, ?, ?, ?, 'm')"),
         {kStart, kStart, kStart + 3600});
    // One row for the server, one for ListenBrainz, and one with an unknown provider, which counts
    // as the server's.
    ASSERT_EQ(rows().size(), 3);
    // Signed out and back in to the same server: nothing changes.
    runTask(service_->setSignedInServer(std::nullopt));
    runTask(service_->setSignedInServer(QStringLiteral("server-a")));
    ASSERT_EQ(rows().size(), 3);

    // The server's plays name songs by ids of the old server, so they go, the unknown provider's
    // row with them. ListenBrainz is the same service whichever server is in use.
    runTask(service_->setSignedInServer(QStringLiteral("server-b")));
    const auto left = rows();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].provider, QStringLiteral("listenbrainz"));
}

TEST_F(ScrobbleServiceTest, ASignInElsewhereSendsOnlyThePlaysOfTheNewServer)
{
    token_.reset();
    QStringList scrobbled;
    // Records the song ids that reach B, which shows whose plays were sent and not just how many.
    LoopbackHttpServer serverB([&](const LoopbackHttpServer::Request& request) {
        if (request.path.endsWith(QLatin1String("/scrobble.view"))) {
            scrobbled << request.queryValue(QStringLiteral("id"));
        }
        return Response::subsonicOk();
    });
    addLocalSong(QStringLiteral("played-on-a"));
    addLocalSong(QStringLiteral("played-on-b"));
    // Keeps A's play in the queue until the change of server.
    network_ = false;
    runTask(service_->setSignedInServer(QStringLiteral("server-a")));
    runTask(service_->queueSubmission(QStringLiteral("a"), QStringLiteral("played-on-a"), payload(QStringLiteral("A"))));
    ASSERT_EQ(rows().size(), 1);

    // The sign-in to B: the service hears of the new server and the
    // dispatcher flushes in the same turn of the event loop.
    network_ = true;
    subsonic_ = test::makeClient(serverB.baseUrl(), SubsonicAuthConfig{QStringLiteral("b-user"), QStringLiteral("b-pass"),
                                                                        QStringLiteral("1.16.1"),
                                                                        SubsonicAuthType::legacyPassword});
    bool changed = false;
    // Started without waiting for it, so the flush on the next line overlaps with the change. The
    // flush must not send before A's rows are gone.
    QCoro::connect(service_->setSignedInServer(QStringLiteral("server-b")), service_.get(), [&] { changed = true; });
    runTask(service_->flushDue());
    // The change has to be finished before the queue is checked and before the test's locals go
    // away.
    ASSERT_TRUE(test::waitUntil([&] { return changed; }));
    EXPECT_TRUE(scrobbled.isEmpty()) << "A's play is not sent to B";
    EXPECT_TRUE(rows().isEmpty());

    runTask(service_->queueSubmission(QStringLiteral("b"), QStringLiteral("played-on-b"), payload(QStringLiteral("B"))));
    runTask(service_->flushDue());
    // The whole list is compared: B got its own play once, and A's play did not arrive late
    // either.
    EXPECT_EQ(scrobbled, QStringList{QStringLiteral("played-on-b")});
}

// Refuses the next write once armed, as a full disk would.
class FailNextWrite : public DatabaseInterceptor {
public:
    // Throws in place of calling next, so the refused write never runs. The kind is tested first,
    // so a read does not use up the armed failure, and exchange disarms it in the same step, so a
    // single write is refused.
    void intercept(const OperationInfo& operation, Connection& connection, const Next& next) override
    {
        if (operation.kind != OperationKind::Read && armed.exchange(false)) {
            throw DatabaseException(QStringLiteral("database or disk is full"));
        }
        next(connection);
    }
    std::atomic<bool> armed = false;
};

TEST_F(ScrobbleServiceTest, AFailedPurgeOfTheOldServersPlaysIsDoneBeforeTheNextFlushSends)
{
    token_.reset();
    QStringList scrobbled;
    LoopbackHttpServer serverB([&](const LoopbackHttpServer::Request& request) {
        if (request.path.endsWith(QLatin1String("/scrobble.view"))) {
            scrobbled << request.queryValue(QStringLiteral("id"));
        }
        return Response::subsonicOk();
    });
    auto failing = std::make_shared<FailNextWrite>();
    // Installed unarmed, so the writes that set up the test go through.
    db_->addInterceptor(failing);
    addLocalSong(QStringLiteral("played-on-a"));
    network_ = false;
    runTask(service_->setSignedInServer(QStringLiteral("server-a")));
    runTask(service_->queueSubmission(QStringLiteral("a"), QStringLiteral("played-on-a"), payload(QStringLiteral("A"))));

    network_ = true;
    subsonic_ = test::makeClient(serverB.baseUrl(), SubsonicAuthConfig{QStringLiteral("b-user"), QStringLiteral("b-pass"),
                                                                        QStringLiteral("1.16.1"),
                                                                        SubsonicAuthType::legacyPassword});
    // Armed right before the sign-in, which makes the purge the write that fails.
    failing->armed = true;
    // The failure reaches the caller, yet the service must remember that the purge is still owed.
    EXPECT_THROW(runTask(service_->setSignedInServer(QStringLiteral("server-b"))), DatabaseException);
    ASSERT_EQ(rows().size(), 1) << "the purge failed";
    // Online and with B's client in place, A's row is due and could be sent. The flush has to make
    // up for the purge before it picks any rows.
    runTask(service_->flushDue());
    EXPECT_TRUE(scrobbled.isEmpty()) << "A's play is not sent to B";
    EXPECT_TRUE(rows().isEmpty()) << "the flush purged first";
}

TEST_F(ScrobbleServiceTest, TheFlushTimerRunsWhileRowsAreQueued)
{
    listenBrainzOnly();
    addLocalSong(QStringLiteral("s1"));
    // Starting with an empty queue leaves the timer off. Queueing a row is what turns it on.
    runTask(service_->start());
    EXPECT_FALSE(service_->flushTimerActive());
    runTask(service_->queueSubmission(QStringLiteral("a"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    EXPECT_TRUE(service_->flushTimerActive());
    // The timer's period is 30 s: nothing goes at 29 s, and one second more sets off the flush.
    clock_->advance(29s);
    EXPECT_TRUE(listens_.isEmpty());
    clock_->advance(1s);
    // The timer starts this flush, so the test has no task to wait for. It lets events settle
    // until the row is gone, at most 100 times.
    for (int i = 0; i < 100 && !rows().isEmpty(); ++i) {
        test::FakePlaybackClock::settle();
    }
    EXPECT_EQ(listens_.size(), 1);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(service_->flushTimerActive());
    service_->dispose();
}

// ---------------------------------------------------------------- a second process

// A flush in its own process is killed while ListenBrainz holds its request:
// its claimed row is due again 120 s after the claim, and is then sent once.
TEST_F(ScrobbleServiceTest, ARowClaimedByAKilledProcessIsSentOnceAfterTwoMinutes)
{
    listenBrainzOnly();
    addLocalSong(QStringLiteral("s1"));
    runTask(service_->queueSubmission(QStringLiteral("a"), QStringLiteral("s1"), payload(QStringLiteral("T"))));
    // While this is set the stub keeps the request open, so the probe can be killed between
    // claiming its row and getting an answer.
    bool hold = true;
    int received = 0;
    listenBrainzAnswer_ = [&](const LoopbackHttpServer::Request&) {
        ++received;
        Response r = Response::json(R"({"status":"ok"})");
        if (hold) {
            // Ten minutes, far longer than the test runs, so the answer never comes while the
            // probe is alive.
            r.delayMs = 600'000;
        }
        return r;
    };
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedChannels);
    // The probe gets the same database file, the stub's address, kStart as its time and the token,
    // so it claims the very row queued above.
    probe.start(test::binaryDir() + QStringLiteral("/tests/scrobble_flush_probe"),
                {databasePath(), listenBrainz_->baseUrl().resolved(QUrl(QStringLiteral("/1"))).toString(),
                 QString::number(kStart), QString::fromLatin1(kToken)});
    ASSERT_TRUE(probe.waitForStarted(10000));
    QEventLoop loop;
    QTimer poll;
    // Waits for the request with this process's events still running. A probe that ends early also
    // stops the wait, and the 30 s timer below covers one that hangs.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (received > 0 || probe.state() == QProcess::NotRunning) {
            loop.quit();
        }
    });
    poll.start(20);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends for any of three reasons, and this tells the request's arrival from the other
    // two.
    ASSERT_EQ(received, 1) << "the probe's request never arrived";
    probe.kill(); // SIGKILL
    probe.waitForFinished(10000);
    // From here on the stub answers at once, so the retry below can finish.
    hold = false;

    const auto claimed = rows();
    ASSERT_EQ(claimed.size(), 1);
    // The claim itself moved the due time 120 s ahead, before the answer was known. That is what
    // frees the row when its process dies.
    EXPECT_EQ(claimed[0].nextAttemptAt.toSecsSinceEpoch(), kStart + 120);
    // At 119 s the claim still holds and nothing may be sent. One second later the row is due.
    now_ = now_.addSecs(119);
    flush();
    EXPECT_EQ(received, 1);
    now_ = now_.addSecs(1);
    flush();
    EXPECT_EQ(received, 2);
    EXPECT_TRUE(rows().isEmpty());
    // The retry removed the row, so the count stays at two: the probe's request and this process's
    // one.
    flush();
    EXPECT_EQ(received, 2);
}

} // namespace
} // namespace tarlo
