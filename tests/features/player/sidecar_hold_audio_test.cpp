// A navigation to a streamed song whose rolling file is ready, heard on a
// libmpv deck: the song that plays is muted and held while the target
// changes from its stream to its file.

#include "audio/mpv_test_fixture.h"
#include "features/player/playback_engine_fixture.h"
#include "features/player/libmpv_engine_teardown.h"

#include "audio/player/audio_player.h"
#include "support/loopback_http_server.h"
#include "support/file_bytes.h"

#include <QTemporaryDir>

#include <cmath>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// Renders the engine's output through libmpv into a raw sample file and judges by ear, in windows
// of 50 ms, what a listener would have heard. Two sine tones served over a loopback server tell
// the songs apart: 440 Hz for the one that plays, 1500 Hz for the target. Playback runs on the
// system clock, so the test polls with waitUntil(), while the fake downloader lets it decide when
// the target's file is ready. File sizes noted during the run are later turned into window
// indexes, which works because the output has a fixed format and no header.
constexpr int kRate = 48000;
constexpr qint64 kFrameBytes = 4; // s16 stereo
constexpr int kWindowFrames = kRate / 20; // 50 ms

// Cuts to whole frames before multiplying, so an offset cannot fall inside a frame: 2 s are 96,000
// frames or 384,000 bytes.
qint64 bytesOf(double seconds) { return qint64(seconds * kRate) * kFrameBytes; }

// The value other takes what fits neither tone, such as a window in which a tone begins or ends
// halfway.
enum class Heard { silence, low, high, other };

// Each 50 ms window of the rendered file: silent, or which of the two tones.
QList<Heard> windowsOf(const QString& path)
{
    // A file that cannot be opened gives an empty list, on which the test's bounds check fails.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray data = file.readAll();
    // Read as 16-bit samples from the first byte on, which relies on the output being written as
    // s16 without a wave header.
    const auto* samples = reinterpret_cast<const qint16*>(data.constData());
    const qint64 frames = data.size() / kFrameBytes;
    QList<Heard> out;
    // An incomplete window at the end is left out, as its crossings could not be compared with the
    // limits below.
    for (qint64 w = 0; w + kWindowFrames <= frames; w += kWindowFrames) {
        double sum = 0;
        int crossings = 0;
        for (qint64 f = w; f < w + kWindowFrames; ++f) {
            // The left channel is enough, as the samples alternate between left and right: frame f
            // has its left sample at 2 * f.
            const double l = samples[2 * f] / 32768.0;
            sum += l * l;
            // The first frame of a window has no predecessor to compare with, which also keeps the
            // index from going below zero at the start of the file.
            if (f > w && (samples[2 * f] >= 0) != (samples[2 * (f - 1)] >= 0)) {
                ++crossings;
            }
        }
        // 440 Hz crosses zero about 44 times in 50 ms, 1500 Hz about 150 times.
        if (sum / kWindowFrames < 1e-8) {
            // A mean square of 1e-8 is an effective value of 0.0001, about three steps of a 16-bit
            // sample. Silence is tested first, because the crossings of such a faint signal say
            // nothing.
            out << Heard::silence;
        } else if (crossings > 30 && crossings < 60) {
            out << Heard::low;
        } else if (crossings > 130 && crossings < 170) {
            out << Heard::high;
        } else {
            // A 440 Hz tone filling half a window crosses zero about 22 times and so ends here.
            out << Heard::other;
        }
    }
    return out;
}

// Puts the real player, the tone server and the fake downloader together. The engine sits in the
// base class, whose members outlive those declared here, so TearDown() has to dispose of it while
// the backend still exists.
class SidecarHoldAudioTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded; install libmpv (Debian: libmpv2)";
        ASSERT_TRUE(dir_.isValid());
        AudioPlayer::resetFirstPlayerMarkerForTests();
        out_ = audio_.path(QStringLiteral("deck.pcm"));
        // Sends the sound to a file instead of a device and fixes format, rate and channels to
        // what bytesOf() and windowsOf() assume. It is set before the test creates the handler.
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("pcm")},
                                             {QStringLiteral("ao-pcm-file"), out_},
                                             {QStringLiteral("ao-pcm-waveheader"), QStringLiteral("no")},
                                             {QStringLiteral("audio-format"), QStringLiteral("s16")},
                                             {QStringLiteral("audio-samplerate"), QString::number(kRate)},
                                             {QStringLiteral("audio-channels"), QStringLiteral("stereo")}});
        const QString low = audio_.make(QStringLiteral("low.flac"), 6.0, {QStringLiteral("sine"), QStringLiteral("440")});
        const QString high =
            audio_.make(QStringLiteral("high.flac"), 6.0, {QStringLiteral("sine"), QStringLiteral("1500")});
        ASSERT_FALSE(low.isEmpty());
        ASSERT_FALSE(high.isEmpty());
        // The keys are the request paths that streamFor builds from the ids, so x0 is answered
        // with the low tone and x1 with the high one. Both are filled in before the server exists.
        bodies_[QStringLiteral("/x0")] = test::fileBytes(low);
        bodies_[QStringLiteral("/x1")] = test::fileBytes(high);
        server_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            response.headers << qMakePair(QByteArray("Content-Type"), QByteArray("audio/flac"));
            response.body = bodies_.value(request.path);
            // A path without a body is answered with 404 rather than an empty audio file.
            if (response.body.isEmpty()) {
                response.status = 404;
                response.reason = "Not Found";
            }
            return response;
        });
        resolver_.streamBase = server_->baseUrl();
        resolver_.streamFor = [this](const QString& id) {
            QUrl url = server_->baseUrl();
            url.setPath(QLatin1Char('/') + id);
            return url;
        };
        resolver_.sidecarFor = [this](const QString& id) { return dir_.filePath(id + QStringLiteral(".flac")); };
        // Gain would change the level of the tones and the deck volume that the test compares with
        // 0.9.
        settings_.replayGain.mode = ReplayGainMode::off;
        sidecar_ = &downloader_;
    }
    void TearDown() override
    {
        // Also covers a test that stopped at a failed assertion before its own disposal.
        disposeLibmpvEngine(handler_, backend_);
        PlaybackEngineTest::TearDown();
    }

    // A new QFileInfo on each call reads the current size; a kept one could return a cached value.
    qint64 rendered() const { return QFileInfo(out_).size(); }

    GeneratedAudio audio_;
    MpvAudioBackend backend_;
    QTemporaryDir dir_;
    QString out_;
    QHash<QString, QByteArray> bodies_;
    // Declared after bodies_ and therefore destroyed before it, so the callback does not outlive
    // the data it reads.
    std::unique_ptr<LoopbackHttpServer> server_;
    FakeSidecarDownloader downloader_;
};

TEST_F(SidecarHoldAudioTest, TheSwapToAReadyRollingFileIsSilentAndShownAsLoading)
{
    auto in = inputs();
    // The player renders in real time of its own, which a hand-moved clock would not follow.
    in.clock = std::make_shared<SystemPlaybackClock>();
    in.deckFactory = audioPlayerDeckFactory(&backend_);
    in.mpvBackend = true;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    auto& handler = *handler_;
    runTask(handler.ready(), kLong);
    // Keeps each published snapshot, since the loading state is gone again by the end of the test.
    QList<PlaybackSnapshot> snapshots;
    QObject::connect(&handler, &TarloPlaybackHandler::snapshotChanged, &handler,
                     [&snapshots](const PlaybackSnapshot& s) { snapshots << s; });
    const auto ids = addSongs(2, QStringLiteral("x"));
    runTask(handler.replaceQueueWithData(queueRows(ids, [](const QString&) { return true; }), {.autoPlay = false}),
            kLong);
    // Both conditions are needed: an idle lane alone does not say that the snapshot has stopped
    // loading.
    ASSERT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::mainLane(handler).isIdle() && !handler.playbackSnapshot().isLoading; }, kLong));
    // The low tone repeats, so that it still plays when the navigation comes
    // however fast the output renders.
    runTask(handler.setRepeatMode(RepeatModeValue::one), kLong);
    runTask(handler.play(), kLong);
    // Two seconds on disk make sure that the low tone is in the file before the skip.
    ASSERT_TRUE(waitUntil([&] { return handler.mainDeck()->playing() && rendered() > bytesOf(2); }, kLong))
        << "the first song plays";
    ASSERT_EQ(handler.playbackSnapshot().currentSongId, QStringLiteral("x0"));

    const int navigations = TarloAudioHandlerTestAccess::navigation(handler).completed();
    runTask(handler.skipToNext(), kLong);
    ASSERT_TRUE(waitUntil(
        [&] { return handler.mainDeck()->volume() == 0.0 && downloader_.activeSongId() == QStringLiteral("x1"); },
        kLong))
        << "the deck is muted while the target's rolling file is fetched";
    // Marks the mute as a position in the output, from which the silent stretch is measured
    // afterwards.
    const qint64 muted = rendered();
    // The held song renders on, muted, for a few seconds of output.
    ASSERT_TRUE(waitUntil([&] { return rendered() > muted + bytesOf(6); }, kLong));
    EXPECT_EQ(handler.playbackSnapshot().processingState, ProcessingState::loading);
    EXPECT_EQ(handler.playbackSnapshot().loadingSongId, QStringLiteral("x1"));
    EXPECT_EQ(handler.mainDeck()->currentIndex(), 0) << "the deck holds the song it played";

    // The file carries the same tone as the stream of x1, so hearing it does not show which source
    // played; the check of sourceKind below does.
    downloader_.complete(bodies_.value(QStringLiteral("/x1")));
    ASSERT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::navigation(handler).completed() > navigations && !handler.playbackSnapshot().isLoading; }, kLong));
    ASSERT_EQ(handler.currentQueueItem()->id, QStringLiteral("x1"));
    EXPECT_EQ(handler.currentQueueItem()->extras.value(QStringLiteral("sourceKind")).toString(),
              QStringLiteral("file"));
    const qint64 swapped = rendered();
    ASSERT_TRUE(waitUntil([&] { return rendered() > swapped + bytesOf(2); }, kLong)) << "the target plays";
    EXPECT_GT(handler.mainDeck()->volume(), 0.9) << "heard again once it plays";
    // The file is analysed after handler and players are gone, so the output is no longer being
    // written while it is read.
    runTask(handler.dispose(), kLong);
    handler_.reset();
    runTask(backend_.disposeAllPlayers(), kLong);

    const auto windows = windowsOf(out_);
    // The output buffers about 1.4 s (65536 frames) before it writes, so the
    // mute shows a little after the size read when it was set.
    const qsizetype from = qsizetype((muted + bytesOf(3)) / kFrameBytes / kWindowFrames);
    // The start lies 3 s, or 60 windows, after the noted mute. If the file ended before that, the
    // search below would have nothing to look at.
    ASSERT_LT(from, windows.size());
    const qsizetype target = windows.indexOf(Heard::high, from);
    ASSERT_GE(target, 0) << "the target song was heard";
    EXPECT_TRUE(windows.mid(0, from).contains(Heard::low)) << "the first song was heard before the navigation";
    // Fade edges of the two songs may fall in one window or two.
    qsizetype loud = 0;
    // The last two windows before the target are left out for the fades.
    for (qsizetype w = from; w < target - 2; ++w) {
        loud += windows[w] != Heard::silence;
    }
    EXPECT_EQ(loud, 0) << "of " << target - from << " windows between the mute and the target";
    // At least 6 s were rendered after the mute and 3 s are skipped, which leaves about 60
    // windows; 40, or 2 s, allows for some slack.
    EXPECT_GE(target - from, 40) << "the swap was awaited in silence";
    EXPECT_FALSE(windows.mid(target).contains(Heard::low)) << "the first song never came back";

    // The loading state has to appear somewhere in the recorded sequence, and the last snapshot
    // has to be free of it again.
    bool heldAsLoading = false;
    for (const auto& s : snapshots) {
        if (s.loadingSongId == QStringLiteral("x1") && s.processingState == ProcessingState::loading) {
            heldAsLoading = true;
        }
    }
    EXPECT_TRUE(heldAsLoading);
    ASSERT_FALSE(snapshots.isEmpty());
    EXPECT_NE(snapshots.last().processingState, ProcessingState::loading);
}

} // namespace
} // namespace tarlo
