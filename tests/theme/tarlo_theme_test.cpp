/*
 * Checks the theme data from the bottom up: corner radii and colour styles first, then whole
 * themes built from a seed and inputs, and last the cache that builds them on demand. The builders
 * are called with plain values and need no QML engine. Many expected colours are taken from the
 * built theme's own scheme, so these tests check which role a component uses and not the exact
 * shade. The cache tests tell hits from misses by the number of builds.
 */
#include <gtest/gtest.h>

#include "theme/color_recipes.h"
#include "theme/tarlo_theme.h"
#include "theme/tarlo_theme_cache.h"

namespace tarlo {
namespace {

TEST(ShapeData, SetsAndDerivedRadii)
{
    const auto rounded = TarloShapeData::forStyle(TarloCornerStyle::rounded);
    const auto soft = TarloShapeData::forStyle(TarloCornerStyle::soft);
    const auto square = TarloShapeData::forStyle(TarloCornerStyle::square);
    EXPECT_DOUBLE_EQ(rounded.radiusFor(20), 20);
    EXPECT_DOUBLE_EQ(soft.radiusFor(20), 30);
    // Square corners take a quarter of 20 here. A quarter of 4 or 40 would be 1 or 10, but the
    // results are 2 and 6, so the radius is bounded on both sides.
    EXPECT_DOUBLE_EQ(square.radiusFor(20), 5);
    EXPECT_DOUBLE_EQ(square.radiusFor(4), 2);
    EXPECT_DOUBLE_EQ(square.radiusFor(40), 6);
    EXPECT_TRUE(rounded.controlIsStadium());
    EXPECT_FALSE(soft.controlIsStadium());
    EXPECT_LT(soft.control, soft.md);
    EXPECT_EQ(square.sm, square.xs);
    // The style cannot be blended and has already switched to the target at 0.5, while the radius
    // is the true middle between the two sets.
    const auto half = rounded.lerp(soft, 0.5);
    EXPECT_EQ(half.cornerStyle, TarloCornerStyle::soft);
    EXPECT_DOUBLE_EQ(half.md, 15);
}

TEST(ColorStyleData, InterpolatesByHalvesAndTheHueAlongTheShortArc)
{
    TarloColorStyleData a = TarloColorStyleData::defaults(false);
    TarloColorStyleData b = TarloColorStyleData::defaults(true);
    b.style = TarloColorStyle::night;
    // Just below one half the result still equals the start in full; at one half it equals the
    // target.
    EXPECT_EQ(a.lerp(b, 0.49), a);
    EXPECT_EQ(a.lerp(b, 0.5), b);
    a.seedHue = 350;
    b.seedHue = 10;
    // From 350 to 10 the short way is 20 degrees through 0, so the middle is 0. A plain average
    // would give 180, and a result left at 360 would fail as well.
    EXPECT_NEAR(a.lerp(b, 0.5).seedHue, 0, 1e-9);
    EXPECT_EQ(a.lerp(b, 0.5).style, TarloColorStyle::night);
}

TEST(ColorStyleData, ControlColours)
{
    const ColorScheme light = buildStyledColorScheme({}, false, 0xFF1565C0u, TarloColorStyle::neutral);
    TarloColorStyleData white = TarloColorStyleData::defaults(false);
    white.controlColor = TarloControlColor::white;
    // Half-transparent white is laid over the surface first, so the fill is a finished colour that
    // depends on the scheme.
    EXPECT_EQ(white.controlFill(light), argb::composite(argb::withOpacity(argb::kWhite, 0.5), light.surface));
    ASSERT_TRUE(white.whiteControlEdge().has_value());
    // 64 of 255 is about a quarter opacity.
    EXPECT_EQ(argb::alpha(*white.whiteControlEdge()), 64);
    // Nothing but the brightness changes, and the edge is gone.
    white.dark = true;
    EXPECT_FALSE(white.whiteControlEdge().has_value());

    // The ink keeps its chroma even over a grey primary.
    ColorScheme grey = light;
    grey.primary = 0xFF808080u;
    const double inkChroma = Hct::fromArgb(white.whiteControlInk(grey)).chroma();
    // A grey primary has next to no chroma of its own, so the ink cannot simply copy it.
    EXPECT_GE(inkChroma, 23.0);

    const TarloColorStyleData accent = TarloColorStyleData::defaults(true);
    EXPECT_EQ(accent.onAccent(light), light.onPrimary);
    EXPECT_EQ(accent.controlFill(light), light.secondaryContainer);
    // These defaults set no dark base, so the argument comes back unchanged.
    EXPECT_EQ(TarloColorStyleData::defaults(false).darkBaseOr(0xFF123456u), 0xFF123456u);
}

TEST(Theme, NoSeedIsWhiteAndAccentFollowsTheStyle)
{
    EXPECT_EQ(colorFromSeedValue(std::nullopt), argb::kWhite);
    EXPECT_EQ(colorFromSeedValue(0xFF336699), 0xFF336699u);
    const TarloTheme neutral = buildLightTheme(0xFF336699u);
    // The neutral style keeps the seed itself as accent. The pastel style below uses the primary
    // that its scheme derived from the seed.
    EXPECT_EQ(neutral.accents.accent, 0xFF336699u);
    ThemeInputs pastel;
    pastel.style = TarloColorStyle::pastel;
    const TarloTheme styled = buildLightTheme(0xFF336699u, pastel);
    EXPECT_EQ(styled.accents.accent, styled.scheme.primary);
    // The style may move the accent close to the surface in brightness, so the readable variant
    // has to keep a contrast of at least 3 to 1.
    EXPECT_GE(contrastRatioPlain(styled.accents.readableAccent, styled.scheme.surface), 3.0);
    EXPECT_EQ(argb::alpha(styled.accents.readableAccentWash), 36);
}

TEST(Theme, ShapesFollowTheCornerStyle)
{
    const TarloTheme rounded = buildDarkTheme(0xFF336699u);
    EXPECT_TRUE(rounded.components.control.stadium);
    EXPECT_TRUE(rounded.components.floatingButton.stadium);
    EXPECT_DOUBLE_EQ(rounded.components.dialog.radius, 28);
    EXPECT_DOUBLE_EQ(rounded.components.menu.radius, 4);
    // An empty optional means that the theme sets no snack bar shape of its own; the other two
    // corner styles do set one.
    EXPECT_FALSE(rounded.components.snackBar.has_value());
    for (auto corners : {TarloCornerStyle::soft, TarloCornerStyle::square}) {
        ThemeInputs in;
        in.corners = corners;
        const TarloTheme t = buildDarkTheme(0xFF336699u, in);
        EXPECT_FALSE(t.components.control.stadium);
        EXPECT_FALSE(t.components.floatingButton.stadium);
        // The radius follows the shape set here, where the rounded style has its fixed 28.
        EXPECT_DOUBLE_EQ(t.components.dialog.radius, t.shapes.xl);
        EXPECT_TRUE(t.components.snackBar.has_value());
    }
}

TEST(Theme, FlatShadowsOnlyWithFlatSurfaceArea)
{
    ThemeInputs flat;
    flat.flat = true;
    // The flat areas include surfaces by default, so `flat` alone makes the shadow fully
    // transparent.
    EXPECT_EQ(argb::alpha(buildLightTheme(argb::kWhite, flat).components.shadowColor), 0);
    // `flat` stays on. Taking surfaces out of the flat areas is enough to bring the opaque black
    // shadow back.
    flat.flatAreas.surfaces = false;
    EXPECT_EQ(buildLightTheme(argb::kWhite, flat).components.shadowColor, argb::kBlack);
}

TEST(Theme, OledDarkThemeSurfaces)
{
    const TarloTheme oled = buildOledDarkTheme(0xFF336699u, {});
    EXPECT_EQ(oled.components.pageBackground, argb::kBlack);
    EXPECT_EQ(oled.components.navigationBarBackground, argb::kBlack);
    // Not everything turns black: the sheet keeps its container colour from the scheme.
    EXPECT_EQ(oled.components.bottomSheetBackground, oled.scheme.surfaceContainer);
    EXPECT_TRUE(oled.styleData.oled);
    // The error colour at 12 percent is already blended into the container, so the token can be
    // painted without transparency.
    EXPECT_EQ(oled.tokens.errorSurface,
              argb::composite(argb::withOpacity(oled.scheme.error, 0.12), oled.scheme.surfaceContainerHighest));
    const TarloTheme light = buildLightTheme(0xFF336699u);
    EXPECT_EQ(light.components.pageBackground, light.scheme.surface);
    // Left empty here, while the OLED theme sets it to black.
    EXPECT_FALSE(light.components.navigationBarBackground.has_value());
}

TEST(Theme, TextStylesUseTabularFiguresForNumbersOnly)
{
    const TarloTheme t = buildLightTheme(argb::kWhite);
    EXPECT_EQ(t.fontFamily, QStringLiteral("Inter"));
    EXPECT_TRUE(t.textStyle(TextRole::bodySmall).tabularFigures);
    EXPECT_TRUE(t.textStyle(TextRole::labelMedium).tabularFigures);
    EXPECT_TRUE(t.textStyle(TextRole::labelSmall).tabularFigures);
    // The larger label keeps proportional figures, so the setting belongs to single roles and not
    // to the whole label group.
    EXPECT_FALSE(t.textStyle(TextRole::labelLarge).tabularFigures);
    EXPECT_EQ(t.textStyle(TextRole::displayLarge), (TarloTextStyle{700, -1.2, false}));
}

TEST(Theme, BuildingIsPure)
{
    ThemeInputs in;
    in.style = TarloColorStyle::immersive;
    in.adjustment = {2, -1, 3, TarloControlColor::white};
    // Compares two complete themes built from inputs that differ from the defaults. The cache
    // relies on this: a stored theme may stand in for a new build only if equal inputs give equal
    // themes.
    EXPECT_EQ(buildLightTheme(0xFFAA3355u, in), buildLightTheme(0xFFAA3355u, in));
}

// The other fields keep their defaults, so two of these keys differ in the seed alone.
ThemeCacheKey keyWithSeed(Argb seed)
{
    ThemeCacheKey key;
    key.seed = seed;
    return key;
}

TEST(ThemeCache, EvictsTheLeastRecentlyUsedOfNine)
{
    TarloThemeCache cache;
    // Nine different seeds go into a cache that keeps eight, so the first one has to leave.
    for (int i = 0; i < 9; ++i) {
        cache.themeFor(keyWithSeed(0xFF000000u + i));
    }
    EXPECT_EQ(cache.size(), 8);
    EXPECT_EQ(cache.builds(), 9);
    // A lookup that misses returns null and does not build the theme, which makes it fit for
    // checking what is still stored.
    EXPECT_EQ(cache.lookup(keyWithSeed(0xFF000000u)), nullptr);
    EXPECT_NE(cache.lookup(keyWithSeed(0xFF000001u)), nullptr);
}

TEST(ThemeCache, AlternatingBetweenTwoBuildsEachOnce)
{
    TarloThemeCache cache;
    ThemeCacheKey light = keyWithSeed(0xFF336699u);
    ThemeCacheKey dark = light;
    dark.dark = true;
    // Ten requests for two keys that differ only in brightness. Leaving `dark` out of the
    // comparison would give one build and the wrong theme half the time.
    for (int i = 0; i < 5; ++i) {
        cache.themeFor(light);
        cache.themeFor(dark);
    }
    EXPECT_EQ(cache.builds(), 2);
    EXPECT_TRUE(cache.themeFor(dark)->scheme.dark);
    EXPECT_FALSE(cache.themeFor(light)->scheme.dark);
}

TEST(ThemeCache, AHitKeepsAnEntryFromEviction)
{
    TarloThemeCache cache;
    // Seeds 0 to 7 fill the cache exactly, so nothing has been evicted yet and seed 0 is the
    // oldest.
    for (int i = 0; i < 8; ++i) {
        cache.themeFor(keyWithSeed(0xFF000000u + i));
    }
    cache.themeFor(keyWithSeed(0xFF000000u)); // hit: now the most recent
    cache.themeFor(keyWithSeed(0xFF0000FFu)); // evicts seed 1 instead
    EXPECT_NE(cache.lookup(keyWithSeed(0xFF000000u)), nullptr);
    EXPECT_EQ(cache.lookup(keyWithSeed(0xFF000001u)), nullptr);
    // Eight builds to fill the cache and one for the new seed; the hit on seed 0 added none.
    EXPECT_EQ(cache.builds(), 9);
}

TEST(ThemeCache, OledKeysBuildOledThemesOnlyWhenDark)
{
    ThemeCacheKey key = keyWithSeed(0xFF336699u);
    key.oled = true;
    // build() is called directly, with no cache in between. The OLED flag has no effect on a light
    // key, so switching to a light theme need not clear it.
    EXPECT_FALSE(TarloThemeCache::build(key).styleData.oled);
    key.dark = true;
    EXPECT_TRUE(TarloThemeCache::build(key).styleData.oled);
}

} // namespace
} // namespace tarlo
