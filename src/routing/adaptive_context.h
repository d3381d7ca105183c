#pragma once

#include <QMarginsF>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <optional>

namespace tarlo {

namespace AdaptiveEnums {
Q_NAMESPACE
enum class AdaptiveLayoutClass { phoneCompact, tabletMedium, tabletExpanded };
Q_ENUM_NS(AdaptiveLayoutClass)
enum class DesktopLayoutClass { compactDesktop, standardDesktop, ultraWideDesktop };
Q_ENUM_NS(DesktopLayoutClass)
enum class DesktopHeightClass { short_, regular, tall };
Q_ENUM_NS(DesktopHeightClass)
enum class AdaptiveShellMode { phoneBottomNav, sideStripNav, standardRail, compactWideLandscape };
Q_ENUM_NS(AdaptiveShellMode)
// How the navbar shows its entries; stored as the member's name.
enum class NavbarStyle { comfortable, compact, icons };
Q_ENUM_NS(NavbarStyle)
} // namespace AdaptiveEnums

using AdaptiveEnums::AdaptiveLayoutClass;
using AdaptiveEnums::AdaptiveShellMode;
using AdaptiveEnums::DesktopHeightClass;
using AdaptiveEnums::DesktopLayoutClass;
using AdaptiveEnums::NavbarStyle;

// The stored navbar style; compact for a word it does not name.
NavbarStyle navbarStyleOf(const QString& stored);

AdaptiveLayoutClass adaptiveLayoutClassFor(double width);
DesktopLayoutClass desktopLayoutClassFor(double width);
DesktopHeightClass desktopHeightClassFor(double height);
AdaptiveShellMode adaptiveShellModeFor(bool isDesktop, bool mediumSidebar, const QMarginsF& insets, const QSizeF& size);

// The form of the application for one window: computed once per layout pass
// and read by every screen, so a breakpoint holds everywhere.
struct AdaptiveContext {
    bool isDesktop = false;
    bool isDesktopInput = false;
    DesktopLayoutClass desktopLayoutClass = DesktopLayoutClass::compactDesktop;
    AdaptiveLayoutClass layoutClass = AdaptiveLayoutClass::phoneCompact;
    AdaptiveShellMode shellMode = AdaptiveShellMode::phoneBottomNav;
    bool isPhone = false;
    bool isDesktopWorkspace = false;
    bool usesRail = false;
    bool isCompactWideLandscape = false;
    bool usesSideNavigation = false;
    bool isShortHeight = false;

    AdaptiveContext() = default;
    AdaptiveContext(bool desktop, const QMarginsF& insets, const QSizeF& size, bool mediumSidebar = false);
    bool operator==(const AdaptiveContext&) const = default;
    // The eleven fields in declaration order.
    std::size_t hash() const;
};

// Without a context from the shell: desktop from a width of 1200 on, the
// system insets as they are. Fails without window metrics.
AdaptiveContext resolveAdaptiveContext(const std::optional<QSizeF>& windowSize, const QMarginsF& insets = {});

// The input the form allows.
struct AdaptiveInputPolicy {
    bool keyboardNavigation = true;
    bool escapeDismisses = true;
    bool usesHoverActions = true;
    bool usesPointerMenus = true;
    bool keyboardShortcuts = true;

    static AdaptiveInputPolicy fromContext(const AdaptiveContext& context);
    bool operator==(const AdaptiveInputPolicy&) const = default;
    // The five fields in declaration order.
    std::size_t hash() const;
};

// The layout numbers the shell derives from the context (logical pixels).
struct ShellLayoutInputs {
    QSizeF size;
    QMarginsF safeInsets;
    QMarginsF systemInsets;
    QString navbarStyle = QStringLiteral("comfortable"); // the setting
    bool navbarAutohide = false;
    bool miniMode = false;
};

struct ShellLayout {
    NavbarStyle navbarStyle = NavbarStyle::comfortable;
    double sidebarWidth = 0;
    double railWidth = 0;
    double miniStripHeight = 0;
    bool showLibrarySections = false;
    bool sectionsFit = false;
    bool wide = false;
    bool autohide = false;
    bool sectionNavigation = false;
    bool showTransitionGate = false;
    bool miniUndersized = false;
};

ShellLayout shellLayoutFor(const AdaptiveContext& context, const ShellLayoutInputs& inputs);

} // namespace tarlo
