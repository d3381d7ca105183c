// Speed and pitch through the whole graph onto the real engine on libmpv
// (null output), with the graph's timers on a clock of the test's own.

#include "audio/audio_test_support.h"
#include "downloaded_tone.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/server/fake_reachability_inputs.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/in_memory_app_settings_store.h"
#include "graph_test_support.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/playback_engine_assembly.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// An upper limit for waits on the real engine, not a delay: a wait ends as soon as its condition
// holds.
constexpr auto kLong = 45s;

class PlaybackAdjustmentsAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded; install libmpv (Debian: libmpv2)";
        // Set before the graph is built, so the engine opens the null output. The setting belongs
        // to the whole process, and TearDown clears it for later tests.
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Points the session bus at a path in the fresh home, so the graph does not talk to the
        // desktop the test runs on.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.dir.filePath("no-bus")).toUtf8());
        runTask(repository_.saveAll(AppSettingsModel::defaults()));
        AppGraphOverrides overrides;
        overrides.settingsRepository = &repository_;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &network_;
        overrides.timers = timers_;
        graph_ = std::make_unique<AppGraph>(overrides);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when an ASSERT in SetUp failed, and then there may be no
        // graph yet.
        if (graph_) {
            runTask(graph_->dispose(), kLong);
        }
        MpvAudioBackend::setTestAudioOutput({});
        // qgetenv() gives a null array for a variable that was not set, so one that was absent is
        // removed again rather than left empty.
        if (savedBus_.isNull()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
        }
    }

    // A failed wait is recorded but does not end the test, so a caller that needs the handler
    // checks it for null.
    std::shared_ptr<TarloPlaybackHandler> startEngine()
    {
        graph_->audioBootstrap().ensureStarted();
        EXPECT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong));
        return graph_->audioHandler();
    }
    // A downloaded tone on a libmpv deck, so that every application waits
    // for mpv to take it.
    void loadTone(const std::shared_ptr<TarloPlaybackHandler>& engine)
    {
        test::addDownloadedTone(*graph_, audio_);
        runTask(engine->replaceQueue({QStringLiteral("s1")}, ReplaceQueueOptions{.autoPlay = false}), kLong);
        auto* backend = dynamic_cast<MpvAudioBackend*>(AudioPlatform::instance());
        // The cast gives null for another backend, and the condition then stays false instead of
        // dereferencing it.
        ASSERT_TRUE(waitUntil([&] { return backend && backend->playerCount() >= 1; }, kLong));
    }
    // Counts writes by the column they contain, so writes of other settings do not disturb the
    // count.
    int speedWrites() const
    {
        return int(std::count_if(store_.writes.begin(), store_.writes.end(), [](const auto& w) {
            return w.columns.contains(QStringLiteral("playback_speed"));
        }));
    }
    double storedSpeed() { return runTask(repository_.loadSettings()).playbackSpeed(); }

    test::FreshHome home_;
    test::GeneratedAudio audio_;
    test::InMemoryAppSettingsStore store_;
    SecureCredentialStore credentials_{std::make_unique<InMemoryCredentialBackend>()};
    SettingsRepository repository_{store_, credentials_};
    std::shared_ptr<test::FakeTimerSource> timers_ = std::make_shared<test::FakeTimerSource>();
    test::FakeNetworkReader network_{QList<ConnectionKind>{ConnectionKind::ethernet}};
    QByteArray savedBus_;
    // Last, so it is destroyed before the repository, network and timers it was given.
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(PlaybackAdjustmentsAudioTest, QuickAppliesReachTheEngineFirstAndLastAndARebuiltEngineStartsOnThem)
{
    const std::shared_ptr<TarloPlaybackHandler> engine = startEngine();
    ASSERT_NE(engine, nullptr);
    loadTone(engine);
    PlaybackAdjustmentController& controller = graph_->playbackAdjustments();
    ASSERT_TRUE(runTask(controller.waitForState(), kLong));
    QList<double> published;
    QObject::connect(engine.get(), &TarloPlaybackHandler::playbackAdjustmentsChanged,
                     [&](const PlaybackAdjustments& a) { published << a.speed; });

    // The three calls follow each other without a turn of the event loop. 1.1 is already on its
    // way to the engine, 1.2 waits and is replaced by 1.3, and a replaced or overtaken call
    // reports false.
    QCoro::Task<bool> first = controller.applyAdjustments({1.1, 0.0, false});
    QCoro::Task<bool> second = controller.applyAdjustments({1.2, 0.0, false});
    QCoro::Task<bool> third = controller.applyAdjustments({1.3, 0.0, false});
    EXPECT_FALSE(runTask(std::move(first), kLong));
    EXPECT_FALSE(runTask(std::move(second), kLong));
    EXPECT_TRUE(runTask(std::move(third), kLong));
    EXPECT_EQ(published, (QList<double>{1.1, 1.3})) << "the middle value never reaches the engine";
    EXPECT_DOUBLE_EQ(engine->playbackAdjustments().speed, 1.3);
    EXPECT_FALSE(controller.state()->pending);

    EXPECT_EQ(speedWrites(), 0);
    // The delay runs on the fake timers: 249 ms write nothing, the next 1 ms completes the 250.
    timers_->advance(249ms);
    EXPECT_EQ(speedWrites(), 0);
    timers_->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return speedWrites() == 1; }, kLong)) << "one write 250 ms after the last change";
    EXPECT_DOUBLE_EQ(storedSpeed(), 1.3);

    // Playback re-initialised while a change still waits for its write: the
    // new engine starts on the listener's values, not on the stored ones.
    ASSERT_TRUE(runTask(controller.applyAdjustments({1.35, 0.0, false}), kLong));
    // The fake clock has not moved since the change to 1.35, so its write is still due and the
    // store keeps 1.3.
    EXPECT_DOUBLE_EQ(storedSpeed(), 1.3);
    EXPECT_DOUBLE_EQ(graph_->engineAssembly().runtimeSettings().adjustments.speed, 1.35);
    runTask(graph_->audioBootstrap().stopPlaybackInitialization(), kLong);
    runTask(graph_->audioBootstrap().restart(), kLong);
    ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong));
    const std::shared_ptr<TarloPlaybackHandler> rebuilt = graph_->audioHandler();
    ASSERT_NE(rebuilt, engine);
    EXPECT_DOUBLE_EQ(rebuilt->playbackAdjustments().speed, 1.35);
    // And it is followed once attached.
    runTask(rebuilt->setPlaybackAdjustments({0.8, 0.0, false}), kLong);
    // The change was made on the handler and not through the controller, so this shows the way
    // back from engine to controller.
    EXPECT_TRUE(waitUntil([&] { return controller.state()->values.speed == 0.8; }, kLong));
}

TEST_F(PlaybackAdjustmentsAudioTest, AChangeWaitingForItsWriteIsWrittenAtExit)
{
    const std::shared_ptr<TarloPlaybackHandler> engine = startEngine();
    PlaybackAdjustmentController& controller = graph_->playbackAdjustments();
    ASSERT_TRUE(runTask(controller.applyAdjustments({1.45, 0.0, false}), kLong));
    EXPECT_DOUBLE_EQ(engine->playbackAdjustments().speed, 1.45);
    EXPECT_EQ(speedWrites(), 0);
    // The fake clock is not advanced, so the write can only come from the disposal. TearDown
    // disposes the same graph again, so dispose() must bear a second call.
    runTask(graph_->dispose(), kLong);
    EXPECT_EQ(speedWrites(), 1);
    EXPECT_DOUBLE_EQ(storedSpeed(), 1.45);
}

} // namespace
} // namespace tarlo
