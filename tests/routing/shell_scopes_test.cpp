// The shell's scopes as the views below it read them.

#include "app/qml_types/qml_types.h"
#include "routing/shell_scopes.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(ShellScopes, ContextPolicyAndNavigationFlagReachTheSubtreeWithDefaultsOutsideIt)
{
    qml_register_types_Tarlo();
    QQmlEngine engine;
    QQmlComponent component(&engine);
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
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* outside = root->findChild<QQuickItem*>(QStringLiteral("outside"));
    auto* entry = root->findChild<QQuickItem*>(QStringLiteral("entry"));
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
    auto* top = qobject_cast<ShellScopeAttached*>(qmlAttachedPropertiesObject<ShellScope>(root.get(), true));
    auto* below = root->findChild<QQuickItem*>(QStringLiteral("below"));
    const QVariantMap context = adaptiveContextMap(AdaptiveContext(true, {}, QSizeF(1100, 720)));
    const QVariantMap policy = adaptiveInputPolicyMap(AdaptiveInputPolicy::fromContext(AdaptiveContext(true, {}, QSizeF(1100, 720))));
    top->setAdaptiveContext(context);
    top->setInputPolicy(policy);
    const int heard = below->property("heard").toInt();
    EXPECT_GE(heard, 1);
    top->setAdaptiveContext(adaptiveContextMap(AdaptiveContext(true, {}, QSizeF(1100, 720)))); // an equal one
    EXPECT_EQ(below->property("heard").toInt(), heard);
    QVariantMap flipped = policy;
    flipped[QStringLiteral("pointerMenus")] = !policy.value(QStringLiteral("pointerMenus")).toBool();
    top->setInputPolicy(flipped); // one flag differs
    EXPECT_EQ(below->property("heard").toInt(), heard + 1);
}

TEST(ShellScopes, TheMapsCarryEveryFieldByItsName)
{
    const QVariantMap context = adaptiveContextMap(AdaptiveContext(true, {}, QSizeF(1100, 720)));
    EXPECT_EQ(context.value(QStringLiteral("desktopLayoutClass")).toString(), QStringLiteral("standardDesktop"));
    EXPECT_EQ(context.value(QStringLiteral("shellMode")).toString(), QStringLiteral("standardRail"));
    EXPECT_EQ(context.size(), 11);
    const QVariantMap policy = adaptiveInputPolicyMap(AdaptiveInputPolicy{true, false, true, false, true});
    EXPECT_EQ(policy.value(QStringLiteral("escapeHandling")), false);
    EXPECT_EQ(policy.value(QStringLiteral("pointerMenus")), false);
    EXPECT_EQ(policy.size(), 5);
}

} // namespace
} // namespace tarlo
