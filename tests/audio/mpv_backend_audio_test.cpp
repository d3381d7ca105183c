/*
 * Runs real players against generated audio files and loopback servers, and compares what the
 * player reports in its events with what mpv itself holds in its properties. The tests cover
 * loading, failures, disposal, seeking, playlist edits, volume and the options given to remote
 * streams. A typical test makes its files, creates a player through the fixture, runs load to its
 * end and only then plays, seeks or edits. Events gather in the fixture's events_, and since many
 * changes arrive later through the event loop, waitUntil is used before they are checked.
 */
#include "mpv_test_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include "audio/mpv_backend/libmpv_player.h"
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "audio/mpv_backend/mpv_audio_player.h"
#include "audio/player_interface/audio_errors.h"
#include "common/operation_cancelled_exception.h"
#include "support/logged_warnings.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QUuid>

#include <cmath>
#include <functional>
#include <vector>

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
    // The duration counts microseconds, so dividing by 1e6 gives seconds. It is that of the first
    // file, not the three seconds of the whole playlist.
    EXPECT_NEAR(double(response.duration->count()) / 1e6, 1.0, 0.1);
    EXPECT_EQ(events_.first().processingState, ProcessingStateMessage::loading);
    EXPECT_TRUE(sawState(ProcessingStateMessage::ready));

    test::runTask(player->play(), kLong);
    // A position past 300 ms shows that playback really moves before the test waits for the end.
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
    // Taken before the load, so that entries logged earlier in the process are left out of the
    // search below.
    const qint64 mark = lastWarningMark();
    try {
        test::runTask(player->load(LoadRequest{playlistOf({progressive(test::fileUri(missing))}), std::nullopt, 0}), kLong);
        FAIL() << "load of a missing file succeeded";
    } catch (const AudioStateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Media source failed to load."));
    }
    EXPECT_EQ(player->processingState(), ProcessingStateMessage::idle);
    ASSERT_FALSE(events_.isEmpty());
    // The exception carries only a general text; the code and the file name reach listeners
    // through the last event.
    EXPECT_EQ(events_.last().errorCode, 1);
    ASSERT_TRUE(events_.last().errorMessage.has_value());
    EXPECT_TRUE(events_.last().errorMessage->contains(QStringLiteral("missing.flac"))) << events_.last().errorMessage->toStdString();
    // Logged as an error of the player's logger, not as a warning.
    QList<LogEntry> logged;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > mark && entry.text.startsWith(QStringLiteral("MpvAudioPlayer: ERROR OCCURRED: "))) {
            logged << entry;
        }
    }
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(logged.isEmpty());
    for (const LogEntry& entry : logged) {
        EXPECT_EQ(entry.level, QStringLiteral("ERROR")) << entry.text.toStdString();
        EXPECT_TRUE(entry.text.contains(QStringLiteral("missing.flac"))) << entry.text.toStdString();
    }
}

TEST_F(MpvBackendTest, FailedAddressIsReportedWithoutItsCredentials)
{
    // A loopback server that refuses every request: mpv fails to open it.
    QTcpServer server;
    // Port 0 lets the system choose a free port, which is read back for the address.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        // One signal may stand for several waiting connections, so they are taken until the queue
        // returns null.
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                if (s->readAll().contains("\r\n\r\n")) {
                    s->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    s->disconnectFromHost();
                }
            });
        }
    });
    const quint16 port = server.serverPort();
    auto* player = create();
    QStringList reported;
    // Goes before `reported`: the player outlives this body and reports on.
    QObject listener;
    QObject::connect(player->libmpv(), &LibmpvPlayer::errorOccurred, &listener,
                     [&](const QString& text) { reported << text; });
    // The query mixes a value that must survive in the report, id=7, with the values of t and s,
    // which must not appear in it.
    const QString url = QStringLiteral("http://127.0.0.1:%1/rest/stream.view?id=7&t=0123abcdef&s=pepper").arg(port);
    EXPECT_THROW(test::runTask(player->load(LoadRequest{playlistOf({progressive(url)}), std::nullopt, 0}), kLong),
                 AudioStateError);
    // The end of the file names the address it failed to open, redacted.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(reported.begin(), reported.end(), [](const QString& t) { return t.startsWith(QStringLiteral("Failed to open")); });
    }, kLong)) << reported.join(QLatin1Char('\n')).toStdString();
    // Every report is checked for the two values, not just the one about opening, because mpv may
    // put the address in other messages too.
    for (const QString& text : reported) {
        EXPECT_FALSE(text.contains(QStringLiteral("0123abcdef")) || text.contains(QStringLiteral("pepper"))) << text.toStdString();
        if (text.startsWith(QStringLiteral("Failed to open"))) {
            EXPECT_TRUE(text.contains(QStringLiteral("/rest/stream.view?id=7"))) << text.toStdString();
        }
    }
    // Still taken for the failure of the current item.
    EXPECT_EQ(player->processingState(), ProcessingStateMessage::idle);
    ASSERT_FALSE(events_.isEmpty());
    EXPECT_EQ(events_.last().errorCode, 1);
}

TEST_F(MpvBackendTest, ReleasedPlayersAreFreedAndTheirWaitingWorkEndsQuietly)
{
    const QString file = audio_.make(QStringLiteral("freed.wav"), 2.0, {QStringLiteral("sine"), QStringLiteral("440")});
    auto* player = create(EqualizerConfigurationMessage{});
    // Becomes null when the player object is destroyed, which lets the test see the release
    // without touching freed memory.
    QPointer<MpvAudioPlayer> alive(player);
    // Work still waiting when the player goes: a load and a batched rate change.
    auto loading = share([](QCoro::Task<LoadResponse> load) -> QCoro::Task<void> { co_await std::move(load); }(
        player->load(LoadRequest{playlistOf({progressive(fileUri(file))}), std::nullopt, 0})));
    // Neither this nor the load is awaited before the disposal, so both can still be under way
    // when their player goes.
    auto speeding = share(player->setSpeed(1.5));
    runTask(backend_.disposePlayer(DisposePlayerRequest{player->id()}), kLong);
    EXPECT_TRUE(alive.isNull()) << "a released player is freed at once";
    EXPECT_EQ(backend_.playerCount(), 0);
    // Each piece of work may finish normally, be cancelled or be refused, but it has to end: a
    // coroutine left hanging fails the wait, and any other exception fails the test.
    for (const auto* work : {&loading, &speeding}) {
        ASSERT_TRUE(waitUntil([&] { return work->isCompleted(); }, kLong));
        try {
            runTask(work->wait(), kLong);
        } catch (const OperationCancelledException&) {
            // Cancelled with its player.
        } catch (const AudioStateError&) {
            // Refused by the released mpv instance.
        }
    }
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
    // The refused second init must leave the first player registered under its id.
    EXPECT_EQ(backend_.player(player->id()), player);

    // Two disposals in a row: the second waits for the first; a third fails.
    const QString id = player->id();
    // Both calls are made before either is awaited, so the second meets a disposal that is still
    // in progress. Once both are done the id is unknown, and the third call throws.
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
    // The sources are given as file URIs, while mpv reports the plain path, so the comparison is
    // with b itself. Looking at mpv's path as well as the event's index shows that the right file
    // is open, not just announced.
    EXPECT_EQ(player->libmpv()->getPropertyString(QStringLiteral("path")), b);
    EXPECT_EQ(events_.last().currentIndex, 1);
}

TEST_F(MpvBackendTest, SeekWhileOpeningIsAppliedOnceTheFileOpens)
{
    const QString file = audio_.make(QStringLiteral("long.flac"), 60.0, {QStringLiteral("sine"), QStringLiteral("440")});
    auto* player = create();
    auto load = share(player->load(LoadRequest{playlistOf({progressive(test::fileUri(file))}), std::nullopt, 0}));
    // Issued before the load is awaited, so no file may be open yet. The seek has to be kept and
    // applied later instead of failing or being lost.
    auto seek = share(player->seek(SeekRequest{30s, std::nullopt}));
    test::runTask(load.wait(), kLong);
    test::runTask(seek.wait(), kLong);
    // A missing property becomes an empty string and then 0, which fails the check against 30 s.
    const double position = player->libmpv()->getPropertyString(QStringLiteral("time-pos")).value_or(QString()).toDouble();
    EXPECT_NEAR(position, 30.0, 0.5);
    EXPECT_TRUE(test::waitUntil([&] { return player->processingState() == ProcessingStateMessage::ready; }, kLong));
}

TEST_F(MpvBackendTest, WrapperSeekCompletesOnlyOnceMpvPlaysFromThePosition)
{
    // mpv queues a seek and runs it later; a restart still queued from the
    // open or an earlier seek must not finish the next one.
    const QString file = audio_.make(QStringLiteral("seeks.flac"), 60.0, {QStringLiteral("sine"), QStringLiteral("440")});
    auto* player = create();
    test::runTask(player->load(LoadRequest{playlistOf({progressive(test::fileUri(file))}), std::nullopt, 0}), kLong);
    // The targets jump far in both directions, so a seek finished by a restart left over from an
    // earlier one would show a position well away from its own target.
    for (const double target : {10.0, 45.0, 5.0, 30.0, 0.5}) {
        // Seeks take whole microseconds: 0.5 s becomes 500000. Rounding avoids losing one where
        // the product falls just below a whole number.
        test::runTask(player->libmpv()->seek(Micros(std::llround(target * 1e6))), kLong);
        // Read straight after the seek, without waitUntil, because the completed seek is itself
        // the promise that the position has been reached.
        const double position = player->libmpv()->getPropertyString(QStringLiteral("time-pos")).value_or(QString()).toDouble();
        EXPECT_NEAR(position, target, 0.1) << "seek to " << target;
    }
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
    // mpv has no time-pos until the file is open. Without this wait the fallback of 0 would pass
    // the check below without showing anything.
    ASSERT_TRUE(test::waitUntil([&] { return player->libmpv()->getPropertyString(QStringLiteral("time-pos")).has_value(); }, kLong));
    const double second = player->libmpv()->getPropertyString(QStringLiteral("time-pos")).value_or(QString()).toDouble();
    // Had the initial position been applied to the second file too, it would start at 2.5 s, so
    // anything under 1.5 s tells the two cases apart.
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
    // With ytdl off, mpv's youtube-dl hook does not take part in opening addresses.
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
    // The whole name, semicolons and spaces included, must arrive as one path.
    EXPECT_EQ(player->libmpv()->getPropertyString(QStringLiteral("path")), file);
    QCoreApplication::processEvents();
    // The marker is a relative name, so a command that ran would create it in the working
    // directory. The folder of the audio files is checked as well.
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
            // The bytes are captured by value because this handler runs later, from the event
            // loop, once for each connection that sends data.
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
    // Read through file-local-options, since the option is set for the current file and not for
    // the whole player.
    const QString lavf = player->libmpv()->getPropertyString(QStringLiteral("file-local-options/demuxer-lavf-o")).value_or(QString());
    EXPECT_TRUE(lavf.contains(QStringLiteral("protocol_whitelist=")) && lavf.contains(QStringLiteral("http,https,tcp,tls,crypto")))
        << lavf.toStdString();
    EXPECT_FALSE(lavf.contains(QStringLiteral("allowed_extensions"))) << lavf.toStdString();
    // A search for the bare word, so that the local file protocol cannot appear anywhere in the
    // options, whatever its place in the list.
    EXPECT_FALSE(lavf.contains(QStringLiteral("file"))) << lavf.toStdString();
}

// An HLS stream over http, as a server or a station sends it, plays on
// through its segments under the remote stream's narrowed demuxer options.
TEST_F(MpvBackendTest, AnHlsStreamOverHttpPlaysThroughItsSegments)
{
    const QString wav = audio_.make(QStringLiteral("hls.wav"), 3.0, {QStringLiteral("sine"), QStringLiteral("440")});
    ASSERT_FALSE(wav.isEmpty());
    const QDir dir(audio_.dir());
    QString log;
    // Cuts the three seconds into AAC segments of about one second, seg0.ts, seg1.ts and so on,
    // with a complete playlist that names them. The log is kept so that a failure shows what
    // ffmpeg printed.
    ASSERT_TRUE(runProgram(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), wav,
                            QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("hls"),
                            QStringLiteral("-hls_time"), QStringLiteral("1"), QStringLiteral("-hls_playlist_type"),
                            QStringLiteral("vod"), QStringLiteral("-hls_segment_filename"), dir.filePath(QStringLiteral("seg%d.ts")),
                            dir.filePath(QStringLiteral("list.m3u8"))},
                           &log, 60000))
        << log.toStdString();
    // With a single segment the test could pass without mpv ever moving from one to the next.
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("seg1.ts")))) << "more than one segment";

    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        // Drops the leading slash, so that "/seg1.ts" becomes "seg1.ts" inside the folder.
        QFile file(dir.filePath(request.path.mid(1)));
        // A path part that begins with a dot, such as "..", is answered with 404 like a missing
        // file, which keeps requests inside the folder.
        if (request.path.contains(QStringLiteral("/.")) || !file.open(QIODevice::ReadOnly)) {
            response.status = 404;
            response.reason = "Not Found";
            return response;
        }
        response.body = file.readAll();
        const QByteArray type = request.path.endsWith(QStringLiteral(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t";
        response.headers << qMakePair(QByteArray("Content-Type"), type);
        return response;
    });

    auto* player = create();
    const QString url = server.baseUrl().toString() + QStringLiteral("/list.m3u8");
    runTask(player->load(LoadRequest{playlistOf({progressive(url)}), std::nullopt, 0}), kLong);
    const QString lavf = player->libmpv()->getPropertyString(QStringLiteral("file-local-options/demuxer-lavf-o")).value_or(QString());
    EXPECT_TRUE(lavf.contains(QStringLiteral("http,https,tcp,tls,crypto")) && !lavf.contains(QStringLiteral("file")))
        << lavf.toStdString();
    runTask(player->play(), kLong);
    // Segments last about one second, so 1.5 s can only be reached with the second one fetched and
    // decoded.
    EXPECT_TRUE(waitUntil([&] { return !events_.isEmpty() && events_.last().updatePosition > 1'500ms; }, kLong))
        << "it plays on into the second segment";
    bool fetched = false;
    // The server's own record confirms that the segment was requested from it and not read from
    // disk.
    for (const auto& request : server.requests()) {
        fetched = fetched || request.path == QStringLiteral("/seg1.ts");
    }
    EXPECT_TRUE(fetched) << "the segments come over http";
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;

// Reads the playlist back from mpv itself, so that the edits are checked where they take effect.
// Each entry is cut to its base name, so "/some/dir/a.wav" becomes "a", and a missing count gives
// an empty list.
QStringList mpvPlaylist(MpvAudioPlayer* player)
{
    QStringList names;
    const int count = player->libmpv()->getPropertyString(QStringLiteral("playlist-count")).value_or(QStringLiteral("0")).toInt();
    for (int i = 0; i < count; ++i) {
        names << QFileInfo(player->libmpv()->getPropertyString(QStringLiteral("playlist/%1/filename").arg(i)).value_or(QString()))
                     .completeBaseName();
    }
    return names;
}

TEST_F(MpvBackendTest, PlaylistEditsKeepMpvAndTheLevelsInStep)
{
    QList<AudioSourceMessage> children;
    QMap<QString, AudioSourceMessage> byName;
    for (const char* name : {"a", "b", "c", "x", "y"}) {
        const QString file = audio_.make(QString::fromLatin1(name) + QStringLiteral(".wav"), 1.0, {QStringLiteral("sine"), QStringLiteral("300")});
        // The size is read before the file is appended, so the levels run from -1 dB for a and -2
        // dB for b down to -5 dB for y.
        byName[QString::fromLatin1(name)] = progressive(fileUri(file), -1.0 * (children.size() + 1));
        children << byName[QString::fromLatin1(name)];
    }
    auto* player = create();
    runTask(player->load(LoadRequest{playlistOf(children.mid(0, 3)), std::nullopt, 0}), kLong);
    EXPECT_EQ(mpvPlaylist(player), QStringList({"a", "b", "c"}));

    ConcatenatingInsertAllRequest insert{QString(), 1, {byName["x"], byName["y"]}, {}};
    runTask(player->concatenatingInsertAll(insert), kLong);
    EXPECT_EQ(mpvPlaylist(player), QStringList({"a", "x", "y", "b", "c"}));

    // The target is the index the entry has after the move: taking x out of a x y b c leaves a y b
    // c, and putting it at 3 gives a y b x c. mpv's own playlist-move counts differently when
    // moving forward, as its target names the entry to insert before, so this direction is tested
    // apart from the way back.
    ConcatenatingMoveRequest forward{QString(), 1, 3, {}};
    runTask(player->concatenatingMove(forward), kLong);
    EXPECT_EQ(mpvPlaylist(player), QStringList({"a", "y", "b", "x", "c"}));
    ConcatenatingMoveRequest back{QString(), 3, 1, {}};
    runTask(player->concatenatingMove(back), kLong);
    EXPECT_EQ(mpvPlaylist(player), QStringList({"a", "x", "y", "b", "c"}));

    // The end index is exclusive: 1 to 3 removes x and y and leaves b at 1.
    ConcatenatingRemoveRangeRequest remove{QString(), 1, 3, {}};
    runTask(player->concatenatingRemoveRange(remove), kLong);
    EXPECT_EQ(mpvPlaylist(player), QStringList({"a", "b", "c"}));

    // The level of each file follows it: b was recorded at -2 dB.
    SeekRequest toB{Micros(0), 1};
    // Index 1 held x, with -4 dB, until the removal. A list of levels that had not followed the
    // edits would therefore give a different volume here.
    runTask(player->seek(toB), kLong);
    ASSERT_TRUE(waitUntil([&] {
        return player->libmpv()->getPropertyString(QStringLiteral("af")).value_or(QString()).contains(QStringLiteral("volume=-2.000dB"));
    }, kLong)) << player->libmpv()->getPropertyString(QStringLiteral("af")).value_or(QString()).toStdString();
}

// Edits that shift the playing file's index leave its position alone; mpv
// reports no new one while paused, so a position dropped here stays lost.
TEST_F(MpvBackendTest, EditsAroundThePlayingFileKeepItsPosition)
{
    QList<AudioSourceMessage> children;
    for (const char* name : {"a", "b", "x", "y"}) {
        children << progressive(fileUri(
            audio_.make(QString::fromLatin1(name) + QStringLiteral(".wav"), 3.0, {QStringLiteral("sine"), QStringLiteral("300")})));
    }
    auto* player = create();
    runTask(player->load(LoadRequest{playlistOf(children.mid(0, 2)), std::nullopt, 0}), kLong);
    runTask(player->play(), kLong);
    ASSERT_TRUE(waitUntil([&] { return !events_.isEmpty() && events_.last().updatePosition > 300ms; }, kLong));
    runTask(player->pause(), kLong);
    // Playback goes on until mpv confirms the pause. A position read earlier could still advance
    // and spoil the exact comparison below.
    ASSERT_TRUE(waitUntil([&] { return !player->libmpv()->playing(); }, kLong));
    const Micros reached = player->libmpv()->position();
    ASSERT_GT(reached, 300ms);

    struct Step {
        const char* what;
        // Kept as a function and not as a task, because a task would start its edit as soon as it
        // was made. The second edit must not begin before the first has been checked.
        std::function<QCoro::Task<void>()> edit;
        int playingIndex;
    };
    // File a plays at index 0. Inserting x and y in front gives x y a b and moves it to 2; moving
    // 2 to 0 gives a x y b and brings it back to 0.
    const std::vector<Step> steps = {
        {"insert before it",
         [&] { return player->concatenatingInsertAll(ConcatenatingInsertAllRequest{QString(), 0, children.mid(2, 2), {}}); },
         2},
        {"move it", [&] { return player->concatenatingMove(ConcatenatingMoveRequest{QString(), 2, 0, {}}); }, 0},
    };
    for (const Step& step : steps) {
        runTask(step.edit(), kLong);
        ASSERT_TRUE(waitUntil([&] { return player->libmpv()->currentIndex() == step.playingIndex; }, kLong)) << step.what;
        ASSERT_TRUE(waitUntil([&] { return events_.last().currentIndex == step.playingIndex; }, kLong)) << step.what;
        // Exact equality is possible because the player is paused, so the position can only differ
        // if an edit replaced it.
        EXPECT_EQ(events_.last().updatePosition, reached) << step.what;
    }

    // Another file does start from its beginning.
    runTask(player->seek(SeekRequest{Micros(0), 1}), kLong);
    ASSERT_TRUE(waitUntil([&] { return events_.last().currentIndex == 1; }, kLong));
    // The position reached was more than 300 ms, so a paused file that starts at zero lies clearly
    // below it.
    EXPECT_LT(events_.last().updatePosition, reached);
}

TEST_F(MpvBackendTest, VolumeIsScaledBothWays)
{
    auto* player = create();
    QList<double> reported;
    QObject listener;
    QObject::connect(player, &AudioPlayerPlatform::playerData, &listener, [&](const PlayerDataMessage& d) {
        // Volume is optional in these messages, and those without it are passed over.
        if (d.volume) {
            reported << *d.volume;
        }
    });
    runTask(player->setVolume(0.35), kLong);
    EXPECT_EQ(player->libmpv()->getPropertyString(QStringLiteral("volume")).value_or(QString()).toDouble(), 35.0);
    // The list may already hold an earlier value, so the test waits for the one it set instead of
    // taking the first.
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty() && std::abs(reported.last() - 0.35) < 1e-9; }, kLong));
    // Set on mpv directly, past the player's own setVolume, to test the way back: mpv's 80 must be
    // reported as 0.8.
    player->libmpv()->setPropertyString(QStringLiteral("volume"), QStringLiteral("80"));
    ASSERT_TRUE(waitUntil([&] { return std::abs(reported.last() - 0.8) < 1e-9; }, kLong));
}


TEST_F(MpvBackendTest, ASeekThatComesAsAFileEndsLeavesTheNextOnePlaying)
{
    // The listener seeks (or presses Next, which seeks) just as a file ends
    // on its own: mpv must not be held between that end and the next file,
    // where a seek it takes aborts the whole process.
    const QString a = audio_.make(QStringLiteral("a.flac"), 0.3, {QStringLiteral("sine"), QStringLiteral("440")});
    const QString b = audio_.make(QStringLiteral("b.flac"), 0.3, {QStringLiteral("sine"), QStringLiteral("660")});
    // Chosen before the player is created, so that its sound goes to a file in the test's folder
    // and no audio device is needed.
    usePcmOutput(audio_.path(QStringLiteral("out.wav")));
    auto* player = create();
    LibmpvPlayer* mpv = player->libmpv();
    test::runTask(player->load(LoadRequest{playlistOf({progressive(test::fileUri(a)), progressive(test::fileUri(b))}),
                                           std::nullopt, 0}),
                  kLong);
    test::runTask(player->play(), kLong);
    // Held here, without the event loop, until mpv ends the first file: the
    // seek goes to mpv while it ends it.
    QElapsedTimer guard;
    guard.start();
    // Polls without running the event loop, so the player cannot react to the end before the seek
    // is sent. The second condition ends the loop if mpv has already moved on to the next file,
    // and the guard turns a stuck playback into a failure instead of a hang.
    while (mpv->getPropertyString(QStringLiteral("playback-abort")) != QStringLiteral("yes")
           && mpv->getPropertyString(QStringLiteral("playlist-pos")) == QStringLiteral("0")) {
        ASSERT_LT(guard.elapsed(), 30'000) << "the first file did not end";
    }
    // The task is passed as a parameter and not captured: parameters are kept in the coroutine's
    // own frame, while captures would go with the temporary lambda at the end of this statement.
    auto seek = share([](QCoro::Task<void> seeking) -> QCoro::Task<void> {
        try {
            co_await std::move(seeking);
        } catch (const AudioException&) {
            // A seek with no file to apply to fails; it must not do more.
        }
    }(mpv->seek(Micros{0})));
    // Both conditions are needed: completed alone could come from the first file, and the path
    // alone would not show that the second one played to its end.
    ASSERT_TRUE(test::waitUntil(
        [&] { return mpv->getPropertyString(QStringLiteral("path")) == b && player->processingState() == ProcessingStateMessage::completed; },
        kLong));
    // Awaited last, so that the seek is known to have ended too, whether it was applied or
    // refused.
    test::runTask(seek.wait(), kLong);
}

} // namespace
} // namespace tarlo
