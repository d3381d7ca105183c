/*
 * Works out sizes and wording for the desktop shell in plain functions that keep no state and can
 * be called in any order. The rail and bar functions add up heights from their arguments and the
 * theme's text sizes, and the gate function picks texts and enabled flags for the window mode.
 */
#include "routing/app_shell_desktop_workspace.h"

#include "theme/theme_object.h"

#include <algorithm>

namespace tarlo {
namespace {

// The theme's text styles give sizes but no line heights: the rules'
// factors apply.
constexpr double kLineFactor = 1.2;
constexpr double kTextLineFactor = 1.3;

// A style's line at a text scale.
double lineHeightOf(TextRole role, double textScale)
{
    return textRoleSize(role) * textScale * kTextLineFactor;
}

} // namespace

RailSidebarLayout railSidebarLayout(const RailSidebarInputs& in)
{
    const bool comfortable = in.style == NavbarStyle::comfortable;
    const bool icons = in.style == NavbarStyle::icons;
    // Destinations in large body (two larger when comfortable), sections in medium body.
    const double f = textRoleSize(TextRole::bodyLarge) + (comfortable ? 2 : 0);
    const double g = textRoleSize(TextRole::bodyMedium);
    // Only growth past the unscaled line, or past 24 if that is larger, is added: a size of 16 at
    // scale 1.5 gives 28.8 - 24 = 4.8, and scale 1 adds nothing.
    const double e = std::max(0.0, f * in.textScale * kLineFactor - std::max(f * kLineFactor, 24.0));
    const double o = std::max(0.0, g * in.textScale * kLineFactor - g * kLineFactor);
    RailSidebarLayout layout;
    layout.rowHeight = (comfortable ? 68 : in.style == NavbarStyle::compact ? 56 : 64) + e;
    layout.neededWithoutSections = in.destinations * layout.rowHeight;
    layout.sectionRowHeight = o + 44.5;
    layout.neededWithSections = in.sections * layout.sectionRowHeight + layout.neededWithoutSections + 6;
    layout.sectionsFit = in.height >= layout.neededWithSections + 4;
    layout.listSections = layout.sectionsFit && !icons && in.sectionsAllowed;
    const double needed = layout.listSections ? layout.neededWithSections : layout.neededWithoutSections;
    // The need follows the choice above. At scale 1, three compact destinations and two sections
    // need 168 + 89 + 6 = 263, so sections fit from 267 while scrolling lasts until 275. Below 267
    // the need drops to 168.
    layout.scrolls = in.scrollWhenShort && in.height < needed + 12;
    return layout;
}

double desktopPlayerBarHeight(const QSizeF& timeLabel, DesktopHeightClass heightClass, double textScale)
{
    const double w = timeLabel.width();
    const double h = timeLabel.height();
    if (heightClass == DesktopHeightClass::tall) {
        return std::max(116.0, 2 * h + 28 + 44 + 16);
    }
    double times = 2 * w;
    int rows = 0;
    // No extra row is counted up to a label width of 121 (16 + 242 + 120 = 378). A width of 130
    // gives 268 and one row, 190 gives 388 and two.
    if (16 + times + 120 > 378) {
        times += 8;
        rows = times > 378 ? 2 : 1;
    }
    const bool isShort = heightClass == DesktopHeightClass::short_;
    const double controls = rows * h + 28 + 1 + (isShort ? 36 : 44) + 8;
    // A medium body line and two small body lines.
    const double text = lineHeightOf(TextRole::bodyMedium, textScale) + 2 * lineHeightOf(TextRole::bodySmall, textScale) + 16;
    // The last value is a floor: regular controls without time rows come to 81 and yield to 100,
    // while two rows of height 16 make 113 and win.
    return std::max({controls, text, isShort ? 84.0 : 100.0});
}

WindowTransitionGateContent windowTransitionGateContent(DesktopWindowMode mode, bool desktopViewFits,
                                                        bool transitioning, bool requestPending)
{
    WindowTransitionGateContent content;
    const bool desktop = mode == DesktopWindowMode::desktop;
    if (desktop) {
        content.icon = QStringLiteral("picture_in_picture");
        content.title = QStringLiteral("This Window Is Too Small for Desktop View");
        content.text = desktopViewFits
            ? QStringLiteral("Desktop View needs at least 800 by 600 logical pixels.")
            : QStringLiteral("This display cannot fit Desktop View. Mini Player is available until Tarlo moves to "
                             "a larger display.");
        content.acceptLabel = QStringLiteral("Switch to Mini Player");
        content.declineLabel = QStringLiteral("Restore Desktop Size");
    } else {
        content.icon = QStringLiteral("desktop_windows");
        content.title = QStringLiteral("Return to Desktop View?");
        content.text = QStringLiteral("The window is now large enough for the full desktop interface.");
        content.acceptLabel = QStringLiteral("Return to Desktop View");
        content.declineLabel = QStringLiteral("Keep Mini Player");
    }
    content.showButtons = requestPending;
    // In desktop mode accepting leads to the Mini Player and needs no room check, while declining
    // restores the desktop size and so needs a display that fits it. In Mini Player mode the check
    // moves to accepting.
    content.acceptEnabled = !transitioning && (desktop || desktopViewFits);
    content.declineEnabled = !transitioning && (!desktop || desktopViewFits);
    // Escape must not decline where that would restore a size the display cannot fit.
    content.escapeDeclines = requestPending && !(desktop && !desktopViewFits);
    return content;
}

} // namespace tarlo
