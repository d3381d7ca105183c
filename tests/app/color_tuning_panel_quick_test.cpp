// The "Fine-Tune Colors" panel in an offscreen window: its rulers, step
// buttons, notes and the Controls choice, with the theme's real bands.

#include "app/root/tarlo_app_state.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "quick_page.h"
#include "theme/theme_preview_tools.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

namespace tarlo::test {
namespace {

using C = TarloControlColor;

// Drives the colour tuning panel through its real QML, with pointer input going in and recorded
// callbacks coming out. open() builds the model, exposes it to the screen as testPanel and clicks
// the option that shows it; it has to run before anything else in a test. From then on the rulers
// and buttons change the model, which reports passing values to previews and values to keep to
// commits. The tests compare those two lists with the texts on screen, so a change that previews
// too little or saves too often shows up as a count.
class ColorTuningPanelQuickTest : public ::testing::Test, protected QuickPage {
protected:
    void open(ColorTuning tuning, ColorTuningBasis basis)
    {
        registerRootTypes();
        ColorTuningPanelModel::Callbacks callbacks;
        callbacks.commit = [this](const ColorTuning& t) { commits.push_back(t); };
        callbacks.preview = [this](const ColorTuning& t) { previews.push_back(t); };
        // Handed to the panel, which lets it go when it closes.
        panel = new ColorTuningPanelModel(tuning, basis, callbacks, true);
        panel->setPreviewTools(themePreviewTools());
        // The name has to exist in the root context by the time the screen calls makeColorPanel,
        // which the click on the option below brings about; it is therefore set before the window
        // is loaded.
        engine_.rootContext()->setContextProperty(QStringLiteral("testPanel"), panel.data());
        QString error;
        window = loadTestWindow(engine_,
                                QStringLiteral("ThemesSettingsScreen { anchors.fill: parent;"
                                               " makeColorPanel: hint => testPanel }"),
                                1280, 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        click(QStringLiteral("colorTuningOption"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("colorTuning-brightness-ruler")); }));
    }
    // Drags a ruler by whole steps once its geometry has settled; left raises.
    void drag(const QString& ruler, int steps)
    {
        QQuickItem* target = item(ruler);
        QRectF last;
        // Two polls in a row must give the same rectangle. Grabbing the window forces a frame, and
        // with it any pending layout. The width check rejects the first poll of an item without a
        // size, whose empty rectangle could equal the initial value of last.
        ASSERT_TRUE(waitUntil([&] {
            window->grabWindow();
            const QRectF now = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
            const bool same = now == last && now.width() > 0;
            last = now;
            return same;
        }));
        QPoint at = last.center().toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
        // One step is 64 px, and moving left raises the value: three steps give -192, covered in
        // eight moves of 24 px so that the ruler sees a continuous drag and not one jump.
        const int total = -steps * 64;
        for (int i = 1; i <= 8; ++i) {
            QTest::mouseMove(window.get(), at + QPoint(total * i / 8, 0));
        }
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at + QPoint(total, 0));
    }

    QQmlEngine engine_;
    // The panel is let go when it closes, so this is a guarded pointer, which turns null on
    // deletion instead of dangling.
    QPointer<ColorTuningPanelModel> panel;
    std::vector<ColorTuning> commits;
    std::vector<ColorTuning> previews;
};

TEST_F(ColorTuningPanelQuickTest, DraggingBrightnessToPlusThreeInLightStoresADepthOfMinusThree)
{
    open(ColorTuning(), {.seed = 0xFF2196F3, .dark = false});
    EXPECT_EQ(text(QStringLiteral("colorTuning-brightness-value")), QStringLiteral("Default"));
    EXPECT_TRUE(item(QStringLiteral("colorTuning-brightness-value"))->inherits("tarlo::TabularFigures")) << "tabular figures";
    drag(QStringLiteral("colorTuning-brightness-ruler"), 3);
    ASSERT_FALSE(commits.empty());
    // Brightness is stored as a depth with the sign turned round, separately for light and dark.
    // Light is being edited, so +3 becomes a light depth of -3 and the dark depth keeps its 0.
    EXPECT_EQ(commits.back().lightDepth(), -3);
    EXPECT_EQ(commits.back().darkDepth(), 0);
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("colorTuning-brightness-value")) == QStringLiteral("+3"); }));
    // Only Intensity shows a swatch.
    EXPECT_FALSE(shown(QStringLiteral("colorTuning-brightness-swatch")));
    EXPECT_TRUE(shown(QStringLiteral("colorTuning-color-swatch")));
    // The rulers are painted over their bands.
    EXPECT_EQ(item(QStringLiteral("colorTuning-brightness-ruler"))->property("bandSwatches").toList().size(), 11);
    // Tint runs from 0 to 5, which makes six swatches; brightness runs from -5 to +5, which makes
    // eleven.
    EXPECT_EQ(item(QStringLiteral("colorTuning-tint-ruler"))->property("bandSwatches").toList().size(), 6);
}

// The rulers' tick labels are whole steps in the row's own format.
TEST_F(ColorTuningPanelQuickTest, RulerTicksReadAsTheRowsValues)
{
    open(ColorTuning(), {.seed = 0xFF2196F3, .dark = false});
    struct Case {
        const char* ruler;
        double at;
        QString label;
    };
    // The value between two steps is rounded to the nearest, so 1.4 reads "+1". Negative values
    // carry the real minus sign, U+2212, and not a hyphen; zero has a word of its own, "Default"
    // or "None" by row.
    const QList<Case> cases = {
        {"brightness", -2, QStringLiteral("\u22122")}, {"brightness", 0, QStringLiteral("Default")},
        {"brightness", 1.4, QStringLiteral("+1")},      {"color", 2, QStringLiteral("+2")},
        {"tint", 0, QStringLiteral("None")},            {"tint", 3, QStringLiteral("3")},
    };
    for (const Case& c : cases) {
        QQuickItem* ruler = item(QStringLiteral("colorTuning-%1-ruler").arg(QLatin1String(c.ruler)));
        ASSERT_NE(ruler, nullptr) << c.ruler;
        QString label;
        // The call goes by name and fails if the ruler has no tickLabel that takes this argument,
        // which keeps a missing function apart from a wrong label.
        ASSERT_TRUE(QMetaObject::invokeMethod(ruler, "tickLabel", Q_RETURN_ARG(QString, label), Q_ARG(double, c.at)));
        EXPECT_EQ(label, c.label) << c.ruler << " " << c.at;
    }
}

TEST_F(ColorTuningPanelQuickTest, StepButtonsNotesAndWhiteControls)
{
    // Intensity starts at its top, 5, and tint at its bottom, 0, so one button of each row must be
    // disabled from the start.
    open(ColorTuning(5, 0, 0, 0, 0, C::accent), {.seed = 0xFF2196F3, .dark = false});
    EXPECT_FALSE(item(QStringLiteral("colorTuning-color-plus"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("colorTuning-tint-minus"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("colorTuning-color-value")), QStringLiteral("+5"));
    EXPECT_EQ(text(QStringLiteral("colorTuning-tint-value")), QStringLiteral("None"));
    click(QStringLiteral("colorTuning-tint-plus"));
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.back().lightTint(), 1);

    // Editing Dark while light shows: the note says where it applies.
    EXPECT_FALSE(shown(QStringLiteral("colorTuning-applies")));
    click(QStringLiteral("colorTuning-mode-dark"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("colorTuning-applies")) == QStringLiteral("Applies in Dark and OLED"); }));
    // The click above raised the light tint alone. Dark has its own value, still 0, so the row
    // goes back to "None" while Dark is edited.
    EXPECT_EQ(text(QStringLiteral("colorTuning-tint-value")), QStringLiteral("None"));
    click(QStringLiteral("colorTuning-mode-light"));
    EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("colorTuning-applies")); }));
    // Switching between the two appearances changes what is edited and not the tuning, so the one
    // commit is still that of the tint step.
    EXPECT_EQ(commits.size(), 1u);

    // White commits at once.
    click(QStringLiteral("colorTuning-controls-white"));
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits.back().controls(), C::white);
    // The choice of controls replaces one field of the tuning; the intensity of 5 has to survive
    // it.
    EXPECT_EQ(commits.back().vividness(), 5);
}

// Held, a step button steps at once and then on each repeat tick (driven here
// instead of waited for), previewing each step and committing once when the
// press ends; reaching the end of the range ends the repeat the same way.
TEST_F(ColorTuningPanelQuickTest, AHeldStepButtonRepeatsAndCommitsOnceWhenThePressEnds)
{
    open(ColorTuning(2, 0, 0, 0, 0, C::accent), {.seed = 0xFF2196F3, .dark = false});
    RulerStepButton* plus = panel->colorPlus();
    // Scrolling the button into view can move it, so it is revealed and a frame is drawn before
    // its centre is worked out. The point is returned because the release has to land where the
    // press did.
    const auto hold = [&] {
        const QString name = QStringLiteral("colorTuning-color-plus");
        reveal(item(name));
        window->grabWindow();
        QQuickItem* button = item(name);
        const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, centre);
        return centre;
    };

    QPoint at = hold();
    ASSERT_TRUE(waitUntil([&] { return plus->repeating(); })) << "the long press starts the repeat";
    // The press itself has already stepped from 2 to 3 before the repeat starts; the tick driven
    // below makes it 4. That is two previews and no commit.
    EXPECT_EQ(panel->intensity(), 3);
    plus->repeatTick();
    EXPECT_EQ(panel->intensity(), 4);
    EXPECT_TRUE(commits.empty()) << "nothing is saved while the button is held";
    EXPECT_EQ(previews.size(), 2u);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(plus->repeating());
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.back().vividness(), 4);
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("colorTuning-color-value")) == QStringLiteral("+4"); }));

    // The last step disables the button, which ends the repeat with its commit.
    at = hold();
    // One step is left, from 4 to 5, and the press may use it up at once. The repeat can then be
    // over before a poll sees it, so reaching 5 counts as well.
    ASSERT_TRUE(waitUntil([&] { return plus->repeating() || panel->intensity() == 5; }));
    ASSERT_TRUE(waitUntil([&] { return !plus->repeating(); }));
    EXPECT_FALSE(item(QStringLiteral("colorTuning-color-plus"))->isEnabled());
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    // The end of the range has already committed, and the release that follows must not commit
    // again: one from the first hold and one from this one.
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits.back().vividness(), 5);
}

} // namespace
} // namespace tarlo::test
