/*
 * Checks how a theme mode, a source text, an optional schedule answer and two platform flags
 * combine into one choice with its dark and OLED flags. It also covers the length of the theme
 * animation and the cleaning of a locale text. All calls are plain functions of their arguments,
 * so the cases share no state.
 */
#include <gtest/gtest.h>

#include "theme/theme_selection.h"

namespace tarlo {
namespace {

TEST(ThemeSelection, ModeTextScheduleAndPlatform)
{
    struct Case {
        const char* name;
        ThemeSelectionInputs in;
        ThemeSelection expected;
    };
    using M = ThemeModeChoice;
    // Of the two last inputs the final one says whether the system is dark. OLED holds only
    // together with dark: the light schedule case drops it although the mode is oled.
    const Case cases[] = {
        {"light", {ThemeMode::light}, {M::light, false, false}},
        {"dark", {ThemeMode::dark}, {M::dark, true, false}},
        {"oled", {ThemeMode::oled}, {M::dark, true, true}},
        {"unknownIsDark", {parseThemeMode(QStringLiteral("sepia"))}, {M::dark, true, false}},
        {"systemDarkOled", {ThemeMode::system, QStringLiteral("device"), std::nullopt, true, true},
         {M::system, true, true}},
        {"systemLightNoOled", {ThemeMode::system, QStringLiteral("device"), std::nullopt, true, false},
         {M::system, false, false}},
        {"scheduleDecides", {ThemeMode::light, QStringLiteral("schedule"), true, false, false},
         {M::dark, true, false}},
        {"scheduleUnknownFallsBack", {ThemeMode::light, QStringLiteral("schedule"), std::nullopt, false, true},
         {M::light, false, false}},
        {"scheduleKeepsOledText", {ThemeMode::oled, QStringLiteral("schedule"), true, false, false},
         {M::dark, true, true}},
        {"scheduleLightDropsOled", {ThemeMode::oled, QStringLiteral("schedule"), false, false, false},
         {M::light, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selectTheme(c.in), c.expected) << c.name;
    }
}

// Only pastel with the flag on takes 250 ms. A blank locale counts as none, and a real one is
// trimmed.
TEST(ThemeSelection, AnimationAndLocale)
{
    EXPECT_EQ(themeAnimationMs(TarloColorStyle::neutral, true), 200);
    EXPECT_EQ(themeAnimationMs(TarloColorStyle::pastel, true), 250);
    EXPECT_EQ(themeAnimationMs(TarloColorStyle::pastel, false), 200);
    EXPECT_FALSE(appLocaleLanguage(QStringLiteral("   ")));
    EXPECT_FALSE(appLocaleLanguage(std::nullopt));
    EXPECT_EQ(appLocaleLanguage(QStringLiteral(" en ")), QStringLiteral("en"));
}

} // namespace
} // namespace tarlo
