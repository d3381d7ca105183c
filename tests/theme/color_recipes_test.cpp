#include <gtest/gtest.h>

#include "theme/color_adjustment.h"
#include "theme/color_recipes.h"

namespace tarlo {
namespace {

TEST(HueFunctions, MatchTheirDefinitions)
{
    EXPECT_DOUBLE_EQ(normalizeHue(-30), 330);
    EXPECT_DOUBLE_EQ(normalizeHue(725), 5);
    EXPECT_DOUBLE_EQ(hueDistance(350, 10), 20);
    EXPECT_DOUBLE_EQ(hueDistance(0, 180), 180);
    EXPECT_TRUE(isWarmHue(345));
    EXPECT_TRUE(isWarmHue(120));
    EXPECT_FALSE(isWarmHue(121));
    EXPECT_NEAR(murkyHueFix(100, 30), 62.2, 1e-9);
    EXPECT_DOUBLE_EQ(murkyHueFix(100, 40), 100);
    EXPECT_DOUBLE_EQ(murkyHueFix(200, 10), 200);
    EXPECT_DOUBLE_EQ(nightHue(200), 95);
    EXPECT_DOUBLE_EQ(nightHue(55), 55);
    EXPECT_NEAR(pastelLightNeutralHue(350), 15, 1e-9);
    EXPECT_NEAR(pastelLightNeutralHue(30), 55, 1e-9);
    EXPECT_DOUBLE_EQ(pastelLightNeutralHue(200), 200);
    EXPECT_DOUBLE_EQ(roseShiftHue(200), 200);  // weight 0 from 150 on
    EXPECT_DOUBLE_EQ(roseShiftHue(10), 340);   // weight 1
    EXPECT_DOUBLE_EQ(roseShiftHue(130), 55);   // half way: 130 - 150 / 2
}

TEST(HueFunctions, LerpHueTakesTheShorterArc)
{
    struct Case {
        double a, b, t, expected;
    };
    const Case cases[] = {
        {350, 10, 0.5, 0},
        {10, 350, 0.5, 0},
        {0, 180, 0.5, 270}, // exactly opposite: the negative way round
        {180, 0, 0.5, 90},
        {0, 90, 0.25, 22.5},
        {400, 10, 0, 400}, // end points as given
        {10, -20, 1, -20},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(lerpHue(c.a, c.b, c.t), c.expected, 1e-9) << c.a << " " << c.b << " " << c.t;
    }
}

TEST(ColorRecipes, FollowTheirTables)
{
    const Hct vivid = Hct::fromArgb(0xFF1565C0u);
    const ColorRecipe pastel = pastelRecipe(vivid, false);
    EXPECT_DOUBLE_EQ(pastel.primaryHue, vivid.hue());
    EXPECT_NEAR(pastel.primaryChroma, std::min(vivid.chroma(), 48.0) / 6.0 + 16.0, 1e-9);
    const ColorRecipe lowPastel = pastelRecipe(vivid, true);
    EXPECT_DOUBLE_EQ(lowPastel.primaryHue, 190);
    EXPECT_DOUBLE_EQ(lowPastel.primaryChroma, 20);

    const Hct strong = Hct::fromArgb(0xFFFF0000u); // chroma above 100
    const ColorRecipe immersive = immersiveRecipe(strong, false);
    EXPECT_DOUBLE_EQ(immersive.primaryChroma, strong.chroma());
    EXPECT_DOUBLE_EQ(immersive.lightContainerChroma, 40);
    EXPECT_DOUBLE_EQ(immersive.darkNeutralChroma, 20);

    const ColorRecipe night = nightRecipe(Hct::fromArgb(0xFF00897Bu), false);
    EXPECT_GE(night.primaryHue, 15);
    EXPECT_LE(night.primaryHue, 95);
    EXPECT_DOUBLE_EQ(night.neutralHue, 62);
}

TEST(ColorRecipes, LowChromaSeedsUseTheFixedColumn)
{
    // White is a seed of chroma below 8: pastel goes to hue 190.
    const ColorScheme scheme = baseSchemeOf(TarloColorStyle::pastel, argb::kWhite, false, false);
    EXPECT_LT(hueDistance(Hct::fromArgb(scheme.primary).hue(), 190), 3.0);
    EXPECT_NEAR(Hct::fromArgb(scheme.primary).tone(), 47, 0.5);
}

TEST(ColorRecipes, OledDarkSchemesHaveBlackAndNearlyGreySurfaces)
{
    for (auto style : {TarloColorStyle::pastel, TarloColorStyle::immersive, TarloColorStyle::night}) {
        const ColorScheme s = baseSchemeOf(style, 0xFFE91E63u, true, true);
        EXPECT_EQ(s.surface, argb::kBlack);
        EXPECT_EQ(s.surfaceDim, argb::kBlack);
        EXPECT_EQ(s.surfaceContainerLowest, argb::kBlack);
        for (Argb role : {s.surfaceBright, s.surfaceContainerLow, s.surfaceContainer, s.surfaceContainerHigh,
                          s.surfaceContainerHighest}) {
            // 8-bit channels alone move the chroma of such dark greys by about 1.
            EXPECT_LE(Hct::fromArgb(role).chroma(), 3.0) << std::hex << role;
        }
    }
}

TEST(ColorRecipes, NeutralOledDarkSchemeHasItsFixedSurfaces)
{
    const ColorScheme s = neutralScheme(0xFF3F51B5u, true, true);
    EXPECT_EQ(s.surface, argb::kBlack);
    EXPECT_EQ(s.surfaceContainer, 0xFF0A0A0Au);
    EXPECT_EQ(s.surfaceContainerHighest, 0xFF121212u);
    EXPECT_EQ(s.onSurface, argb::kWhite);
    EXPECT_EQ(argb::alpha(s.onSurfaceVariant), 230);
}

// The tonal fill (secondaryContainer) of the neutral dark scheme stays a dark
// container below the filled accent (primary), whatever the seed's tone: a
// white or pale seed used to lift it to the seed's own tone, so Shuffle drew
// brighter than Play.
TEST(ColorRecipes, NeutralDarkTonalFillStaysBelowTheAccent)
{
    for (const Argb seed : {argb::kWhite, 0xFFE0E0E0u, 0xFF808080u, 0xFFFFF3B0u, 0xFF3F51B5u, 0xFFFFB300u}) {
        SCOPED_TRACE(seed);
        const ColorScheme s = fixContainerContrast(neutralScheme(seed, true, false), true);
        const double container = Hct::fromArgb(s.secondaryContainer).tone();
        EXPECT_GE(container, 29.5);
        EXPECT_LT(container, 55.0);
        EXPECT_GT(Hct::fromArgb(s.primary).tone(), container + 20.0);
        EXPECT_GE(contrastRatioPlain(s.onSecondaryContainer, s.secondaryContainer), 4.5 - 1e-9);
    }
    // White has next to no chroma to reach: about the standard tone 30.
    EXPECT_NEAR(Hct::fromArgb(neutralScheme(argb::kWhite, true, false).secondaryContainer).tone(), 30.0, 2.0);
}

TEST(ColorRecipes, EnsureContrastLeavesAPassingColourAlone)
{
    const Argb black = argb::kBlack;
    EXPECT_EQ(ensureContrast(black, {argb::kWhite}, true, 4.5), black);
    const Argb grey = 0xFF777777u;
    const Argb darker = ensureContrast(grey, {0xFF808080u}, false, 4.5);
    EXPECT_GE(contrastRatioPlain(darker, 0xFF808080u), 4.5);
    EXPECT_LT(Hct::fromArgb(darker).tone(), Hct::fromArgb(grey).tone());
}

TEST(ColorRecipes, ContainerPassKeepsContainersApartFromSurfaces)
{
    for (bool dark : {false, true}) {
        for (auto style : {TarloColorStyle::neutral, TarloColorStyle::pastel, TarloColorStyle::immersive,
                           TarloColorStyle::night}) {
            const ColorScheme s = fixContainerContrast(baseSchemeOf(style, 0xFFFFB300u, dark, false), dark);
            EXPECT_GE(contrastRatioPlain(s.onPrimaryContainer, s.primaryContainer), 4.5 - 1e-9);
            EXPECT_GE(contrastRatioPlain(s.onSecondaryContainer, s.secondaryContainer), 4.5 - 1e-9);
            const double surface = Hct::fromArgb(s.surfaceContainerHigh).tone();
            const double container = Hct::fromArgb(s.primaryContainer).tone();
            if (dark) {
                EXPECT_GE(container, surface + 4.0);
            } else {
                EXPECT_LE(container, Hct::fromArgb(s.surfaceContainer).tone() - 5.0);
            }
        }
    }
}

} // namespace
} // namespace tarlo
