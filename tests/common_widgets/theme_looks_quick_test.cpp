// What the theme hands the shared components and how they draw it: the
// text styles, the white control colour, small busy rings, icons in menu
// entries and list rows, and the animated change from one theme to the
// next. Offscreen windows, items found by objectName.

#include "tests/common_widgets/shared_components_fixture.h"

#include "theme/theme_object.h"

#include <QQmlContext>

#include <algorithm>

namespace tarlo {
namespace {

using test::saveScreenshot;
using test::waitUntil;

// Light and dark themes built from this one opaque colour differ by their builder and inputs, not
// by their seed.
constexpr Argb kSeed = 0xFF3366CCu;

// Sets the control colour and leaves the other inputs at their defaults, so two themes of the same
// brightness differ just in what the control colour decides.
std::shared_ptr<const TarloTheme> themeWithControls(TarloControlColor control, bool dark = false)
{
    ThemeInputs inputs;
    inputs.adjustment.controlColor = control;
    return std::make_shared<const TarloTheme>(dark ? buildDarkTheme(kSeed, inputs) : buildLightTheme(kSeed, inputs));
}

// Compares channel by channel and ignores alpha. With the default tolerance, reds of 100 and 106
// match while 100 and 107 do not, however close green and blue are.
bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Tests call useTheme before LOAD, so that the name "built" already exists in the root context
// when the QML binds Theme.data to it. The expected colours are then read from the same ThemeData,
// which keeps the checks independent of the actual palette.
class ThemeLooks : public test::SharedComponentsTest {
protected:
    void useTheme(std::shared_ptr<const TarloTheme> theme)
    {
        // A context property takes no ownership of its object, so the engine is passed along as
        // the parent. A later call replaces the pointer without deleting the previous theme data.
        data_ = new ThemeData(std::move(theme), &engine_);
        engine_.rootContext()->setContextProperty(QStringLiteral("built"), data_);
    }
    // Needs an earlier useTheme, since data_ is null until then.
    const ThemeColors& colors() const { return *data_->colors(); }
    // How many pixels of the item's box are near the colour.
    int pixelsNear(const QImage& image, QQuickItem* target, const QColor& colour) const
    {
        // Rounds the item's box outwards to whole pixels, so strokes on a fractional edge are
        // still counted. Scene coordinates serve directly as image coordinates, which holds at a
        // device pixel ratio of 1. QRect's right and bottom are the last pixels inside, hence the
        // <= in both loops.
        const QRect box = target->mapRectToScene(QRectF(0, 0, target->width(), target->height())).toAlignedRect();
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                // The wide tolerance of 40 lets partly blended pixels count too, as thin
                // antialiased strokes may have few at full colour.
                count += near(image.pixelColor(x, y), colour, 40) ? 1 : 0;
            }
        }
        return count;
    }

    ThemeData* data_ = nullptr;
};

TEST_F(ThemeLooks, TextStylesGiveTheRolesSizeWeightAndSpacingUnderTheTextScale)
{
    useTheme(themeWithControls(TarloControlColor::accent));
    LOAD(QStringLiteral(R"(
    Item {
        objectName: "scope"
        anchors.fill: parent
        Theme.data: built
        Column {
            Text { objectName: "titleLarge"; text: "Preparing Playback"; font: Theme.text.titleLarge }
            Text { objectName: "titleMedium"; text: "No Lyrics Available"; font: Theme.text.titleMedium }
            Text { objectName: "titleSmall"; text: "Lyrics"; font: Theme.text.titleSmall }
            Text { objectName: "labelLarge"; text: "Title"; font: Theme.text.labelLarge }
            Text { objectName: "labelSmall"; text: "Artist"; font: Theme.text.labelSmall }
            Text { objectName: "bodyMedium"; text: "Body"; font: Theme.text.bodyMedium }
            Text { objectName: "displayLarge"; text: "12"; font: Theme.text.displayLarge }
        }
    })"));
    struct Case {
        const char* role;
        int size;
        int weight;
        double spacing;
    } cases[] = {
        {"titleLarge", 22, 600, -0.2}, {"titleMedium", 16, 600, 0.0}, {"titleSmall", 14, 600, 0.0},
        {"labelLarge", 14, 600, 0.1},  {"labelSmall", 11, 500, 0.3},  {"bodyMedium", 14, 400, 0.0},
        {"displayLarge", 57, 700, -1.2},
    };
    // Looks the item up and reads its font anew on each call, so the same helper sees the fonts
    // both before and after the text scale changes.
    const auto fontOf = [&](const char* name) { return item(name)->property("font").value<QFont>(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        const QFont font = fontOf(c.role);
        EXPECT_EQ(font.pixelSize(), c.size);
        EXPECT_EQ(font.weight(), c.weight);
        // Spacing is kept in 1/64 px.
        EXPECT_NEAR(font.letterSpacing(), c.spacing, 1.0 / 64);
        EXPECT_EQ(font.family(), QStringLiteral("Inter"));
    }

    // The user's text scale reaches every style it holds for.
    auto* scope = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(item("scope"), true));
    ASSERT_NE(scope, nullptr);
    scope->setTextScale(1.5);
    EXPECT_EQ(fontOf("titleMedium").pixelSize(), 24);
    // 11 * 1.5 is 16.5, which must round up to 17 and not be cut to 16; the medium title gives an
    // exact 16 * 1.5 = 24.
    EXPECT_EQ(fontOf("labelSmall").pixelSize(), 17);
    // The scale changes sizes and leaves weights alone.
    EXPECT_EQ(fontOf("titleMedium").weight(), 600);
}

// The slider, the switch and the chip under both control colours.
TEST_F(ThemeLooks, WhiteControlsDrawWhiteSliderAndSwitchThumbsAndASemiboldChip)
{
    struct Case {
        const char* name;
        TarloControlColor control;
        bool dark;
    } cases[] = {
        {"accent-light", TarloControlColor::accent, false},
        {"white-light", TarloControlColor::white, false},
        {"white-dark", TarloControlColor::white, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useTheme(themeWithControls(c.control, c.dark));
        // The expectations below branch on this flag, so the accent case checks that the special
        // white look stays away when it was not asked for.
        const bool white = c.control == TarloControlColor::white;
        ASSERT_EQ(data_->whiteControls(), white);
        LOAD(QStringLiteral(R"(
        Rectangle {
            anchors.fill: parent
            Theme.data: built
            color: Theme.colors.pageBackground
            Column {
                x: 20; y: 20; spacing: 16
                TarloSlider { objectName: "slider"; width: 300; from: 0; to: 1; currentValue: 0.5 }
                TarloSwitch { objectName: "on"; value: true; changeHandler: function(v) {} }
                TarloFilterChip { objectName: "chip"; text: "Albums"; checkable: true; checked: true }
            }
        })"), 400, 240);
        settle();
        // The case name is part of the file name, so the three screenshots do not overwrite one
        // another.
        saveScreenshot(*window_, QStringLiteral("white-controls-%1").arg(QLatin1String(c.name)));

        QQuickItem* slider = item("slider");
        auto* handle = slider->property("handle").value<QQuickItem*>();
        ASSERT_NE(handle, nullptr);
        EXPECT_DOUBLE_EQ(handle->width(), white ? 20 : 16);
        // Half the width as radius makes the handle a circle: 10 for 20 pixels, 8 for 16.
        EXPECT_DOUBLE_EQ(handle->property("radius").toDouble(), white ? 10 : 8);
        EXPECT_EQ(handle->property("color").value<QColor>(), white ? QColor(Qt::white) : colors().primary());
        QQuickItem* shadow = item("sliderThumbShadow");
        QQuickItem* overlay = item("sliderThumbOverlay");
        ASSERT_NE(shadow, nullptr);
        ASSERT_NE(overlay, nullptr);
        // The shadow item exists under both control colours and is merely hidden for accent, which
        // is why the null check above applies to both.
        EXPECT_EQ(shadow->isVisible(), white);
        EXPECT_FALSE(overlay->isVisible()) << "at rest";
        if (white) {
            QObject* ring = handle->property("border").value<QObject*>();
            ASSERT_NE(ring, nullptr);
            EXPECT_EQ(ring->property("color").value<QColor>(), colors().onAccent());
            EXPECT_GT(ring->property("width").toDouble(), 0);
            EXPECT_DOUBLE_EQ(shadow->property("elevation").toDouble(), 1);
            // Pressed: raised to 6 inside the 12 % on-accent overlay.
            const QPoint centre = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
            QTest::mousePress(window_.get(), Qt::LeftButton, {}, centre);
            // The elevation is polled, so the check holds whether the handle rises at once or over
            // several frames.
            EXPECT_TRUE(waitUntil([&] { return shadow->property("elevation").toDouble() == 6; }));
            EXPECT_TRUE(overlay->isVisible());
            const QColor tint = overlay->property("color").value<QColor>();
            // An alpha channel is stored in whole steps: in 8 bits, 0.12 becomes 31 / 255, about
            // 0.1216, so an exact comparison could fail.
            EXPECT_NEAR(tint.alphaF(), 0.12, 0.005);
            // QColor::rgb() reports an opaque colour whatever the alpha, so this compares the hue
            // of the overlay apart from its 12 %.
            EXPECT_EQ(tint.rgb(), colors().onAccent().rgb());
            QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, centre);
            EXPECT_TRUE(waitUntil([&] { return shadow->property("elevation").toDouble() == 1; }));
            // Moves the pointer to the empty corner of the 400 by 240 window, so that no hover
            // effect on the slider or the switch gets into the grab below.
            QTest::mouseMove(window_.get(), QPoint(390, 230));
        }
        // The active track left of the handle.
        const QImage image = window_->grabWindow();
        // The slider stands at 0.5 of its 300 pixels, so the point at a quarter, 75 pixels in,
        // lies on the filled part and well clear of the handle.
        const QPoint track = slider->mapToScene(QPointF(slider->width() * 0.25, slider->height() / 2)).toPoint();
        EXPECT_TRUE(near(image.pixelColor(track), white ? QColor(Qt::white) : colors().primary()))
            << image.pixelColor(track).name().toStdString();

        // The switch's thumb: white, else the on-primary ink.
        auto* indicator = item("on")->property("indicator").value<QQuickItem*>();
        ASSERT_NE(indicator, nullptr);
        // A switch that is on has its thumb at the right end, with its centre half the height in
        // from the edge. An indicator 50 wide and 30 high would be sampled at (35, 15).
        const QPoint thumb =
            indicator->mapToScene(QPointF(indicator->width() - indicator->height() / 2, indicator->height() / 2))
                .toPoint();
        EXPECT_TRUE(near(image.pixelColor(thumb), white ? QColor(Qt::white) : colors().onPrimary()))
            << image.pixelColor(thumb).name().toStdString();

        EXPECT_EQ(item("chip")->property("font").value<QFont>().weight(), white ? 600 : 500);
        // Closes this case's window before the next pass sets another theme and loads again. Item
        // pointers such as handle and indicator are dead from here on, so checks on them belong
        // above this line.
        window_.reset();
    }
}

TEST_F(ThemeLooks, SmallBusyRingsDrawAndAFilledPlayButtonsRingTakesItsInk)
{
    useTheme(themeWithControls(TarloControlColor::accent));
    LOAD(QStringLiteral(R"(
    Rectangle {
        anchors.fill: parent
        Theme.data: built
        color: Theme.colors.pageBackground
        Row {
            x: 20; y: 20; spacing: 20
            TarloBusyIndicator { objectName: "ring14"; width: 14; height: 14; value: 0.9 }
            TarloBusyIndicator { objectName: "ring16"; width: 16; height: 16; value: 0.9 }
            TarloBusyIndicator { objectName: "ring24"; width: 24; height: 24; value: 0.9 }
            PlayerIconButton { key: "play"; icon: "play_arrow"; message: "Play"; filled: true; busy: true; size: 48; glyphSize: 24 }
            PlayerIconButton { key: "plain"; icon: "skip_next"; message: "Next"; busy: true }
        }
    })"), 400, 120);
    const QColor primary = colors().primary();
    for (const char* name : {"ring14", "ring16", "ring24"}) {
        SCOPED_TRACE(name);
        QQuickItem* ring = item(name);
        ASSERT_NE(ring, nullptr);
        // Each poll grabs the window afresh, so a ring that has not been drawn yet gets further
        // chances. Eight matching pixels are few enough for the arc of the 14-pixel ring, yet more
        // than a stray dot.
        EXPECT_TRUE(waitUntil([&] { return pixelsNear(window_->grabWindow(), ring, primary) >= 8; }));
    }
    saveScreenshot(*window_, QStringLiteral("busy-rings"));
    // On the filled button the ring is drawn in the fill's ink.
    ASSERT_NE(item("playBusy"), nullptr);
    // The QML sets no objectName on these buttons; the ring is found by the button's key followed
    // by "Busy".
    EXPECT_EQ(item("playBusy")->property("color").value<QColor>(), colors().onAccent());
    // The unfilled button is the counterpart: its ring keeps the primary colour, so the ink above
    // comes from the fill and not from being inside a button.
    EXPECT_EQ(item("plainBusy")->property("color").value<QColor>(), primary);
}

TEST_F(ThemeLooks, MenuEntriesAndListRowsLeadWithTheirIcon)
{
    useTheme(themeWithControls(TarloControlColor::accent));
    LOAD(QStringLiteral(R"(
    Rectangle {
        anchors.fill: parent
        Theme.data: built
        color: Theme.colors.pageBackground
        Column {
            width: 300
            TarloMenuItem { objectName: "entry"; width: 300; text: "Speed & Pitch"; iconName: "speed"; active: true }
            TarloMenuItem { objectName: "danger"; width: 300; text: "Delete"; iconName: "delete"; destructive: true }
            TarloMenuItem { objectName: "plainEntry"; width: 300; text: "Plain" }
            TarloItemDelegate { objectName: "row"; width: 300; text: "Downloads"; iconName: "download" }
        }
    })"), 320, 240);
    settle();
    saveScreenshot(*window_, QStringLiteral("menu-and-row-icons"));
    // Each row stands for one source of the icon's colour: an active entry takes primary, a
    // destructive one error, and a plain list row the muted surface ink. The gap also differs, 12
    // in menus and 16 in lists.
    struct Case {
        const char* name;
        const char* icon;
        double gap;
        QColor ink;
    } cases[] = {
        {"entry", "speed", 12, colors().primary()},
        {"danger", "delete", 12, colors().error()},
        {"row", "download", 16, colors().onSurfaceVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Icons are found by their owner's objectName followed by "Icon". The temporary string
        // lives until the end of the full statement, so the pointer from c_str() is valid
        // throughout the call.
        QQuickItem* icon = item((std::string(c.name) + "Icon").c_str());
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->isVisible());
        EXPECT_EQ(icon->property("name").toString(), QString::fromLatin1(c.icon));
        EXPECT_DOUBLE_EQ(icon->property("size").toDouble(), 20);
        EXPECT_EQ(icon->property("color").value<QColor>(), c.ink);
        // The label starts after the icon and the gap.
        auto* content = item(c.name)->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr);
        QQuickItem* label = nullptr;
        for (QQuickItem* child : content->childItems()) {
            // The label has no known name, so it is recognised by carrying the same text as its
            // entry. Only direct children of the content item are searched; a label nested deeper
            // would leave the pointer null and stop the test at the assertion.
            if (child != icon && child->property("text").toString() == item(c.name)->property("text").toString()) {
                label = child;
            }
        }
        ASSERT_NE(label, nullptr);
        // Measured from the icon's left edge, the label starts at 20 + 12 = 32 in menu entries and
        // at 20 + 16 = 36 in the list row.
        EXPECT_DOUBLE_EQ(label->x() - icon->x(), 20 + c.gap);
    }
    // An entry without an iconName still has its icon item, but hidden.
    EXPECT_FALSE(item("plainEntryIcon")->isVisible());
}

TEST(ThemeBlend, AStepBetweenTwoThemesBlendsColoursAndRadiiAndEndsOnTheNewTheme)
{
    const TarloTheme light = buildLightTheme(kSeed);
    ThemeInputs squareInputs;
    squareInputs.corners = TarloCornerStyle::square;
    // A different seed, brightness and corner style pull the two themes apart in colours as well
    // as radii. Ends that agreed would let the halfway checks pass without any blending.
    const TarloTheme dark = buildDarkTheme(0xFFCC3366u, squareInputs);

    const TarloTheme start = lerpTheme(light, dark, 0.0);
    // Flags are the new theme's at once; colours start at the old one's.
    for (std::size_t role = 0; role < kColorRoleCount; ++role) {
        EXPECT_EQ(colorRole(start.scheme, role), colorRole(light.scheme, role)) << kColorRoleNames[role];
    }
    EXPECT_EQ(start.accents, light.accents);
    // Compares the whole theme, so at 1.0 no field may keep a rounding remainder or a value from
    // the old theme.
    EXPECT_EQ(lerpTheme(light, dark, 1.0), dark);

    const TarloTheme half = lerpTheme(light, dark, 0.5);
    // Expected colours come from argb::lerp itself, so these checks show that each of the three
    // colour groups is blended at the given step, not how a single colour is mixed.
    EXPECT_EQ(half.scheme.surface, argb::lerp(light.scheme.surface, dark.scheme.surface, 0.5));
    EXPECT_EQ(half.components.pageBackground,
              argb::lerp(light.components.pageBackground, dark.components.pageBackground, 0.5));
    EXPECT_EQ(half.accents.readableAccent, argb::lerp(light.accents.readableAccent, dark.accents.readableAccent, 0.5));
    // Radii blend as plain numbers: 12 and 0 would meet at 6.
    EXPECT_DOUBLE_EQ(half.shapes.md, (light.shapes.md + dark.shapes.md) / 2);
    // Guards against a step that merely hands back one of its ends.
    EXPECT_NE(half.scheme.surface, light.scheme.surface);
    EXPECT_NE(half.scheme.surface, dark.scheme.surface);
}

TEST(ThemeTransitionRun, AChangeStepsThroughBlendsAndSettlesOnTheBuiltTheme)
{
    // The transition is given raw pointers and shown() returns them, so the test keeps ownership.
    // Both themes are declared before the transition and therefore outlive it.
    auto light = std::make_unique<ThemeData>(std::make_shared<const TarloTheme>(buildLightTheme(kSeed)));
    auto dark = std::make_unique<ThemeData>(std::make_shared<const TarloTheme>(buildDarkTheme(kSeed)));
    ThemeTransition transition;

    // The first theme shows at once.
    transition.moveTo(light.get(), 200);
    // Checked straight after the call, with no waiting in between: having nothing to blend from,
    // the first theme ignores the 200 given as duration.
    EXPECT_EQ(transition.shown(), light.get());

    QList<Argb> surfaces;
    // Connected after the first theme is up, so the list records just the change from light to
    // dark.
    QObject::connect(&transition, &ThemeTransition::shownChanged,
                     [&] { surfaces.append(transition.shown()->theme().scheme.surface); });
    transition.moveTo(dark.get(), 200);
    EXPECT_TRUE(transition.running());
    // Compares pointers, not contents: at the end the transition must show the very object it was
    // given, not a blend that happens to equal it.
    ASSERT_TRUE(waitUntil([&] { return transition.shown() == dark.get(); }));
    EXPECT_FALSE(transition.running());
    // It passed through colours of neither end on its way.
    const Argb from = light->theme().scheme.surface;
    const Argb to = dark->theme().scheme.surface;
    ASSERT_FALSE(surfaces.isEmpty());
    // The first signal already shows a blend, but one at the very start, whose surface still
    // equals the old theme's.
    EXPECT_EQ(surfaces.first(), from);
    EXPECT_EQ(surfaces.last(), to);
    // One in-between colour is enough, since the number of steps depends on how fast the machine
    // runs the animation.
    EXPECT_TRUE(std::any_of(surfaces.begin(), surfaces.end(), [&](Argb s) { return s != from && s != to; }));

    // Without a duration a change follows at once.
    transition.moveTo(light.get(), 0);
    // Again there is no waiting, so a zero duration has to switch within the call itself and leave
    // nothing running.
    EXPECT_EQ(transition.shown(), light.get());
    EXPECT_FALSE(transition.running());
}

} // namespace
} // namespace tarlo
