// The tuning panel's ruler bands through the theme's real scheme generator:
// what each band is made of, that each is rebuilt only when its own inputs
// change, and the intensity hint.

#include "features/settings/presentation/color_tuning_panel.h"
#include "theme/color_adjustment.h"
#include "theme/theme_preview_tools.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using C = TarloControlColor;

constexpr quint32 kBlue = 0xFF2196F3;

struct BandsFixture : ::testing::Test {
    // Counts the schemes built, per band kind told apart by the step range.
    std::unique_ptr<ColorTuningPanelModel> make(ColorTuning tuning, ColorTuningBasis basis)
    {
        auto panel = std::make_unique<ColorTuningPanelModel>(tuning, basis, ColorTuningPanelModel::Callbacks{}, false);
        ColorPreviewTools real = themePreviewTools();
        ColorPreviewTools counted = real;
        counted.scheme = [this, real](const ColorTuning& t, bool dark, quint32 seed, TarloColorStyle style, bool oled) {
            ++built;
            return real.scheme(t, dark, seed, style, oled);
        };
        panel->setPreviewTools(counted);
        return panel;
    }
    // Reads all three bands as the panel's rows do, and counts the builds.
    int readAll(ColorTuningPanelModel& panel)
    {
        built = 0;
        panel.colorBand();
        panel.brightnessBand();
        panel.tintBand();
        return built;
    }
    int built = 0;
};

TEST_F(BandsFixture, BandsTakeTheirColoursFromTheStyledSchemeOfEachStep)
{
    const ColorTuningBasis basis{.seed = kBlue, .style = TarloColorStyle::pastel, .dark = false};
    auto panel = make(ColorTuning(1, 2, 0, 3, 0, C::accent), basis);
    const RulerBand& colour = panel->colorBand();
    ASSERT_EQ(colour.fills.size(), 11);
    // Step +5 of Intensity, the light pair as shown.
    const ColorScheme top = buildStyledColorScheme(ColorAdjustment{5, 2, 3, C::accent}, false, kBlue,
                                                   TarloColorStyle::pastel);
    EXPECT_EQ(colour.fills.last(), top.primary);
    EXPECT_EQ(colour.ticks.last(), top.onPrimary);
    // The swatch is the fill at the shown intensity (+1: index 6).
    EXPECT_EQ(panel->colorSwatch().rgba(), colour.fills.at(6));

    // Brightness step +2 is a depth of -2.
    const RulerBand& brightness = panel->brightnessBand();
    ASSERT_EQ(brightness.fills.size(), 11);
    const ColorScheme lighter = buildStyledColorScheme(ColorAdjustment{1, -2, 3, C::accent}, false, kBlue,
                                                       TarloColorStyle::pastel);
    EXPECT_EQ(brightness.fills.at(7), lighter.surface);
    EXPECT_EQ(brightness.ticks.at(7), lighter.onSurfaceVariant);
    EXPECT_EQ(panel->tintBand().fills.size(), 6);
}

TEST_F(BandsFixture, OledInDarkPaintsTheBackgroundBandsOnTheHighContainer)
{
    const ColorTuningBasis basis{.seed = kBlue, .dark = true, .oledNow = true, .oledInDark = true};
    auto panel = make(ColorTuning(), basis);
    const ColorScheme oled = buildStyledColorScheme(ColorAdjustment{}, true, kBlue, TarloColorStyle::neutral, true);
    EXPECT_EQ(panel->brightnessBand().fills.at(5), oled.surfaceContainerHigh);
    EXPECT_EQ(panel->tintBand().fills.at(0), oled.surfaceContainerHigh);
    EXPECT_NE(oled.surfaceContainerHigh, oled.surface);
    EXPECT_EQ(panel->tintNote(), QStringLiteral("OLED keeps pure black, so Tint only colors the panels."));
    // Editing Light: no OLED there.
    panel->setDarkMode(false);
    const ColorScheme light = buildStyledColorScheme(ColorAdjustment{}, false, kBlue, TarloColorStyle::neutral);
    EXPECT_EQ(panel->brightnessBand().fills.at(5), light.surface);
    EXPECT_TRUE(panel->tintNote().isEmpty());
}

TEST_F(BandsFixture, ABandIsRebuiltOnlyWhenItsKeyChanges)
{
    // Showing light and editing light.
    auto panel = make(ColorTuning(), {.seed = kBlue, .dark = false});
    EXPECT_EQ(readAll(*panel), 11 + 11 + 6);
    EXPECT_EQ(readAll(*panel), 0);

    struct Case {
        const char* what;
        std::function<void(ColorTuningPanelModel&)> change;
        int schemes;
    };
    const Case cases[] = {
        // Depth of the appearance shown enters the colour and tint bands.
        {"brightness step", [](ColorTuningPanelModel& p) { p.step(ColorTuningPanelModel::TuningRow::brightness, 1); }, 11 + 6},
        // Tint enters the colour and brightness bands.
        {"tint step", [](ColorTuningPanelModel& p) { p.step(ColorTuningPanelModel::TuningRow::tint, 1); }, 11 + 11},
        // Vividness enters the brightness and tint bands; the colour band
        // only moves its swatch.
        {"intensity step", [](ColorTuningPanelModel& p) { p.step(ColorTuningPanelModel::TuningRow::color, 1); }, 11 + 6},
        // Editing dark while light shows: the colour band stays.
        {"edit dark", [](ColorTuningPanelModel& p) { p.setDarkMode(true); }, 11 + 6},
        {"dark brightness step", [](ColorTuningPanelModel& p) { p.step(ColorTuningPanelModel::TuningRow::brightness, 1); }, 6},
        {"outside change of nothing the bands use",
         [](ColorTuningPanelModel& p) { p.basisChanged(p.basis()); }, 0},
        {"white controls", [](ColorTuningPanelModel& p) { p.setWhiteControls(true); }, 11 + 11 + 6},
        {"another seed",
         [](ColorTuningPanelModel& p) {
             ColorTuningBasis next = p.basis();
             next.seed = 0xFFE91E63;
             p.basisChanged(next);
         },
         11 + 11 + 6},
    };
    for (const Case& c : cases) {
        c.change(*panel);
        EXPECT_EQ(readAll(*panel), c.schemes) << c.what;
    }
}

TEST_F(BandsFixture, IntensityHintFromTheChromaOfTheBandsEnds)
{
    struct Case {
        const char* what;
        double top;
        double bottom;
        double seed;
        const char* hint;
    };
    const Case cases[] = {
        {"wide range", 40, 20, 30, ""},
        {"just wide enough", 31, 20, 30, ""},
        {"narrow, coloured seed", 30.9, 20, 8, "This style is already close to its most colorful here."},
        {"narrow, neutral seed", 30.9, 20, 7.9, "Pick an accent color to see Intensity."},
    };
    for (const Case& c : cases) {
        ColorTuningPanelModel panel(ColorTuning(), {.seed = kBlue}, {}, false);
        ColorPreviewTools tools;
        // The primary carries its step; chroma reads it back.
        tools.scheme = [](const ColorTuning& t, bool, quint32, TarloColorStyle, bool) {
            PreviewColors colours;
            colours.primary = quint32(t.vividness() + 5);
            return colours;
        };
        tools.chroma = [c](quint32 argb) {
            return argb == kBlue ? c.seed : argb == 10 ? c.top : argb == 0 ? c.bottom : 25.0;
        };
        panel.setPreviewTools(tools);
        EXPECT_EQ(panel.intensityHint(), QString::fromLatin1(c.hint)) << c.what;
    }
}

TEST_F(BandsFixture, StepButtonsStopAtTheRowsEnds)
{
    auto panel = make(ColorTuning(5, 0, 0, 0, 0, C::accent), {.seed = kBlue});
    EXPECT_FALSE(panel->canStep(ColorTuningPanelModel::TuningRow::color, 1));
    EXPECT_TRUE(panel->canStep(ColorTuningPanelModel::TuningRow::color, -1));
    EXPECT_FALSE(panel->canStep(ColorTuningPanelModel::TuningRow::tint, -1));
    EXPECT_TRUE(panel->canStep(ColorTuningPanelModel::TuningRow::tint, 1));
    panel->step(ColorTuningPanelModel::TuningRow::color, 1);
    EXPECT_EQ(panel->intensity(), 5);
    EXPECT_FALSE(panel->previewPending());
}

} // namespace
} // namespace tarlo
