/*
 * Checks the functions that turn equalizer data into what the band inspector and the presets panel
 * show, without a window or a controller. The first two tests feed tables of inputs to the tile,
 * layout, slider and label functions and compare the returned texts and flags. The last one builds
 * a state by hand, lists its presets and compares whole entries, then changes the same state to
 * see how the list reacts.
 */
#include <gtest/gtest.h>

#include "features/equalizer/presentation/eq_band_inspector.h"
#include "features/equalizer/presentation/eq_presets_panel.h"

namespace tarlo {
namespace {

using T = EqFilterType;

TEST(EqBandInspectorTest, TilesFollowTheModeAndTheBandType)
{
    EqConfiguration advanced = EqConfiguration::forMode(EqMode::advanced);
    // Q 0.7071 has more digits than the tile shows and must come out as "0.707". The second band
    // is a low pass, so its stored gain of 0 must not be shown as "0 dB".
    advanced.filters = {{T::peaking, 1000, 3.1, 0.7071, true}, {T::lowPass, 20000, 0, 0.707, true}};
    EqConfiguration tenBand = EqConfiguration::forMode(EqMode::tenBand);
    // Rounds to 0 in the label, so a plus sign chosen from the raw value would give "+0 dB".
    tenBand.filters[0].gainDb = 0.0049;
    tenBand.preampDb = -60;

    struct Case {
        const char* name;
        EqParameter parameter;
        // Points at one of the two local configurations above, which outlive the table.
        const EqConfiguration* configuration;
        int band;
        QString value;
        bool tappable, fixed, notApplicable;
        QString hint;
    };
    const QString tap = QStringLiteral("Tap to enter an exact value");
    const QString fixedHint = QStringLiteral("Fixed in this mode. Use Edit in Advanced to change it.");
    const Case cases[] = {
        {"advanced frequency opens an entry", EqParameter::frequency, &advanced, 0, "1000 Hz", true, false, false, tap},
        {"signed gain", EqParameter::gain, &advanced, 0, "+3.1 dB", true, false, false, tap},
        {"Q with three decimals", EqParameter::q, &advanced, 0, "0.707", true, false, false, tap},
        {"a low pass has no gain", EqParameter::gain, &advanced, 1, "Not Applicable", false, false, true, QString()},
        {"20000 Hz in full", EqParameter::frequency, &advanced, 1, "20000 Hz", true, false, false, tap},
        {"10-Band frequency is fixed", EqParameter::frequency, &tenBand, 0, "31.25 Hz", false, true, false, fixedHint},
        {"10-Band Q is fixed", EqParameter::q, &tenBand, 0, "1.414", false, true, false, fixedHint},
        {"a tiny gain reads 0, not +0", EqParameter::gain, &tenBand, 0, "0 dB", true, false, false, tap},
        {"the preamp is never fixed", EqParameter::preamp, &tenBand, 0, "-60 dB", true, false, false, tap},
    };
    for (const Case& c : cases) {
        const EqParameterTile tile = eqParameterTile(c.parameter, *c.configuration, c.band);
        EXPECT_EQ(tile.valueText, c.value) << c.name;
        EXPECT_EQ(tile.tappable, c.tappable) << c.name;
        EXPECT_EQ(tile.fixed, c.fixed) << c.name;
        EXPECT_EQ(tile.notApplicable, c.notApplicable) << c.name;
        EXPECT_EQ(tile.hint, c.hint) << c.name;
    }

    // " · Fixed": on screen only from 124 × scale wide, to assistive technology always.
    const EqParameterTile fixed = eqParameterTile(EqParameter::frequency, tenBand, 0);
    EXPECT_EQ(fixed.accessibleLabel, QStringLiteral("31.25 Hz · Fixed"));
    // The limit is inclusive: 124 × 1 = 124 fits the suffix, and 123 is one short.
    EXPECT_EQ(eqTileValueLine(fixed, 124, 1), QStringLiteral("31.25 Hz · Fixed"));
    EXPECT_EQ(eqTileValueLine(fixed, 123, 1), QStringLiteral("31.25 Hz"));
    // The limit here is 124 × 2.5 = 310, so 200 is too narrow. With a scale clamped to 1.6 it
    // would be 198.4 and the suffix would appear.
    EXPECT_EQ(eqTileValueLine(fixed, 200, 2.5), QStringLiteral("31.25 Hz")) << "the scale is not clamped here";
}

TEST(EqBandInspectorTest, LayoutSliderAndEntryLabel)
{
    struct Case {
        const char* name;
        bool actual, expected;
    };
    // The calls run while the table is built, so the loop just compares. Both tile limits fit 280
    // × scale + 16: 296 at scale 1 and 576 at scale 2. The strip wraps when three conditions hold
    // together: wide, at most 16 bands, at least 420 high. The last three rows each break one of
    // them.
    const Case cases[] = {
        {"tiles in a row from 296 at scale 1", eqTilesInRow(296, 1), true},
        {"a column at 295", eqTilesInRow(295, 1), false},
        {"scale 2 needs 576", eqTilesInRow(576, 2), true},
        {"575 at scale 2 stacks", eqTilesInRow(575, 2), false},
        {"scale under 1 counts as 1", eqTilesInRow(296, 0.5), true},
        {"16 bands wrap in a tall side column", eqBandStripWraps(true, 16, 420), true},
        {"17 bands scroll", eqBandStripWraps(true, 17, 900), false},
        {"a low column scrolls", eqBandStripWraps(true, 8, 419), false},
        {"not wide: scroll", eqBandStripWraps(false, 4, 900), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }

    EXPECT_DOUBLE_EQ(eqQSliderPosition(0.1), 0);
    EXPECT_DOUBLE_EQ(eqQSliderPosition(20), 1);
    EXPECT_DOUBLE_EQ(eqQSliderPosition(0.01), 0) << "outside the range: the nearest end";
    EXPECT_DOUBLE_EQ(eqQSliderPosition(50), 1);
    // The value passes through two conversions, so a rounding error of up to 1e-12 is allowed.
    EXPECT_NEAR(eqQForSliderPosition(eqQSliderPosition(1.414)), 1.414, 1e-12);
    // The way back is bounded too: a position below 0 gives the lowest Q, not one below the range.
    EXPECT_DOUBLE_EQ(eqQForSliderPosition(-1), 0.1);
    EXPECT_EQ(eqQSliderValueLabel(0.70711), QStringLiteral("Q 0.707"));
    // Takes a slider position, unlike the label above, which takes a Q: position 1 is the top end,
    // Q 20.
    EXPECT_EQ(eqQSliderAccessibleValue(1), QStringLiteral("Bandwidth, Q 20"));

    // The number is shown as passed, so callers count bands from 1 here, while eqParameterTile
    // takes an index from 0.
    EXPECT_EQ(eqNumberEditorLabel(EqParameter::frequency, 2), QStringLiteral("Band 2 · Frequency"));
    EXPECT_EQ(eqNumberEditorLabel(EqParameter::preamp, 3), QStringLiteral("Preamp")) << "no band number";
    EXPECT_EQ(eqSupportedRangeText(EqParameter::preamp), QStringLiteral("Supported range: -60 dB to 24 dB"));
    EXPECT_EQ(eqSupportedRangeText(EqParameter::q), QStringLiteral("Supported range: 0.1 to 20"));
}

TEST(EqPresetsPanelTest, EntriesSectionsIconsAndMenus)
{
    EqState state;
    EqSource source;
    source.originalText = QStringLiteral("Preamp: -1 dB");
    EqConfiguration advanced = EqConfiguration::forMode(EqMode::advanced);
    advanced.filters = {{T::peaking, 1000, 3, 1, true}};
    // Of the two user presets this one has a source, and it is the one expected with the
    // headphones icon.
    const EqPreset imported{QStringLiteral("u1"), QStringLiteral("HD 600"), advanced, source, false};
    const EqPreset mine{QStringLiteral("u2"), QStringLiteral("Mine"), EqConfiguration::forMode(EqMode::tenBand), std::nullopt,
                        false};
    state.presets = {imported, mine};
    // "u2" is selected and also has a draft, so its entry must carry the check and the asterisk
    // together.
    state.selectedPresetId = QStringLiteral("u2");
    // A draft of "Mine" in another mode, and unsaved work of no preset.
    state.workspaces << qMakePair(QStringLiteral("u2"), EqWorkspace::fromConfiguration(EqConfiguration::forMode(EqMode::simple)));
    state.workspaces << qMakePair(QStringLiteral("custom"), EqWorkspace::fromConfiguration(EqConfiguration::forMode()));
    state.configuration = mine.configuration;

    const QList<EqPresetListEntry> entries = eqPresetListEntries(state);
    // One entry for unsaved work, two user presets and three built-in ones. It is an ASSERT
    // because the loop below indexes expected[] by the size of this list.
    ASSERT_EQ(entries.size(), 6);
    using A = EqPresetAction;
    const QList<EqPresetAction> userMenu{A::duplicate, A::export_, A::rename, A::delete_};
    const QList<EqPresetAction> builtInMenu{A::duplicate, A::export_};
    // Order matters: unsaved work first, then user presets, then built-in ones. "Mine*" still
    // reads "10 Bands", because the subtitle describes the saved preset and not its draft in
    // simple mode.
    const EqPresetListEntry expected[] = {
        {"custom", "Unsaved Work", "Custom*", "", "edit_note", false, false, {}},
        {"u1", "Your Presets", "HD 600", "Advanced · 1 filter", "headphones", false, false, userMenu},
        {"u2", "Your Presets", "Mine*", "10 Bands", "check", true, false, userMenu},
        {"builtin:flat", "Built In", "Flat", "Built In", "equalizer", false, true, builtInMenu},
        {"builtin:bass", "Built In", "Bass boost", "Built In", "equalizer", false, true, builtInMenu},
        {"builtin:vocal", "Built In", "Vocal clarity", "Built In", "equalizer", false, true, builtInMenu},
    };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i], expected[i]) << entries[i].key.toStdString();
    }

    // Without custom drafts there is no "Unsaved Work"; selected, it shows the check.
    state.workspaces.removeLast();
    // The custom workspace was appended last, so removeLast() takes exactly that one and the draft
    // of "u2" stays.
    EXPECT_EQ(eqPresetListEntries(state).first().key, QStringLiteral("u1"));
    state.workspaces << qMakePair(QStringLiteral("custom"), EqWorkspace::fromConfiguration(EqConfiguration::forMode()));
    // With no preset selected, the custom entry counts as the selected one, and its icon changes
    // from edit_note to check.
    state.selectedPresetId.reset();
    EXPECT_EQ(eqPresetListEntries(state).first().icon, QStringLiteral("check"));
    EXPECT_TRUE(eqPresetListEntries(state).first().selected);
}

} // namespace
} // namespace tarlo
