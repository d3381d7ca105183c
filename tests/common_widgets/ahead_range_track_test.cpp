/*
 * Checks where the range ahead of a thumb is drawn, first as geometry and then as pixels. The
 * geometry cases feed one track rectangle to aheadRangeRect, which answers no rectangle when
 * nothing is to be drawn; the paint case lets an item without a window draw into an image.
 */
#include "common_widgets/ahead_range_track.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace tarlo {
namespace {

TEST(AheadRangeTrackTest, TheRangeStartsAtTheThumbAndIsMirroredRightToLeft)
{
    const QRectF track(10, 0, 400, 4);
    struct Case {
        const char* name;
        double start;
        double end;
        double max;
        double value; // where the thumb is
        bool rtl;
        std::optional<QRectF> expected;
    };
    // The track starts at x 10 and is 400 wide for a maximum of 4000, so 10 units take a pixel.
    // With the thumb at 1500 the range to 3000 runs from 10 + 150 = 160 to 310; right to left it
    // lies between 110 and 260.
    const Case cases[] = {
        {"a range behind the thumb draws nothing", 500, 1000, 4000, 3000, false, std::nullopt},
        {"a range across the thumb starts at it", 1000, 3000, 4000, 1500, false, QRectF(160, 0, 150, 4)},
        {"a range ahead of the thumb is drawn whole", 2000, 3000, 4000, 0, false, QRectF(210, 0, 100, 4)},
        {"a maximum of 0 draws nothing", 0, 1000, 0, 0, false, std::nullopt},
        {"right to left: the second quarter from the right", 1000, 2000, 4000, 0, true, QRectF(210, 0, 100, 4)},
        {"right to left: never right of the thumb", 1000, 3000, 4000, 1500, true, QRectF(110, 0, 150, 4)},
        {"an empty range draws nothing", 2000, 2000, 4000, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const AheadRangeTrackShape shape{{4, c.rtl, c.max}, c.start, c.end, c.value};
        const std::optional<QRectF> rect = aheadRangeRect(track, shape);
        EXPECT_EQ(rect, c.expected) << c.name;
    }
}

TEST(AheadRangeTrackTest, ItPaintsTheTrackAndTheRangeInTheirColoursAndSkipsAMissingRangeColour)
{
    AheadRangeTrack item;
    item.setWidth(400);
    item.setHeight(20);
    item.setTrackHeight(20);
    item.setTrackColor(QColor(0, 0, 255));
    item.setMaxValue(4000);
    item.setAheadStart(1000);
    item.setAheadEnd(2000);
    auto render = [&item] {
        QImage image(400, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        item.paint(&painter);
        return image;
    };
    QImage plain = render();
    EXPECT_EQ(plain.pixelColor(150, 10), QColor(0, 0, 255)) << "without a range colour only the track";

    // render calls paint itself, so no update is needed. 1000 to 2000 of 4000 covers x 100 to 200:
    // 150 lies inside, 50 and 300 outside.
    item.setAheadColor(QColor(255, 0, 0));
    QImage ranged = render();
    EXPECT_EQ(ranged.pixelColor(150, 10), QColor(255, 0, 0));
    EXPECT_EQ(ranged.pixelColor(50, 10), QColor(0, 0, 255));
    EXPECT_EQ(ranged.pixelColor(300, 10), QColor(0, 0, 255));
}

} // namespace
} // namespace tarlo
