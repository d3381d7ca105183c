/*
 * Drives the playback engine on real libmpv players with generated sound files and checks it from
 * the queue down to the rendered audio. The fixture's startReal() builds an engine into handler_,
 * and TearDown takes down what a test left behind: first the engine, then the players, then the
 * output setting. Tests of queue, restore and shutdown play to a null output, while the ReplayGain
 * and equalizer tests write PCM and measure it with sox. Helper classes hold database writes, note
 * when equalizer calls arrive, and read PCM from a FIFO at a limited pace, so that cases which
 * depend on timing can be produced at will. The last suite runs a shared table of queue edits and
 * compares the deck with the engine's window after each.
 */
#include "audio/mpv_test_fixture.h"
#include "features/player/tarlo_audio_handler_test_access.h"
#include "queue_edit_cases.h"

#include "audio/player/audio_player.h"
#include "common/app_logger.h"
#include "features/equalizer/domain/eq_response.h"
#include "database/daos/eq_dao.h"
#include "features/equalizer/data/eq_controller.h"
#include "features/downloads/data/rolling_cache_manager.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // Has to come before the first player is made, so that no deck opens a sound device.
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        AudioPlayer::resetFirstPlayerMarkerForTests();
        // Twenty seconds outlast the furthest position a test waits for on this file, 5.2 s, so
        // the song does not end under it.
        file_ = audio_.make(QStringLiteral("tone.flac"), 20.0, {QStringLiteral("sine"), QStringLiteral("440")});
        ASSERT_FALSE(file_.isEmpty());
        resolver_.streamBase = QUrl::fromLocalFile(file_);
    }
    void TearDown() override
    {
        // Many tests dispose the engine themselves; this catches the rest, including those stopped
        // early by a failed assertion. The engine goes before the players it uses, and both before
        // backend_ is destroyed, which C++ does ahead of the base class's handler_.
        if (handler_) {
            runTask(handler_->dispose(), kLong);
            handler_.reset();
        }
        if (backend_.playerCount() > 0) {
            runTask(backend_.disposeAllPlayers(), kLong);
        }
        // The options are static and would otherwise carry over into the next test.
        MpvAudioBackend::setTestAudioOutput({});
        PlaybackEngineTest::TearDown();
    }

    // Settings and output options a test wants have to be set before this call. A test that calls
    // it again first disposes and resets the earlier engine; the returned reference is valid until
    // handler_ is reset.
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

    // Reads the deck's own sequence and not the engine's queue, so that comparing the two says
    // something.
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
            [&] { return TarloAudioHandlerTestAccess::mainLane(*handler_).isIdle() && !handler_->playbackSnapshot().isLoading; }, kLong));
        // An idle lane can get new work from events still on their way, such as a deck reporting
        // its index. Events are processed for 300 ms more and the lane is then checked again.
        QDeadlineTimer grace(300ms);
        while (!grace.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::mainLane(*handler_).isIdle(); }, kLong));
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
    // Six songs fit on the deck as a whole, so deck and queue indexes agree: 2 at the start and 3
    // after the skip.
    EXPECT_EQ(deckIds(), ids);
    EXPECT_EQ(handler.mainDeck()->currentIndex(), 2);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s2");
    EXPECT_TRUE(waitUntil([&] { return handler.mainDeck()->position() > 300ms; }, kLong)) << "the song plays";
    runTask(handler.skipToNext(), kLong);
    EXPECT_TRUE(waitUntil([&] { return handler.playbackSnapshot().currentSongId == QStringLiteral("s3"); }, kLong));
    waitForQuiet();
    EXPECT_EQ(handler.mainDeck()->currentIndex(), 3);
}

// The start-up sequence's own lines in their order; a settings step that
// fails is logged and start-up still ends ready.
TEST_F(RealDeckEngineTest, StartUpLogsEachStepAndGoesOnPastAFailedSettingsApply)
{
    const QString applied = QStringLiteral("Audio handler init: runtime settings applied.");
    const QString failed = QStringLiteral("Runtime playback settings apply failed during startup: ");
    const struct {
        const char* name;
        double speed;
        bool refused;
    } cases[] = {
        {"settings applied", 1.0, false},
        // A speed the decks cannot take: the adjustments step fails.
        {"settings refused", -1.0, true},
    };
    // The log is shared by the whole process, so entries of earlier tests and rounds are cut off
    // by sequence number: with a mark of 41, the texts from 42 on are returned.
    auto since = [](const QList<LogEntry>& entries, qint64 mark) {
        QStringList texts;
        for (const LogEntry& e : entries) {
            if (e.seq > mark) {
                texts << e.text;
            }
        }
        return texts;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<LogEntry> before = AppLogger::infoEntries() + AppLogger::warningEntries();
        // The highest number over both lists, so one mark serves for infos and warnings. It stays
        // -1 when nothing has been logged yet.
        qint64 mark = -1;
        for (const LogEntry& e : before) {
            mark = std::max(mark, e.seq);
        }
        // Set before the engine is built, because the start-up sequence is what applies it.
        settings_.adjustments.speed = c.speed;
        startReal();
        QStringList steps;
        for (const QString& line : since(AppLogger::infoEntries(), mark)) {
            // Keeps only the lines of the start-up sequence; other info lines would upset the
            // exact comparison below.
            if (line.startsWith(QStringLiteral("Audio handler init:")) || line.startsWith(QStringLiteral("Android Auto"))) {
                steps << line;
            }
        }
        QStringList expected{QStringLiteral("Audio handler init: start."),
                             QStringLiteral("Audio handler init: user volume applied (1.00)."),
                             QStringLiteral("Audio handler init: audio session integration skipped on this platform.")};
        // The refused case lacks this one line. The two after it are expected in both cases, which
        // is how the test shows that start-up went on.
        if (!c.refused) {
            expected << applied;
        }
        expected << QStringLiteral("Android Auto browse roots refresh requested.")
                 << QStringLiteral("Audio handler init: ready.");
        EXPECT_EQ(steps, expected);
        const QStringList warnings = since(AppLogger::warningEntries(), mark);
        // The warning has to carry both the step that failed and the reason, and in the first case
        // it has to be absent.
        const bool warned = std::any_of(warnings.begin(), warnings.end(),
                                        [&](const QString& w) {
            return w.startsWith(failed) && w.contains(QStringLiteral("Unsupported speed/pitch adjustment"));
        });
        EXPECT_EQ(warned, c.refused) << warnings.join(QLatin1Char('\n')).toStdString();
        runTask(handler_->dispose(), kLong);
        handler_.reset();
    }
}

// Every source is chosen after the start-up cache maintenance: a song picked
// while it runs waits for it, then plays.
TEST_F(RealDeckEngineTest, ASongPickedDuringTheStartUpCacheMaintenanceIsResolvedAfterIt)
{
    QTemporaryDir cacheDir;
    ASSERT_TRUE(cacheDir.isValid());
    // The cache has a database of its own whose reads the test holds.
    auto cacheDb = openDatabase(cacheDir.filePath(QStringLiteral("cache.sqlite")));
    RollingCacheManager cache(*cacheDb, cacheDir.path());
    auto reads = std::make_shared<HeldReads>();
    // Added before the engine exists, so that the very first read of the maintenance is already
    // held.
    cacheDb->addInterceptor(reads);

    const auto ids = addSongs(3);
    auto in = inputs();
    in.clock = std::make_shared<SystemPlaybackClock>();
    in.deckFactory = audioPlayerDeckFactory(&backend_);
    in.mpvBackend = true;
    in.rollingCache = &cache;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    auto& handler = *handler_;
    runTask(handler.ready(), kLong);
    // From here on the maintenance is stuck inside a read until release(), so what follows surely
    // happens while it is running.
    ASSERT_TRUE(waitUntil([&] { return reads->waiting() >= 1; }, kLong)) << "the maintenance reads the cache";
    auto maintenance = share(TarloAudioHandlerTestAccess::cache(handler).startupMaintenance());
    bool resolvedDuringMaintenance = false;
    resolver_.streamFor = [&](const QString&) {
        // Once true it stays true, so a single early call is enough to fail the test, whatever
        // later calls find.
        resolvedDuringMaintenance = resolvedDuringMaintenance || !maintenance.isCompleted();
        return QUrl::fromLocalFile(file_);
    };

    // Started but not awaited: the load depends on the held reads, and waiting for it here would
    // block before release() is reached.
    auto load = share(handler.replaceQueue(ids, {.startIndex = 1}));
    // The load names its song just before it prepares the source.
    ASSERT_TRUE(waitUntil([&] { return handler.playbackSnapshot().loadingSongId == ids[1]; }, kLong));
    EXPECT_TRUE(resolver_.calls.isEmpty()) << "no source chosen while the maintenance runs";
    reads->release();
    runTask(load.wait(), kLong);
    EXPECT_TRUE(maintenance.isCompleted());
    // The check above shows that no source was chosen up to the release; this one covers the time
    // between the release and the end of the maintenance.
    EXPECT_FALSE(resolvedDuringMaintenance);
    waitForQuiet();
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
    EXPECT_TRUE(waitUntil([&] { return handler.mainDeck()->position() > 300ms; }, kLong)) << "the song plays";
    // The engine uses the cache and the cache uses its database, so they are ended in that order.
    runTask(handler.dispose(), kLong);
    handler_.reset();
    runTask(cacheDb->close());
}

// Holds every write on the writer while armed, as a long sync transaction
// keeps it busy.
class HeldWrites : public DatabaseInterceptor {
public:
    // Holds an operation before next(), so a held write has not touched the database yet. Reads,
    // and work away from the writer, pass straight through. While not armed, the condition is
    // already true and the wait returns at once.
    void intercept(const OperationInfo& operation, Connection& connection, const Next& next) override
    {
        if (operation.onWriter && operation.kind != OperationKind::Read) {
            std::unique_lock lock(mutex_);
            // Counted before the wait, which gives up the mutex, so the test can see through
            // waiting() that a write has arrived.
            ++waiting_;
            changed_.wait(lock, [this] { return !armed_; });
            --waiting_;
        }
        // Called with the mutex free again, so a long write does not block arm(), waiting() or
        // release().
        next(connection);
    }
    void arm()
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    int waiting()
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    // Disarms for good, until arm() is called again: the held write goes on and later ones are not
    // stopped. The lock is dropped before the notification, so that a woken thread can take it
    // straight away.
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            armed_ = false;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // This flag and the count below are shared between the test's thread and the writer and are
    // touched only under mutex_.
    bool armed_ = false;
    int waiting_ = 0;
};

// A restored queue resumed and played on: the exit saves the place reached,
// not the restored one, also when the writer is busy at the exit.
TEST_F(RealDeckEngineTest, TheExitSavesThePlaceReachedAfterAResume)
{
    auto writes = std::make_shared<HeldWrites>();
    db_->addInterceptor(writes);
    const struct {
        const char* name;
        bool writerBusy;
    } cases[] = {{"writer free", false}, {"writer busy", true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds use the same database, so the prefixes e0_ and e1_ keep their songs apart.
        const auto ids = addSongs(3, QStringLiteral("e%1_").arg(round++));
        // The state an earlier run would have left: the song at index 1, four seconds in.
        runTask(queueDao_->saveQueue(1, std::nullopt, 4'000, RepeatMode::off, ShuffleMode::off, ids));
        auto& handler = startReal();
        runTask(handler.startupQueueRestore(), kLong);
        // The restored place stays pending until playback takes it up; after the resume below it
        // has to be gone, or the exit could save it again.
        ASSERT_EQ(TarloAudioHandlerTestAccess::persistence(handler).pendingRestoreIndex(), 1);
        runTask(handler.play(), kLong);
        // 1.2 s past the restored 4 s, so an exit that saved the old place would fail the lower
        // bound below.
        ASSERT_TRUE(waitUntil([&] { return handler.mainDeck()->position() >= 5'200ms; }, kLong)) << "it plays on";
        EXPECT_FALSE(TarloAudioHandlerTestAccess::persistence(handler).pendingRestoreIndex());

        if (c.writerBusy) {
            // Armed only now, so that the writes of the restore and the resume are not held.
            writes->arm();
        }
        const Micros atExit = handler.mainDeck()->position();
        // Not awaited yet: with the writer held, the save cannot finish, and the test still has to
        // release it.
        auto disposing = share(handler.dispose());
        if (c.writerBusy) {
            ASSERT_TRUE(waitUntil([&] { return writes->waiting() >= 1; }, kLong));
            writes->release();
        }
        runTask(disposing.wait(), kLong);
        handler_.reset();
        const qint64 saved = count(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1"));
        // The song may play on between the reading and the stop, hence a second of room upwards
        // and none downwards: a reading of 5,230 ms accepts 5,230 to 6,229.
        EXPECT_GE(saved, atExit.count() / 1000);
        EXPECT_LT(saved, atExit.count() / 1000 + 1'000);
    }
}

// A restored queue resumed and paused a little later: the place shown and
// saved is the one the song had reached, not the restored one.
TEST_F(RealDeckEngineTest, APauseAfterAResumeKeepsThePlaceReached)
{
    const auto ids = addSongs(3);
    runTask(queueDao_->saveQueue(1, std::nullopt, 4'000, RepeatMode::off, ShuffleMode::off, ids));
    auto& handler = startReal();
    runTask(handler.startupQueueRestore(), kLong);
    ASSERT_EQ(TarloAudioHandlerTestAccess::persistence(handler).pendingRestoreIndex(), 1);
    runTask(handler.play(), kLong);
    ASSERT_TRUE(waitUntil([&] { return handler.mainDeck()->position() >= 5'200ms; }, kLong)) << "it plays on";

    const Micros beforePause = handler.mainDeck()->position();
    runTask(handler.pause(), kLong);
    EXPECT_FALSE(handler.mainDeck()->playing());
    // The position may settle slightly behind the last reading when the deck pauses. With 5,300 ms
    // before the pause, 5,050 is still accepted, which is far from the restored 4,000.
    EXPECT_GE(handler.mainDeck()->position(), beforePause - 250ms);
    EXPECT_GE(handler.playbackSnapshot().position, beforePause - 250ms);
    EXPECT_LT(handler.playbackSnapshot().position, beforePause + 1'000ms);

    runTask(handler.dispose(), kLong);
    handler_.reset();
    // The same bounds as for the snapshot, now for the row written at the exit of a paused engine.
    const qint64 saved = count(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1"));
    EXPECT_GE(saved, beforePause.count() / 1000 - 250);
    EXPECT_LT(saved, beforePause.count() / 1000 + 1'000);
}

// A resume still held up (here by the start-up cache maintenance, whose
// reads wait) when the engine ends: nothing played past the restored place,
// so that place is what the exit saves.
TEST_F(RealDeckEngineTest, AResumeHeldUpUntilTheExitKeepsTheRestoredPlace)
{
    QTemporaryDir cacheDir;
    ASSERT_TRUE(cacheDir.isValid());
    auto cacheDb = openDatabase(cacheDir.filePath(QStringLiteral("cache.sqlite")));
    RollingCacheManager cache(*cacheDb, cacheDir.path());
    auto reads = std::make_shared<HeldReads>();
    // Holding the cache reads keeps the maintenance open, and a resume cannot choose its source
    // until that is over.
    cacheDb->addInterceptor(reads);

    const auto ids = addSongs(3);
    runTask(queueDao_->saveQueue(1, std::nullopt, 4'000, RepeatMode::off, ShuffleMode::off, ids));
    auto in = inputs();
    in.clock = std::make_shared<SystemPlaybackClock>();
    in.deckFactory = audioPlayerDeckFactory(&backend_);
    in.mpvBackend = true;
    in.rollingCache = &cache;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    auto& handler = *handler_;
    runTask(handler.ready(), kLong);
    runTask(handler.startupQueueRestore(), kLong);
    ASSERT_EQ(TarloAudioHandlerTestAccess::persistence(handler).pendingRestoreIndex(), 1);
    ASSERT_TRUE(waitUntil([&] { return reads->waiting() >= 1; }, kLong)) << "the maintenance reads the cache";

    auto playing = share(handler.play());
    ASSERT_TRUE(waitUntil([&] { return !TarloAudioHandlerTestAccess::mainLane(handler).isIdle(); }, kLong))
        << "the resume waits on the main lane";
    // The resume is under way, yet the snapshot still shows the restored place and not zero.
    EXPECT_EQ(handler.playbackSnapshot().position, 4'000ms);
    EXPECT_FALSE(handler.mainDeck()->playing());

    // The exit begins while the resume is still stuck, and only then are the reads let go.
    // Released first, the song could start and move the place.
    auto disposing = share(handler.dispose());
    reads->release();
    runTask(disposing.wait(), kLong);
    // The resume is waited for as well, so that its task does not outlive the engine it runs on.
    runTask(playing.wait(), kLong);
    handler_.reset();
    // An exact value, unlike the ranges in the tests above, because nothing has played.
    EXPECT_EQ(count(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1")), 4'000);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM play_queue_items WHERE queue_id = 1")), ids.size());
    runTask(cacheDb->close());
}

// Support reads each libmpv player's own transport state and the proxy's.
TEST_F(RealDeckEngineTest, TheDiagnosticsCarryTheTransportMapOfTheLibmpvPlayer)
{
    auto& handler = startReal();
    runTask(handler.replaceQueue(addSongs(2), {}), kLong);
    waitForQuiet();
    ASSERT_TRUE(waitUntil([&] { return handler.mainDeck()->position() > 300ms; }, kLong));
    const auto d = handler.diagnostics();
    const auto transports = d.value(QStringLiteral("native")).toMap().value(QStringLiteral("mpvTransport")).toList();
    ASSERT_EQ(transports.size(), 1) << "one deck without crossfade";
    const auto transport = transports[0].toMap();
    EXPECT_EQ(transport.value(QStringLiteral("playing")), QVariant(true));
    EXPECT_GT(transport.value(QStringLiteral("positionMs")).toLongLong(), 0);
    const auto proxy = d.value(QStringLiteral("proxy")).toMap();
    // Checked both ways at once: a running proxy has to give a port, and a stopped one must leave
    // it out, which reads as an invalid QVariant.
    EXPECT_EQ(proxy.value(QStringLiteral("running")).toBool(), proxy.value(QStringLiteral("port")).isValid())
        << "a port only while it runs";
}

// The engine's ReplayGain decision as heard: the level of a tone rendered on
// `ao=pcm`, against the file itself.
TEST_F(RealDeckEngineTest, ReplayGainLevelsAreHeardOnThePcmOutput)
{
    struct Case {
        const char* name;
        ReplayGainMode mode;
        ReplayGainLoudness loudness;
        std::optional<double> trackGain;
        std::optional<double> albumGain;
        std::optional<double> trackPeak;
        double expectedDb;
    };
    // In normal loudness the album gain of -9 comes out as -5, so 4 dB are added; the track gain
    // of -3 would have given +1 and shown the wrong choice. In loud, -2 becomes 5, so 7 dB are
    // added. A peak of 0.5 leaves 20 * log10(2), about 6 dB, up to full scale, so the boost of 5
    // is not cut.
    const Case cases[] = {
        {"untagged song turned down", ReplayGainMode::track, ReplayGainLoudness::normal, {}, {}, {}, -4.0},
        {"boost under the peak", ReplayGainMode::track, ReplayGainLoudness::loud, -2.0, {}, 0.5, 5.0},
        {"album gain in album mode", ReplayGainMode::album, ReplayGainLoudness::normal, -3.0, -9.0, {}, -5.0},
        {"off leaves the level", ReplayGainMode::off, ReplayGainLoudness::loud, -12.0, {}, {}, 0.0},
    };
    const QString tone = audio_.make(QStringLiteral("quiet.flac"), 2.0, {QStringLiteral("sine"), QStringLiteral("440")},
                                     -14.0);
    const auto input = soxStats(tone);
    ASSERT_TRUE(input);
    resolver_.streamBase = QUrl::fromLocalFile(tone);
    // The test waits for the deck to complete, so the queue must not begin again at its end.
    settings_.queueEndStartAgain = false;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("rg") + QString::number(n);
        // The song id and the file share the number, rg0 with out0.wav, and the increment comes
        // after both have used it. Each case needs a file of its own, since the output overwrites
        // an existing one.
        const QString out = audio_.path(QStringLiteral("out%1.wav").arg(n++));
        runTask(db_->write([&](Connection& conn) {
            // A missing tag is stored as SQL NULL and not as 0, which would be a real gain of 0
            // dB.
            auto opt = [](std::optional<double> v) -> SqlParams::value_type {
                if (v) {
                    return *v;
                }
                return nullptr;
            };
            executeStatement(conn,
                             QStringLiteral("INSERT INTO songs (id, title, duration, replay_gain_track_gain, "
                                            "replay_gain_album_gain, replay_gain_track_peak) VALUES (?, ?, 2, ?, ?, ?)"),
                             SqlParams{id, id, opt(c.trackGain), opt(c.albumGain), opt(c.trackPeak)});
            return 0;
        }));
        settings_.replayGain.mode = c.mode;
        settings_.replayGain.loudness = c.loudness;
        // Written as a WAV file so that sox can read the format from it. The options have to be
        // set before startReal() creates the player.
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("pcm")},
                                             {QStringLiteral("ao-pcm-file"), out},
                                             {QStringLiteral("ao-pcm-waveheader"), QStringLiteral("yes")}});
        auto& handler = startReal();
        runTask(handler.replaceQueue({id}, {}), kLong);
        ASSERT_TRUE(waitUntil(
            [&] { return handler.mainDeck()->processingState() == ProcessingState::completed; }, kLong));
        runTask(handler.dispose(), kLong);
        handler_.reset();
        // The player has to be gone before the file is measured, as mpv finishes and closes it
        // when the output shuts down.
        runTask(backend_.disposeAllPlayers(), kLong);
        const auto rendered = soxStats(out);
        ASSERT_TRUE(rendered);
        // A difference of two levels, so the tone's own loudness cancels out: -17 dB in and -21 dB
        // out would give the -4 of the first case.
        EXPECT_NEAR(rendered->rmsDb - input->rmsDb, c.expectedDb, 0.3);
    }
}

// What the equalizer does, as heard on `ao=pcm`: each steady tone comes out
// changed by the curve's response at its frequency plus the preamp and the
// automatic attenuation, which the engine reports as its headroom.
TEST_F(RealDeckEngineTest, TheEqualizerIsHeardAsItsResponse)
{
    const auto simple = [] {
        EqConfiguration c = EqConfiguration::forMode(EqMode::simple).withEnabled(true);
        const double gains[] = {4, -3, 2, -2, 3};
        for (qsizetype i = 0; i < c.filters.size(); ++i) {
            // The remainder keeps the index inside the five gains whatever the number of bands.
            c.filters[i].gainDb = gains[i % 5];
        }
        return c;
    }();
    const auto tenBand = [] {
        EqConfiguration c = EqConfiguration::forMode(EqMode::tenBand).withEnabled(true);
        for (qsizetype i = 0; i < c.filters.size(); ++i) {
            // Even bands are raised by 4 dB and odd ones lowered by 3, so neighbours pull against
            // each other.
            c.filters[i].gainDb = i % 2 ? -3 : 4;
        }
        c.preampDb = -1;
        return c;
    }();
    const auto advanced = [] {
        EqConfiguration c = EqConfiguration::forMode(EqMode::advanced).withEnabled(true);
        // The last band is disabled. It would raise 500 Hz by 10 dB, and 500 Hz is one of the
        // measured tones, so a band that ignored its flag would be heard at once.
        c.filters = {
            {EqFilterType::peaking, 1000, 5, 1.4, true},  {EqFilterType::lowShelf, 100, 4, 0.7, true},
            {EqFilterType::highShelf, 8000, -4, 0.7, true}, {EqFilterType::lowPass, 15000, 0, 0.707, true},
            {EqFilterType::highPass, 30, 0, 0.707, true},   {EqFilterType::notch, 3000, 0, 4, true},
            {EqFilterType::peaking, 500, 10, 1, false},
        };
        c.preampDb = -2;
        return c;
    }();
    struct Case {
        const char* name;
        EqConfiguration configuration;
        double tolerance;
    };
    const Case cases[] = {
        {"off", simple.withEnabled(false), 0.1},
        {"simple", simple, 0.5},
        {"ten-band", tenBand, 0.5},
        {"advanced, every type and a disabled band", advanced, 0.5},
    };
    const double tones[] = {40, 125, 500, 1000, 4000, 12500};
    // ReplayGain would add a level change of its own, -4 dB for an untagged song in normal
    // loudness, and spoil the comparison.
    settings_.replayGain.mode = ReplayGainMode::off;
    settings_.queueEndStartAgain = false;
    runTask(db_->write([&](Connection& conn) {
        executeStatement(conn, QStringLiteral("INSERT INTO songs (id, title, duration) VALUES ('eq', 'eq', 4)"), {});
        return 0;
    }));
    int n = 0;
    // Both are in seconds: a four-second file is measured from 2.0 to 3.5. The 65536 frames held
    // by the output last about 1.49 s at 44100 Hz and less at the higher rates, so they end before
    // the measurement starts.
    constexpr double kSettled = 2.0;
    constexpr double kMeasured = 1.5;
    // The rendered file of one song through the engine with the equalizer set.
    const auto render = [&](const QString& file, const EqConfiguration& configuration,
                            EqApplicationState* reported) -> std::optional<SoxStats> {
        const QString out = audio_.path(QStringLiteral("eq-out%1.wav").arg(n++));
        resolver_.streamBase = QUrl::fromLocalFile(file);
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("pcm")},
                                             {QStringLiteral("ao-pcm-file"), out},
                                             {QStringLiteral("ao-pcm-waveheader"), QStringLiteral("yes")}});
        auto& handler = startReal();
        // Loaded paused until the deck knows the file's rate and has its
        // filters: ao=pcm takes the whole song at once when it plays.
        runTask(handler.applyEqualizer(configuration), kLong);
        runTask(handler.replaceQueue({QStringLiteral("eq")}, {.autoPlay = false}), kLong);
        EXPECT_TRUE(waitUntil(
            [&] {
                // Asks for a fresh state on each round of the wait. Playback starts only when the
                // sample rate is known and no change is pending.
                runTask(handler.refreshEqualizerState(), kLong);
                const EqApplicationState state = handler.equalizerApplicationState();
                return state.sampleRate.has_value() && !state.pending;
            },
            kLong));
        runTask(handler.play(), kLong);
        EXPECT_TRUE(waitUntil(
            [&] { return handler.mainDeck()->processingState() == ProcessingState::completed; }, kLong));
        *reported = handler.equalizerApplicationState();
        // The equalizer state has been copied out just before, because the handler is gone after
        // this.
        runTask(handler.dispose(), kLong);
        handler_.reset();
        runTask(backend_.disposeAllPlayers(), kLong);
        // ao=pcm holds 65536 frames before it writes, filtered before the
        // chain changed: only what follows shows the equalizer.
        return soxStats(out, kSettled, kMeasured);
    };
    // Every tone at the two common rates; at 96 kHz one tone is enough to
    // show that the reported headroom follows the rate too.
    const QList<std::pair<int, QList<double>>> rates = {
        {44100, QList<double>(std::begin(tones), std::end(tones))},
        {48000, QList<double>(std::begin(tones), std::end(tones))},
        {96000, {1000}},
    };
    for (const auto& [rate, rateTones] : rates) {
        for (const double tone : rateTones) {
            const QString source = audio_.make(QStringLiteral("eq-%1.flac").arg(tone), 4.0,
                                               {QStringLiteral("sine"), QString::number(tone)}, -20.0);
            const QString file = audio_.path(QStringLiteral("eq-%1-%2.flac").arg(tone).arg(rate));
            // Each tone is converted to the wanted rate, and the converted file serves as both the
            // engine's input and the reference, so a change of level by sox does not count.
            ASSERT_TRUE(runProgram(QStringLiteral("sox"), {source, QStringLiteral("-r"), QString::number(rate), file}));
            const auto input = soxStats(file, kSettled, kMeasured);
            ASSERT_TRUE(input);
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << " at " << rate << " Hz, tone " << tone << " Hz");
                EqApplicationState reported;
                const auto output = render(file, c.configuration, &reported);
                ASSERT_TRUE(output);
                double expected = 0;
                if (c.configuration.enabled) {
                    const EqResponse response(c.configuration, rate);
                    // The three parts add up in dB: with a response of 5, a preamp of -2 and an
                    // automatic attenuation of -3, the tone would come out unchanged. With the
                    // equalizer off, the expected change stays 0.
                    expected = response.magnitudeDbAt(tone) + c.configuration.preampDb + response.headroomGainDb();
                    // Compared far more tightly than the audio, because both sides are computed.
                    // The rate enters the calculation, so an engine that used another rate than
                    // the file's would show here.
                    EXPECT_NEAR(reported.headroomDb, response.headroomGainDb(), 1e-6);
                }
                EXPECT_NEAR(output->rmsDb - input->rmsDb, expected, c.tolerance);
            }
        }
    }

    // A band the file's rate cannot carry: the engine says why and bypasses.
    EqConfiguration high = EqConfiguration::forMode(EqMode::advanced).withEnabled(true);
    // A file at 32000 Hz carries frequencies up to 16000 Hz, half its rate, so a band at 17000 Hz
    // cannot be built.
    high.filters = {{EqFilterType::peaking, 17000, 6, 1, true}};
    const QString source = audio_.make(QStringLiteral("eq-32k-src.flac"), 4.0,
                                       {QStringLiteral("sine"), QStringLiteral("1000")}, -20.0);
    const QString file = audio_.path(QStringLiteral("eq-32k.flac"));
    ASSERT_TRUE(runProgram(QStringLiteral("sox"), {source, QStringLiteral("-r"), QStringLiteral("32000"), file}));
    EqApplicationState reported;
    const auto output = render(file, high, &reported);
    ASSERT_TRUE(output);
    EXPECT_TRUE(reported.reason);
    // The status text is worked out from configuration and reported state together, so both are
    // put into an EqState as a user of the engine would hold them.
    EqState shown;
    shown.configuration = high;
    shown.application = reported;
    EXPECT_EQ(shown.applicationStatus(), QStringLiteral("Bypassed"));
    // Bypassed means unchanged: neither the 6 dB of the band nor any attenuation may be heard.
    EXPECT_NEAR(output->rmsDb - soxStats(file, kSettled, kMeasured)->rmsDb, 0, 0.1);
}

// The engine with the times at which the equalizer reached it.
class TimedEqualizerHandler : public TarloAudioHandler {
public:
    using TarloAudioHandler::TarloAudioHandler;
    // Not a coroutine itself: the notes are taken at the moment of the call, before the base class
    // starts its work, so they measure the caller's pace and not how long an apply takes.
    QCoro::Task<void> applyEqualizer(EqConfiguration configuration) override
    {
        applies << clock.elapsed();
        whilePlaying << (mainDeck() && mainDeck()->processingState() == ProcessingState::ready && mainDeck()->playing());
        return TarloAudioHandler::applyEqualizer(std::move(configuration));
    }
    // Has to be started before the first call arrives, as the elapsed time of an unstarted timer
    // is undefined.
    QElapsedTimer clock;
    // Grows together with whilePlaying, so the same index in both lists means the same call.
    QList<qint64> applies;
    // Whether the song was being written out when each one arrived.
    QList<bool> whilePlaying;
};

// The reading end of a FIFO that ao=pcm writes into. ao=pcm writes as fast
// as the deck decodes, so a whole song is out in a moment; this takes the
// audio at a fixed multiple of its own pace, so that a song lasts through
// the edits made while it plays. (Not the pace of a sound card: ao=pcm
// writes on mpv's core thread, which a full FIFO would hold.)
class PacedPcmReader {
public:
    // At 20 times normal speed, the 80-second song of the drag test takes about 4 s, which covers
    // the 125 moves of 16 ms, 2 s in all.
    static constexpr qint64 kPace = 20;
    // Must run before mpv opens the path, which would otherwise become an ordinary file. An
    // existing path makes mkfifo fail, and the exception leaves before there is a thread to join.
    explicit PacedPcmReader(const QString& path)
        : path_(QFile::encodeName(path))
    {
        if (::mkfifo(path_.constData(), 0600) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
        // Started in the body, when all members exist. thread_ is declared ahead of the mutex and
        // the flags that run() uses, so starting it in the initializer list would be too early.
        thread_ = std::thread([this] { run(); });
    }
    ~PacedPcmReader()
    {
        // Ends any waiting for the pace, so that the rest of the audio is drained quickly and the
        // join below does not take long.
        setUnlimited();
        {
            std::unique_lock lock(mutex_);
            if (!opened_) {
                // Nobody ever wrote: open the writing end once so the reader's open returns.
                lock.unlock();
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
        // A std::thread that is still joinable when it is destroyed ends the program.
        thread_.join();
    }
    // Lifts the pace for good and wakes the reader if it is waiting for its next turn.
    void setUnlimited()
    {
        std::lock_guard lock(mutex_);
        unlimited_ = true;
        changed_.notify_all();
    }
    // Until the writer closed the FIFO; the audio it carried, in seconds.
    bool waitForEnd(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        // False when the limit passes first. If the reader has already ended, the condition holds
        // and this returns without waiting.
        return changed_.wait_for(lock, limit, [this] { return ended_; });
    }
    // Gives -1 until the format has been read. A mono 16-bit file at 32000 Hz has 64,000 bytes per
    // second, so 5,120,000 bytes are 80 s.
    double seconds()
    {
        std::lock_guard lock(mutex_);
        return bytesPerSecond_ > 0 ? double(dataBytes_) / bytesPerSecond_ : -1;
    }

private:
    // A read from a FIFO may return less than was asked for, so it is repeated until the buffer is
    // full. False means that the writer closed or an error came first.
    bool readFully(int fd, char* into, qsizetype size)
    {
        qsizetype done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, into + done, size_t(size - done));
            if (n <= 0) {
                return false;
            }
            done += n;
        }
        return true;
    }
    // RIFF header up to the data chunk; false when it is not one.
    bool readHeader(int fd)
    {
        char riff[12];
        if (!readFully(fd, riff, 12) || QByteArray(riff, 4) != "RIFF" || QByteArray(riff + 8, 4) != "WAVE") {
            return false;
        }
        // Walks over the chunks in front of the audio and stops right behind the header of "data",
        // so the next read from the descriptor gives the first sample.
        for (;;) {
            char chunk[8];
            if (!readFully(fd, chunk, 8)) {
                return false;
            }
            // A chunk header is a four-letter tag followed by the length of its body as a
            // little-endian number.
            const quint32 size = qFromLittleEndian<quint32>(chunk + 4);
            if (QByteArray(chunk, 4) == "data") {
                return true;
            }
            QByteArray body(size, '\0');
            if (size > 4096 || !readFully(fd, body.data(), size)) {
                return false;
            }
            // In a "fmt " body the channel count is at byte 2, the sample rate at 4 and the bits
            // per sample at 14, so at least 16 bytes are needed.
            if (QByteArray(chunk, 4) == "fmt " && size >= 16) {
                const quint16 channels = qFromLittleEndian<quint16>(body.constData() + 2);
                const quint32 rate = qFromLittleEndian<quint32>(body.constData() + 4);
                const quint16 bits = qFromLittleEndian<quint16>(body.constData() + 14);
                std::lock_guard lock(mutex_);
                bytesPerSecond_ = qint64(rate) * channels * (bits / 8);
            }
        }
    }
    void run()
    {
        // Blocks until mpv opens the writing end, which is one reason why the reader has its own
        // thread.
        const int fd = ::open(path_.constData(), O_RDONLY);
        {
            std::lock_guard lock(mutex_);
            opened_ = true;
        }
        if (fd >= 0 && readHeader(fd)) {
            // The bytes of 16 ms of audio, 1,024 at 64,000 bytes per second. At least 1, because a
            // read of zero bytes returns 0 and would be taken for the end.
            const qint64 chunk = std::max<qint64>(1, bytesPerSecond_ * 16 / 1000);
            QByteArray buffer(64 * 1024, '\0');
            const auto started = std::chrono::steady_clock::now();
            qint64 taken = 0;
            for (;;) {
                qint64 allowed = 0;
                {
                    std::unique_lock lock(mutex_);
                    // The time at which everything taken so far is due, counted from the start:
                    // 1,280,000 bytes at 64,000 per second and pace 20 are due after 1 s. A late
                    // round is thus caught up and delays do not add up.
                    const auto due = started + std::chrono::microseconds(taken * 1'000'000 / (bytesPerSecond_ * kPace));
                    changed_.wait_until(lock, due, [this] { return unlimited_; });
                    allowed = unlimited_ ? buffer.size() : chunk;
                }
                // Read without the lock, since it can block on an empty FIFO and setUnlimited()
                // has to get through meanwhile. A result of 0 means that the writer has closed.
                const ssize_t n = ::read(fd, buffer.data(), size_t(allowed));
                if (n <= 0) {
                    break;
                }
                taken += n;
                std::lock_guard lock(mutex_);
                dataBytes_ += n;
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
        std::lock_guard lock(mutex_);
        // Also set when the open or the header failed, so waitForEnd() does not sit out its whole
        // limit.
        ended_ = true;
        changed_.notify_all();
    }

    QByteArray path_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool unlimited_ = false;
    bool opened_ = false;
    bool ended_ = false;
    // Written by the reader thread alone, which can therefore read it without the lock; seconds()
    // runs on another thread and takes it.
    qint64 bytesPerSecond_ = 0;
    qint64 dataBytes_ = 0;
};

// A two-second drag of a band while a song plays through the engine: the
// controller previews at its pace, stores a few snapshots, keeps one undo
// step and commits once; the deck's output loses and repeats nothing.
TEST_F(RealDeckEngineTest, AnEqualizerDragReachesTheDeckAtItsPace)
{
    settings_.replayGain.mode = ReplayGainMode::off;
    settings_.queueEndStartAgain = false;
    runTask(db_->write([&](Connection& conn) {
        executeStatement(conn, QStringLiteral("INSERT INTO songs (id, title, duration) VALUES ('drag', 'drag', 80)"), {});
        executeStatement(conn, QStringLiteral("CREATE TABLE eq_writes (at INTEGER)"), {});
        // Every update of eq_state leaves one row in eq_writes. Only the number of rows matters,
        // as the value in them is constant.
        executeStatement(conn, QStringLiteral("CREATE TRIGGER eq_written AFTER UPDATE ON eq_state BEGIN "
                                              "INSERT INTO eq_writes VALUES (1); END"), {});
        return 0;
    }));
    const QString source = audio_.make(QStringLiteral("drag-src.flac"), 80, {QStringLiteral("sine"), QStringLiteral("1000")}, -20.0);
    const QString file = audio_.path(QStringLiteral("drag.flac"));
    ASSERT_TRUE(runProgram(QStringLiteral("sox"), {source, QStringLiteral("-r"), QStringLiteral("32000"), QStringLiteral("-c"),
                                                   QStringLiteral("1"), file}));
    resolver_.streamBase = QUrl::fromLocalFile(file);
    const QString out = audio_.path(QStringLiteral("drag-out.wav"));
    // Made before the engine, so that the FIFO is already there when the output opens its file.
    PacedPcmReader output(out);
    MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("pcm")},
                                         {QStringLiteral("ao-pcm-file"), out},
                                         {QStringLiteral("ao-pcm-waveheader"), QStringLiteral("yes")}});
    auto in = inputs();
    in.clock = std::make_shared<SystemPlaybackClock>();
    in.deckFactory = audioPlayerDeckFactory(&backend_);
    in.mpvBackend = true;
    // Built by hand because startReal() would create the plain handler. The reference stays valid
    // after the move, which hands over the pointer and leaves the object where it is.
    auto timed = std::make_unique<TimedEqualizerHandler>(in);
    TimedEqualizerHandler& handler = *timed;
    handler.clock.start();
    handler_ = std::move(timed);
    runTask(handler.ready(), kLong);

    EqDao dao(*db_);
    EqRepository repository(dao);
    // The empty deleter makes this pointer a mere view: handler_ stays the owner, and the
    // controller has to be finished before handler_ is reset.
    const std::shared_ptr<TarloPlaybackHandler> engine(&handler, [](TarloPlaybackHandler*) {});
    EqController::Inputs eqInputs{.repository = &repository, .handler = [engine] { return engine; }};
    EqController eq(eqInputs);
    runTask(eq.build(), kLong);
    runTask(eq.setEnabled(true), kLong);
    const auto writes = [&] {
        return runTask(db_->select<qint64>(QStringLiteral("SELECT count(*) FROM eq_writes"), {}, firstInt)).front();
    };

    runTask(handler.replaceQueue({QStringLiteral("drag")}, {.autoPlay = false}), kLong);
    ASSERT_TRUE(waitUntil(
        [&] {
            runTask(handler.refreshEqualizerState(), kLong);
            const EqApplicationState state = handler.equalizerApplicationState();
            return state.sampleRate.has_value() && !state.pending;
        },
        kLong));
    // Stores the change from enabling the equalizer now, so that it does not count among the
    // writes of the drag.
    runTask(eq.flush(), kLong);
    const EqConfiguration start = eq.state().configuration;
    const qint64 writesBefore = writes();
    runTask(handler.play(), kLong);

    // 125 moves, one every 16 ms, each a new gain of the middle band.
    const qsizetype appliesBefore = handler.applies.size();
    // The number identifies this drag and goes with every update and with the end.
    const int session = eq.beginGraphEdit();
    QElapsedTimer dragClock;
    dragClock.start();
    int moves = 0;
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    mover.setInterval(16);
    EqConfiguration last = start;
    QObject::connect(&mover, &QTimer::timeout, [&] {
        ++moves;
        // Each move starts again from the configuration before the drag, so it differs in one band
        // only.
        last = start;
        // Swings between -9.0 and 9.0 dB in steps of 0.1: move 16 gives round(90 * sin(1.6)) / 10
        // = 9.0, and the last one, 125, gives -0.6.
        last.filters[2].gainDb = std::round(90 * std::sin(moves / 10.0)) / 10;
        eq.updateGraphEdit(session, last);
        if (moves == 125) {
            mover.stop();
        }
    });
    mover.start();
    ASSERT_TRUE(waitUntil([&] { return moves == 125; }, kLong));
    const qint64 dragMs = dragClock.elapsed();
    // Taken before the drag is ended, so that an apply caused by the commit is not counted as a
    // preview.
    const qsizetype appliesDuring = handler.applies.size();
    // The moves are over, so the rest of the song no longer has to be stretched.
    output.setUnlimited();
    ASSERT_TRUE(runTask(eq.endGraphEdit(session), kLong));
    runTask(eq.flush(), kLong);

    // Snapshots: at most one per 250 ms of drag; then the one commit.
    const qint64 snapshots = writes() - writesBefore - 1;
    EXPECT_GE(snapshots, 1);
    // Follows the time the drag really took: 2,000 ms allow 8 snapshots, and a slow machine that
    // needs 3,000 ms gets 12.
    EXPECT_LE(snapshots, std::max<qint64>(8, dragMs / 250)) << dragMs << " ms of drag";
    EXPECT_EQ(eq.state().configuration, last);
    EXPECT_TRUE(eq.state().draftPersisted);
    EXPECT_FALSE(eq.state().failure);
    // Previews: the newest only, one per 33 ms at most.
    const QList<qint64> during = handler.applies.mid(appliesBefore, appliesDuring - appliesBefore);
    // At least two, or there would be no gap to check in the loop below.
    EXPECT_GE(during.size(), 2);
    EXPECT_GE(handler.whilePlaying.mid(appliesBefore, appliesDuring - appliesBefore).count(true), 2)
        << "previews reached the deck while it played";
    // At one per 33 ms, a drag of 2 s has room for about 60 previews of its 125 moves, so some
    // have to be skipped.
    EXPECT_LT(during.size(), moves);
    for (qsizetype i = 1; i < during.size(); ++i) {
        EXPECT_GE(during[i] - during[i - 1], 33) << "previews " << i - 1 << " and " << i;
    }
    // One undo step for the whole drag.
    ASSERT_TRUE(eq.canUndo());
    ASSERT_TRUE(runTask(eq.undo(), kLong));
    EXPECT_EQ(eq.state().configuration, start);
    // Nothing is left after one undo, so the moves were not recorded one by one.
    EXPECT_FALSE(eq.canUndo());
    runTask(eq.flush(), kLong);
    // The controller goes first, as its pointer to the engine does not keep the engine alive.
    eq.dispose();

    EXPECT_TRUE(waitUntil([&] { return handler.mainDeck()->processingState() == ProcessingState::completed; }, kLong));
    runTask(handler.dispose(), kLong);
    handler_.reset();
    // Removing the player closes the writing end of the FIFO, and that is what lets the reader
    // finish below.
    runTask(backend_.disposeAllPlayers(), kLong);
    ASSERT_TRUE(output.waitForEnd(kLong));
    const auto input = soxStats(file);
    ASSERT_TRUE(input);
    // A gap or a repeated stretch would change the total length; up to 20 ms in 80 s is accepted.
    EXPECT_NEAR(output.seconds(), input->lengthSeconds, 0.020);
}

class RealDeckEditTest : public RealDeckEngineTest, public ::testing::WithParamInterface<QueueEditCase> {};

TEST_P(RealDeckEditTest, AnEditKeepsTheLibmpvDeckInStep)
{
    const auto& c = GetParam();
    auto& handler = startReal();
    const auto ids = addSongs(c.songs);
    // Songs that are in the library but not in the queue, for edits that bring in something new.
    addSongs(40, QStringLiteral("x"));
    runTask(handler.replaceQueue(ids, {.startIndex = c.start}), kLong);
    waitForQuiet();
    // Noted before the edit, to be compared afterwards in the cases that must not change the song.
    const QString current = *handler.playbackSnapshot().currentSongId;
    runEdit(handler, c, *library_);
    waitForQuiet();
    const QStringList expected = c.expect(ids);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), expected);
    // The deck carries only a window of a long queue, so it is compared with the engine's window,
    // while the full order is checked against the queue above.
    QStringList window;
    for (const auto& item : TarloAudioHandlerTestAccess::queue(handler).window().items()) {
        window << item.id;
    }
    EXPECT_EQ(deckIds(), window);
    if (c.keepsCurrent) {
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, current);
        // Without a current index, value(-1) gives an empty string, so the comparison fails
        // cleanly and nothing is read out of range.
        EXPECT_EQ(deckIds().value(handler.mainDeck()->currentIndex().value_or(-1)), current);
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, RealDeckEditTest, ::testing::ValuesIn(queueEditCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace tarlo
