/*
 * Derives the parts of a theme that sit beside the scheme: corner radii, accents readable on the
 * surface, and tokens such as the error and success colours. Shapes, accents and tokens also blend
 * field by field towards another set, which gives a theme change its in-between values.
 */
#include "theme/theme_extensions.h"

#include "theme/color_recipes.h"

#include <algorithm>

namespace tarlo {

namespace {
// t is not clamped: a value outside 0 to 1 runs past a or b.
double mix(double a, double b, double t)
{
    return a + (b - a) * t;
}
} // namespace

TarloShapeData TarloShapeData::forStyle(TarloCornerStyle style)
{
    switch (style) {
    case TarloCornerStyle::rounded:
        // In field order: style, xs to xl, control, softWeight, squareWeight. The weights select
        // the formula in radiusFor().
        return {TarloCornerStyle::rounded, 4, 8, 12, 16, 20, 999, 0, 0};
    case TarloCornerStyle::soft:
        return {TarloCornerStyle::soft, 6, 12, 18, 24, 32, 14, 1, 0};
    case TarloCornerStyle::square:
        return {TarloCornerStyle::square, 2, 2, 4, 4, 6, 4, 0, 1};
    }
    return {};
}

double TarloShapeData::radiusFor(double x) const
{
    // The weights pick plain x, 1.5 times x, or a quarter of x held to 2..6, so 16 gives 16, 24 or
    // 4. Halfway from rounded to soft both weigh 0.5: 8 + 12 = 20.
    return (1.0 - softWeight - squareWeight) * x + 1.5 * x * softWeight + std::clamp(x / 4.0, 2.0, 6.0) * squareWeight;
}

TarloShapeData TarloShapeData::lerp(const TarloShapeData& other, double t) const
{
    // The style is a kind, not a number, so it flips at the halfway step.
    return TarloShapeData{t >= 0.5 ? other.cornerStyle : cornerStyle,
                          mix(xs, other.xs, t),
                          mix(sm, other.sm, t),
                          mix(md, other.md, t),
                          mix(lg, other.lg, t),
                          mix(xl, other.xl, t),
                          mix(control, other.control, t),
                          mix(softWeight, other.softWeight, t),
                          mix(squareWeight, other.squareWeight, t)};
}

Argb readableAccentFor(Argb accent, const ColorScheme& scheme)
{
    if (contrastRatioPlain(accent, scheme.surface) >= 3.0) {
        return accent;
    }
    if (contrastRatioPlain(scheme.primary, scheme.surface) >= 3.0) {
        return scheme.primary;
    }
    return scheme.onSurface;
}

TarloAccentColors TarloAccentColors::derive(Argb accent, const ColorScheme& scheme)
{
    const Argb readable = readableAccentFor(accent, scheme);
    // The wash comes from the readable accent, so it follows a fallback to primary or onSurface.
    return TarloAccentColors{accent, readable, argb::withOpacity(readable, 0.14)};
}

TarloAccentColors TarloAccentColors::lerp(const TarloAccentColors& other, double t) const
{
    return TarloAccentColors{argb::lerp(accent, other.accent, t), argb::lerp(readableAccent, other.readableAccent, t),
                             argb::lerp(readableAccentWash, other.readableAccentWash, t)};
}

TarloTokens TarloTokens::lerp(const TarloTokens& other, double t) const
{
    return TarloTokens{mix(panelElevation, other.panelElevation, t), mix(hoverOpacity, other.hoverOpacity, t),
                       argb::lerp(errorSurface, other.errorSurface, t),
                       argb::lerp(onErrorSurface, other.onErrorSurface, t),
                       argb::lerp(errorAccent, other.errorAccent, t), argb::lerp(success, other.success, t)};
}

TarloTokens buildTarloTokens(const ColorScheme& scheme, const std::optional<TarloColorStyleData>& style, bool oled)
{
    const TarloColorStyleData data = style.value_or(TarloColorStyleData::defaults(scheme.dark));
    // panelElevation and hoverOpacity are not set below and keep their defaults, 0.0 and 0.09.
    TarloTokens tokens;
    const Argb under = oled ? scheme.surfaceContainerHighest : scheme.surfaceContainerHigh;
    // Flattened onto the container, so the token is a finished colour rather than a tint.
    tokens.errorSurface = argb::composite(argb::withOpacity(scheme.error, 0.12), under);
    tokens.onErrorSurface = scheme.onSurface;
    tokens.errorAccent = scheme.error;
    tokens.success = data.successColor();
    return tokens;
}

} // namespace tarlo
