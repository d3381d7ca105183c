// The view scopes as the views below them read them.

#include "app/qml_types/qml_types.h"
#include "routing/view_scopes.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The three subtrees show different rules. Section navigation needs both the enabled flag and the
// fit. homeActive holds only if every scope on the way up agrees, so "page" cannot turn itself
// active inside "hidden". inTrackRow is set nowhere in the QML: it follows from lying below "row",
// which sets the row's mode and hover.
TEST(ViewScopes, ValuesReachTheSubtreeWithTheirDefaultsOutsideIt)
{
    qml_register_types_Tarlo();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Tarlo 1.0
Item {
    Item { objectName: "outside"
        property bool sections: ViewScope.librarySectionNavigation
        property bool home: ViewScope.homeActive
        property bool hovered: ViewScope.trackRowHovered
        property bool inRow: ViewScope.inTrackRow
        property int mode: ViewScope.trackRowMode }
    Item { objectName: "shell"
        ViewScope.librarySectionNavigationEnabled: true
        ViewScope.librarySectionsFit: fit
        property bool fit: true
        Item { objectName: "hidden"; ViewScope.homeActive: false
            Item { objectName: "page"; ViewScope.homeActive: true
                property bool sections: ViewScope.librarySectionNavigation
                property bool home: ViewScope.homeActive }
        }
        Item { objectName: "row"; ViewScope.trackRowMode: TrackRows.TrackRowMode.wide; ViewScope.trackRowHovered: true
            Item { objectName: "title"; property bool hovered: ViewScope.trackRowHovered
                property bool inRow: ViewScope.inTrackRow
                property int mode: ViewScope.trackRowMode } }
    }
})",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* outside = root->findChild<QQuickItem*>(QStringLiteral("outside"));
    auto* page = root->findChild<QQuickItem*>(QStringLiteral("page"));
    auto* title = root->findChild<QQuickItem*>(QStringLiteral("title"));
    EXPECT_FALSE(outside->property("sections").toBool()) << "no scope: no section navigation";
    EXPECT_TRUE(outside->property("home").toBool()) << "no scope: Home counts as active";
    EXPECT_FALSE(outside->property("hovered").toBool());
    EXPECT_FALSE(outside->property("inRow").toBool());
    // The mode passes through a QML int property, so the enum is cast here to compare the two.
    EXPECT_EQ(outside->property("mode").toInt(), int(TrackRowMode::compact));
    EXPECT_TRUE(page->property("sections").toBool());
    EXPECT_FALSE(page->property("home").toBool()) << "a hidden subtree stays inactive";
    EXPECT_TRUE(title->property("hovered").toBool());
    EXPECT_TRUE(title->property("inRow").toBool());
    EXPECT_EQ(title->property("mode").toInt(), int(TrackRowMode::wide));

    // The shared value turning off reaches the page.
    root->findChild<QQuickItem*>(QStringLiteral("shell"))->setProperty("fit", false);
    // `fit` is a plain property of "shell" that the scope value is bound to. Writing it re-runs
    // the bindings down to "page", past the scope on "hidden", before setProperty() returns, so no
    // wait is needed.
    EXPECT_FALSE(page->property("sections").toBool());
}

// The scope sits on the root item and its value is bound to `active`, so the test can change it
// from C++ through an ordinary property.
TEST(ViewScopes, ReadersHearOnlyOfAChangedValue)
{
    qml_register_types_Tarlo();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Tarlo 1.0
Item {
    objectName: "scope"
    property bool active: true
    ViewScope.homeActive: active
    Item { objectName: "below"; property int heard: 0
        property bool home: ViewScope.homeActive
        onHomeChanged: heard += 1 }
})",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* below = root->findChild<QQuickItem*>(QStringLiteral("below"));
    // Creating the item may already have raised the count, so the checks compare with this value
    // instead of zero.
    const int before = below->property("heard").toInt();
    root->setProperty("active", true);
    EXPECT_EQ(below->property("heard").toInt(), before);
    root->setProperty("active", false);
    // One write leads to one notification: `active` turns false, homeActive follows, and the
    // binding in "below" changes once.
    EXPECT_EQ(below->property("heard").toInt(), before + 1);
    EXPECT_FALSE(below->property("home").toBool());
}

} // namespace
} // namespace tarlo
