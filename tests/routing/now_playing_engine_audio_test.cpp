// The now-playing view-models over the real engine on libmpv (null output)
// and the real graph with downloaded songs: the seek bar keeps its drag
// value while the engine ticks and one release moves mpv there; artwork
// swipes change the engine's track, and on the last track a fling gets the
// engine's "No next track"; a loopback ICY station's title shows, and
// "Stop Radio" stops it.

#include "app/wiring/shell_wiring.h"
#include "now_playing_test_ports.h"
#include "app/wiring/player_screens.h"
#include "app/wiring/player_wiring.h"
#include "audio/audio_test_support.h"
#include "database/daos/cache_dao.h"
#include "database/tarlo_database.h"
#include "features/player/presentation/collection_playback.h"
#include "features/player/presentation/now_playing_seek_bar.h"
#include "features/server/data/secure_credential_store.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "features/player/presentation/playback_lyrics_content.h"
#include "support/icy_station.h"
#include "../features/server/fake_reachability_inputs.h"
#include "../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

constexpr auto kLong = 45s;

using test::IcyStation;

class NowPlayingEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.dir.filePath("no-bus")).toUtf8());
        AppGraphOverrides overrides = test::graphOverrides(network_);
        // LRCLIB is a loopback stub with the tone's synced lyrics.
        const QUrl lrclib = lrclib_.baseUrl();
        overrides.integrationBaseUrl = [lrclib](IntegrationService service) -> std::optional<QUrl> {
            return service == IntegrationService::lrclib ? std::optional<QUrl>(lrclib) : std::nullopt;
        };
        graph_ = std::make_unique<AppGraph>(overrides);
        tone_ = audio_.make(QStringLiteral("tone.flac"), 30.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(tone_.isEmpty());
        graph_->audioBootstrap().ensureStarted();
        ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong))
            << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();
    }
    void TearDown() override
    {
        body_.reset();
        seekBar_.reset();
        if (graph_) {
            runTask(graph_->dispose(), kLong);
            graph_.reset();
        }
        MpvAudioBackend::setTestAudioOutput({});
        if (savedBus_.isNull()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
        }
    }

    // Downloaded songs of one album, each the generated tone.
    QStringList addDownloadedSongs(int count)
    {
        QStringList ids;
        runTask(graph_->database().execute(QStringLiteral("INSERT INTO albums (id, name) VALUES ('al', 'Tones')")));
        CacheDao cache(graph_->database());
        for (int i = 1; i <= count; ++i) {
            const QString id = QStringLiteral("s%1").arg(i);
            ids.append(id);
            runTask(graph_->database().execute(
                QStringLiteral("INSERT INTO songs (id, title, album_id, artist_name, track, duration, suffix) "
                               "VALUES (?, ?, 'al', 'Tone Maker', ?, 30, 'flac')"),
                {id, QStringLiteral("Tone %1").arg(i), qint64(i)}));
            runTask(cache.upsertCachedTrack(CachedTracksTableCompanion::insert(
                id, tone_, QFileInfo(tone_).size(), QStringLiteral("flac"), QDateTime::currentDateTimeUtc(),
                CacheType::permanent, DownloadStatus::complete)));
        }
        return ids;
    }
    // The songs queued from `index` and playing.
    void play(const QStringList& ids, int index)
    {
        runTask(graph_->queue().controller().playSongIds(ids, {.startIndex = index}), kLong);
        ASSERT_TRUE(waitUntil([&] {
            const PlaybackSnapshot s = graph_->playbackState().playerState().value();
            return s.playing && s.currentIndex == index && position() > Micros(300'000);
        }, kLong));
    }
    // The engine's position ticks (the snapshot's position is not one).
    Micros position() const { return graph_->playbackState().playbackPosition().latest().value_or(Micros(0)); }
    std::optional<int> currentIndex() const { return graph_->playbackState().playerState().value().currentIndex; }

    NowPlayingBodyModel& body()
    {
        NowPlayingBodyModel::Config config;
        config.wide = true;
        NowPlayingBodyPorts ports = test::inertNowPlayingBodyPorts();
        ports.notify = [this](QString message, bool) { notices_ << message; };
        ports.onFailure = [this](std::exception_ptr) { ++failures_; };
        body_ = std::make_unique<NowPlayingBodyModel>(nowPlayingBodyDepsOf(*graph_), config, std::move(ports));
        body_->setBox(1028, 800);
        return *body_;
    }

    static test::LoopbackHttpServer::Response lrclibAnswer(const test::LoopbackHttpServer::Request& request)
    {
        if (request.path != QLatin1String("/api/get") || request.queryValue(QStringLiteral("artist_name")) != QLatin1String("Tone Maker")) {
            return test::LoopbackHttpServer::Response::json("{\"code\":404,\"name\":\"TrackNotFound\"}", 404, "Not Found");
        }
        return test::LoopbackHttpServer::Response::json(
            QStringLiteral(R"({"id":7,"trackName":"%1","artistName":"Tone Maker","albumName":"Tones","duration":30,)"
                           R"("instrumental":false,"plainLyrics":"First\nSecond\nThird",)"
                           R"("syncedLyrics":"[00:04.00]First\n[00:12.00]Second\n[00:20.00]Third\n"})")
                .arg(request.queryValue(QStringLiteral("track_name")))
                .toUtf8());
    }

    test::FreshHome home_;
    test::LoopbackHttpServer lrclib_{&NowPlayingEngineTest::lrclibAnswer};
    test::GeneratedAudio audio_;
    test::FakeNetworkReader network_{QList<ConnectionKind>{ConnectionKind::ethernet}};
    QByteArray savedBus_;
    QString tone_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<NowPlayingSeekBarModel> seekBar_;
    std::unique_ptr<NowPlayingBodyModel> body_;
    QStringList notices_;
    int failures_ = 0;
};

TEST_F(NowPlayingEngineTest, TheSeekBarKeepsItsDragValueWhileTheEngineTicksAndOneReleaseMovesMpvThere)
{
    const QStringList ids = addDownloadedSongs(1);
    play(ids, 0);
    seekBar_ = std::make_unique<NowPlayingSeekBarModel>(nowPlayingSeekBarDepsOf(*graph_), test::inertSeekBarInputs());
    NowPlayingSeekBarModel& bar = *seekBar_;
    EXPECT_NEAR(bar.maximum(), 30'000, 500);
    // The thumb follows the engine's ticks.
    const double before = bar.value();
    ASSERT_TRUE(waitUntil([&] { return bar.value() > before + 200; }, kLong));

    // Pressed at 20 s: the engine goes on ticking, the thumb stays.
    QList<double> shown;
    QObject::connect(&bar, &NowPlayingSeekBarModel::changed, &bar, [&] { shown << bar.value(); });
    bar.dragChanged(20'000);
    const Micros pressedAt = position();
    ASSERT_TRUE(waitUntil([&] { return position() > pressedAt + Micros(600'000); }, kLong))
        << "the engine keeps playing under the drag";
    ASSERT_FALSE(shown.isEmpty());
    for (double value : shown) {
        EXPECT_DOUBLE_EQ(value, 20'000) << "a tick moved the thumb mid-drag";
    }
    EXPECT_EQ(bar.elapsedText(), QStringLiteral("0:20"));
    EXPECT_LT(position(), Micros(10'000'000)) << "nothing seeks before the release";

    // The release seeks once; mpv ends up within half a second of 20 s.
    bar.dragEnded(20'000);
    ASSERT_TRUE(waitUntil([&] { return position() >= Micros(19'500'000); }, kLong));
    EXPECT_LT(position(), Micros(20'500'000) + Micros(1'000'000));
    EXPECT_FALSE(bar.dragging());
    EXPECT_FALSE(bar.previewPending());
    // Ticks move the thumb again.
    const double released = bar.value();
    ASSERT_TRUE(waitUntil([&] { return bar.value() > released + 200; }, kLong));
}

// "Next" in the middle of a drag: the drag and its rested preview go with
// the old track, and the thumb follows the new one from its start.
TEST_F(NowPlayingEngineTest, NextMidDragDropsTheDragAndItsPreview)
{
    const QStringList ids = addDownloadedSongs(2);
    play(ids, 0);
    seekBar_ = std::make_unique<NowPlayingSeekBarModel>(nowPlayingSeekBarDepsOf(*graph_), test::inertSeekBarInputs());
    NowPlayingSeekBarModel& bar = *seekBar_;
    bar.dragChanged(20'000);
    EXPECT_TRUE(bar.previewPending());
    // The rest has started the engine's preview.
    ASSERT_TRUE(waitUntil([&] { return !bar.previewPending(); }, kLong));
    ASSERT_TRUE(bar.dragging());

    runTask(graph_->audioHandler()->skipToNext(), kLong);
    ASSERT_TRUE(waitUntil([&] { return currentIndex() == 1; }, kLong));
    EXPECT_TRUE(waitUntil([&] { return !bar.dragging(); }));
    EXPECT_FALSE(bar.previewPending());
    // The new track plays from its start and the thumb follows it.
    const Micros started = position();
    ASSERT_TRUE(waitUntil([&] { return position() > started + Micros(300'000); }, kLong));
    EXPECT_LT(position(), Micros(10'000'000)) << "the preview did not carry over to the new track";
    EXPECT_TRUE(waitUntil([&] { return bar.value() > 0 && bar.value() < 10'000; }, kLong)) << bar.value();
    EXPECT_NE(bar.elapsedText(), QStringLiteral("0:20"));
}

// A like goes through the engine: the row is starred, its star waits in the
// outgoing queue for the server, and the snapshot tells the screen.
TEST_F(NowPlayingEngineTest, ALikeStarsTheRowAndQueuesItsStarForTheServer)
{
    const QStringList ids = addDownloadedSongs(1);
    play(ids, 0);
    NowPlayingBodyModel& model = body();
    ASSERT_TRUE(waitUntil([&] { return model.content().currentItemId == ids[0]; }));
    auto starred = [&] {
        return runTask(graph_->database().select<QString>(
                           QStringLiteral("SELECT ifnull(starred, '') FROM songs WHERE id = ?"), {ids[0]},
                           [](const Statement& s) { return s.columnText(0); }))
            .front();
    };
    auto queued = [&] {
        QStringList rows;
        for (const QString& row : runTask(graph_->database().select<QString>(
                 QStringLiteral("SELECT item_id || ' ' || item_type || ' ' || action FROM star_sync_queue ORDER BY id"),
                 {}, [](const Statement& s) { return s.columnText(0); }))) {
            rows << row;
        }
        return rows;
    };
    EXPECT_TRUE(starred().isEmpty());

    model.toggleLike();
    ASSERT_TRUE(waitUntil([&] { return model.content().liked; }, kLong));
    EXPECT_TRUE(graph_->playbackState().playerState().value().liked);
    EXPECT_FALSE(starred().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !queued().isEmpty(); }, kLong));
    ASSERT_EQ(queued().size(), 1) << queued().join(u'|').toStdString();
    EXPECT_TRUE(queued().front().startsWith(ids[0] + QStringLiteral(" song "))) << queued().front().toStdString();
    EXPECT_TRUE(notices_.isEmpty()) << notices_.join(u'|').toStdString();
    EXPECT_EQ(failures_, 0);
}

TEST_F(NowPlayingEngineTest, ArtworkSwipesChangeTheEngineTrackAndTheLastTrackAnswersAFlingWithNoNextTrack)
{
    const QStringList ids = addDownloadedSongs(2);
    play(ids, 0);
    // Without repeat the last song has no next one.
    runTask(graph_->audioHandler()->setRepeatMode(RepeatModeValue::none), kLong);
    ASSERT_TRUE(waitUntil([&] {
        return graph_->playbackState().playerState().value().repeatMode == RepeatModeValue::none;
    }, kLong));
    NowPlayingBodyModel& model = body();
    ASSERT_TRUE(waitUntil([&] { return model.content().currentItemId == ids[0]; }));

    // A fling to the left: the engine plays the next song.
    model.artDragStart();
    model.artDragUpdate(-160, 500);
    model.artDragEnd(-1200);
    ASSERT_TRUE(waitUntil([&] { return currentIndex() == 1; }, kLong));
    EXPECT_TRUE(waitUntil([&] { return model.content().currentItemId == ids[1]; }));
    EXPECT_EQ(model.swipeValue(), 0) << "the artwork settles back";

    // On the last track a slow swipe stops at the edge and sends nothing.
    ASSERT_TRUE(waitUntil([&] { return position() > Micros(300'000); }, kLong));
    const int cues = graph_->playbackState().transportVisualCue().latest().value_or(TransportVisualCue{}).sequence;
    model.artDragStart();
    model.artDragUpdate(-200, 500);
    EXPECT_NEAR(model.swipeValue(), -0.08, 1e-9);
    model.artDragEnd(-100);
    EXPECT_EQ(model.swipeValue(), 0);
    // A fling there reaches the engine, which answers that there is no next track.
    model.artDragStart();
    model.artDragUpdate(-200, 500);
    model.artDragEnd(-1200);
    ASSERT_TRUE(waitUntil([&] { return model.feedback() == TrackNavigationFeedback::unavailableNext; }, kLong));
    EXPECT_EQ(model.feedbackLabel(), QStringLiteral("No next track"));
    EXPECT_EQ(graph_->playbackState().transportVisualCue().latest()->sequence, cues + 1)
        << "the slow swipe sent no command, the fling one";
    EXPECT_EQ(currentIndex(), 1);
    EXPECT_EQ(failures_, 0);
}

TEST_F(NowPlayingEngineTest, ALoopbackIcyStationShowsItsStreamTitleAndStopRadioStopsIt)
{
    const QString mp3 = audio_.make(QStringLiteral("radio.mp3"), 20.0, {QStringLiteral("sine"), QStringLiteral("330")});
    ASSERT_FALSE(mp3.isEmpty());
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    IcyStation station(file.readAll(), QStringLiteral("Loopback Tune"));
    NowPlayingBodyModel& model = body();
    // Outside hosts stay blocked until the settings are read.
    ASSERT_TRUE(waitUntil([&] { return graph_->integrations().policy().value().master; }, kLong));

    PlaybackViewContext view;
    QStringList notices;
    view.showErrorNotice = [&](QString text) { notices.append(text); };
    toggleRadioStationPlayback(collectionPlaybackDepsOf(*graph_), view,
                               InternetRadioStation{QStringLiteral("st-1"), QStringLiteral("Loopback FM"), station.url(),
                                                    std::nullopt},
                               false);
    ASSERT_TRUE(waitUntil([&] { return model.content().radio; }, kLong)) << notices.join(u'|').toStdString();
    EXPECT_TRUE(waitUntil([&] { return model.content().title == QStringLiteral("Loopback Tune"); },
                          kLong))
        << model.content().title.toStdString();
    EXPECT_TRUE(notices.isEmpty());

    // "Stop Radio" stops the engine; the station stays named, stopped.
    const Micros playingAt = position();
    ASSERT_TRUE(waitUntil([&] { return position() > playingAt; }, kLong)) << "the station plays";
    model.stopRadio();
    EXPECT_TRUE(waitUntil([&] { return !graph_->playbackState().playerState().value().playing; }, kLong));
    EXPECT_FALSE(model.content().playing);
    EXPECT_EQ(failures_, 0);
}

TEST_F(NowPlayingEngineTest, LrclibLyricsFollowTheEngineAndATappedLineSeeksIt)
{
    const QStringList ids = addDownloadedSongs(1);
    play(ids, 0);
    int failures = 0;
    PlaybackLyricsContentState lyrics(playbackLyricsContentDepsOf(*graph_), [&](std::exception_ptr) { ++failures; });
    lyrics.setSongId(ids[0]);
    ASSERT_TRUE(waitUntil([&] { return lyrics.status() == LyricsContentStatus::ready; }, kLong))
        << int(lyrics.status());
    const auto asked = lrclib_.requests();
    ASSERT_TRUE(std::any_of(asked.begin(), asked.end(), [](const auto& r) {
        return r.path == QLatin1String("/api/get") && r.queryValue(QStringLiteral("track_name")) == QLatin1String("Tone 1");
    }));
    EXPECT_EQ(lyrics.activeLineStartMs(), -1) << "before the first line";

    // Seeking the engine to a line's start makes that line the active one.
    runTask(graph_->audioHandler()->seek(Micros(12'000'000)), kLong);
    ASSERT_TRUE(waitUntil([&] { return lyrics.activeLineStartMs() == 12'000; }, kLong)) << lyrics.activeLineStartMs();
    // The engine plays on; the line holds until the next one's start.
    const Micros after = position();
    ASSERT_TRUE(waitUntil([&] { return position() > after + Micros(300'000); }, kLong));
    EXPECT_EQ(lyrics.activeLineStartMs(), 12'000);

    // A tapped line seeks there: mpv is within half a second of it.
    lyrics.seekTo(4'000);
    ASSERT_TRUE(waitUntil([&] { return lyrics.activeLineStartMs() == 4'000; }, kLong));
    EXPECT_GE(position(), Micros(3'500'000));
    EXPECT_LT(position(), Micros(5'000'000));
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace tarlo
