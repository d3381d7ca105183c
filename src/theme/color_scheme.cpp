/*
 * Gives access to scheme roles by position and generates a whole scheme from one seed colour. The
 * seed is split into hue, chroma and tone, from which six tonal palettes are set up, and each role
 * is then read from a palette at a tone that depends on brightness. Tonal spot uses fixed chromas
 * and container tones; fidelity derives them from the seed, so it needs the helpers that avoid
 * disliked hues, find a tone able to carry the chroma and search for readable text.
 */
#include "theme/color_scheme.h"

#include "theme/color_recipes.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

Argb& colorRole(ColorScheme& scheme, std::size_t index)
{
    // The role list expands to one comparison per role, with i counting up, so positions match
    // kColorRoleNames. An index past the end yields primary, and a write through that reference
    // changes primary.
    std::size_t i = 0;
#define TARLO_ROLE_AT(name)                                                                                            \
    if (i++ == index) {                                                                                                \
        return scheme.name;                                                                                            \
    }
    TARLO_COLOR_ROLES(TARLO_ROLE_AT)
#undef TARLO_ROLE_AT
    return scheme.primary;
}

Argb colorRole(const ColorScheme& scheme, std::size_t index)
{
    // The cast selects the overload above; without it this function would call itself without end.
    // Nothing is written, and the role is returned by value.
    return colorRole(const_cast<ColorScheme&>(scheme), index);
}

namespace {

// Hues of 90..111 at chroma above 16 and tone below 65 read as bile or mud;
// such a colour is lifted to tone 70 (the dislike rule of dynamic colour).
Hct fixIfDisliked(const Hct& hct)
{
    // The limits apply to rounded values: a hue of 89.6 counts as 90, and a tone of 64.5 rounds to
    // 65 and is left alone.
    const double hue = std::round(hct.hue());
    const bool disliked = hue >= 90.0 && hue <= 111.0 && std::round(hct.chroma()) > 16.0 && std::round(hct.tone()) < 65.0;
    return disliked ? Hct::from(hct.hue(), hct.chroma(), 70.0) : hct;
}

// The tone of a palette that reaches a contrast of 4.5 against the given
// background, searched from the preferred tone away from the background.
double onTone(const TonalPalette& palette, double backgroundTone, double preferred)
{
    const Argb background = palette.tone(backgroundTone);
    // The direction is fixed once, so preferred must lie on the side of the background where the
    // text belongs.
    const bool lighten = preferred > backgroundTone;
    double tone = preferred;
    // 200 steps of 0.5 cover the whole tone range. Text preferred at 90 on a container of tone 49
    // has a contrast of about 3.6 and climbs to about 99; at 0 or 100 the search ends even if 4.5
    // is not reached.
    for (int i = 0; i < 200; ++i) {
        if (contrastRatioPlain(palette.tone(tone), background) >= 4.5 || tone <= 0 || tone >= 100) {
            break;
        }
        tone = std::clamp(tone + (lighten ? 0.5 : -0.5), 0.0, 100.0);
    }
    return tone;
}

// The tone nearest `tone` (walking up, or down with `byDecreasingTone`) at
// which the palette reaches its chroma, stopping where chroma peaks: the
// fidelity secondary container keeps its standard tone unless that tone
// cannot carry the colour.
double toneForChroma(double hue, double chroma, double tone, bool byDecreasingTone)
{
    double answer = tone;
    Hct closest = Hct::from(hue, chroma, tone);
    if (closest.chroma() >= chroma) {
        return answer;
    }
    double peak = closest.chroma();
    while (closest.chroma() < chroma) {
        answer += byDecreasingTone ? -1.0 : 1.0;
        // Walking off the scale returns its end, 0 or 100.
        if (answer < 0.0 || answer > 100.0) {
            return std::clamp(answer, 0.0, 100.0);
        }
        const Hct candidate = Hct::from(hue, chroma, answer);
        // A drop below the peak means that further steps only lose chroma, so the walk ends one
        // tone past the peak; within 0.4 of the target counts as reached.
        if (peak > candidate.chroma() || std::abs(candidate.chroma() - chroma) < 0.4) {
            break;
        }
        if (std::abs(candidate.chroma() - chroma) < std::abs(closest.chroma() - chroma)) {
            closest = candidate;
        }
        peak = std::max(peak, candidate.chroma());
    }
    return answer;
}

struct Palettes {
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

} // namespace

ColorScheme schemeFromSeed(Argb seed, bool dark, SchemeVariant variant)
{
    const Hct source = Hct::fromArgb(seed);
    Palettes p;
    if (variant == SchemeVariant::tonalSpot) {
        // Only the seed's hue is used here, so pale and vivid seeds of one hue give the same
        // scheme.
        p.primary = {source.hue(), 36.0};
        p.secondary = {source.hue(), 16.0};
        p.tertiary = {normalizeHue(source.hue() + 60.0), 24.0};
        p.neutral = {source.hue(), 6.0};
        p.neutralVariant = {source.hue(), 8.0};
    } else {
        p.primary = {source.hue(), source.chroma()};
        // Halves the chroma up to 64 and subtracts 32 beyond it: 48 gives 24, 80 gives 48. Both
        // terms are equal at 64, so there is no jump.
        p.secondary = {source.hue(), std::max(source.chroma() - 32.0, source.chroma() * 0.5)};
        // The palette takes the chroma this colour really reaches at its tone, which can be less
        // than the seed's.
        const Hct tertiary = fixIfDisliked(Hct::from(normalizeHue(source.hue() + 60.0), source.chroma(), source.tone()));
        p.tertiary = {tertiary.hue(), tertiary.chroma()};
        p.neutral = {source.hue(), source.chroma() / 8.0};
        p.neutralVariant = {source.hue(), source.chroma() / 8.0 + 4.0};
    }
    p.error = {25.0, 84.0};

    // Container tones: fixed steps for tonal spot; fidelity keeps the seed's
    // tone for the primary and tertiary containers.
    double primaryContainerTone = dark ? 30.0 : 90.0;
    double secondaryContainerTone = dark ? 30.0 : 90.0;
    double tertiaryContainerTone = dark ? 30.0 : 90.0;
    if (variant == SchemeVariant::fidelity) {
        // A seed of hue 100, chroma 40 and tone 50 is disliked, so its container moves to tone 70;
        // others keep the seed's tone.
        primaryContainerTone = fixIfDisliked(Hct::from(p.primary.hue, p.primary.chroma, source.tone())).tone();
        // The search heads for the middle tones, up from 30 in dark and down from 90 in light, as
        // very dark or very light tones hold less chroma.
        secondaryContainerTone = toneForChroma(p.secondary.hue, p.secondary.chroma, secondaryContainerTone, !dark);
        tertiaryContainerTone = fixIfDisliked(Hct::from(p.tertiary.hue, p.tertiary.chroma, source.tone())).tone();
    }
    auto onContainer = [&](const TonalPalette& palette, double containerTone) {
        if (variant == SchemeVariant::tonalSpot) {
            return palette.tone(dark ? 90.0 : 10.0);
        }
        // Choosing 90 below tone 50 and 10 otherwise puts the preferred tone on the far side of
        // the container, which onTone relies on.
        return palette.tone(onTone(palette, containerTone, containerTone < 50.0 ? 90.0 : 10.0));
    };

    ColorScheme s;
    s.dark = dark;
    s.primary = p.primary.tone(dark ? 80 : 40);
    s.onPrimary = p.primary.tone(dark ? 20 : 100);
    s.primaryContainer = p.primary.tone(primaryContainerTone);
    s.onPrimaryContainer = onContainer(p.primary, primaryContainerTone);
    // The fixed roles use the same tones in both brightnesses, unlike the containers.
    s.primaryFixed = p.primary.tone(90);
    s.primaryFixedDim = p.primary.tone(80);
    s.onPrimaryFixed = p.primary.tone(10);
    s.onPrimaryFixedVariant = p.primary.tone(30);
    s.secondary = p.secondary.tone(dark ? 80 : 40);
    s.onSecondary = p.secondary.tone(dark ? 20 : 100);
    s.secondaryContainer = p.secondary.tone(secondaryContainerTone);
    s.onSecondaryContainer = onContainer(p.secondary, secondaryContainerTone);
    s.secondaryFixed = p.secondary.tone(90);
    s.secondaryFixedDim = p.secondary.tone(80);
    s.onSecondaryFixed = p.secondary.tone(10);
    s.onSecondaryFixedVariant = p.secondary.tone(30);
    s.tertiary = p.tertiary.tone(dark ? 80 : 40);
    s.onTertiary = p.tertiary.tone(dark ? 20 : 100);
    s.tertiaryContainer = p.tertiary.tone(tertiaryContainerTone);
    s.onTertiaryContainer = onContainer(p.tertiary, tertiaryContainerTone);
    s.tertiaryFixed = p.tertiary.tone(90);
    s.tertiaryFixedDim = p.tertiary.tone(80);
    s.onTertiaryFixed = p.tertiary.tone(10);
    s.onTertiaryFixedVariant = p.tertiary.tone(30);
    s.error = p.error.tone(dark ? 80 : 40);
    s.onError = p.error.tone(dark ? 20 : 100);
    s.errorContainer = p.error.tone(dark ? 30 : 90);
    s.onErrorContainer = p.error.tone(dark ? 90 : 10);
    s.surface = p.neutral.tone(dark ? 6 : 98);
    s.onSurface = p.neutral.tone(dark ? 90 : 10);
    s.surfaceDim = p.neutral.tone(dark ? 6 : 87);
    s.surfaceBright = p.neutral.tone(dark ? 24 : 98);
    // Container levels run from 100 down to 90 in light and from 4 up to 22 in dark, so a higher
    // level always moves away from the lowest one.
    s.surfaceContainerLowest = p.neutral.tone(dark ? 4 : 100);
    s.surfaceContainerLow = p.neutral.tone(dark ? 10 : 96);
    s.surfaceContainer = p.neutral.tone(dark ? 12 : 94);
    s.surfaceContainerHigh = p.neutral.tone(dark ? 17 : 92);
    s.surfaceContainerHighest = p.neutral.tone(dark ? 22 : 90);
    s.onSurfaceVariant = p.neutralVariant.tone(dark ? 80 : 30);
    s.outline = p.neutralVariant.tone(dark ? 60 : 50);
    s.outlineVariant = p.neutralVariant.tone(dark ? 30 : 80);
    s.shadow = argb::kBlack;
    s.scrim = argb::kBlack;
    s.inverseSurface = p.neutral.tone(dark ? 90 : 20);
    s.onInverseSurface = p.neutral.tone(dark ? 20 : 95);
    s.inversePrimary = p.primary.tone(dark ? 40 : 80);
    // Copies primary, so it has to come after primary is set.
    s.surfaceTint = s.primary;
    return s;
}

} // namespace tarlo
