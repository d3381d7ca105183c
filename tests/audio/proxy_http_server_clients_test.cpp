/*
 * Runs the stream proxy against real local TCP clients to check that it drops bad or idle ones,
 * limits how many it holds, and ends cleanly in the middle of a stream. The clients need the event
 * loop to make progress, so the usual step is a write followed by a wait for its visible effect.
 * Tests count sockets, descriptors or reads of an injected clock to know how far the proxy has
 * got. Where limits matter they are set before the proxy starts, and stream sources are registered
 * by name and asked for under /id/.
 */
#include "audio/player/proxy_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTcpSocket>

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

// Linux lists each open descriptor here. A socket's entry is a link whose target is no real path,
// and QDir shows such links only with the System filter.
int openDescriptorCount() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs).size()); }

// Counts the sockets found below the proxy in the QObject tree, which includes those closed but
// not deleted yet.
int liveSocketObjects(const ProxyHttpServer& proxy) { return int(proxy.findChildren<QTcpSocket*>().size()); }

// One client connection as the test sees it.
struct Client {
    // The handlers capture this, so a Client must stay where it was built; the lists below hold it
    // by unique_ptr.
    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QIODevice::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QAbstractSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QAbstractSocket::errorOccurred, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
};

// Returns all the proxy sent until it closed the connection, head and body together. It relies on
// the proxy closing after each answer, and gives an empty array if the connection was refused.
QByteArray fetch(quint16 port, const QByteArray& request)
{
    Client client(port);
    EXPECT_TRUE(test::waitUntil([&] { return client.connected() || client.closed; }, 20s));
    client.socket.write(request);
    EXPECT_TRUE(test::waitUntil([&] { return client.closed; }, 20s));
    return client.received;
}

StreamRequestHandler bufferedSource(QByteArray bytes)
{
    return [bytes](std::optional<qint64>, std::optional<qint64>, Completer<Unit>) -> QCoro::Task<StreamAudioResponse> {
        StreamAudioResponse r;
        r.contentType = QStringLiteral("audio/mpeg");
        r.contentLength = bytes.size();
        r.stream = std::make_shared<BufferedByteStream>(QList<QByteArray>{bytes});
        co_return r;
    };
}

enum class ClientEnd { waitForTheServer, closesItself, halfCloses };

struct BadClient {
    // Also the test's name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    QByteArray sends;
    ClientEnd end;
    // Start of what the server answers before it closes; empty: nothing.
    QByteArray answer;
    std::chrono::milliseconds headDeadline;
};

class ProxyBadClientTest : public ::testing::TestWithParam<BadClient> {};

// Sends 200 clients of one kind in eight batches of 25, then compares sockets and descriptors with
// the counts taken before. Whatever one client leaves behind adds up to a clear difference.
TEST_P(ProxyBadClientTest, TwoHundredConnectionsLeaveNoSocketBehindAndStreamsAreStillServed)
{
    const BadClient& row = GetParam();
    ProxyHttpServer proxy;
    ProxyHttpServer::Limits limits;
    limits.headDeadline = row.headDeadline;
    proxy.setLimits(limits);
    test::runTask(proxy.ensureRunning());
    const quint16 port = *proxy.port();
    proxy.registerStreamSource(QStringLiteral("src"), bufferedSource("stream bytes"));
    ASSERT_TRUE(test::runTask(ProxyHttpServer::probe(port)));
    // The probe's own connection must be gone, or it would be counted in the baseline.
    ASSERT_TRUE(test::waitUntil([&] { return liveSocketObjects(proxy) == 0; }));
    const int descriptorsBefore = openDescriptorCount();

    constexpr int kTotal = 200;
    constexpr int kBatch = 25;
    for (int done = 0; done < kTotal; done += kBatch) {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kBatch; ++i) {
            clients.push_back(std::make_unique<Client>(port));
        }
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->connected() || c->closed; });
        }, 20s));
        for (auto& c : clients) {
            c->socket.write(row.sends);
            if (row.end == ClientEnd::waitForTheServer) {
                continue;
            }
            // An abort throws away unsent bytes, so the partial head has to leave the write buffer
            // first. With nothing to send the wait ends at once.
            ASSERT_TRUE(test::waitUntil([&] { return c->socket.bytesToWrite() == 0; }, 20s));
            if (row.end == ClientEnd::closesItself) {
                c->socket.abort();
            } else {
                ::shutdown(int(c->socket.socketDescriptor()), SHUT_WR);
            }
        }
        if (row.end != ClientEnd::closesItself) {
            // The 30 seconds are shorter than the 60 of kAnswerDeadline, so rows with that
            // deadline pass only if the proxy closes for a reason other than the deadline.
            ASSERT_TRUE(test::waitUntil([&] {
                return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->closed; });
            }, 30s)) << "the server keeps a bad client open";
            for (const auto& c : clients) {
                if (row.answer.isEmpty()) {
                    EXPECT_TRUE(c->received.isEmpty()) << c->received.toStdString();
                } else {
                    EXPECT_TRUE(c->received.startsWith(row.answer)) << c->received.toStdString();
                }
            }
        }
    }
    // All three counts are polled together because sockets may be deleted later than they close.
    // Clients of the last batch are destroyed by now, so their descriptors are not in the count.
    EXPECT_TRUE(test::waitUntil([&] {
        return liveSocketObjects(proxy) == 0 && proxy.connectionCount() == 0 && openDescriptorCount() == descriptorsBefore;
    }, 30s)) << liveSocketObjects(proxy) << " socket objects, " << openDescriptorCount() - descriptorsBefore
             << " descriptors more than before";

    const QByteArray reply = fetch(port, "GET /id/src HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK")) << reply.toStdString();
    EXPECT_TRUE(reply.endsWith("\r\n\r\nstream bytes")) << reply.toStdString();
}

constexpr std::chrono::milliseconds kAnswerDeadline = 60s;
// For the rows in which the client just waits without a full head: only the deadline can end
// those.
constexpr std::chrono::milliseconds kShortDeadline = 200ms;

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProxyBadClientTest,
    ::testing::Values(
        BadClient{"Probe", "GET /__tarlo_probe HTTP/1.0\r\n\r\n", ClientEnd::waitForTheServer, "HTTP/1.1 404 ", kAnswerDeadline},
        BadClient{"UnknownStream", "GET /id/none HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", ClientEnd::waitForTheServer,
                  "HTTP/1.1 404 ", kAnswerDeadline},
        BadClient{"Garbage", "NONSENSE\r\n\r\n", ClientEnd::waitForTheServer, "HTTP/1.1 400 ", kAnswerDeadline},
        BadClient{"Post", "POST /id/src HTTP/1.1\r\n\r\n", ClientEnd::waitForTheServer, "HTTP/1.1 405 ", kAnswerDeadline},
        BadClient{"HeadNeverEnds", "GET /id/src HT", ClientEnd::waitForTheServer, "", kShortDeadline},
        BadClient{"SendsNothing", "", ClientEnd::waitForTheServer, "", kShortDeadline},
        BadClient{"ClosesBeforeTheHeadEnds", "GET /id/sr", ClientEnd::closesItself, "", kAnswerDeadline},
        BadClient{"ConnectsAndCloses", "", ClientEnd::closesItself, "", kAnswerDeadline},
        BadClient{"HalfClosesBeforeTheHeadEnds", "GET /id/sr", ClientEnd::halfCloses, "", kAnswerDeadline}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyClientLimitsTest, OneDeadlineBoundsTheWholeHeadHoweverSlowlyItArrives)
{
    ProxyHttpServer proxy;
    std::chrono::steady_clock::time_point now;
    int clockReads = 0;
    ProxyHttpServer::Limits limits;
    limits.headDeadline = 60min;
    limits.clock = [&] {
        ++clockReads;
        return now;
    };
    proxy.setLimits(limits);
    test::runTask(proxy.ensureRunning());
    Client client(*proxy.port());
    // The proxy reads the clock when it takes the client, so this makes sure the deadline counts
    // from minute 0 and not from a later step.
    ASSERT_TRUE(test::waitUntil([&] { return clockReads > 0 || client.closed; }, 20s));

    // One byte every 8 minutes: the bytes at 8 .. 56 minutes are taken, the
    // one at 64 minutes ends the connection.
    int bytesTaken = 0;
    for (int step = 0; step < 12 && !client.closed; ++step) {
        now += 8min;
        const int before = clockReads;
        client.socket.write("G");
        ASSERT_TRUE(test::waitUntil([&] { return clockReads > before || client.closed; }, 20s));
        // A read of the clock shows that the proxy got the byte; if the client was closed instead,
        // nothing is counted.
        if (clockReads > before) {
            ++bytesTaken;
        }
    }
    EXPECT_TRUE(test::waitUntil([&] { return client.closed; }, 20s));
    // Seven bytes at 8 to 56 minutes, plus the one at 64 that is read and found to be late: 8 in
    // all. A deadline restarted by each byte would let all 12 through.
    EXPECT_EQ(bytesTaken, 8);
    EXPECT_TRUE(client.received.isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return proxy.connectionCount() == 0; }));
}

// Emits one chunk when listened to, then stays open until cancelled.
class OpenEndedStream : public AudioByteStream {
public:
    void listen() override
    {
        listened_ = true;
        // Sent from inside the call, so whoever listens must have connected to data before.
        emit data("first");
    }
    void cancel() override { cancelled = true; }
    bool cancelled = false;
};

StreamRequestHandler openEndedSource()
{
    return [](std::optional<qint64>, std::optional<qint64>, Completer<Unit>) -> QCoro::Task<StreamAudioResponse> {
        StreamAudioResponse r;
        r.contentType = QStringLiteral("audio/mpeg");
        // Far more than the five bytes of the one chunk, so the answer stays unfinished and the
        // connection stays in use.
        r.contentLength = 1000;
        r.stream = std::make_shared<OpenEndedStream>();
        co_return r;
    };
}

TEST(ProxyClientLimitsTest, WithEveryPlaceServingAStreamANewClientIsClosedAtOnce)
{
    ProxyHttpServer proxy;
    ProxyHttpServer::Limits limits;
    limits.maxConnections = 4;
    limits.headDeadline = 60min;
    proxy.setLimits(limits);
    test::runTask(proxy.ensureRunning());
    const quint16 port = *proxy.port();
    proxy.registerStreamSource(QStringLiteral("src"), bufferedSource("ok"));
    proxy.registerStreamSource(QStringLiteral("open"), openEndedSource());

    std::vector<std::unique_ptr<Client>> served;
    for (int i = 0; i < 4; ++i) {
        served.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(test::waitUntil([&] { return served.back()->connected() || served.back()->closed; }, 20s));
        served.back()->socket.write("GET /id/open HTTP/1.1\r\n\r\n");
        // Seeing the first chunk proves that this client's head is done and its place serves a
        // stream; such a client does not give way to a new one.
        ASSERT_TRUE(test::waitUntil([&] { return served.back()->received.contains("\r\n\r\nfirst"); }, 20s));
    }
    Client extra(port);
    EXPECT_TRUE(test::waitUntil([&] { return extra.closed; }, 20s));
    EXPECT_TRUE(extra.received.isEmpty());
    EXPECT_FALSE(std::any_of(served.begin(), served.end(), [](const auto& c) { return c->closed; }));

    // A freed place takes a new client.
    served.pop_back();
    // The next request must not come before the place is free, or it would be turned away like the
    // extra client.
    ASSERT_TRUE(test::waitUntil([&] { return proxy.connectionCount() == 3; }, 20s));
    const QByteArray reply = fetch(port, "GET /id/src HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK")) << reply.toStdString();
}

// Clients that hold a place without finishing their head (silent ones first,
// the oldest first) give way to a new one: the player's own request is
// served however many of them wait.
TEST(ProxyClientLimitsTest, IdleClientsAtTheCapGiveWayToTheNextRequest)
{
    ProxyHttpServer proxy;
    ProxyHttpServer::Limits limits;
    limits.headDeadline = 60min;
    // Read once when a client is taken and once per arrival of head bytes.
    int clockReads = 0;
    // One fixed time for every client: no deadline passes, and the age of clients cannot be told
    // from the clock.
    limits.clock = [&] {
        ++clockReads;
        return std::chrono::steady_clock::time_point();
    };
    proxy.setLimits(limits);
    test::runTask(proxy.ensureRunning());
    const quint16 port = *proxy.port();
    proxy.registerStreamSource(QStringLiteral("src"), bufferedSource("stream bytes"));
    // Sends a partial head on each client and waits until the proxy has read it.
    auto sendPartialHeads = [&](std::vector<std::unique_ptr<Client>>& clients, const QByteArray& bytes, int places) {
        // Taking a client reads the clock too, so all must have been taken before the count
        // starts; after that each client adds at least one read.
        ASSERT_TRUE(test::waitUntil([&] { return proxy.connectionCount() == places; }, 20s));
        const int before = clockReads;
        for (auto& c : clients) {
            c->socket.write(bytes);
        }
        ASSERT_TRUE(test::waitUntil([&] { return clockReads >= before + int(clients.size()); }, 20s));
    };

    // Connecting one after the other makes a client's index its age, on which the checks by index
    // depend.
    auto connectAll = [&](std::vector<std::unique_ptr<Client>>& clients, int n) {
        for (int i = 0; i < n; ++i) {
            clients.push_back(std::make_unique<Client>(port));
            ASSERT_TRUE(test::waitUntil([&] { return clients.back()->connected() || clients.back()->closed; }, 20s));
        }
    };
    std::vector<std::unique_ptr<Client>> trickling;
    connectAll(trickling, 2);
    sendPartialHeads(trickling, "GET /id/sr", 2);
    std::vector<std::unique_ptr<Client>> silent;
    // Two unfinished heads plus the cap and eight more is ten over the cap.
    connectAll(silent, limits.maxConnections + 8);
    const auto closedCount = [](const std::vector<std::unique_ptr<Client>>& clients) {
        return int(std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->closed; }));
    };
    // Ten over the cap: the ten oldest silent ones went, the unfinished heads stay.
    ASSERT_TRUE(test::waitUntil([&] { return closedCount(silent) == 10; }, 20s)) << closedCount(silent);
    EXPECT_EQ(proxy.connectionCount(), limits.maxConnections);
    for (int i = 0; i < int(silent.size()); ++i) {
        EXPECT_EQ(silent[i]->closed, i < 10) << i;
    }
    EXPECT_EQ(closedCount(trickling), 0);

    const QByteArray reply = fetch(port, "GET /id/src HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK")) << reply.toStdString();
    EXPECT_TRUE(reply.endsWith("\r\n\r\nstream bytes")) << reply.toStdString();

    // With no silent client left, the oldest unfinished head gives way.
    silent.clear();
    // Only the two unfinished heads are left, which also shows that they survived the request
    // above.
    ASSERT_TRUE(test::waitUntil([&] { return proxy.connectionCount() == 2; }, 20s));
    std::vector<std::unique_ptr<Client>> more;
    connectAll(more, limits.maxConnections - 2);
    // One byte makes each newcomer an unfinished head, so no silent client is left to go first and
    // age alone decides: trickling[0] is the oldest.
    sendPartialHeads(more, "G", limits.maxConnections);
    const QByteArray again = fetch(port, "GET /id/src HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(again.startsWith("HTTP/1.1 200 OK")) << again.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return trickling[0]->closed; }, 20s));
    EXPECT_FALSE(trickling[1]->closed);
}

struct StopCase {
    const char* name;
    // Whether the source has answered (and the head went out) before the proxy goes.
    bool answeredFirst;
};

class ProxyGoneMidStreamTest : public ::testing::TestWithParam<StopCase> {};

// Destroys the proxy while a request is under way, either in the source or in the body, and checks
// that the request still cancels, frees its stream and closes the client.
TEST_P(ProxyGoneMidStreamTest, TheRequestEndsWithoutTouchingTheProxy)
{
    const StopCase& row = GetParam();
    auto proxy = std::make_unique<ProxyHttpServer>();
    test::runTask(proxy->ensureRunning());
    Completer<Unit> answer;
    Completer<Unit> asked;
    Completer<Unit> clientGone;
    // Weak, so that the test itself does not keep the stream alive and its end can be seen.
    std::weak_ptr<OpenEndedStream> served;
    const QUrl url = proxy->registerStreamSource(
        QStringLiteral("src"), [&](auto, auto, Completer<Unit> cancellation) -> QCoro::Task<StreamAudioResponse> {
            auto stream = std::make_shared<OpenEndedStream>();
            served = stream;
            asked.complete();
            // Handed back only when the test says so; the frame then owns the stream alone.
            auto release = answer;
            // Both completers are copied into the frame: after the wait the handler and its
            // captures may have gone with the proxy.
            auto gone = clientGone;
            // Runs beside the handler and passes the cancellation on to the test. It takes
            // parameters and captures nothing because the lambda is a temporary that is gone
            // before the coroutine resumes.
            [](Completer<Unit> c, Completer<Unit> out) -> QCoro::Task<void> {
                co_await c.wait();
                out.complete();
            }(cancellation, gone);
            co_await release.wait();
            StreamAudioResponse r;
            r.contentLength = 1000;
            r.stream = std::move(stream);
            co_return r;
        });
    Client client(*proxy->port());
    ASSERT_TRUE(test::waitUntil([&] { return client.connected() || client.closed; }, 20s));
    client.socket.write("GET " + url.path().toLatin1() + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test::waitUntil([&] { return asked.isCompleted(); }, 20s));
    if (row.answeredFirst) {
        answer.complete();
        ASSERT_TRUE(test::waitUntil([&] { return client.received.contains("\r\n\r\nfirst"); }, 20s));
    }

    proxy->stop();
    proxy.reset();
    answer.complete();
    EXPECT_TRUE(test::waitUntil([&] { return clientGone.isCompleted(); }, 20s)) << "the source is not told";
    // The request's frame lets go of the stream when it has finished.
    EXPECT_TRUE(test::waitUntil([&] { return served.expired(); }, 20s));
    EXPECT_TRUE(test::waitUntil([&] { return client.closed; }, 20s));
}

INSTANTIATE_TEST_SUITE_P(Stages, ProxyGoneMidStreamTest,
                         ::testing::Values(StopCase{"WhileTheSourceIsAsked", false},
                                           StopCase{"WhileTheBodyFlows", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarlo
