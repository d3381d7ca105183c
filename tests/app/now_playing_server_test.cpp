// The now-playing views over a signed-in graph: the engine on libmpv (null
// output) streams a transcoded song from supysonic through a loopback relay
// that records each request, so every preview a seek bar drag starts is seen
// as the offset request it opens; a like from the screen reaches supysonic.

#include "../routing/now_playing_test_ports.h"
#include "app/wiring/player_screens.h"
#include "app/wiring/shell_wiring.h"
#include "audio/audio_test_support.h"
#include "features/player/presentation/now_playing_seek_bar.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/data/settings_repository.h"
#include "features/player/presentation/seek_drag_preview.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"
#include "providers/rolling_cache_cells.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "features/player/presentation/playback_lyrics_content.h"
#include "database/tarlo_database.h"
#include "../features/server/fake_reachability_inputs.h"
#include "../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/loopback_stream_proxy.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

constexpr auto kLong = 60s;

class NowPlayingServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.dir.filePath("no-bus")).toUtf8());

        // One ten-minute tagged FLAC: long enough that the relay can hold
        // most of it back.
        ASSERT_TRUE(music_.isValid());
        const QString tone = audio_.make(QStringLiteral("tone.flac"), 600.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(tone.isEmpty());
        const QString folder = music_.path() + QStringLiteral("/Tones/Long");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(test::runProgram(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
             QStringLiteral("-i"), tone, QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata"),
             QStringLiteral("title=Long Tone"), QStringLiteral("-metadata"), QStringLiteral("artist=Tones"),
             QStringLiteral("-metadata"), QStringLiteral("album=Long"), folder + QStringLiteral("/01 - Long Tone.flac")},
            nullptr));
        // LRC text beside the track, which supysonic serves as it stands.
        QFile lyrics(folder + QStringLiteral("/01 - Long Tone.txt"));
        ASSERT_TRUE(lyrics.open(QIODevice::WriteOnly));
        lyrics.write("[00:04.00]First\n[00:12.00]Second\n[00:20.00]Third\n");
        lyrics.close();
        server_.useMusicDirectory(music_.path());
        QString error;
        ASSERT_TRUE(server_.start(&error)) << error.toStdString();
        proxy_ = std::make_unique<test::LoopbackStreamProxy>(server_.baseUrl());

        graph_ = std::make_unique<AppGraph>(test::graphOverrides(network_));
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }, kLong));
        // Streams at 96 kb/s MP3 on any connection: transcoded.
        AppSettingsModel::Changes changes;
        changes.wifiMaxBitRate = 96;
        changes.wifiFormat = QStringLiteral("mp3");
        changes.cellularMaxBitRate = 96;
        changes.cellularFormat = QStringLiteral("mp3");
        runTask(graph_->settingsRepository().saveAll(graph_->appSettings().model().copyWith(changes)));
        graph_->appSettings().refresh();
        ASSERT_TRUE(waitUntil([&] {
            return graph_->rollingCache().activeStreamingQuality().value().format == QStringLiteral("mp3");
        }, kLong));

        // Signed in at the relay's address: every request passes it. The
        // server is taken to offer stream offsets, which supysonic refuses:
        // the relay records the offset and takes it out before supysonic.
        ServerConfigModel model = test::supysonicModel(server_);
        model.url = proxy_->relayed(server_.baseUrl()).toString();
        model.capabilitiesJson = QStringLiteral("{\"extensions\":[{\"name\":\"transcodeOffset\",\"versions\":[\"1\"]}]}");
        proxy_->setRequestRewrite([](QByteArray line) {
            static const QRegularExpression offset(QStringLiteral("&timeOffset=\\d+|timeOffset=\\d+&?"));
            return QString::fromLatin1(line).remove(offset).toLatin1();
        });
        runTask(graph_->serverConfigState().saveServer(model), kLong);
        ASSERT_TRUE(waitUntil([&] { return graph_->subsonicApi() != nullptr; }, kLong));

        graph_->audioBootstrap().ensureStarted();
        ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong))
            << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();
    }
    void TearDown() override
    {
        seekBar_.reset();
        if (graph_) {
            runTask(graph_->dispose(), kLong);
            graph_.reset();
        }
        proxy_.reset();
        server_.stop();
        MpvAudioBackend::setTestAudioOutput({});
        if (savedBus_.isNull()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
        }
    }

    // The server's song, stored as the library sync would store it.
    QString addServerSong()
    {
        const SearchResult3 found = runTask(graph_->subsonicApi()->search3(QStringLiteral("Long Tone"), 0, 0, 1), kLong);
        if (found.songs.isEmpty()) {
            return {};
        }
        const Song& song = found.songs.first();
        runTask(graph_->database().execute(QStringLiteral("INSERT INTO albums (id, name) VALUES ('al', 'Long')")));
        runTask(graph_->database().execute(
            QStringLiteral("INSERT INTO songs (id, title, album_id, artist_name, track, duration, suffix, bit_rate) "
                           "VALUES (?, 'Long Tone', 'al', 'Tones', 1, ?, 'flac', ?)"),
            {song.id, song.duration.value_or(600), song.bitRate.value_or(1411)}));
        return song.id;
    }

    // Stream requests through the relay, and those of them opened at an offset.
    QList<QUrlQuery> streamRequests() const
    {
        QList<QUrlQuery> out;
        for (const QByteArray& line : proxy_->requestLines()) {
            const QList<QByteArray> parts = line.split(' ');
            const QUrl target(QString::fromLatin1(parts.value(1)));
            if (target.path().endsWith(QLatin1String("/stream.view")) || target.path().endsWith(QLatin1String("/stream"))) {
                out.append(QUrlQuery(target));
            }
        }
        return out;
    }
    QList<QUrlQuery> offsetRequests() const
    {
        QList<QUrlQuery> out;
        for (const QUrlQuery& q : streamRequests()) {
            if (q.hasQueryItem(QStringLiteral("timeOffset"))) {
                out.append(q);
            }
        }
        return out;
    }
    // The server song playing from its start.
    QString playServerSong()
    {
        const QString id = addServerSong();
        if (id.isEmpty()) {
            return {};
        }
        QStringList ids;
        ids.append(id);
        runTask(graph_->queue().controller().playSongIds(ids, {.startIndex = 0}), kLong);
        const bool playing = waitUntil([&] {
            return graph_->playbackState().playerState().value().playing && position() > Micros(300'000);
        }, kLong);
        return playing ? id : QString();
    }
    bool starredOnServer(const QString& id) const
    {
        const StarredContent starred = runTask(graph_->subsonicApi()->getStarred2(), kLong);
        return std::any_of(starred.songs.begin(), starred.songs.end(), [&](const Song& s) { return s.id == id; });
    }
    bool starredHere(const QString& id) const
    {
        const auto rows = runTask(graph_->database().select<qint64>(
            QStringLiteral("SELECT starred IS NOT NULL FROM songs WHERE id = ?"), {id},
            [](const Statement& s) { return s.columnInt64(0); }));
        return !rows.empty() && rows.front() == 1;
    }
    Micros position() const { return graph_->playbackState().playbackPosition().latest().value_or(Micros(0)); }

    test::FreshHome home_;
    test::GeneratedAudio audio_;
    QTemporaryDir music_;
    test::SupysonicServer server_;
    std::unique_ptr<test::LoopbackStreamProxy> proxy_;
    test::FakeNetworkReader network_{QList<ConnectionKind>{ConnectionKind::ethernet}};
    QByteArray savedBus_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<NowPlayingSeekBarModel> seekBar_;
};

TEST_F(NowPlayingServerTest, SteadyMotionOpensNoPreviewAndARestOpensOneAtTheRestedSecond)
{
    const QString id = addServerSong();
    ASSERT_FALSE(id.isEmpty());
    // About 30 s of the transcoded stream pass; the rest is held back, so
    // most of the song is beyond what the engine has.
    proxy_->setBodyAllowance(360'000);
    QStringList ids;
    ids.append(id);
    runTask(graph_->queue().controller().playSongIds(ids, {.startIndex = 0}), kLong);
    ASSERT_TRUE(waitUntil([&] {
        return graph_->playbackState().playerState().value().playing && position() > Micros(300'000);
    }, kLong));
    const QList<QUrlQuery> opened = streamRequests();
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.first().queryItemValue(QStringLiteral("format")), QStringLiteral("mp3")) << "the stream is transcoded";
    ASSERT_TRUE(offsetRequests().isEmpty());

    seekBar_ = std::make_unique<NowPlayingSeekBarModel>(nowPlayingSeekBarDepsOf(*graph_), test::inertSeekBarInputs());
    NowPlayingSeekBarModel& bar = *seekBar_;
    ASSERT_TRUE(waitUntil([&] { return bar.maximum() > 500'000; }, kLong));

    // A second of steady motion, a step every 40 ms from 200 s on. A pause
    // of the test's own thread as long as the preview delay counts as a
    // rest, so the check holds on a loaded machine too.
    QElapsedTimer gap;
    int rests = 0;
    int step = 0;
    QTimer mover;
    mover.setInterval(40);
    QObject::connect(&mover, &QTimer::timeout, &mover, [&] {
        if (step > 0 && gap.elapsed() >= SeekDragPreview::kDelay.count()) {
            ++rests;
        }
        gap.restart();
        bar.dragChanged(200'000 + step * 1'000);
        if (++step == 25) {
            mover.stop();
        }
    });
    mover.start();
    ASSERT_TRUE(waitUntil([&] { return step == 25; }, kLong));
    EXPECT_TRUE(bar.dragging());
    // Resting at 224 s: one preview, opened at that second.
    ASSERT_TRUE(waitUntil([&] { return offsetRequests().size() == rests + 1; }, kLong))
        << "offset requests: " << offsetRequests().size();
    EXPECT_EQ(offsetRequests().last().queryItemValue(QStringLiteral("timeOffset")), QStringLiteral("224"));
    EXPECT_EQ(offsetRequests().last().queryItemValue(QStringLiteral("format")), QStringLiteral("mp3"));
    EXPECT_FALSE(bar.previewPending());

    // Resting again on the same second opens nothing new; a round trip of
    // the relay (a later stream request, from a rest on another second)
    // comes after anything the first rest could have sent.
    const int before = offsetRequests().size();
    bar.dragChanged(224'400);
    ASSERT_TRUE(waitUntil([&] { return !bar.previewPending(); }, kLong));
    bar.dragChanged(230'000);
    ASSERT_TRUE(waitUntil([&] { return offsetRequests().size() > before; }, kLong));
    EXPECT_EQ(offsetRequests().size(), before + 1) << "the rest on the same second reused its preview";
    EXPECT_EQ(offsetRequests().last().queryItemValue(QStringLiteral("timeOffset")), QStringLiteral("230"));

    // The release at 230.2 s seeks once, taking the preview's download
    // over: no other request, and mpv plays within half a second of it.
    // Only a stream the server failed may be fetched again: supysonic can
    // answer one of two requests for a song with an error (both count the
    // play), and the rolling cache then downloads the song anew.
    const int previews = offsetRequests().size();
    const int streams = streamRequests().size();
    const int failedBefore = proxy_->serverErrorCount();
    bar.dragEnded(230'200);
    EXPECT_FALSE(bar.dragging());
    ASSERT_TRUE(waitUntil([&] { return position() >= Micros(229'700'000); }, kLong))
        << "at " << position().count();
    EXPECT_LT(position(), Micros(230'700'000) + Micros(1'000'000));
    ASSERT_TRUE(waitUntil([&] { return position() > Micros(230'800'000); }, kLong)) << "it plays on from there";
    EXPECT_EQ(offsetRequests().size(), previews);
    EXPECT_LE(streamRequests().size(), streams + failedBefore)
        << proxy_->requestLines().join('\n').toStdString();
}

TEST_F(NowPlayingServerTest, ALikeFromTheScreenStarsTheSongOnTheServerAndASecondTakesItBack)
{
    const QString id = playServerSong();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_FALSE(starredOnServer(id));
    NowPlayingBodyModel::Config config;
    config.wide = true;
    int failures = 0;
    QStringList notices;
    NowPlayingBodyPorts ports = test::inertNowPlayingBodyPorts();
    ports.notify = [&](QString message, bool) { notices << message; };
    ports.onFailure = [&](std::exception_ptr) { ++failures; };
    NowPlayingBodyModel body(nowPlayingBodyDepsOf(*graph_), config, std::move(ports));
    body.setBox(1028, 800);
    ASSERT_TRUE(waitUntil([&] { return body.content().currentItemId == id; }, kLong));

    body.toggleLike();
    ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value().liked; }, kLong));
    EXPECT_TRUE(waitUntil([&] { return starredOnServer(id); }, kLong)) << "the star reached supysonic";
    EXPECT_TRUE(starredHere(id));

    body.toggleLike();
    ASSERT_TRUE(waitUntil([&] { return !graph_->playbackState().playerState().value().liked; }, kLong));
    EXPECT_TRUE(waitUntil([&] { return !starredOnServer(id); }, kLong)) << "the unstar reached supysonic";
    EXPECT_FALSE(starredHere(id));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
    EXPECT_EQ(failures, 0);
}

// Supysonic hands the LRC text over as plain lyrics; the screen still
// follows it line by line.
TEST_F(NowPlayingServerTest, ServerLrcTextFollowsTheEngineLineByLine)
{
    const QString id = playServerSong();
    ASSERT_FALSE(id.isEmpty());
    int failures = 0;
    PlaybackLyricsContentState lyrics(playbackLyricsContentDepsOf(*graph_), [&](std::exception_ptr) { ++failures; });
    lyrics.setSongId(id);
    ASSERT_TRUE(waitUntil([&] { return lyrics.status() == LyricsContentStatus::ready; }, kLong))
        << int(lyrics.status());
    EXPECT_EQ(lyrics.activeLineStartMs(), -1) << "before the first line";
    runTask(graph_->audioHandler()->seek(Micros(12'000'000)), kLong);
    ASSERT_TRUE(waitUntil([&] { return lyrics.activeLineStartMs() == 12'000; }, kLong)) << lyrics.activeLineStartMs() << " at " << position().count();
    lyrics.seekTo(20'000);
    ASSERT_TRUE(waitUntil([&] { return lyrics.activeLineStartMs() == 20'000; }, kLong)) << lyrics.activeLineStartMs();
    EXPECT_GE(position(), Micros(19'500'000));
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace tarlo
