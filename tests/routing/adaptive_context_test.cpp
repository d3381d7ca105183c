/*
 * Checks how a window's size, its insets and the desktop flag decide the layout. Each test builds
 * an AdaptiveContext from those values and reads either its own flags or what is derived from it:
 * the input policy and the shell layout. Most sizes come in pairs one unit apart, so that a
 * breakpoint is pinned from both sides. Everything here is plain computation on values, with no
 * window and no shared state.
 */
#include <gtest/gtest.h>

#include "routing/adaptive_context.h"

namespace tarlo {
namespace {

// One window and the shell mode expected for it; the name is printed when the case fails.
struct ModeCase {
    const char* name;
    QSizeF size;
    QMarginsF insets;
    bool mediumSidebar;
    AdaptiveShellMode mode;
};

TEST(AdaptiveContext, ShellModeBreakpoints)
{
    // Insets come off before the size is judged. A 900 by 500 window is tall enough for the rail,
    // but a top inset of 30 leaves 470 and makes it compact landscape. A side inset switches to
    // the side strip at 48 and not yet at 47. At 700 by 1000 the rail needs the medium sidebar
    // flag, while at 840 it comes without it.
    const ModeCase cases[] = {
        {"portraitPhone", {599, 900}, {}, false, AdaptiveShellMode::phoneBottomNav},
        {"sideInset48", {599, 900}, {48, 0, 0, 900 - 464}, false, AdaptiveShellMode::sideStripNav},
        {"sideInset47", {599, 900}, {47, 0, 0, 0}, false, AdaptiveShellMode::phoneBottomNav},
        {"landscapeLow", {900, 400}, {}, false, AdaptiveShellMode::compactWideLandscape},
        {"landscapeTall", {900, 500}, {}, false, AdaptiveShellMode::standardRail},
        {"landscapeNarrow", {700, 500}, {}, false, AdaptiveShellMode::phoneBottomNav},
        {"landscapeSmall", {590, 400}, {}, false, AdaptiveShellMode::phoneBottomNav},
        {"landscapeVerticalInset", {900, 500}, {0, 30, 0, 0}, false, AdaptiveShellMode::compactWideLandscape},
        {"tabletMedium", {700, 1000}, {}, false, AdaptiveShellMode::phoneBottomNav},
        {"tabletMediumSidebar", {700, 1000}, {}, true, AdaptiveShellMode::standardRail},
        {"tabletExpanded", {840, 1000}, {}, false, AdaptiveShellMode::standardRail},
    };
    for (const ModeCase& c : cases) {
        const AdaptiveContext context(false, c.insets, c.size, c.mediumSidebar);
        EXPECT_EQ(context.shellMode, c.mode) << c.name;
    }
    EXPECT_EQ(AdaptiveContext(false, {}, {700, 1000}).layoutClass, AdaptiveLayoutClass::tabletMedium);
    // The desktop flag outweighs the size: 500 by 300 would be far too small for a rail otherwise.
    EXPECT_EQ(AdaptiveContext(true, {}, {500, 300}).shellMode, AdaptiveShellMode::standardRail);
}

TEST(AdaptiveContext, SizeClassesAndDerivedFlags)
{
    // Each breakpoint belongs to the larger class: 759 is still short and 760 is regular, 1007 is
    // compact and 1008 is standard.
    EXPECT_EQ(desktopHeightClassFor(759), DesktopHeightClass::short_);
    EXPECT_EQ(desktopHeightClassFor(760), DesktopHeightClass::regular);
    EXPECT_EQ(desktopHeightClassFor(960), DesktopHeightClass::tall);
    EXPECT_EQ(desktopLayoutClassFor(1007), DesktopLayoutClass::compactDesktop);
    EXPECT_EQ(desktopLayoutClassFor(1008), DesktopLayoutClass::standardDesktop);
    EXPECT_EQ(desktopLayoutClassFor(1600), DesktopLayoutClass::ultraWideDesktop);
    const AdaptiveContext phone(false, {}, {900, 400});
    EXPECT_TRUE(phone.isPhone);
    EXPECT_TRUE(phone.isCompactWideLandscape);
    EXPECT_TRUE(phone.usesSideNavigation);
    EXPECT_TRUE(phone.isShortHeight);
    // Same size as the phone above, with only the desktop flag changed. usesRail is false here, so
    // it can't be used to ask whether a desktop window shows its sidebar.
    const AdaptiveContext desktop(true, {}, {900, 400});
    EXPECT_FALSE(desktop.isPhone);
    EXPECT_FALSE(desktop.usesRail);
    EXPECT_TRUE(desktop.isDesktopWorkspace);
    EXPECT_EQ(AdaptiveContext(false, {}, {900, 400}), phone);
}

TEST(AdaptiveContext, ResolvedWithoutAScopeFromTheWindowWidth)
{
    // Without a scope the width alone separates desktop from the rest, with 1200 included. With no
    // size at all there is nothing to decide from, and the call throws.
    EXPECT_TRUE(resolveAdaptiveContext(QSizeF(1200, 800)).isDesktop);
    EXPECT_FALSE(resolveAdaptiveContext(QSizeF(1199, 800)).isDesktop);
    EXPECT_THROW(resolveAdaptiveContext(std::nullopt), std::logic_error);
}

TEST(AdaptiveInputPolicy, FlagsFollowTheForm)
{
    // The flags are compared in the order the struct declares them, so adding or moving one
    // changes what these lists mean.
    EXPECT_EQ(AdaptiveInputPolicy::fromContext(AdaptiveContext(true, {}, {400, 300})),
              (AdaptiveInputPolicy{true, true, true, true, true}));
    EXPECT_EQ(AdaptiveInputPolicy::fromContext(AdaptiveContext(false, {}, {400, 800})),
              (AdaptiveInputPolicy{false, false, false, false, false}));
    // A phone in landscape is wide enough for keys but still a phone.
    EXPECT_EQ(AdaptiveInputPolicy::fromContext(AdaptiveContext(false, {}, {900, 400})),
              (AdaptiveInputPolicy{true, true, false, false, false}));
    EXPECT_EQ(AdaptiveInputPolicy::fromContext(AdaptiveContext(false, {}, {700, 1000})),
              (AdaptiveInputPolicy{true, true, true, true, true}));
}

TEST(ShellLayout, SidebarGateAndMiniPlayerSizes)
{
    // One inputs object is changed step by step, so each check inherits what was set before it;
    // the navbar style stays comfortable from its last change on.
    ShellLayoutInputs in;
    in.navbarStyle = QStringLiteral("compact");
    in.size = {1007, 700};
    // Below 1008 the sidebar is 64 wide; from 1008 the style decides, 220 for compact and 260 for
    // comfortable.
    EXPECT_EQ(shellLayoutFor(AdaptiveContext(true, {}, in.size), in).sidebarWidth, 64);
    in.size = {1008, 700};
    EXPECT_EQ(shellLayoutFor(AdaptiveContext(true, {}, in.size), in).sidebarWidth, 220);
    in.navbarStyle = QStringLiteral("comfortable");
    EXPECT_EQ(shellLayoutFor(AdaptiveContext(true, {}, in.size), in).sidebarWidth, 260);

    in.size = {799, 700};
    EXPECT_TRUE(shellLayoutFor(AdaptiveContext(true, {}, in.size), in).showTransitionGate);
    in.size = {800, 600};
    EXPECT_FALSE(shellLayoutFor(AdaptiveContext(true, {}, in.size), in).showTransitionGate);
    // The size is still 800 by 600, which had no gate a moment ago, so mini mode alone brings it
    // up.
    in.miniMode = true;
    EXPECT_TRUE(shellLayoutFor(AdaptiveContext(true, {}, in.size), in).showTransitionGate);
    // 559 is one short of the least mini width; 560 by 360 is just enough in both directions.
    in.size = {559, 400};
    EXPECT_TRUE(shellLayoutFor(AdaptiveContext(true, {}, in.size), in).miniUndersized);
    in.size = {560, 360};
    EXPECT_FALSE(shellLayoutFor(AdaptiveContext(true, {}, in.size), in).miniUndersized);
}

} // namespace
} // namespace tarlo
