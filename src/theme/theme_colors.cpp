/*
 * Turns a theme's packed colours into QColor for QML. Bar, sheet and dialog backgrounds that the
 * component style leaves unset fall back to a surface container role of the scheme.
 */
#include "theme/theme_colors.h"

namespace tarlo {

QColor qcolorOf(Argb color)
{
    // fromRgba keeps the alpha, which QColor's QRgb constructor would ignore.
    return QColor::fromRgba(color);
}

ThemeColors::ThemeColors(const TarloTheme& theme, QObject* parent)
    : QObject(parent)
    , theme_(theme)
{
}

QColor ThemeColors::navigationBar() const
{
    // Only an empty optional falls back; a set colour of 0 stays transparent.
    return qcolorOf(theme_.components.navigationBarBackground.value_or(theme_.scheme.surfaceContainer));
}

QColor ThemeColors::sheetBackground() const
{
    return qcolorOf(theme_.components.bottomSheetBackground.value_or(theme_.scheme.surfaceContainerLow));
}

QColor ThemeColors::dialogBackground() const
{
    return qcolorOf(theme_.components.dialogBackground.value_or(theme_.scheme.surfaceContainerHigh));
}

// Tooltips stand out from the page in every theme: the inverse surface.
QColor ThemeColors::tooltip() const
{
    return qcolorOf(theme_.scheme.inverseSurface);
}

QColor ThemeColors::onTooltip() const
{
    return qcolorOf(theme_.scheme.onInverseSurface);
}

} // namespace tarlo
