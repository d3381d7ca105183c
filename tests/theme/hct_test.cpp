/*
 * Checks the conversion between sRGB colours and hue, chroma and tone in both directions.
 * Hct::fromArgb gives the coordinates of a colour and solveHct turns coordinates back into a
 * colour, so most checks chain the two. The cases run from colours inside the gamut, which must
 * come back unchanged, to chroma that sRGB cannot show and the two ends of the tone scale.
 */
#include <gtest/gtest.h>

#include "theme/color_recipes.h"
#include "theme/hct.h"

#include <cmath>
#include <cstdlib>

namespace tarlo {
namespace {

// CIELAB L* of an sRGB colour, written out here from the CIE definitions so
// that the tone is checked against something the theme code did not compute.
double referenceLstar(Argb color)
{
    // Undoes the sRGB transfer curve. Channel 10 (0.0392) is still on the straight part, 11
    // (0.0431) is on the power curve.
    auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double y = 0.2126 * linear(argb::red(color)) + 0.7152 * linear(argb::green(color))
        + 0.0722 * linear(argb::blue(color));
    // Both branches meet at L* 8. White has y = 1, so f = 1 and L* = 100; black has f = 16/116 and
    // L* = 0.
    const double f = y > 216.0 / 24389.0 ? std::cbrt(y) : (24389.0 / 27.0 * y + 16.0) / 116.0;
    return 116.0 * f - 16.0;
}

// The largest difference in one channel, with alpha left out. It only serves the failure message
// below.
int channelDistance(Argb a, Argb b)
{
    return std::max({std::abs(argb::red(a) - argb::red(b)), std::abs(argb::green(a) - argb::green(b)),
                     std::abs(argb::blue(a) - argb::blue(b))});
}

TEST(Hct, RoundTripsEverySrgbGridColourAndItsToneIsLstar)
{
    // Every fifth channel value: 52^3 colours, each solved back exactly.
    for (int r = 0; r <= 255; r += 5) {
        for (int g = 0; g <= 255; g += 5) {
            for (int b = 0; b <= 255; b += 5) {
                const Argb color = argb::fromRgb(r, g, b);
                const Hct hct = Hct::fromArgb(color);
                ASSERT_NEAR(hct.tone(), referenceLstar(color), 1e-3) << std::hex << color;
                const Argb back = solveHct(hct.hue(), hct.chroma(), hct.tone());
                // ASSERT stops at the first wrong colour; with EXPECT a broken solver could print
                // up to 140608 failures.
                ASSERT_EQ(back, color) << std::hex << color << " came back as " << back << " ("
                                       << std::dec << channelDistance(color, back) << " off)";
            }
        }
    }
}

TEST(Hct, PrimariesHaveTheirKnownAppearance)
{
    struct Case {
        Argb color;
        double hue, chroma, tone;
    };
    // White has a chroma of 2.87 and not 0, so a neutral colour cannot be recognised by a chroma
    // of exactly zero.
    const Case cases[] = {
        {0xFFFF0000u, 27.41, 113.36, 53.24},
        {0xFF00FF00u, 142.14, 108.41, 87.74},
        {0xFF0000FFu, 282.79, 87.23, 32.30},
        {0xFFFFFFFFu, 209.49, 2.87, 100.0},
    };
    for (const Case& c : cases) {
        const Hct hct = Hct::fromArgb(c.color);
        EXPECT_NEAR(hct.hue(), c.hue, 0.1) << std::hex << c.color;
        EXPECT_NEAR(hct.chroma(), c.chroma, 0.1) << std::hex << c.color;
        EXPECT_NEAR(hct.tone(), c.tone, 0.05) << std::hex << c.color;
    }
}

TEST(Hct, SolverKeepsHueAndToneAndLowersChromaOutsideTheGamut)
{
    for (double hue = 0; hue < 360; hue += 30) {
        for (double tone = 10; tone <= 90; tone += 20) {
            // A chroma of 200 is far above the primaries' (at most 113.36 above), so the solver
            // has to lower it. Converting the result back shows what it settled on.
            const Hct asked = Hct::fromArgb(solveHct(hue, 200.0, tone));
            EXPECT_NEAR(asked.tone(), tone, 0.5) << hue << "/" << tone;
            EXPECT_LT(asked.chroma(), 200.0);
            EXPECT_LT(hueDistance(asked.hue(), hue), 2.0) << hue << "/" << tone;
            // No colour of this hue and tone with more chroma exists in sRGB.
            const Hct more = Hct::fromArgb(solveHct(hue, asked.chroma() + 3.0, tone));
            // Had the solver stopped early, say at 40 where 43 is possible, asking for 43 would
            // return 43 and fail the limit of 41.
            EXPECT_LT(more.chroma(), asked.chroma() + 1.0);
        }
    }
}

TEST(Hct, ExtremeTonesAndZeroChromaAreGreys)
{
    // At tone 0 and 100 the tone wins: the chroma of 50 asked for is dropped.
    EXPECT_EQ(solveHct(120, 50, 0), argb::kBlack);
    EXPECT_EQ(solveHct(120, 50, 100), argb::kWhite);
    const Argb grey = solveHct(300, 0, 50);
    EXPECT_EQ(argb::red(grey), argb::green(grey));
    EXPECT_EQ(argb::green(grey), argb::blue(grey));
    // A grey has whole channel values, so its tone can only come close to 50.
    EXPECT_NEAR(referenceLstar(grey), 50, 0.5);
}

} // namespace
} // namespace tarlo
