// The edge of filled controls: white controls on a light theme only.

#include "app/qml_types/qml_types.h"
#include "theme/theme_object.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace tarlo {
namespace {

// Changes the control colour alone, so differences between the cases come from it and from the
// brightness.
ThemeInputs withControls(TarloControlColor controls)
{
    ThemeInputs inputs;
    inputs.adjustment.controlColor = controls;
    return inputs;
}

// One theme and whether its selected, enabled buttons should have the edge. Each of the two
// conditions is turned off once, which shows that both are needed.
struct EdgeCase {
    const char* name;
    bool dark;
    TarloControlColor controls;
    bool edged;
};

TEST(TarloButtonEdge, FilledButtonsCarryTheWhiteControlEdgeOnLightThemesOnly)
{
    // The types have to be registered before an engine resolves `import Tarlo 1.0`.
    qml_register_types_Tarlo();
    const EdgeCase cases[] = {
        {"white, light", false, TarloControlColor::white, true},
        {"white, dark", true, TarloControlColor::white, false},
        {"accent, light", false, TarloControlColor::accent, false},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Argb seed = 0xFF3366CCu;
        auto theme = std::make_shared<const TarloTheme>(c.dark ? buildDarkTheme(seed, withControls(c.controls))
                                                               : buildLightTheme(seed, withControls(c.controls)));
        // Both sides are optional, so this also checks that the edge is absent from both in the
        // cases without one.
        EXPECT_EQ(theme->components.controlEdge, theme->styleData.whiteControlEdge());

        // Each case has its own engine. It is declared before the component and the root item, so
        // it is destroyed after them, and it owns the theme data as its parent.
        QQmlEngine engine;
        auto* data = new ThemeData(theme, &engine);
        // Has to be set before create(), since `Theme.data: built` looks the name up while the
        // item is made.
        engine.rootContext()->setContextProperty(QStringLiteral("built"), data);
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
Item {
    Theme.data: built
    TarloButton { objectName: "tonal"; tonal: true; text: "Tonal" }
    TarloButton { objectName: "filled"; text: "Filled" }
    TarloButton { objectName: "off"; tonal: true; selected: false; text: "Off" }
    TarloButton { objectName: "disabled"; tonal: true; enabled: false; text: "Disabled" }
})",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        // Reads the width and colour of a button's background border. A missing part gives a width
        // of -1, which equals neither 0 nor 1 and so cannot pass for a button without an edge.
        // EXPECT is used because ASSERT does not work in a function that returns a value.
        const auto border = [&](const char* name) {
            auto* button = root->findChild<QQuickItem*>(QString::fromLatin1(name));
            EXPECT_NE(button, nullptr) << name;
            auto* background = button ? button->property("background").value<QQuickItem*>() : nullptr;
            EXPECT_NE(background, nullptr) << name;
            QObject* side = background ? background->property("border").value<QObject*>() : nullptr;
            EXPECT_NE(side, nullptr) << name;
            return side ? std::pair(side->property("width").toDouble(), side->property("color").value<QColor>())
                        : std::pair(-1.0, QColor());
        };
        for (const char* name : {"tonal", "filled"}) {
            const auto [width, color] = border(name);
            EXPECT_EQ(width, c.edged ? 1.0 : 0.0) << name;
            // whiteControlEdge() is empty in the other cases and must not be dereferenced there.
            if (c.edged) {
                EXPECT_EQ(color, qcolorOf(*theme->styleData.whiteControlEdge())) << name;
            }
        }
        // An unselected toggle keeps its outline; a disabled button has none.
        const auto [offWidth, offColor] = border("off");
        // The same in all three cases: where the white edge applies, it does not replace this
        // outline.
        EXPECT_EQ(offWidth, 1.0);
        EXPECT_EQ(offColor, qcolorOf(theme->scheme.outlineVariant));
        EXPECT_EQ(border("disabled").first, 0.0);
    }
}

} // namespace
} // namespace tarlo
