// The whole graph with the real engine assembly on libmpv (null output).

#include "audio/audio_test_support.h"
#include "common/app_logger.h"
#include "downloaded_tone.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/player/data/linux_tarlo_playback_handler.h"
#include "../features/server/fake_reachability_inputs.h"
#include "database/database_errors.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "../features/settings/in_memory_app_settings_store.h"
#include "graph_test_support.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/integration_cells.h"
#include "providers/playback_engine_assembly.h"
#include "providers/playback_state_cells.h"
#include "providers/playback_volume.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"
#include "database/database_test_support.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "support/logged_warnings.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::FreshHome;
using test::runTask;
using test::waitUntil;

// Upper limit for the steps that wait on the engine or on the graph's end. Short database reads in
// the tests keep the helpers' own default.
constexpr auto kLong = 45s;

// SetUp prepares the audio output and the bus but makes no graph. Each test calls makeGraph
// itself, so it can first prepare a settings repository or, as in the loop over deck counts, build
// a graph twice.
class AppGraphAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs, so TearDown has to
        // cope with a graph that was never made.
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded; install libmpv (Debian: libmpv2)";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        // The tests count open players through playerCount(), so they need the concrete mpv type.
        // A null result means another backend is installed.
        backend_ = dynamic_cast<MpvAudioBackend*>(AudioPlatform::instance());
        ASSERT_NE(backend_, nullptr);
        // No session bus: the media-control bridge logs that and goes on.
        savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // The address points into the test's own home, where nothing listens, so the tests do not
        // register on the desktop's real bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.dir.filePath("no-bus")).toUtf8());
    }
    void TearDown() override
    {
        // The pointer is empty when the test reset the graph itself or SetUp failed early. A test
        // that only called dispose() still has its graph here, so dispose() runs a second time on
        // it and must allow that.
        if (graph_) {
            runTask(graph_->dispose(), kLong);
            graph_.reset();
        }
        // Put back after the graph has gone, so no deck of this test can open with the changed
        // output.
        MpvAudioBackend::setTestAudioOutput({});
        // A null array means the variable was not set at all. It is then removed again, because
        // setting it to an empty value would leave a different environment for the next test.
        if (savedBus_.isNull()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
        }
    }

    // With no argument the graph makes its own settings repository. One passed in is held by plain
    // pointer, so it must stay alive until the graph has been disposed.
    void makeGraph(SettingsRepository* repository = nullptr)
    {
        AppGraphOverrides overrides;
        overrides.settingsRepository = repository;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &network_;
        graph_ = std::make_unique<AppGraph>(overrides);
    }

    bool readyWithHandler() const { return graph_->audioBootstrap().state().isReadyWithHandler(); }

    QString addDownloadedSong() { return test::addDownloadedTone(*graph_, audio_); }

    FreshHome home_;
    test::GeneratedAudio audio_;
    test::FakeNetworkReader network_{QList<ConnectionKind>{ConnectionKind::ethernet}};
    MpvAudioBackend* backend_ = nullptr;
    QByteArray savedBus_;
    // Declared last, so it would be destroyed first: the graph points at network_ and keeps its
    // files below home_.
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(AppGraphAudioTest, BootstrapReachesReadyWithTheRealEngineAndExitReleasesIt)
{
    makeGraph();
    // This only sets the start-up going. Success or failure shows later in the bootstrap's state,
    // which is why the wait prints that state's message when it gives up.
    graph_->audioBootstrap().ensureStarted();
    ASSERT_TRUE(waitUntil([&] { return readyWithHandler(); }, kLong))
        << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();

    // This reference keeps the handler alive past the graph's disposal, so the raw pointer taken
    // from it can still be asked at the end whether its engine was disposed.
    const std::shared_ptr<TarloPlaybackHandler> held = graph_->audioHandler();
    auto* handler = qobject_cast<LinuxTarloPlaybackHandler*>(held.get());
    ASSERT_NE(handler, nullptr) << "the engine in its Linux wrapper";
    const QString song = addDownloadedSong();
    runTask(held->replaceQueue({song}, ReplaceQueueOptions{.autoPlay = false}), kLong);
    ASSERT_TRUE(waitUntil([&] { return backend_->playerCount() >= 1; }, kLong)) << "a libmpv deck";
    EXPECT_TRUE(waitUntil(
        [&] { return graph_->playbackState().playerState().value().queueSongIds == QStringList{song}; }, kLong))
        << "the state cells follow the engine";
    EXPECT_EQ(graph_->engineAssembly().policyListeners(), 1);

    // The volume reaches the engine; the state cells follow it.
    EXPECT_DOUBLE_EQ(runTask(graph_->playbackVolume().setVolume(0.4, true), kLong), 0.4);
    EXPECT_DOUBLE_EQ(handler->engine().volume(), 0.4);

    // Disposed here and not left to TearDown, because the graph object must still exist for its
    // timers, cells and listeners to be counted.
    runTask(graph_->dispose(), kLong);
    EXPECT_EQ(test::activeTimersBelow(*graph_), 0);
    EXPECT_TRUE(graph_->liveCells().isEmpty());
    // Read without a wait: by the time the dispose task completes, the decks must already be gone.
    EXPECT_EQ(backend_->playerCount(), 0) << "every mpv handle destroyed";
    EXPECT_TRUE(handler->engine().isDisposed());
    EXPECT_EQ(graph_->engineAssembly().policyListeners(), 0);
}

// The exit keeps the place the song reached, written by the engine's last
// save before the graph lets its database go.
TEST_F(AppGraphAudioTest, TheExitSavesThePlaceThePlayingSongReached)
{
    makeGraph();
    graph_->audioBootstrap().ensureStarted();
    ASSERT_TRUE(waitUntil([&] { return readyWithHandler(); }, kLong));
    // The temporary shared pointer ends with this statement. The raw pointer relies on the graph's
    // own hold on the handler and is not used after dispose().
    auto* handler = qobject_cast<LinuxTarloPlaybackHandler*>(graph_->audioHandler().get());
    ASSERT_NE(handler, nullptr);
    const QString song = test::addDownloadedTone(*graph_, audio_, QStringLiteral("s1"), 20);
    runTask(handler->replaceQueue({song}, ReplaceQueueOptions{.autoPlay = true}), kLong);
    // Far enough from the start that a saved position of zero, or no save at all, fails the lower
    // bound below.
    ASSERT_TRUE(waitUntil([&] { return handler->engine().mainDeck()->position() >= 1'500ms; }, kLong));
    // The path has to be asked for now, because the graph's database is closed by the time the
    // file is read.
    const QString file = runTask(graph_->database().databaseFile());
    const Micros atExit = handler->engine().mainDeck()->position();
    runTask(graph_->dispose(), kLong);

    auto database = test::openDatabase(file);
    const qint64 saved = runTask(database->read([](Connection& c) {
        // A missing row gives -1, which is below the lower bound and so fails the test.
        return c.queryInt64(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1")).value_or(-1);
    }));
    // The engine counts microseconds and the column milliseconds. With 1,620,000 read just before
    // the exit, the saved value must lie from 1620 to 2619: the song plays on while the graph
    // closes, so it may be later but not earlier.
    EXPECT_GE(saved, atExit.count() / 1000);
    EXPECT_LT(saved, atExit.count() / 1000 + 1'000);
    runTask(database->close());
}

// The queue edited just before its handler is dropped at once (the decks
// released beside the engine's end): the edit's pending save still reaches
// the database, with one deck, and with the crossfade's two once a fade has
// left the queue on both.
TEST_F(AppGraphAudioTest, AnEditJustBeforeAnAbruptDisposalIsSaved)
{
    const struct {
        const char* name;
        bool crossfade;
    } cases[] = {{"one deck", false}, {"two decks", true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeGraph();
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }, kLong));
        AppSettingsDao settings(graph_->database());
        ListeningSettingsChanges crossfade;
        crossfade.crossfadeEnabled = c.crossfade;
        crossfade.crossfadeDurationSeconds = 2;
        runTask(settings.updateListeningSettings(crossfade));
        // The setting must have arrived before the engine is built, since the number of decks is
        // checked as soon as the handler is ready.
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().model().crossfadeEnabled() == c.crossfade; }, kLong));
        graph_->audioBootstrap().ensureStarted();
        ASSERT_TRUE(waitUntil([&] { return readyWithHandler(); }, kLong));
        const std::shared_ptr<TarloPlaybackHandler> held = graph_->audioHandler();
        auto* handler = qobject_cast<LinuxTarloPlaybackHandler*>(held.get());
        ASSERT_NE(handler, nullptr);
        ASSERT_EQ(handler->engine().secondDeck() != nullptr, c.crossfade);

        // home_ lasts through both rounds, so the ids carry the round: r0_0 to r0_2, then r1_0 to
        // r1_2. A queue left by the first round cannot pass for the second's.
        const QString prefix = QStringLiteral("r%1_").arg(round++);
        QStringList songs;
        for (int i = 0; i < 3; ++i) {
            songs << test::addDownloadedTone(*graph_, audio_, prefix + QString::number(i), 4);
        }
        // Kept only to compare addresses: when a fade ends, the other deck has become the main
        // one.
        const PlaybackDeck* first = handler->engine().mainDeck();
        // A fade needs a playing song, so the queue plays only in the two-deck round. With one
        // deck it is loaded and left paused.
        runTask(held->replaceQueue(songs.mid(0, 2), ReplaceQueueOptions{.autoPlay = c.crossfade}), kLong);
        ASSERT_TRUE(waitUntil(
            [&] {
                // The ids can match while the song is still loading, so both are checked before
                // the edit is made.
                const PlaybackSnapshot shown = handler->engine().playbackSnapshot();
                return shown.queueSongIds == songs.mid(0, 2) && !shown.isLoading;
            },
            kLong));
        if (c.crossfade) {
            ASSERT_TRUE(waitUntil([&] { return handler->engine().mainDeck() != first; }, kLong)) << "a fade ended";
        }
        // From here to the disposal no step waits for the queue to be saved, so the added song
        // depends on the save made at the end.
        runTask(held->addToQueue({songs[2]}), kLong);
        const QString file = runTask(graph_->database().databaseFile());
        const Micros atExit = handler->engine().mainDeck()->position();
        // The handler is dropped without its orderly end. The graph's disposal that follows must
        // still let the pending save reach the database before closing it.
        disposeTarloPlaybackHandler(*held);
        runTask(graph_->dispose(), kLong);
        // Released inside the loop so that the next round's graph does not open the same home
        // while this one still exists.
        graph_.reset();

        auto database = test::openDatabase(file);
        // The inner query sorts the rows first, so the ids are joined in queue order, as in
        // "r0_0,r0_1,r0_2", and can be compared as one string.
        const QString saved = runTask(database->read([](Connection& connection) {
            return connection
                .queryText(QStringLiteral("SELECT group_concat(song_id, ',') FROM (SELECT song_id FROM play_queue_items "
                                          "WHERE queue_id = 1 ORDER BY sort_order)"))
                .value_or(QString());
        }));
        EXPECT_EQ(saved.toStdString(), songs.join(QLatin1Char(',')).toStdString()) << "the added song is in the saved queue";
        const qint64 position = runTask(database->read([](Connection& connection) {
            return connection.queryInt64(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1")).value_or(-1);
        }));
        // An abrupt end may save a slightly older place than an orderly exit. With 2,400,000
        // microseconds read, 2150 to 3399 milliseconds pass.
        EXPECT_GE(position, atExit.count() / 1000 - 250) << "the place reached is kept";
        EXPECT_LT(position, atExit.count() / 1000 + 1'000);
        runTask(database->close());
    }
}

TEST_F(AppGraphAudioTest, EachBuildsPolicyListenerEndsWithItsHandler)
{
    makeGraph();
    graph_->audioBootstrap().ensureStarted();
    ASSERT_TRUE(waitUntil([&] { return readyWithHandler(); }, kLong));
    // A weak pointer, so that the test itself does not keep the stopped handler alive.
    const std::weak_ptr<TarloPlaybackHandler> first = graph_->audioHandler();

    runTask(graph_->audioBootstrap().stopPlaybackInitialization(), kLong);
    EXPECT_EQ(graph_->audioHandler(), nullptr);
    EXPECT_EQ(graph_->engineAssembly().policyListeners(), 0) << "the stopped engine is no longer called";
    // The listener count is checked at once after the stop, but the decks may take a little longer
    // to be destroyed, so this one waits.
    EXPECT_TRUE(waitUntil([&] { return backend_->playerCount() == 0; }, kLong));

    runTask(graph_->audioBootstrap().restart(), kLong);
    ASSERT_TRUE(waitUntil([&] { return readyWithHandler(); }, kLong));
    // If the first handler is gone, lock() gives null and this checks that a handler exists. If
    // something still holds it, this checks that the new one is a different object.
    EXPECT_NE(graph_->audioHandler(), first.lock()) << "a new engine, not the memoised one";
    EXPECT_EQ(graph_->engineAssembly().policyListeners(), 1);

    runTask(graph_->dispose(), kLong);
    EXPECT_EQ(backend_->playerCount(), 0);
    EXPECT_EQ(test::activeTimersBelow(*graph_), 0);
}

// The log lines after `seq` that contain `text`.
int loggedSince(qint64 seq, const QString& text)
{
    int found = 0;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        // Strictly greater, so an entry at the mark itself counts as earlier: with a mark of 12,
        // counting starts at 13.
        found += entry.seq > seq && entry.text.contains(text) ? 1 : 0;
    }
    return found;
}

TEST_F(AppGraphAudioTest, ExitDuringABuildWaitsForItAndLeavesNoDeck)
{
    makeGraph();
    // The warning log is shared by the whole process, so the mark keeps out entries left by
    // earlier tests.
    const qint64 before = ::tarlo::test::lastWarningMark();
    graph_->audioBootstrap().ensureStarted();
    // At once: the attempt is still in its first steps.
    runTask(graph_->dispose(), kLong);
    EXPECT_EQ(backend_->playerCount(), 0);
    EXPECT_EQ(test::activeTimersBelow(*graph_), 0);
    // A build that finished after the exit began must not publish its handler.
    EXPECT_EQ(graph_->audioHandler(), nullptr);
    // The attempt the exit made stale says nothing of its end.
    EXPECT_EQ(loggedSince(before, QStringLiteral("Playback initialization failed")), 0);
}

// An equalizer that cannot be read is logged with the stack and the engine
// starts without it.
TEST_F(AppGraphAudioTest, AnEqualizerPreloadFailureIsLoggedWithItsStackAndTheBuildGoesOn)
{
    makeGraph();
    // The graph creates the database, so the table can be dropped only after makeGraph, and it
    // must be gone before the engine starts to read it.
    runTask(graph_->database().write([](Connection& c) { c.execute(QStringLiteral("DROP TABLE eq_presets")); }),
            kLong);
    const qint64 before = ::tarlo::test::lastWarningMark();
    graph_->audioBootstrap().ensureStarted();
    ASSERT_TRUE(waitUntil([&] { return readyWithHandler(); }, kLong))
        << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();
    QStringList lines;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > before && entry.text.startsWith(QStringLiteral("EQ preload failed. "))) {
            lines << entry.text;
        }
    }
    // Exactly one line: the failure is neither lost nor logged again during the same start.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("eq_presets"))) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("\n#0 "))) << "the stack follows the error";
}

TEST_F(AppGraphAudioTest, AnEngineStartedBeforeTheSettingsGetsTheStoredVolumeOnceTheyArrive)
{
    test::FailingReadSettingsStore store;
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    runTask(repository.saveAll(AppSettingsModel::defaults()));
    runTask(store.updateSettingsColumns({{QStringLiteral("desktop_playback_volume"), 0.3},
                                         {QStringLiteral("desktop_last_audible_volume"), 0.3}}));
    // The stored volume is in place by now. Reads fail from here on, so the graph comes up without
    // a settings model.
    store.failReads = true;

    makeGraph(&repository);
    graph_->audioBootstrap().ensureStarted();
    ASSERT_TRUE(waitUntil([&] { return readyWithHandler(); }, kLong));
    ASSERT_FALSE(graph_->appSettings().hasModel());
    auto* handler = qobject_cast<LinuxTarloPlaybackHandler*>(graph_->audioHandler().get());
    ASSERT_NE(handler, nullptr);
    // Differs from the stored 0.3, so the later change can only come from the settings arriving.
    EXPECT_DOUBLE_EQ(handler->engine().volume(), 1.0) << "started on the defaults";

    store.failReads = false;
    graph_->appSettings().refresh();
    // An exact comparison works because the stored number must reach the engine unscaled and
    // unrounded.
    EXPECT_TRUE(waitUntil([&] { return handler->engine().volume() == 0.3; }, kLong)) << "the deferred sync";
    EXPECT_DOUBLE_EQ(graph_->playbackVolume().volume(), 0.3);
    // The store and the repository are locals of this test and end before TearDown, so the graph
    // that uses them is disposed first.
    runTask(graph_->dispose(), kLong);
    EXPECT_EQ(backend_->playerCount(), 0);
}

TEST_F(AppGraphAudioTest, TheBuiltEngineRefusesAnOutsideStationWhileOutsideServicesAreOff)
{
    makeGraph();
    ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }, kLong));
    runTask(graph_->settingsRepository().setExternalIntegrationsEnabled(false));
    graph_->appSettings().refresh();
    // Waits for the policy itself and not just the stored setting, so the engine is built with
    // outside services already off.
    ASSERT_TRUE(waitUntil([&] { return !graph_->integrations().policy().value().master; }, kLong));
    graph_->audioBootstrap().ensureStarted();
    ASSERT_TRUE(waitUntil([&] { return readyWithHandler(); }, kLong));
    auto* handler = qobject_cast<LinuxTarloPlaybackHandler*>(graph_->audioHandler().get());
    ASSERT_NE(handler, nullptr);

    EXPECT_THROW(runTask(handler->playRadioStation(std::nullopt, QStringLiteral("news"), QStringLiteral("News"),
                                                   QStringLiteral("http://radio.example/live")),
                         kLong),
                 RadioPlaybackBlockedException);
    // The refused station must not show as the current one either.
    EXPECT_FALSE(handler->engine().playbackSnapshot().radioStation.has_value());
    runTask(graph_->dispose(), kLong);
}

} // namespace
} // namespace tarlo
