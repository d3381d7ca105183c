#include "audio/mpv_test_fixture.h"
#include "libmpv_engine_teardown.h"
#include "playback_engine_fixture.h"

#include "audio/player/audio_player.h"
#include "features/player/data/linux_mpris_bridge.h"

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// Short downloaded songs on libmpv decks; every snapshot the engine
// publishes is kept, with the status the desktop's media controls read
// from it.
class QueueEndAudioTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        AudioPlayer::resetFirstPlayerMarkerForTests();
        tone_ = audio_.make(QStringLiteral("tone.flac"), 0.8, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(tone_.isEmpty());
        resolver_.fileDir = audio_.dir();
    }
    void TearDown() override
    {
        disposeLibmpvEngine(handler_, backend_);
        PlaybackEngineTest::TearDown();
    }

    QStringList startQueue(int count, const QString& repeat, const QString& shuffle, const QString& prefix)
    {
        const auto ids = addSongs(count, prefix);
        for (const auto& id : ids) {
            EXPECT_TRUE(QFile::copy(tone_, audio_.path(id + QStringLiteral(".flac"))));
        }
        auto in = inputs();
        in.clock = std::make_shared<SystemPlaybackClock>();
        in.deckFactory = audioPlayerDeckFactory(&backend_);
        in.mpvBackend = true;
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready(), kLong);
        runTask(handler_->setRepeatMode(repeat), kLong);
        runTask(handler_->setShuffleMode(shuffle), kLong);
        QObject::connect(handler_.get(), &TarloPlaybackHandler::snapshotChanged, handler_.get(),
                         [this](const PlaybackSnapshot& s) { snapshots_ << s; });
        runTask(handler_->replaceQueue(ids, {}), kLong);
        return ids;
    }

    // Snapshots after the first one that played, with the current song's
    // play count: a song counts each time it is seen playing anew.
    int playsSeen() const
    {
        int plays = 0;
        std::optional<QString> last;
        for (const auto& s : snapshots_) {
            if (s.playing && s.processingState == ProcessingState::ready && s.currentSongId != last) {
                ++plays;
                last = s.currentSongId;
            }
        }
        return plays;
    }

    MpvAudioBackend backend_;
    GeneratedAudio audio_;
    QString tone_;
    QList<PlaybackSnapshot> snapshots_;
};

// A queue that wraps is taken over at its end: from the first sound to the
// next pass, no snapshot shows a pause and the media controls never show
// "Paused"; without repeat the end shows as stopped, not playing.
TEST_F(QueueEndAudioTest, AWrappingQueueNeverShowsAPauseAndAQueueThatEndsStops)
{
    struct Case {
        const char* name;
        const char* repeat;
        const char* shuffle;
        bool wraps;
    };
    const Case cases[] = {
        {"shuffle and repeat all wrap into a new pass", "all", "all", true},
        {"no repeat: the queue ends", "none", "none", false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snapshots_.clear();
        const auto ids = startQueue(2, QString::fromLatin1(c.repeat), QString::fromLatin1(c.shuffle),
                                    QStringLiteral("w%1-").arg(round++));
        if (c.wraps) {
            // Two songs, then at least one of the next pass.
            ASSERT_TRUE(waitUntil([&] { return playsSeen() >= 3; }, kLong)) << "plays seen " << playsSeen();
            bool started = false;
            for (const auto& s : snapshots_) {
                started = started || (s.playing && s.processingState == ProcessingState::ready);
                if (!started) {
                    continue;
                }
                EXPECT_TRUE(s.playing) << "a pause showed on " << s.currentSongId.value_or(QString()).toStdString()
                                       << " in state " << int(s.processingState);
                EXPECT_NE(mprisPlaybackStatusFor(s), QStringLiteral("Paused"))
                    << "state " << int(s.processingState);
            }
        } else {
            ASSERT_TRUE(waitUntil(
                [&] {
                    const auto s = handler_->playbackSnapshot();
                    return s.processingState == ProcessingState::completed && s.currentSongId == ids.last();
                },
                kLong))
                << "state " << int(handler_->playbackSnapshot().processingState) << " on "
                << handler_->playbackSnapshot().currentSongId.value_or(QString()).toStdString();
            const auto s = handler_->playbackSnapshot();
            EXPECT_FALSE(s.playing);
            EXPECT_EQ(mprisPlaybackStatusFor(s), QStringLiteral("Stopped"));
        }
        disposeLibmpvEngine(handler_, backend_);
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
    }
}

} // namespace
} // namespace tarlo
