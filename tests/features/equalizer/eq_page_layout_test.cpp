/*
 * Checks the page's presentation rules as plain functions: sizes, text scales or a hand-built
 * EqState go in, and layout choices, labels and notices come out. No controller, database or
 * widget takes part. Most checks are tables whose rows sit on either side of a threshold. The
 * state tests change one EqState step by step, so later expectations depend on the fields set
 * before them.
 */
#include <gtest/gtest.h>

#include "features/equalizer/presentation/eq_page_layout.h"

namespace tarlo {
namespace {

using T = EqFilterType;

// The starting point of the state tests: a default curve with the equalizer off, no presets, no
// stored workspaces and nothing applied yet.
EqState plainState()
{
    EqState state;
    state.configuration = EqConfiguration::forMode();
    return state;
}

TEST(EqPageLayoutTest, TheFormsFollowWidthHeightAndTextScale)
{
    // The call under test runs while the table is built, so a failing row shows two booleans and
    // its name is what tells the inputs.
    struct Case {
        const char* name;
        bool actual;
        bool expected;
    };
    // The selector needs 88 per segment at scale 1, hence 4 × 88 = 352 and 3 × 88 = 264. At scale
    // 1.1 four segments need 387.2, so 352 no longer holds them. The action bar needs 300 × 2.5 =
    // 750 in its last row, more than the 599 given.
    const Case cases[] = {
        {"760 at 1.4 is wide", eqPageIsWide(760, 1.4), true},
        {"759 is not", eqPageIsWide(759, 1.0), false},
        {"large text is never wide", eqPageIsWide(1600, 1.5), false},
        {"presets toggle at 1200", eqPresetsToggleShown(true, 1200, true), true},
        {"not at 1199", eqPresetsToggleShown(true, 1199, true), false},
        {"not off the desktop", eqPresetsToggleShown(false, 1600, true), false},
        {"wide is side by side", eqGraphSideBySide(true, 500, 900, 2), true},
        {"840 wide", eqGraphSideBySide(false, 840, 2000, 1), true},
        {"640 wide and low", eqGraphSideBySide(false, 640, 479, 1), true},
        {"640 wide and tall", eqGraphSideBySide(false, 640, 480, 1), false},
        {"639 wide", eqGraphSideBySide(false, 639, 100, 1), false},
        {"large text stacks", eqGraphSideBySide(false, 900, 300, 1.5), false},
        {"header inline at 600", eqHeaderInline(600, 1.3), true},
        {"header in rows above 1.3", eqHeaderInline(900, 1.31), false},
        {"four segments in 352", eqModeSelectorSegmented(352, 4, 1), true},
        {"a dropdown in 351", eqModeSelectorSegmented(351, 4, 1), false},
        {"three segments in 264", eqModeSelectorSegmented(264, 3, 1), true},
        {"text scale widens each", eqModeSelectorSegmented(352, 4, 1.1), false},
        {"roomy action bar at 300", eqActionBarRoomy(300, 0.8), true},
        {"icons below 300 × scale", eqActionBarRoomy(599, 2.5), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }

    struct Stacked {
        const char* name;
        double width, height, scale;
        bool advanced;
        double graph;
        bool compact;
    };
    // A tight page gives the graph 42% of the height, 390 × 0.42 = 163.8, and 900 × 0.42 = 378 is
    // held at 200. Otherwise the inspector's share comes off first: 184, or 236 in Advanced. Half
    // of any extra text scale counts, so 1.2 takes 184 × 1.1 = 202.4. At 600 by 420 in Advanced
    // that would leave 184, so half the height, 210, wins. A height of 80 less 96 is negative and
    // becomes 0.
    const Stacked stacked[] = {
        {"tight: under 400 high", 600, 390, 1, false, 163.8, true},
        {"tight: large text", 600, 900, 1.5, false, 200, true},
        {"the rest after the inspector", 800, 700, 1, false, 700 - 184, false},
        {"Advanced keeps more for its inspector", 800, 700, 1, true, 700 - 236, false},
        {"larger text keeps more", 800, 700, 1.2, false, 700 - 184 * 1.1, false},
        {"at most three quarters of the width", 400, 900, 1, false, 300, false},
        {"at least half the height", 600, 420, 1, true, 210, false},
        {"always 96 × scale left below it", 600, 150, 1, false, 150 - 96, true},
        {"and never below nothing", 600, 80, 1, false, 0, true},
        // The clamp range is empty: 220 below, 150 above; the lower end wins.
        {"narrow and tall", 200, 800, 1, false, 220, false},
    };
    for (const Stacked& c : stacked) {
        const EqStackedLayout layout = eqStackedLayout(c.width, c.height, c.scale, c.advanced);
        // Products such as 390 × 0.42 are not exact in binary, so the heights are compared with a
        // tolerance.
        EXPECT_NEAR(layout.graphHeight, c.graph, 1e-9) << c.name;
        EXPECT_EQ(layout.compact, c.compact) << c.name;
    }
    // The middle width gives 340, while the narrow page is held up at 300 and the wide one held
    // down at 360.
    EXPECT_EQ(eqSideColumnWidth(600), 300);
    EXPECT_EQ(eqSideColumnWidth(1000), 340);
    EXPECT_EQ(eqSideColumnWidth(2000), 360);
}

TEST(EqPageLayoutTest, TitleStatusAndDraftLine)
{
    EqState state = plainState();
    EXPECT_EQ(state.title(), QStringLiteral("Custom"));
    EqStatusLine line = eqStatusLine(state);
    EXPECT_EQ(line.text, QStringLiteral("Bypassed"));
    EXPECT_FALSE(line.error);
    EXPECT_FALSE(line.dotFilled);

    // A stored workspace is enough for the star in the title, even though it was made from the
    // very configuration the state already has.
    state.workspaces = {{QStringLiteral("custom"), EqWorkspace::fromConfiguration(state.configuration)}};
    EXPECT_EQ(state.title(), QStringLiteral("Custom*"));
    struct Case {
        const char* name;
        bool enabled;
        bool persisted;
        bool pending;
        std::optional<int> rate;
        const char* text;
        bool error;
    };
    // The text joins two parts: the first follows the switch, the pending flag and the sample
    // rate, the second follows the draft. The last two rows differ in pending alone, which
    // separates a draft still being saved from one that failed, and only the failure is an error.
    const Case cases[] = {
        {"saved", false, true, false, std::nullopt, "Bypassed · Draft saved on this device", false},
        {"on, no rate yet", true, true, false, std::nullopt, "Waiting for audio · Draft saved on this device", false},
        {"saving", true, false, true, 48000, "Applying… · Saving draft…", false},
        {"not saved", true, false, false, 48000, "Applied · Draft could not be saved", true},
    };
    for (const Case& c : cases) {
        state.configuration = state.configuration.withEnabled(c.enabled);
        state.draftPersisted = c.persisted;
        state.pending = c.pending;
        EqApplicationState application;
        // Filled after withEnabled(), so the applied configuration equals the state's and the
        // flags and rate alone decide the text.
        application.configuration = state.configuration;
        application.sampleRate = c.rate;
        state.application = application;
        line = eqStatusLine(state);
        EXPECT_EQ(line.text, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(line.error, c.error) << c.name;
        EXPECT_EQ(line.dotFilled, c.enabled) << c.name;
    }
}

TEST(EqPageLayoutTest, ModesNoticesOutputAndSource)
{
    EqState state = plainState();
    EXPECT_EQ(eqOfferedModes(state), (QList<EqMode>{EqMode::simple, EqMode::tenBand, EqMode::advanced}));
    EqConfiguration fixed = EqConfiguration::forMode(EqMode::importedFixed);
    // The workspace was made from an Imported curve and then switched to Simple. The fourth mode
    // therefore comes from what is stored, not from the mode in use.
    state.workspaces = {{QStringLiteral("custom"), EqWorkspace::fromConfiguration(fixed).withMode(EqMode::simple)}};
    EXPECT_EQ(eqOfferedModes(state).size(), 4) << "a stored Imported curve keeps its segment";
    EXPECT_EQ(eqModeShortLabel(EqMode::importedFixed), QStringLiteral("Imported"));
    EXPECT_EQ(eqModeLongLabel(EqMode::simple), QStringLiteral("Simple · 5 Bands"));

    state = plainState();
    state.failure = QString::fromLatin1(kEqStoreFailure);
    EqApplicationState application;
    application.reason = QStringLiteral("EQ frequency exceeds the audio sample rate.");
    application.headroomDb = -3.5;
    state.application = application;
    QList<EqNotice> notices = eqNotices(state);
    ASSERT_EQ(notices.size(), 1) << "the reason only while the equalizer is on";
    EXPECT_TRUE(notices[0].error);
    EXPECT_TRUE(notices[0].retry);
    // With the switch on, the reason joins as a second notice after the store failure, and it is
    // not marked as an error.
    state.configuration.enabled = true;
    notices = eqNotices(state);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1].text, *application.reason);
    EXPECT_FALSE(notices[1].error);

    struct Rows {
        double preamp;
        double attenuation;
        const char* rows[3];
    };
    // The effective level is preamp plus attenuation: 0 - 3.5 = -3.5 and 2 + 0 = +2. A value of
    // -0.001 rounds to zero and must be written "0 dB", without a minus sign.
    const Rows rows[] = {
        {0, -3.5, {"0 dB", "-3.5 dB", "-3.5 dB"}},
        {2, 0, {"+2 dB", "0 dB", "+2 dB"}},
        {0, -0.001, {"0 dB", "0 dB", "0 dB"}},
    };
    for (const Rows& r : rows) {
        state.configuration.preampDb = r.preamp;
        state.application->headroomDb = r.attenuation;
        const EqOutputRows shown = eqOutputRows(state);
        EXPECT_EQ(shown.preamp, QString::fromUtf8(r.rows[0]));
        EXPECT_EQ(shown.attenuation, QString::fromUtf8(r.rows[1]));
        EXPECT_EQ(shown.effective, QString::fromUtf8(r.rows[2]));
    }
    EXPECT_FALSE(eqOutputRows(state).clippingWarning);
    state.configuration.autoHeadroom = false;
    EXPECT_TRUE(eqOutputRows(state).clippingWarning) << "even with no band boosting";

    // The source of the preset the draft came from.
    EqPreset imported{QStringLiteral("u1"), QStringLiteral("HD 600"), EqConfiguration::forMode(EqMode::advanced),
                      EqSource{QStringLiteral("text"), QStringLiteral("https://example.org/p.txt"), QStringLiteral("abc"),
                               std::nullopt, std::nullopt},
                      false};
    state.presets = {imported};
    // Having the preset in the list is not enough: the attribution is found through
    // originPresetId, which is still unset here.
    EXPECT_FALSE(eqSourceAttribution(state));
    state.originPresetId = QStringLiteral("u1");
    const auto attribution = eqSourceAttribution(state);
    ASSERT_TRUE(attribution);
    EXPECT_EQ(attribution->source, QStringLiteral("AutoEQ"));
    EXPECT_EQ(attribution->revision, QStringLiteral("abc"));
    EXPECT_FALSE(attribution->target);
}

TEST(EqPageLayoutTest, TheActionBarSaysWhatSavingDoes)
{
    EqState state = plainState();
    state.selectedPresetId = kEqFlatPresetId;
    EXPECT_FALSE(eqActionBar(state).saveLabel) << "Flat unchanged";
    state.configuration.filters[0].gainDb = 3;
    state.workspaces = {{kEqFlatPresetId, EqWorkspace::fromConfiguration(state.configuration)}};
    EqActionBarState bar = eqActionBar(state);
    EXPECT_EQ(bar.saveLabel, QStringLiteral("Save as New")) << "a built-in preset is never changed";
    EXPECT_TRUE(bar.saveEnabled);
    EXPECT_TRUE(bar.discardShown);
    // While a change is pending, the bar must offer neither saving nor discarding.
    state.pending = true;
    bar = eqActionBar(state);
    EXPECT_FALSE(bar.saveEnabled);
    EXPECT_FALSE(bar.discardShown);

    EqState user = plainState();
    user.presets = {EqPreset{QStringLiteral("u1"), QStringLiteral("Mine"), EqConfiguration::forMode(), std::nullopt, false}};
    user.selectedPresetId = QStringLiteral("u1");
    // No workspace is stored for this preset, so the label comes from the curve differing from the
    // saved one. The preset is the user's own, so saving can change it in place.
    user.configuration.filters[1].gainDb = -2;
    EXPECT_EQ(eqActionBar(user).saveLabel, QStringLiteral("Save Changes"));
}

} // namespace
} // namespace tarlo
