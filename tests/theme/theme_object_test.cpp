// The theme attached to items and inherited down the item tree.

#include "app/qml_types/qml_types.h"
#include "theme/theme_object.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Passing true creates the attached object when the item has none yet, so this also works for
// items whose QML never mentions Theme. The cast gives access to the setters the tests call from
// C++.
ThemeAttached* themeOf(QObject* item)
{
    return qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(item, true));
}

// Holds one engine and one tree per test. QML reaches the two themes as `light` and `dark`, while
// C++ compares against the same objects through light_ and dark_.
class ThemeTree : public ::testing::Test {
protected:
    // Has to run before load(): a binding such as `Theme.data: light` looks its name up in the
    // root context when the component is created. The registration makes the import of Tarlo 1.0
    // resolve.
    void SetUp() override
    {
        qml_register_types_Tarlo();
        // Both themes grow from the same seed colour, so what differs between them comes from the
        // light and dark builders alone.
        light_ = new ThemeData(std::make_shared<const TarloTheme>(buildLightTheme(0xFF3366CCu)), &engine_);
        dark_ = new ThemeData(std::make_shared<const TarloTheme>(buildDarkTheme(0xFF3366CCu)), &engine_);
        engine_.rootContext()->setContextProperty(QStringLiteral("light"), light_);
        engine_.rootContext()->setContextProperty(QStringLiteral("dark"), dark_);
    }

    // Puts the two imports in front of the given text, so line numbers in a reported error count
    // from those imports. Returns null when creation fails or the top object is no QQuickItem.
    // ASSERT macros need a void function, which is why creation is only EXPECTed here and each
    // test asserts the result itself.
    QQuickItem* load(const char* qml)
    {
        QQmlComponent component(&engine_);
        component.setData(QByteArray("import QtQuick\nimport Tarlo 1.0\n") + qml, QUrl());
        QObject* object = component.create();
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        // The fixture owns the tree. Loading again destroys the previous one, and with it any item
        // pointers a test still holds.
        root_.reset(object);
        return qobject_cast<QQuickItem*>(object);
    }

    // Searches the QObject children at any depth below the root, not the root itself, and needs a
    // successful load() first. An unknown name, or an object that is no QQuickItem, gives null.
    QQuickItem* child(const char* name) { return root_->findChild<QQuickItem*>(QString::fromLatin1(name)); }

    QQmlEngine engine_;
    ThemeData* light_ = nullptr;
    ThemeData* dark_ = nullptr;
    // Declared after engine_ and therefore destroyed before it: the QML objects are gone by the
    // time their engine is.
    std::unique_ptr<QObject> root_;
};

TEST_F(ThemeTree, ATopLevelThemeReachesTheLeavesAndANearerOneWins)
{
    QQuickItem* root = load(R"(
Item {
    Theme.data: light
    Item { objectName: "middle"
        Item { objectName: "leaf"; property color bg: Theme.colors.surface }
        Item { objectName: "override"; Theme.data: dark
            Item { objectName: "deep"; property bool isDark: Theme.dark }
        }
    }
})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(child("leaf")->property("bg").value<QColor>(), qcolorOf(light_->theme().scheme.surface));
    // "deep" sets no theme of its own. On the way up it meets the dark theme of "override" before
    // the light one of the root.
    EXPECT_TRUE(child("deep")->property("isDark").toBool());
    // "middle" has no Theme in its QML, so its attached object is made by this call and still has
    // to find the root's theme. The pointers are compared: the same ThemeData is inherited, not an
    // equal one.
    EXPECT_EQ(themeOf(child("middle"))->data(), light_);

    // A change at the top reaches every item that does not set its own.
    root->setProperty("dummy", 0);
    // No event loop runs between this call and the next read, so the change has to go down the
    // tree and update the bindings before setData returns.
    themeOf(root)->setData(dark_);
    EXPECT_EQ(child("leaf")->property("bg").value<QColor>(), qcolorOf(dark_->theme().scheme.surface));
    // Now the root is dark and "override" light, the reverse of the start. A false isDark shows
    // that the nearer theme wins in this direction too.
    themeOf(child("override"))->setData(light_);
    EXPECT_FALSE(child("deep")->property("isDark").toBool());
}

TEST_F(ThemeTree, AnItemMovedUnderAnotherThemeFollowsIt)
{
    QQuickItem* root = load(R"(
Item {
    Item { objectName: "lightSide"; Theme.data: light }
    Item { objectName: "darkSide"; Theme.data: dark }
    Item { objectName: "moving"; property bool isDark: Theme.dark }
})");
    ASSERT_NE(root, nullptr);
    QQuickItem* moving = child("moving");
    // setParentItem changes the visual parent and leaves the QObject parent alone. The theme must
    // therefore be looked up along the visual tree and again on each move.
    moving->setParentItem(child("darkSide"));
    EXPECT_TRUE(moving->property("isDark").toBool());
    moving->setParentItem(child("lightSide"));
    EXPECT_FALSE(moving->property("isDark").toBool());
}

TEST_F(ThemeTree, ObjectsThatAreNoItemsReadTheThemeOfTheItemTheySitIn)
{
    // Animations and handlers' objects read Theme of their own: they follow
    // the item that holds them, not the defaults.
    QQuickItem* root = load(R"(
Item {
    Theme.reduceMotion: true
    Theme.data: dark
    Item {
        objectName: "leaf"
        property real fade: 1
        readonly property int fadeDuration: fadeAnimation.duration
        Behavior on fade { NumberAnimation { id: fadeAnimation; duration: Theme.reduceMotion ? 0 : 120 } }
        QtObject { objectName: "plain"; property bool isDark: Theme.dark }
    }
})");
    ASSERT_NE(root, nullptr);
    // The animation's id cannot be reached from C++, so "leaf" exposes its duration as
    // fadeDuration.
    QQuickItem* leaf = child("leaf");
    EXPECT_EQ(leaf->property("fadeDuration").toInt(), 0);
    // child() would give null here because a QtObject is no QQuickItem, hence the search for a
    // plain QObject.
    QObject* plain = root->findChild<QObject*>(QStringLiteral("plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->property("isDark").toBool());
    // reduceMotion is inherited like the theme: clearing it at the root turns the duration binding
    // of the animation from 0 to 120.
    themeOf(root)->setReduceMotion(false);
    EXPECT_EQ(leaf->property("fadeDuration").toInt(), 120);
}

TEST_F(ThemeTree, APopupMadeBeforeItsParentIsSetFollowsThatParent)
{
    // As a dialog is made from C++: created alone (its bindings read the
    // theme at once), then handed its parent.
    QQuickItem* root = load(R"(
Item {
    Item { objectName: "lightSide"; Theme.data: light }
    Item { objectName: "darkSide"; Theme.data: dark }
})");
    ASSERT_NE(root, nullptr);
    QQmlComponent component(&engine_);
    component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Tarlo 1.0\n"
                      "Popup { property bool isDark: Theme.dark; property color ink: Theme.colors.onSurface }",
                      QUrl());
    // The popup later gets a QObject parent as well. This local pointer goes before the fixture's
    // tree does, and a deleted QObject leaves its parent's child list, so it is not deleted twice.
    std::unique_ptr<QObject> popup(component.create());
    ASSERT_NE(popup, nullptr) << component.errorString().toStdString();
    // Dark comes first, then light, on the same popup: following the first parent is not enough, a
    // later change of parent has to count as well.
    for (const char* side : {"darkSide", "lightSide"}) {
        SCOPED_TRACE(side);
        QQuickItem* parent = child(side);
        // Two different parents: setParent sets the QObject one, which governs lifetime, and the
        // property sets the item the popup is shown in.
        popup->setParent(parent);
        popup->setProperty("parent", QVariant::fromValue(parent));
        const bool dark = std::string_view(side) == "darkSide";
        EXPECT_EQ(popup->property("isDark").toBool(), dark);
        EXPECT_EQ(popup->property("ink").value<QColor>(),
                  qcolorOf((dark ? dark_ : light_)->theme().scheme.onSurface));
    }
}

TEST_F(ThemeTree, WithoutAnyThemeViewsGetTheFallbackAndComfortableDensity)
{
    QQuickItem* root = load(R"(
Item { Item { objectName: "leaf"; property color bg: Theme.colors.surface; property int density: Theme.density } })");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(child("leaf")->property("bg").value<QColor>(), qcolorOf(ThemeData::fallback()->theme().scheme.surface));
    EXPECT_EQ(child("leaf")->property("density").toInt(), int(TarloDensity::comfortable));
    // The root's QML has no Theme either, so its attached object may be made only here, after the
    // leaf has read its values. The leaf must still notice the change above it.
    themeOf(root)->setDensity(int(TarloDensity::compact));
    EXPECT_EQ(child("leaf")->property("density").toInt(), int(TarloDensity::compact));
}

// Views that keep the colours in a property of their own (a row's
// `themeColors`) repaint on a theme switch like direct reads; the roles made
// of more than one scheme role follow the switch too.
TEST_F(ThemeTree, AHeldColourSetFollowsTheSwitchBetweenLightAndDark)
{
    QQuickItem* root = load(R"(
Item {
    Theme.data: light
    Item { objectName: "leaf"
        readonly property ThemeColors held: Theme.colors
        property color page: held.pageBackground
        property color tooltip: held.tooltip
        property color tooltipInk: held.onTooltip
        property color dialog: held.dialogBackground
    }
})");
    ASSERT_NE(root, nullptr);
    // The tree starts light, so each pass is a real switch. The third returns to a theme that was
    // already in use.
    for (ThemeData* data : {dark_, light_, dark_}) {
        themeOf(root)->setData(data);
        const TarloTheme& theme = data->theme();
        SCOPED_TRACE(theme.scheme.dark ? "dark" : "light");
        // The dialog colour is optional in the components: when it is unset, the expected value is
        // the scheme's surfaceContainerHigh.
        const ColorScheme& scheme = theme.scheme;
        // The bubble is the inverse surface in dark themes too.
        const struct {
            const char* property;
            Argb expected;
        } cases[] = {
            {"page", theme.components.pageBackground},
            {"tooltip", scheme.inverseSurface},
            {"tooltipInk", scheme.onInverseSurface},
            {"dialog", theme.components.dialogBackground.value_or(scheme.surfaceContainerHigh)},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(child("leaf")->property(c.property).value<QColor>(), qcolorOf(c.expected)) << c.property;
        }
    }
}

// Names and scheme roles are paired by index, so both lists must keep the same order. A role
// without a property of that name reads as an invalid colour and fails the comparison.
TEST(ThemeDataColors, EveryRoleOfTheSchemeIsNamed)
{
    ThemeData data(std::make_shared<const TarloTheme>(buildDarkTheme(0xFF884422u)));
    for (std::size_t i = 0; i < kColorRoleCount; ++i) {
        const QString role = QString::fromLatin1(kColorRoleNames[i]);
        EXPECT_EQ(data.colors()->property(kColorRoleNames[i]).value<QColor>(), qcolorOf(colorRole(data.theme().scheme, i)))
            << role.toStdString();
    }
    EXPECT_EQ(data.controlRadiusFor(40), 20); // rounded corners: a stadium
}

TEST_F(ThemeTree, TrackRowMetricsFollowTheDensityAndAnUnchangedScopeStaysQuiet)
{
    QQuickItem* root = load(R"(
Item { Item { objectName: "leaf"
    property real art: Theme.trackRowArtworkSize
    property real minHeight: Theme.trackRowMinHeight
    property real vertical: Theme.trackRowVerticalInset
    property real horizontal: Theme.trackRowHorizontalInset } })");
    ASSERT_NE(root, nullptr);
    QQuickItem* leaf = child("leaf");
    struct Case {
        TarloDensity density;
        double art, minHeight, vertical;
    };
    // Compact goes first because comfortable is the default and would change nothing. The loop
    // must end on comfortable: the check for a quiet scope further down sets that density again.
    for (const Case& c : {Case{TarloDensity::compact, 40, 52, 4}, Case{TarloDensity::comfortable, 48, 64, 8}}) {
        themeOf(root)->setDensity(int(c.density));
        EXPECT_EQ(leaf->property("art").toDouble(), c.art);
        EXPECT_EQ(leaf->property("minHeight").toDouble(), c.minHeight);
        EXPECT_EQ(leaf->property("vertical").toDouble(), c.vertical);
        EXPECT_EQ(leaf->property("horizontal").toDouble(), 12);
        // The same insets asked of the density directly, without QML. The margins run left, top,
        // right, bottom, so 12 is the horizontal inset at either density.
        const QMarginsF insets = TarloDensityData{c.density}.trackRowInsets();
        EXPECT_EQ(insets, QMarginsF(12, c.vertical, 12, c.vertical));
    }

    EXPECT_TRUE(themeOf(leaf)->keepTitleVersionVisible()) << "versions stay visible unless the setting is off";
    // The spy listens at the leaf while the changes are made at the root, so it counts what
    // arrives down the tree. The title version flag shares this signal with the density.
    QSignalSpy changes(themeOf(leaf), &ThemeAttached::densityChanged);
    themeOf(root)->setDensity(int(TarloDensity::comfortable));
    themeOf(root)->setKeepTitleVersionVisible(true);
    EXPECT_EQ(changes.size(), 0) << "the same density and flag again";
    themeOf(root)->setKeepTitleVersionVisible(false);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_FALSE(themeOf(leaf)->keepTitleVersionVisible());
}

namespace tarlo {
namespace {

TEST(ThemeDataShapes, BorderRadiiForABaseSizeFollowTheCornerStyle)
{
    struct Case {
        TarloCornerStyle corners;
        bool rounded;
        double radius12;
        double radius40;
    };
    const Case cases[] = {
        {TarloCornerStyle::rounded, true, 12, 40},
        {TarloCornerStyle::soft, false, 18, 60},
        {TarloCornerStyle::square, false, 3, 6},
    };
    // Soft multiplies the base by 1.5 (12 gives 18, 40 gives 60). Square has no fixed factor: 12
    // gives 3, a quarter, but 40 gives 6 and not 10.
    for (const Case& c : cases) {
        ThemeInputs inputs;
        inputs.corners = c.corners;
        ThemeData data(std::make_shared<const TarloTheme>(buildLightTheme(0xFF3366CCu, inputs)));
        SCOPED_TRACE(int(c.corners));
        // Only the rounded style reports true. Soft does not, although its radii are the largest.
        EXPECT_EQ(data.roundedCorners(), c.rounded);
        EXPECT_DOUBLE_EQ(data.borderRadiusFor(12), c.radius12);
        EXPECT_DOUBLE_EQ(data.borderRadiusFor(40), c.radius40);
    }
}
} // namespace
} // namespace tarlo

TEST_F(ThemeTree, AccentColoursComeFromTheNearestThemeAbove)
{
    QQuickItem* root = load(R"(
Item {
    Item { objectName: "darkSide"; Theme.data: dark; Item { Item { objectName: "quiet" } } }
    Item { objectName: "outside"; property color wash: Theme.colors.readableAccentWash }
})");
    ASSERT_NE(root, nullptr);
    // "quiet" and its nameless parent set no theme, so the search has to climb two levels to reach
    // the dark one.
    EXPECT_EQ(accentColorsOf(child("quiet")), dark_->theme().accents);
    // A null item is accepted and gets the fallback accents, as does "outside", which is beside
    // the dark item and not below it.
    EXPECT_EQ(accentColorsOf(nullptr), ThemeData::fallback()->theme().accents);
    EXPECT_EQ(child("outside")->property("wash").value<QColor>(),
              qcolorOf(ThemeData::fallback()->theme().accents.readableAccentWash));
}

TEST(ThemeDataFlags, FlatSurfacesAndCaptionsFollowTheirAreas)
{
    struct Case {
        bool flat;
        FlatAreas areas;
        bool surfaces;
        bool artworkText;
    };
    // `flat` is the master switch: with it off, the default areas yield nothing, with it on they
    // yield both. In the last two cases the first area decides the surfaces and the third the
    // artwork text.
    for (const Case& c : {Case{false, FlatAreas{}, false, false}, Case{true, FlatAreas{}, true, true},
                          Case{true, FlatAreas{false, true, true}, false, true},
                          Case{true, FlatAreas{true, true, false}, true, false}}) {
        ThemeInputs inputs;
        inputs.flat = c.flat;
        inputs.flatAreas = c.areas;
        ThemeData data(std::make_shared<const TarloTheme>(buildLightTheme(0xFF3366CCu, inputs)));
        EXPECT_EQ(data.flatSurfaces(), c.surfaces);
        EXPECT_EQ(data.flatArtworkText(), c.artworkText);
    }
}

} // namespace
} // namespace tarlo
