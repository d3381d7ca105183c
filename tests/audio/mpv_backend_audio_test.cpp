#include "mpv_test_fixture.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include "audio/mpv_backend/libmpv_player.h"
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "audio/mpv_backend/mpv_audio_player.h"
#include "audio/player_interface/audio_errors.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <cmath>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

using namespace tarlo::test;

TEST_F(MpvBackendTest, ThreeFileLoadGoesReadyAdvancesAndCompletes)
{
    const QStringList files = {audio_.make(QStringLiteral("a.wav"), 1.0, {QStringLiteral("sine"), QStringLiteral("440")}),
                               audio_.make(QStringLiteral("b.flac"), 1.0, {QStringLiteral("whitenoise")}),
                               audio_.make(QStringLiteral("c.mp3"), 1.0, {QStringLiteral("sine"), QStringLiteral("880")})};
    ASSERT_FALSE(files.contains(QString()));
    auto* player = create();
    QList<AudioSourceMessage> children;
    for (const QString& f : files) {
        children << progressive(test::fileUri(f));
    }
    const LoadResponse response = test::runTask(player->load(LoadRequest{playlistOf(children), std::nullopt, 0}), kLong);
    ASSERT_TRUE(response.duration.has_value());
    EXPECT_NEAR(double(response.duration->count()) / 1e6, 1.0, 0.1);
    EXPECT_EQ(events_.first().processingState, ProcessingStateMessage::loading);
    EXPECT_TRUE(sawState(ProcessingStateMessage::ready));

    test::runTask(player->play(), kLong);
    ASSERT_TRUE(test::waitUntil([&] { return !events_.isEmpty() && events_.last().updatePosition > 300ms; }, kLong));
    ASSERT_TRUE(test::waitUntil([&] { return player->processingState() == ProcessingStateMessage::completed; }, kLong));
    EXPECT_EQ(events_.last().currentIndex, 2);
    // Earlier ends did not complete the player.
    bool completedBeforeLast = false;
    for (const auto& e : events_) {
        if (e.processingState == ProcessingStateMessage::completed && e.currentIndex != 2) {
            completedBeforeLast = true;
        }
    }
    EXPECT_FALSE(completedBeforeLast);
}

TEST_F(MpvBackendTest, MissingFileGoesIdleWithTheErrorText)
{
    auto* player = create();
    const QString missing = audio_.path(QStringLiteral("missing.flac"));
    try {
        test::runTask(player->load(LoadRequest{playlistOf({progressive(test::fileUri(missing))}), std::nullopt, 0}), kLong);
        FAIL() << "load of a missing file succeeded";
    } catch (const AudioStateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Media source failed to load."));
    }
    EXPECT_EQ(player->processingState(), ProcessingStateMessage::idle);
    ASSERT_FALSE(events_.isEmpty());
    EXPECT_EQ(events_.last().errorCode, 1);
    ASSERT_TRUE(events_.last().errorMessage.has_value());
    EXPECT_TRUE(events_.last().errorMessage->contains(QStringLiteral("missing.flac"))) << events_.last().errorMessage->toStdString();
}

TEST_F(MpvBackendTest, DuplicateAndUnknownPlayerIds)
{
    auto* player = create();
    try {
        test::runTask(backend_.init(InitRequest{player->id(), std::nullopt}), kLong);
        FAIL() << "second init with the same id succeeded";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("error"));
        EXPECT_EQ(e.message(), QStringLiteral("Player %1 already exists!").arg(player->id()));
    }
    EXPECT_EQ(backend_.player(player->id()), player);

    // Two disposals in a row: the second waits for the first; a third fails.
    const QString id = player->id();
    auto first = share(backend_.disposePlayer(DisposePlayerRequest{id}));
    auto second = share(backend_.disposePlayer(DisposePlayerRequest{id}));
    test::runTask(first.wait(), kLong);
    test::runTask(second.wait(), kLong);
    try {
        test::runTask(backend_.disposePlayer(DisposePlayerRequest{id}), kLong);
        FAIL() << "disposing an unknown id succeeded";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Player %1 doesn't exist.").arg(id));
    }
}

TEST_F(MpvBackendTest, ReadinessIsTheFirstIdleSoTheStartIndexIsHonoured)
{
    // A playlist position written before mpv's first idle would be dropped
    // and entry 0 would play.
    const QString a = audio_.make(QStringLiteral("a.wav"), 1.0, {QStringLiteral("sine"), QStringLiteral("440")});
    const QString b = audio_.make(QStringLiteral("b.wav"), 2.0, {QStringLiteral("sine"), QStringLiteral("660")});
    auto* player = create();
    test::runTask(player->load(LoadRequest{playlistOf({progressive(test::fileUri(a)), progressive(test::fileUri(b))}),
                                           std::nullopt, 1}),
                  kLong);
    EXPECT_EQ(player->libmpv()->getPropertyString(QStringLiteral("path")), b);
    EXPECT_EQ(events_.last().currentIndex, 1);
}

TEST_F(MpvBackendTest, SeekWhileOpeningIsAppliedOnceTheFileOpens)
{
    const QString file = audio_.make(QStringLiteral("long.flac"), 60.0, {QStringLiteral("sine"), QStringLiteral("440")});
    auto* player = create();
    auto load = share(player->load(LoadRequest{playlistOf({progressive(test::fileUri(file))}), std::nullopt, 0}));
    auto seek = share(player->seek(SeekRequest{30s, std::nullopt}));
    test::runTask(load.wait(), kLong);
    test::runTask(seek.wait(), kLong);
    const double position = player->libmpv()->getPropertyString(QStringLiteral("time-pos")).value_or(QString()).toDouble();
    EXPECT_NEAR(position, 30.0, 0.5);
    EXPECT_TRUE(test::waitUntil([&] { return player->processingState() == ProcessingStateMessage::ready; }, kLong));
}

TEST_F(MpvBackendTest, InitialPositionStartsThatFileOnlyAndTheNextFromItsStart)
{
    const QString a = audio_.make(QStringLiteral("a.wav"), 3.0, {QStringLiteral("sine"), QStringLiteral("440")});
    const QString b = audio_.make(QStringLiteral("b.wav"), 3.0, {QStringLiteral("sine"), QStringLiteral("660")});
    auto* player = create();
    test::runTask(player->load(LoadRequest{playlistOf({progressive(test::fileUri(a)), progressive(test::fileUri(b))}),
                                           Micros(2500000), 0}),
                  kLong);
    const double start = player->libmpv()->getPropertyString(QStringLiteral("time-pos")).value_or(QString()).toDouble();
    EXPECT_NEAR(start, 2.5, 0.2);
    test::runTask(player->play(), kLong);
    ASSERT_TRUE(test::waitUntil([&] { return !events_.isEmpty() && events_.last().currentIndex == 1; }, kLong));
    ASSERT_TRUE(test::waitUntil([&] { return player->libmpv()->getPropertyString(QStringLiteral("time-pos")).has_value(); }, kLong));
    const double second = player->libmpv()->getPropertyString(QStringLiteral("time-pos")).value_or(QString()).toDouble();
    EXPECT_LT(second, 1.5);
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;

TEST_F(MpvBackendTest, SafeDefaultsHoldForEveryPlayer)
{
    // No start-up step ran in this process beyond loading the library.
    auto* player = create();
    EXPECT_EQ(player->libmpv()->getPropertyString(QStringLiteral("tls-verify")), QStringLiteral("yes"));
    EXPECT_EQ(player->libmpv()->getPropertyString(QStringLiteral("ytdl")), QStringLiteral("no"));
    EXPECT_EQ(player->libmpv()->getPropertyString(QStringLiteral("title")), QStringLiteral("Tarlo"));
}

TEST_F(MpvBackendTest, FileNamesAreNeverReadAsCommands)
{
    // As a command string this would be two commands: a load and `run`.
    const QString marker = QStringLiteral("tarlo-pwned-marker");
    const QString name = QStringLiteral("x; run touch %1; y.wav").arg(marker);
    const QString file = audio_.make(name, 1.0, {QStringLiteral("sine"), QStringLiteral("440")});
    ASSERT_FALSE(file.isEmpty());
    auto* player = create();
    runTask(player->load(LoadRequest{playlistOf({progressive(fileUri(file))}), std::nullopt, 0}), kLong);
    EXPECT_EQ(player->libmpv()->getPropertyString(QStringLiteral("path")), file);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(audio_.path(marker)));
}

TEST_F(MpvBackendTest, RemoteSourcesOpenOnlyNetworkProtocols)
{
    // A loopback server that answers every request with the same WAV.
    const QString wav = audio_.make(QStringLiteral("served.wav"), 2.0, {QStringLiteral("sine"), QStringLiteral("440")});
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, bytes] {
                if (s->readAll().contains("\r\n\r\n")) {
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " + QByteArray::number(bytes.size())
                             + "\r\n\r\n" + bytes);
                    s->disconnectFromHost();
                }
            });
        }
    });
    auto* player = create();
    const QString url = QStringLiteral("http://127.0.0.1:%1/rest/stream.view?id=1&u=alice&t=secret&s=salt").arg(server.serverPort());
    runTask(player->load(LoadRequest{playlistOf({progressive(url)}), std::nullopt, 0}), kLong);
    const QString lavf = player->libmpv()->getPropertyString(QStringLiteral("file-local-options/demuxer-lavf-o")).value_or(QString());
    EXPECT_TRUE(lavf.contains(QStringLiteral("protocol_whitelist=")) && lavf.contains(QStringLiteral("http,https,tcp,tls,crypto")))
        << lavf.toStdString();
    EXPECT_FALSE(lavf.contains(QStringLiteral("allowed_extensions"))) << lavf.toStdString();
    EXPECT_FALSE(lavf.contains(QStringLiteral("file"))) << lavf.toStdString();
}

} // namespace
} // namespace tarlo
