/*
 * Turns a seed colour and a style into a full colour scheme, and separately moves the primary and
 * secondary containers away from the surfaces. Three styles fill a recipe of hues, chromas and
 * tones, which lightScheme or darkScheme spreads over the roles; the neutral style retouches a
 * generated scheme instead. Recipe colours go through recipeColor, so dark yellows and greens bend
 * toward orange in both brightnesses. The container pass needs a finished scheme, because it
 * measures the surfaces in it. No state is kept between calls.
 */
#include "theme/color_recipes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarlo {

namespace {

double positiveMod(double x, double m)
{
    // fmod keeps the sign of its first argument, so a negative remainder is lifted by one period:
    // -30 with m = 360 becomes 330.
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

// Signed difference from a to b along the shorter arc, in (-180, 180].
double shorterDifference(double from, double to)
{
    // Adding 540 (360 + 180) centres the wrap on zero: from 350 to 10 gives -340 + 540 = 200, then
    // 200 - 180 = 20. Exactly opposite hues give -180, since 180 + 540 wraps to 0.
    return positiveMod(to - from + 540.0, 360.0) - 180.0;
}

bool inRange(double value, double low, double high)
{
    return value >= low && value <= high;
}

} // namespace

double normalizeHue(double x)
{
    return positiveMod(x, 360.0);
}

double hueDistance(double a, double b)
{
    // The raw difference can exceed half a circle: 350 and 10 differ by 340, which folds to 20.
    // The result lies in 0..180 and has no direction.
    const double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

double lerpHue(double a, double b, double t)
{
    if (t <= 0) {
        return a;
    }
    if (t >= 1) {
        return b;
    }
    // The sum may leave the circle before it is wrapped: from 350 to 20 at t = 0.5 is 350 + 15 =
    // 365, hence 5.
    return positiveMod(a + shorterDifference(a, b) * t, 360.0);
}

bool isWarmHue(double x)
{
    const double h = normalizeHue(x);
    // The warm range runs through 0, so its two ends are joined with "or": 350 and 30 are both
    // warm, 200 is not.
    return h >= 345.0 || h <= 120.0;
}

// Pulls dark hues near 100 toward 58. The hue must already be in 0..360, because the distance to
// 100 is measured without wrapping.
double murkyHueFix(double hue, double tone)
{
    if (tone >= 40.0) {
        return hue;
    }
    // The weight is 1 at hue 100 and falls to 0 at 60 and 140, so there is no jump at those edges.
    // Hue 100 becomes 100 - 42 * 0.9 = 62.2; hue 80 has weight 0.5 and becomes 70.1.
    const double w = std::clamp(1.0 - std::abs(hue - 100.0) / 40.0, 0.0, 1.0);
    return hue + (58.0 - hue) * 0.9 * w;
}

// Sends hues from 320 through 0 to 110 to rose at 340 and leaves 150 to 320 alone.
double roseShiftHue(double x)
{
    const double h = normalizeHue(x);
    double weight = 0.0;
    if (h >= 320.0 || h <= 110.0) {
        weight = 1.0;
    } else if (h < 150.0) {
        // Fades the shift out between 110 and 150 so that neighbouring seeds stay close. Hue 130
        // has weight 0.5 and a shorter difference of -150 to 340, so it lands on 55.
        weight = (150.0 - h) / 40.0;
    }
    return normalizeHue(h + shorterDifference(h, 340.0) * weight);
}

double nightHue(double x)
{
    // Covers 60% of the way to 55, then limits the result to 15..95. Hue 120 becomes 81 and stays;
    // hue 240 becomes 345 and is moved to 15.
    const double r = normalizeHue(x + 0.6 * shorterDifference(x, 55.0));
    if (inRange(r, 15.0, 95.0)) {
        return r;
    }
    // The nearer end is chosen by distance on the circle. A plain clamp would send 345 to 95,
    // although 15 is only 30 degrees away.
    return hueDistance(r, 15.0) <= hueDistance(r, 95.0) ? 15.0 : 95.0;
}

double pastelLightNeutralHue(double x)
{
    const double h = normalizeHue(x);
    if (h > 75.0 && h < 340.0) {
        return h;
    }
    // Moves toward 55 by at most 25 degrees: 350 becomes 15, while 40 reaches 55 itself.
    return normalizeHue(h + std::clamp(shorterDifference(h, 55.0), -25.0, 25.0));
}

Argb hctColor(double hue, double chroma, double tone)
{
    return solveHct(normalizeHue(hue), std::max(chroma, 0.0), tone);
}

// The hue fix depends on the tone, so one recipe hue can differ between roles: hue 100 stays 100
// at tone 84 but becomes 62.2 at tone 20.
Argb recipeColor(double hue, double chroma, double tone)
{
    return hctColor(murkyHueFix(hue, tone), chroma, tone);
}

double contrastRatioPlain(Argb a, Argb b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Sorting the luminances makes the argument order irrelevant and keeps the ratio at 1 or
    // above; black against white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double contrastRatio(Argb foreground, Argb background, bool compositeForeground)
{
    if (compositeForeground && argb::alpha(foreground) < 255) {
        foreground = argb::composite(foreground, background);
    }
    return contrastRatioPlain(foreground, background);
}

Argb ensureContrast(Argb color, const QList<Argb>& others, bool lighten, double minimum)
{
    // An empty list passes at once, so the colour then comes back unchanged.
    auto passes = [&](Argb candidate) {
        return std::all_of(others.begin(), others.end(),
                           [&](Argb other) { return contrastRatioPlain(candidate, other) >= minimum; });
    };
    if (passes(color)) {
        return color;
    }
    const Hct start = Hct::fromArgb(color);
    double tone = start.tone();
    Argb result = color;
    while (!passes(result) && tone > 0.0 && tone < 100.0) {
        tone = std::clamp(tone + (lighten ? 0.5 : -0.5), 0.0, 100.0);
        // Each step starts again from the original hue and chroma, so chroma lost at one tone does
        // not carry over to the next. If the tone runs out at 0 or 100, the last colour is
        // returned even when it is below the minimum.
        result = hctColor(start.hue(), start.chroma(), tone);
    }
    return result;
}

ColorRecipe pastelRecipe(const Hct& seed, bool lowChroma)
{
    ColorRecipe r;
    // The hue of a nearly grey seed carries little meaning, so a fixed hue and chroma replace it.
    r.primaryHue = lowChroma ? 190.0 : seed.hue();
    // Squeezes seed chroma 0..48 into 16..24: a chroma of 24 gives 4 + 16 = 20, and anything above
    // 48 stays at 24.
    r.primaryChroma = lowChroma ? 20.0 : std::clamp(seed.chroma(), 0.0, 48.0) / 6.0 + 16.0;
    r.secondaryChroma = 11.0;
    r.tertiaryHue = normalizeHue(r.primaryHue + 48.0);
    r.tertiaryChroma = 0.9 * r.primaryChroma;
    r.neutralHue = r.primaryHue;
    // Both brightnesses get their own neutral hue here, so the schemes do not fall back to
    // neutralHue for this style.
    r.darkNeutralHue = roseShiftHue(r.primaryHue);
    r.lightNeutralHue = pastelLightNeutralHue(r.primaryHue);
    r.darkNeutralChroma = 7.0;
    r.lightNeutralChroma = 6.0;
    r.darkContainerChroma = 12.0;
    r.lightContainerChroma = 20.0;
    r.variantHue = r.primaryHue;
    r.variantChroma = 3.0;
    r.errorChroma = 26.0;
    r.lightErrorChroma = 30.0;
    r.darkPrimaryTone = 86.0;
    r.darkContainerTone = 30.0;
    r.lightPrimaryTone = 47.0;
    r.lightContainerTone = 84.0;
    return r;
}

ColorRecipe immersiveRecipe(const Hct& seed, bool lowChroma)
{
    ColorRecipe r;
    r.primaryHue = lowChroma ? 190.0 : seed.hue();
    // Only a floor applies: pale seeds are raised to 36 and vivid ones keep their full chroma. The
    // neutral and light container chromas below are capped instead, from a primary chroma of 40
    // upward.
    r.primaryChroma = lowChroma ? 48.0 : std::max(seed.chroma(), 36.0);
    const double p = r.primaryChroma;
    r.secondaryChroma = 24.0;
    r.tertiaryHue = normalizeHue(r.primaryHue + 40.0);
    r.tertiaryChroma = 0.8 * p;
    r.neutralHue = r.primaryHue;
    r.darkNeutralChroma = std::min(0.5 * p, 20.0);
    r.lightNeutralChroma = std::min(0.4 * p, 16.0);
    r.darkContainerChroma = 24.0;
    r.lightContainerChroma = std::min(p, 40.0);
    r.variantHue = r.primaryHue;
    r.variantChroma = 6.0;
    r.errorChroma = 56.0;
    r.darkPrimaryTone = 77.0;
    r.darkContainerTone = 26.0;
    r.lightPrimaryTone = 42.0;
    r.lightContainerTone = 82.0;
    return r;
}

ColorRecipe nightRecipe(const Hct& seed, bool lowChroma)
{
    ColorRecipe r;
    r.primaryHue = lowChroma ? 55.0 : nightHue(seed.hue());
    r.primaryChroma = lowChroma ? 36.0 : std::clamp(seed.chroma(), 24.0, 40.0);
    r.secondaryChroma = 18.0;
    // Goes through nightHue again so that the tertiary also stays in 15..95: a primary of 55 gives
    // 85, which is drawn back to 67.
    r.tertiaryHue = nightHue(r.primaryHue + 30.0);
    r.tertiaryChroma = 0.8 * r.primaryChroma;
    // The neutral and variant hues are fixed, so the seed colours the accents of this style but
    // not its surfaces.
    r.neutralHue = 62.0;
    r.darkNeutralChroma = 9.0;
    r.lightNeutralChroma = 12.0;
    r.darkContainerChroma = 16.0;
    r.lightContainerChroma = 26.0;
    r.variantHue = 70.0;
    r.variantChroma = 10.0;
    r.errorChroma = 40.0;
    r.darkPrimaryTone = 82.0;
    r.darkContainerTone = 26.0;
    r.lightPrimaryTone = 42.0;
    r.lightContainerTone = 82.0;
    return r;
}

ColorScheme ColorRecipe::lightScheme() const
{
    const double pH = primaryHue;
    const double tH = tertiaryHue;
    const double nH = lightNeutralHue.value_or(neutralHue);
    const double vH = variantHue;
    const double P = primaryChroma;
    const double S = secondaryChroma;
    const double T = tertiaryChroma;
    const double C = lightContainerChroma;
    const double Ct = lightContainerTone;
    const double Pt = lightPrimaryTone;
    const double N = lightNeutralChroma;
    const double V = variantChroma;
    const double E = errorChroma;
    // Recipes that set no light error chroma get 12 more than the shared one: night uses 40 + 12 =
    // 52, while pastel sets 30 itself.
    const double El = lightErrorChroma.value_or(E + 12.0);
    constexpr double kErrorHue = 22.0;

    ColorScheme s;
    s.dark = false;
    s.primary = recipeColor(pH, P, Pt);
    s.surfaceTint = s.primary;
    s.onPrimary = s.onSecondary = s.onTertiary = s.onError = argb::kWhite;
    // Primary and secondary containers start out identical; only their text colours differ.
    s.primaryContainer = s.primaryFixed = s.secondaryContainer = recipeColor(pH, C, Ct);
    s.onPrimaryContainer = recipeColor(pH, std::min(P, 24.0), 20);
    s.primaryFixedDim = recipeColor(pH, C + 4, 78);
    s.onPrimaryFixed = recipeColor(pH, 16, 12);
    s.onPrimaryFixedVariant = recipeColor(pH, std::min(P, 24.0), 22);
    s.secondary = recipeColor(pH, S + 4, Pt);
    s.onSecondaryContainer = recipeColor(pH, 16, 20);
    s.secondaryFixed = recipeColor(pH, S, 90);
    s.secondaryFixedDim = recipeColor(pH, S, 80);
    s.onSecondaryFixed = recipeColor(pH, 12, 12);
    s.onSecondaryFixedVariant = recipeColor(pH, 16, 22);
    s.tertiary = recipeColor(tH, std::min(P, T), Pt);
    s.tertiaryContainer = s.tertiaryFixed = recipeColor(tH, C, Ct);
    s.onTertiaryContainer = recipeColor(tH, std::min(T, 24.0), 20);
    s.tertiaryFixedDim = recipeColor(tH, C + 4, 78);
    s.onTertiaryFixed = recipeColor(tH, 16, 12);
    s.onTertiaryFixedVariant = recipeColor(tH, std::min(T, 24.0), 22);
    s.error = recipeColor(kErrorHue, El, 42);
    s.errorContainer = recipeColor(kErrorHue, std::min(E, 26.0), 90);
    s.onErrorContainer = recipeColor(kErrorHue, 24, 20);
    // In light schemes a higher container level is darker and more tinted, from tone 97 down to
    // 86. Tone 88 of surfaceContainerHigh later sets the limit for the containers.
    s.surface = recipeColor(nH, N, 95);
    s.surfaceDim = recipeColor(nH, N + 2, 87);
    s.surfaceBright = recipeColor(nH, N, 96);
    s.surfaceContainerLowest = recipeColor(nH, 0.4 * N, 97);
    s.surfaceContainerLow = recipeColor(nH, N + 1, 92);
    s.surfaceContainer = recipeColor(nH, N + 2, 90);
    s.surfaceContainerHigh = recipeColor(nH, N + 3, 88);
    s.surfaceContainerHighest = recipeColor(nH, N + 4, 86);
    s.onSurface = recipeColor(vH, V + 4, 14);
    s.onSurfaceVariant = recipeColor(vH, V + 10, 34);
    s.outline = recipeColor(nH, N + 4, 52);
    s.outlineVariant = recipeColor(nH, N + 4, 82);
    s.shadow = s.scrim = argb::kBlack;
    s.inverseSurface = recipeColor(nH, std::min(N, 10.0), 20);
    s.onInverseSurface = recipeColor(nH, std::min(N, 8.0), 94);
    s.inversePrimary = recipeColor(pH, P, 82);
    return s;
}

ColorScheme ColorRecipe::darkScheme(bool oled) const
{
    const double pH = primaryHue;
    const double tH = tertiaryHue;
    const double nH = darkNeutralHue.value_or(neutralHue);
    const double vH = variantHue;
    const double P = primaryChroma;
    const double S = secondaryChroma;
    const double T = tertiaryChroma;
    const double A = darkContainerChroma;
    const double Ct = darkContainerTone;
    const double Pt = darkPrimaryTone;
    const double N = darkNeutralChroma;
    const double No = std::min(N, 2.0);
    const double V = variantChroma;
    const double E = errorChroma;
    constexpr double kErrorHue = 22.0;
    // OLED caps the chroma of the raised surfaces at 2, so they read as near greys beside pure
    // black; outlines keep the recipe's chroma.
    const double containerChroma = oled ? No : N;

    ColorScheme s;
    s.dark = true;
    s.primary = recipeColor(pH, P, Pt);
    s.surfaceTint = s.primary;
    s.onPrimary = recipeColor(pH, std::min(P, 18.0), 14);
    s.primaryContainer = s.secondaryContainer = recipeColor(pH, A, Ct);
    s.onPrimaryContainer = s.primaryFixed = recipeColor(pH, 0.7 * P, 90);
    s.primaryFixedDim = recipeColor(pH, P, Pt - 2);
    s.onPrimaryFixed = recipeColor(pH, 16, 12);
    s.onPrimaryFixedVariant = s.onSecondaryFixedVariant = recipeColor(pH, A, 24);
    s.secondary = recipeColor(pH, S, Pt - 2);
    s.onSecondary = recipeColor(pH, std::min(S, 14.0), 16);
    s.onSecondaryContainer = s.secondaryFixed = recipeColor(pH, S, 90);
    s.secondaryFixedDim = recipeColor(pH, S, 80);
    s.onSecondaryFixed = recipeColor(pH, 12, 12);
    s.tertiary = recipeColor(tH, T, Pt);
    s.onTertiary = recipeColor(tH, std::min(T, 18.0), 14);
    s.tertiaryContainer = recipeColor(tH, A, Ct);
    s.onTertiaryContainer = s.tertiaryFixed = recipeColor(tH, 0.7 * T, 90);
    s.tertiaryFixedDim = recipeColor(tH, T, Pt - 2);
    s.onTertiaryFixed = recipeColor(tH, 16, 12);
    s.onTertiaryFixedVariant = recipeColor(tH, A, 24);
    s.error = recipeColor(kErrorHue, E, 80);
    s.onError = recipeColor(kErrorHue, 16, 16);
    s.errorContainer = recipeColor(kErrorHue, std::min(E, 18.0), 26);
    s.onErrorContainer = recipeColor(kErrorHue, 0.6 * E, 90);
    s.surface = oled ? argb::kBlack : recipeColor(nH, N, 12);
    s.surfaceDim = oled ? argb::kBlack : recipeColor(nH, N, 10);
    s.surfaceContainerLowest = oled ? argb::kBlack : recipeColor(nH, N, 8);
    s.surfaceBright = recipeColor(nH, containerChroma, oled ? 14 : 26);
    // Here higher levels get lighter. OLED starts from black, so its steps are lower, 4 to 11
    // instead of 14 to 24, but keep the same order.
    s.surfaceContainerLow = recipeColor(nH, containerChroma, oled ? 4 : 14);
    s.surfaceContainer = recipeColor(nH, containerChroma, oled ? 6 : 16);
    s.surfaceContainerHigh = recipeColor(nH, containerChroma, oled ? 8 : 20);
    s.surfaceContainerHighest = recipeColor(nH, containerChroma, oled ? 11 : 24);
    s.onSurface = recipeColor(vH, V, 92);
    s.onSurfaceVariant = recipeColor(vH, V + 8, 78);
    s.outline = recipeColor(nH, N + 2, 58);
    s.outlineVariant = recipeColor(nH, N, oled ? 22 : 30);
    s.shadow = s.scrim = argb::kBlack;
    s.inverseSurface = recipeColor(nH, std::min(N, 8.0), 90);
    s.onInverseSurface = recipeColor(nH, std::min(N, 10.0), 20);
    s.inversePrimary = recipeColor(pH, P, 40);
    return s;
}

namespace {

// Reduces strong warm containers of tone 25 to 50 to chroma 20. Tone is kept, and the hue is bent
// only below tone 40.
Argb tameWarmContainer(Argb color)
{
    const Hct hct = Hct::fromArgb(color);
    if (inRange(hct.tone(), 25.0, 50.0) && hct.chroma() > 24.0 && isWarmHue(hct.hue())) {
        return hctColor(murkyHueFix(hct.hue(), hct.tone()), 20.0, hct.tone());
    }
    return color;
}

} // namespace

ColorScheme neutralScheme(Argb seed, bool dark, bool oled)
{
    // Light schemes return here, so oled has no effect on them.
    if (!dark) {
        return schemeFromSeed(seed, false, SchemeVariant::tonalSpot);
    }
    ColorScheme s = schemeFromSeed(seed, true, SchemeVariant::fidelity);
    s.primaryContainer = tameWarmContainer(s.primaryContainer);
    s.secondaryContainer = tameWarmContainer(s.secondaryContainer);
    s.tertiaryContainer = tameWarmContainer(s.tertiaryContainer);
    if (oled) {
        s.surface = s.surfaceDim = s.surfaceContainerLowest = argb::kBlack;
        s.surfaceContainerLow = s.surfaceContainer = s.surfaceContainerHigh = 0xFF0A0A0Au;
        s.surfaceContainerHighest = 0xFF121212u;
        s.surfaceBright = hctColor(0, 0, 24);
        s.onSurface = argb::kWhite;
        // This makes the role translucent, at 230 / 255 or about 90%, so its real contrast depends
        // on the surface behind it; contrastRatio composites it by default.
        s.onSurfaceVariant = argb::withAlpha(s.onSurfaceVariant, 230);
    }
    return s;
}

ColorScheme baseSchemeOf(TarloColorStyle style, Argb seed, bool dark, bool oled)
{
    // Neutral needs no recipe and leaves before the seed is analysed, so the throw at the end is
    // reached only by a style value without a recipe.
    if (style == TarloColorStyle::neutral) {
        return neutralScheme(seed, dark, oled);
    }
    const Hct hct = Hct::fromArgb(seed);
    const bool lowChroma = hct.chroma() < 8.0;
    switch (style) {
    case TarloColorStyle::pastel:
        return pastelRecipe(hct, lowChroma).scheme(dark, oled);
    case TarloColorStyle::immersive:
        return immersiveRecipe(hct, lowChroma).scheme(dark, oled);
    case TarloColorStyle::night:
        return nightRecipe(hct, lowChroma).scheme(dark, oled);
    case TarloColorStyle::neutral:
        break;
    }
    throw std::logic_error("handled above");
}

namespace {

Argb containerToneFor(Argb color, double limit, bool dark)
{
    const Hct hct = Hct::fromArgb(color);
    const double tone = hct.tone();
    // The limit is one-sided: dark containers are only raised and light ones only lowered, so one
    // already far enough from the surfaces keeps its tone.
    const double newTone = dark ? std::max(tone, limit) : std::min(tone, limit);
    const bool guarded = dark && inRange(newTone, 24.5, 50.5) && (isWarmHue(hct.hue()) || hct.chroma() <= 24.6);
    // A fitting tone is not enough for a guarded colour; its chroma must also be at most 24.2. The
    // cap of 23.8 lies below that, which leaves room for rounding when a capped colour is measured
    // again.
    if (newTone == tone && !(guarded && hct.chroma() > 24.2)) {
        return color;
    }
    const double chroma = guarded ? std::min(hct.chroma(), 23.8) : hct.chroma();
    return hctColor(murkyHueFix(hct.hue(), newTone), chroma, newTone);
}

} // namespace

ColorScheme fixContainerContrast(ColorScheme scheme, bool dark)
{
    const double tones[3] = {lstarFromArgb(scheme.surface), lstarFromArgb(scheme.surfaceContainer),
                             lstarFromArgb(scheme.surfaceContainerHigh)};
    // Measures from the surface closest to the containers. Light recipe surfaces have tones 95, 90
    // and 88, so the limit is about 82.4: a pastel container at 84 is lowered, an immersive one at
    // 82 stays.
    const double limit = dark ? *std::max_element(tones, tones + 3) + 4.6 : *std::min_element(tones, tones + 3) - 5.6;
    scheme.primaryContainer = containerToneFor(scheme.primaryContainer, limit, dark);
    scheme.secondaryContainer = containerToneFor(scheme.secondaryContainer, limit, dark);
    // Must follow the container changes, since the text is checked against the final container.
    // Text goes lighter on containers below tone 50 and darker on the others.
    scheme.onPrimaryContainer = ensureContrast(scheme.onPrimaryContainer, {scheme.primaryContainer},
                                               lstarFromArgb(scheme.primaryContainer) < 50.0, 4.5);
    scheme.onSecondaryContainer = ensureContrast(scheme.onSecondaryContainer, {scheme.secondaryContainer},
                                                 lstarFromArgb(scheme.secondaryContainer) < 50.0, 4.5);
    return scheme;
}

} // namespace tarlo
