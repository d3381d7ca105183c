// The shell's scopes as the views below it read them.

#include "app/qml_types/qml_types.h"
#include "routing/shell_scopes.h"
#include "tests/app/object_literals.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// "shell" sets the context and the input policy, "sidebar" below it sets the navigation flag
// alone, and "entry" still reads all three. A nearer scope therefore has to hand on the values it
// does not set itself.
TEST(ShellScopes, ContextPolicyAndNavigationFlagReachTheSubtreeWithDefaultsOutsideIt)
{
    qml_register_types_Tarlo();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Each object literal names a single field and leaves the others at their defaults. The round
    // brackets make the braces an object; without them QML would read a script block.
    component.setData(R"(
import QtQuick
import Tarlo 1.0
Item {
    Item { objectName: "outside"; property bool menus: ShellScope.usesPointerMenus
        property bool navigation: ShellScope.desktopNavigation }
    Item { objectName: "shell"
        ShellScope.adaptiveContext: ({ isDesktop: true })
        ShellScope.inputPolicy: ({ pointerMenus: false })
        Item { objectName: "sidebar"; ShellScope.desktopNavigation: true
            Item { objectName: "entry"; property bool navigation: ShellScope.desktopNavigation
                property bool menus: ShellScope.usesPointerMenus
                property bool desktop: ShellScope.adaptiveContext.isDesktop === true }
        }
    }
})",
                      QUrl());
    // create() returns an object without a parent, so this pointer owns it. Declared after the
    // engine and the component, it is destroyed before them.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* outside = root->findChild<QQuickItem*>(QStringLiteral("outside"));
    auto* entry = root->findChild<QQuickItem*>(QStringLiteral("entry"));
    // "outside" is a sibling of "shell", so it shows the defaults: pointer menus on, desktop
    // navigation off. Both are the opposite of what "entry" reads.
    EXPECT_TRUE(outside->property("menus").toBool());
    EXPECT_FALSE(outside->property("navigation").toBool());
    EXPECT_FALSE(entry->property("menus").toBool());
    EXPECT_TRUE(entry->property("navigation").toBool());
    EXPECT_TRUE(entry->property("desktop").toBool());
}

TEST(ShellScopes, DependantsHearOfAChangedValueOnlyAndNotOfAnEqualOne)
{
    qml_register_types_Tarlo();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Tarlo 1.0
Item {
    Item { objectName: "below"; property int heard: 0
        property var scope: ShellScope.adaptiveContext
        onScopeChanged: heard += 1 }
})",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    // The QML sets no scope value on the root item, so `true` asks for its attached object to be
    // created here. "below" has to follow it although its binding first ran during create().
    auto* top = qobject_cast<ShellScopeAttached*>(qmlAttachedPropertiesObject<ShellScope>(root.get(), true));
    auto* below = root->findChild<QQuickItem*>(QStringLiteral("below"));
    const ShellAdaptiveContext context = shellAdaptiveContext(AdaptiveContext(true, {}, QSizeF(1100, 720)));
    const ShellInputPolicy policy = shellInputPolicy(AdaptiveInputPolicy::fromContext(AdaptiveContext(true, {}, QSizeF(1100, 720))));
    top->setAdaptiveContext(context);
    top->setInputPolicy(policy);
    // The baseline is taken after both setters because either may have raised the count; from here
    // on the differences are exact.
    const int heard = below->property("heard").toInt();
    EXPECT_GE(heard, 1);
    top->setAdaptiveContext(shellAdaptiveContext(AdaptiveContext(true, {}, QSizeF(1100, 720)))); // an equal one
    EXPECT_EQ(below->property("heard").toInt(), heard);
    ShellInputPolicy flipped = policy;
    flipped.pointerMenus = !policy.pointerMenus;
    top->setInputPolicy(flipped); // one flag differs
    // "below" binds the context alone, yet one flipped policy flag raises its count by one: a
    // policy change re-runs that binding too.
    EXPECT_EQ(below->property("heard").toInt(), heard + 1);
}

TEST(ShellScopes, TheViewsCarryEveryField)
{
    const AdaptiveContext desktop(true, {}, QSizeF(1100, 720));
    const ShellAdaptiveContext context = shellAdaptiveContext(desktop);
    EXPECT_EQ(context.desktopLayoutClass, DesktopLayoutClass::standardDesktop);
    EXPECT_EQ(context.shellMode, AdaptiveShellMode::standardRail);
    // The comparison covers the whole value. A field added to the view needs a line here, because
    // one left out is compared with its default.
    EXPECT_EQ(context, (ShellAdaptiveContext{.valid = true,
                                             .isDesktop = desktop.isDesktop,
                                             .isDesktopInput = desktop.isDesktopInput,
                                             .desktopLayoutClass = desktop.desktopLayoutClass,
                                             .layoutClass = desktop.layoutClass,
                                             .shellMode = desktop.shellMode,
                                             .isPhone = desktop.isPhone,
                                             .isDesktopWorkspace = desktop.isDesktopWorkspace,
                                             .usesRail = desktop.usesRail,
                                             .isCompactWideLandscape = desktop.isCompactWideLandscape,
                                             .usesSideNavigation = desktop.usesSideNavigation,
                                             .isShortHeight = desktop.isShortHeight}));
    // The flags alternate, so a conversion that swapped two neighbours, such as escapeHandling
    // (false) and pointerInput (true), would fail the comparison below.
    const ShellInputPolicy policy = shellInputPolicy(AdaptiveInputPolicy{true, false, true, false, true});
    EXPECT_FALSE(policy.escapeHandling);
    EXPECT_FALSE(policy.pointerMenus);
    EXPECT_EQ(policy, (ShellInputPolicy{.valid = true,
                                        .keyboardTraversal = true,
                                        .escapeHandling = false,
                                        .pointerInput = true,
                                        .pointerMenus = false,
                                        .keyboardShortcuts = true}));
    EXPECT_FALSE(ShellAdaptiveContext().valid) << "no scope above";
}

} // namespace
} // namespace tarlo
