// The soft text shadow in an offscreen window over white.

#include "common_widgets/text_shadow.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Puts shadows into a white window and counts what they shade. Members are destroyed in reverse
// order, so the source text goes before the engine that created it, and both go before the window.
class TextShadowWindow : public ::testing::Test {
protected:
    // Qt Quick picks its backend when the first window starts its scene graph, so the variable is
    // set before any test here makes one.
    static void SetUpTestSuite() { qputenv("QT_QUICK_BACKEND", "software"); }
    void SetUp() override
    {
        window_ = std::make_unique<QQuickWindow>();
        window_->resize(240, 120);
        window_->setColor(Qt::white);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // A shadow of "MM" with its box at (20, 20).
    TextShadow* shadowOf(double blur, QColor colour)
    {
        // The text is created on the first call and shared by later shadows of the same test.
        if (!source_) {
            QQmlComponent component(&engine_);
            // The text itself is transparent, so whatever shows up in a grab comes from the
            // shadow.
            component.setData("import QtQuick\nText { x: 20; y: 20; width: 200; height: 80; text: \"MM\";"
                              " font.pixelSize: 48; font.bold: true; color: \"transparent\" }",
                              QUrl());
            source_.reset(qobject_cast<QQuickItem*>(component.create()));
            EXPECT_TRUE(source_) << component.errorString().toStdString();
            source_->setParentItem(window_->contentItem());
        }
        auto* shadow = new TextShadow(window_->contentItem());
        shadow->setPosition(QPointF(20, 20));
        shadow->setSize(QSizeF(200, 80));
        shadow->setSource(source_.get());
        shadow->setOffsetY(0);
        shadow->setColor(colour);
        shadow->setBlur(blur);
        return shadow;
    }
    // Pixels of the window darker than plain white.
    int shadedPixels()
    {
        const QImage shot = window_->grabWindow();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                // The comparison adds 1 or 0; the limit of 250 leaves out the faintest tail of a
                // blur.
                count += qGray(shot.pixel(x, y)) < 250;
            }
        }
        return count;
    }
    std::unique_ptr<QQuickWindow> window_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickItem> source_;
};

// Blurred, the text's shadow spreads past its letters and fades out; a
// sharp one keeps to the letters, and a clear colour draws nothing.
TEST_F(TextShadowWindow, TheShadowSpreadsByItsBlurAndFadesOut)
{
    TextShadow* sharp = shadowOf(0, QColor(0, 0, 0, 0xCC));
    const int letters = shadedPixels();
    EXPECT_GT(letters, 200) << "the letters' shadow is drawn";
    // The sharp shadow must leave the window first, or its pixels would be counted with the soft
    // one's.
    delete sharp;

    TextShadow* soft = shadowOf(8, QColor(0, 0, 0, 0xCC));
    EXPECT_EQ(soft->extent(), 12.0) << "three box passes spread a pixel by about 1.5 times the blur";
    const int spread = shadedPixels();
    // The spread must be clear: 1000 letter pixels would call for more than 1300 shaded ones.
    EXPECT_GT(spread, letters * 1.3) << letters << " " << spread;
    const QImage shot = window_->grabWindow();
    // The box ends at (220, 100) and the extent adds 12, so the shadow can reach about (232, 112),
    // just short of this pixel.
    EXPECT_EQ(qGray(shot.pixel(235, 115)), 255) << "far from the letters the window stays white";
    int darkest = 255;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
        }
    }
    // Black at alpha 0xCC over white leaves 255 - 204 = 51, the grey of a fully covered pixel.
    // Blurring mixes letter strokes with their empty surroundings, so the darkest pixel must stay
    // lighter than that.
    EXPECT_GT(darkest, 255 - 0xCC) << "a blurred shadow is never as dark as its colour";
    EXPECT_LT(darkest, 200);
    delete soft;

    // Blur and box match the soft shadow above, so the zero alpha alone accounts for the empty
    // result.
    shadowOf(8, QColor(0, 0, 0, 0));
    EXPECT_EQ(shadedPixels(), 0);
}

} // namespace
} // namespace tarlo
