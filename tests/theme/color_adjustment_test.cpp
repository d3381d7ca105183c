#include <gtest/gtest.h>

#include "theme/color_adjustment.h"
#include "theme/color_recipes.h"
#include "theme/color_style_data.h"

namespace tarlo {
namespace {

const TarloColorStyle kAllStyles[] = {TarloColorStyle::neutral, TarloColorStyle::pastel, TarloColorStyle::immersive,
                                      TarloColorStyle::night};
const Argb kSeeds[] = {argb::kWhite, 0xFF1565C0u, 0xFFE53935u, 0xFF7CB342u, 0xFFFFB300u, 0xFF8E24AAu};

QList<Argb> surfacesOf(const ColorScheme& s)
{
    return {s.surface,
            s.surfaceDim,
            s.surfaceBright,
            s.surfaceContainerLowest,
            s.surfaceContainerLow,
            s.surfaceContainer,
            s.surfaceContainerHigh,
            s.surfaceContainerHighest};
}

TEST(ColorAdjustment, FromTuningTakesTheBrightnessMember)
{
    const ColorTuning tuning(3, -2, 4, 1, 5, TarloControlColor::white);
    EXPECT_EQ(ColorAdjustment::fromTuning(tuning, false), (ColorAdjustment{3, -2, 1, TarloControlColor::white}));
    EXPECT_EQ(ColorAdjustment::fromTuning(tuning, true), (ColorAdjustment{3, 4, 5, TarloControlColor::white}));
    EXPECT_EQ(ColorTuning(9, -9, 0, 7, -1, TarloControlColor::accent).vividness(), 5);
}

TEST(ColorAdjustment, ZeroTuningIsTheBaseSchemeAfterOneContainerPass)
{
    for (TarloColorStyle style : kAllStyles) {
        for (bool dark : {false, true}) {
            const ColorScheme expected = fixContainerContrast(baseSchemeOf(style, 0xFF1565C0u, dark, false), dark);
            for (auto control : {TarloControlColor::accent, TarloControlColor::white}) {
                EXPECT_EQ(buildStyledColorScheme({0, 0, 0, control}, dark, 0xFF1565C0u, style), expected);
            }
        }
    }
}

TEST(ColorAdjustment, FullLightTintKeepsTextReadableOnEverySurface)
{
    for (TarloColorStyle style : kAllStyles) {
        for (Argb seed : kSeeds) {
            for (int depth : {-5, 0, 5}) {
                const ColorScheme s = buildStyledColorScheme({0, depth, 5}, false, seed, style);
                const double page = Hct::fromArgb(s.surface).tone();
                EXPECT_GE(page, 84.0 - 0.5);
                EXPECT_LE(page, 92.0 + 0.5);
                struct Need {
                    Argb color;
                    double minimum;
                };
                for (const Need& need : {Need{s.primary, 3.0}, Need{s.secondary, 3.0}, Need{s.tertiary, 3.0},
                                         Need{s.onSurface, 7.0}, Need{s.onSurfaceVariant, 4.5}}) {
                    const bool atBottom = Hct::fromArgb(need.color).tone() < 0.5;
                    for (Argb surface : surfacesOf(s)) {
                        EXPECT_TRUE(atBottom || contrastRatioPlain(need.color, surface) >= need.minimum)
                            << "style " << int(style) << " seed " << std::hex << seed << " colour " << need.color
                            << " on " << surface;
                    }
                }
                EXPECT_EQ(s.surfaceTint, s.primary);
            }
        }
    }
}

TEST(ColorAdjustment, FullTintOnOledKeepsBlackAndGreySurfaces)
{
    for (TarloColorStyle style : kAllStyles) {
        const ColorScheme s = buildStyledColorScheme({2, 3, 5}, true, 0xFFE53935u, style, true);
        EXPECT_EQ(s.surface, argb::kBlack);
        EXPECT_EQ(s.surfaceDim, argb::kBlack);
        EXPECT_EQ(s.surfaceContainerLowest, argb::kBlack);
        for (Argb role : {s.surfaceBright, s.surfaceContainerLow, s.surfaceContainer, s.surfaceContainerHigh,
                          s.surfaceContainerHighest}) {
            // Asked for 1.5 at most; 8-bit channels move dark greys by about 1.
            EXPECT_LE(Hct::fromArgb(role).chroma(), 2.5) << int(style) << " " << std::hex << role;
        }
    }
}

TEST(AdaptArtColor, MovesColoursIntoTheStyleBand)
{
    const Argb art = hctColor(250, 40, 50);
    TarloColorStyleData pastelLight = TarloColorStyleData::defaults(false);
    pastelLight.style = TarloColorStyle::pastel;
    EXPECT_NEAR(Hct::fromArgb(pastelLight.adaptArtColor(art)).tone(), 88, 0.5);
    pastelLight.adjustment.surfaceDepth = 5;
    EXPECT_NEAR(Hct::fromArgb(pastelLight.adaptArtColor(art)).tone(), 83.5, 0.5);
    pastelLight.adjustment.surfaceDepth = -5;
    EXPECT_NEAR(Hct::fromArgb(pastelLight.adaptArtColor(art)).tone(), 92, 0.5);

    TarloColorStyleData pastelDark = TarloColorStyleData::defaults(true);
    pastelDark.style = TarloColorStyle::pastel;
    EXPECT_NEAR(Hct::fromArgb(pastelDark.adaptArtColor(art)).tone(), 34, 0.5);
    pastelDark.adjustment.surfaceDepth = 5;
    EXPECT_NEAR(Hct::fromArgb(pastelDark.adaptArtColor(art)).tone(), 28, 0.5);

    // Grey artwork keeps its hue and chroma; only the tone moves.
    const Argb grey = hctColor(40, 3, 20);
    const Hct before = Hct::fromArgb(grey);
    for (TarloColorStyle style : {TarloColorStyle::pastel, TarloColorStyle::immersive, TarloColorStyle::night}) {
        TarloColorStyleData data = TarloColorStyleData::defaults(false);
        data.style = style;
        const Hct after = Hct::fromArgb(data.adaptArtColor(grey));
        EXPECT_NEAR(after.chroma(), before.chroma(), 1.0) << int(style);
        EXPECT_GE(after.tone(), 77.5);
    }

    const TarloColorStyleData neutral = TarloColorStyleData::defaults(true);
    EXPECT_EQ(neutral.adaptArtColor(art), art);
}

TEST(CaptionTint, StaysReadableUnlessTheToneRunsOut)
{
    for (TarloColorStyle style : kAllStyles) {
        for (bool dark : {false, true}) {
            TarloColorStyleData data = TarloColorStyleData::defaults(dark);
            data.style = style;
            for (int r = 0; r <= 255; r += 51) {
                for (int g = 0; g <= 255; g += 51) {
                    for (int b = 0; b <= 255; b += 85) {
                        const CaptionTint tint = captionTintFromArtwork(argb::fromRgb(r, g, b), data);
                        EXPECT_EQ(argb::alpha(tint.background), 255);
                        const double tone = Hct::fromArgb(tint.background).tone();
                        const bool runOut = tone < 0.5 || tone > 99.5;
                        EXPECT_TRUE(runOut
                                    || (contrastRatio(tint.text, tint.background) >= 4.5
                                        && contrastRatio(tint.secondaryText, tint.background) >= 4.5));
                        const Argb adapted = data.adaptArtColor(argb::fromRgb(r, g, b));
                        if (contrastRatio(argb::kWhite, adapted) >= contrastRatio(captionInk(), adapted)) {
                            EXPECT_EQ(tint.text, argb::kWhite);
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace tarlo
