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
        tone_ = audio_.make(QStringLiteral("tone.flac"), 2.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(tone_.isEmpty());
        resolver_.fileDir = audio_.dir();
    }
    void TearDown() override
    {
        disposeLibmpvEngine(handler_, backend_);
        PlaybackEngineTest::TearDown();
    }

    // The modes are set before the queue, when given.
    QStringList startQueue(int count, std::optional<RepeatModeValue> repeat, std::optional<ShuffleModeValue> shuffle)
    {
        const auto ids = addSongs(count);
        for (const auto& id : ids) {
            EXPECT_TRUE(QFile::copy(tone_, audio_.path(id + QStringLiteral(".flac"))));
        }
        auto in = inputs();
        in.clock = std::make_shared<SystemPlaybackClock>();
        in.deckFactory = audioPlayerDeckFactory(&backend_);
        in.mpvBackend = true;
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready(), kLong);
        if (repeat) {
            runTask(handler_->setRepeatMode(*repeat), kLong);
        }
        if (shuffle) {
            runTask(handler_->setShuffleMode(*shuffle), kLong);
        }
        QObject::connect(handler_.get(), &TarloPlaybackHandler::snapshotChanged, handler_.get(),
                         [this](const PlaybackSnapshot& s) { snapshots_ << s; });
        runTask(handler_->replaceQueue(ids, {}), kLong);
        return ids;
    }

    // How many times a song was seen starting to play: each change of the
    // playing song counts.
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
// "Paused".
TEST_F(QueueEndAudioTest, AWrappingQueueNeverShowsAPause)
{
    startQueue(2, RepeatModeValue::all, ShuffleModeValue::all);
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
        EXPECT_NE(mprisPlaybackStatusFor(s), QStringLiteral("Paused")) << "state " << int(s.processingState);
    }
}

// A queue that does not start again shows its end as stopped, not playing.
TEST_F(QueueEndAudioTest, AQueueThatEndsShowsStopped)
{
    settings_.queueEndStartAgain = false;
    const auto ids = startQueue(2, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto s = handler_->playbackSnapshot();
            return s.processingState == ProcessingState::completed && s.currentSongId == ids.last();
        },
        kLong))
        << "state " << int(handler_->playbackSnapshot().processingState) << " on "
        << handler_->playbackSnapshot().currentSongId.value_or(QString()).toStdString() << ", playing "
        << handler_->playbackSnapshot().playing << ", loading " << handler_->playbackSnapshot().isLoading
        << ", on deck " << handler_->mainDeck()->sequence().size() << ", deck index "
        << handler_->mainDeck()->currentIndex().value_or(-1) << ", loop " << int(handler_->mainDeck()->loopMode())
        << ", position " << handler_->mainDeck()->position().count();
    const auto s = handler_->playbackSnapshot();
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(mprisPlaybackStatusFor(s), QStringLiteral("Stopped"));
}

// Play after a shuffled queue, less one song, has played to its end starts
// it again with the deck really playing: its position moves on.
TEST_F(QueueEndAudioTest, PlayAfterAShuffledQueueWithARemovedSongEndedPlaysAgain)
{
    settings_.queueEndStartAgain = false;
    startQueue(3, std::nullopt, ShuffleModeValue::all);
    runTask(handler_->removeQueueItemAt(1), kLong);
    const QStringList left = TarloAudioHandlerTestAccess::queue(*handler_).songIds();
    ASSERT_EQ(left.size(), 2);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto s = handler_->playbackSnapshot();
            return s.processingState == ProcessingState::completed && s.currentSongId == left.last();
        },
        kLong))
        << "the queue did not end";
    runTask(handler_->play(), kLong);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto s = handler_->playbackSnapshot();
            return s.playing && s.processingState == ProcessingState::ready
                && handler_->mainDeck()->position() > Micros(500'000);
        },
        kLong))
        << "state " << int(handler_->playbackSnapshot().processingState) << ", playing "
        << handler_->playbackSnapshot().playing << ", deck position " << handler_->mainDeck()->position().count();
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, left.first());
    EXPECT_EQ(mprisPlaybackStatusFor(handler_->playbackSnapshot()), QStringLiteral("Playing"));
}

} // namespace
} // namespace tarlo
