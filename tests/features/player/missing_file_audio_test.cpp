#include "audio/mpv_test_fixture.h"
#include "playback_engine_fixture.h"
#include "libmpv_engine_teardown.h"

#include "audio/player/audio_player.h"
#include "common/app_logger.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// Downloaded songs played from files on libmpv decks; a file can vanish
// after its song was queued, as when the user deletes a download.
class MissingFileAudioTest : public PlaybackEngineTest {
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

    QString fileOf(const QString& id) const { return audio_.path(id + QStringLiteral(".flac")); }

    // A queue of downloaded songs, all on the deck, the first one playing.
    QStringList startQueue(int count)
    {
        const auto ids = addSongs(count);
        for (const auto& id : ids) {
            EXPECT_TRUE(QFile::copy(tone_, fileOf(id)));
        }
        auto in = inputs();
        in.clock = std::make_shared<SystemPlaybackClock>();
        in.deckFactory = audioPlayerDeckFactory(&backend_);
        in.mpvBackend = true;
        handler_ = std::make_unique<TarloAudioHandler>(in);
        QObject::connect(handler_.get(), &TarloPlaybackHandler::selectionDropped, handler_.get(),
                         [this](const QString& id, const std::optional<QString>& title) {
                             notices_ << qMakePair(id, title.value_or(QString()));
                         });
        runTask(handler_->ready(), kLong);
        runTask(handler_->replaceQueue(ids, {}), kLong);
        EXPECT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::mainLane(*handler_).isIdle() && !handler_->playbackSnapshot().isLoading
                                           && handler_->mainDeck()->sequence().size() == count; },
                              kLong));
        return ids;
    }

    bool skippedFileRecorded(const QString& id) const
    {
        for (const auto& entry : TarloAudioHandlerTestAccess::recovery(*handler_).recoveryTrace()) {
            if (entry.value(QStringLiteral("songId")) == id && entry.value(QStringLiteral("path")) == "local_file"
                && entry.value(QStringLiteral("outcome")) == "skipped") {
                return true;
            }
        }
        return false;
    }

    // The log's newest entry, and the deck failures logged after one.
    static qint64 logMark()
    {
        const auto entries = AppLogger::warningEntries();
        return entries.isEmpty() ? -1 : entries.back().seq;
    }
    static int deckErrorsSince(qint64 mark)
    {
        int n = 0;
        for (const auto& entry : AppLogger::warningEntries()) {
            n += entry.seq > mark && entry.text.contains(QStringLiteral("Playback event stream error.")) ? 1 : 0;
        }
        return n;
    }

    MpvAudioBackend backend_;
    QList<QPair<QString, QString>> notices_;
    GeneratedAudio audio_;
    QString tone_;
};

// The deck reaches a song whose file was deleted: the song is skipped and
// the next one plays, the queue stays as it was.
TEST_F(MissingFileAudioTest, ASongWhoseFileWasDeletedIsSkippedWhenTheQueueReachesIt)
{
    const auto ids = startQueue(3);
    ASSERT_TRUE(QFile::remove(fileOf(ids[1])));

    ASSERT_TRUE(waitUntil([&] {
        return handler_->playbackSnapshot().currentSongId == ids[2] && handler_->mainDeck()->playing()
            && handler_->mainDeck()->position() > 300ms;
    }, kLong)) << "the song after the missing one plays; current "
               << handler_->playbackSnapshot().currentSongId.value_or(QString()).toStdString();
    EXPECT_TRUE(skippedFileRecorded(ids[1]));
    EXPECT_EQ(TarloAudioHandlerTestAccess::loading(*handler_).consecutiveSkipCount(), 1);
    EXPECT_EQ(handler_->playbackSnapshot().queueSongIds, ids);
    EXPECT_EQ(notices_, (QList<QPair<QString, QString>>{{ids[1], QStringLiteral("Song ") + ids[1]}}))
        << "the listener is told which song could not play";
}

// The listener picks the row of a song whose file is gone, while the deck
// stands idle after an earlier failure: the song after it plays, as when
// the queue reached it.
TEST_F(MissingFileAudioTest, PickingASongWhoseFileWasDeletedPlaysTheNextOne)
{
    const auto ids = startQueue(4);
    ASSERT_TRUE(QFile::remove(fileOf(ids[1])));
    ASSERT_TRUE(QFile::remove(fileOf(ids[3])));
    // The second song is skipped, the third plays, the last stops quietly.
    ASSERT_TRUE(waitUntil([&] {
        return skippedFileRecorded(ids[3]) && TarloAudioHandlerTestAccess::recovery(*handler_).isIdleAfterFailure() && TarloAudioHandlerTestAccess::mainLane(*handler_).isIdle()
            && !handler_->playbackSnapshot().isLoading;
    }, kLong));
    ASSERT_EQ(handler_->playbackSnapshot().currentSongId, ids[3]);
    notices_.clear();

    runTask(handler_->skipToQueueItem(1), kLong);
    ASSERT_TRUE(waitUntil([&] {
        return handler_->playbackSnapshot().currentSongId == ids[2] && handler_->mainDeck()->playing()
            && handler_->mainDeck()->position() > 300ms;
    }, kLong)) << "current " << handler_->playbackSnapshot().currentSongId.value_or(QString()).toStdString()
               << ", state " << int(handler_->mainDeck()->processingState()) << ", idle after failure "
               << TarloAudioHandlerTestAccess::recovery(*handler_).isIdleAfterFailure() << ", loading " << handler_->playbackSnapshot().isLoading;
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_EQ(notices_.front().first, ids[1]);
}

// The last song's file is gone: playback stops there instead of showing a
// song that plays at 0:00 for good; Play does not open the missing file
// again, it tells the listener once more and stays stopped.
TEST_F(MissingFileAudioTest, AMissingLastSongStopsQuietlyAndPlayStopsAgain)
{
    const auto ids = startQueue(2);
    ASSERT_TRUE(QFile::remove(fileOf(ids[1])));

    const auto stoppedOn = [&](const QString& id) {
        const auto s = handler_->playbackSnapshot();
        return s.currentSongId == id && !s.playing && !handler_->mainDeck()->playing()
            && TarloAudioHandlerTestAccess::recovery(*handler_).isIdleAfterFailure() && TarloAudioHandlerTestAccess::mainLane(*handler_).isIdle() && !s.isLoading;
    };
    // The skip's record comes once its quiet stop has ended.
    ASSERT_TRUE(waitUntil([&] { return skippedFileRecorded(ids[1]) && stoppedOn(ids[1]); }, kLong))
        << "playing " << handler_->playbackSnapshot().playing << ", idle after failure "
        << TarloAudioHandlerTestAccess::recovery(*handler_).isIdleAfterFailure() << ", skip recorded " << skippedFileRecorded(ids[1]);

    EXPECT_EQ(notices_.size(), 1);

    const int recorded = TarloAudioHandlerTestAccess::recovery(*handler_).recoveryTrace().size();
    ASSERT_GT(deckErrorsSince(-1), 0) << "a deck that cannot open a file logs it";
    const qint64 mark = logMark();
    runTask(handler_->play(), kLong);
    ASSERT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::recovery(*handler_).recoveryTrace().size() > recorded && stoppedOn(ids[1]); }, kLong))
        << "playing " << handler_->playbackSnapshot().playing << ", idle after failure "
        << TarloAudioHandlerTestAccess::recovery(*handler_).isIdleAfterFailure();
    EXPECT_EQ(deckErrorsSince(mark), 0) << "the deck was not asked to open the missing file again";
    EXPECT_EQ(notices_.size(), 2);

    // Downloaded again, the song plays on Play.
    ASSERT_TRUE(QFile::copy(tone_, fileOf(ids[1])));
    runTask(handler_->play(), kLong);
    EXPECT_TRUE(waitUntil([&] {
        return handler_->playbackSnapshot().currentSongId == ids[1] && handler_->mainDeck()->playing()
            && handler_->mainDeck()->position() > 300ms;
    }, kLong)) << "playing " << handler_->playbackSnapshot().playing;
}

} // namespace
} // namespace tarlo
