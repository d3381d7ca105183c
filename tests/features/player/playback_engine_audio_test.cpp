#include "audio/mpv_test_fixture.h"
#include "queue_edit_cases.h"

#include "audio/player/audio_player.h"

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// The engine on libmpv decks with a null audio output, every song played
// from one generated file.
class RealDeckEngineTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded; install libmpv (Debian: libmpv2)";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        AudioPlayer::resetFirstPlayerMarkerForTests();
        file_ = audio_.make(QStringLiteral("tone.flac"), 20.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(file_.isEmpty());
        resolver_.streamBase = QUrl::fromLocalFile(file_);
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
        MpvAudioBackend::setTestAudioOutput({});
        PlaybackEngineTest::TearDown();
    }

    TarloAudioHandler& startReal()
    {
        auto in = inputs();
        in.clock = std::make_shared<SystemPlaybackClock>();
        in.deckFactory = audioPlayerDeckFactory(&backend_);
        in.mpvBackend = true;
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready(), kLong);
        return *handler_;
    }

    QStringList deckIds() const
    {
        QStringList ids;
        for (const auto& source : handler_->mainDeck()->sequence()) {
            ids << songOf(source);
        }
        return ids;
    }

    // Until the main lane has run dry and the engine is not loading.
    void waitForQuiet()
    {
        EXPECT_TRUE(waitUntil(
            [&] { return handler_->mainLane().isIdle() && !handler_->playbackSnapshot().isLoading; }, kLong));
        QDeadlineTimer grace(300ms);
        while (!grace.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_TRUE(waitUntil([&] { return handler_->mainLane().isIdle(); }, kLong));
    }

    GeneratedAudio audio_;
    MpvAudioBackend backend_;
    QString file_;
};

TEST_F(RealDeckEngineTest, TheSelectedSongPlaysAndTheDeckOrderEqualsTheQueueOrder)
{
    auto& handler = startReal();
    const auto ids = addSongs(6);
    runTask(handler.replaceQueue(ids, {.startIndex = 2}), kLong);
    waitForQuiet();
    EXPECT_EQ(deckIds(), ids);
    EXPECT_EQ(handler.mainDeck()->currentIndex(), 2);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s2");
    EXPECT_TRUE(waitUntil([&] { return handler.mainDeck()->position() > 300ms; }, kLong)) << "the song plays";
    runTask(handler.skipToNext(), kLong);
    EXPECT_TRUE(waitUntil([&] { return handler.playbackSnapshot().currentSongId == QStringLiteral("s3"); }, kLong));
    waitForQuiet();
    EXPECT_EQ(handler.mainDeck()->currentIndex(), 3);
}

class RealDeckEditTest : public RealDeckEngineTest, public ::testing::WithParamInterface<QueueEditCase> {};

TEST_P(RealDeckEditTest, AnEditKeepsTheLibmpvDeckInStep)
{
    const auto& c = GetParam();
    auto& handler = startReal();
    const auto ids = addSongs(c.songs);
    addSongs(40, QStringLiteral("x"));
    runTask(handler.replaceQueue(ids, {.startIndex = c.start}), kLong);
    waitForQuiet();
    const QString current = *handler.playbackSnapshot().currentSongId;
    runEdit(handler, c, *library_);
    waitForQuiet();
    const QStringList expected = c.expect(ids);
    EXPECT_EQ(handler.logicalQueueSongIds(), expected);
    QStringList window;
    for (const auto& item : handler.windowItems().items()) {
        window << item.id;
    }
    EXPECT_EQ(deckIds(), window);
    if (c.keepsCurrent) {
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, current);
        EXPECT_EQ(deckIds().value(handler.mainDeck()->currentIndex().value_or(-1)), current);
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, RealDeckEditTest, ::testing::ValuesIn(queueEditCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tarlo
