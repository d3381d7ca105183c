/*
 * Builds a colour scheme from a seed and bends it by the user's vividness, depth and tint
 * settings. buildStyledColorScheme() makes the base and applyColorAdjustment() shifts tone and
 * chroma role by role; a tint above zero then pulls the surfaces towards a coloured page.
 * Container contrast is fixed last, since the earlier steps move the colours it compares.
 */
#include "theme/color_adjustment.h"

#include "theme/color_recipes.h"
#include "utils/value_hash.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

ColorAdjustment ColorAdjustment::fromTuning(const ColorTuning& tuning, bool dark)
{
    return ColorAdjustment{
        std::clamp(tuning.vividness(), -5, 5),
        std::clamp(dark ? tuning.darkDepth() : tuning.lightDepth(), -5, 5),
        std::clamp(dark ? tuning.darkTint() : tuning.lightTint(), 0, 5),
        tuning.controls(),
    };
}

std::size_t ColorAdjustment::hash() const
{
    return combinedHash(vividness, surfaceDepth, surfaceTint, controlColor);
}

// The result is added to a tone, so positive depth darkens: 5 gives -4.5, while -5 gives +4.
double lightDepthShift(int depth)
{
    return depth < 1 ? -0.8 * depth : -0.9 * depth;
}

// Over the clamped range of -5 to 5 this runs from 0.5 to 1.5, with 1.0 at zero.
double vividnessFactor(int vividness)
{
    return 1.0 + 0.1 * vividness;
}

namespace {

bool inBand(double tone)
{
    return tone >= 24.5 && tone <= 50.5;
}

// How a role is treated: surface lets depth move its tone, guarded limits chroma gains at the
// tones of inBand(), and container caps chroma at 1.5, in OLED mode only.
struct Flags {
    bool surface = false;
    bool guarded = false;
    bool container = false;
};

Argb adjustSchemeColor(Argb color, Flags flags, const ColorAdjustment& adjustment, bool dark, bool oled)
{
    if (color == argb::kBlack || color == argb::kWhite) {
        return color;
    }
    const Hct hct = Hct::fromArgb(color);
    double tone = hct.tone();
    if (flags.surface && adjustment.surfaceDepth != 0) {
        // Tone per depth step: at depth 3 a light surface moves by -2.7, a dark one by -3.6 and an
        // OLED one by -1.8. This comes before the chroma step because the band test there needs
        // the shifted tone.
        const double k = oled ? -0.6 : dark ? -1.2 : (adjustment.surfaceDepth < 1 ? -0.8 : -0.9);
        tone += adjustment.surfaceDepth * k;
        tone = dark ? std::clamp(tone, 2.0, 100.0) : std::clamp(tone, 0.0, 99.0);
    }
    const double factor = vividnessFactor(adjustment.vividness);
    double chroma = hct.chroma() * factor;
    if (flags.guarded && inBand(tone)) {
        // Vividness may raise chroma here only up to 24, or up to the original if that is higher:
        // at factor 1.5, chroma 20 stops at 24 instead of 30, and 40 stays 40. Reductions pass
        // unchanged.
        chroma = std::min(chroma, std::max(hct.chroma() * std::min(factor, 1.0), 24.0));
    }
    if (oled && flags.container) {
        chroma = std::min(chroma, 1.5);
    }
    return hctColor(hct.hue(), chroma, tone);
}

// targetTone and pageRole take effect in light schemes only, and black only in OLED mode. A
// softness other than 1.0 sets the target chroma to that fraction of 24.
struct TintRole {
    double targetTone;
    double softness;
    bool black;
    bool pageRole;
};

Argb tintSurfaceColor(Argb color, const TintRole& role, double a, double primaryHue, bool dark, bool oled)
{
    if (oled && role.black) {
        return argb::kBlack;
    }
    const Hct hct = Hct::fromArgb(color);
    const double c = hct.chroma();
    double tone = dark ? hct.tone() : hct.tone() * (1.0 - a) + role.targetTone * a;
    const double targetChroma = role.softness != 1.0 ? 24.0 * role.softness : std::max(c, dark ? 22.0 : 24.0);
    // Blends from the present chroma to the target by a: chroma 4 with softness 0.25 (target 6)
    // and a = 0.4 gives 2.4 + 2.4 = 4.8.
    double chroma = c * (1.0 - a) + targetChroma * a;
    if (oled) {
        chroma = std::min(chroma, 1.5);
    }
    if (dark && inBand(tone)) {
        chroma = std::min(chroma, 24.0);
    }
    const double hue = dark ? hct.hue() : primaryHue;
    Argb result = hctColor(murkyHueFix(hue, tone), chroma, tone);
    if (!dark && role.pageRole) {
        // A very light tone may not be able to show the chroma asked for, so the page is darkened
        // in steps of 0.25 until it is at least as colourful as before. The floor of 84 ends the
        // loop.
        while (Hct::fromArgb(result).chroma() < c && tone > 84.0) {
            tone = std::max(84.0, tone - 0.25);
            result = hctColor(hue, chroma, tone);
        }
    }
    return result;
}

ColorScheme applySurfaceTint(ColorScheme s, const ColorAdjustment& adjustment, bool dark, bool oled)
{
    const double a = adjustment.surfaceTint / 5.0;
    // Depth 0 aims at tone 88; depth 5 would give 83.5 and is held at 84.
    const double pageTarget = std::clamp(88.0 + lightDepthShift(adjustment.surfaceDepth), 84.0, 92.0);
    const double surfaceTone = lstarFromArgb(s.surface);
    // The light roles below are spaced around b: surface tone 98 with a = 0.4 and target 88 gives
    // 58.8 + 35.2 = 94, so surfaceDim aims at 92 and surfaceContainerHighest at 88.
    const double b = dark ? surfaceTone : std::clamp(surfaceTone * (1.0 - a) + pageTarget * a, 84.0, 99.0);
    const double primaryHue = Hct::fromArgb(s.primary).hue();
    auto tint = [&](Argb& role, TintRole target) { role = tintSurfaceColor(role, target, a, primaryHue, dark, oled); };
    tint(s.surface, {pageTarget, 1.0, true, true});
    tint(s.surfaceDim, {b - 2.0, 1.0, true, false});
    tint(s.surfaceBright, {std::min(b + 9.0, 99.0), 0.2, false, false});
    tint(s.surfaceContainerLowest, {std::min(b + 10.0, 99.5), 0.1, true, false});
    tint(s.surfaceContainerLow, {std::min(b + 7.0, 99.0), 0.25, false, false});
    tint(s.surfaceContainer, {std::min(b + 5.0, 98.0), 0.4, false, false});
    tint(s.surfaceContainerHigh, {std::min(b + 3.0, 97.0), 0.5, false, false});
    tint(s.surfaceContainerHighest, {b - 6.0, 0.6, false, false});
    // Tinting leaves the requested tone of dark surfaces alone, so the contrast pass is for light
    // schemes, whose surfaces may have darkened.
    if (dark) {
        return s;
    }
    // Collected after the tinting, so that the foreground roles are measured against the final
    // surfaces.
    const QList<Argb> surfaces = {s.surface,
                                  s.surfaceDim,
                                  s.surfaceBright,
                                  s.surfaceContainerLowest,
                                  s.surfaceContainerLow,
                                  s.surfaceContainer,
                                  s.surfaceContainerHigh,
                                  s.surfaceContainerHighest};
    s.primary = ensureContrast(s.primary, surfaces, false, 3.0);
    s.secondary = ensureContrast(s.secondary, surfaces, false, 3.0);
    s.tertiary = ensureContrast(s.tertiary, surfaces, false, 3.0);
    s.onSurface = ensureContrast(s.onSurface, surfaces, false, 7.0);
    s.onSurfaceVariant = ensureContrast(s.onSurfaceVariant, surfaces, false, 4.5);
    // Copied again because the contrast step above may have changed primary.
    s.surfaceTint = s.primary;
    return s;
}

} // namespace

ColorScheme applyColorAdjustment(ColorScheme s, const ColorAdjustment& adjustment, bool dark, bool oled)
{
    if (adjustment.isZero()) {
        return s;
    }
    auto adjust = [&](Argb& role, Flags flags) { role = adjustSchemeColor(role, flags, adjustment, dark, oled); };
    const Flags plain{};
    // The accents are guarded in dark schemes only; the containers further down are guarded in
    // both.
    adjust(s.primary, {false, dark, false});
    adjust(s.secondary, {false, dark, false});
    for (Argb* role : {&s.tertiary, &s.primaryFixed, &s.primaryFixedDim, &s.secondaryFixed, &s.secondaryFixedDim,
                       &s.tertiaryFixed, &s.tertiaryFixedDim, &s.inversePrimary, &s.surfaceTint, &s.inverseSurface,
                       &s.outline}) {
        adjust(*role, plain);
    }
    for (Argb* role : {&s.primaryContainer, &s.secondaryContainer, &s.tertiaryContainer}) {
        adjust(*role, {false, true, false});
    }
    for (Argb* role : {&s.surface, &s.surfaceDim, &s.surfaceContainerLowest}) {
        if (oled) {
            *role = argb::kBlack;
        } else {
            adjust(*role, {true, true, false});
        }
    }
    adjust(s.surfaceBright, {true, true, oled});
    for (Argb* role : {&s.surfaceContainerLow, &s.surfaceContainer, &s.surfaceContainerHigh, &s.surfaceContainerHighest}) {
        adjust(*role, {true, true, true});
    }
    adjust(s.outlineVariant, {true, false, false});
    // Runs after the role adjustments because it blends from their shifted tones and chroma; the
    // roles set to black for OLED stay black in it.
    if (adjustment.surfaceTint > 0) {
        s = applySurfaceTint(s, adjustment, dark, oled);
    }
    return fixContainerContrast(s, dark);
}

ColorScheme buildStyledColorScheme(const ColorAdjustment& adjustment, bool darkBrightness, Argb seed,
                                   TarloColorStyle style, bool oled)
{
    // OLED implies dark, whatever brightness was passed.
    const bool dark = darkBrightness || oled;
    // The contrast fix is needed here too, because a zero adjustment returns the base untouched.
    const ColorScheme base = fixContainerContrast(baseSchemeOf(style, seed, dark, oled), dark);
    return applyColorAdjustment(base, adjustment, dark, oled);
}

} // namespace tarlo
