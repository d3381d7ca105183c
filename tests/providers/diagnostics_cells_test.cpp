// The diagnostics cells and the container's cell counter.

#include "graph_test_support.h"
#include "providers/diagnostics_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::FreshHome;
using test::runTask;

TEST(DiagnosticsCellsTest, DefaultsAsShippedAndACounterSeesEveryCellComeAndGo)
{
    FreshHome home;
    test::SwitchableConnections connections;
    DiagnosticsProviderCounter counter;
    AppGraph graph(test::graphOverrides(connections), {&counter});
    const qint64 live = counter.liveCount();
    EXPECT_EQ(live, graph.liveCells().size());
    EXPECT_EQ(counter.addedCount(), live);

    DiagnosticsCells& cells = graph.diagnostics();
    EXPECT_EQ(counter.liveCount(), live + 3);
    EXPECT_EQ(counter.addedCount(), live + 3);
    EXPECT_EQ(cells.syncDiagnosticsOverrides().value(), SyncDiagnosticsOverrides{});
    EXPECT_EQ(cells.desktopNowPlayingDiagnostics().value(), std::nullopt);
    EXPECT_EQ(cells.transportMotionPresentationFixture().value(), std::nullopt);
    EXPECT_FALSE(cells.appReadyCallback()) << "no presentation controller as shipped";

    runTask(graph.dispose());
    EXPECT_EQ(counter.liveCount(), 0);
    EXPECT_EQ(counter.disposedCount(), live + 3);
}

TEST(DiagnosticsCellsTest, AHarnessSetsTheValuesAndLearnsWhenTheAppIsReady)
{
    FreshHome home;
    test::SwitchableConnections connections;
    DiagnosticsPresentationController presentation;
    AppGraphOverrides overrides = test::graphOverrides(connections);
    overrides.diagnostics.syncOverrides.radioPresentationFixture = true;
    overrides.diagnostics.desktopNowPlaying = true;
    overrides.diagnostics.presentation = &presentation;
    AppGraph graph(overrides);
    DiagnosticsCells& cells = graph.diagnostics();
    EXPECT_TRUE(cells.syncDiagnosticsOverrides().value().radioPresentationFixture);
    EXPECT_EQ(cells.desktopNowPlayingDiagnostics().value(), true);
    cells.clearDesktopNowPlayingDiagnostics();
    EXPECT_EQ(cells.desktopNowPlayingDiagnostics().value(), std::nullopt);

    const std::function<void()> ready = cells.appReadyCallback();
    ASSERT_TRUE(ready);
    EXPECT_FALSE(presentation.isAppReady());
    ready();
    EXPECT_TRUE(presentation.isAppReady());
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
