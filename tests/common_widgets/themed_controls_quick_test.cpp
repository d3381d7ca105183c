// The themed controls drawn in an offscreen window in a light and a dark
// theme: each part is checked by its pixels against the theme's colour
// roles, so a control that falls back to the Basic style's palette (white
// fields, dim elapsed tracks, bright unselected tabs, light tooltips on a
// dark page) shows here.

#include "tests/common_widgets/shared_components_fixture.h"

#include "theme/icon_set.h"
#include "theme/theme_colors.h"
#include "theme/theme_object.h"

#include <QQmlContext>
#include <QQmlProperty>

namespace tarlo {
namespace {

using test::waitUntil;

// Compares red, green and blue one by one and leaves alpha out. The tolerance is inclusive and per
// channel: with the default of 4, a red of 100 matches 104 but not 105, however close the other
// two channels are.
bool near(const QColor& a, const QColor& b, int tolerance = 4)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `over` with `top` at `alpha` on it.
QColor composite(const QColor& top, double alpha, const QColor& over)
{
    // Source-over blending of one channel, rounded to the nearest integer. A top of 0 at alpha
    // 0.12 over 255 gives 255 * 0.88 = 224.4, so 224. The result is opaque, which is what a pixel
    // read from a grabbed window is compared with.
    const auto mix = [&](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), over.red()), mix(top.green(), over.green()), mix(top.blue(), over.blue()));
}

constexpr const char* kControls = R"(
    Theme.data: built
    Rectangle {
        anchors.fill: parent
        color: Theme.colors.pageBackground
        Column {
            x: 20; y: 20; spacing: 12
            Row {
                spacing: 12
                TarloButton { objectName: "filled"; text: "Filled" }
                TarloButton { objectName: "tonal"; kind: "tonal"; text: "Tonal" }
                TarloButton { objectName: "outlined"; kind: "outlined"; text: "Outlined" }
                TarloButton { objectName: "text"; kind: "text"; text: "Text" }
                TarloButton { objectName: "disabled"; enabled: false; text: "Disabled" }
                TarloButton { objectName: "amp"; kind: "text"; text: "Speed & Pitch" }
            }
            Row {
                spacing: 12
                TarloSwitch { objectName: "on"; value: true; changeHandler: function(v) {} }
                TarloSwitch { objectName: "off"; value: false; changeHandler: function(v) {} }
                TarloFilterChip { objectName: "chipOn"; text: "Albums"; checkable: true; checked: true }
                TarloFilterChip { objectName: "chipOff"; text: "Songs"; checkable: true; checked: false }
            }
            TarloSlider { objectName: "slider"; width: 400; from: 0; to: 1; currentValue: 0.5 }
            TarloProgressBar { objectName: "progress"; width: 400; from: 0; to: 1; value: 0.5 }
            TarloTabBar {
                width: 400
                TarloTabButton { objectName: "tabOn"; text: "Downloaded" }
                TarloTabButton { objectName: "tabOff"; text: "Queue" }
            }
            TarloTextField { objectName: "field"; width: 300; placeholderText: "Server" }
            TarloComboBox { objectName: "combo"; width: 300; model: ["Original", "320 kbps", "128 kbps"] }
        }
        TarloDialog { objectName: "dialog"; title: "Create Playlist"; width: 300; height: 200 }
    }
)";

// One run of the suite: `dark` picks the theme builder in SetUp and the lightness check of the
// tooltip, `name` becomes the suffix of the test's name.
struct Look {
    const char* name;
    bool dark;
};

// Builds a real theme from a fixed seed for each Look and hands it to QML, so the expected colours
// are read from the same ThemeData object that the page draws with. No expected colour is written
// out as a literal, and a changed palette does not need new numbers here.
class ThemedControls : public test::SharedComponentsTest, public ::testing::WithParamInterface<Look> {
protected:
    // Runs before each test body, so the theme exists before any QML is loaded.
    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so the base fixture's has to be called by
        // hand, and first, before its engine is used below.
        SharedComponentsTest::SetUp();
        const Argb seed = 0xFF3366CCu;
        theme_ = std::make_shared<const TarloTheme>(GetParam().dark ? buildDarkTheme(seed) : buildLightTheme(seed));
        data_ = new ThemeData(theme_, &engine_);
        // Has to happen before LOAD: the page's `Theme.data: built` looks the name up in the root
        // context when the page is created.
        engine_.rootContext()->setContextProperty(QStringLiteral("built"), data_);
    }
    // Dereferences data_, which is null until SetUp has run; call it from test bodies only.
    const ThemeColors& colors() const { return *data_->colors(); }
    // Reads the pixel under a point given in the item's own coordinates. Scene units are used
    // directly as image pixels, so the grab must have a device pixel ratio of 1. The image is a
    // snapshot: after a change on the page, grab again before sampling.
    QColor at(const QImage& image, QQuickItem* item, QPointF local) const
    {
        return image.pixelColor(item->mapToScene(local).toPoint());
    }
    // Fetches a sub-item such as `contentItem` or `indicator` through the control's property. A
    // missing control is recorded as a failure but does not stop the test, and a property that
    // holds no item gives null as well, so callers check the result before using it.
    QQuickItem* part(const char* name, const char* property) const
    {
        QQuickItem* control = item(name);
        EXPECT_NE(control, nullptr) << name;
        return control ? control->property(property).value<QQuickItem*>() : nullptr;
    }

    // Kept beside data_ so that a test can compare a role with the raw scheme value it comes from,
    // as the tooltip test does.
    std::shared_ptr<const TarloTheme> theme_;
    ThemeData* data_ = nullptr;
};

TEST_P(ThemedControls, ButtonsSwitchesChipsTracksAndTabsTakeTheThemesRoles)
{
    LOAD(QString::fromLatin1(kControls), 1000, 700);
    settle();
    // One grab serves all the checks below, so nothing on the page may be changed between them.
    const QImage image = window_->grabWindow();
    const QColor page = colors().pageBackground();

    // Buttons: each kind's fill at the left end of its label's line.
    const auto fill = [&](const char* name) {
        // The point is 4 px below the top edge, above the label's glyphs, and just past half the
        // height from the left, which clears even a fully rounded corner. For a button 40 high it
        // is (22, 4).
        QQuickItem* button = item(name);
        return at(image, button, QPointF(button->height() / 2 + 2, 4));
    };
    EXPECT_TRUE(near(fill("filled"), colors().accentFill())) << fill("filled").name().toStdString();
    EXPECT_TRUE(near(fill("tonal"), colors().controlFill())) << fill("tonal").name().toStdString();
    EXPECT_TRUE(near(fill("outlined"), page));
    EXPECT_TRUE(near(fill("text"), page));
    // A disabled button is expected as 12% of the text colour laid over the page. The wider
    // tolerance of 6 leaves room for rounding in the blend.
    EXPECT_TRUE(near(fill("disabled"), composite(colors().onSurface(), 0.12, page), 6))
        << fill("disabled").name().toStdString();
    // An "&" in a label is shown as written.
    QQuickItem* amp = part("amp", "contentItem");
    ASSERT_NE(amp, nullptr);
    EXPECT_EQ(amp->property("text").toString(), QStringLiteral("Speed & Pitch"));
    // Plain text keeps the label from being parsed as markup, where an ampersand has a meaning of
    // its own.
    EXPECT_EQ(amp->property("textFormat").toInt(), int(Qt::PlainText));

    // Switches: on is the emphasized one (a primary track), off a quiet
    // track; so the on track stands further from the page than the off one.
    QQuickItem* on = part("on", "indicator");
    QQuickItem* off = part("off", "indicator");
    ASSERT_TRUE(on && off);
    // The two samples lie at opposite ends, the on track near its left and the off track near its
    // right, so that each reads the track and not the handle, which rests at the other end.
    const QColor onTrack = at(image, on, QPointF(8, on->height() / 2));
    const QColor offTrack = at(image, off, QPointF(off->width() - 6, off->height() / 2));
    EXPECT_TRUE(near(onTrack, colors().primary())) << onTrack.name().toStdString();
    EXPECT_TRUE(near(offTrack, colors().surfaceContainerHighest())) << offTrack.name().toStdString();
    // Distance in HSL lightness, 0 to 255, taken as an absolute value so that the same comparison
    // holds on a light page, where tracks are darker, and on a dark one, where they are lighter.
    const auto distance = [&](const QColor& c) {
        return std::abs(c.lightness() - page.lightness());
    };
    EXPECT_GT(distance(onTrack), distance(offTrack));

    // Filter chips: selected filled, unselected on the page.
    QQuickItem* chipOn = item("chipOn");
    QQuickItem* chipOff = item("chipOff");
    // Three pixels down at mid-width is inside the chip's top border and above its text.
    EXPECT_TRUE(near(at(image, chipOn, QPointF(chipOn->width() / 2, 3)), colors().controlFill()));
    EXPECT_TRUE(near(at(image, chipOff, QPointF(chipOff->width() / 2, 3)), page));

    // Slider and progress bar: the done part in primary, the rest quiet.
    for (const char* name : {"slider", "progress"}) {
        // Both controls are 400 wide and half full, so the boundary is at 200. The samples at 80
        // and 340 stay well away from it, and from a slider handle standing there.
        QQuickItem* track = item(name);
        const double y = track->height() / 2;
        const QColor done = at(image, track, QPointF(track->width() * 0.2, y));
        const QColor rest = at(image, track, QPointF(track->width() * 0.85, y));
        EXPECT_TRUE(near(done, colors().primary())) << name << " " << done.name().toStdString();
        EXPECT_TRUE(near(rest, colors().surfaceContainerHighest())) << name << " " << rest.name().toStdString();
    }

    // Tabs: the unselected one is no bright block: its fill is the page.
    QQuickItem* tabOff = item("tabOff");
    // The page sets no current index; the first tab is expected to be the selected one. Its sample
    // is taken in the bottom pixel row, where the primary-coloured indicator lies.
    QQuickItem* tabOn = item("tabOn");
    EXPECT_TRUE(near(at(image, tabOff, QPointF(4, 4)), page));
    EXPECT_TRUE(near(at(image, tabOn, QPointF(tabOn->width() / 2, tabOn->height() - 1)), colors().primary()));

    // The field: an outlined box on the page, not a white one.
    QQuickItem* field = item("field");
    EXPECT_TRUE(near(at(image, field, QPointF(field->width() / 2, field->height() / 2)), page));
    // Row 0 is the outline itself, while the sample before it was taken in the middle of the box,
    // right of the short placeholder.
    const QColor edge = at(image, field, QPointF(field->width() / 2, 0));
    EXPECT_TRUE(near(edge, colors().outlineVariant())) << edge.name().toStdString();
}

TEST_P(ThemedControls, AButtonsIconLeadsItsLabelInTheLabelsInk)
{
    // `play` sizes itself and `wide` has a fixed width, so centring is tested with and without
    // spare room. `plain` is the same button as `play` without an icon and gives the width to
    // compare with.
    LOAD(QString::fromLatin1(R"(
    Theme.data: built
    Rectangle {
        anchors.fill: parent
        color: Theme.colors.pageBackground
        Column {
            x: 20; y: 20; spacing: 12
            TarloButton { objectName: "play"; text: "Play"; iconName: "play_arrow" }
            TarloButton { objectName: "wide"; kind: "outlined"; width: 300; text: "Shuffle"; iconName: "shuffle" }
            TarloButton { objectName: "plain"; text: "Play" }
            TarloButton { objectName: "expand"; kind: "text"; text: "12 tracks"; iconName: "expand_more"; iconAtEnd: true }
            TarloButton { objectName: "bare"; kind: "outlined"; width: 40; text: "Shuffle"; iconName: "shuffle"
                          display: AbstractButton.IconOnly }
        }
    })"),
         600, 400);
    settle();
    const QImage image = window_->grabWindow();
    for (const char* name : {"play", "wide"}) {
        SCOPED_TRACE(name);
        QQuickItem* button = item(name);
        QQuickItem* label = part(name, "contentItem");
        // The icon's object name is the button's name with "Icon" appended. The temporary string
        // lives until the end of this statement, long enough for the lookup.
        QQuickItem* icon = item((std::string(name) + "Icon").c_str());
        ASSERT_TRUE(button && label && icon);
        ASSERT_TRUE(icon->isVisible());
        // The icon is drawn as text, so its `text` must be the glyph that the icon set gives for
        // its `name`.
        EXPECT_EQ(icon->property("text").toString(), IconSet::glyph(icon->property("name").toString()));
        const QColor ink = button->property("ink").value<QColor>();
        EXPECT_EQ(icon->property("color").value<QColor>(), ink);
        // The glyph is drawn: some pixel of its box carries the ink.
        const QRectF box = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
        // The property checks above would pass even if nothing were painted, so the box is
        // searched for ink. The tolerance of 24 accepts slightly blended glyph edges, and both
        // loops stop at the first hit.
        bool inked = false;
        for (int x = int(box.left()); x < int(box.right()) && !inked; ++x) {
            for (int y = int(box.top()); y < int(box.bottom()) && !inked; ++y) {
                inked = near(image.pixelColor(x, y), ink, 24);
            }
        }
        EXPECT_TRUE(inked);
        // Icon, 8 px, then the label's text; the pair centred between the paddings.
        const double textLeft = label->mapToScene(QPointF(label->property("leftPadding").toReal(), 0)).x()
                                + (label->width() - label->property("leftPadding").toReal()
                                   - label->property("contentWidth").toReal()) / 2;
        EXPECT_NEAR(box.right() + 8, textLeft, 1.0);
        // Midpoint between the icon's left edge and the text's right edge. The text's start was
        // worked out from centring in the space after the left padding: a label 100 wide with
        // padding 26 and text 40 has 34 spare, so its text starts at 26 + 17 = 43.
        const double groupCentre = (box.left() + textLeft + label->property("contentWidth").toReal()) / 2;
        const double lead = button->property("leftPadding").toReal();
        EXPECT_NEAR(groupCentre, button->mapToScene(QPointF(lead + button->property("availableWidth").toReal() / 2, 0)).x(),
                    1.0);
    }
    // An icon widens the button by itself and its gap, less the narrower lead.
    EXPECT_NEAR(item("play")->width() - item("plain")->width(), 18 + 8 - 4, 1.0);
    // Without an icon name no icon may be showing.
    EXPECT_FALSE(shown("plainIcon"));

    // At the end: the label, 8 px, then the icon.
    {
        QQuickItem* label = part("expand", "contentItem");
        const QRectF icon = item("expandIcon")->mapRectToScene(QRectF(0, 0, 18, 18));
        // The mirror of the leading case: the padding is now on the right, so the text is centred
        // in what lies before it. With width 100, right padding 26 and text 40, the text ends at
        // 17 + 40 = 57 and the icon must start at 65.
        const double textRight = label->mapToScene(QPointF(0, 0)).x()
                                 + (label->width() - label->property("rightPadding").toReal()
                                    - label->property("contentWidth").toReal()) / 2
                                 + label->property("contentWidth").toReal();
        EXPECT_NEAR(icon.left(), textRight + 8, 1.0);
    }
    // Icon only: no label beside it, the text still names it.
    {
        QQuickItem* bare = item("bare");
        // The content item's text is emptied while the button's own `text` stays, so the name is
        // still there for whoever reads the property.
        EXPECT_EQ(part("bare", "contentItem")->property("text").toString(), QString());
        EXPECT_EQ(bare->property("text").toString(), QStringLiteral("Shuffle"));
        const QRectF icon = item("bareIcon")->mapRectToScene(QRectF(0, 0, 18, 18));
        // The button is 40 wide, so 20 is its centre.
        EXPECT_NEAR(icon.center().x(), bare->mapToScene(QPointF(20, 0)).x(), 1.0);
    }
}

TEST_P(ThemedControls, TheDropDownsListReadsOnItsSheet)
{
    LOAD(QString::fromLatin1(kControls), 1000, 700);
    QQuickItem* combo = item("combo");
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(near(window_->grabWindow().pixelColor(combo->mapToScene(QPointF(combo->width() / 2, 3)).toPoint()),
                     colors().pageBackground()))
        << "the closed field is no white box";
    click("combo");
    QObject* popup = combo->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    // `opened` turns true only once the popup's enter transition has ended; a grab taken earlier
    // could catch a half-faded sheet.
    ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }));
    QQuickItem* list = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    QQuickItem* current = nullptr;
    // The list's rows may not exist yet when the popup reports open. Each poll fetches the
    // children afresh and accepts the first only when it has a height, since an unsized row has no
    // pixels to sample. The model's first entry is the chosen one, as the page sets no index.
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = list->property("contentItem").value<QQuickItem*>()->childItems();
        current = rows.isEmpty() ? nullptr : rows.first();
        return current && current->height() > 0;
    }));
    settle();
    const QImage image = window_->grabWindow();
    // The chosen entry on the secondary container (under the highlight's
    // state layer while the keys are on it), the others on the sheet.
    const QColor chosen = image.pixelColor(current->mapToScene(QPointF(current->width() - 8, 4)).toPoint());
    const QColor container = colors().secondaryContainer();
    // Whether the row is highlighted depends on the focus, so both looks are accepted, each with
    // its exact colour. The layer is 8% of the text colour: a container channel of 200 under an
    // ink of 0 gives 184.
    const QColor expected = current->property("highlighted").toBool()
                                ? composite(colors().onSurface(), 0.08, container) : container;
    EXPECT_TRUE(near(chosen, expected)) << chosen.name().toStdString() << " " << expected.name().toStdString();
    QQuickItem* sheet = popup->property("background").value<QQuickItem*>();
    ASSERT_NE(sheet, nullptr);
    const QColor under = image.pixelColor(sheet->mapToScene(QPointF(sheet->width() - 8, sheet->height() - 3)).toPoint());
    EXPECT_TRUE(near(under, colors().surfaceContainer())) << under.name().toStdString();
    // Its text ink is the one made for that container.
    auto* label = current->findChild<QQuickItem*>(QStringLiteral("tarloComboEntryText"));
    ASSERT_NE(label, nullptr);
    // Checked as a property, because antialiased glyph pixels would not give the exact ink.
    EXPECT_EQ(label->property("color").value<QColor>(), colors().onSecondaryContainer());
}

TEST_P(ThemedControls, DropDownEntriesLeadWithTheirIconWhenTheyHaveOne)
{
    // This page does not assign `Theme.data`; the test looks at text, visibility and positions,
    // not at theme colours. The empty `icon` of the second entry is the case without an icon.
    LOAD(QStringLiteral(R"(
        TarloComboBox { objectName: "iconCombo"; width: 300; textRole: "label"; iconRole: "icon"
            model: [{ label: "Tune", icon: "tune" }, { label: "Plain", icon: "" }] })"),
         1000, 700);
    click("iconCombo");
    QObject* popup = item("iconCombo")->property("popup").value<QObject*>();
    ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }));
    QQuickItem* list = popup->property("contentItem").value<QQuickItem*>();
    QList<QQuickItem*> rows;
    // The list's content item can hold children that are not entries, so only those with an entry
    // text and a height count. The rows are cleared on each poll, otherwise repeated polls would
    // add the same ones again.
    ASSERT_TRUE(waitUntil([&] {
        rows.clear();
        for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (child->findChild<QQuickItem*>(QStringLiteral("tarloComboEntryText")) && child->height() > 0) {
                rows.append(child);
            }
        }
        return rows.size() == 2;
    }));
    // The order of child items need not be the order on screen; sorting by y lines the rows up
    // with the cases.
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    const struct {
        const char* text;
        bool icon;
        double textX;
    } cases[] = {{"Tune", true, 32}, {"Plain", false, 0}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        auto* icon = rows[int(i)]->findChild<QQuickItem*>(QStringLiteral("tarloComboEntryIcon"));
        auto* text = rows[int(i)]->findChild<QQuickItem*>(QStringLiteral("tarloComboEntryText"));
        // The icon item must exist in the plain entry too: it is hidden there, not left out, and
        // the text moves to 0 instead of keeping the gap.
        ASSERT_TRUE(icon && text);
        EXPECT_EQ(text->property("text").toString(), QString::fromLatin1(cases[i].text));
        EXPECT_EQ(icon->isVisible(), cases[i].icon);
        EXPECT_DOUBLE_EQ(text->x(), cases[i].textX) << "20 px icon and a 12 px gap";
        if (cases[i].icon) {
            EXPECT_EQ(icon->property("text").toString(), IconSet::glyph(QStringLiteral("tune")));
            EXPECT_DOUBLE_EQ(icon->width(), 20);
        }
    }
}

TEST_P(ThemedControls, TheDialogIsRoundedAndTheTooltipTheInverseSurface)
{
    LOAD(QString::fromLatin1(kControls) + QStringLiteral(R"(
        TarloTooltip { objectName: "tip"; x: 600; y: 500; message: "Shuffle Off"
            TarloIconButton { objectName: "target"; text: "S" } })"),
         1000, 700);
    QObject* dialog = nullptr;
    // A dialog is a popup and not a QQuickItem, so it is searched for as a plain QObject among the
    // window's children.
    for (QObject* o : window_->findChildren<QObject*>(QStringLiteral("dialog"))) {
        dialog = o;
    }
    ASSERT_NE(dialog, nullptr);
    // Called by name through the meta-object, which needs no C++ type for the dialog.
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    QQuickItem* box = dialog->property("background").value<QQuickItem*>();
    ASSERT_NE(box, nullptr);
    EXPECT_DOUBLE_EQ(box->property("radius").toDouble(), 28.0) << "the rounded style's dialog corners";
    EXPECT_EQ(box->property("color").value<QColor>(), colors().dialogBackground());
    QMetaObject::invokeMethod(dialog, "close");
    // `visible` stays true through the exit transition. Waiting for it to end keeps the dialog
    // from covering the tooltip's target or its pixels in the next steps.
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));

    QQuickItem* tip = item("tip");
    // From elsewhere: the pointer may rest where the last window left it.
    QTest::mouseMove(window_.get(), QPoint(5, 5));
    // The second move enters the target, which is what starts the tooltip's timer.
    QTest::mouseMove(window_.get(), centreOf(item("target")));
    auto* showTimer = tip->findChild<QObject*>(QStringLiteral("tooltipShowTimer"));
    // A running timer shows that the hover was noticed. Only then is its signal emitted by hand,
    // so the test does not sit through the delay but still fails if hovering does nothing.
    ASSERT_TRUE(waitUntil([&] { return showTimer->property("running").toBool(); }));
    QMetaObject::invokeMethod(showTimer, "triggered");
    QQuickItem* bubble = item("tarlo-tooltip-bubble");
    ASSERT_NE(bubble, nullptr);
    settle();
    // Sampled 4 px from the left at half height, inside the bubble's edge and before its text. It
    // needs a new grab, taken after the bubble has settled.
    const QColor bubbleFill =
        window_->grabWindow().pixelColor(bubble->mapToScene(QPointF(4, bubble->height() / 2)).toPoint());
    EXPECT_TRUE(near(bubbleFill, colors().tooltip()))
        << bubbleFill.name().toStdString() << " " << colors().tooltip().name().toStdString();
    // The inverse surface on either page: dark on a light theme, light on a dark one.
    EXPECT_EQ(colors().tooltip(), qcolorOf(theme_->scheme.inverseSurface));
    EXPECT_EQ(colors().onTooltip(), qcolorOf(theme_->scheme.onInverseSurface));
    // 128 is the middle of the lightness range, so this holds the drawn bubble to the right side
    // even if the role and the scheme agreed on a wrong colour.
    if (GetParam().dark) {
        EXPECT_GT(bubbleFill.lightness(), 128);
    } else {
        EXPECT_LT(bubbleFill.lightness(), 128);
    }
}

// Runs each TEST_P once per Look, under names ending in `/light` and `/dark`. GoogleTest allows
// only letters, digits and underscores in these suffixes, and they must differ.
INSTANTIATE_TEST_SUITE_P(Themes, ThemedControls, ::testing::Values(Look{"light", false}, Look{"dark", true}),
                         [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarlo
