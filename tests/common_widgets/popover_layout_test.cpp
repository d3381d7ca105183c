// Placement of anchored popovers, menus, tooltips and scroll-edge fades.

#include "common_widgets/popover_layout.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

struct PopoverCase {
    const char* name;
    QSizeF overlay;
    QRectF anchor;
    double width;
    double maxHeight;
    // Height the content asks for; the card gets less when maxHeight or the room in the window is
    // smaller.
    double content;
    QRectF card;
    bool tail;
    // Compared directly only in rows with a tail; in the others it merely sets the previous side
    // passed in.
    bool above;
    // Left edge of the 20 px wide tail, so 590 for an anchor centred on 600. Rows without a tail
    // leave it out.
    double tailX = 0;
};

// The expected cards keep 10 px from the anchor and 12 px from the window edge. With the anchor's
// top at 700, a 300 px card ends at 690 and starts at 390. With the anchor at 300 to 340 in an 800
// px window, above offers 278 px and below 438, so content of 700 is cut to 438 and goes below.
TEST(AnchoredPopoverLayout, CardSideClampAndTailFollowTheRoomAroundTheAnchor)
{
    const QSizeF window(1200, 800);
    const double r = 20;
    // Where neither side offers 240 px, the card may cover the anchor, so the tail is dropped. For
    // the anchor at 180 to 220 in a 400 px window both sides have 158 px, and the 200 px card at y
    // 12 shows that a tie goes above. The last row loses its tail because 50 less two radii of 20
    // leaves 10 px for a 20 px tail.
    const PopoverCase cases[] = {
        {"fits above: above, 10 px off, centred, tail under it", window, QRectF(580, 700, 40, 40), 440, 640, 300,
         QRectF(380, 390, 440, 300), true, true, 590},
        {"near the top it goes below when it does not fit above", window, QRectF(580, 40, 40, 40), 440, 640, 300,
         QRectF(380, 90, 440, 300), true, false, 590},
        {"fits above even near the top when short enough", window, QRectF(580, 100, 40, 40), 440, 640, 60,
         QRectF(380, 30, 440, 60), true, true, 590},
        {"taller content is cut to the larger side, where it then fits", window, QRectF(580, 300, 40, 40), 440, 640,
         700, QRectF(380, 350, 440, 438), true, false, 590},
        {"fits nowhere: below has more room", QSizeF(1200, 400), QRectF(580, 150, 40, 40), 440, 300, 700,
         QRectF(380, 88, 440, 300), false, false},
        {"fits nowhere: above has more room", QSizeF(1200, 400), QRectF(580, 210, 40, 40), 440, 300, 700,
         QRectF(380, 12, 440, 300), false, true},
        {"both sides under 240: grows to the window less 24, clamped, no tail", QSizeF(1200, 400),
         QRectF(580, 180, 40, 40), 440, 640, 700, QRectF(380, 12, 440, 376), false, true},
        {"below 240 but the max height is smaller", QSizeF(1200, 400), QRectF(580, 180, 40, 40), 440, 200, 700,
         QRectF(380, 12, 440, 200), false, true},
        {"a wide card near the left edge: tail kept r inside the corner", QSizeF(500, 800), QRectF(0, 700, 20, 20), 600,
         640, 300, QRectF(12, 390, 476, 300), true, true, 12 + r},
        {"an anchor at the right edge: tail at the far straight edge", window, QRectF(1180, 700, 20, 20), 440, 640, 300,
         QRectF(748, 390, 440, 300), true, true, 1188 - r - 20},
        {"an anchor that was not laid out: no tail", window, QRectF(), 440, 640, 300, QRectF(12, 12, 440, 300), false,
         true},
        {"a card too narrow for the tail between its radii", window, QRectF(580, 700, 40, 40), 50, 640, 300,
         QRectF(575, 390, 50, 300), false, true},
    };
    for (const PopoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from the opposite side, so an attached tail proves that the side was recomputed
        // and a detached one that it was passed through.
        const bool previous = !c.above;
        const AnchoredPopoverPlacement placement =
            anchoredPopoverLayout(c.overlay, c.anchor, c.width, c.maxHeight, r, c.content, previous);
        EXPECT_EQ(placement.card, c.card) << placement.card.x() << "," << placement.card.y() << " "
                                          << placement.card.width() << "x" << placement.card.height();
        EXPECT_EQ(placement.tailAttached, c.tail);
        if (c.tail) {
            EXPECT_EQ(placement.placedAbove, c.above);
            EXPECT_DOUBLE_EQ(placement.tail.x(), c.tailX);
            // The tail is 9 px high. Above the anchor it hangs from the card, at 690 - 1 = 689 in
            // the first row; below the anchor it sits on top, at 90 - 9 + 1 = 82 in the second.
            const double tailY = c.above ? c.card.bottom() - 1 : c.card.top() - 9 + 1;
            EXPECT_DOUBLE_EQ(placement.tail.y(), tailY) << "overlaps the card by 1 px";
        } else {
            // A detached tail has a fixed position far outside the window instead of a stale one.
            EXPECT_EQ(placement.tail, QPointF(-1000, -1000));
            EXPECT_EQ(placement.placedAbove, previous) << "a detached tail keeps the side it had";
        }
    }
}

// The scale origin maps the anchor's centre from 0..size to -1..1 on each axis: a centre of (750,
// 600) in 1000 x 800 gives 2 * 0.75 - 1 = 0.5 both times.
TEST(AnchoredPopoverLayout, FirstGuessAndScaleOriginComeFromTheAnchorCentre)
{
    const QSizeF window(1000, 800);
    EXPECT_TRUE(popoverPrefersAbove(window, QRectF(0, 500, 10, 10)));
    EXPECT_FALSE(popoverPrefersAbove(window, QRectF(0, 100, 10, 10)));
    EXPECT_TRUE(popoverPrefersAbove(QSizeF(1000, 0), QRectF(0, 100, 10, 10))) << "no height";
    EXPECT_EQ(popoverScaleAlignment(window, QRectF(740, 590, 20, 20)), QPointF(0.5, 0.5));
    EXPECT_EQ(popoverScaleAlignment(window, QRectF(-10, -10, 20, 20)), QPointF(-1, -1));
    // A default QSizeF is -1 x -1, not 0 x 0, so a check for zero alone would not yield the centre
    // here.
    EXPECT_EQ(popoverScaleAlignment(QSizeF(), QRectF(740, 590, 20, 20)), QPointF(0, 0)) << "no size: the centre";
}

// Each axis is clamped on its own, so (600, 799) keeps its x and only y moves, to 800 - 8 = 792.
// The menu's own size is not an argument and plays no part.
TEST(ContextMenuPosition, IsClampedEightPixelsInsideTheHost)
{
    const QSizeF host(1200, 800);
    EXPECT_EQ(clampedContextMenuPosition(host, QPointF(1198, 400)), QPointF(1192, 400)) << "2 px from the right";
    EXPECT_EQ(clampedContextMenuPosition(host, QPointF(-5, 3)), QPointF(8, 8));
    EXPECT_EQ(clampedContextMenuPosition(host, QPointF(600, 799)), QPointF(600, 792));
    EXPECT_EQ(clampedContextMenuPosition(host, QPointF(600, 400)), QPointF(600, 400));
}

// The 100 x 24 bubble is centred on the target: x is 200 - 50 = 150, and y above is 150 - 20 - 24
// = 106. With the target at y 30 that would be -14, so the bubble goes to 30 + 20 = 50. Sideways
// it is clamped to 0..300 with no margin.
TEST(TooltipPosition, AboveWhenItFitsElseBelowCentredAndInside)
{
    const QSizeF overlay(400, 300);
    const QSizeF bubble(100, 24);
    EXPECT_EQ(tooltipBubblePosition(overlay, QPointF(200, 150), 20, bubble), QPointF(150, 106));
    EXPECT_EQ(tooltipBubblePosition(overlay, QPointF(200, 30), 20, bubble), QPointF(150, 50)) << "no room above";
    EXPECT_EQ(tooltipBubblePosition(overlay, QPointF(10, 150), 20, bubble), QPointF(0, 106)) << "kept inside";
    EXPECT_EQ(tooltipBubblePosition(overlay, QPointF(395, 150), 20, bubble), QPointF(300, 106));
}

// A side fades only when more than half a pixel is hidden there; exactly 0.5 does not count, which
// keeps rounding from showing a fade at rest.
TEST(ScrollEdgeFade, FlagsAndStopsFollowThePosition)
{
    struct FadeCase {
        const char* name;
        double position;
        double max;
        bool start;
        bool end;
    };
    const FadeCase cases[] = {
        {"content shorter than the body", 0, 0, false, false},
        {"at the top of longer content", 0, 500, false, true},
        {"in the middle", 200, 500, true, true},
        {"at the end", 500, 500, true, false},
        {"within half a pixel of the top", 0.5, 500, false, true},
        {"within half a pixel of the end", 499.5, 500, true, false},
        {"overscrolled past the top", -30, 500, false, true},
        {"overscrolled past the end", 530, 500, true, false},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scrollEdgeFadeFlags(c.position, 0, c.max), (ScrollEdgeFadeFlags{c.start, c.end}));
    }
    // Zero extent has its own result, since the share 20 / extent would divide by zero.
    EXPECT_DOUBLE_EQ(scrollEdgeFadeStop(0), 0);
    EXPECT_DOUBLE_EQ(scrollEdgeFadeStop(40), 0.5) << "40 px or less: half from each fading side";
    // 20 / 30 would be about 0.67, and the cap at 0.5 keeps the two fades from overlapping.
    EXPECT_DOUBLE_EQ(scrollEdgeFadeStop(30), 0.5);
    EXPECT_DOUBLE_EQ(scrollEdgeFadeStop(200), 0.1);
}

} // namespace
} // namespace tarlo
