/*
 * Turns appearance and locale settings into plain values, with no state kept between calls.
 * selectTheme works in a fixed order: it picks the mode, then a provisional OLED flag, then the
 * darkness, which can still take the flag back.
 */
#include "theme/theme_selection.h"

namespace tarlo {

ThemeSelection selectTheme(const ThemeSelectionInputs& in)
{
    ThemeSelection selection;
    // A schedule that has not decided yet falls through to the stored mode.
    if (in.autoThemeSource == QLatin1String("schedule") && in.effectiveDark) {
        selection.mode = *in.effectiveDark ? ThemeModeChoice::dark : ThemeModeChoice::light;
    } else if (in.themeMode == ThemeMode::light) {
        selection.mode = ThemeModeChoice::light;
    } else if (in.themeMode == ThemeMode::system) {
        selection.mode = ThemeModeChoice::system;
    } else {
        selection.mode = ThemeModeChoice::dark; // dark and oled
    }
    // The OLED flag follows the stored mode alone, also when the schedule decides the mode.
    if (in.themeMode == ThemeMode::oled) {
        selection.oled = true;
    } else if (in.themeMode == ThemeMode::system) {
        selection.oled = in.oledForAuto;
    }
    switch (selection.mode) {
    case ThemeModeChoice::light:
        selection.dark = false;
        break;
    case ThemeModeChoice::dark:
        selection.dark = true;
        break;
    case ThemeModeChoice::system:
        selection.dark = in.platformDark;
        break;
    }
    // Stored oled while the schedule says light gives mode light and dark false, so the flag set
    // above is dropped here.
    if (!selection.dark) {
        selection.oled = false;
    }
    return selection;
}

int themeAnimationMs(TarloColorStyle style, bool dynamicAlbumColor)
{
    return style != TarloColorStyle::neutral && dynamicAlbumColor ? 250 : 200;
}

std::optional<QString> appLocaleLanguage(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return text->trimmed();
}

} // namespace tarlo
