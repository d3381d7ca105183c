/*
 * Drives SubsonicApiClient over loopback sockets and checks both what a call returns or throws and
 * what the peer saw on the wire. A typical test installs a handler with serve(), builds a client
 * from that stub's address, blocks on a coroutine call through run(), then reads
 * server->requests(). The order matters: client() takes the address of the stub installed at that
 * moment, and another serve() replaces the stub together with its request log, so a new client has
 * to follow. The closed-port and TLS tests build their client with makeClient() instead. Timing
 * tests compare elapsed time with wide bounds, so a stub's delay, the client's limits and those
 * bounds have to be changed together.
 */
#include "api/server_create_recovery.h"
#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "api/support/server_test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tarlo;
using namespace tarlo::test;
using Response = LoopbackHttpServer::Response;
using Request = LoopbackHttpServer::Request;

namespace {

// Holds a space and a plus sign, two characters that query encoding treats specially.
// authenticated() checks against this same constant.
const QString kPassword = QStringLiteral("correct horse+1");

// Called without an argument, this gives credentials that authenticated() accepts; any other
// password gives a client that it turns away with code 40.
SubsonicAuthConfig tokenAuth(const QString& password = kPassword)
{
    return SubsonicAuthConfig{QStringLiteral("stubuser"), password, QStringLiteral("1.16.1"),
                              SubsonicAuthType::token};
}

// A stub that checks token authentication like an OpenSubsonic server.
Response authenticated(const Request& request, const std::function<Response(const Request&)>& next)
{
    // A wrong user name and a wrong token get the same answer, so a test cannot tell from the
    // error which of the two failed.
    if (request.queryValue("u") != QLatin1String("stubuser") || !tokenMatches(request, kPassword)) {
        return Response::subsonicError(40, "Wrong username or password");
    }
    return next(request);
}

// Blocks until the coroutine ends and lets its exception out to the caller, which is what allows
// run(...) inside EXPECT_THROW and try blocks. The 20 s limit lies well above the longest elapsed
// time a test here accepts, 5 s.
template <typename T>
T run(QCoro::Task<T> task)
{
    return runTask(std::move(task), std::chrono::seconds(20));
}

// Task<void> would also match the template above with T = void; overload resolution prefers this
// non-template version.
inline void run(QCoro::Task<void> task)
{
    runTask(std::move(task), std::chrono::seconds(20));
}

// Owns the stub of the running test. Clients are locals of the test body, so they are destroyed
// before the fixture and its server.
struct Fixture : ::testing::Test {
    // Covers the stub that is installed when the test ends. Loops that replace their stub call
    // rememberStubSecrets() themselves, because the earlier request log is gone after the next
    // serve().
    void TearDown() override
    {
        // Null in tests that talk to another peer or to a closed port and so never call serve().
        if (server) {
            rememberStubSecrets(*server);
        }
    }
    // Replaces an earlier stub and its recorded requests, so request counts start again from zero.
    // A client made before still holds the previous address.
    void serve(LoopbackHttpServer::Handler handler) { server = std::make_unique<LoopbackHttpServer>(handler); }
    // Needs a prior serve(): the server pointer is dereferenced without a check.
    std::unique_ptr<SubsonicApiClient> client(SubsonicApiClientOptions options = {},
                                              SubsonicAuthConfig config = tokenAuth())
    {
        return makeClient(server->baseUrl(), config, std::move(options));
    }
    std::unique_ptr<LoopbackHttpServer> server;
};

} // namespace

using StubClient = Fixture;

TEST_F(StubClient, TokenAuthenticationIsAcceptedByACheckingServer)
{
    serve([](const Request& r) { return authenticated(r, [](const Request&) { return Response::subsonicOk(); }); });
    auto good = client();
    // Two pings from one client give two recorded requests whose salts can be compared; the stub
    // has to accept both.
    EXPECT_EQ(run(good->ping()), "1.16.1");
    EXPECT_EQ(run(good->ping()), "1.16.1");
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2);
    // A new salt for every request: reusing one would send the same token again.
    EXPECT_NE(requests[0].queryValue("s"), requests[1].queryValue("s"));
    // "p" is the password parameter of the legacy scheme and has no place in a token request.
    EXPECT_FALSE(requests[0].hasQueryKey("p"));
    EXPECT_TRUE(requests[0].headers.value("user-agent").startsWith("Tarlo/"));

    // Same user, other password: the code 40 envelope has to surface as the authentication
    // exception rather than a general one.
    auto bad = client({}, tokenAuth(QStringLiteral("wrong")));
    EXPECT_THROW(run(bad->ping()), SubsonicAuthException);
}

TEST_F(StubClient, LegacyAuthenticationSendsHexPasswordOnly)
{
    // Accepts whatever arrives, since the check is made afterwards on the recorded request.
    serve([](const Request&) { return Response::subsonicOk(); });
    SubsonicAuthConfig legacy = tokenAuth();
    legacy.authType = SubsonicAuthType::legacyPassword;
    run(client({}, legacy)->ping());
    // value(0) yields an empty Request if nothing was recorded, so a missing request shows up as a
    // failed comparison instead of an out-of-range access.
    const Request request = server->requests().value(0);
    // The hex is taken from the UTF-8 bytes: the password begins with "co", so the parameter
    // begins with "enc:636f".
    EXPECT_EQ(request.queryValue("p"), QStringLiteral("enc:") + QString::fromLatin1(kPassword.toUtf8().toHex()));
    EXPECT_FALSE(request.hasQueryKey("t"));
    EXPECT_FALSE(request.hasQueryKey("s"));
}

TEST_F(StubClient, RetryAfterDecidesWhetherAndWhenToRetry)
{
    struct Case {
        const char* path;
        QByteArray retryAfter; // empty: no header
        // Counts the first attempt too: 2 means one retry, 1 means none.
        int expectedRequests;
        // The window around the expected wait. For a wait of 1 s the lower bound of 900 ms
        // tolerates a timer that fires a little early, and 4000 ms leaves room for a slow machine.
        qint64 minElapsedMs;
        qint64 maxElapsedMs;
        bool succeeds;
    };
    // A row states the header and what must follow from it. "1" means a second request about 1 s
    // later, "0" one at once. "30" ends the call after the first answer, and so does the scrobble
    // row even though its header would allow an immediate retry.
    const Case cases[] = {
        {"/rest/getAlbumList2.view", "1", 2, 900, 4000, true},
        {"/rest/getAlbumList2.view", "0", 2, 0, 900, true},
        {"/rest/getAlbumList2.view", "junk", 2, 900, 4000, true}, // default back-off of 1 s
        {"/rest/getAlbumList2.view", "30", 1, 0, 900, false},     // longer than 10 s: no retry
        {"/rest/scrobble.view", "0", 1, 0, 900, false},           // writes are never retried
    };
    for (const Case& c : cases) {
        int seen = 0;
        serve([&](const Request&) {
            // Only the first request is refused, so a call succeeds exactly when the client tries
            // again.
            if (++seen == 1) {
                Response busy = Response::json("busy", 503, "Service Unavailable");
                if (!c.retryAfter.isEmpty()) {
                    busy.headers.append(qMakePair(QByteArray("Retry-After"), c.retryAfter));
                }
                return busy;
            }
            return Response::subsonicOk(R"("albumList2":{"album":[]})");
        });
        // Built anew in each round because serve() has just put up another stub.
        auto api = client();
        QElapsedTimer timer;
        timer.start();
        bool ok = true;
        std::optional<QDateTime> retryAfter;
        try {
            // The path in the table selects the call to make; it is not compared with the path
            // that was sent.
            if (QString::fromLatin1(c.path).contains("scrobble")) {
                run(api->scrobble("s1", true, QDateTime::currentDateTimeUtc()));
            } else {
                run(api->getAlbumList2("newest", 10));
            }
        } catch (const SubsonicGenericException& error) {
            // Only this exception type counts as the expected refusal; another type would leave
            // the loop and fail the test.
            ok = false;
            EXPECT_EQ(error.code(), 503);
            retryAfter = error.retryAfter();
        }
        const qint64 elapsed = timer.elapsed();
        EXPECT_EQ(ok, c.succeeds) << c.retryAfter.toStdString();
        EXPECT_EQ(server->requests().size(), c.expectedRequests) << c.retryAfter.toStdString();
        EXPECT_GE(elapsed, c.minElapsedMs) << c.retryAfter.toStdString();
        EXPECT_LE(elapsed, c.maxElapsedMs) << c.retryAfter.toStdString();
        // When the client declines to wait, it passes the server's wish on as a point in time. The
        // header said 30 seconds, so the time must lie 28 to 32 s ahead of now.
        if (c.retryAfter == "30") {
            // An assertion rather than an expectation, because the next line dereferences the
            // optional.
            ASSERT_TRUE(retryAfter);
            EXPECT_NEAR(QDateTime::currentDateTimeUtc().secsTo(*retryAfter), 30, 2);
        }
        // Has to run before the next round's serve() discards this stub's requests.
        rememberStubSecrets(*server);
    }
}

TEST_F(StubClient, HttpStatusesAndBodiesMapToTheirErrors)
{
    struct Case {
        const char* name;
        Response response;
        // Compared with typeName(), so the exact exception type is checked although the handler
        // below catches the common base.
        std::string type;
        QString message;
        // Empty when the error carries no code at all, as for a body that could not be parsed.
        std::optional<int> code;
    };
    // The rows fix which source decides when status and body disagree, and what happens when the
    // body is no envelope. HTML and "[]" with a good status both give the missing-status error, a
    // JSON object cut short gives the format error, and HTML under a 500 gives the HTTP status as
    // the code.
    const Case cases[] = {
        {"404 with envelope", [] {
             // The envelope says 50, yet 70 and a fixed message are expected: for HTTP 404 the
             // status outranks the body, and "forbidden" is dropped.
             Response r = Response::subsonicError(50, "forbidden");
             r.status = 404;
             r.reason = "Not Found";
             return r;
         }(),
         "SubsonicNotFoundException", "Requested Subsonic endpoint was not found on this server.", 70},
        // A login page in front of the server is no envelope: the server's
        // failure, not a broken answer.
        {"html page", Response::json("<html><body>Login</body></html>"), "SubsonicGenericException",
         "Subsonic response did not include a valid status.", std::nullopt},
        {"json object cut short", Response::json(R"({"subsonic-response":{"status":"o)"),
         "SubsonicResponseFormatException", "Subsonic response is not valid JSON.", std::nullopt},
        {"json that is no envelope", Response::json("[]"), "SubsonicGenericException",
         "Subsonic response did not include a valid status.", std::nullopt},
        {"html 500", Response::json("<html>oops</html>", 500, "Internal Server Error"), "SubsonicGenericException",
         "Subsonic server returned HTTP 500: Internal Server Error", 500},
        {"envelope in 500", [] {
             // The opposite of the 404 row: under HTTP 500 a valid envelope wins, so its code 70
             // and its own message come through and the 500 does not.
             Response r = Response::subsonicError(70, "no such album");
             r.status = 500;
             r.reason = "Internal Server Error";
             return r;
         }(),
         "SubsonicNotFoundException", "no such album", 70},
        {"error envelope", Response::subsonicError(50, "not allowed"), "SubsonicForbiddenException", "not allowed", 50},
    };
    for (const Case& c : cases) {
        serve([&](const Request&) { return c.response; });
        auto api = client();
        try {
            run(api->getAlbum("al-1"));
            // Reached only if the call returned normally; without it a missing exception would
            // pass unnoticed. The same pattern recurs in the tests below.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const SubsonicException& error) {
            EXPECT_EQ(error.typeName(), c.type) << c.name;
            EXPECT_EQ(error.message(), c.message) << c.name;
            // Codes are read through this subclass. An error that does not derive from it gives a
            // null pointer here and counts as having no code.
            const auto* reported = dynamic_cast<const SubsonicApiException*>(&error);
            EXPECT_EQ(reported ? reported->code() : std::nullopt, c.code) << c.name;
        }
        EXPECT_EQ(server->requests().size(), 1) << c.name; // none of these is retried
        rememberStubSecrets(*server);
    }
}

TEST_F(StubClient, OversizedBodiesAreAbortedOnTheWire)
{
    // Announced far above the limit: refused at the first progress report,
    // without waiting for a body that never ends.
    serve([](const Request&) {
        // Only 64 KiB are really sent, far below the limit, so it is the announced 20,000,000
        // bytes that must trigger the refusal.
        Response r = Response::json(QByteArray(64 * 1024, ' '));
        r.announcedLength = 20'000'000;
        r.holdOpen = true;
        return r;
    });
    auto api = client();
    SubsonicCallOptions options;
    // This limit is 16,777,216 bytes (16 x 1024 x 1024), the figure both messages below contain.
    // 20,000,000 exceeds it.
    options.maxResponseBytes = kSyncResponseByteLimit;
    // The test does not cancel this token itself; it looks afterwards whether the client did.
    options.cancelToken = CancellationToken();
    QElapsedTimer timer;
    timer.start();
    try {
        run(api->getAlbum("al-1", options));
        ADD_FAILURE() << "no error";
    } catch (const SubsonicResponseBudgetExceededException& error) {
        // The exception names the announced size and the limit; the reason left in the token names
        // the limit alone.
        EXPECT_EQ(error.message(), "Response exceeded sync byte budget (20000000 > 16777216).");
    }
    // The stub holds the connection open, so finishing in under 5 s shows that the call did not
    // sit waiting for the rest.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(options.cancelToken->isCancelled());
    // Other work guarded by the token learns why it stopped.
    EXPECT_EQ(options.cancelToken->reason(), "Response exceeds sync byte budget (16777216).");
    EXPECT_EQ(server->requests().size(), 1);

    // Without an announced length the received count decides.
    serve([](const Request&) {
        // The body is complete, valid JSON of a little over 5000 bytes, so only its size, set
        // against the limit of 1000, can make the ping fail.
        Response r = Response::json(R"({"subsonic-response":{"status":"ok","pad":")" + QByteArray(5000, 'x') + "\"}}");
        // With no length in the header there is nothing to refuse in advance; the limit has to act
        // on the bytes as they arrive.
        r.omitLength = true;
        return r;
    });
    auto second = client();
    SubsonicCallOptions small;
    small.maxResponseBytes = 1000;
    EXPECT_THROW(run(second->ping(small)), SubsonicResponseBudgetExceededException);
}

TEST_F(StubClient, ClosedPortGivesTheConnectionErrorAndNotifies)
{
    int failures = 0;
    SubsonicApiClientOptions options;
    // The counter is captured by reference and outlives the client, which is declared after it.
    options.onTransportFailure = [&failures] { ++failures; };
    // A 10 ms pause keeps the test short should an attempt be repeated.
    options.backoff = [](int) { return std::chrono::milliseconds(10); };
    auto api = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackHttpServer::closedPort())),
                          tokenAuth(), options);
    try {
        run(api->ping());
        ADD_FAILURE() << "no error";
    } catch (const SubsonicConnectionException& error) {
        EXPECT_EQ(error.message(), "Could not reach server. Check your connection and server URL.");
    }
    // One failed call gives one notification.
    EXPECT_EQ(failures, 1);
}

// A TLS peer on 127.0.0.1 whose certificate signs itself (made here with
// openssl): no trusted authority vouches for it, so every handshake fails.
struct SelfSignedPeer {
    // Makes the key pair in a temporary directory, loads it and starts listening. Failures are not
    // thrown but gathered in ready, which a test has to check before it uses the port.
    SelfSignedPeer()
    {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"});
        // waitForFinished() also returns false when openssl could not be started, so a machine
        // without the tool ends up with ready == false.
        ready = openssl.waitForFinished(60000) && openssl.exitCode() == 0;
        QFile cert(dir.filePath(QStringLiteral("cert.pem")));
        QFile key(dir.filePath(QStringLiteral("key.pem")));
        // The && chain skips opening the files once an earlier step has failed.
        ready = ready && cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(cert.readAll()));
        // The algorithm given here has to match the "ec" key requested above, or the key would not
        // load.
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        // Concerns what this server asks of the client: no client certificate. The client's own
        // check of the server stays in force and is the one under test.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(config);
        // Counts handshakes as they start, so one that fails is included and a retry on a new
        // connection would make it 2.
        QObject::connect(&server, &QSslServer::startedEncryptionHandshake, [this](QSslSocket*) { ++handshakes; });
        // Without a port argument the system picks a free one; tests read it back through
        // serverPort().
        ready = ready && server.listen(QHostAddress::LocalHost);
    }
    // Declared before the server, so the directory exists when the constructor body runs.
    QTemporaryDir dir;
    QSslServer server;
    bool ready = false;
    int handshakes = 0;
};

// A refused certificate is named in Qt's own words, not as a time-out, is
// not retried (it will not change), and still tells the reachability check.
TEST_F(StubClient, ARefusedCertificateIsNamedAndNotifies)
{
    SelfSignedPeer peer;
    // Stops here if the certificate could not be made; the port would mean nothing then.
    ASSERT_TRUE(peer.ready);
    int failures = 0;
    SubsonicApiClientOptions options;
    options.onTransportFailure = [&failures] { ++failures; };
    options.backoff = [](int) { return std::chrono::milliseconds(10); };
    auto api = makeClient(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(peer.server.serverPort())), tokenAuth(),
                          options);
    // The captured log is one shared instance, so lines from earlier tests have to go before this
    // one searches it.
    CapturedLog::instance().clearLines();
    try {
        run(api->ping());
        ADD_FAILURE() << "no error";
    } catch (const SubsonicConnectionException& error) {
        // Only the beginning is compared, because the rest of the message is the text of the TLS
        // failure itself.
        EXPECT_TRUE(error.message().startsWith(QLatin1String("SSL handshake failed"))) << error.message().toStdString();
    }
    EXPECT_EQ(failures, 1);
    // Checked from both sides: the client logged no retry, and the peer saw a single handshake.
    EXPECT_TRUE(CapturedLog::instance().lines().filter("Retrying /rest/ping.view").isEmpty());
    EXPECT_EQ(peer.handshakes, 1);
}

TEST_F(StubClient, IdleTransferTimesOutAndIsRetriedOnce)
{
    serve([](const Request&) {
        Response r = Response::subsonicOk();
        // Ten times the receive limit set below, so the first attempt and its retry both run out
        // of time.
        r.delayMs = 3000;
        return r;
    });
    SubsonicApiClientOptions options;
    // Each attempt ends after about 300 ms, so with the 10 ms pause the call takes roughly 610 ms
    // in all.
    options.timeouts.receive = std::chrono::milliseconds(300);
    options.backoff = [](int) { return std::chrono::milliseconds(10); };
    auto api = client(options);
    try {
        run(api->ping());
        ADD_FAILURE() << "no error";
    } catch (const SubsonicConnectionException& error) {
        EXPECT_EQ(error.message(), "Connection to server timed out.");
    }
    // Two requests: a ping that timed out is repeated once and then given up.
    EXPECT_EQ(server->requests().size(), 2);
}

// Accepts TCP connections and never says a word: a TLS handshake sent to it
// never completes.
struct SilentPeer {
    // Takes connections but neither reads nor writes, so a client gets past the TCP connect and
    // then waits on the handshake.
    SilentPeer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting sockets, so the loop runs
            // until nextPendingConnection() returns null.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++accepted;
                // The server owns the socket, which stays open as long as the peer does. Closing
                // it would end the handshake early with another error than the time-out being
                // tested.
                socket->setParent(&server);
            }
        });
    }
    QTcpServer server;
    int accepted = 0;
};

TEST_F(StubClient, HandshakeThatNeverEndsFailsAtTheConnectLimit)
{
    SilentPeer peer;
    int failures = 0;
    SubsonicApiClientOptions options;
    // Kept equal to the send limit, so both phases before the request is written are held to 400
    // ms.
    options.timeouts.connect = std::chrono::milliseconds(400);
    options.timeouts.send = std::chrono::milliseconds(400);
    // The inactivity limit keeps its default: it is not what ends the wait.
    options.onTransportFailure = [&failures] { ++failures; };
    options.backoff = [](int) { return std::chrono::milliseconds(10); };
    auto api = makeClient(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(peer.server.serverPort())), tokenAuth(),
                          options);
    CapturedLog::instance().clearLines();
    // Two attempts of 400 ms and a pause of 10 ms make about 810 ms. The lower bound of 750 allows
    // for timers that fire slightly early, while a single attempt of about 400 ms would miss it.
    QElapsedTimer timer;
    timer.start();
    try {
        run(api->ping());
        ADD_FAILURE() << "no error";
    } catch (const SubsonicConnectionException& error) {
        EXPECT_EQ(error.message(), "Connection to server timed out.");
    }
    // The first attempt and its one retry, each cut at the connect limit.
    EXPECT_GE(timer.elapsed(), 750);
    EXPECT_LT(timer.elapsed(), 5000);
    // Qt may carry the retry on the connection that is still shaking hands.
    EXPECT_GE(peer.accepted, 1);
    // Exactly one such line shows that the retry took place, which the connection count cannot
    // prove.
    EXPECT_EQ(CapturedLog::instance().lines().filter("Retrying /rest/ping.view (attempt 1/1)").size(), 1);
    // Two attempts failed, yet the callback ran once: it reports the call, not the attempt.
    EXPECT_EQ(failures, 1);
}

TEST_F(StubClient, SlowAnswerToASentRequestIsWaitedFor)
{
    // The answer comes well after the connect and send limits have passed:
    // once the request is written only the inactivity limit counts.
    serve([](const Request&) {
        Response r = Response::subsonicOk();
        // Five times the connect and send limits of 300 ms, but well inside the receive limit of
        // 5000 ms.
        r.delayMs = 1500;
        return r;
    });
    SubsonicApiClientOptions options;
    options.timeouts.connect = std::chrono::milliseconds(300);
    options.timeouts.send = std::chrono::milliseconds(300);
    options.timeouts.receive = std::chrono::milliseconds(5000);
    auto api = client(options);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(run(api->ping()), "1.16.1");
    // Shows that the reply really came late; a quick answer would prove nothing about the limits.
    EXPECT_GE(timer.elapsed(), 1400);
    EXPECT_EQ(server->requests().size(), 1);
}

TEST_F(StubClient, RetryWaitEndsWithTheTokenOrTheClient)
{
    // Asked to come back in 8 s: a cancelled token ends the wait at once,
    // with the canceller's reason and no second request.
    serve([](const Request&) {
        Response busy = Response::json("busy", 503, "Service Unavailable");
        // Must not exceed 10 s: a longer wait is not taken up at all, and the call would end with
        // the 503 at once instead of waiting to be cancelled.
        busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("8")));
        return busy;
    });
    auto api = client();
    CancellationToken token;
    // The timer is set before run() and fires while run() is waiting. The lambda holds a copy of
    // the token, and cancelling that copy has to reach the one stored in the call options.
    QTimer::singleShot(200, [token] { token.cancel(QStringLiteral("album screen closed")); });
    SubsonicCallOptions call;
    call.cancelToken = token;
    QElapsedTimer timer;
    timer.start();
    try {
        run(api->getAlbum("al-1", call));
        ADD_FAILURE() << "no error";
    } catch (const SubsonicConnectionException& error) {
        EXPECT_EQ(error.message(), "album screen closed");
    }
    // Far below the 8 s that were asked for, so the wait cannot have run its course.
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(server->requests().size(), 1);

    // The client goes away during the wait: the call ends without touching it.
    serve([](const Request&) {
        Response busy = Response::json("busy", 503, "Service Unavailable");
        busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
        return busy;
    });
    auto doomed = client();
    // The call is made while the client still exists; run() further down merely waits for the task
    // to end.
    auto pending = doomed->getAlbum("al-2");
    // Captured by reference so that the test's own pointer is emptied: the client is destroyed
    // about 100 ms in, during the wait of 1 s.
    QTimer::singleShot(100, [&doomed] { doomed.reset(); });
    try {
        run(std::move(pending));
        ADD_FAILURE() << "no error";
    } catch (const SubsonicConnectionException& error) {
        EXPECT_EQ(error.message(), "Client is closed.");
    }
    // Confirms that the client was really gone rather than the call having ended for another
    // reason.
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(server->requests().size(), 1);
}

TEST_F(StubClient, FailureRecordsHoldNoCredentialsAndRetriesSignInAgain)
{
    // Basic authentication in front of the server, as a reverse proxy does,
    // and one busy answer before the real one.
    int busy = 0;
    // The checks run in layers: proxy sign-in, then the path that always fails, then one busy
    // answer, then the token. The final ping therefore succeeds only if the retry carries both
    // kinds of credentials.
    serve([&busy](const Request& r) {
        if (!r.headers.contains("authorization")) {
            Response challenge = Response::json("", 401, "Unauthorized");
            challenge.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"music\"")));
            return challenge;
        }
        if (r.headers.value("authorization") != "Basic " + QByteArray("proxyuser:proxy-pw").toBase64()) {
            return Response::json("", 403, "Forbidden");
        }
        // Used by the second half of the test, which needs a request that gets past the proxy and
        // then fails.
        if (r.path.endsWith("getAlbum.view")) {
            return Response::json("nope", 500, "Internal Server Error");
        }
        // The counter grows for every ping that passes the proxy: the first sees 0 and gets the
        // 503, the second sees 1 and goes on to the token check, leaving 2.
        if (busy++ == 0) {
            return Response::json("busy", 503, "Service Unavailable");
        }
        // Recomputes the token from the password, so a retry sent with masked values would be
        // refused here.
        return authenticated(r, [](const Request&) { return Response::subsonicOk(); });
    });
    // Makes the log capture treat the proxy password as a secret as well, before the first request
    // goes out.
    CapturedLog::instance().addSecret(QStringLiteral("proxy-pw"));
    QUrl base = server->baseUrl();
    base.setUserInfo(QStringLiteral("proxyuser:proxy-pw"));
    SubsonicApiClientOptions options;
    options.backoff = [](int) { return std::chrono::milliseconds(10); };
    auto api = makeClient(base, tokenAuth(), options);
    // The retry is built from the failure record: it still carries a fresh
    // token and gets past the proxy.
    EXPECT_EQ(run(api->ping()), "1.16.1");
    // Both attempts got as far as the busy counter, so the retry signed in to the proxy again.
    EXPECT_EQ(busy, 2);

    // What the transport hands up on a failure.
    QNetworkAccessManager network;
    // Uses the transport layer without the API client's error mapping on top, so the failure
    // record can be examined as it is handed up. The api object serves only to build the address.
    SubsonicHttpClient direct(&network, base, "test-agent");
    direct.addInterceptor(std::make_unique<SubsonicAuthInterceptor>(tokenAuth()));
    SubsonicRequest request;
    request.url = api->restUri(QStringLiteral("/rest/getAlbum.view"));
    // An ordinary parameter beside a secret one: "id" has to survive in the record while "apiKey"
    // must be masked, although the test and not the interceptor added it.
    request.query = {{QStringLiteral("id"), QStringLiteral("al-1")}, {QStringLiteral("apiKey"), QStringLiteral("k-1")}};
    try {
        run(direct.send(request));
        ADD_FAILURE() << "no error";
    } catch (const SubsonicTransportError& error) {
        // A reference into the exception, valid only inside this handler.
        const SubsonicRequest& kept = error.failure().request;
        EXPECT_TRUE(kept.url.userInfo().isEmpty());
        for (const char* key : {"u", "t", "s", "apiKey"}) {
            EXPECT_EQ(queryValue(kept.query, QLatin1String(key)), "REDACTED") << key;
        }
        EXPECT_EQ(queryValue(kept.query, QStringLiteral("id")), "al-1");
        EXPECT_FALSE(kept.fullUrl().toString().contains("proxy-pw"));
    }
    // The masking belongs to the record: the request that reached the stub still has to carry a
    // token and a salt.
    const Request sent = server->requests().last();
    for (const char* key : {"t", "s"}) {
        EXPECT_FALSE(sent.queryValue(QLatin1String(key)).isEmpty()) << key;
    }
}

TEST_F(StubClient, LogLinesShowRedactedUrlsAndNoCredentials)
{
    serve([](const Request& r) {
        if (r.path.endsWith("getAlbum.view")) {
            return Response::json("nope", 500, "Internal Server Error");
        }
        return Response::subsonicOk();
    });
    CapturedLog::instance().clearLines();
    auto api = client();
    run(api->ping());
    EXPECT_THROW(run(api->getAlbum("al-9")), SubsonicGenericException);
    const QStringList lines = CapturedLog::instance().lines();
    // Guards lines[0] and lines.last(). The ping wrote the first line and the failing getAlbum the
    // last.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("GET http://127.0.0.1:")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("u=REDACTED")) << lines[0].toStdString();
    // Salt and token may come in either order; both have to be masked.
    EXPECT_TRUE(lines[0].contains("t=REDACTED&s=REDACTED") || lines[0].contains("s=REDACTED&t=REDACTED"));
    // Anchored at the end, so the line has to close with something like " -> 200 (12ms)".
    EXPECT_TRUE(QRegularExpression(R"( -> 200 \(\d+ms\)$)").match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines.last().contains(" -> 500 (")) << lines.last().toStdString();
    // Done here instead of being left to TearDown(), because leaks() is consulted on the next line
    // and has to know this test's values by then.
    rememberStubSecrets(*server);
    EXPECT_TRUE(CapturedLog::instance().leaks().isEmpty());
}

TEST_F(StubClient, LoggedUrlsKeepTheirPercentEscapes)
{
    // An encoded slash ("%2F") or colon ("%3A") looks like a placeholder to
    // a chained QString::arg.
    serve([](const Request&) { return Response::subsonicOk(R"("album":{"id":"a 1","name":"n","songCount":0})"); });
    SubsonicApiClientOptions options;
    options.reportNetworkUsage = [](NetworkUsageCategory, qint64, const QString&) {};
    auto api = client(options);
    CapturedLog::instance().clearLines();
    // The id is chosen for its escapes: the colon becomes %3A, the space %20, the slash %2F and
    // the plus %2B, which gives dir%3Aa%201%2Fb%2Bc.
    run(api->getAlbum(QStringLiteral("dir:a 1/b+c")));
    const QStringList lines = CapturedLog::instance().lines();
    // Picks the first request line, as lines of another kind may have been logged before it.
    const auto response = std::find_if(lines.cbegin(), lines.cend(),
                                       [](const QString& line) { return line.startsWith(QLatin1String("GET ")); });
    // Stops before the end iterator would be dereferenced, and prints the whole log to show what
    // was there.
    ASSERT_NE(response, lines.cend()) << lines.join('\n').toStdString();
    EXPECT_TRUE(response->contains(QLatin1String("?id=dir%3Aa%201%2Fb%2Bc&"))) << response->toStdString();
    // The status and the time have to stand at the end; had they been filled into an escape such
    // as %2F, this tail would be missing.
    EXPECT_TRUE(QRegularExpression(R"( -> 200 \(\d+ms\)$)").match(*response).hasMatch()) << response->toStdString();
}

TEST_F(StubClient, UsageIsReportedPerPathCategory)
{
    serve([](const Request&) { return Response::subsonicOk(R"("searchResult3":{})"); });
    QList<std::tuple<NetworkUsageCategory, qint64, QString>> reports;
    SubsonicApiClientOptions options;
    options.reportNetworkUsage = [&reports](NetworkUsageCategory category, qint64 bytes, const QString& operation) {
        reports.append({category, bytes, operation});
    };
    auto api = client(options);
    run(api->search3("x", 1, 1, 1));
    // One call with one answer gives one report.
    ASSERT_EQ(reports.size(), 1);
    // The category follows from the path: a search counts as library synchronisation.
    EXPECT_EQ(std::get<0>(reports[0]), NetworkUsageCategory::librarySync);
    // Checks only that something was counted, so the test does not depend on the exact size of the
    // stub's answer.
    EXPECT_GT(std::get<1>(reports[0]), 0);
    EXPECT_EQ(std::get<2>(reports[0]), "/rest/search3.view");
}

TEST_F(StubClient, SyncScopeCountsAttemptsAndStopsAtItsBudget)
{
    int seen = 0;
    serve([&seen](const Request&) {
        if (++seen == 1) {
            Response busy = Response::json("busy", 503, "Service Unavailable");
            // Zero seconds lets the retry follow at once, so the test does not have to wait.
            busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("0")));
            return busy;
        }
        return Response::subsonicOk(R"("albumList2":{"album":[]})");
    });
    int limitsReached = 0;
    SyncRequestScopeOptions budget;
    // Both names are listed because an album list of type "newest" is counted as
    // getNewestAlbumList2, as the endpointRequests() check below shows.
    budget.allowedEndpoints = {"getAlbumList2", "getNewestAlbumList2"};
    // Just enough for the first call: its failed attempt and the retry use up both, and the next
    // call finds nothing left.
    budget.requestBudget = 2;
    // 1,048,576 bytes and one minute are far more than these small answers need, so the request
    // count is the limit that is reached.
    budget.byteBudget = 1 << 20;
    budget.timeBudget = std::chrono::minutes(1);
    budget.onLimitReached = [&limitsReached] { ++limitsReached; };
    // The options below hold a plain pointer to this scope. It is declared before the client and
    // so is destroyed after it.
    SyncRequestScope scope(budget);
    auto api = client();
    SubsonicCallOptions options;
    options.scope = &scope;

    run(api->getAlbumList2("newest", 5, 0, options)); // first attempt fails, its retry succeeds
    EXPECT_EQ(scope.requests(), 2);
    EXPECT_EQ(scope.retries(), 1);
    EXPECT_EQ(scope.failed(), 1);
    // Of the two answers only the second held an envelope; the 503 body "busy" did not.
    EXPECT_EQ(scope.envelopeAccepted(), 1);
    // The last entry is the retry, the second of the two attempts.
    EXPECT_EQ(scope.attempts().back()->requestOrdinal(), 1);
    EXPECT_EQ(scope.attempts().back()->retry(), 1);
    EXPECT_EQ(scope.endpointRequests().value("getNewestAlbumList2"), 2);

    try {
        run(api->getAlbumList2("newest", 5, 0, options));
        ADD_FAILURE() << "no limit";
    } catch (const SubsonicSyncLimitException& error) {
        // Names the exhausted limit, which tells it apart from the byte and time budgets.
        EXPECT_EQ(error.limitKind(), "requestBudget");
        EXPECT_EQ(error.message(), "Sync paused at its execution limit.");
    }
    EXPECT_EQ(server->requests().size(), 2); // the refused request sent nothing
    EXPECT_EQ(limitsReached, 1);

    // Endpoints outside the run's policy are refused too, with the first limit.
    EXPECT_THROW(run(api->getArtists(options)), SubsonicSyncLimitException);
}

TEST_F(StubClient, OpenSubsonicEndpointsReadTheirShapes)
{
    serve([](const Request& r) {
        // Takes the last part of the path, including its ".view" ending.
        const QString endpoint = r.path.section('/', -1);
        if (endpoint == "getOpenSubsonicExtensions.view") {
            return Response::subsonicOk(
                R"("openSubsonicExtensions":[{"name":"sonicSimilarity","versions":[1]},{"name":"transcodeOffset","versions":[1,2]}])");
        }
        if (endpoint == "getLyricsBySongId.view") {
            return Response::subsonicOk(
                R"("lyricsList":{"structuredLyrics":[{"lang":"en","synced":true,"line":[{"start":1000.7,"value":"Hi"}]}]})");
        }
        if (endpoint == "getSonicSimilarTracks.view") {
            return Response::subsonicOk(R"("sonicMatch":[{"entry":{"id":"seed","title":"Seed"}}])");
        }
        if (endpoint == "getSimilarSongs2.view") {
            return Response::subsonicOk(R"("similarSongs2":{"song":{"id":"s2","title":"Two"}})");
        }
        if (endpoint == "getInternetRadioStations.view") {
            return Response::subsonicOk(
                R"("internetRadioStations":{"internetRadioStation":[{"id":"r1","name":" Jazz ","url":"http://r/1"},{"id":"r2","name":"  ","streamUrl":"http://r/2"}]})");
        }
        if (endpoint == "createPlaylist.view" || endpoint == "updatePlaylist.view") {
            return Response::subsonicOk();
        }
        if (endpoint == "getUser.view") {
            return Response::subsonicOk(R"("user":{"username":"stubuser","adminRole":"true"})");
        }
        // A call to an endpoint not listed above fails instead of quietly receiving an empty
        // success.
        return Response::subsonicError(0, "unexpected");
    });
    SubsonicApiClientOptions options;
    // Makes getSimilarSongs2 ask the sonic endpoint first; the fallback checked below starts from
    // there.
    options.readSupportsSonicSimilarity = [] { return true; };
    auto api = client(options);

    const ServerCapabilities capabilities = run(api->getOpenSubsonicExtensions());
    EXPECT_TRUE(capabilities.supportsSonicSimilarity());
    EXPECT_TRUE(capabilities.supportsTranscodeOffset());
    // The server sends version numbers and the client keeps them as text: [1,2] becomes "1" and
    // "2".
    EXPECT_EQ(capabilities.extensions[1].versions, (QStringList{"1", "2"}));

    const LyricsList lyrics = run(api->getLyricsBySongId("s1"));
    ASSERT_EQ(lyrics.structuredLyrics.size(), 1);
    // The fraction is cut off, not rounded: 1000.7 becomes 1000 and not 1001.
    EXPECT_EQ(lyrics.structuredLyrics[0].line[0].start, 1000);

    // A sonic answer holding only the seed falls back to getSimilarSongs2.
    const QList<Song> similar = run(api->getSimilarSongs2("seed", 5));
    // The stub sent "song" as a single object instead of an array, and it is read as a list of
    // one.
    ASSERT_EQ(similar.size(), 1);
    EXPECT_EQ(similar[0].id, "s2");

    const auto stations = run(api->getInternetRadioStations());
    // Two stations were sent, but the second has a blank name and is left out. The first has its
    // name trimmed and its "url" taken as the stream address, since it has no "streamUrl".
    ASSERT_EQ(stations.size(), 1);
    EXPECT_EQ(stations[0].name, "Jazz");
    EXPECT_EQ(stations[0].streamUrl, "http://r/1");

    // The stub's answer holds no playlist, so the client returns the fixed id "created". The
    // create test further down treats that id as no id at all.
    EXPECT_EQ(run(api->createPlaylist("Mix", {"a", "b"})).id, "created");
    const Playlist updated = run(api->updatePlaylist("pl-1"));
    // An update whose answer has no playlist gives back the id that was asked for, with the fixed
    // name "playlist".
    EXPECT_EQ(updated.id, "pl-1");
    EXPECT_EQ(updated.name, "playlist");
    EXPECT_TRUE(run(api->isAdminUser("stubuser"))); // "adminRole" sent as text

    // The last three requests are create, update and getUser, so the create is third from the end.
    // Another call added after it would shift this index.
    const auto create = server->requests()[server->requests().size() - 3];
    EXPECT_EQ(create.path, "/rest/createPlaylist.view");
    // A list is sent by repeating the key, in the order given.
    EXPECT_TRUE(create.target.contains("songId=a&songId=b")) << create.target.toStdString();
}

TEST_F(StubClient, AnswersAsServersSendThem)
{
    // The literal is split because a raw string does not interpret escapes: the byte 0xE9 comes
    // from the ordinary literal in the middle. Followed by a quotation mark, it is not valid
    // UTF-8.
    const QByteArray album = R"({"subsonic-response":{"status":"ok","album":{"id":"al-1","name":"N","songCount":2,
        "song":[{"id":"s1","title":"Caf)" "\xe9" R"("},{"id":"s2","title":"Two"}]}}})";
    serve([&](const Request& r) {
        const QString endpoint = r.path.section('/', -1);
        if (endpoint == "getAlbum.view") {
            // For the id "cut" the last four bytes are dropped, the closing "]}}}", which leaves a
            // body that starts well and never ends.
            return Response::json(r.queryValue("id") == "cut" ? album.left(album.size() - 4) : album);
        }
        if (endpoint == "getAlbumInfo2.view") {
            return Response::subsonicOk(R"("albumInfo":{"notes":"Liner notes","musicBrainzId":"mb-al"})");
        }
        if (endpoint == "getIndexes.view") {
            // Index A holds its artist as a single object and B as an array; both forms have to be
            // read. The loose track under "child" must not appear among the artists.
            return Response::subsonicOk(R"("indexes":{"lastModified":5,"index":[
                {"name":"A","artist":{"id":"ar-1","name":"Abba"}},{"name":"B","artist":[{"id":"ar-2","name":"Beck"}]}],
                "child":[{"id":"f1","title":"Loose track","isDir":false}]})");
        }
        return Response::subsonicError(0, "unexpected");
    });
    auto api = client();

    // One byte that is not UTF-8 costs one character, not the whole page.
    const Album read = run(api->getAlbum("al-1"));
    ASSERT_EQ(read.songs.size(), 2);
    // The three bytes EF BF BD are U+FFFD, the replacement character that stands for the
    // unreadable byte.
    EXPECT_EQ(read.songs[0].title, QString::fromUtf8("Caf\xef\xbf\xbd"));
    EXPECT_EQ(read.songs[1].title, "Two");

    // Remembered so that the next call can be counted by itself: one more request means the
    // unreadable answer was not asked for again.
    const qsizetype before = server->requests().size();
    EXPECT_THROW(run(api->getAlbum("cut")), SubsonicResponseFormatException);
    EXPECT_EQ(server->requests().size(), before + 1);

    const AlbumInfo info = run(api->getAlbumInfo2("al-1"));
    EXPECT_EQ(info.notes, "Liner notes");
    EXPECT_EQ(info.musicBrainzId, "mb-al");

    const Indexes indexes = run(api->getIndexes());
    ASSERT_EQ(indexes.artists().size(), 2);
    EXPECT_EQ(indexes.artists()[0].name, "Abba");
    EXPECT_EQ(indexes.artists()[1].name, "Beck");
}

TEST_F(StubClient, SimilarSongsFallBackOnNotFoundOnly)
{
    // "Not found" comes in two forms, a bare HTTP 404 from the first endpoint and an envelope with
    // code 70 from the second. Both have to lead on to the next source, and the instant mix
    // finally answers.
    serve([](const Request& r) {
        const QString endpoint = r.path.section('/', -1);
        if (endpoint == "getSimilarSongs2.view") {
            return Response::json("", 404, "Not Found");
        }
        if (endpoint == "getSimilarSongs.view") {
            return Response::subsonicError(70, "not found");
        }
        return Response::subsonicOk(R"("instantMix":{"song":[{"id":"m1","title":"Mix"}]})");
    });
    auto api = client();
    const QList<Song> songs = run(api->similarSongsOf("seed"));
    ASSERT_EQ(songs.size(), 1);
    EXPECT_EQ(songs[0].id, "m1");
    // The caller gave no count, so this is the default the client fills in.
    EXPECT_EQ(server->requests().last().queryValue("count"), "20");

    // A server failure is no "not found": it has to reach the caller instead of starting the chain
    // of fallbacks.
    serve([](const Request&) { return Response::json("", 500, "Internal Server Error"); });
    auto failing = client();
    EXPECT_THROW(run(failing->similarSongsOf("seed")), SubsonicGenericException);
}

TEST_F(StubClient, LostCreateAnswerIsIdentifiedNotRepeated)
{
    // The create reaches the server but its answer is lost; the listing then
    // shows the new playlist. Neither the client nor Qt may send it again.
    struct Case {
        const char* name;
        Response lost;
    };
    // Announces 500 bytes and delivers 11, so the client sees the answer break off after the
    // server has already acted.
    Response cutOff = Response::json("{\"subsonic-");
    cutOff.announcedLength = 500;
    Response late = Response::subsonicOk();
    late.delayMs = 3000; // beyond the receive limit of this client
    const Case cases[] = {{"answer cut off", cutOff}, {"answer too late", late}};
    for (const Case& c : cases) {
        // An older playlist with the same name is there from the start, so the name alone cannot
        // identify the new one.
        QStringList playlists{R"({"id":"p-old","name":"Road Trip"})"};
        int creates = 0;
        serve([&](const Request& r) {
            if (r.path.endsWith("createPlaylist.view")) {
                ++creates;
                // The number makes a repeated create visible: the first adds p-new1, a second
                // would add p-new2.
                playlists.append(QStringLiteral(R"({"id":"p-new%1","name":"Road Trip"})").arg(creates));
                return c.lost;
            }
            return Response::subsonicOk(R"("playlists":{"playlist":[)" + playlists.join(",").toUtf8() + "]}");
        });
        SubsonicApiClientOptions options;
        // The late answer takes 3000 ms, so the client gives up on it long before it comes.
        options.timeouts.receive = std::chrono::milliseconds(400);
        auto api = client(options);
        ServerCreateRecovery<QStringList> recovery;
        // A coroutine lambda reaches its captures through the closure object, not through a copy
        // in its frame, so the closure has to outlive the task. The named locals here last through
        // both run() calls.
        auto createFn = [&api]() -> QCoro::Task<std::optional<QString>> {
            const QStringList songs{QStringLiteral("s1")};
            const Playlist created = co_await api->createPlaylist(QStringLiteral("Road Trip"), songs);
            // An answer without a usable id is passed on as "no id", which leaves it to the
            // recovery to find the playlist in the listing.
            if (created.id == QLatin1String("created") || created.id.isEmpty()) {
                co_return std::nullopt;
            }
            co_return created.id;
        };
        auto listFn = [&api]() -> QCoro::Task<QList<ServerListedItem>> {
            QList<ServerListedItem> items;
            const QList<Playlist> all = co_await api->getPlaylists();
            for (const Playlist& p : all) {
                items.append({p.id, p.name});
            }
            co_return items;
        };
        try {
            // The create's answer is lost, so the id can only come from the listing, and it has to
            // be the entry that was not there before.
            const auto result = run(recovery.run("local:1", createFn, listFn, "Road Trip", QStringList{"s1"}));
            EXPECT_EQ(result.id, "p-new1") << c.name;
            // The same key and contents again: the known id has to come back without a second
            // create, which the counter confirms below.
            const auto again = run(recovery.run("local:1", createFn, listFn, "Road Trip", QStringList{"s1"}));
            EXPECT_EQ(again.id, "p-new1") << c.name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
        EXPECT_EQ(creates, 1) << c.name;
        rememberStubSecrets(*server);
    }
}

TEST_F(StubClient, EndpointsSendTheirParametersInOrder)
{
    serve([](const Request&) { return Response::subsonicOk(); });
    auto api = client();
    // The milliseconds (123) have to survive, since the time is sent as 1700000000123.
    const QDateTime since = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    struct Case {
        const char* path;
        // Wraps run() so that calls with different result types fit into one table.
        std::function<void()> call;
        QStringList keys; // after the authentication parameters
        QStringList values;
    };
    // The rows show which optional parameters are left out and which are sent empty. getIndexes
    // without a date sends nothing, updating a radio station sends an empty homepageUrl, and
    // creating one omits it. The star type picks the key, so "album" gives albumId, and lists
    // repeat their key once per entry.
    const Case cases[] = {
        {"/rest/getIndexes.view", [&] { run(api->getIndexes()); }, {}, {}},
        {"/rest/getIndexes.view", [&] { run(api->getIndexes(since)); }, {"ifModifiedSince"}, {"1700000000123"}},
        {"/rest/search3.view", [&] { run(api->search3("q", 1, 2, 3)); },
         {"query", "artistCount", "albumCount", "songCount", "artistOffset", "albumOffset", "songOffset"},
         {"q", "1", "2", "3", "0", "0", "0"}},
        {"/rest/star.view", [&] { run(api->star("al-1", "album")); }, {"albumId"}, {"al-1"}},
        {"/rest/scrobble.view", [&] { run(api->scrobble("s", false, since)); }, {"id", "submission", "time"},
         {"s", "false", "1700000000123"}},
        {"/rest/updatePlaylist.view", [&] { run(api->updatePlaylist("p", QString("N"), {"a", "b"}, {3})); },
         {"playlistId", "name", "songIdToAdd", "songIdToAdd", "songIndexToRemove"}, {"p", "N", "a", "b", "3"}},
        {"/rest/updateInternetRadioStation.view", [&] { run(api->updateInternetRadioStation("r", "R", "http://s")); },
         {"id", "name", "streamUrl", "homepageUrl"}, {"r", "R", "http://s", ""}},
        {"/rest/createInternetRadioStation.view", [&] { run(api->createInternetRadioStation("R", "http://s")); },
         {"name", "streamUrl"}, {"R", "http://s"}},
    };
    const QStringList auth{"u", "v", "c", "f", "s", "t"};
    for (const Case& c : cases) {
        // One stub serves the whole table and its log keeps growing, so each row counts from where
        // it started.
        const qsizetype before = server->requests().size();
        c.call();
        ASSERT_EQ(server->requests().size(), before + 1) << c.path;
        const Request request = server->requests().last();
        EXPECT_EQ(request.path, QLatin1String(c.path));
        QStringList keys;
        QStringList values;
        QStringList authKeys;
        // Lists instead of a map keep the order on the wire and repeated keys such as songIdToAdd.
        for (const auto& [key, value] : request.query) {
            if (auth.contains(key)) {
                authKeys << key;
            } else {
                keys << key;
                values << value;
            }
        }
        EXPECT_EQ(keys, c.keys) << c.path;
        EXPECT_EQ(values, c.values) << c.path;
        // Compared as a sequence, so the order of the authentication parameters counts as well as
        // their presence.
        EXPECT_EQ(authKeys, auth) << c.path;
    }
}

TEST_F(StubClient, CancelledRequestLogsAtDebugOnlyAndIsNotRetried)
{
    serve([](const Request&) {
        Response slow = Response::subsonicOk();
        // Long enough that the cancellation after 100 ms meets a request still waiting for its
        // answer.
        slow.delayMs = 2000;
        return slow;
    });
    QList<std::pair<SubsonicLogLevel, QString>> lines;
    // A sink of its own, to see the levels.
    SubsonicApiClientOptions options;
    // Writes into the list above, which is declared before the client and so outlives it.
    options.logSink = [&lines](SubsonicLogLevel level, const QString& text) { lines.append({level, text}); };
    options.identitySecret = QByteArray("x");
    SubsonicApiClient own(tokenAuth(), server->baseUrl().toString(), options);
    CancellationToken token;
    QTimer::singleShot(100, [token] { token.cancel(); });
    SubsonicCallOptions call;
    call.cancelToken = token;
    EXPECT_THROW(run(own.getAlbum("al-1", call)), SubsonicConnectionException);
    // The timer cancels a request already sent, and no second one may follow.
    EXPECT_EQ(server->requests().size(), 1);
    bool sawCanceled = false;
    for (const auto& [level, text] : lines) {
        EXPECT_NE(level, SubsonicLogLevel::warning) << text.toStdString();
        // Level and text have to match in the same line; a debug line of another kind does not
        // count.
        sawCanceled = sawCanceled || (level == SubsonicLogLevel::debug && text.contains(" -> canceled ("));
        // An empty token would be found in any text, so this also fails if none was sent.
        EXPECT_FALSE(text.contains(server->requests()[0].queryValue("t"))) << text.toStdString();
    }
    EXPECT_TRUE(sawCanceled);
}
