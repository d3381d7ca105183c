/*
 * Checks how a list of presets, together with the selected, origin and target ids, turns into
 * dropdown entries, menu items and keys, and how a few widths turn into layout choices. The picker
 * tests build their input with threePresets(), set the ids they need and pass it with testLabels()
 * to presetPickerView(). The remaining checks call small functions with plain values. No state is
 * shared between tests.
 */
#include "common_widgets/library_filter_layout.h"
#include "common_widgets/preset_picker_model.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The update, rename and delete texts are functions of a preset's name because one menu can name
// several presets, such as deleting both “Broken” and “Slow”.
PresetPickerLabels testLabels()
{
    PresetPickerLabels labels;
    labels.saveNew = QStringLiteral("Save as preset");
    labels.updateNamed = [](const QString& n) { return QStringLiteral("Update “%1”").arg(n); };
    labels.renameNamed = [](const QString& n) { return QStringLiteral("Rename “%1”…").arg(n); };
    labels.deleteNamed = [](const QString& n) { return QStringLiteral("Delete “%1”").arg(n); };
    return labels;
}

// Each entry covers one variation: "a" has no icon and must get the default, "b" brings its own,
// and "c" is disabled with a reason. The three ids stay unset for the caller to fill.
PresetPickerInput threePresets()
{
    PresetPickerInput input;
    input.keyPrefix = QStringLiteral("playbackPreset");
    input.defaultIcon = QStringLiteral("speed");
    input.entries = {{QStringLiteral("a"), QStringLiteral("Slow"), QString(), true, std::nullopt},
                     {QStringLiteral("b"), QStringLiteral("Fast"), QStringLiteral("bolt"), true, std::nullopt},
                     {QStringLiteral("c"), QStringLiteral("Broken"), QString(), false, QStringLiteral("Needs pitch")}};
    return input;
}

// Keeps the menu's order, so one list comparison checks order, count and text together.
QStringList menuLabels(const PresetPickerView& view)
{
    QStringList labels;
    for (const PresetMenuItem& item : view.menu) {
        labels << item.label;
    }
    return labels;
}

// With nothing selected, an extra entry comes first, named after the origin with a star, or
// "Custom" without one. Only an enabled origin makes the view dirty: "b" does, while "c" still
// gives "Broken*" but nothing to discard.
TEST(PresetPickerView, CustomEntryAndDiscardFollowSelectionAndOrigin)
{
    struct Case {
        const char* name;
        std::optional<QString> selected;
        std::optional<QString> origin;
        QString firstLabel;
        bool dirty;
    };
    const std::vector<Case> cases = {
        {"a preset selected: no custom entry, no discard", QStringLiteral("a"), QStringLiteral("a"), "Slow", false},
        {"custom without origin", std::nullopt, std::nullopt, "Custom", false},
        {"custom from an enabled preset", std::nullopt, QStringLiteral("b"), "Fast*", true},
        {"custom from a disabled preset", std::nullopt, QStringLiteral("c"), "Broken*", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetPickerInput input = threePresets();
        input.selectedId = c.selected;
        input.originId = c.origin;
        const PresetPickerView view = presetPickerView(input, testLabels());
        // Must stop the test here, as front() on an empty container is undefined.
        ASSERT_FALSE(view.dropdown.empty());
        EXPECT_EQ(view.dropdown.front().label, c.firstLabel);
        EXPECT_EQ(view.dropdown.size(), c.selected ? 3u : 4u);
        EXPECT_EQ(view.dirty, c.dirty);
        // "custom" stands for no selection, so a preset with that id could not be told apart from
        // it.
        EXPECT_EQ(view.selectionKey, c.selected.value_or(QStringLiteral("custom")));
    }
}

TEST(PresetPickerView, EntriesIconsAndMenuItems)
{
    PresetPickerInput input = threePresets();
    input.selectedId = QStringLiteral("a");
    input.originId = QStringLiteral("a");
    input.actionTargetId = QStringLiteral("a");
    PresetPickerView view = presetPickerView(input, testLabels());
    EXPECT_EQ(view.dropdown[0].icon, QStringLiteral("speed")) << "the default icon for an entry without one";
    EXPECT_EQ(view.dropdown[1].icon, QStringLiteral("bolt"));
    EXPECT_FALSE(view.dropdown[2].enabled);
    EXPECT_EQ(view.dropdown[2].disabledTooltip, QStringLiteral("Needs pitch"));
    EXPECT_EQ(view.dropdownKey, QStringLiteral("playbackPreset-a-Slow"));
    // The target is "a", yet the disabled "c" gets a delete item too, placed between the target's
    // update and rename items.
    EXPECT_EQ(menuLabels(view), (QStringList{QStringLiteral("Save as preset"), QStringLiteral("Update “Slow”"),
                                             QStringLiteral("Delete “Broken”"), QStringLiteral("Rename “Slow”…"),
                                             QStringLiteral("Delete “Slow”")}));
    // The item must carry the id of "c", not the target's, or choosing it would point at the wrong
    // preset.
    EXPECT_EQ(view.menu[2].entryId, QStringLiteral("c"));
    EXPECT_EQ(view.menu[4].key, QStringLiteral("playbackPresetDelete"));

    // A disabled entry that is also the target gets only the target's delete item.
    input.selectedId.reset();
    input.originId.reset();
    input.actionTargetId = QStringLiteral("c");
    view = presetPickerView(input, testLabels());
    EXPECT_EQ(menuLabels(view), (QStringList{QStringLiteral("Save as preset"), QStringLiteral("Rename “Broken”…"),
                                             QStringLiteral("Delete “Broken”")}));
}

// A choice applies only if it names a real preset other than the current one; "custom" is turned
// down even when nothing is selected.
TEST(PresetPickerView, ChoicesDiscardFormAndLineCount)
{
    EXPECT_FALSE(presetChoiceApplies(QStringLiteral("custom"), std::nullopt));
    EXPECT_FALSE(presetChoiceApplies(QStringLiteral("a"), QStringLiteral("a")));
    EXPECT_FALSE(presetChoiceApplies(std::nullopt, QStringLiteral("a")));
    EXPECT_TRUE(presetChoiceApplies(QStringLiteral("b"), QStringLiteral("a")));

    struct Case {
        double width;
        double scale;
        bool text;
    };
    // The text button needs 420 px times the scale, with the scale held to 1..2. At 0.8 the limit
    // stays 420, so 419 fails; at 2.5 it is 840, not 1050; at 1.5 it is 630.
    for (const Case& c : {Case{420, 1, true}, Case{419, 1, false}, Case{419, 0.8, false}, Case{840, 2.5, true},
                          Case{839, 2, false}, Case{630, 1.5, true}}) {
        EXPECT_EQ(presetDiscardAsTextButton(c.width, c.scale), c.text) << c.width << " at " << c.scale;
    }
    // The line count follows the argument but stays within 1..3.
    EXPECT_EQ(presetDropdownLineCount(0), 1);
    EXPECT_EQ(presetDropdownLineCount(2), 2);
    EXPECT_EQ(presetDropdownLineCount(5), 3);
}

// Each expected pair is the side inset and the field width. With actions the widths match 40% of
// the row held to 200..360: 700 gives 280, 1000 gives 360 and 400 gives 200. At 220 only 220 - 2 *
// 12 = 196 is left, so the minimum yields. Without actions the field fills the row: 400 - 24 =
// 376.
TEST(LibraryFilterRow, FieldWidthInTheShortForm)
{
    struct Case {
        double width;
        bool actions;
        LibraryFilterRow expected;
    };
    for (const Case& c : {Case{1000, true, {24, 360}}, Case{400, true, {12, 200}}, Case{220, true, {12, 196}},
                          Case{700, true, {24, 280}}, Case{400, false, {12, 376}}}) {
        EXPECT_EQ(libraryFilterRow(c.width, c.actions), c.expected) << c.width;
    }
}

} // namespace
} // namespace tarlo
