// The tuning panel the themes page opens: while it is open its basis
// follows the seed, colour style, theme mode and OLED for Auto of the real
// settings row; its tuning follows what the application shows.

#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/app_state_wiring.h"
#include "app/wiring/app_screens.h"
#include "app/wiring/settings_screens.h"
#include "app/wiring/settings_screens.h"
#include "database/daos/app_settings_dao.h"
#include "features/settings/presentation/color_tuning_controller.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "providers/app_graph.h"
#include "providers/appearance_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Checks that a tuning panel made by the settings screens stays in step with the stored appearance
// while it is open. A test writes the settings row through dao(), the graph's appearance cells
// pick the change up, and the wait ends once the panel's basis shows it. The tuning takes another
// path: the controller's preview replaces what the panel shows until it is cleared. Both arrive
// asynchronously, so a changed value is awaited rather than read straight after the write.
class ColorTuningBasisTest : public ::testing::Test {
protected:
    // Builds from the bottom up: the graph needs the connections, the state takes its dependencies
    // from the graph, and the screens refer to both. The settings row must have been read before
    // the state is built, hence the wait for hasModel().
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        state_ = std::make_unique<TarloAppState>(tarloAppStateDepsOf(*graph_), TarloAppState::Inputs{});
        screens_ = std::make_unique<AppScreens>(*graph_, *state_);
    }
    void TearDown() override
    {
        // Teardown runs against the order of construction. The holder given to
        // createColorTuningPanel() goes first, then the screens, then the state they refer to; the
        // graph is disposed last, as a task on an object its pointer still owns.
        holder_.reset();
        screens_.reset();
        state_.reset();
        runTask(graph_->dispose());
    }
    AppSettingsDao dao() { return AppSettingsDao(graph_->database()); }

    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<TarloAppState> state_;
    std::unique_ptr<AppScreens> screens_;
    std::unique_ptr<QObject> holder_ = std::make_unique<QObject>();
};

TEST_F(ColorTuningBasisTest, TheOpenPanelFollowsTheAppearanceItIsBuiltFrom)
{
    // Auto on a light platform, with OLED for Auto.
    graph_->appearance().platformBrightnessChanged(false);
    runTask(dao().setOledForAuto(true));
    runTask(dao().setThemeMode(QStringLiteral("system")));
    // The theme mode is written after the OLED flag, and the panel is made once the new mode has
    // reached the appearance cell, so the first expectations read a basis built from Auto.
    ASSERT_TRUE(waitUntil([&] { return graph_->appearance().themeMode().value() == ThemeMode::system; }));
    ColorTuningPanelModel* panel = screens_->settings().createColorTuningPanel(holder_.get(), true);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->basis().dark);
    EXPECT_FALSE(panel->basis().oledNow);
    EXPECT_TRUE(panel->basis().oledInDark);
    EXPECT_EQ(panel->basis().seed, 0xFFFFFFFFu);
    // The tint rows edit the light pair: no OLED note.
    EXPECT_TRUE(panel->tintNote().isEmpty());

    struct Step {
        const char* what;
        std::function<QCoro::Task<void>(AppSettingsDao)> write;
        std::function<bool(const ColorTuningBasis&)> shows;
    };
    // The order counts, since the row keeps what earlier steps wrote. OLED for Auto was turned on
    // before the loop, so "Auto again" finds oledInDark true without writing it; the last step
    // then clears it.
    const Step steps[] = {
        {"seed", [](AppSettingsDao d) { return d.setColorSchemeSeed(0xFF4CAF50LL); },
         [](const ColorTuningBasis& b) { return b.seed == 0xFF4CAF50u; }},
        {"style", [](AppSettingsDao d) { return d.setColorStyle(QStringLiteral("pastel")); },
         [](const ColorTuningBasis& b) { return b.style == TarloColorStyle::pastel; }},
        // OLED for Auto is still on, but it only counts in Auto.
        {"dark mode", [](AppSettingsDao d) { return d.setThemeMode(QStringLiteral("dark")); },
         [](const ColorTuningBasis& b) { return b.dark && !b.oledNow && !b.oledInDark; }},
        {"OLED mode", [](AppSettingsDao d) { return d.setThemeMode(QStringLiteral("oled")); },
         [](const ColorTuningBasis& b) { return b.dark && b.oledNow && b.oledInDark; }},
        {"Auto again", [](AppSettingsDao d) { return d.setThemeMode(QStringLiteral("system")); },
         [](const ColorTuningBasis& b) { return !b.dark && !b.oledNow && b.oledInDark; }},
        {"OLED for Auto off", [](AppSettingsDao d) { return d.setOledForAuto(false); },
         [](const ColorTuningBasis& b) { return !b.oledInDark; }},
    };
    for (const Step& step : steps) {
        runTask(step.write(dao()));
        EXPECT_TRUE(waitUntil([&] { return step.shows(panel->basis()); })) << step.what;
    }

}

TEST_F(ColorTuningBasisTest, TheTuningShownIsThePreviewWhileThereIsOne)
{
    ColorTuningPanelModel* panel = screens_->settings().createColorTuningPanel(holder_.get(), true);
    const ColorTuning preview(2, 0, 0, 0, 0, TarloControlColor::accent);
    colorTuningControllerOf(*graph_).preview(preview);
    ASSERT_TRUE(waitUntil([&] { return panel->shown() == preview; }));
    EXPECT_EQ(panel->subtitle(), QStringLiteral("Intensity +2"));
    colorTuningControllerOf(*graph_).clearPreview();
    // Nothing has been saved in this test, so clearing the preview brings back the default tuning.
    EXPECT_TRUE(waitUntil([&] { return panel->shown() == ColorTuning(); }));
}

} // namespace
} // namespace tarlo::test
