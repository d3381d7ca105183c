// Enter activates the focused control, never while a text field has the focus.

#include "app/root/root_activation_shortcuts.h"
#include "quick_items.h"
#include "support/task_runner.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(RootActivationShortcuts, EnterClicksTheFocusedButtonButNotFromATextField)
{
    // The backend has to be chosen before the first window is made. Software rendering lets the
    // test run without a GPU.
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls.Basic
ApplicationWindow {
    visible: true; width: 300; height: 200
    property int clicks: 0
    Column {
        Button { objectName: "button"; text: "Go"; onClicked: clicks++ }
        TextField { objectName: "field" }
        Button { objectName: "disabled"; enabled: false; onClicked: clicks += 100 }
    }
})");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    ASSERT_NE(window, nullptr);
    new RootActivationShortcuts(window);
    // An item gets active focus only in an active window, so the focus waits below depend on this.
    window->requestActivate();
    auto* button = test::findItem(window->contentItem(), QStringLiteral("button"));
    auto* field = test::findItem(window->contentItem(), QStringLiteral("field"));
    ASSERT_TRUE(button && field);

    button->forceActiveFocus();
    ASSERT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == button; }));
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
    // Return and the keypad's Enter are two different keys in Qt, and each must count once. The
    // disabled button would add 100, so a press reaching it would show as a total above 100.
    EXPECT_EQ(window->property("clicks").toInt(), 2);

    field->forceActiveFocus();
    ASSERT_TRUE(test::waitUntil([&] { return window->activeFocusItem() == field; }));
    QTest::keyClick(window, Qt::Key_Return);
    // The count is still the 2 from the button, so Return in the field clicked nothing. keyClick
    // delivers the event before it returns, so no wait is needed.
    EXPECT_EQ(window->property("clicks").toInt(), 2);
}

} // namespace
} // namespace tarlo
