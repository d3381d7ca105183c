#pragma once

#include "features/settings/domain/flat_areas.h"
#include "features/settings/domain/settings_enums.h"
#include "theme/color_adjustment.h"
#include "theme/color_scheme.h"
#include "theme/color_style_data.h"
#include "theme/theme_extensions.h"

#include <QString>

#include <array>
#include <optional>

namespace tarlo {

// One text style of the theme: the weight and letter spacing it sets over
// the platform's size and line height, and whether it uses tabular figures.
struct TarloTextStyle {
    int weight = 400;
    double letterSpacing = 0.0;
    bool tabularFigures = false;
    bool operator==(const TarloTextStyle&) const = default;
};

enum class TextRole {
    displayLarge, displayMedium, displaySmall,
    headlineLarge, headlineMedium, headlineSmall,
    titleLarge, titleMedium, titleSmall,
    bodyLarge, bodyMedium, bodySmall,
    labelLarge, labelMedium, labelSmall,
};
inline constexpr int kTextRoleCount = 15;

// A corner shape: a stadium, or one radius on every corner; bottomSquare for
// sheets whose lower corners stay square.
struct CornerShape {
    bool stadium = false;
    double radius = 0;
    bool bottomSquare = false;
    bool operator==(const CornerShape&) const = default;
};

// The settings of the standard controls that differ from the control set's
// defaults; what a control style reads besides the scheme.
struct TarloComponentStyle {
    CornerShape control;        // buttons, chips, indicators
    Argb borderColor = 0;       // outlined controls, outlineVariant
    Argb disabledBorderColor = 0;
    Argb accentFill = 0;        // white with white controls, else primary
    Argb onAccent = 0;
    Argb controlFill = 0;
    Argb onControlFill = 0;
    // The 1 px edge of filled controls: white controls in light themes only.
    std::optional<Argb> controlEdge;
    bool whiteControls = false;
    CornerShape card;
    Argb cardColor = 0;
    CornerShape popupMenu;
    CornerShape menu;
    CornerShape textField;
    CornerShape dialog;
    std::optional<Argb> dialogBackground;
    CornerShape floatingButton;
    std::optional<CornerShape> snackBar; // none: the control set's default
    CornerShape bottomSheet;
    std::optional<Argb> bottomSheetBackground;
    std::optional<Argb> navigationBarBackground;
    std::optional<Argb> appBarBackground;
    Argb pageBackground = 0;
    Argb shadowColor = argb::kBlack;
    bool operator==(const TarloComponentStyle&) const = default;
};

// A complete theme: the scheme, the four extensions, component settings and
// text styles. Pure data: equal inputs build equal themes.
struct TarloTheme {
    ColorScheme scheme;
    TarloTokens tokens;
    TarloShapeData shapes;
    TarloAccentColors accents;
    TarloColorStyleData styleData;
    TarloComponentStyle components;
    std::array<TarloTextStyle, kTextRoleCount> text{};
    QString fontFamily = QStringLiteral("Inter");

    const TarloTextStyle& textStyle(TextRole role) const { return text[static_cast<int>(role)]; }
    bool operator==(const TarloTheme&) const = default;
};

// What the theme builders take besides the seed.
struct ThemeInputs {
    ColorAdjustment adjustment;
    TarloCornerStyle corners = TarloCornerStyle::rounded;
    bool flat = false;
    FlatAreas flatAreas;
    TarloColorStyle style = TarloColorStyle::neutral;
};

// None gives opaque white.
Argb colorFromSeedValue(std::optional<qint64> value);

TarloTheme buildLightTheme(Argb seed, const ThemeInputs& inputs = {});
TarloTheme buildDarkTheme(Argb seed, const ThemeInputs& inputs = {});
TarloTheme buildOledDarkTheme(Argb seed, const ThemeInputs& inputs);
TarloTheme buildTarloTheme(const ColorScheme& scheme, Argb seed, const ThemeInputs& inputs, bool oled = false);

// The theme a step t (0..1) of the way from a to b: colours, radii and the
// four extensions blend; what cannot blend (flags, shapes' kinds, text
// styles) is b's. t 0 gives a's colours, t 1 gives b.
TarloTheme lerpTheme(const TarloTheme& a, const TarloTheme& b, double t);

} // namespace tarlo
