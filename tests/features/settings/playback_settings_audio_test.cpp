// The playback page's save and reset with the real engine on libmpv (null
// output) and the graph's real settings database.

#include "audio/audio_test_support.h"
#include "app/wiring/settings_screens.h"
#include "database/daos/app_settings_dao.h"
#include "features/equalizer/data/eq_controller.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/presentation/playback_settings_view_model.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "../../providers/graph_test_support.h"
#include "../server/fake_reachability_inputs.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// An upper limit for the waits on the real engine: its start, its adjustments, the saves behind
// them and the shutdown.
constexpr auto kLong = 45s;

class PlaybackSettingsAudioTest : public ::testing::Test {
protected:
    // The ASSERT lines end SetUp early on failure and the test body is then skipped, but TearDown
    // still runs, so it has to cope with a half-built fixture.
    void SetUp() override
    {
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        // The environment belongs to the whole process, so the old address is kept here and
        // TearDown puts it back for the tests that follow.
        savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_.dir.filePath("no-bus")).toUtf8());
        AppGraphOverrides overrides = test::graphOverrides(connections_);
        // Graph and page share this one fake clock, so a single advance() moves the graph's own
        // timers as well as the page's save delay.
        overrides.timers = timers_;
        graph_ = std::make_unique<AppGraph>(overrides);
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        // The defaults are written before the engine starts, so it begins from known settings.
        runTask(graph_->settingsRepository().saveAll(AppSettingsModel::defaults()));
        graph_->audioBootstrap().ensureStarted();
        ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong));
        engine_ = graph_->audioHandler();
        ASSERT_NE(engine_, nullptr);
    }
    void TearDown() override
    {
        // The page and the test's own reference to the engine go first, while the graph they came
        // from still exists. Only then is the graph disposed.
        page_.reset();
        engine_.reset();
        // Empty when SetUp stopped before it built the graph.
        if (graph_) {
            runTask(graph_->dispose(), kLong);
        }
        MpvAudioBackend::setTestAudioOutput({});
        // qgetenv gives a null array for a variable that was not set and a non-null one for a
        // variable set to nothing, so each case is restored as it was.
        if (savedBus_.isNull()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
        }
    }
    void open()
    {
        PlaybackSettingsViewModel::Inputs inputs;
        inputs.timers = timers_;
        page_ = std::make_unique<PlaybackSettingsViewModel>(playbackSettingsDepsOf(*graph_), inputs);
        ASSERT_TRUE(page_->loaded());
    }
    AppSettingsModel stored() { return runTask(graph_->settingsRepository().loadSettings()); }

    // Members are destroyed in reverse order: the home directory, declared first, outlives the
    // graph that keeps its database there.
    test::FreshHome home_;
    test::SwitchableConnections connections_;
    std::shared_ptr<test::FakeTimerSource> timers_ = std::make_shared<test::FakeTimerSource>();
    QByteArray savedBus_;
    std::unique_ptr<AppGraph> graph_;
    std::shared_ptr<TarloPlaybackHandler> engine_;
    std::unique_ptr<PlaybackSettingsViewModel> page_;
};

TEST_F(PlaybackSettingsAudioTest, ASaveKeepsTheSpeedAndResetReturnsTheEngineToItsDefaults)
{
    EXPECT_TRUE(engine_->supportsReplayGainBoost());
    open();
    PlaybackAdjustmentController& adjustments = graph_->playbackAdjustments();
    ASSERT_TRUE(runTask(adjustments.waitForState(), kLong));
    EqController& equalizer = graph_->equalizer();
    // Switched on with a preamp of -4, this differs from forMode(), so the comparison after the
    // reset can only hold if the reset reached the equalizer.
    EqConfiguration shaped = EqConfiguration::forMode();
    shaped.enabled = true;
    shaped.preampDb = -4;
    ASSERT_TRUE(runTask(equalizer.updateConfiguration(shaped), kLong));

    // While the page is open: a speed from the adjustment panel and a
    // highlight marked seen.
    ASSERT_TRUE(runTask(adjustments.applyAdjustments({1.25, 0.0, false}), kLong));
    // The page was opened before this speed was stored. A save that wrote back everything the page
    // first read would return 1.25 to 1.0.
    timers_->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return stored().playbackSpeed() == 1.25; }, kLong));
    runTask(AppSettingsDao(graph_->database()).markSetupHighlightSeen(QStringLiteral("loudnessPresets")));

    ASSERT_TRUE(page_->setValue(PlaybackSettingsField::replayGainMode, QVariant::fromValue(ReplayGainMode::album)));
    // The page saves 420 ms after the last edit, so this fires the timer; the write itself still
    // has to be awaited.
    timers_->advance(420ms);
    runTask(graph_->settingsWrites().waitForAll(), kLong);
    AppSettingsModel saved = stored();
    EXPECT_EQ(saved.replayGainMode(), ReplayGainMode::album);
    EXPECT_DOUBLE_EQ(saved.playbackSpeed(), 1.25);
    EXPECT_TRUE(saved.setupHighlightsSeen().contains(QStringLiteral("loudnessPresets")));
    EXPECT_DOUBLE_EQ(engine_->playbackAdjustments().speed, 1.25);

    page_->resetDefaults();
    // resetDefaults() hands back nothing to wait on. Its work is tracked in settingsWrites(),
    // which is how the test knows it has ended.
    runTask(graph_->settingsWrites().waitForAll(), kLong);
    ASSERT_FALSE(page_->resetting());
    saved = stored();
    EXPECT_EQ(saved.replayGainMode(), ReplayGainMode::smart);
    EXPECT_DOUBLE_EQ(saved.playbackSpeed(), 1.0);
    // Checked on the engine too, as a stored default alone would not show that playback went back
    // to normal speed.
    EXPECT_DOUBLE_EQ(engine_->playbackAdjustments().speed, 1.0);
    EXPECT_EQ(equalizer.state().configuration, EqConfiguration::forMode());
    EXPECT_FALSE(equalizer.state().configuration.enabled);
    // Nothing is saved after the reset.
    timers_->advance(1000ms);
    EXPECT_EQ(graph_->settingsWrites().count(), 0);
    EXPECT_FALSE(page_->savePending());
}

} // namespace
} // namespace tarlo
