/*
 * Derives the interface's form from the window size, the insets and the desktop flag, by functions
 * that share no state. Width and height thresholds give the layout classes and the shell mode, the
 * AdaptiveContext constructor combines them into one value, and fromContext and shellLayoutFor
 * read that value to give the allowed inputs and the concrete sizes. Lower bounds are inclusive,
 * so a width of exactly 600 is already tabletMedium.
 */
#include "routing/adaptive_context.h"

#include "utils/value_hash.h"

#include <algorithm>
#include <stdexcept>

namespace tarlo {

// Equal contexts must hash alike. A field added to the struct joins the defaulted operator== by
// itself, but this list only by hand.
std::size_t AdaptiveContext::hash() const
{
    return combinedHash(isDesktop, isDesktopInput, desktopLayoutClass, layoutClass, shellMode, isPhone,
                        isDesktopWorkspace, usesRail, isCompactWideLandscape, usesSideNavigation, isShortHeight);
}

std::size_t AdaptiveInputPolicy::hash() const
{
    return combinedHash(keyboardNavigation, escapeDismisses, usesHoverActions, usesPointerMenus, keyboardShortcuts);
}

AdaptiveLayoutClass adaptiveLayoutClassFor(double width)
{
    if (width >= 840) {
        return AdaptiveLayoutClass::tabletExpanded;
    }
    return width >= 600 ? AdaptiveLayoutClass::tabletMedium : AdaptiveLayoutClass::phoneCompact;
}

DesktopLayoutClass desktopLayoutClassFor(double width)
{
    if (width >= 1600) {
        return DesktopLayoutClass::ultraWideDesktop;
    }
    return width >= 1008 ? DesktopLayoutClass::standardDesktop : DesktopLayoutClass::compactDesktop;
}

DesktopHeightClass desktopHeightClassFor(double height)
{
    if (height >= 960) {
        return DesktopHeightClass::tall;
    }
    return height >= 760 ? DesktopHeightClass::regular : DesktopHeightClass::short_;
}

AdaptiveShellMode adaptiveShellModeFor(bool isDesktop, bool mediumSidebar, const QMarginsF& insets, const QSizeF& size)
{
    if (isDesktop) {
        return AdaptiveShellMode::standardRail;
    }
    const double w = size.width();
    const double h = size.height();
    const double shortest = std::min(std::abs(w), std::abs(h));
    if (shortest < 600) {
        if (w > h) {
            // Landscape needs 480 of height inside the top and bottom insets to avoid the compact
            // form: 900 x 500 without insets leaves 456 after the 44 and gets standardRail, while
            // 800 x 400 leaves 356 and gets compactWideLandscape.
            if (h - (insets.top() + insets.bottom()) - 44 >= 436) {
                return w >= 840 ? AdaptiveShellMode::standardRail : AdaptiveShellMode::phoneBottomNav;
            }
            return w >= 600 ? AdaptiveShellMode::compactWideLandscape : AdaptiveShellMode::phoneBottomNav;
        }
        // Portrait and square windows come here; the side strip needs an inset of 48 on one side
        // and 464 of height between the insets.
        const bool sideInset = std::max(insets.left(), insets.right()) >= 48;
        return sideInset && h - insets.top() - insets.bottom() >= 464 ? AdaptiveShellMode::sideStripNav
                                                                        : AdaptiveShellMode::phoneBottomNav;
    }
    return adaptiveLayoutClassFor(w) == AdaptiveLayoutClass::tabletExpanded || mediumSidebar
        ? AdaptiveShellMode::standardRail
        : AdaptiveShellMode::phoneBottomNav;
}

// Members are initialised in declaration order, and the later ones read shellMode, usesRail and
// isCompactWideLandscape, so these must stay declared before their readers. On desktop usesRail
// stays false although shellMode is standardRail.
AdaptiveContext::AdaptiveContext(bool desktop, const QMarginsF& insets, const QSizeF& size, bool mediumSidebar)
    : isDesktop(desktop)
    , isDesktopInput(desktop)
    , desktopLayoutClass(desktopLayoutClassFor(size.width()))
    , layoutClass(adaptiveLayoutClassFor(size.width()))
    , shellMode(adaptiveShellModeFor(desktop, mediumSidebar, insets, size))
    , isPhone(!desktop && std::min(std::abs(size.width()), std::abs(size.height())) < 600)
    , isDesktopWorkspace(desktop)
    , usesRail(!desktop && shellMode == AdaptiveShellMode::standardRail)
    , isCompactWideLandscape(!desktop && shellMode == AdaptiveShellMode::compactWideLandscape)
    , usesSideNavigation(usesRail || isCompactWideLandscape)
    , isShortHeight(!desktop && size.height() < 600)
{
}

AdaptiveContext resolveAdaptiveContext(const std::optional<QSizeF>& windowSize, const QMarginsF& insets)
{
    if (!windowSize) {
        throw std::logic_error("resolveAdaptiveContextFor requires MediaQuery when AdaptiveContextScope is unavailable.");
    }
    return AdaptiveContext(windowSize->width() >= 1200, insets, *windowSize);
}

AdaptiveInputPolicy AdaptiveInputPolicy::fromContext(const AdaptiveContext& context)
{
    // layoutClass goes by width and isPhone by the shorter side, so an 800 x 400 window without
    // desktop gets keyboard navigation and escape but no hover actions, pointer menus or
    // shortcuts.
    const bool keyboard = context.isDesktop || context.layoutClass != AdaptiveLayoutClass::phoneCompact;
    const bool pointer = context.isDesktop || !context.isPhone;
    return AdaptiveInputPolicy{keyboard, keyboard, pointer, pointer, pointer};
}

NavbarStyle navbarStyleOf(const QString& stored)
{
    if (stored == QLatin1String("comfortable")) {
        return NavbarStyle::comfortable;
    }
    return stored == QLatin1String("icons") ? NavbarStyle::icons : NavbarStyle::compact;
}

ShellLayout shellLayoutFor(const AdaptiveContext& context, const ShellLayoutInputs& in)
{
    ShellLayout layout;
    const bool d = context.isDesktop;
    const double w = in.size.width();
    const double h = in.size.height();
    const bool railOnTablet = context.usesRail && !context.isPhone;
    layout.navbarStyle = d || railOnTablet ? navbarStyleOf(in.navbarStyle) : NavbarStyle::comfortable;
    // A desktop window narrower than 1008 has no room for labels beside the content, so icons
    // override the setting.
    if (d && context.desktopLayoutClass == DesktopLayoutClass::compactDesktop) {
        layout.navbarStyle = NavbarStyle::icons;
    }
    layout.autohide = d && in.navbarAutohide;
    layout.sidebarWidth = layout.navbarStyle == NavbarStyle::compact ? 220
        : layout.navbarStyle == NavbarStyle::icons                   ? 64
                                                                      : 260;
    const double available = std::max(0.0, w - in.safeInsets.left() - in.safeInsets.right());
    const double sideAllowance =
        std::clamp(std::clamp(std::max(in.safeInsets.left(), in.safeInsets.right()), 0.0, 48.0) * 0.3, 0.0, 12.0);
    if (context.isCompactWideLandscape) {
        // For a width of 800 with an inset of 48 on one side, available is 752 and the allowance
        // 14.4 capped to 12: (50.1 + 12) * 1.3 is 80.8, held to 75.4.
        layout.railWidth = std::clamp((available / 18 * 1.2 + sideAllowance) * 1.3, 57.2, 75.4);
    } else if (context.isPhone) {
        layout.railWidth = std::clamp(0.22 * w, 188.0, 236.0);
    } else {
        layout.railWidth = layout.sidebarWidth;
    }
    layout.showLibrarySections = (d || context.usesRail) && w >= 840 && !context.isPhone;
    layout.sectionsFit = !context.isPhone && !context.isCompactWideLandscape;
    layout.wide = w >= 960;
    layout.miniStripHeight =
        context.isCompactWideLandscape ? 64 + in.systemInsets.bottom() : std::clamp(h * 0.18, 80.0, 140.0);
    layout.sectionNavigation = layout.showLibrarySections && layout.navbarStyle != NavbarStyle::icons
        && !(d ? layout.autohide : context.isCompactWideLandscape);
    const bool fitsDesktop = w >= 800 && h >= 600;
    // The gate shows when mode and window size disagree: mini mode at 800 x 600 or more, or full
    // mode with either side below that.
    layout.showTransitionGate = d && (in.miniMode ? fitsDesktop : !fitsDesktop);
    layout.miniUndersized = in.miniMode && (w < 560 || h < 360);
    return layout;
}

} // namespace tarlo
