// The Looks controller over the graph's real settings row and stream.

#include "database/daos/app_settings_dao.h"
#include "app/wiring/settings_screens.h"
#include "features/settings/presentation/appearance_looks_controller.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "providers/app_graph.h"
#include "../../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Drives the controller over a real AppGraph. Tests set the stage through the DAO or raw SQL and
// then look at the controller's state or back into the row. The controller is declared last, so it
// is destroyed before the graph it was built from.
struct LooksFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
        make();
    }
    void TearDown() override
    {
        // The controller goes first, as it works on what the graph supplies. The graph's disposal
        // is a task and has to finish before the members go.
        looks.reset();
        runTask(graph->dispose());
    }
    void make(AppearanceLooksController::Inputs inputs = {})
    {
        looks = std::make_unique<AppearanceLooksController>(appearanceLooksDepsOf(*graph), inputs);
    }
    // The DAO is a temporary that lives to the end of the full expression, so a task from it has
    // to be run within that same expression, as the tests do by wrapping the call in runTask.
    AppSettingsDao dao() { return AppSettingsDao(graph->database()); }
    void exec(const QString& sql) { runTask(graph->database().execute(sql, {})); }
    QString text(const QString& sql)
    {
        const auto rows = runTask(
            graph->database().select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }
    // Saves the current appearance as a new look, since no id is given, and returns the new id. A
    // failure is reported but doesn't stop the test, which then gets an empty id.
    QString save(const QString& name)
    {
        const PresetResult<AppearanceLook> result = runTask(looks->saveLook(std::nullopt, name));
        EXPECT_FALSE(result.failure) << name.toStdString();
        return result.value ? result.value->id : QString();
    }
    QString theme() { return text(QStringLiteral("SELECT theme_mode FROM app_settings")); }

    test::FreshHome home;
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<AppearanceLooksController> looks;
};

TEST_F(LooksFixture, NamesAreCheckedBeforeAnythingIsWritten)
{
    const QString night = save(QStringLiteral("Night"));
    struct Case {
        const char* name;
        std::optional<PresetFailure> failure;
    };
    // Names are compared trimmed and without regard to case, so a padded NIGHT clashes with the
    // stored Night, and a name of blanks alone counts as empty.
    const Case cases[] = {
        {"Default", PresetFailure::reservedName}, {"  default  ", PresetFailure::reservedName},
        {"DEFAULT", PresetFailure::reservedName}, {"   ", PresetFailure::emptyName},
        {"night", PresetFailure::duplicateName},  {" NIGHT ", PresetFailure::duplicateName},
    };
    for (const Case& c : cases) {
        const PresetResult<AppearanceLook> result = runTask(looks->saveLook(std::nullopt, QString::fromUtf8(c.name)));
        EXPECT_EQ(result.failure, c.failure) << c.name;
        EXPECT_EQ(presetFailureMessage(*result.failure, true).isEmpty(), false);
    }
    EXPECT_EQ(looks->state().looks.size(), 1);
    // Its own name is no duplicate.
    const PresetResult<AppearanceLook> renamed = runTask(looks->saveLook(night, QStringLiteral(" Night "), true));
    // The third argument asks for a rename. The look's own id is left out of the duplicate check,
    // and the outer spaces are gone from the resulting name.
    EXPECT_FALSE(renamed.failure);
    EXPECT_EQ(renamed.value->name, QStringLiteral("Night"));
    EXPECT_EQ(runTask(looks->saveLook(QStringLiteral("gone"), QStringLiteral("X"))).failure, PresetFailure::notFound);
    EXPECT_EQ(presetFailureMessage(PresetFailure::notFound, true), QStringLiteral("That Look no longer exists."));
    EXPECT_EQ(presetFailureMessage(PresetFailure::reservedName), QStringLiteral("Default is reserved. Choose another name."));
}

TEST_F(LooksFixture, ANewLookHoldsTheWholeAppearanceAndIsSelected)
{
    runTask(dao().setThemeMode(QStringLiteral("light")));
    const QString first = save(QStringLiteral("Day"));
    runTask(dao().setThemeMode(QStringLiteral("oled")));
    const QString second = save(QStringLiteral("Black"));
    const AppearanceLooksState& state = looks->state();
    ASSERT_EQ(state.looks.size(), 2);
    EXPECT_EQ(state.looks.at(0).id, first);
    EXPECT_EQ(state.looks.at(1).id, second);
    // Two things are tracked: the look that equals the current appearance and the one last chosen.
    // Right after a save they are the same.
    EXPECT_EQ(state.matchingLookId, second);
    EXPECT_EQ(state.selectedLookId, second);
    EXPECT_EQ(state.looks.at(1).snapshot.toJson().size(), 27u);
    // Stored as written: the members in their order, not sorted.
    const QString stored = text(QStringLiteral("SELECT appearance_looks FROM app_settings"));
    EXPECT_LT(stored.indexOf(QLatin1String("\"name\"")), stored.indexOf(QLatin1String("\"version\"")));
    EXPECT_LT(stored.indexOf(QLatin1String("\"themeMode\"")), stored.indexOf(QLatin1String("\"colorStyle\"")));

    // A change after choosing: nothing matches, the choice stays selected.
    runTask(dao().setThemeMode(QStringLiteral("dark")));
    // A DAO write reaches the state through the stream, possibly after the write has returned, so
    // it has to be awaited. The controller's own actions wait for the stream themselves.
    ASSERT_TRUE(waitUntil([&] { return !looks->state().matchingLookId; }));
    EXPECT_EQ(looks->state().selectedLookId, second);

    // Renaming keeps snapshot, place and selection; updating takes the
    // current appearance in place.
    runTask(looks->saveLook(first, QStringLiteral("Morning"), true));
    EXPECT_EQ(looks->state().looks.at(0).name, QStringLiteral("Morning"));
    EXPECT_EQ(looks->state().looks.at(0).snapshot.themeMode, QStringLiteral("light"));
    EXPECT_EQ(looks->state().selectedLookId, second);
    // With no name and no rename flag the name stays and the snapshot is taken anew, so the look
    // goes from light to dark and now matches.
    runTask(looks->saveLook(first, std::nullopt));
    EXPECT_EQ(looks->state().looks.at(0).name, QStringLiteral("Morning"));
    EXPECT_EQ(looks->state().looks.at(0).snapshot.themeMode, QStringLiteral("dark"));
    EXPECT_EQ(looks->state().matchingLookId, first);
}

TEST_F(LooksFixture, ApplyingAndUndoingBringsBackTheAppearanceAndTheSelection)
{
    runTask(dao().setThemeMode(QStringLiteral("light")));
    const QString day = save(QStringLiteral("Day"));
    runTask(dao().setThemeMode(QStringLiteral("dark")));
    const QString night = save(QStringLiteral("Night"));

    // applyLook returns the appearance it replaced, which is what restoreSnapshot needs for the
    // undo.
    const std::optional<AppearanceSnapshot> before = runTask(looks->applyLook(day));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->themeMode, QStringLiteral("dark"));
    EXPECT_EQ(theme(), QStringLiteral("light"));
    EXPECT_EQ(looks->state().matchingLookId, day);
    EXPECT_EQ(text(QStringLiteral("SELECT selected_appearance_look_id FROM app_settings")), day);

    // An empty result means success. Restoring dark also moves the selection back from Day to
    // Night.
    EXPECT_FALSE(runTask(looks->restoreSnapshot(*before)));
    EXPECT_EQ(theme(), QStringLiteral("dark"));
    EXPECT_EQ(looks->state().selectedLookId, night);
    EXPECT_FALSE(runTask(looks->applyLook(QStringLiteral("missing"))));
}

// Queued at once, they run in call order, each seeing the one before.
TEST_F(LooksFixture, QuickActionsRunOneAfterTheOther)
{
    const QString first = save(QStringLiteral("First"));
    // All three are started before any is awaited. Run out of turn, the save would fail on the
    // duplicate name; in turn, the name is free and the second delete no longer finds the old id.
    auto deleting = looks->deleteLook(first);
    auto saving = looks->saveLook(std::nullopt, QStringLiteral("First"));
    auto again = looks->deleteLook(first);
    EXPECT_FALSE(runTask(std::move(deleting)));
    const PresetResult<AppearanceLook> saved = runTask(std::move(saving));
    EXPECT_FALSE(saved.failure) << "the name was free again";
    EXPECT_EQ(runTask(std::move(again)), PresetFailure::notFound);
    ASSERT_EQ(looks->state().looks.size(), 1);
    EXPECT_NE(looks->state().looks.at(0).id, first);
}

// Another writer keeps the stream from ever showing this write: the bound
// ends the wait, the row is read and does not have it.
TEST_F(LooksFixture, AWriteTheStreamNeverShowsFailsAfterTheBound)
{
    make({.settleBound = 300ms});
    // The trigger empties the list as soon as something is written to it. Its own update sets
    // '[]', which the WHEN clause leaves out, so it doesn't fire itself again.
    exec(QStringLiteral("CREATE TRIGGER undo_looks AFTER UPDATE OF appearance_looks ON app_settings "
                        "WHEN NEW.appearance_looks <> '[]' BEGIN UPDATE app_settings SET appearance_looks = '[]'; END"));
    const PresetResult<AppearanceLook> result = runTask(looks->saveLook(std::nullopt, QStringLiteral("Lost")));
    EXPECT_EQ(result.failure, PresetFailure::persistence);
    EXPECT_TRUE(looks->state().looks.isEmpty());
    // The lane goes on.
    exec(QStringLiteral("DROP TRIGGER undo_looks"));
    save(QStringLiteral("Kept"));
    EXPECT_EQ(looks->state().looks.size(), 1);
}

TEST_F(LooksFixture, DisposalEndsAnOpenWait)
{
    // An hour is far longer than the test may take, so only disposal can end the wait.
    make({.settleBound = 1h});
    exec(QStringLiteral("CREATE TABLE looks_writes (n INTEGER)"));
    exec(QStringLiteral("CREATE TRIGGER undo_looks AFTER UPDATE OF appearance_looks ON app_settings "
                        "WHEN NEW.appearance_looks <> '[]' BEGIN UPDATE app_settings SET appearance_looks = '[]'; "
                        "INSERT INTO looks_writes VALUES (1); END"));
    auto saving = looks->saveLook(std::nullopt, QStringLiteral("Lost"));
    // The trigger hides the write in the settings row, so this table counts it. Without this
    // check, disposal could come before the write and the test wouldn't reach the open wait for
    // the stream.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("SELECT count(*) FROM looks_writes")) == "1"; }));
    looks->dispose();
    EXPECT_EQ(runTask(std::move(saving)).failure, PresetFailure::persistence);
}

TEST_F(LooksFixture, DeletingAllPresetsKeepsTheCurrentValues)
{
    runTask(dao().setThemeMode(QStringLiteral("light")));
    save(QStringLiteral("Day"));
    // The playback preset is put in by SQL so that the call has both kinds to delete, each with a
    // selection.
    exec(QStringLiteral("UPDATE app_settings SET playback_presets = "
                        "'[{\"id\":\"p1\",\"name\":\"Slow\",\"speed\":0.8,\"pitchSemitones\":0.0}]', "
                        "selected_playback_preset_id = 'p1'"));
    runTask(looks->deleteAllPresets());
    EXPECT_TRUE(looks->state().looks.isEmpty());
    EXPECT_FALSE(looks->state().selectedLookId);
    EXPECT_EQ(text(QStringLiteral("SELECT playback_presets FROM app_settings")), QStringLiteral("[]"));
    EXPECT_EQ(theme(), QStringLiteral("light"));
}

} // namespace
} // namespace tarlo
