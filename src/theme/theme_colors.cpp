#include "theme/theme_colors.h"

namespace tarlo {

QColor qcolorOf(Argb color)
{
    return QColor::fromRgba(color);
}

ThemeColors::ThemeColors(const TarloTheme& theme, QObject* parent)
    : QObject(parent)
    , theme_(theme)
{
}

QColor ThemeColors::navigationBar() const
{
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

// Tooltips: the inverse surface on light themes; on dark ones a raised dark
// surface, since a light bubble over a dark page glares.
QColor ThemeColors::tooltip() const
{
    return qcolorOf(theme_.scheme.dark ? theme_.scheme.surfaceContainerHighest : theme_.scheme.inverseSurface);
}

QColor ThemeColors::onTooltip() const
{
    return qcolorOf(theme_.scheme.dark ? theme_.scheme.onSurface : theme_.scheme.onInverseSurface);
}

} // namespace tarlo
