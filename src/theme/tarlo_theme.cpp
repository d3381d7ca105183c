/*
 * Assembles a complete theme from a colour scheme, a seed and the user's style inputs, and blends
 * two themes for a transition. The light, dark and OLED builders each make a scheme and hand it to
 * buildTarloTheme, which derives shapes, style data, tokens, accents and finally the component
 * styles, each step reading results of earlier ones. lerpTheme works on finished themes and takes
 * whatever it does not blend from the target.
 */
#include "theme/tarlo_theme.h"

#include "theme/color_recipes.h"

namespace tarlo {

Argb colorFromSeedValue(std::optional<qint64> value)
{
    // No stored seed means white. The cast keeps the low 32 bits, so a value saved as a signed or
    // wider number still gives its ARGB pattern.
    return value ? Argb(quint32(*value)) : argb::kWhite;
}

namespace {

// Three sizes per row, one row per group; the position in the array is the text role, so entries
// must not be reordered.
constexpr std::array<TarloTextStyle, kTextRoleCount> kTextStyles = {{
    {700, -1.2, false}, {700, -0.9, false}, {700, -0.6, false}, // display
    {700, -0.5, false}, {700, -0.4, false}, {600, -0.3, false}, // headline
    {600, -0.2, false}, {600, 0.0, false},  {600, 0.0, false},  // title
    {400, 0.0, false},  {400, 0.0, false},  {400, 0.1, true},   // body
    {600, 0.1, false},  {500, 0.2, true},   {500, 0.3, true},   // label
}};

CornerShape rounded(double radius)
{
    return CornerShape{false, radius, false};
}

} // namespace

TarloTheme buildTarloTheme(const ColorScheme& schemeIn, Argb seed, const ThemeInputs& in, bool oled)
{
    TarloTheme theme;
    theme.scheme = schemeIn;
    // Flat mode alone is not enough: the surfaces area must be flat too before shadows are made
    // transparent.
    const bool flatShadows = in.flat && in.flatAreas.surfaces;
    if (flatShadows) {
        theme.scheme.shadow = 0x00000000u;
    }
    // Refers to the theme's own copy, not schemeIn, so the tokens, accents and components below
    // see the cleared shadow.
    const ColorScheme& scheme = theme.scheme;
    const bool roundedStyle = in.corners == TarloCornerStyle::rounded;

    theme.shapes = TarloShapeData::forStyle(in.corners);
    theme.styleData = TarloColorStyleData{in.style,  in.adjustment, in.adjustment.controlColor,
                                          scheme.dark, in.flat,     in.flatAreas,
                                          oled,     Hct::fromArgb(scheme.primary).hue()};
    // Needs styleData, which in turn needs the scheme; keep this order.
    theme.tokens = buildTarloTokens(scheme, theme.styleData, oled);
    // The neutral style derives its accents from the seed itself, the other styles from the
    // scheme's primary.
    const Argb accent = in.style == TarloColorStyle::neutral ? seed : scheme.primary;
    theme.accents = TarloAccentColors::derive(accent, scheme);

    const TarloShapeData& shapes = theme.shapes;
    const TarloColorStyleData& data = theme.styleData;
    TarloComponentStyle& c = theme.components;
    // A stadium shape carries no radius of its own, so 0 is passed; otherwise the style's control
    // radius applies.
    c.control = shapes.controlIsStadium() ? CornerShape{true, 0, false} : rounded(shapes.control);
    c.borderColor = scheme.outlineVariant;
    c.disabledBorderColor = argb::withOpacity(scheme.onSurface, 0.12);
    c.whiteControls = data.controlColor == TarloControlColor::white;
    c.accentFill = c.whiteControls ? argb::kWhite : scheme.primary;
    c.onAccent = data.onAccent(scheme);
    c.controlFill = data.controlFill(scheme);
    c.onControlFill = data.onControlFill(scheme);
    c.controlEdge = data.whiteControlEdge();
    c.card = rounded(shapes.md);
    c.cardColor = scheme.surfaceContainerLow;
    c.popupMenu = rounded(shapes.md);
    c.menu = roundedStyle ? rounded(4) : rounded(shapes.md);
    c.textField = rounded(shapes.md);
    c.dialog = roundedStyle ? rounded(28) : rounded(shapes.xl);
    // These four backgrounds are set for OLED only; other themes keep the defaults of
    // TarloComponentStyle. Bars turn pure black, while dialogs and sheets take a container colour
    // that can stand out from the black page.
    if (oled) {
        c.dialogBackground = scheme.surfaceContainer;
        c.bottomSheetBackground = scheme.surfaceContainer;
        c.navigationBarBackground = argb::kBlack;
        c.appBarBackground = argb::kBlack;
    }
    c.floatingButton = roundedStyle ? CornerShape{true, 0, false} : rounded(shapes.lg);
    if (!roundedStyle) {
        c.snackBar = rounded(shapes.sm);
    }
    // The one shape built here with the last flag set.
    c.bottomSheet = CornerShape{false, roundedStyle ? 28.0 : shapes.xl, true};
    c.pageBackground = oled ? argb::kBlack : scheme.surface;
    c.shadowColor = flatShadows ? 0x00000000u : scheme.shadow;
    theme.text = kTextStyles;
    return theme;
}

TarloTheme lerpTheme(const TarloTheme& a, const TarloTheme& b, double t)
{
    // Returns the target itself, so the end of a transition carries no rounding from the blend.
    if (t >= 1.0) {
        return b;
    }
    // Starting from b means that fields not blended below, such as text styles, component corner
    // shapes, whiteControls and the dialog and bar backgrounds, switch to the target at once, even
    // at t = 0. A new component colour that should fade needs its own line here.
    TarloTheme out = b;
    for (std::size_t i = 0; i < kColorRoleCount; ++i) {
        // The casts let colorRole, used above to write, also fetch roles from the const inputs;
        // here the results are only read.
        colorRole(out.scheme, i) = argb::lerp(colorRole(const_cast<ColorScheme&>(a.scheme), i),
                                              colorRole(const_cast<ColorScheme&>(b.scheme), i), t);
    }
    out.tokens = a.tokens.lerp(b.tokens, t);
    out.shapes = a.shapes.lerp(b.shapes, t);
    out.accents = a.accents.lerp(b.accents, t);
    out.styleData = a.styleData.lerp(b.styleData, t);
    TarloComponentStyle& c = out.components;
    const TarloComponentStyle& from = a.components;
    const TarloComponentStyle& to = b.components;
    const auto blend = [t](Argb x, Argb y) { return argb::lerp(x, y, t); };
    c.borderColor = blend(from.borderColor, to.borderColor);
    c.disabledBorderColor = blend(from.disabledBorderColor, to.disabledBorderColor);
    c.accentFill = blend(from.accentFill, to.accentFill);
    c.onAccent = blend(from.onAccent, to.onAccent);
    c.controlFill = blend(from.controlFill, to.controlFill);
    c.onControlFill = blend(from.onControlFill, to.onControlFill);
    c.cardColor = blend(from.cardColor, to.cardColor);
    c.pageBackground = blend(from.pageBackground, to.pageBackground);
    c.shadowColor = blend(from.shadowColor, to.shadowColor);
    return out;
}

TarloTheme buildLightTheme(Argb seed, const ThemeInputs& inputs)
{
    const ColorScheme scheme = buildStyledColorScheme(inputs.adjustment, false, seed, inputs.style);
    return buildTarloTheme(scheme, seed, inputs);
}

TarloTheme buildDarkTheme(Argb seed, const ThemeInputs& inputs)
{
    const ColorScheme scheme = buildStyledColorScheme(inputs.adjustment, true, seed, inputs.style);
    return buildTarloTheme(scheme, seed, inputs);
}

TarloTheme buildOledDarkTheme(Argb seed, const ThemeInputs& inputs)
{
    const ColorScheme scheme = buildStyledColorScheme(inputs.adjustment, true, seed, inputs.style, true);
    // OLED is requested twice, once for the scheme's colours and once for the black page and bars;
    // passing only one would mix the two looks.
    return buildTarloTheme(scheme, seed, inputs, true);
}

} // namespace tarlo
