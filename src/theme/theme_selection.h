#pragma once

#include "features/settings/domain/settings_enums.h"

#include <QString>

#include <optional>

namespace tarlo {

enum class ThemeModeChoice { light, dark, system };

// What the root view decides from the appearance cells before it asks the
// theme cache: the mode, and for the window's brightness whether the theme
// is dark and OLED.
struct ThemeSelection {
    ThemeModeChoice mode = ThemeModeChoice::dark;
    bool dark = true;
    bool oled = false;
    bool operator==(const ThemeSelection&) const = default;
};

struct ThemeSelectionInputs {
    ThemeMode themeMode = ThemeMode::dark;
    QString autoThemeSource = QStringLiteral("device");
    std::optional<bool> effectiveDark;          // the schedule's decision, read only with the "schedule" source
    bool oledForAuto = false;
    bool platformDark = false;
};

ThemeSelection selectTheme(const ThemeSelectionInputs& inputs);
// 200 ms, or 250 ms for a styled theme that follows the album colour.
int themeAnimationMs(TarloColorStyle style, bool dynamicAlbumColor);
// A locale text of spaces only sets no locale.
std::optional<QString> appLocaleLanguage(const std::optional<QString>& text);

} // namespace tarlo
