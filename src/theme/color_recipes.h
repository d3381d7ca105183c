#pragma once

#include "features/settings/domain/settings_enums.h"
#include "theme/color_scheme.h"

#include <QList>

#include <optional>

namespace tarlo {

// Hue helpers shared by the colour styles (degrees).
double normalizeHue(double x);
double hueDistance(double a, double b);
// The hue a fraction t of the way from a to b along the shorter arc; exactly
// opposite hues (180 apart) go the negative way round, so (0, 180, 0.5) is
// 270. t <= 0 gives a and t >= 1 gives b as they are; otherwise the result
// lies in [0, 360).
double lerpHue(double a, double b, double t);
bool isWarmHue(double x);
double murkyHueFix(double hue, double tone);
double roseShiftHue(double x);
double nightHue(double x);
double pastelLightNeutralHue(double x);

// Opaque colour of HCT(normalizeHue(hue), chroma, tone).
Argb hctColor(double hue, double chroma, double tone);
Argb recipeColor(double hue, double chroma, double tone);

// WCAG 2 contrast ratio of two colours as they are.
double contrastRatioPlain(Argb a, Argb b);
// The same after compositing a translucent foreground over the background
// (unless compositeForeground is false).
double contrastRatio(Argb foreground, Argb background, bool compositeForeground = true);
// The colour, or one with its hue and chroma at a tone stepped by 0.5 toward
// lighter or darker until it reaches the minimum against every other colour
// (or the tone reaches 0 or 100).
Argb ensureContrast(Argb color, const QList<Argb>& others, bool lighten, double minimum);

// The numbers of one colour style for one seed.
struct ColorRecipe {
    double primaryHue = 0;
    double primaryChroma = 0;
    double secondaryChroma = 0;
    double tertiaryHue = 0;
    double tertiaryChroma = 0;
    double neutralHue = 0;
    std::optional<double> darkNeutralHue;
    std::optional<double> lightNeutralHue;
    double darkNeutralChroma = 0;
    double lightNeutralChroma = 0;
    double darkContainerChroma = 0;
    double lightContainerChroma = 0;
    double variantHue = 0;
    double variantChroma = 0;
    double errorChroma = 0;
    std::optional<double> lightErrorChroma;
    double darkPrimaryTone = 0;
    double darkContainerTone = 0;
    double lightPrimaryTone = 0;
    double lightContainerTone = 0;

    ColorScheme lightScheme() const;
    ColorScheme darkScheme(bool oled) const;
    ColorScheme scheme(bool dark, bool oled = false) const { return dark ? darkScheme(oled) : lightScheme(); }
};

// lowChroma: the seed's chroma is below 8.
ColorRecipe pastelRecipe(const Hct& seed, bool lowChroma);
ColorRecipe immersiveRecipe(const Hct& seed, bool lowChroma);
ColorRecipe nightRecipe(const Hct& seed, bool lowChroma);

ColorScheme neutralScheme(Argb seed, bool dark, bool oled);
// The base scheme of a style before any container pass or adjustment.
ColorScheme baseSchemeOf(TarloColorStyle style, Argb seed, bool dark, bool oled);
// Keeps the primary and secondary containers apart from the surfaces.
ColorScheme fixContainerContrast(ColorScheme scheme, bool dark);

} // namespace tarlo
