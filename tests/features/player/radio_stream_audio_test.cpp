#include "audio/mpv_test_fixture.h"
#include "playback_engine_fixture.h"
#include "libmpv_engine_teardown.h"

#include "audio/player/audio_player.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <cmath>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// An endless radio station on 127.0.0.1: a WAV head that claims a very long
// file, then a 440 Hz tone sent in real time. `stall` leaves every open
// stream silent without closing it; new listeners are served again.
class LoopbackRadioStation : public QObject {
public:
    LoopbackRadioStation()
    {
        connect(&server_, &QTcpServer::newConnection, this, &LoopbackRadioStation::accept);
        server_.listen(QHostAddress::LocalHost, 0);
        const int rate = 8000;
        tone_.resize(rate * 2);
        for (int i = 0; i < rate; ++i) {
            const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
            qToLittleEndian(v, tone_.data() + 2 * i);
        }
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/listen/tone/radio.wav").arg(server_.serverPort()); }
    void stall() { ++epoch_; }
    // The station goes off the air: open streams end; new connections are
    // held without an answer until cutHeld().
    void goDown()
    {
        ++epoch_;
        down_ = true;
        for (const QPointer<QTcpSocket>& socket : std::as_const(served_)) {
            if (socket) {
                socket->abort();
            }
        }
    }
    // From now on every connection is cut at once, held ones too, so that
    // nothing is left waiting on the station when the test ends.
    void cutEverything()
    {
        cutAll_ = true;
        cutHeld();
    }
    void cutHeld()
    {
        for (const QPointer<QTcpSocket>& socket : std::as_const(held_)) {
            if (socket) {
                socket->abort();
            }
        }
        held_.clear();
    }
    int listeners = 0;
    int refused = 0;

private:
    static QByteArray wavHead()
    {
        QByteArray h(44, '\0');
        auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, h.data() + at); };
        auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, h.data() + at); };
        h.replace(0, 4, "RIFF");
        put32(4, 0x7FFFFFF0);
        h.replace(8, 8, "WAVEfmt ");
        put32(16, 16);
        put16(20, 1);
        put16(22, 1);
        put32(24, 8000);
        put32(28, 16000);
        put16(32, 2);
        put16(34, 16);
        h.replace(36, 4, "data");
        put32(40, 0x7FFFFFCC);
        return h;
    }
    void accept()
    {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            if (cutAll_) {
                socket->abort();
                continue;
            }
            if (down_) {
                ++refused;
                held_ << socket;
                continue;
            }
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                if (head->contains("\r\n\r\n")) {
                    socket->readAll();
                    return;
                }
                head->append(socket->readAll());
                if (head->contains("\r\n\r\n")) {
                    serve(socket);
                }
            });
        }
    }
    void serve(QTcpSocket* socket)
    {
        ++listeners;
        served_ << socket;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nConnection: close\r\n\r\n");
        socket->write(wavHead());
        // Two seconds ahead, then a tenth of a second every 100 ms.
        socket->write(tone_);
        socket->write(tone_);
        const int epoch = epoch_;
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket, epoch] {
            if (epoch == epoch_) {
                socket->write(tone_.left(1600));
            }
        });
        timer->start(100);
    }

    QTcpServer server_;
    QByteArray tone_;
    int epoch_ = 0;
    bool down_ = false;
    bool cutAll_ = false;
    QList<QPointer<QTcpSocket>> served_;
    QList<QPointer<QTcpSocket>> held_;
};

class RadioStreamAudioTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        AudioPlayer::resetFirstPlayerMarkerForTests();
    }
    void TearDown() override
    {
        station_.cutEverything();
        disposeLibmpvEngine(handler_, backend_);
        PlaybackEngineTest::TearDown();
    }

    // The engine on libmpv decks, online.
    void startOnLibmpv()
    {
        auto in = inputs();
        in.clock = std::make_shared<SystemPlaybackClock>();
        in.deckFactory = audioPlayerDeckFactory(&backend_);
        in.mpvBackend = true;
        in.checkDeviceConnection = []() -> QCoro::Task<bool> { co_return true; };
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready(), kLong);
    }

    MpvAudioBackend backend_;
    LoopbackRadioStation station_;
};

TEST_F(RadioStreamAudioTest, AStationPlaysAndAFrozenStreamIsReconnected)
{
    startOnLibmpv();

    runTask(handler_->playRadioStation(std::nullopt, QStringLiteral("tone"), QStringLiteral("Tone FM"), station_.url()),
            kLong);
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck()->playing() && handler_->mainDeck()->position() > 2s; },
                          kLong))
        << "the station plays";
    EXPECT_EQ(handler_->playbackSnapshot().radioStation->stationName, QStringLiteral("Tone FM"));
    EXPECT_TRUE(handler_->playbackSnapshot().queueSongIds.isEmpty());
    EXPECT_EQ(station_.listeners, 1);

    // The stream goes silent without closing: after 12 s without progress
    // the engine connects again and the station plays on.
    station_.stall();
    ASSERT_TRUE(waitUntil([&] { return station_.listeners >= 2; }, 40s)) << "a reconnect";
    ASSERT_TRUE(waitUntil([&] { return !TarloAudioHandlerTestAccess::recovery(*handler_).pendingRadioRecovery() && handler_->mainDeck()->playing()
                                       && handler_->mainDeck()->position() > 1s; },
                          kLong))
        << "playing again";
    EXPECT_TRUE(handler_->playbackSnapshot().radioStation.has_value());

    runTask(handler_->stopRadio(), kLong);
    EXPECT_FALSE(handler_->playbackSnapshot().radioStation.has_value());
    EXPECT_FALSE(handler_->mainDeck()->playing());
}

// The station goes off the air while it plays: the engine reconnects with
// the station shown as buffering. The player bar's Stop Radio (stop) while a
// reconnect waits for the stream ends the reconnecting: the failure of that
// cut-off attempt starts no new one.
TEST_F(RadioStreamAudioTest, StopWhileAStationReconnectsEndsTheReconnecting)
{
    startOnLibmpv();
    runTask(handler_->playRadioStation(std::nullopt, QStringLiteral("tone"), QStringLiteral("Tone FM"), station_.url()),
            kLong);
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck()->playing() && handler_->mainDeck()->position() > 1s; },
                          kLong));

    station_.goDown();
    ASSERT_TRUE(waitUntil([&] { return station_.refused >= 1 && TarloAudioHandlerTestAccess::recovery(*handler_).pendingRadioRecovery().has_value(); }, kLong))
        << "a reconnect waits for the station";
    EXPECT_EQ(handler_->playbackSnapshot().processingState, ProcessingState::buffering);

    // The attempt's connection fails once Stop has begun.
    QCoro::Task<void> stopping = handler_->stop();
    station_.cutHeld();
    runTask(std::move(stopping), kLong);
    ASSERT_TRUE(waitUntil([&] {
        const auto s = handler_->playbackSnapshot();
        return !TarloAudioHandlerTestAccess::recovery(*handler_).pendingRadioRecovery() && !TarloAudioHandlerTestAccess::recovery(*handler_).radioAttemptRunning() && TarloAudioHandlerTestAccess::mainLane(*handler_).isIdle()
            && !s.playing && s.processingState != ProcessingState::buffering && !handler_->mainDeck()->playing();
    }, kLong)) << "pending " << TarloAudioHandlerTestAccess::recovery(*handler_).pendingRadioRecovery().has_value() << ", attempt "
               << TarloAudioHandlerTestAccess::recovery(*handler_).radioAttemptRunning() << ", state " << int(handler_->playbackSnapshot().processingState);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::networkRetryArmed(*handler_)) << "no retry is waiting";
    EXPECT_TRUE(handler_->playbackSnapshot().radioStation.has_value()) << "stop keeps the station";
}

// A reconnect whose connection is held without an answer overruns the
// source limit: the decks are rebuilt and the old one, still inside its load,
// is retired. The engine then goes; the old deck outlives it until its own
// work ends once the station lets go, and only then goes itself.
TEST_F(RadioStreamAudioTest, AnEngineDisposedAfterAReconnectTimeoutLeavesTheHungDeckToFinish)
{
    startOnLibmpv();
    runTask(handler_->playRadioStation(std::nullopt, QStringLiteral("tone"), QStringLiteral("Tone FM"), station_.url()),
            kLong);
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck()->playing() && handler_->mainDeck()->position() > 1s; },
                          kLong));
    // Short limits so the held reconnect times out soon.
    auto& limits = TarloAudioHandlerTestAccess::timeouts(*handler_);
    limits.playerOperation = 1500ms;
    limits.deckDisposal = 200ms;
    const QPointer<PlaybackDeck> hung(handler_->mainDeck());

    station_.goDown();
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck() != hung.data(); }, kLong))
        << "the source timeout rebuilds the decks";
    EXPECT_EQ(station_.refused, 1) << "the attempt was held by the station";
    ASSERT_TRUE(hung) << "the old deck is still busy in its load";

    runTask(handler_->dispose(), kLong);
    handler_.reset();
    ASSERT_TRUE(hung) << "a deck whose work still waits is not destroyed with the engine";

    station_.cutEverything();
    EXPECT_TRUE(waitUntil([&] { return hung.isNull(); }, kLong)) << "the old deck goes once its work has ended";
}

// A refused address on 127.0.0.1.
QString refusedStationUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/listen/dead/radio.mp3").arg(port);
}

// A station that cannot be reached fails its start: radio mode ends and the
// failure is reported, instead of the station shown live while it retries.
TEST_F(RadioStreamAudioTest, AStationThatCannotConnectFailsItsStart)
{
    startOnLibmpv();
    QSignalSpy failed(handler_.get(), &TarloPlaybackHandler::radioStreamFailed);

    EXPECT_THROW(runTask(handler_->playRadioStation(std::nullopt, QStringLiteral("dead"), QStringLiteral("Dead FM"),
                                                    refusedStationUrl()),
                         kLong),
                 RadioPlaybackUnavailableException);
    ASSERT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::mainLane(*handler_).isIdle(); }, kLong));
    EXPECT_EQ(failed.count(), 1) << "the screens are told";
    const auto snapshot = handler_->playbackSnapshot();
    EXPECT_FALSE(snapshot.radioStation.has_value());
    EXPECT_FALSE(snapshot.isLoading);
    EXPECT_NE(snapshot.processingState, ProcessingState::buffering);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(*handler_).pendingRadioRecovery().has_value());
}

// The same dead station chosen while a queue plays: its start fails as well,
// and the queue comes back, instead of the station shown live while it
// reconnects to a stream that never played.
TEST_F(RadioStreamAudioTest, AStationThatCannotConnectFailsItsStartWhileAQueuePlays)
{
    GeneratedAudio audio;
    const QString file = audio.make(QStringLiteral("tone.flac"), 20.0, {QStringLiteral("sine"), QStringLiteral("440")});
    ASSERT_FALSE(file.isEmpty());
    resolver_.streamBase = QUrl::fromLocalFile(file);
    startOnLibmpv();
    const auto ids = addSongs(3);
    runTask(handler_->replaceQueue(ids, {.startIndex = 0}), kLong);
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck()->playing() && handler_->mainDeck()->position() > 300ms; },
                          kLong))
        << "the queue plays";
    QSignalSpy failed(handler_.get(), &TarloPlaybackHandler::radioStreamFailed);

    EXPECT_THROW(runTask(handler_->playRadioStation(std::nullopt, QStringLiteral("dead"), QStringLiteral("Dead FM"),
                                                    refusedStationUrl()),
                         kLong),
                 RadioPlaybackUnavailableException);
    ASSERT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::mainLane(*handler_).isIdle() && !handler_->playbackSnapshot().isLoading; },
                          kLong));
    EXPECT_EQ(failed.count(), 1) << "the screens are told";
    const auto snapshot = handler_->playbackSnapshot();
    EXPECT_FALSE(snapshot.radioStation.has_value());
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(*handler_).pendingRadioRecovery().has_value());
    EXPECT_EQ(snapshot.queueSongIds, ids) << "the queue is back";
}

} // namespace
} // namespace tarlo
