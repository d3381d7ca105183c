/*
 * Downloads seek previews from a loopback HTTP server and checks what a reader gets: the bytes in
 * order, the buffering before anyone reads, and the text of failures. openResponse() is awaited
 * through runTask, collect() wires the resulting stream to a Collected, and waitUntil waits for
 * the state a test expects. Where a limit of many seconds has to pass, a FakePlaybackClock handed
 * to the request is advanced instead.
 */
#include "features/player/data/seek_preview_request.h"
#include "support/fake_playback_clock.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// Stream addresses carry the credentials in their query.
QUrl streamUrl(const QUrl& base, const QString& path = QStringLiteral("/rest/stream"))
{
    QUrl url = base;
    url.setPath(path);
    // The first test searches error texts for these values; changing one here but not there leaves
    // that search looking for nothing.
    url.setQuery(QStringLiteral("u=alice&t=token123&s=salt456&p=secret789&id=s1"));
    return url;
}

QString errorOf(const std::function<void()>& run)
{
    try {
        // An exception of another type passes through and fails the calling test. A run that
        // succeeds yields a text that equals none of the expected messages, so a missing failure
        // shows up in the comparison.
        run();
    } catch (const SeekPreviewException& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

struct Collected {
    QByteArray bytes;
    bool done = false;
    std::optional<QString> error;
};

std::shared_ptr<Collected> collect(const StreamAudioResponse& response)
{
    // The handlers share ownership of the result, so it stays valid for as long as the stream can
    // still emit.
    auto out = std::make_shared<Collected>();
    QObject::connect(response.stream.get(), &AudioByteStream::data, [out](const QByteArray& c) { out->bytes += c; });
    QObject::connect(response.stream.get(), &AudioByteStream::done, [out] { out->done = true; });
    QObject::connect(response.stream.get(), &AudioByteStream::failed, [out](const QString& e) { out->error = e; });
    // Listening starts after the three connections; anything emitted before them would be lost.
    response.stream->listen();
    return out;
}

QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) {
        // The values repeat after 251 bytes (i = 35 gives 245, i = 36 gives 252 % 251 = 1). That
        // period does not divide a power of two, so neighbouring blocks of such a size that are
        // swapped or repeated change the result.
        b[i] = char(i * 7 % 251);
    }
    return b;
}

TEST(SeekPreviewRequestTest, FailuresNameTheirCauseAndNeverTheUrl)
{
    // The handler reads both through references, so one server answers for all cases; they have to
    // be set before the case's request is created.
    int status = 404;
    int delay = 0;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.status = status;
        r.body = "x";
        r.delayMs = delay;
        return r;
    });
    // A 206 fails like a 404, although it is a success code in HTTP. The third case answers after
    // 2000 ms against a connect limit of 300 ms, and the fourth aims at a closed port.
    const struct {
        int status;
        int delay;
        bool refused;
        QString expected;
    } cases[] = {
        {404, 0, false, QStringLiteral("Seek preview HTTP 404")},
        {206, 0, false, QStringLiteral("Seek preview HTTP 206")},
        {200, 2000, false, QStringLiteral("Seek preview connect timed out")},
        {200, 0, true, QStringLiteral("Seek preview failed: ConnectionRefusedError")},
    };
    for (const auto& c : cases) {
        status = c.status;
        delay = c.delay;
        QUrl base = server.baseUrl();
        if (c.refused) {
            base.setPort(LoopbackHttpServer::closedPort());
        }
        SeekPreviewRequest request(streamUrl(base), {.connect = 300ms, .inactivity = 5s});
        const QString message = errorOf([&] { runTask(request.openResponse(), 10s); });
        EXPECT_EQ(message, c.expected);
        for (const char* secret : {"secret789", "token123", "salt456", "alice", "127.0.0.1"}) {
            EXPECT_FALSE(message.contains(QLatin1String(secret))) << message.toStdString();
        }
    }
}

TEST(SeekPreviewRequestTest, SilenceInTheBodyEndsTheRequest)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = pattern(1000);
        // 1000 of 100000 announced bytes arrive and the connection stays open, so neither an end
        // nor a disconnect can finish the body; that leaves the inactivity limit.
        r.announcedLength = 100000;
        r.holdOpen = true;
        return r;
    });
    SeekPreviewRequest request(streamUrl(server.baseUrl()), {.connect = 2s, .inactivity = 300ms});
    const auto response = runTask(request.openResponse(), 10s);
    const auto got = collect(response);
    ASSERT_TRUE(waitUntil([&] { return got->error.has_value(); }, 5s));
    EXPECT_EQ(*got->error, QStringLiteral("Seek preview timed out"));
}

// A body held back on purpose (the buffer is full before anyone consumes it,
// or the player pauses its reading) is not silence of the server: held past
// the inactivity limit, the preview still delivers every byte.
TEST(SeekPreviewRequestTest, ABodyHeldBackOutlastsTheInactivityLimit)
{
    const QByteArray body = pattern(3 * 1024 * 1024);
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = body;
        return r;
    });
    enum class Hold { fullBuffer, pausedConsumer };
    for (const Hold hold : {Hold::fullBuffer, Hold::pausedConsumer}) {
        SCOPED_TRACE(int(hold));
        auto clock = std::make_shared<FakePlaybackClock>();
        SeekPreviewRequest request(streamUrl(server.baseUrl()), {.connect = 10s, .inactivity = 15s}, clock);
        std::shared_ptr<Collected> got;
        StreamAudioResponse response;
        if (hold == Hold::fullBuffer) {
            ASSERT_TRUE(waitUntil([&] { return request.readPaused(); }, 10s));
        } else {
            response = runTask(request.openResponse(), 10s);
            got = collect(response);
            ASSERT_TRUE(waitUntil([&] { return !got->bytes.isEmpty(); }, 10s));
            response.stream->pause();
        }
        // 20 s lie beyond both the 15 s inactivity limit and the 10 s connect limit, so a timer
        // left running during the hold would fail the request here.
        clock->advance(20s);
        EXPECT_FALSE(request.failed());
        if (hold == Hold::fullBuffer) {
            response = runTask(request.openResponse(), 10s);
            got = collect(response);
        } else {
            response.stream->resume();
        }
        ASSERT_TRUE(waitUntil([&] { return got->done || got->error; }, 10s));
        EXPECT_FALSE(got->error.has_value()) << got->error.value_or(QString()).toStdString();
        // A plain comparison prints only the size on failure, not 3 MiB of bytes.
        EXPECT_TRUE(got->bytes == body) << got->bytes.size();
    }
}

TEST(SeekPreviewRequestTest, ServerSilenceWhileTheBodyIsReadEndsThePreviewAtTheLimit)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = pattern(1000);
        r.announcedLength = 100000;
        r.holdOpen = true;
        return r;
    });
    auto clock = std::make_shared<FakePlaybackClock>();
    SeekPreviewRequest request(streamUrl(server.baseUrl()), {.connect = 10s, .inactivity = 15s}, clock);
    const auto response = runTask(request.openResponse(), 10s);
    const auto got = collect(response);
    // All that the server sends must have arrived first, because the silence counts from the last
    // bytes.
    ASSERT_TRUE(waitUntil([&] { return got->bytes.size() == 1000; }, 10s));
    clock->advance(14s);
    EXPECT_FALSE(got->error.has_value());
    // 14 s + 2 s = 16 s passes the 15 s limit. The error is checked without waiting, so the
    // timeout has to be delivered while the clock advances.
    clock->advance(2s);
    ASSERT_TRUE(got->error.has_value());
    EXPECT_EQ(*got->error, QStringLiteral("Seek preview timed out"));
}

TEST(SeekPreviewRequestTest, AnUnconsumedPreviewHoldsHalfAMebibyteAndHandsItOverInOrder)
{
    const QByteArray body = pattern(3 * 1024 * 1024);
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = body;
        r.headers << qMakePair(QByteArray("Content-Type"), QByteArray("audio/mpeg; charset=binary"));
        return r;
    });
    SeekPreviewRequest request(streamUrl(server.baseUrl()));
    ASSERT_TRUE(waitUntil([&] { return request.readPaused(); }, 10s));
    // Real time for more data to come in: a pause that did not hold would push the count past the
    // limit.
    QTest::qWait(300);
    EXPECT_EQ(request.bufferedBytes(), kSeekPreviewBufferLimit);
    const auto response = runTask(request.openResponse(), 10s);
    EXPECT_EQ(response.contentType, QStringLiteral("audio/mpeg"));
    EXPECT_EQ(response.contentLength, body.size());
    EXPECT_FALSE(response.rangeRequestsSupported);
    const auto got = collect(response);
    ASSERT_TRUE(waitUntil([&] { return got->done; }, 10s));
    EXPECT_EQ(got->bytes.size(), body.size());
    EXPECT_TRUE(got->bytes == body);
    // A request gives out its response once; a second opening fails instead of handing over an
    // empty body.
    EXPECT_EQ(errorOf([&] { runTask(request.openResponse(), 5s); }), QStringLiteral("Seek preview already consumed"));
}

TEST(SeekPreviewRequestTest, ACancelBeforeConsumptionFailsTheResponse)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = pattern(1000);
        return r;
    });
    SeekPreviewRequest request(streamUrl(server.baseUrl()));
    ASSERT_TRUE(waitUntil([&] { return request.finished(); }, 5s));
    // The body is complete and buffered by now, and the cancel still wins: openResponse() fails
    // rather than serve the leftover bytes.
    request.cancel();
    EXPECT_EQ(errorOf([&] { runTask(request.openResponse(), 5s); }), QStringLiteral("Seek preview cancelled"));
}

TEST(SeekPreviewRequestTest, TheSourceFetchesAgainWhenThePlayerReopensIt)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = pattern(5000);
        return r;
    });
    auto first = std::make_shared<SeekPreviewRequest>(streamUrl(server.baseUrl()));
    SeekPreviewAudioSource source(first, Micros(30'000'000), QVariant());
    EXPECT_EQ(source.positionOffset, Micros(30'000'000));
    for (int open = 0; open < 2; ++open) {
        const auto response = runTask(source.request(std::nullopt, std::nullopt, Completer<Unit>()), 10s);
        const auto got = collect(response);
        ASSERT_TRUE(waitUntil([&] { return got->done; }, 5s));
        EXPECT_EQ(got->bytes, pattern(5000));
    }
    // The first opening uses the request passed in and the second makes its own, so two openings
    // cost two downloads. Three would mean the first had been wasted.
    EXPECT_EQ(server.requests().size(), 2);
    source.dispose();
    EXPECT_EQ(errorOf([&] { runTask(source.request(std::nullopt, std::nullopt, Completer<Unit>()), 5s); }),
              QStringLiteral("Seek preview source disposed"));
}

} // namespace
} // namespace tarlo
