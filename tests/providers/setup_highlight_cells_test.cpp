// The setup highlight cells of the graph over a real database file: the
// pending set, card and badges follow the stored fields and the gate.

#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "providers/setup_highlights_provider.h"
#include "graph_test_support.h"
#include "providers/session_gate_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Each test gets its own home directory, an app version held at 1.5.4 and a graph built over both.
// Members are constructed in declaration order, so the graph comes last and is built when the
// others are already in place.
class SetupHighlightCellsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // dispose() is a task and has to run to its end while the graph still exists; the reset
        // then frees the graph before the home, version and connections it was built with.
        runTask(graph_->dispose());
        graph_.reset();
    }

    test::FreshHome home_;
    test::VersionScope version_{QStringLiteral("1.5.4")};
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
};

TEST_F(SetupHighlightCellsTest, NothingIsPendingUntilOnboardingIsDoneThenSeenOnesDrop)
{
    SetupHighlightCells& cells = graph_->setupHighlights();
    SessionGateCells& gates = graph_->sessionGates();
    // Waits until both inputs have loaded. Without this the empty pending set below could just
    // mean that nothing had been read yet.
    ASSERT_TRUE(waitUntil([&] { return gates.onboardingRequired().value() == true && cells.whatsNewRelease().value(); }));
    EXPECT_TRUE(cells.pending().value().isEmpty()) << "onboarding still owed";
    EXPECT_FALSE(cells.integrationsNoticeVisible().value());
    EXPECT_FALSE(cells.themesHasNewOptions().value());

    AppSettingsDao settings(graph_->database());
    runTask(settings.setOnboardingVersion());
    // With onboarding stored as done, all 12 highlights become pending through the cells, with no
    // direct refresh from the test.
    ASSERT_TRUE(waitUntil([&] { return cells.pending().value().size() == 12; }));
    EXPECT_EQ(cells.whatsNewRelease().value(), QStringLiteral("1.5.0"));
    EXPECT_TRUE(cells.cardVisible().value());
    EXPECT_TRUE(cells.quickCustomizationHasNewOptions().value());

    // A seen release leaves only the standalone ones; the card goes.
    runTask(cells.service().markWhatsNewReleaseSeen());
    // Ten of the 12 belonged to the release and drop together. The two left are genresPage and
    // loudnessPresets, which is why the interface and playback flags stay on below.
    ASSERT_TRUE(waitUntil([&] { return cells.pending().value().size() == 2; }));
    EXPECT_FALSE(cells.cardVisible().value());
    EXPECT_FALSE(cells.quickCustomizationHasNewOptions().value());
    EXPECT_TRUE(cells.interfaceHasNewOptions().value());
    EXPECT_TRUE(cells.playbackHasNewOptions().value());
    EXPECT_FALSE(cells.themesHasNewOptions().value());

    // The integrations notice shows once onboarding is done and follows only
    // its own field: another setting leaves the cell alone.
    ValueCell<bool>& notice = cells.integrationsNoticeVisible();
    EXPECT_TRUE(notice.value());
    int noticeChanges = 0;
    QObject watcher;
    QObject::connect(&notice, &StateCell::changed, &watcher, [&noticeChanges] { ++noticeChanges; });
    const ThemeMode before = graph_->appSettings().model().themeMode();
    // Written as plain SQL, so only the watch on the table can tell the cells about it.
    runTask(graph_->database().execute(QStringLiteral("UPDATE app_settings SET theme_mode = 'oled'")));
    // Once the model shows the new theme the row has been read again, so a count of zero means the
    // notice ignored it, not that the change was still on its way.
    ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().model().themeMode() != before; }));
    EXPECT_EQ(noticeChanges, 0);
    runTask(settings.setIntegrationsNoticeDismissed());
    ASSERT_TRUE(waitUntil([&] { return !notice.value(); }));
    EXPECT_EQ(noticeChanges, 1);

    runTask(cells.service().markHighlightSeen(SetupHighlight::genresPage));
    // Only the interface flag depended on genresPage; loudnessPresets stays pending, so marking
    // one highlight leaves the other alone.
    ASSERT_TRUE(waitUntil([&] { return cells.pending().value() == QList<SetupHighlight>{SetupHighlight::loudnessPresets}; }));
    EXPECT_FALSE(cells.interfaceHasNewOptions().value());
}

} // namespace
} // namespace tarlo
