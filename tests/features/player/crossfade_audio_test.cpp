#include "audio/mpv_test_fixture.h"
#include "features/player/playback_engine_fixture.h"

#include "audio/player/audio_player.h"


#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// ao=pcm writes as fast as the decoder runs. Writing into a FIFO that is
// read at the sample rate paces each deck to real time. Each sample is placed
// by the output's own sample clock: its frame count from the deck's first
// sample, with that first sample read as the deck's start. A reader that
// falls behind on a busy machine then takes its bytes late but still places
// them where they play, so no 50 ms window goes missing. A reader that was
// starved catches up: a deck held back by a full pipe would otherwise drift
// behind the wall clock that times its fade.
class PacedPcmReader {
public:
    // ao=pcm fills a 65536-frame buffer before it writes: at 192 kHz that
    // holds 0.34 s, short against the fade.
    static constexpr int kRate = 192000;
    static constexpr int kFrameBytes = 4; // s16 stereo

    explicit PacedPcmReader(QString path)
        : path_(std::move(path))
    {
        ::mkfifo(path_.toLocal8Bit().constData(), 0600);
        fd_ = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~PacedPcmReader()
    {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    // Mean square of both channels in 50 ms windows of the sample clock.
    std::map<qint64, double> windows() const
    {
        std::lock_guard lock(mutex_);
        std::map<qint64, double> out;
        for (const auto& [w, v] : sums_) {
            out[w] = v.first / double(v.second);
        }
        return out;
    }

private:
    void run()
    {
        using clock = std::chrono::steady_clock;
        auto last = clock::now();
        double allowance = 0; // bytes the reader may take now
        int sized = -1;
        std::vector<char> buffer(16384);
        while (!stop_) {
            const auto now = clock::now();
            allowance += std::chrono::duration<double>(now - last).count() * kRate * kFrameBytes;
            last = now;
            if (sized < 0 && fd_ >= 0) {
                sized = ::fcntl(fd_, F_SETPIPE_SZ, 4096);
            }
            const int want = int(std::min<double>(allowance, double(buffer.size()))) & ~3;
            ssize_t got = want > 0 ? ::read(fd_, buffer.data(), size_t(want)) : 0;
            if (got <= 0) {
                // Before its first sample the deck may not run ahead at all;
                // later, a writer held up briefly (as a device's buffer would
                // hide) may make up half a second.
                allowance = startMs_ ? std::min(allowance, double(kRate * kFrameBytes) / 2) : 0.0;
                std::this_thread::sleep_for(2ms);
                continue;
            }
            allowance -= double(got);
            if (!startMs_) {
                startMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
            }
            std::lock_guard lock(mutex_);
            const auto* samples = reinterpret_cast<const qint16*>(buffer.data());
            for (ssize_t i = 0; i + 1 < got / 2; i += 2) {
                const qint64 window = (*startMs_ + frames_ * 1000 / kRate) / 50;
                auto& [sum, n] = sums_[window];
                const double l = samples[i] / 32768.0;
                const double r = samples[i + 1] / 32768.0;
                sum += (l * l + r * r) / 2;
                ++n;
                ++frames_;
            }
        }
    }

    QString path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<qint64, std::pair<double, qint64>> sums_;
    // Wall time of the first sample, and the frames read since.
    std::optional<qint64> startMs_;
    qint64 frames_ = 0;
};

// Two libmpv decks, each rendering into its own pcm file.
class CrossfadeAudioTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded; install libmpv (Debian: libmpv2)";
        AudioPlayer::resetFirstPlayerMarkerForTests();
        tone_ = audio_.make(QStringLiteral("tone.flac"), 12.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(tone_.isEmpty());
        resolver_.streamBase = QUrl::fromLocalFile(tone_);
    }
    void TearDown() override
    {
        if (handler_) {
            runTask(handler_->dispose(), kLong);
            handler_.reset();
        }
        for (auto& backend : backends_) {
            runTask(backend->disposeAllPlayers(), kLong);
        }
        PlaybackEngineTest::TearDown();
    }

    GeneratedAudio audio_;
    QString tone_;
    std::vector<std::unique_ptr<PacedPcmReader>> readers_;
    // One back end per deck, each deck rendering into its own FIFO.
    std::vector<std::unique_ptr<MpvAudioBackend>> backends_;
};

TEST_F(CrossfadeAudioTest, TheTwoDecksOverlapForAboutTheSetSeconds)
{
    constexpr int kFade = 4;
    settings_.crossfadeEnabled = true;
    settings_.crossfadeDurationSeconds = kFade;
    settings_.replayGain.mode = ReplayGainMode::off;
    runTask(db_->write([](Connection& c) {
        for (const char* id : {"c0", "c1"}) {
            executeStatement(c, QStringLiteral("INSERT INTO songs (id, title, duration) VALUES (?, ?, 12)"),
                             {QString::fromLatin1(id), QString::fromLatin1(id)});
        }
        return 0;
    }));
    auto in = inputs();
    in.clock = std::make_shared<SystemPlaybackClock>();
    in.mpvBackend = true;
    in.deckFactory = [this](std::optional<EqualizerConfigurationMessage> eq) {
        const QString out = audio_.path(QStringLiteral("deck%1.pcm").arg(readers_.size()));
        readers_.push_back(std::make_unique<PacedPcmReader>(out));
        auto backend = std::make_unique<MpvAudioBackend>();
        backend->setInstanceTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("pcm")},
                                             {QStringLiteral("ao-pcm-file"), out},
                                             {QStringLiteral("ao-pcm-waveheader"), QStringLiteral("no")},
                                             {QStringLiteral("audio-format"), QStringLiteral("s16")},
                                             {QStringLiteral("audio-samplerate"), QString::number(PacedPcmReader::kRate)},
                                             {QStringLiteral("audio-channels"), QStringLiteral("stereo")}});
        auto deck = audioPlayerDeckFactory(backend.get())(std::move(eq));
        backends_.push_back(std::move(backend));
        return deck;
    };
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready(), kLong);
    PlaybackDeck* first = handler_->mainDeck();
    runTask(handler_->replaceQueue({QStringLiteral("c0"), QStringLiteral("c1")}, {}), kLong);
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck() != first; }, 40s)) << "no crossfade completed";
    EXPECT_EQ(TarloAudioHandlerTestAccess::crossfade(*handler_).metrics().last().phase, CrossfadeMetricPhase::completed);
    // A preparation slower than the slack before the fade shortens the fade
    // itself; on an idle machine it is the set length.
    const double effectiveSeconds = TarloAudioHandlerTestAccess::crossfade(*handler_).state().effectiveFadeMs / 1000.0;
    // Let the incoming song play on a while, then close the files.
    ASSERT_TRUE(waitUntil([&] { return handler_->mainDeck()->position() > Micros(3'000'000); }, 20s));
    runTask(handler_->dispose(), kLong);
    handler_.reset();
    for (auto& backend : backends_) {
        runTask(backend->disposeAllPlayers(), kLong);
    }

    ASSERT_EQ(readers_.size(), 2u);
    const auto a = readers_[0]->windows();
    const auto b = readers_[1]->windows();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Volume changes reach the output only after the audio a deck has
    // already filtered ahead of it, so the fade is heard late on both decks
    // alike, while the outgoing song still ends on time. What both decks
    // write at once is what overlaps; loudness only shows the direction.
    const qint64 overlapFrom = b.begin()->first;
    const qint64 overlapTo = a.rbegin()->first;
    const double overlapSeconds = double(overlapTo - overlapFrom + 1) / 20.0;
    // The two sample clocks meet only at each deck's first sample, which a
    // busy machine may read late, so the bounds are wide; a gapless change
    // (no overlap) or a fade of twice the length still falls outside them.
    EXPECT_GE(overlapSeconds, effectiveSeconds * 0.5) << "the decks overlapped for " << overlapSeconds << " s";
    EXPECT_LE(overlapSeconds, effectiveSeconds + 2.5) << "the decks overlapped for " << overlapSeconds << " s";
    EXPECT_GE(effectiveSeconds, kFade * 0.6) << "the fade ran " << effectiveSeconds << " s of " << kFade;

    // Both decks audible (above -80 dB) in the same 50 ms windows; the
    // outgoing deck falls and the incoming one rises across the overlap.
    auto level = [](const std::map<qint64, double>& w, qint64 at) {
        const auto it = w.find(at);
        return it == w.end() ? 0.0 : it->second;
    };
    int bothAudible = 0;
    for (qint64 at = overlapFrom; at <= overlapTo; ++at) {
        if (level(a, at) > 1e-8 && level(b, at) > 1e-8) {
            ++bothAudible;
        }
    }
    EXPECT_GE(bothAudible, 2) << "both decks audible for " << bothAudible / 20.0 << " s";
    EXPECT_LT(level(a, overlapTo - 1), level(a, overlapFrom) / 10) << "the outgoing song faded out";
    EXPECT_GT(level(b, overlapTo + 1), level(b, overlapFrom + 1) * 10) << "the incoming song faded in";
}

} // namespace
} // namespace tarlo
