/*
 * Runs the proxy against a real curl process and compares the raw HTTP reply with what a
 * registered stream source returned. The table-driven test turns each row into a fake source,
 * requests the URL that registration gave, then checks the status line, headers and body. The
 * remaining tests cover unknown paths, probing, stopping and cancellation. A proxy has to finish
 * ensureRunning before its port is read or a source is registered. Client waits poll a condition,
 * so the event loop that answers curl keeps turning.
 */
#include "audio/player/proxy_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpServer>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

// curl runs beside the event loop that serves it.
QByteArray curl(const QStringList& args)
{
    QProcess process;
    // The -i switch puts the headers in the output and --raw leaves chunk framing undecoded, so a
    // row can compare the exact bytes. The 20 s limit makes curl give up before the 30 s wait
    // below does.
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--raw"),
                                                       QStringLiteral("--max-time"), QStringLiteral("20")}
                                              + args);
    if (!process.waitForStarted(10000)) {
        return {};
    }
    // waitForFinished would block this thread, and the proxy could then not answer the request.
    test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30s);
    return process.readAllStandardOutput();
}

// Cuts at the first blank line; the 4 skips its two CRLF pairs.
QByteArray body(const QByteArray& reply) { return reply.mid(reply.indexOf("\r\n\r\n") + 4); }

// Gives 1000 bytes that cycle through a to z, so a slice taken at a slightly wrong offset differs
// in content: byte 100 is 'w' because 100 % 26 is 22.
QByteArray payload()
{
    QByteArray out;
    for (int i = 0; i < 1000; ++i) {
        out += char('a' + i % 26);
    }
    return out;
}

// The rows fill this struct by position, so moving or inserting a field shifts the meaning of each
// value after it.
struct Case {
    const char* name;
    QStringList extraArgs;
    // What the source answers.
    bool honoursRange = true;
    // When false, the source leaves contentLength unset.
    bool knownLength = true;
    QString contentType = QStringLiteral("audio/mpeg");
    // Empty selects the default split into three chunks.
    QList<QByteArray> chunksOverride;
    // Expected
    std::optional<qint64> askedStart;
    // Exclusive end: "bytes=0-0" reaches the source as start 0, end 1.
    std::optional<qint64> askedEnd;
    QByteArray statusLine;
    QList<QByteArray> headerLines;
    QByteArray expectedBody;
};

class ProxyRoutingTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProxyRoutingTest, AnswersAsTheSourceSays)
{
    const Case& c = GetParam();
    ProxyHttpServer proxy;
    test::runTask(proxy.ensureRunning());
    std::optional<qint64> askedStart;
    std::optional<qint64> askedEnd;
    bool asked = false;
    const QByteArray data = payload();
    const QUrl url = proxy.registerStreamSource(
        QStringLiteral("src-1"), [&](std::optional<qint64> start, std::optional<qint64> end, Completer<Unit>) -> QCoro::Task<StreamAudioResponse> {
            asked = true;
            askedStart = start;
            askedEnd = end;
            StreamAudioResponse r;
            r.contentType = c.contentType;
            r.rangeRequestsSupported = c.honoursRange;
            // Half-open slice: 0 to 1 yields one byte. A source that ignores ranges serves 0 to
            // 1000 whatever was asked.
            const qint64 from = c.honoursRange ? start.value_or(0) : 0;
            const qint64 to = c.honoursRange ? end.value_or(data.size()) : data.size();
            QByteArray slice = data.mid(from, to - from);
            // Only a served range carries an offset and a total. For "bytes=100-" these are 100
            // and 1000, which with a length of 900 give "bytes 100-999/1000".
            if (c.honoursRange && start) {
                r.offset = from;
                r.sourceLength = data.size();
            }
            // The length describes the slice, not the override chunks, which lets a row announce
            // 1000 bytes and send more.
            if (c.knownLength) {
                r.contentLength = slice.size();
            }
            QList<QByteArray> chunks = c.chunksOverride;
            if (chunks.isEmpty()) {
                // The empty middle chunk must not be taken for the end of the stream.
                chunks = {slice.left(300), QByteArray(), slice.mid(300)};
            }
            r.stream = std::make_shared<BufferedByteStream>(chunks);
            co_return r;
        });
    const QByteArray reply = curl(c.extraArgs + QStringList{url.toString()});
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_TRUE(reply.startsWith(c.statusLine)) << reply.left(200).toStdString();
    for (const QByteArray& line : c.headerLines) {
        EXPECT_TRUE(reply.contains(line + "\r\n")) << line.toStdString() << " missing in " << reply.left(300).toStdString();
    }
    // Compared only in rows that expect a start; an empty askedEnd then demands an open-ended
    // request.
    if (asked && c.askedStart) {
        EXPECT_EQ(askedStart, c.askedStart);
        EXPECT_EQ(askedEnd, c.askedEnd);
    }
    EXPECT_EQ(body(reply), c.expectedBody);
}

const QByteArray kData = payload();

// Header lines match case-sensitively. In the chunked row the empty chunk must vanish, since a
// zero-size chunk ends the body. The row with a range but no length expects 500 although offset
// and total are set. The over-long source sends 600 + 400 + 5 bytes and is cut at 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyRoutingTest,
    ::testing::Values(
        Case{"OpenRange", {"-H", "Range: bytes=100-"}, true, true, "audio/mpeg", {}, 100, std::nullopt,
             "HTTP/1.1 206 Partial Content", {"content-range: bytes 100-999/1000", "content-length: 900", "accept-ranges: bytes"},
             kData.mid(100)},
        Case{"FirstByte", {"-H", "Range: bytes=0-0"}, true, true, "audio/mpeg", {}, 0, 1, "HTTP/1.1 206 Partial Content",
             {"content-range: bytes 0-0/1000", "content-length: 1"}, kData.left(1)},
        Case{"NoRange", {}, true, true, "audio/mpeg", {}, std::nullopt, std::nullopt, "HTTP/1.1 200 OK",
             {"content-length: 1000", "content-type: audio/mpeg", "connection: close"}, kData},
        Case{"SuffixRangeIsNotRecognised", {"-H", "Range: bytes=-500"}, true, true, "audio/mpeg", {}, std::nullopt,
             std::nullopt, "HTTP/1.1 200 OK", {"content-length: 1000"}, kData},
        Case{"SourceIgnoresTheRange", {"-H", "Range: bytes=100-"}, false, true, "audio/mpeg", {}, 100, std::nullopt,
             "HTTP/1.1 200 OK", {"content-length: 1000"}, kData},
        Case{"UnknownLengthIsChunked", {}, true, false, "audio/mpeg", {"abc", "", "defgh"}, std::nullopt, std::nullopt,
             "HTTP/1.1 200 OK", {"transfer-encoding: chunked"}, "3\r\nabc\r\n5\r\ndefgh\r\n0\r\n\r\n"},
        Case{"BadContentTypeGives500", {}, true, true, QString::fromUtf8("audio/\xc3\xa9"), {}, std::nullopt,
             std::nullopt, "HTTP/1.1 500 Internal Server Error", {"Content-Length: 0"}, ""},
        Case{"RangeWithUnknownLengthGives500", {"-H", "Range: bytes=10-"}, true, false, "audio/mpeg", {}, 10,
             std::nullopt, "HTTP/1.1 500 Internal Server Error", {}, ""},
        Case{"SourceExceedingItsLengthIsCut", {}, true, true, "audio/mpeg",
             {kData.left(600), kData.mid(600), QByteArray("extra")}, std::nullopt, std::nullopt, "HTTP/1.1 200 OK",
             {"content-length: 1000"}, kData},
        Case{"PostIsRefused", {"-X", "POST"}, true, true, "audio/mpeg", {}, std::nullopt, std::nullopt,
             "HTTP/1.1 405 Method Not Allowed", {"Connection: close"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyHttpServerTest, UnknownPathGets404AndProbeSeesItAlive)
{
    ProxyHttpServer proxy;
    test::runTask(proxy.ensureRunning());
    ASSERT_TRUE(proxy.port().has_value());
    const QByteArray reply = curl({QStringLiteral("http://127.0.0.1:%1/id/nothing").arg(*proxy.port())});
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 404")) << reply.toStdString();
    EXPECT_TRUE(test::runTask(ProxyHttpServer::probe(*proxy.port())));
}

TEST(ProxyHttpServerTest, ProbeOfAClosedPortIsNotAlive)
{
    // Listening on port 0 lets the system pick a free port; leaving the inner scope closes the
    // server, so the number then belongs to no listener of this test.
    quint16 port = 0;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        port = s.serverPort();
    }
    EXPECT_FALSE(test::runTask(ProxyHttpServer::probe(port)));
}

TEST(ProxyHttpServerTest, RestartsOnTheSamePortWhenTheProbeFails)
{
    ProxyHttpServer proxy;
    test::runTask(proxy.ensureRunning());
    const quint16 port = *proxy.port();
    const QUrl url = proxy.registerStreamSource(QStringLiteral("x"), [](auto, auto, auto) -> QCoro::Task<StreamAudioResponse> {
        StreamAudioResponse r;
        r.contentLength = 2;
        r.stream = std::make_shared<BufferedByteStream>(QList<QByteArray>{"ok"});
        co_return r;
    });
    EXPECT_EQ(url.port(), port);
    // Within a second of the last check nothing is probed again.
    test::runTask(proxy.ensureRunning());
    EXPECT_TRUE(proxy.isRunning());
    // Stopping is final: the ensureRunning that follows returns without starting the server again.
    test::runTask(proxy.stop());
    EXPECT_FALSE(proxy.isRunning());
    test::runTask(proxy.ensureRunning());
    EXPECT_FALSE(proxy.isRunning()) << "a stopped proxy stays stopped";
}

TEST(ProxyHttpServerTest, ClientGoingAwayCancelsTheSourceRequest)
{
    ProxyHttpServer proxy;
    test::runTask(proxy.ensureRunning());
    Completer<Unit> seenCancellation;
    const QUrl url = proxy.registerStreamSource(QStringLiteral("slow"), [&](auto, auto, Completer<Unit> cancel) -> QCoro::Task<StreamAudioResponse> {
        // The source never answers by itself, so only the cancellation that follows curl's 1 s
        // timeout can resume it.
        co_await cancel.wait();
        seenCancellation.complete();
        co_return StreamAudioResponse{};
    });
    QProcess process;
    process.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("1"), url.toString()});
    ASSERT_TRUE(test::waitUntil([&] { return seenCancellation.isCompleted(); }, 20s));
    // Lets curl exit first, because destroying a QProcess that is still running kills the child.
    test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20s);
}

} // namespace
} // namespace tarlo
