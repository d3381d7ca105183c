// The automatic looks over the graph's real settings row, with the device
// brightness driving the effective theme.

#include "database/daos/app_settings_dao.h"
#include "app/wiring/settings_screens.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/settings/presentation/appearance_looks_controller.h"
#include "features/settings/presentation/auto_looks_coordinator.h"
#include "providers/app_graph.h"
#include "providers/appearance_cells.h"
#include "../../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// The result has three meanings: no value means no pass is queued, false a normal pass that
// respects the recorded side, and true a forced pass that applies the look even if its side is
// already recorded.
TEST(AutoLooksSelectionChange, DecidesWhetherAndHowAPassRuns)
{
    // The fields are the dark look, the switch and the light look. The DAO's setAutoLooks takes
    // them in another order: switch, light, dark.
    const AutoLooksSelection off{QStringLiteral("d"), false, QStringLiteral("l")};
    const AutoLooksSelection on{QStringLiteral("d"), true, QStringLiteral("l")};
    const AutoLooksSelection otherDark{QStringLiteral("d2"), true, QStringLiteral("l")};
    const AutoLooksSelection otherLight{QStringLiteral("d"), true, QStringLiteral("l2")};
    struct Case {
        const char* what;
        std::optional<AutoLooksSelection> previous;
        std::optional<AutoLooksSelection> next;
        std::optional<bool> dark;
        std::optional<bool> force;
    };
    // Switching on, or changing the look of the side showing, forces a pass. Changing the look of
    // the other side queues none, as the next flip will pick it up. Without a known side, even
    // switching on gives just a normal pass.
    const Case cases[] = {
        {"settings gone", on, std::nullopt, true, std::nullopt},
        {"first settings", std::nullopt, on, true, false},
        {"not in Auto", off, on, std::nullopt, false},
        {"switched off", on, off, true, false},
        {"switched on", off, on, true, true},
        {"dark look while dark", on, otherDark, true, true},
        {"light look while dark", on, otherLight, true, std::nullopt},
        {"light look while light", on, otherLight, false, true},
        {"dark look while light", on, otherDark, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AutoLooksCoordinator::passForSelectionChange(c.previous, c.next, c.dark), c.force) << c.what;
    }
}

// Runs the coordinator against a real graph and database. The corner style tells which look was
// applied last: soft for Day, square for Night and rounded for neither.
struct AutoLooksFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        // The looks are saved from the current settings, so the settings row must have been loaded
        // first.
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
        AppearanceLooksController& looks = appearanceLooksControllerOf(*graph);
        // Each Look differs in what it would bring along if it leaked: the
        // theme mode, OLED and the night schedule.
        runTask(dao().setThemeMode(QStringLiteral("light")));
        runTask(dao().setCornerStyle(QStringLiteral("soft")));
        day = save(looks, QStringLiteral("Day"));
        runTask(dao().setThemeMode(QStringLiteral("oled")));
        runTask(dao().setOledForAuto(true));
        exec(QStringLiteral("UPDATE app_settings SET night_schedule_enabled = 1"));
        runTask(dao().setCornerStyle(QStringLiteral("square")));
        night = save(looks, QStringLiteral("Night"));
        // Puts back Auto mode and the values that neither look holds, so a leaked member or an
        // applied look shows up as a change.
        runTask(dao().setThemeMode(QStringLiteral("system")));
        runTask(dao().setOledForAuto(false));
        exec(QStringLiteral("UPDATE app_settings SET night_schedule_enabled = 0"));
        runTask(dao().setCornerStyle(QStringLiteral("rounded")));
        runTask(dao().setAutoLooks(true, day, night));
        // Writes reach the model later than the database. The coordinator must not start on an
        // older row, or the rest of the setup would count as a selection change and queue further
        // passes.
        ASSERT_TRUE(waitUntil([&] {
            const AppSettingsModel model = graph->appSettings().model();
            return model.autoLooksEnabled() && model.cornerStyle() == TarloCornerStyle::rounded;
        }));
    }
    void TearDown() override
    {
        // The coordinator works on the graph's settings, so it has to go before the graph is
        // disposed.
        coordinator.reset();
        runTask(graph->dispose());
    }
    // Saves the present settings as a new look and returns its id, or an empty string after a
    // reported failure.
    QString save(AppearanceLooksController& looks, const QString& name)
    {
        const PresetResult<AppearanceLook> result = runTask(looks.saveLook(std::nullopt, name));
        EXPECT_FALSE(result.failure) << name.toStdString();
        return result.value ? result.value->id : QString();
    }
    AppSettingsDao dao() { return AppSettingsDao(graph->database()); }
    void exec(const QString& sql) { runTask(graph->database().execute(sql, {})); }
    QString text(const char* column)
    {
        const QString sql = QStringLiteral("SELECT %1 FROM app_settings").arg(QLatin1String(column));
        const auto rows = runTask(graph->database().select<QString>(
            sql, {}, [](const Statement& s) { return s.columnIsNull(0) ? QStringLiteral("<none>") : s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }
    // Makes the coordinator and waits for its first pass.
    void start()
    {
        coordinator = std::make_unique<AutoLooksCoordinator>(autoLooksDepsOf(*graph));
        // The spy is attached after construction, which works because the first pass finishes
        // later, from the event loop. A new spy also starts the count at zero, so after a restart
        // the numbers begin at 1 again.
        passes = std::make_unique<QSignalSpy>(coordinator.get(), &AutoLooksCoordinator::passFinished);
        awaitPasses(1);
    }
    // The count is the total since the last start, not the number of further passes. A timeout
    // leaves only this helper, and the test goes on after the failure.
    void awaitPasses(int count) { ASSERT_TRUE(waitUntil([&] { return passes->count() >= count; })) << count; }
    void device(bool dark) { graph->appearance().platformBrightnessChanged(dark); }
    // These three columns are the ones the looks were saved with different values for; an applied
    // look must leave them as the setup set them, or Auto would switch itself off.
    void expectAutoKept()
    {
        EXPECT_EQ(text("theme_mode"), QStringLiteral("system"));
        EXPECT_EQ(text("oled_for_auto"), QStringLiteral("0"));
        EXPECT_EQ(text("night_schedule_enabled"), QStringLiteral("0"));
    }

    test::FreshHome home;
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<AutoLooksCoordinator> coordinator;
    std::unique_ptr<QSignalSpy> passes;
    QString day;
    QString night;
};

TEST_F(AutoLooksFixture, AFlipAppliesTheLookOfItsSideOnceAndStaysInAuto)
{
    start();
    // Light at start: the Day Look, recorded.
    EXPECT_EQ(text("corner_style"), QStringLiteral("soft"));
    EXPECT_EQ(text("auto_looks_applied_mode"), QStringLiteral("light"));
    expectAutoKept();

    // The flip to dark is the second pass, after the one at the start, and brings the Night look.
    device(true);
    awaitPasses(2);
    EXPECT_EQ(text("corner_style"), QStringLiteral("square"));
    EXPECT_EQ(text("auto_looks_applied_mode"), QStringLiteral("dark"));
    expectAutoKept();
    EXPECT_EQ(graph->appSettings().model().themeMode(), ThemeMode::system);

    // A change by hand to another setting queues nothing; it stays until
    // the next flip.
    const int queued = coordinator->passesQueued();
    runTask(dao().setCornerStyle(QStringLiteral("rounded")));
    // Waiting for the model first makes sure the change has come through before the number of
    // queued passes is compared.
    ASSERT_TRUE(waitUntil([&] { return graph->appSettings().model().cornerStyle() == TarloCornerStyle::rounded; }));
    EXPECT_EQ(coordinator->passesQueued(), queued);
    device(false);
    awaitPasses(3);
    EXPECT_EQ(text("corner_style"), QStringLiteral("soft"));
    EXPECT_EQ(text("auto_looks_applied_mode"), QStringLiteral("light"));
}

TEST_F(AutoLooksFixture, ARestartInTheRecordedSideAppliesNothing)
{
    device(true);
    // With dark already recorded, the first pass finds its side done and leaves the rounded
    // corners alone. This keeps changes made by hand across a restart.
    runTask(dao().setAutoLooksAppliedMode(QStringLiteral("dark")));
    start();
    EXPECT_EQ(text("corner_style"), QStringLiteral("rounded"));

    // After a restart on the other side, that side's Look.
    coordinator.reset();
    device(false);
    start();
    EXPECT_EQ(text("corner_style"), QStringLiteral("soft"));
    EXPECT_EQ(text("auto_looks_applied_mode"), QStringLiteral("light"));
}

TEST_F(AutoLooksFixture, TheLookOfTheSideShowingAppliesAtOnceTheOtherWaits)
{
    device(true);
    start();
    ASSERT_EQ(text("corner_style"), QStringLiteral("square"));
    // A corner style that neither look holds makes a wrongly applied look visible.
    runTask(dao().setCornerStyle(QStringLiteral("rounded")));

    // The light Look while dark shows: no pass at all.
    const int queued = coordinator->passesQueued();
    // An empty argument leaves that setting as it is, so only the light look changes here.
    runTask(dao().setAutoLooks(std::nullopt, night, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return graph->appSettings().model().autoLightLookId() == std::optional(night); }));
    EXPECT_EQ(coordinator->passesQueued(), queued);

    // The dark Look changed: applied even though dark is recorded.
    runTask(dao().setAutoLooks(std::nullopt, std::nullopt, day));
    awaitPasses(2);
    EXPECT_EQ(text("corner_style"), QStringLiteral("soft"));
    expectAutoKept();
}

TEST_F(AutoLooksFixture, SwitchingOnForcesAPassInTheRecordedSide)
{
    runTask(dao().setAutoLooks(false, std::nullopt, std::nullopt));
    device(true);
    runTask(dao().setAutoLooksAppliedMode(QStringLiteral("dark")));
    // The coordinator must see the switch as off when it starts; otherwise switching it on below
    // would be no change and would force nothing.
    ASSERT_TRUE(waitUntil([&] { return !graph->appSettings().model().autoLooksEnabled(); }));
    start();
    EXPECT_EQ(text("corner_style"), QStringLiteral("rounded"));

    runTask(dao().setAutoLooks(true, std::nullopt, std::nullopt));
    awaitPasses(2);
    // Dark was already recorded, so a normal pass would have kept the rounded corners. Only the
    // forced pass gives square ones.
    EXPECT_EQ(text("corner_style"), QStringLiteral("square"));
}

TEST_F(AutoLooksFixture, OutsideAutoNothingHappens)
{
    for (const char* mode : {"light", "dark", "oled"}) {
        runTask(dao().setThemeMode(QString::fromLatin1(mode)));
        // Outside Auto there is no effective side at all. The test waits for that, since the mode
        // was Auto, or another fixed mode, just before.
        ASSERT_TRUE(waitUntil([&] { return !graph->appearance().effectiveDark().value(); })) << mode;
        coordinator.reset();
        start();
        device(true);
        device(false);
        // The effective theme stays none: no flip reaches the coordinator;
        // the selection changing queues a pass that stops at once.
        runTask(dao().setAutoLooks(true, night, day));
        awaitPasses(2);
        EXPECT_EQ(text("corner_style"), QStringLiteral("rounded")) << mode;
        EXPECT_EQ(text("auto_looks_applied_mode"), QStringLiteral("<none>")) << mode;
        // Swaps the looks back so that the next round's swap is a change again, and waits for that
        // pass so it ends before the mode changes.
        runTask(dao().setAutoLooks(true, day, night));
        awaitPasses(3);
    }
}

TEST_F(AutoLooksFixture, ADeletedLookRecordsTheSideAndChangesNothing)
{
    runTask(appearanceLooksControllerOf(*graph).deleteLook(day));
    start();
    EXPECT_EQ(text("corner_style"), QStringLiteral("rounded"));
    // The side is recorded even though there was nothing to apply, so later normal passes on this
    // side do not look for the deleted look again.
    EXPECT_EQ(text("auto_looks_applied_mode"), QStringLiteral("light"));
}

TEST_F(AutoLooksFixture, AFailedApplicationIsTriedAgainByTheNextPass)
{
    // A disposed Looks controller fails every application.
    AppearanceLooksController* failing = &appearanceLooksControllerOf(*graph);
    failing->dispose();
    start();
    // A failed application must leave the record empty; recording the side would make the next
    // pass take it as done. This is the difference from a deleted look.
    EXPECT_EQ(text("auto_looks_applied_mode"), QStringLiteral("<none>"));

    // A working controller again: the next flip applies and records.
    delete failing;
    device(true);
    awaitPasses(2);
    EXPECT_EQ(text("auto_looks_applied_mode"), QStringLiteral("dark"));
    EXPECT_EQ(text("corner_style"), QStringLiteral("square"));
}

} // namespace
} // namespace tarlo
