// The colour tuning controller over the graph's real settings row.

#include "database/daos/app_settings_dao.h"
#include "app/wiring/settings_screens.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/settings/presentation/color_tuning_controller.h"
#include "providers/app_graph.h"
#include "providers/appearance_cells.h"
#include "../../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Gives each test a loaded settings row and a controller above the same graph, so previews can be
// checked both in the controller and in the graph's appearance state.
struct TuningFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
        controller = std::make_unique<ColorTuningController>(colorTuningDepsOf(*graph), ColorTuningController::Inputs{});
    }
    void TearDown() override
    {
        // The controller uses parts of the graph and so goes first.
        controller.reset();
        runTask(graph->dispose());
    }
    // Joins the six columns in the order of the ColorTuning constructor, for example
    // "2,-3,0,0,4,white". Gives an empty text when there is no row.
    QString row()
    {
        const auto rows = runTask(graph->database().select<QString>(
            QStringLiteral("SELECT color_vividness || ',' || surface_depth_light || ',' || surface_depth_dark || ','"
                           " || surface_tint_light || ',' || surface_tint_dark || ',' || control_color"
                           " FROM app_settings"),
            {}, [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }
    std::optional<ColorTuning> preview() { return graph->appearance().colorTuningPreview().value(); }

    test::FreshHome home;
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<ColorTuningController> controller;
};

TEST_F(TuningFixture, APreviewShowsEverywhereAndACommitStoresAllSix)
{
    const ColorTuning tuning = ColorTuning(2, -3, 0, 0, 4, TarloControlColor::white);
    controller->preview(tuning);
    EXPECT_EQ(controller->state(), tuning);
    // The preview lives in the graph's appearance state, so other readers of the effective tuning
    // see it before anything is stored.
    EXPECT_EQ(graph->appearance().effectiveColorTuning().value(), tuning);
    controller->clearPreview();
    EXPECT_EQ(controller->state(), ColorTuning());

    // The commit shows the tuning before its write lands, and its preview
    // goes once the stored tuning equals it.
    QCoro::Task<std::optional<PresetFailure>> commit = controller->commit(tuning);
    // The task runs up to its first suspension when it is called, so the preview is already set
    // here although the commit has not been awaited.
    EXPECT_EQ(controller->state(), tuning);
    EXPECT_EQ(runTask(std::move(commit)), std::nullopt);
    EXPECT_EQ(row(), QStringLiteral("2,-3,0,0,4,white"));
    EXPECT_EQ(preview(), std::nullopt);
    EXPECT_EQ(controller->state(), tuning);
}

TEST_F(TuningFixture, ASavedTuningEqualToThePreviewEndsIt)
{
    const ColorTuning tuning = ColorTuning(0, 0, 1, 0, 0, TarloControlColor::accent);
    controller->preview(tuning);
    // Writes past the controller, straight to the row. darkDepth 1 matches the third argument
    // above, so the stored tuning becomes equal to the preview.
    runTask(AppSettingsDao(graph->database()).setColorTuning({.darkDepth = 1}));
    // The preview ends when the changed row reaches the graph, which happens asynchronously; hence
    // the wait.
    ASSERT_TRUE(waitUntil([&] { return !preview(); }));
    EXPECT_EQ(controller->state(), tuning);
}

TEST_F(TuningFixture, AFailedWriteReportsPersistenceAndDropsItsPreview)
{
    // Refusing one of the six columns is enough to fail the write, and the row checked below shows
    // that none of the others changed.
    runTask(graph->database().execute(
        QStringLiteral("CREATE TRIGGER refuse_tuning BEFORE UPDATE OF color_vividness ON app_settings"
                       " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        {}));
    const ColorTuning tuning = ColorTuning(-4, 0, 0, 0, 0, TarloControlColor::accent);
    // The failure comes back as a value and is not thrown.
    EXPECT_EQ(runTask(controller->commit(tuning)), PresetFailure::persistence);
    EXPECT_EQ(preview(), std::nullopt);
    EXPECT_EQ(row(), QStringLiteral("0,0,0,0,0,accent"));
}

} // namespace
} // namespace tarlo
