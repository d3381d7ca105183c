// The cover colour field and the showcase wash in an offscreen window.

#include "common_widgets/cover_colour_field_painter.h"

#include "features/home/domain/cover_colour_field.h"
#include "providers/graph_test_support.h"
#include "providers/home_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Counts its paints.
class CountingPainter : public CoverColourFieldPainter {
public:
    using CoverColourFieldPainter::CoverColourFieldPainter;
    void paint(QPainter* painter) override
    {
        ++paints;
        CoverColourFieldPainter::paint(painter);
    }
    int paints = 0;
};

class ColourFieldWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("QT_QUICK_BACKEND", "software"); }
    void SetUp() override
    {
        window_ = std::make_unique<QQuickWindow>();
        window_->resize(200, 200);
        window_->setColor(Qt::white);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QImage grab() { return window_->grabWindow(); }
    std::unique_ptr<QQuickWindow> window_;
};

CoverColourGrid grid()
{
    return {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF808080u,
            0xFF00FFFFu, 0xFFFF00FFu, 0xFF000000u, 0xFFFFFFFFu};
}

CoverColourGrid solid(quint32 colour)
{
    CoverColourGrid g;
    g.fill(colour);
    return g;
}

TEST_F(ColourFieldWindow, TheFieldIsTheCentreColourInTheMiddleAndRepaintsOnlyForNewColours)
{
    auto* painter = new CountingPainter(window_->contentItem());
    painter->setSize({200, 200});
    painter->setColours(grid());
    QImage image = grab();
    // The middle vertex lies at the centre; the window's white is painted over.
    EXPECT_LE(distance(image.pixelColor(100, 100), QColor(0x80, 0x80, 0x80)), 6);
    // Near the corner: the first triangle (red, green, yellow) weighs red
    // most; beyond the cell's diagonal the second (grey, green, yellow).
    EXPECT_LE(distance(image.pixelColor(2, 2), QColor(200, 109, 0)), 6);
    EXPECT_LE(distance(image.pixelColor(69, 69), QColor(128, 190, 65)), 6);
    const int paints = painter->paints;
    EXPECT_GE(paints, 1);

    painter->setColours(grid());
    grab();
    EXPECT_EQ(painter->paints, paints);
    painter->setColours(solid(0xFF204060u));
    image = grab();
    EXPECT_EQ(painter->paints, paints + 1);
    EXPECT_LE(distance(image.pixelColor(150, 40), QColor(0x20, 0x40, 0x60)), 3);
}

TEST_F(ColourFieldWindow, TheWashShowsTheFirstTargetAtOnceAndEasesToTheNext)
{
    auto* wash = new ShowcaseColourWash(window_->contentItem());
    wash->setSize({200, 200});
    wash->setBaseColour(QColor(0x10, 0x10, 0x10));
    // No cover: the base colour everywhere, as if unwashed.
    wash->showCover(nullptr, QStringLiteral("   "), 0);
    ASSERT_TRUE(wash->target());
    EXPECT_EQ(*wash->target(), solid(0xFF101010u));
    QImage image = grab();
    EXPECT_LE(distance(image.pixelColor(100, 100), QColor(0x10, 0x10, 0x10)), 3);
    EXPECT_LE(distance(image.pixelColor(100, 1), QColor(0x10, 0x10, 0x10)), 3);

    // The next target is reached over 400 ms.
    wash->setTarget(solid(0xFFF0F0F0u));
    EXPECT_TRUE(wash->isAnimating());
    EXPECT_EQ(wash->shown(), solid(0xFF101010u));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wash->isAnimating(); }, 5000));
    EXPECT_EQ(wash->shown(), solid(0xFFF0F0F0u));
    // Reduced motion: at once.
    wash->setReducedMotion(true);
    wash->setTarget(solid(0xFF0000F0u));
    EXPECT_FALSE(wash->isAnimating());
    EXPECT_EQ(wash->shown(), solid(0xFF0000F0u));
    // The middle band shows the field through the veil; the top edge is the base.
    wash->setVeilOpacity(0.5);
    image = grab();
    EXPECT_GT(image.pixelColor(100, 100).blue(), 0x50);
    EXPECT_LE(distance(image.pixelColor(100, 0), QColor(0x10, 0x10, 0x10)), 3);
    wash->setFades(true, false);
    image = grab();
    EXPECT_LE(distance(image.pixelColor(0, 100), QColor(0x10, 0x10, 0x10)), 3);
    EXPECT_GT(image.pixelColor(100, 100).blue(), 0x50);
    EXPECT_TRUE(wash->acceptedMouseButtons() == Qt::NoButton);
}

TEST_F(ColourFieldWindow, AnInactiveWashEndsItsTransitionAndTakesNewTargetsAtOnce)
{
    auto* wash = new ShowcaseColourWash(window_->contentItem());
    wash->setSize({200, 200});
    wash->setTarget(solid(0xFF101010u));
    wash->setTarget(solid(0xFFF0F0F0u));
    ASSERT_TRUE(wash->isAnimating());
    // Home hidden mid-transition: the target at once, nothing left running.
    wash->setActive(false);
    EXPECT_FALSE(wash->isAnimating());
    EXPECT_EQ(wash->shown(), solid(0xFFF0F0F0u));
    wash->setTarget(solid(0xFF0000F0u));
    EXPECT_FALSE(wash->isAnimating());
    EXPECT_EQ(wash->shown(), solid(0xFF0000F0u));
    // Shown again: transitions ease again.
    wash->setActive(true);
    wash->setTarget(solid(0xFF00F000u));
    EXPECT_TRUE(wash->isAnimating());
}

// Reduced motion switched on mid-transition ends the fade at its target,
// as hiding the home screen does.
TEST_F(ColourFieldWindow, ReducedMotionEndsARunningTransition)
{
    auto* wash = new ShowcaseColourWash(window_->contentItem());
    wash->setSize({200, 200});
    wash->setTarget(solid(0xFF101010u));
    wash->setTarget(solid(0xFFF0F0F0u));
    ASSERT_TRUE(wash->isAnimating());
    wash->setReducedMotion(true);
    EXPECT_FALSE(wash->isAnimating());
    EXPECT_EQ(wash->shown(), solid(0xFFF0F0F0u));
}

TEST(ShowcaseWashGraph, ACoverSampledForAnotherViewShowsAtOnceThroughTheStyle)
{
    test::FreshHome home;
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    HomeCells& cells = graph.home();
    // The sampler of the (signed-out) account, which filled the cache.
    cells.coverColourSampler();
    cells.coverColourFieldCache().put(QStringLiteral("c1"), CoverColourField::solid(0xFF102030u));
    {
        ShowcaseColourWash wash;
        wash.setArtColourAdapter([](quint32 c) { return c | 0x000000FFu; });
        wash.showCover(&cells, QStringLiteral(" c1 "), 0);
        ASSERT_TRUE(wash.target());
        EXPECT_EQ(*wash.target(), solid(0xFF1020FFu));
        // Nothing cached: the base colour.
        wash.setBaseColour(QColor(0x01, 0x02, 0x03));
        wash.showCover(&cells, QStringLiteral("never-sampled"), 0);
        EXPECT_EQ(*wash.target(), solid(0xFF010203u));
    }
    test::runTask(graph.dispose());
}

TEST(ShowcaseWashParts, GradientStopsAndTargets)
{
    ShowcaseColourWash wash;
    wash.setVeilOpacity(0.84);
    const GradientStops veil = wash.veilStops();
    ASSERT_EQ(veil.size(), 31);
    EXPECT_DOUBLE_EQ(veil.front().first, 0.0);
    EXPECT_NEAR(veil.front().second.alphaF(), 1.0, 1e-3);
    EXPECT_NEAR(veil.at(10).first, 0.18, 1e-9);
    EXPECT_NEAR(veil.at(10).second.alphaF(), 0.84, 1e-3);
    EXPECT_NEAR(veil.at(20).first, 0.7, 1e-9);
    // Smoothstep: half way between stops is half way in opacity.
    EXPECT_NEAR(veil.at(5).second.alphaF(), 0.92, 1e-3);
    EXPECT_NEAR(veil.last().first, 1.0, 1e-9);
    EXPECT_EQ(easedAlphaGradient(Qt::red, {{0.0, 1.0}, {1.0, 0.0}}).size(), 11);

    const CoverColourGrid sampled = solid(0xFF112233u);
    const CoverColourGrid adapted =
        showcaseWashTarget(sampled, [](quint32 c) { return c | 0x00FF0000u; }, 0xFF000000u);
    EXPECT_EQ(adapted, solid(0xFFFF2233u));
    EXPECT_EQ(showcaseWashTarget(std::nullopt, {}, 0xFFABCDEFu), solid(0xFFABCDEFu));
}

} // namespace
} // namespace tarlo
