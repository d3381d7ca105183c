// Writes reach the server once. Qt sends a request again by itself, on a
// new connection, when the server closes without answering; for a write that
// the server may already have carried out, that would be a second change.

#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "api/support/server_test_support.h"

#include "support/hanging_connect_port.h"
#include "support/loopback_https_server.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

const QByteArray kOk = R"({"subsonic-response":{"status":"ok","version":"1.16.1"}})";

// HTTP/1.1 with keep-alive. A path in `dropped` is read and its connection
// closed without an answer; with `dropSecondOnConnection` the second request
// of every connection is dropped the same way. Everything else gets the body
// set for its path, or a plain ok envelope.
class DroppingServer : public QObject {
public:
    DroppingServer(QSet<QString> dropped, bool dropSecondOnConnection = false)
        : dropped_(std::move(dropped))
        , dropSecond_(dropSecondOnConnection)
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
    int count(const QString& path) const { return static_cast<int>(paths_.count(path)); }
    void answer(const QString& path, QByteArray body) { bodies_.insert(path, std::move(body)); }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end + 4);
            const QString path = QString::fromLatin1(head.split(' ').value(1)).section(QLatin1Char('?'), 0, 0);
            paths_.append(path);
            const int onConnection = ++answered_[socket];
            if (dropped_.contains(path) || (dropSecond_ && onConnection > 1)) {
                socket->disconnectFromHost();
                return;
            }
            const QByteArray body = bodies_.value(path, kOk);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body);
        }
    }

    QTcpServer server_;
    QSet<QString> dropped_;
    bool dropSecond_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QHash<QTcpSocket*, int> answered_;
    QHash<QString, QByteArray> bodies_;
    QStringList paths_;
};

const SubsonicAuthConfig kAuth{QStringLiteral("u1"), QStringLiteral("pw"), QStringLiteral("1.16.1"),
                               SubsonicAuthType::token};

using Write = std::function<QCoro::Task<void>(SubsonicApiClient&)>;

QCoro::Task<void> discardPlaylist(QCoro::Task<Playlist> task)
{
    co_await std::move(task);
}

struct WriteCase {
    const char* name;
    Write write;
    const char* path;
};

// The writes without a read-back: their lost answer reaches the caller.
const std::vector<WriteCase>& unsettledWrites()
{
    static const std::vector<WriteCase> cases{
        {"scrobble",
         [](SubsonicApiClient& c) { return c.scrobble(QStringLiteral("s1"), true, QDateTime::currentDateTimeUtc()); },
         "/rest/scrobble.view"},
        {"create playlist",
         [](SubsonicApiClient& c) { return discardPlaylist(c.createPlaylist(QStringLiteral("Mix"), {"s1"})); },
         "/rest/createPlaylist.view"},
        {"update playlist",
         [](SubsonicApiClient& c) {
             return discardPlaylist(c.updatePlaylist(QStringLiteral("p1"), QStringLiteral("Mix"), {"s2"}));
         },
         "/rest/updatePlaylist.view"},
        {"delete playlist", [](SubsonicApiClient& c) { return c.deletePlaylist(QStringLiteral("p1")); },
         "/rest/deletePlaylist.view"},
        {"create station",
         [](SubsonicApiClient& c) {
             return c.createInternetRadioStation(QStringLiteral("R"), QStringLiteral("http://127.0.0.1:9/s"));
         },
         "/rest/createInternetRadioStation.view"},
        {"update station",
         [](SubsonicApiClient& c) {
             return c.updateInternetRadioStation(QStringLiteral("r1"), QStringLiteral("R"),
                                                 QStringLiteral("http://127.0.0.1:9/s"));
         },
         "/rest/updateInternetRadioStation.view"},
        {"delete station", [](SubsonicApiClient& c) { return c.deleteInternetRadioStation(QStringLiteral("r1")); },
         "/rest/deleteInternetRadioStation.view"},
    };
    return cases;
}

TEST(WriteOnceTest, AWriteThatIsReadAndLeftUnansweredIsSentOnceAndReportedAsUnknown)
{
    for (const WriteCase& c : unsettledWrites()) {
        DroppingServer server({QLatin1String(c.path)});
        auto client = makeClient(server.baseUrl(), kAuth);
        runTask(client->ping());
        EXPECT_THROW(runTask(c.write(*client)), SubsonicWriteOutcomeUnknownException) << c.name;
        EXPECT_EQ(server.count(QLatin1String(c.path)), 1) << c.name;
    }
}

// A write that reached the server and whose connection then ended without
// an answer (a relay that forwards and closes, a reset) has an unknown
// outcome, however far Qt got with sending; one that never reached a
// server is a plain connection failure that may be sent again.
TEST(WriteOnceTest, AWriteWhoseConnectionEndsUnansweredHasAnUnknownOutcome)
{
    for (const int delayMs : {0, 50}) {
        for (const WriteCase& c : unsettledWrites()) {
            const std::string label = std::string(c.name) + " after " + std::to_string(delayMs) + " ms";
            LoopbackHttpServer server([delayMs](const LoopbackHttpServer::Request&) {
                LoopbackHttpServer::Response closed;
                closed.dropConnection = true;
                closed.delayMs = delayMs;
                return closed;
            });
            auto client = makeClient(server.baseUrl(), kAuth);
            try {
                runTask(c.write(*client));
                ADD_FAILURE() << label << ": no failure";
            } catch (const SubsonicWriteOutcomeUnknownException&) {
            } catch (const std::exception& error) {
                ADD_FAILURE() << label << ": " << typeid(error).name() << " " << error.what();
            }
            EXPECT_EQ(server.requests().size(), 1) << label;
            rememberStubSecrets(server);
        }
    }
    // Nobody listening: the change was not made.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), kAuth);
    for (const WriteCase& c : unsettledWrites()) {
        try {
            runTask(c.write(*client));
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const SubsonicWriteOutcomeUnknownException&) {
            ADD_FAILURE() << c.name << ": a refused connection reported as an unknown outcome";
        } catch (const SubsonicConnectionException&) {
        }
    }
}

TEST(WriteOnceTest, AWriteAfterADroppedKeptAliveConnectionGoesOutOnce)
{
    for (const WriteCase& c : unsettledWrites()) {
        DroppingServer server({}, true);
        auto client = makeClient(server.baseUrl(), kAuth);
        runTask(client->ping());
        try {
            runTask(c.write(*client));
        } catch (const SubsonicException&) {
            // An answer the stub does not shape as the endpoint's is fine here.
        }
        EXPECT_EQ(server.count(QLatin1String(c.path)), 1) << c.name;
    }
}

TEST(WriteOnceTest, AReadWhoseKeptAliveConnectionDropsStillGetsItsAnswer)
{
    DroppingServer server({}, true);
    auto client = makeClient(server.baseUrl(), kAuth);
    runTask(client->ping());
    EXPECT_NO_THROW(runTask(client->ping()));
}

// A like or rating whose answer is lost is read back: what the server now
// shows settles it.
TEST(WriteOnceTest, ALostAnnotationAnswerIsSettledByReadingTheItemBack)
{
    const QByteArray starredSong =
        R"({"subsonic-response":{"status":"ok","song":{"id":"s1","title":"T","starred":"2024-01-01T00:00:00Z","userRating":4}}})";
    const QByteArray plainSong = R"({"subsonic-response":{"status":"ok","song":{"id":"s1","title":"T"}}})";
    const QByteArray epochSong =
        R"({"subsonic-response":{"status":"ok","song":{"id":"s1","title":"T","starred":"1970-01-01T00:00:00Z"}}})";
    const QByteArray starredAlbum =
        R"({"subsonic-response":{"status":"ok","album":{"id":"a1","name":"A","starred":"2024-01-01T00:00:00Z"}}})";
    const QByteArray ratedAlbum =
        R"({"subsonic-response":{"status":"ok","album":{"id":"a1","name":"A","userRating":4}}})";
    const QByteArray plainAlbum = R"({"subsonic-response":{"status":"ok","album":{"id":"a1","name":"A"}}})";
    const QByteArray alreadyStarred =
        R"({"subsonic-response":{"status":"failed","version":"1.10.2","error":{"code":0,"message":"Track s1 already starred"}}})";
    enum class Outcome { made, notMade, unknown, refused };
    struct Case {
        const char* name;
        Write write;
        const char* path;
        const char* readPath;
        QByteArray readBody; // empty: the read-back is dropped as well
        Outcome outcome;
        QByteArray writeBody = {}; // empty: the write is dropped unanswered
    };
    const Write rateAlbum4 = [](SubsonicApiClient& c) {
        return c.setRating(QStringLiteral("a1"), 4, {}, QStringLiteral("album"));
    };
    const Write starSong = [](SubsonicApiClient& c) { return c.star(QStringLiteral("s1"), QStringLiteral("song")); };
    const Write unstarSong = [](SubsonicApiClient& c) {
        return c.unstar(QStringLiteral("s1"), QStringLiteral("song"));
    };
    const Write rate4 = [](SubsonicApiClient& c) { return c.setRating(QStringLiteral("s1"), 4); };
    const std::vector<Case> cases{
        {"star shown", starSong, "/rest/star.view", "/rest/getSong.view", starredSong, Outcome::made},
        {"star not shown", starSong, "/rest/star.view", "/rest/getSong.view", plainSong, Outcome::notMade},
        {"star unreadable", starSong, "/rest/star.view", "/rest/getSong.view", {}, Outcome::unknown},
        {"unstar shown", unstarSong, "/rest/unstar.view", "/rest/getSong.view", plainSong, Outcome::made},
        {"unstar not shown", unstarSong, "/rest/unstar.view", "/rest/getSong.view", starredSong, Outcome::notMade},
        {"unstar shown as the epoch", unstarSong, "/rest/unstar.view", "/rest/getSong.view", epochSong, Outcome::made},
        {"star shown as the epoch", starSong, "/rest/star.view", "/rest/getSong.view", epochSong, Outcome::notMade},
        {"album star shown", [](SubsonicApiClient& c) { return c.star(QStringLiteral("a1"), QStringLiteral("album")); },
         "/rest/star.view", "/rest/getAlbum.view", starredAlbum, Outcome::made},
        {"rating shown", rate4, "/rest/setRating.view", "/rest/getSong.view", starredSong, Outcome::made},
        {"rating not shown", rate4, "/rest/setRating.view", "/rest/getSong.view", plainSong, Outcome::notMade},
        {"album rating shown", rateAlbum4, "/rest/setRating.view", "/rest/getAlbum.view", ratedAlbum, Outcome::made},
        // An album without any rating shown may be a server that rates no albums.
        {"album rating not shown", rateAlbum4, "/rest/setRating.view", "/rest/getAlbum.view", plainAlbum,
         Outcome::unknown},
        // A refusal of what the server holds already is no failure.
        {"star refused, shown", starSong, "/rest/star.view", "/rest/getSong.view", starredSong, Outcome::made,
         alreadyStarred},
        {"star refused, not shown", starSong, "/rest/star.view", "/rest/getSong.view", plainSong, Outcome::refused,
         alreadyStarred},
    };
    for (const Case& c : cases) {
        QSet<QString> dropped;
        if (c.writeBody.isEmpty()) {
            dropped.insert(QLatin1String(c.path));
        }
        if (c.readBody.isEmpty()) {
            dropped.insert(QLatin1String(c.readPath));
        }
        DroppingServer server(dropped);
        server.answer(QLatin1String(c.readPath), c.readBody);
        server.answer(QLatin1String(c.path), c.writeBody);
        SubsonicApiClientOptions options;
        options.backoff = [](int) { return std::chrono::milliseconds(0); };
        auto client = makeClient(server.baseUrl(), kAuth, std::move(options));
        switch (c.outcome) {
        case Outcome::made:
            EXPECT_NO_THROW(runTask(c.write(*client))) << c.name;
            break;
        case Outcome::notMade:
            try {
                runTask(c.write(*client));
                ADD_FAILURE() << c.name << ": no failure";
            } catch (const SubsonicWriteOutcomeUnknownException&) {
                ADD_FAILURE() << c.name << ": reported as unknown";
            } catch (const SubsonicConnectionException&) {
            }
            break;
        case Outcome::unknown:
            EXPECT_THROW(runTask(c.write(*client)), SubsonicWriteOutcomeUnknownException) << c.name;
            break;
        case Outcome::refused:
            EXPECT_THROW(runTask(c.write(*client)), SubsonicGenericException) << c.name;
            break;
        }
        EXPECT_EQ(server.count(QLatin1String(c.path)), 1) << c.name;
    }
}

// Qt tells nothing of a write between its start and the answer's head, so a
// slow answer must not be read as a slow connect: the change may have been
// made, and a write reported as never sent is sent again (a play counted
// twice). The limits are small here; each stub answers, if at all, twice
// the connect limit after it has read the request.
TEST(WriteOnceTest, AWriteTheServerReadIsNeverReportedAsAConnectTimeOut)
{
    using namespace std::chrono_literals;
    TestCertificateAuthority::instance().trustForProcess();
    constexpr auto kConnect = 1000ms;
    constexpr auto kReceive = 4000ms;
    enum class Outcome { answered, unknown };
    struct Case {
        const char* name;
        bool tls;
        bool answer;
        Outcome outcome;
    };
    const std::vector<Case> cases{
        {"late answer", false, true, Outcome::answered},
        {"no answer", false, false, Outcome::unknown},
        {"late answer over TLS", true, true, Outcome::answered},
        {"no answer over TLS", true, false, Outcome::unknown},
    };
    const auto later = [kConnect](std::function<void()> send) {
        QTimer::singleShot(2 * kConnect, std::move(send));
    };
    for (const Case& c : cases) {
        int read = 0;
        std::unique_ptr<LoopbackHttpServer> plain;
        std::unique_ptr<LoopbackHttpsServer> secure;
        QUrl base;
        if (c.tls) {
            secure = std::make_unique<LoopbackHttpsServer>([&](const LoopbackHttpsServer::Request&) {
                ++read;
                LoopbackHttpsServer::Response response;
                response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
                response.body = kOk;
                response.defer = c.answer ? std::function<void(std::function<void()>)>(later)
                                          : [](std::function<void()>) {};
                return response;
            });
            base = QUrl(secure->origin());
        } else {
            plain = std::make_unique<LoopbackHttpServer>([&](const LoopbackHttpServer::Request&) {
                ++read;
                LoopbackHttpServer::Response response = LoopbackHttpServer::Response::json(kOk);
                response.defer = c.answer ? std::function<void(std::function<void()>)>(later)
                                          : [](std::function<void()>) {};
                return response;
            });
            base = plain->baseUrl();
        }
        SubsonicApiClientOptions options;
        options.timeouts = SubsonicHttpTimeouts{.connect = kConnect, .send = kConnect, .receive = kReceive};
        auto client = makeClient(base, kAuth, std::move(options));
        try {
            runTask(client->scrobble(QStringLiteral("s1"), true, QDateTime::currentDateTimeUtc()));
            EXPECT_EQ(c.outcome, Outcome::answered) << c.name << ": no failure";
        } catch (const SubsonicWriteOutcomeUnknownException&) {
            EXPECT_EQ(c.outcome, Outcome::unknown) << c.name << ": reported as unknown";
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": " << typeid(error).name() << " " << error.what();
        }
        EXPECT_EQ(read, 1) << c.name;
        if (plain) {
            rememberStubSecrets(*plain);
        }
    }
}

// A host that never takes the connection (a firewall that drops it) has not
// seen the write: it fails as not sent, at the connect limit, and is sent
// again later; waiting for the answer instead would report it as lost.
TEST(WriteOnceTest, AWriteToAHostThatNeverTakesTheConnectionIsNotSent)
{
    using namespace std::chrono_literals;
    HangingConnectPort hanging;
    ASSERT_NE(hanging.port(), 0);
    const struct {
        const char* name;
        quint16 port;
        QString message;
    } cases[] = {
        {"connect hangs", hanging.port(), QStringLiteral("Connection to server timed out.")},
        {"connection refused", LoopbackHttpServer::closedPort(),
         QStringLiteral("Could not reach server. Check your connection and server URL.")},
    };
    for (const auto& c : cases) {
        SubsonicApiClientOptions options;
        options.timeouts = SubsonicHttpTimeouts{.connect = 300ms, .send = 300ms, .receive = 60s};
        auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(c.port)), kAuth, std::move(options));
        try {
            runTask(client->scrobble(QStringLiteral("s1"), true, QDateTime::currentDateTimeUtc()));
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const SubsonicWriteOutcomeUnknownException&) {
            ADD_FAILURE() << c.name << ": reported as answer lost";
        } catch (const SubsonicConnectionException& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), c.message) << c.name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": " << typeid(error).name() << " " << error.what();
        }
    }
}

// Closing the client ends a write still waiting for its host to take the
// connection, well before the connect limit.
TEST(WriteOnceTest, ClosingTheClientEndsAWriteWaitingForItsHost)
{
    using namespace std::chrono_literals;
    HangingConnectPort hanging;
    ASSERT_NE(hanging.port(), 0);
    SubsonicApiClientOptions options;
    options.timeouts = SubsonicHttpTimeouts{.connect = 300s, .send = 300s, .receive = 300s};
    auto client =
        makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(hanging.port())), kAuth, std::move(options));
    auto write = client->scrobble(QStringLiteral("s1"), true, QDateTime::currentDateTimeUtc());
    client->close(true);
    try {
        runTask(std::move(write));
        ADD_FAILURE() << "no failure";
    } catch (const SubsonicConnectionException& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Client is closed."));
    }
}

// Through a proxy our own connection to the host would prove nothing: the
// write goes to the proxy as it is, even where the host itself hangs.
TEST(WriteOnceTest, AWriteThroughAProxyIsNotHeldByTheHostsOwnConnect)
{
    using namespace std::chrono_literals;
    HangingConnectPort hanging;
    ASSERT_NE(hanging.port(), 0);
    LoopbackHttpServer proxy([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json(kOk); });
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.baseUrl().port()));
    SubsonicApiClientOptions options;
    options.network = &network;
    options.timeouts = SubsonicHttpTimeouts{.connect = 300ms, .send = 300ms, .receive = 60s};
    auto client =
        makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(hanging.port())), kAuth, std::move(options));
    EXPECT_NO_THROW(runTask(client->scrobble(QStringLiteral("s1"), true, QDateTime::currentDateTimeUtc())));
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_TRUE(proxy.requests().first().target.startsWith("http://127.0.0.1:")) << proxy.requests().first().target.constData();
    rememberStubSecrets(proxy);
}

} // namespace
} // namespace tarlo::test
