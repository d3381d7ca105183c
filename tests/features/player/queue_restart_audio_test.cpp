#include "audio/audio_test_support.h"
#include "playback_engine_fixture.h"
#include "support/paths.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// An engine in another process plays a shuffled queue, pauses and is killed;
// the engine of the next start shows that queue as it was.
TEST_F(PlaybackEngineTest, TheQueueSurvivesAKilledProcess)
{
    GeneratedAudio audio;
    const QString tone = audio.make(QStringLiteral("tone.flac"), 30.0, {QStringLiteral("sine"), QStringLiteral("440")});
    ASSERT_FALSE(tone.isEmpty());
    const auto ids = addSongs(8);
    library_.reset();
    queueDao_.reset();
    matchFlows_.reset();
    runTask(db_->close());
    db_.reset();

    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(test::binaryDir() + QStringLiteral("/tests/playback_engine_probe"),
                QStringList{databasePath(), tone, QStringLiteral("3")} + ids);
    ASSERT_TRUE(probe.waitForStarted(10000));
    QDeadlineTimer deadline(60000);
    while (!probe.canReadLine() && !deadline.hasExpired()) {
        probe.waitForReadyRead(100);
    }
    const QStringList saved = QString::fromUtf8(probe.readLine()).trimmed().split(u' ');
    // The probe plays on until it is killed and may save a later position
    // meanwhile: on a busy machine that can be a while.
    QElapsedTimer untilKilled;
    untilKilled.start();
    probe.kill();
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(saved.size(), 4) << saved.join(u' ').toStdString();
    const QStringList playOrder = saved[1].split(u',');
    const QString current = saved[2];
    const qint64 positionMs = saved[3].toLongLong();
    ASSERT_NE(playOrder, ids) << "the probe shuffled the queue";
    EXPECT_EQ(playOrder.value(0), QStringLiteral("s3")) << "the current song leads the shuffled order";

    db_ = openDatabase(databasePath());
    library_ = std::make_unique<LibraryDao>(*db_);
    queueDao_ = std::make_unique<PlayQueueDao>(*db_);
    matchFlows_ = std::make_unique<MatchFlowDao>(*db_);
    auto& h = start();
    drive(h.startupQueueRestore());
    EXPECT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QStringLiteral("restored"));
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(h).songIds(), playOrder);
    EXPECT_EQ(h.playbackSnapshot().currentSongId, current);
    const qint64 restoredMs = h.playbackSnapshot().position.count() / 1000;
    EXPECT_GE(restoredMs, positionMs - 300);
    EXPECT_LE(restoredMs, positionMs + 300 + untilKilled.elapsed());
    // The probe paused past 1.5 s; the position read after the pause can lie
    // a little behind the one polled while it played.
    EXPECT_GE(positionMs, 1000);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::transport(h).shuffleEnabled());
    ASSERT_TRUE(TarloAudioHandlerTestAccess::transport(h).originalOrder());
    EXPECT_EQ(*TarloAudioHandlerTestAccess::transport(h).originalOrder(), ids);
}

} // namespace
} // namespace tarlo
