// The accent grid's chips, the custom colour picker and the preset writes on
// a real settings row.

#include "database/daos/app_settings_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/settings/domain/color_namer.h"
#include "features/settings/presentation/color_scheme_grid.h"
#include "features/settings/presentation/custom_color_picker.h"
#include "providers/app_graph.h"
#include "../../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Takes the hue in degrees and gives an opaque colour as 0xAARRGGBB widened to 64 bits. QRgb is
// unsigned, so the result stays positive and compares directly with literals such as 0xFFD0D0D0.
qint64 hsv(double hue, double saturation, double value)
{
    return qint64(QColor::fromHsvF(float(hue / 360.0), float(saturation), float(value)).rgba());
}

int indexOf(const QList<ColorSwatchEntry>& entries, const QString& identifier)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).identifier == identifier) {
            return i;
        }
    }
    return -1;
}

int indexOfName(const QList<ColorSwatchEntry>& entries, const QString& name)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).name == name && !entries.at(i).custom) {
            return i;
        }
    }
    return -1;
}

TEST(AccentSwatches, CustomColoursSortAmongTheNamedOnes)
{
    const qint64 hue2 = hsv(2, 0.9, 0.9);
    const qint64 hue80 = hsv(80, 0.9, 0.9);
    const qint64 hue350 = hsv(350, 0.9, 0.9);
    const qint64 nearWhite = 0xFFFBFBFF;
    const qint64 lightGrey = 0xFFD0D0D0;
    const qint64 darkGrey = 0xFF303030;
    const QList<ColorSwatchEntry> entries =
        buildSwatchEntries({darkGrey, hue350, hue80, hue2, nearWhite, lightGrey, hue2, 0xFFFF5722, 0xFFFFFFFF});
    // 19 named, six distinct customs: the repeat, the named copy and white go.
    ASSERT_EQ(entries.size(), 25);
    // A custom chip's identifier is the prefix plus the unsigned ARGB value in decimal, so
    // 0xFF1E88E5 becomes custom-4280191205.
    const auto at = [&](qint64 v) { return indexOf(entries, QStringLiteral("custom-") + QString::number(v)); };
    EXPECT_EQ(at(nearWhite), 0);
    EXPECT_EQ(at(hue2), indexOfName(entries, QStringLiteral("Deep Orange")) - 1);
    // Table order, not hue order: 80° stands just before Green.
    EXPECT_EQ(at(hue80), indexOfName(entries, QStringLiteral("Green")) - 1);
    EXPECT_EQ(at(hue350), indexOfName(entries, QStringLiteral("Red")) + 1);
    EXPECT_GT(at(lightGrey), indexOfName(entries, QStringLiteral("Grey")));
    // Greys sort from light to dark: the key is 19 plus one minus the brightness, so 0xD0 gives
    // about 19.18 and 0x30 about 19.81.
    EXPECT_EQ(at(darkGrey), at(lightGrey) + 1);
    EXPECT_EQ(indexOf(entries, QStringLiteral("custom-") + QString::number(0xFFFF5722LL)), -1);

    EXPECT_DOUBLE_EQ(customColorHueKey(nearWhite), -0.5);
    EXPECT_DOUBLE_EQ(customColorHueKey(hue350), 15.0);
    EXPECT_NEAR(customColorHueKey(0xFF808080), 19.0 + (1.0 - 128.0 / 255.0), 1e-3);
    // Names come from the nearest entry of the colour-name table.
    EXPECT_TRUE(entries.at(at(hue2)).name.startsWith(QStringLiteral("Custom: ")));
    EXPECT_EQ(entries.at(at(hue2)).name, QStringLiteral("Custom: ") + colorName(quint32(hue2)));
}

TEST(AccentGrid, ChipsSelectionLabelsAndTint)
{
    ColorSchemeGridModel grid;
    // The tester follows the model's signals and aborts on a broken row or reset, so setInputs and
    // setTint must announce their changes correctly. Declared after the grid, it is destroyed
    // before it.
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto row = [&](const QString& identifier) {
        for (int i = 0; i < grid.rowCount(); ++i) {
            if (grid.data(grid.index(i), ColorSchemeGridModel::IdentifierRole).toString() == identifier) {
                return i;
            }
        }
        return -1;
    };
    auto selected = [&]() {
        QStringList ids;
        for (int i = 0; i < grid.rowCount(); ++i) {
            if (grid.data(grid.index(i), ColorSchemeGridModel::SelectedRole).toBool()) {
                ids.append(grid.data(grid.index(i), ColorSchemeGridModel::IdentifierRole).toString());
            }
        }
        return ids;
    };
    // The 19 named colours plus the Default chip, which sits in row 0 and has no colour value.
    EXPECT_EQ(grid.rowCount(), 20);
    EXPECT_EQ(selected(), QStringList{QStringLiteral("default")});
    EXPECT_FALSE(grid.valueAt(0).isValid());

    const qint64 custom = 0xFF1E88E5;
    struct Case {
        std::optional<qint64> seed;
        QStringList selected;
    };
    // No seed and kNoSeedColor both light Default. A seed that equals a table colour lights its
    // preset chip, whose identifier also ends in the decimal ARGB value: 0xFFFF5722 is 4294924066.
    const Case cases[] = {
        {std::nullopt, {QStringLiteral("default")}},
        {kNoSeedColor, {QStringLiteral("default")}},
        {0xFFFF5722, {QStringLiteral("preset-4294924066")}},
        {custom, {QStringLiteral("custom-") + QString::number(custom)}},
        // Applied but never saved: nothing selected.
        {0xFF123456, {}},
    };
    for (const Case& c : cases) {
        grid.setInputs({c.seed, {custom}, false});
        EXPECT_EQ(selected(), c.selected) << (c.seed ? *c.seed : -1);
    }
    const int customRow = row(QStringLiteral("custom-") + QString::number(custom));
    ASSERT_GE(customRow, 0);
    const QString label = grid.data(grid.index(customRow), ColorSchemeGridModel::LabelRole).toString();
    EXPECT_EQ(grid.data(grid.index(customRow), ColorSchemeGridModel::TooltipRole).toString(),
              label + QStringLiteral(" (long-press to delete)"));
    EXPECT_EQ(grid.data(grid.index(customRow), ColorSchemeGridModel::AccessibleNameRole).toString(),
              label + QStringLiteral(", custom color"));
    EXPECT_EQ(grid.valueAt(customRow).toLongLong(), custom);

    // The tint changes the chip, not its seed dot.
    grid.setTint([](quint32) { return 0xFF000080u; });
    EXPECT_EQ(grid.data(grid.index(customRow), ColorSchemeGridModel::DisplayColorRole).value<QColor>().rgba(),
              0xFF000080u);
    EXPECT_EQ(grid.data(grid.index(customRow), ColorSchemeGridModel::SeedColorRole).value<QColor>().rgba(),
              quint32(custom));

    EXPECT_FALSE(grid.dynamicNoteVisible());
    grid.setInputs({std::nullopt, {custom}, true});
    EXPECT_TRUE(grid.dynamicNoteVisible());
    EXPECT_EQ(grid.pickerInitialColor().rgba(), 0xFFFFFFFFu);
}

// Runs the preset functions against a whole AppGraph. Members are destroyed in reverse order, so
// the graph goes first, then the connections, then the home.
struct PresetFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        // The graph loads its settings asynchronously; without this wait a test could start before
        // the first model has arrived. A failed check here skips the test body, but TearDown still
        // runs.
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    }
    void TearDown() override { runTask(graph->dispose()); }
    // Reads a column straight from the table, past the DAO and the model. None stands for NULL as
    // well as for a missing row.
    std::optional<QString> stored(const char* column)
    {
        const QString sql = QStringLiteral("SELECT %1 FROM app_settings").arg(QLatin1String(column));
        const auto rows = runTask(graph->database().select<std::optional<QString>>(
            sql, {}, [](const Statement& s) {
                return s.columnIsNull(0) ? std::optional<QString>() : std::optional<QString>(s.columnText(0));
            }));
        return rows.empty() ? std::nullopt : rows.front();
    }

    test::FreshHome home;
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
};

TEST_F(PresetFixture, SavesKeepOneCopyAndQuickDeletesBothStay)
{
    TarloDatabase& db = graph->database();
    EXPECT_FALSE(runTask(saveCustomColorPreset(db, kNoSeedColor)));
    EXPECT_EQ(stored("custom_color_presets"), std::nullopt);

    // Saving the same colour again still reports success but adds no second copy, and the list
    // keeps the order of saving. 0xFF1E88E5 is stored as 4280191205.
    EXPECT_TRUE(runTask(saveCustomColorPreset(db, 0xFF1E88E5)));
    EXPECT_TRUE(runTask(saveCustomColorPreset(db, 0xFF1E88E5)));
    EXPECT_TRUE(runTask(saveCustomColorPreset(db, 0xFF007AFF)));
    EXPECT_EQ(stored("custom_color_presets"), QStringLiteral("[4280191205,4278221567]"));

    // Two deletes started together: each reads what the other wrote.
    runTask(AppSettingsDao(db).setColorSchemeSeed(0xFF007AFF));
    // A QCoro task begins when it is called, so both deletes are under way before the first is
    // awaited. If both worked from the same old list, the later write would bring back the colour
    // the earlier one removed.
    QCoro::Task<void> first = deleteCustomColorPreset(db, 0xFF1E88E5);
    QCoro::Task<void> second = deleteCustomColorPreset(db, 0xFF007AFF);
    runTask(std::move(first));
    runTask(std::move(second));
    // Removing the last preset stores NULL, not an empty list.
    EXPECT_EQ(stored("custom_color_presets"), std::nullopt);
    // The deleted colour was the seed: back to Default.
    EXPECT_EQ(stored("color_scheme_seed"), std::nullopt);

    // An unreadable stored list: the next save holds only the new colour.
    runTask(db.execute(QStringLiteral("UPDATE app_settings SET custom_color_presets = '[1,\"x\"]'"), {}));
    // One bad element makes the whole list unreadable: the valid 1 is not rescued.
    EXPECT_TRUE(runTask(saveCustomColorPreset(db, 0xFF00FF00)));
    EXPECT_EQ(stored("custom_color_presets"), QStringLiteral("[4278255360]"));
    // Another colour's deletion leaves the seed.
    runTask(AppSettingsDao(db).setColorSchemeSeed(0xFF00FF00));
    runTask(deleteCustomColorPreset(db, 0xFF0000FF));
    EXPECT_EQ(stored("color_scheme_seed"), QStringLiteral("4278255360"));
}

TEST(CustomColorPicker, HexFieldAndSliders)
{
    CustomColorPickerModel picker(QColor(Qt::white));
    EXPECT_DOUBLE_EQ(picker.hue(), 0);
    EXPECT_DOUBLE_EQ(picker.saturation(), 0);
    EXPECT_DOUBLE_EQ(picker.value(), 1);
    EXPECT_EQ(picker.hexText(), QStringLiteral("FFFFFF"));

    picker.setHexFocused(true);
    picker.hexEdited(QStringLiteral("ff57"));
    EXPECT_EQ(picker.argb(), 0xFFFFFFFFu);
    picker.hexEdited(QStringLiteral("ff5722"));
    EXPECT_EQ(picker.argb(), 0xFFFF5722u);
    EXPECT_EQ(picker.hexText(), QStringLiteral("ff5722"));
    // A slider moved while the field has focus leaves the typed text.
    picker.setValue(0.5);
    EXPECT_EQ(picker.hexText(), QStringLiteral("ff5722"));
    picker.hexEdited(QStringLiteral("ff572"));
    // Leaving the field drops the five unfinished digits and writes out the current colour, the
    // darkened one set by the slider.
    picker.setHexFocused(false);
    EXPECT_EQ(picker.hexText(), hexTextOf(picker.argb()));

    picker.setHue(400);
    // Hue is clamped, not wrapped: 400 ends at 359 and not at 40.
    EXPECT_DOUBLE_EQ(picker.hue(), 359);
    picker.setSaturation(0);
    // At zero saturation the colour is grey and its RGB form holds no hue, so the slider's hue
    // must be kept apart from the colour.
    EXPECT_DOUBLE_EQ(picker.hue(), 359);
    picker.hexEdited(picker.hexText());
    // Editing goes through RGB even when the text is unchanged, so the hue of a grey is lost and
    // falls to 0.
    EXPECT_DOUBLE_EQ(picker.hue(), 0);
    EXPECT_EQ(quint64(picker.resultValue()) >> 24, 0xFFu);

    struct Case {
        const char* text;
        std::optional<QRgb> colour;
    };
    // The parser is stricter than QColor's own, which would also take three digits or eight digits
    // after a # and names such as red. Here it is six hex digits, with an optional # and outer
    // spaces.
    const Case cases[] = {
        {"#ff5722", 0xFFFF5722u}, {" 0000FF ", 0xFF0000FFu}, {"fff", std::nullopt},
        {"FF572233", std::nullopt}, {"red", std::nullopt},  {"GG0000", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseHexColor(QString::fromLatin1(c.text)), c.colour) << c.text;
    }
    // Characters that aren't hex digits are dropped first, leaving ff572299, and then the text is
    // cut to six.
    EXPECT_EQ(filterHexInput(QStringLiteral("#ff-57 22zz99")), QStringLiteral("ff5722"));
    EXPECT_EQ(hexTextOf(0xFF0000FFu), QStringLiteral("0000FF"));
}

} // namespace
} // namespace tarlo
