// The themes page's model over the graph's real settings row.

#include "database/daos/app_settings_dao.h"
#include "app/wiring/settings_screens.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "providers/setup_highlights_provider.h"
#include "features/settings/presentation/themes_settings_view_model.h"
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

// Checks the themes page model in two ways: its static display rules against plain tables of
// values, and its controls against a real application graph whose settings row is read back by
// SQL. The fixture opens a page in set-up and supplies hooks that record questions and notices and
// answer with a flag the tests can flip. Writes finish later than the calls that start them, so
// the tests wait on the stored column, the page or the notices before they go on. The last test
// opens a second page on the same graph to compare one visit with the next.
TEST(ThemesPageRules, BrightnessShownAndOledInEffect)
{
    // The first four fields are inputs and the last two the expected results. An empty effective
    // value means that no automatic decision exists yet, and the platform's brightness is then
    // used: system, empty, true gives dark. With an effective value of false and a dark platform
    // the result is light, so the effective value wins.
    struct Case {
        const char* mode;
        std::optional<bool> effective;
        bool platform;
        bool oledForAuto;
        bool dark;
        bool oled;
    };
    const Case cases[] = {
        {"light", std::nullopt, true, true, false, false},  {"dark", std::nullopt, false, true, true, false},
        {"oled", std::nullopt, false, false, true, true},   {"system", true, false, true, true, true},
        {"system", false, true, true, false, false},        {"system", std::nullopt, true, false, true, false},
    };
    for (const Case& c : cases) {
        const ThemeMode mode = parseThemeMode(QString::fromLatin1(c.mode));
        const bool dark = ThemesSettingsViewModel::brightnessShownDark(mode, c.effective, c.platform);
        EXPECT_EQ(dark, c.dark) << c.mode;
        // The computed brightness is passed on, not the expected one, so the two rules are tested
        // as a chain. The OLED preference for automatic mode counts under system when dark is
        // shown. Explicit dark stays non-OLED even with that preference set, and explicit OLED
        // needs no preference.
        EXPECT_EQ(ThemesSettingsViewModel::oledInEffectFor(mode, c.oledForAuto, dark), c.oled) << c.mode;
    }
    // Cover art has no circle on this page, so a stored circle is shown as rounded, while a square
    // passes through unchanged.
    EXPECT_EQ(ThemesSettingsViewModel::shownCoverArtShape(QStringLiteral("circle")), QStringLiteral("rounded"));
    EXPECT_EQ(ThemesSettingsViewModel::shownCoverArtShape(QStringLiteral("square")), QStringLiteral("square"));
}

struct ThemesFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
        // Opened after the settings model has arrived, so each test starts with a page that
        // already has a row to show.
        page = std::make_unique<ThemesSettingsViewModel>(themesSettingsDepsOf(*graph), hooks());
    }
    void TearDown() override
    {
        // The page and its hooks use the graph, so the page is destroyed before the graph is
        // disposed.
        page.reset();
        runTask(graph->dispose());
    }
    // Records the questions and the notices; the seed is the stored one.
    ThemesSettingsViewModel::Hooks hooks()
    {
        return {
            .confirm = [this](QString title, QString message, QString label) -> QCoro::Task<bool> {
                // Title, message and button label are joined with a bar, so a single string
                // comparison covers the whole question.
                asked.append(title + QLatin1Char('|') + message + QLatin1Char('|') + label);
                // Read at the time of the question, which lets a test decline once and then accept
                // on the same page.
                co_return confirmAnswer;
            },
            .success = [this](const QString& message) { notices.append(message); },
            .effectiveSeed = [this] { return graph->appearance().colorSchemeSeed().value(); },
        };
    }
    // Returns one column of the settings row as text, with an empty optional for NULL and also for
    // a missing row. SQLite converts numbers when they are read as text, so integer columns are
    // compared as strings such as 1320. The name is pasted into the SQL because a column name
    // cannot be a bound parameter.
    std::optional<QString> stored(const char* column)
    {
        const QString sql = QStringLiteral("SELECT %1 FROM app_settings").arg(QLatin1String(column));
        const auto rows = runTask(graph->database().select<std::optional<QString>>(sql, {}, [](const Statement& s) {
            return s.columnIsNull(0) ? std::optional<QString>() : std::optional<QString>(s.columnText(0));
        }));
        return rows.empty() ? std::nullopt : rows.front();
    }
    // Polls the column until it holds the value, since a control returns before its write is
    // stored. Passing an empty optional waits for NULL.
    bool storedIs(const char* column, const std::optional<QString>& value)
    {
        return waitUntil([&] { return stored(column) == value; });
    }

    // A version whose release options are announced.
    const test::VersionScope version{QStringLiteral("1.5.4")};
    test::FreshHome home;
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
    // Declared after the graph and the version scope, so it is destroyed before them even without
    // the explicit reset.
    std::unique_ptr<ThemesSettingsViewModel> page;
    QStringList asked;
    QStringList notices;
    bool confirmAnswer = true;
};

TEST_F(ThemesFixture, EachControlWritesItsOwnColumn)
{
    page->setThemeMode(ThemeMode::system);
    EXPECT_TRUE(storedIs("theme_mode", QStringLiteral("system")));
    // The page takes the new mode from the stored row, so this waits for the change to travel back
    // before the automatic options are used.
    ASSERT_TRUE(waitUntil([&] { return page->autoTheme(); }));
    page->setAutoThemeSource(AutoThemeSource::schedule);
    EXPECT_TRUE(storedIs("auto_theme_source", QStringLiteral("schedule")));
    // Start and end are the same minute of the day, 1320 or 22:00. The equal pair is accepted and
    // the end is stored as given.
    page->setAutoDarkWindow(1320, 1320);
    EXPECT_TRUE(storedIs("auto_dark_end_minutes", QStringLiteral("1320")));
    // A look is stored first so that the NULL expected afterwards is the result of clearing it,
    // not the column's starting state.
    page->setAutoLightLook(QStringLiteral("look-1"));
    EXPECT_TRUE(storedIs("auto_light_look_id", QStringLiteral("look-1")));
    // "None (keep current look)" stores NULL.
    page->setAutoLightLook(QString());
    EXPECT_TRUE(storedIs("auto_light_look_id", std::nullopt));

    // Written through the DAO because the page shows this shape as rounded. The graph's model must
    // hold circle before the page is read, or the check could run against the earlier shape.
    runTask(AppSettingsDao(graph->database()).setCoverArtShape(QStringLiteral("circle")));
    ASSERT_TRUE(waitUntil([&] { return graph->appSettings().model().coverArtShape() == QLatin1String("circle"); }));
    EXPECT_EQ(page->coverArtShape(), ArtShape::rounded);
    page->setCoverArtShape(ArtShape::square);
    EXPECT_TRUE(storedIs("cover_art_shape", QStringLiteral("square")));
    // Unlike the cover art shape, this setting keeps circle as its own value, both in the column
    // and on the page.
    page->setNowPlayingArtShape(ArtShape::circle);
    EXPECT_TRUE(storedIs("now_playing_art_shape", QStringLiteral("circle")));
    ASSERT_TRUE(waitUntil([&] { return page->nowPlayingArtShape() == ArtShape::circle; }));
    page->setGridArtworkSize(GridArtworkSize::large);
    EXPECT_TRUE(storedIs("grid_artwork_size", QStringLiteral("large")));
    ASSERT_TRUE(waitUntil([&] { return page->gridArtworkSize() == GridArtworkSize::large; }));
    page->setArtistViewMode(ArtistViewMode::list);
    EXPECT_TRUE(storedIs("artist_view_mode", QStringLiteral("list")));
    page->setColorStyle(TarloColorStyle::night);
    // The description belongs to the style now in effect, so the page has to report the new style
    // before the text is compared.
    ASSERT_TRUE(waitUntil([&] { return page->colorStyle() == TarloColorStyle::night; }));
    EXPECT_EQ(page->colorStyleDescription(), QStringLiteral("Warm colors with less blue light, for evening listening."));
}

TEST_F(ThemesFixture, AccentChipsPresetsAndTheirNotices)
{
    // White is no seed; "Save as Preset" of white saves nothing and says nothing.
    page->customColorPicked(0xFFFFFFFF, true);
    page->customColorPicked(0xFF1E88E5, true);
    page->customColorPicked(0xFF1E88E5, true);
    // Three picks lead to two notices: white gives none, and the repeated blue gives one each
    // time.
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices, (QStringList{"Custom preset saved", "Custom preset saved"}));
    // The same blue was saved twice but appears once, so duplicates are merged. Presets are kept
    // as decimal ARGB: 0xFF1E88E5 is 4280191205.
    EXPECT_EQ(stored("custom_color_presets"), QStringLiteral("[4280191205]"));
    EXPECT_EQ(stored("color_scheme_seed"), QStringLiteral("4280191205"));
    ColorSchemeGridModel* grid = page->accentGrid();
    // One saved preset adds one cell to the grid, 21 rows against the 20 expected again after the
    // deletion.
    ASSERT_TRUE(waitUntil([&] { return grid->rowCount() == 21; }));

    // Refused: nothing goes.
    confirmAnswer = false;
    page->deletePreset(0xFF1E88E5);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked.front(), QStringLiteral("Delete Preset|Delete this custom color preset?|Delete Preset"));
    confirmAnswer = true;
    page->deletePreset(0xFF1E88E5);
    // The count goes from 2 to 3 for the accepted deletion, so the declined one has added no
    // notice.
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 3; }));
    EXPECT_EQ(notices.last(), QStringLiteral("Custom preset deleted"));
    // Removing the last preset stores NULL, not an empty list. The seed is cleared too, because
    // the deleted colour was the one in use.
    EXPECT_EQ(stored("custom_color_presets"), std::nullopt);
    EXPECT_EQ(stored("color_scheme_seed"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return grid->rowCount() == 20; }));

    // The colour is wrapped as a 64-bit integer because opaque ARGB values exceed a signed 32-bit
    // range. 0xFFFF5722 must arrive as the positive 4294924066.
    page->selectSeed(QVariant(qint64(0xFFFF5722)));
    EXPECT_TRUE(storedIs("color_scheme_seed", QStringLiteral("4294924066")));
    // An invalid variant stands for no seed and is stored as NULL.
    page->selectSeed(QVariant());
    EXPECT_TRUE(storedIs("color_scheme_seed", std::nullopt));
}

TEST_F(ThemesFixture, ATaggedOptionIsRecordedSeenOnceHalfVisibleAndKeepsItsTagForTheVisit)
{
    runTask(AppSettingsDao(graph->database()).setOnboardingVersion());
    // Setup done, this release's options not yet announced.
    runTask(graph->database().execute(QStringLiteral("UPDATE app_settings SET setup_highlights_seen_release = NULL")));
    graph->appSettings().refresh();
    ASSERT_TRUE(waitUntil([&] { return page->newOptions().contains(QStringLiteral("nightSchedule")); }));
    // NULL is read as an empty string, so the containment checks work before anything has been
    // recorded.
    const auto seen = [&] { return stored("setup_highlights_seen").value_or(QString()); };
    const auto drain = [&] { runTask(graph->settingsWrites().waitForAll()); };

    // Less than half, or a name that is no highlight: nothing is written.
    page->reportOptionVisibility(SetupHighlight::nightSchedule, 0.49);
    page->reportOptionVisibility(SetupHighlight(99), 1.0);
    // Checked without draining first, because a wait could let a wrongly queued write finish and
    // hide it.
    EXPECT_EQ(graph->settingsWrites().count(), 0);
    // Half is the inclusive limit: 0.49 was ignored above, while 0.5 records the option.
    page->reportOptionVisibility(SetupHighlight::nightSchedule, 0.5);
    page->reportOptionVisibility(SetupHighlight::nightSchedule, 1.0);
    drain();
    ASSERT_TRUE(waitUntil([&] { return seen().contains(QLatin1String("nightSchedule")); }));
    // Recording one option must not mark the others, which would lose their tags on the next
    // visit.
    EXPECT_FALSE(seen().contains(QLatin1String("cornerStyle")));
    // The tag stays for this visit and is not reported again.
    ASSERT_TRUE(waitUntil([&] {
        // The graph's pending set drops the option once it is stored, while the open page keeps
        // its own tag. Waiting for the drop first makes the next check meaningful.
        return !graph->setupHighlights().pending().value().contains(SetupHighlight::nightSchedule);
    }));
    EXPECT_TRUE(page->newOptions().contains(QStringLiteral("nightSchedule")));
    page->reportOptionVisibility(SetupHighlight::nightSchedule, 1.0);
    EXPECT_EQ(graph->settingsWrites().count(), 0);
    // The shade is recorded under its own key.
    page->reportOptionVisibility(SetupHighlight::albumArtShade, 0.8);
    drain();
    EXPECT_TRUE(waitUntil([&] { return seen().contains(QLatin1String("albumArtColoredShade")); }));

    // The next visit shows no tag for what was seen.
    ThemesSettingsViewModel next(themesSettingsDepsOf(*graph), hooks());
    EXPECT_FALSE(next.newOptions().contains(QStringLiteral("nightSchedule")));
    EXPECT_TRUE(next.newOptions().contains(QStringLiteral("cornerStyle")));
}

} // namespace
} // namespace tarlo
