// The colour fine-tuning panel's summary, rows and preview cycle, and the
// appearance options' derived states.

#include "features/settings/presentation/appearance_option_set.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using C = TarloControlColor;

TEST(ColorTuningSummary, PartsFollowTheBrightnessShownNow)
{
    struct Case {
        ColorTuning tuning;
        bool dark;
        const char* summary;
    };
    // The arguments are intensity, light depth, dark depth, light tint, dark tint and control
    // color. Depth is shown negated as brightness, so a light depth of -1 reads "Brightness +1".
    // Values of the brightness showing now get plain names. In light mode the dark values are
    // listed with "Dark" in front, as in the fourth row, where a dark depth of 2 becomes "Dark
    // Brightness −2".
    const Case cases[] = {
        {ColorTuning(), false, "Default"},
        {ColorTuning(), true, "Default"},
        {ColorTuning(2, -1, 0, 0, 0, C::white), false, "Intensity +2 · Brightness +1 · White controls"},
        {ColorTuning(0, 0, 2, 0, 3, C::accent), false, "Dark Brightness −2 · Dark Tint 3"},
        {ColorTuning(0, 3, 0, 0, 0, C::accent), false, "Brightness −3"},
        // Dark mode with light-only values names them as Light ...
        {ColorTuning(0, 4, 0, 2, 0, C::accent), true, "Light Brightness −4 · Light Tint 2"},
        // ... until any current value or the intensity is set.
        {ColorTuning(0, 4, 0, 2, 1, C::accent), true, "Tint 1"},
        {ColorTuning(-1, 4, 0, 2, 0, C::accent), true, "Intensity −1"},
        {ColorTuning(0, 0, 0, 0, 0, C::white), true, "White controls"},
    };
    for (const Case& c : cases) {
        // The expected texts hold a middle dot and a real minus sign, so they must be read as
        // UTF-8.
        EXPECT_EQ(colorTuningSummary(c.tuning, c.dark), QString::fromUtf8(c.summary)) << c.summary;
    }
    EXPECT_EQ(signedStep(0), QStringLiteral("0"));
    // Negative steps use the minus sign U+2212, not the ASCII hyphen, and zero has no sign.
    EXPECT_EQ(signedStep(-3), QStringLiteral("\u22123"));
    EXPECT_EQ(signedStep(2), QStringLiteral("+2"));
    // Tint has no negative side, so its values carry no plus sign and its zero reads "None"; the
    // other rows here call their zero "Default".
    EXPECT_EQ(ColorTuningPanelModel::rowValueText(ColorTuningPanelModel::TuningRow::tint, 0), QStringLiteral("None"));
    EXPECT_EQ(ColorTuningPanelModel::rowValueText(ColorTuningPanelModel::TuningRow::tint, 3), QStringLiteral("3"));
    EXPECT_EQ(ColorTuningPanelModel::rowValueText(ColorTuningPanelModel::TuningRow::brightness, 0), QStringLiteral("Default"));
    EXPECT_EQ(ColorTuningPanelModel::rowValueText(ColorTuningPanelModel::TuningRow::color, -2), QStringLiteral("\u22122"));
}

struct PanelFixture : ::testing::Test {
    // Builds a panel whose callbacks only record what they get. Nothing is fed back, so a test
    // plays the owner itself and calls tuningChanged when the outside value should follow a
    // commit. The callbacks point at the fixture and must not run after it is gone.
    std::unique_ptr<ColorTuningPanelModel> make(ColorTuning tuning, ColorTuningBasis basis, bool hint = true)
    {
        ColorTuningPanelModel::Callbacks callbacks;
        callbacks.commit = [this](const ColorTuning& t) { commits.push_back(t); };
        callbacks.preview = [this](const ColorTuning& t) { previews.push_back(t); };
        callbacks.onPreviewEnd = [this] { ++previewEnds; };
        return std::make_unique<ColorTuningPanelModel>(tuning, basis, callbacks, hint);
    }
    std::vector<ColorTuning> commits;
    std::vector<ColorTuning> previews;
    int previewEnds = 0;
};

TEST_F(PanelFixture, FooterFollowsTheOutsideTuning)
{
    // The hint takes a tuning that differs from the default as well as the constructor flag; the
    // last panel of this test has the tuning but not the flag.
    auto panel = make(ColorTuning(), {});
    EXPECT_FALSE(panel->resetEnabled());
    EXPECT_FALSE(panel->looksHintVisible());
    panel->tuningChanged(ColorTuning(1, 0, 0, 0, 0, C::accent));
    EXPECT_TRUE(panel->resetEnabled());
    EXPECT_TRUE(panel->looksHintVisible());
    // Reset commits the default; the subtitle reads Default once the
    // outside value has followed.
    panel->reset();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.back(), ColorTuning());
    // The commit alone does not change the subtitle, because it shows the outside value and not
    // what the panel last sent.
    EXPECT_EQ(panel->subtitle(), QStringLiteral("Intensity +1"));
    panel->tuningChanged(ColorTuning());
    EXPECT_EQ(panel->subtitle(), QStringLiteral("Default"));
    auto noHint = make(ColorTuning(1, 0, 0, 0, 0, C::accent), {}, false);
    EXPECT_FALSE(noHint->looksHintVisible());
}

TEST_F(PanelFixture, ADragIgnoresOutsideChangesUntilCommitted)
{
    // In dark mode the rows edit the dark pair of depth and tint, and OLED adds its note to the
    // tint row.
    auto panel = make(ColorTuning(), {.dark = true, .oledInDark = true});
    EXPECT_TRUE(panel->darkMode());
    EXPECT_EQ(panel->tintNote(), QStringLiteral("OLED keeps pure black, so Tint only colors the panels."));
    // Moves only preview; nothing is committed until endChange. The 9 is cut to 5, which makes the
    // dark depth -5.
    panel->move(ColorTuningPanelModel::TuningRow::brightness, 2);
    panel->move(ColorTuningPanelModel::TuningRow::brightness, 9);
    ASSERT_EQ(previews.size(), 2u);
    // Clamped to the range; the depth is the negated brightness.
    EXPECT_EQ(previews.back().darkDepth(), -5);
    panel->tuningChanged(ColorTuning(4, 0, 0, 0, 0, C::accent));
    EXPECT_EQ(panel->intensity(), 0) << "not followed while the drag runs";
    panel->endChange();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.back().darkDepth(), -5);
    // The change that came during the drag was not kept for later, so the outside value has to be
    // sent again before the panel takes it.
    panel->tuningChanged(ColorTuning(4, 0, 0, 0, 0, C::accent));
    EXPECT_EQ(panel->intensity(), 4);

    // The light pair from dark mode.
    panel->setDarkMode(false);
    EXPECT_EQ(panel->modeNote(), QStringLiteral("Applies in Light mode"));
    EXPECT_TRUE(panel->tintNote().isEmpty());
    // A step commits at once, without an endChange, and leaves no preview open.
    panel->step(ColorTuningPanelModel::TuningRow::tint, 1);
    EXPECT_EQ(commits.back().lightTint(), 1);
    EXPECT_FALSE(panel->previewPending());
    // A step at the end of the range changes nothing.
    panel->step(ColorTuningPanelModel::TuningRow::tint, -1);
    panel->step(ColorTuningPanelModel::TuningRow::tint, -1);
    EXPECT_EQ(commits.size(), 3u);
}

TEST_F(PanelFixture, ClosingInTheMiddleOfADragEndsThePreviewOnce)
{
    auto panel = make(ColorTuning(), {});
    panel->move(ColorTuningPanelModel::TuningRow::color, 3);
    // This destroys the panel through the unique_ptr; it is not the model's own reset, which
    // commits the default tuning.
    panel.reset();
    EXPECT_EQ(previewEnds, 0) << "after the event that closed it";
    bool flushed = false;
    // The end of the preview is delivered through the event loop, so the test lets the loop run a
    // zero timer before it looks at the count.
    QTimer::singleShot(0, [&] { flushed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return flushed; }));
    EXPECT_EQ(previewEnds, 1);
    // A committed change leaves nothing to end.
    auto committed = make(ColorTuning(), {});
    committed->step(ColorTuningPanelModel::TuningRow::color, 1);
    committed.reset();
    flushed = false;
    QTimer::singleShot(0, [&] { flushed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return flushed; }));
    // The count is still 1 from the first panel: the step was committed, so closing the second
    // panel has no preview to end.
    EXPECT_EQ(previewEnds, 1);
}

TEST(AppearanceOptions, AlbumArtShadeIsDisabledOnlyUnderFlatArtworkText)
{
    struct Case {
        bool flatSurfaces;
        bool artworkText;
        bool enabled;
    };
    // All four combinations are listed. The option is off only when flat surfaces are on and cover
    // the artwork text; the area flag alone has no effect while flat surfaces are off.
    for (const Case c : {Case{true, true, false}, Case{true, false, true}, Case{false, true, true}, Case{false, false, true}}) {
        AppearanceOptionSet set;
        set.flatSurfaces = c.flatSurfaces;
        set.flatAreas.artworkText = c.artworkText;
        EXPECT_EQ(set.albumArtShadeOption().enabled, c.enabled) << c.flatSurfaces << c.artworkText;
        // The highlight stays the same whether or not the option is enabled, so it can still be
        // pointed at.
        EXPECT_EQ(set.albumArtShadeOption().highlight, SetupHighlight::albumArtShade);
    }
}

TEST(AppearanceOptions, KindsGiveTheirOptionsAndHighlights)
{
    AppearanceOptionSet set;
    set.flatSurfaces = true;
    set.flatAreas.nowPlaying = true;
    set.pureBlack = true;
    const QList<AppearanceOptionEntry> entries = set.options(
        {AppearanceOptionKind::flatSurfaces, AppearanceOptionKind::density, AppearanceOptionKind::nowPlayingBackground});
    // Three kinds give four entries, because with these settings the flat surfaces kind brings its
    // areas as a second entry. Indexes after it are therefore shifted by one.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].highlight, SetupHighlight::flatSurfaces);
    EXPECT_EQ(entries[1].highlight, SetupHighlight::flatAreas);
    EXPECT_EQ(entries[2].highlight, std::nullopt);
    EXPECT_EQ(entries[3].note, QStringLiteral("With OLED and Flat Surfaces, Now Playing stays black."));
    set.pureBlack = false;
    // The black note depends on pure black as well as on the flat Now Playing area, so taking away
    // pure black alone removes it.
    EXPECT_TRUE(set.options({AppearanceOptionKind::nowPlayingBackground}).first().note.isEmpty());
}

TEST(AppearanceOptionEnums, PrintWithTheirEnumerationName)
{
    EXPECT_EQ(debugText(AppearanceHeadingLevel::section), QStringLiteral("AppearanceHeadingLevel.section"));
    EXPECT_EQ(debugText(AppearanceOptionKind::nowPlayingBackground),
              QStringLiteral("AppearanceOptionKind.nowPlayingBackground"));
}

} // namespace
} // namespace tarlo
