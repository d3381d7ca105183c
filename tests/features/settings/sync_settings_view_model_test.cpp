// The sync page's model over the graph's real settings row and sync
// controller.

#include "database/tarlo_database.h"
#include "features/settings/presentation/sync_settings_view_model.h"
#include "providers/app_graph.h"
#include "../../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

struct SyncSettingsFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        page.reset();
        runTask(graph->settingsWrites().waitForAll());
        runTask(graph->dispose());
    }
    qint64 column(const QString& sql)
    {
        const auto rows = runTask(
            graph->database().select<qint64>(sql, {}, [](const Statement& s) { return s.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }

    test::FreshHome home;
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<SyncSettingsViewModel> page;
};

TEST_F(SyncSettingsFixture, AnIntervalNotOfferedShowsAnHourAndStaysStored)
{
    runTask(graph->database().execute(QStringLiteral("UPDATE app_settings SET sync_interval_minutes = 45"), {}));
    page = std::make_unique<SyncSettingsViewModel>(*graph, SyncSettingsViewModel::Hooks{});
    ASSERT_TRUE(waitUntil([&] { return page->storedInterval() == 45; }));
    EXPECT_EQ(page->selectedInterval(), 60);
    EXPECT_EQ(column(QStringLiteral("SELECT sync_interval_minutes FROM app_settings")), 45);

    page->chooseInterval(30);
    ASSERT_TRUE(waitUntil([&] { return page->storedInterval() == 30; }));
    EXPECT_EQ(page->selectedInterval(), 30);
    const bool unmetered = page->unmeteredOnly();
    page->setUnmeteredOnly(!unmetered);
    ASSERT_TRUE(waitUntil([&] { return page->unmeteredOnly() == !unmetered; }));
    EXPECT_EQ(column(QStringLiteral("SELECT background_sync_unmetered_only FROM app_settings")), unmetered ? 0 : 1);
}

TEST_F(SyncSettingsFixture, ARefusedDiscardShowsItsNoticeAndADeclinedOneDoesNothing)
{
    QStringList asked;
    QStringList notices;
    bool answer = false;
    SyncSettingsViewModel::Hooks hooks;
    hooks.confirm = [&](QString title, QString, QString) -> QCoro::Task<bool> {
        asked.append(title);
        co_return answer;
    };
    hooks.notice = [&](const QString& text) { notices.append(text); };
    page = std::make_unique<SyncSettingsViewModel>(*graph, std::move(hooks));

    runTask(page->runDiscard());
    EXPECT_EQ(asked, QStringList{"Discard Pending Library Repair?"});
    EXPECT_TRUE(notices.isEmpty());

    // Nothing is held: the controller refuses.
    answer = true;
    runTask(page->runDiscard());
    EXPECT_EQ(notices, QStringList{"The repair candidate could not be discarded. It may have changed or a sync may be running."});
}

} // namespace
} // namespace tarlo
