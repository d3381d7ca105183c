/*
 * Plays generated audio through libmpv from a small HTTP server on the loopback address and checks
 * how the engine copes with streams that fall silent, are refused or cannot start at an offset.
 * The fixture serves a 60 s sine wave as the body of each stream and points the resolver at the
 * server's URLs; the tests change the server's state while a song plays. The server shares the
 * test's event loop, so requests are answered only while a wait runs it. Time is real here, so
 * delays are checked against ranges. The engine has to end before the backend's players, and those
 * before the server.
 */
#include "audio/mpv_test_fixture.h"
#include "playback_engine_fixture.h"

#include "audio/player/audio_player.h"
#include "features/player/data/seek_preview_request.h"

#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// An HTTP stream of one file on 127.0.0.1, paced a little above real time so
// that the deck never holds much ahead. `freeze` acts as a server that went
// away mid-song: open streams stop delivering and nothing new connects.
class PacedStreamServer : public QObject {
public:
    PacedStreamServer(QByteArray body, qint64 bytesPerSecond)
        : body_(std::move(body))
        , rate_(bytesPerSecond)
    {
        connect(&server_, &QTcpServer::newConnection, this, &PacedStreamServer::accept);
        server_.listen(QHostAddress::LocalHost, 0);
        // The system picks a free port, which is stored because serverPort() no longer reports it
        // once the server is closed, while resume and url still need it.
        port_ = server_.serverPort();
    }
    QUrl url(const QString& id) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/rest/stream.view?id=%2&u=tester&p=s3cret").arg(port_).arg(id));
    }
    // Closing the listener leaves accepted sockets connected, so the epoch has to change as well
    // to silence them. The client sees a stream that stays open without data, not one that ended.
    void freeze()
    {
        // Streams open now never deliver again, as with a server that died.
        ++epoch_;
        server_.close();
    }
    // The same port keeps URLs handed out earlier valid. Streams from before the freeze stay
    // silent, as the epoch is not put back; a player has to make a new request.
    void resume() { server_.listen(QHostAddress::LocalHost, port_); }
    quint16 port() const { return port_; }
    int requests = 0;
    // Songs whose stream the server refuses (503).
    QSet<QString> broken;
    // Requests for a stream at an offset ("timeOffset") are answered 500.
    bool refuseOffsets = false;
    // How long such a refusal takes (a server that tries first).
    std::chrono::milliseconds offsetAnswerDelay{0};
    int offsetRequests = 0;
    QStringList asked;

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting sockets, so the queue is emptied
        // until it returns null.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            // A request head can arrive in pieces, so each connection gathers its own until the
            // blank line. After that further data is ignored, and a connection is answered once.
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                if (head->endsWith("\r\n\r\n") || head->contains("\r\n\r\n")) {
                    return;
                }
                head->append(socket->readAll());
                if (head->contains("\r\n\r\n")) {
                    answer(socket, *head);
                }
            });
        }
    }
    void answer(QTcpSocket* socket, const QByteArray& head)
    {
        ++requests;
        const QByteArray target = head.left(head.indexOf("\r\n"));
        // For the request line GET /rest/stream.view?id=s0&u=tester HTTP/1.1 the second word is
        // the path with its query, and the id read from it is s0.
        const QString id = QUrlQuery(QUrl(QString::fromUtf8(target.split(' ').value(1))).query())
                               .queryItemValue(QStringLiteral("id"));
        asked << id;
        if (refuseOffsets && target.contains("timeOffset=")) {
            ++offsetRequests;
            const QPointer<QTcpSocket> guard(socket);
            auto refuse = [guard] {
                if (guard) {
                    guard->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    guard->disconnectFromHost();
                }
            };
            if (offsetAnswerDelay.count() > 0) {
                QTimer::singleShot(offsetAnswerDelay, socket, refuse);
            } else {
                refuse();
            }
            return;
        }
        if (broken.contains(id)) {
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        qint64 start = 0;
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith("range: bytes=")) {
                // The prefix is 13 characters long: Range: bytes=480000- leaves 480000-, and the
                // part before the dash is the start. Without such a header, or with nothing before
                // the dash, the start is 0 and the whole body is sent.
                start = line.mid(13).split('-').value(0).trimmed().toLongLong();
            }
        }
        start = std::clamp<qint64>(start, 0, body_.size());
        QByteArray reply = start > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        reply += "Content-Type: audio/wav\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
        reply += "Content-Length: " + QByteArray::number(body_.size() - start) + "\r\n";
        if (start > 0) {
            reply += "Content-Range: bytes " + QByteArray::number(start) + "-" + QByteArray::number(body_.size() - 1)
                + "/" + QByteArray::number(body_.size()) + "\r\n";
        }
        reply += "\r\n";
        socket->write(reply);
        auto offset = std::make_shared<qint64>(start);
        auto* timer = new QTimer(socket);
        // The timer fires every 50 ms, 20 times a second, so this much on each tick adds up to the
        // rate: 120000 bytes a second are sent as 6000 a tick.
        const qint64 chunk = rate_ / 20;
        // A head start, then paced.
        const qint64 burst = std::min<qint64>(rate_ * 2, body_.size() - start);
        // Two seconds' worth of the rate, or what is left if less; at 1.25 times the speed of play
        // that is 2.5 s of audio.
        socket->write(body_.mid(start, burst));
        *offset += burst;
        const int epoch = epoch_;
        connect(timer, &QTimer::timeout, socket, [this, socket, offset, chunk, timer, epoch] {
            // A stream begun before the last freeze leaves its socket open and sends nothing. Its
            // copy of the epoch, taken at the start, can never match again.
            if (epoch != epoch_) {
                return;
            }
            if (*offset >= body_.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            // Near the end mid() returns fewer bytes than asked while the offset still grows by a
            // full chunk, which is why the check above accepts an offset beyond the size.
            socket->write(body_.mid(*offset, chunk));
            *offset += chunk;
        });
        timer->start(50);
    }

    QTcpServer server_;
    QByteArray body_;
    qint64 rate_;
    quint16 port_ = 0;
    int epoch_ = 0;
};

class StreamRecoveryAudioTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        AudioPlayer::resetFirstPlayerMarkerForTests();
        const QString wav = audio_.make(QStringLiteral("long.wav"), 60.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(wav.isEmpty());
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The size divided by 60 is the file's bytes per second, in whole numbers: 5760044 bytes
        // would give 96000, and times 5 / 4 a rate of 120000.
        const QByteArray body = file.readAll();
        // 1.25 x the file's own byte rate.
        server_ = std::make_unique<PacedStreamServer>(body, body.size() / 60 * 5 / 4);
        resolver_.streamBase = server_->url(QStringLiteral("x"));
        resolver_.streamFor = [this](const QString& id) { return server_->url(id); };
    }
    void TearDown() override
    {
        if (handler_) {
            runTask(handler_->dispose(), kLong);
            handler_.reset();
        }
        if (backend_.playerCount() > 0) {
            runTask(backend_.disposeAllPlayers(), kLong);
        }
        // The output setting is static and would otherwise stay in force for later tests.
        MpvAudioBackend::setTestAudioOutput({});
        server_.reset();
        PlaybackEngineTest::TearDown();
    }

    GeneratedAudio audio_;
    MpvAudioBackend backend_;
    std::unique_ptr<PacedStreamServer> server_;
};

TEST_F(StreamRecoveryAudioTest, AServerThatGoesAwayMidSongIsWaitedForAndThePlayResumesWhereItStopped)
{
    auto in = inputs();
    in.clock = std::make_shared<SystemPlaybackClock>();
    in.deckFactory = audioPlayerDeckFactory(&backend_);
    in.mpvBackend = true;
    QList<qint64> asked;
    QElapsedTimer watch;
    watch.start();
    const quint16 port = server_->port();
    in.reconcileNetwork = [&asked, &watch, port]() -> QCoro::Task<std::optional<NetworkReconciliationAnswer>> {
        asked << watch.elapsed();
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        // The probe can connect although this blocking wait keeps the server's own loop from
        // running, because the system completes connections for a listening port by itself. It
        // sends no request and so does not add to the server's count.
        const bool up = probe.waitForConnected(300);
        co_return NetworkReconciliationAnswer{true, up};
    };
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready(), kLong);
    const auto ids = addSongs(2);
    runTask(handler_->replaceQueue(ids, {}), kLong);
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck()->position() > 4s; }, kLong)) << "the stream plays";

    server_->freeze();
    // The deck drains what it holds, buffers, and after 12 s without
    // progress the engine asks whether the server is there.
    ASSERT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::recovery(*handler_).pendingRecovery().has_value(); }, 60s));
    // Copied now, as the pending recovery is gone once the server is back.
    const Micros stoppedAt = *TarloAudioHandlerTestAccess::recovery(*handler_).pendingRecovery()->position;
    EXPECT_EQ(handler_->playbackSnapshot().processingState, ProcessingState::buffering);
    ASSERT_TRUE(waitUntil([&] { return asked.size() >= 3; }, 30s)) << "retries after 3 and 6 s";
    // Timers never fire early, but a busy machine runs them late.
    const auto expectRetryAfter = [](qint64 elapsedMs, qint64 expectedMs) {
        EXPECT_GE(elapsedMs, expectedMs - 400);
        EXPECT_LE(elapsedMs, expectedMs + 2500);
    };
    expectRetryAfter(asked[1] - asked[0], 3000);
    expectRetryAfter(asked[2] - asked[1], 6000);

    server_->resume();
    ASSERT_TRUE(waitUntil([&] { return !TarloAudioHandlerTestAccess::recovery(*handler_).pendingRecovery().has_value(); }, 30s));
    SCOPED_TRACE("the next retry after 12 s finds it");
    // The server came back right after the third question, so the fourth should find it. A fifth
    // one would put the last time well beyond 12 s and fail here.
    expectRetryAfter(asked.last() - asked[2], 12000);
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck()->playing() && handler_->mainDeck()->position() > stoppedAt + 500ms; },
                          kLong))
        << "playback goes on from where it stopped";
    EXPECT_GE(server_->requests, 2) << "the song was rebuilt over a new request";
    EXPECT_LT(handler_->mainDeck()->position(), stoppedAt + 10s);
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[0]);
}

// Five songs are queued: the first plays, the next three are refused, and the last one would play.
// That the last does not become current is what shows that the engine stopped by itself after two
// skips.
TEST_F(StreamRecoveryAudioTest, ThreeUnplayableSongsAreSkippedTwiceThenStoppedQuietly)
{
    auto in = inputs();
    in.clock = std::make_shared<SystemPlaybackClock>();
    in.deckFactory = audioPlayerDeckFactory(&backend_);
    in.mpvBackend = true;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready(), kLong);
    const auto ids = addSongs(5);
    server_->broken = {ids[1], ids[2], ids[3]};
    runTask(handler_->replaceQueue(ids, {}), kLong);
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck()->position() > 1s; }, kLong)) << "the first song plays";

    // The next three streams are refused: each is rebuilt once, the first
    // two are skipped and the third stops where it is.
    runTask(handler_->skipToNext(), kLong);
    // No single one of these proves the end: the skip count, for one, reaches 2 before the third
    // refused song has been tried.
    ASSERT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::recovery(*handler_).isIdleAfterFailure() && TarloAudioHandlerTestAccess::mainLane(*handler_).isIdle()
                                       && TarloAudioHandlerTestAccess::loading(*handler_).consecutiveSkipCount() == 2 && !handler_->playbackSnapshot().isLoading; },
                          60s))
        << "skip, skip, quiet stop: idle after failure " << TarloAudioHandlerTestAccess::recovery(*handler_).isIdleAfterFailure() << ", skips "
        << TarloAudioHandlerTestAccess::loading(*handler_).consecutiveSkipCount();
    // The event loop keeps running for 3 s more, so that a late third skip would have the chance
    // to show.
    QDeadlineTimer grace(3s);
    while (!grace.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(TarloAudioHandlerTestAccess::loading(*handler_).consecutiveSkipCount(), 2);
    EXPECT_FALSE(handler_->mainDeck()->playing());
    EXPECT_EQ(handler_->mainDeck()->processingState(), ProcessingState::idle);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(*handler_).songIds(), ids) << "the queue stays whole";
    const auto snapshot = handler_->playbackSnapshot();
    EXPECT_EQ(snapshot.queueSongIds, ids);
    EXPECT_EQ(snapshot.currentSongId, ids[3]) << "the stop leaves the third failed song current";
    EXPECT_EQ(snapshot.currentIndex, 3);
    // The song after the third failure never becomes current (above); libmpv
    // itself may open the next entry of its playlist in the moment between a
    // failed open and the release of that player, so its request is not checked.
    EXPECT_FALSE(server_->asked.isEmpty());
    for (const QString& bad : {ids[1], ids[2], ids[3]}) {
        EXPECT_TRUE(server_->asked.contains(bad)) << bad.toStdString();
    }
}

// The server cannot restart a transcoded stream at an offset: the seek
// preview fails and is not used, the offset restart fails, and the seek
// lands in the song that plays instead of skipping it.
TEST_F(StreamRecoveryAudioTest, ASeekTheServerCannotStartAtAnOffsetStaysInTheSong)
{
    const struct {
        const char* name;
        // Whether the preview has failed before the seek, or fails after
        // the seek took it over.
        bool failsFirst;
    } cases[] = {{"the preview failed before the seek", true}, {"the preview fails after the take-over", false}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resolver_.transcodeOffsets = true;
        resolver_.offsetsInQuery = true;
        resolver_.streamMetadata.transcodingApplied = true;
        server_->refuseOffsets = true;
        // Without delay the preview has failed by the time of the seek; 1500 ms keep it open long
        // enough for the seek to take it over.
        server_->offsetAnswerDelay = c.failsFirst ? 0ms : 1500ms;
        server_->offsetRequests = 0;
        auto in = inputs();
        in.clock = std::make_shared<SystemPlaybackClock>();
        in.deckFactory = audioPlayerDeckFactory(&backend_);
        in.mpvBackend = true;
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready(), kLong);
        // The round number keeps the ids of both rounds apart: o0s0 and o0s1, then o1s0 and o1s1.
        const auto ids = addSongs(2, QStringLiteral("o%1s").arg(round++));
        runTask(handler_->replaceQueue(ids, {}), kLong);
        ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck()->position() > 1s; }, kLong)) << "the first song plays";

        runTask(handler_->previewSeek(Micros(40'000'000)), kLong);
        ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(*handler_).seekPreview() && TarloAudioHandlerTestAccess::seek(*handler_).seekPreview()->request);
        const auto preview = TarloAudioHandlerTestAccess::seek(*handler_).seekPreview()->request;
        if (c.failsFirst) {
            ASSERT_TRUE(waitUntil([&] { return preview->failed(); }, kLong));
        }
        // The target lies 0.5 s past the preview at 40 s, near enough to adopt it while its
        // request is alive. A failed preview is turned down for the same target.
        EXPECT_EQ(TarloAudioHandlerTestAccess::seek(*handler_).canAdoptSeekPreview(Micros(40'500'000), false), !c.failsFirst);

        runTask(handler_->seek(Micros(40'500'000)), 60s);
        ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(*handler_).latestSeek());
        EXPECT_EQ(TarloAudioHandlerTestAccess::seek(*handler_).latestSeek()->outcome, QStringLiteral("completed"));
        EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[0]) << "skipped to the next song";
        EXPECT_GE(handler_->mainDeck()->position(), 40s);
        EXPECT_LT(handler_->mainDeck()->position(), 50s);
        // One request comes from the preview and one from the restart; the count was set to zero
        // for this round.
        EXPECT_GE(server_->offsetRequests, 2) << "the server is asked again after the failed preview";
        EXPECT_TRUE(preview->failed() || preview->cancelled());
        runTask(handler_->dispose(), kLong);
        handler_.reset();
    }
}
} // namespace
} // namespace tarlo
