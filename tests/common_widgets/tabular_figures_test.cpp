// Figures that keep their place: lines of the same shape are equally wide
// whatever their digits, and each digit is drawn in the middle of its cell.
#include "common_widgets/tabular_figures.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

QFont testFont()
{
    // The app's face: its digits differ in width unless laid out in cells.
    QFont font(QStringLiteral("Inter"));
    // A pixel size, unlike a point size, does not vary with the screen's resolution, so the pixel
    // tolerances below mean the same on each machine.
    font.setPixelSize(24);
    return font;
}

TEST(TabularFiguresTest, LinesOfOneShapeAreEquallyWideWhateverTheirDigits)
{
    const struct {
        const char* one;
        const char* other;
    } cases[] = {
        {"0:00", "1:11"},
        {"12:34", "88:88"},
        {"1:02:05", "7:11:11"},
        {"1", "8"},
    };
    // Both items are reused for the whole table, so setText has to remeasure them each time.
    TabularFigures one;
    TabularFigures other;
    one.setFont(testFont());
    other.setFont(testFont());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.one);
        one.setText(QString::fromLatin1(c.one));
        other.setText(QString::fromLatin1(c.other));
        // Two items that both measured zero would pass the equality below, so a real width is
        // required first.
        EXPECT_GT(one.implicitWidth(), 0);
        EXPECT_DOUBLE_EQ(one.implicitWidth(), other.implicitWidth()) << c.other;
        EXPECT_DOUBLE_EQ(one.implicitHeight(), other.implicitHeight());
    }
    one.setText(QStringLiteral("10:00"));
    other.setText(QStringLiteral("9:00"));
    EXPECT_GT(one.implicitWidth(), other.implicitWidth()) << "one more digit, one more cell";
    // The item still holds "10:00" here, so the null string must clear a size already measured.
    one.setText(QString());
    EXPECT_EQ(one.implicitWidth(), 0) << "no text takes no room";
    EXPECT_EQ(one.implicitHeight(), 0);
}

TEST(TabularFiguresTest, ANarrowDigitIsDrawnInTheMiddleOfItsCell)
{
    TabularFigures figures;
    figures.setFont(testFont());
    figures.setColor(Qt::black);
    for (const char* digit : {"1", "8"}) {
        SCOPED_TRACE(digit);
        figures.setText(QString::fromLatin1(digit));
        QImage image(int(std::ceil(figures.implicitWidth())), int(std::ceil(figures.implicitHeight())),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image's pixels are read.
            QPainter painter(&image);
            figures.paint(&painter);
        }
        // The bounds start crossed: if no pixel passes the threshold, right stays at -1 and the
        // ASSERT_GE below stops the test.
        int left = image.width();
        int right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 64) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(right, left) << "something is drawn";
        // Pixel column n covers n to n + 1, hence the added 1: ink in columns 4 to 9 is centred on
        // (4 + 9 + 1) / 2 = 7.
        EXPECT_NEAR((left + right + 1) / 2.0, figures.implicitWidth() / 2, 2.0);
    }
}

} // namespace
} // namespace tarlo
