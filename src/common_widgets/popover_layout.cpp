/*
 * Works out where popover cards, their tails, context menus and tooltips sit inside an overlay,
 * from sizes and points alone and with no state kept between calls. anchoredPopoverLayout takes
 * its height cap from anchoredPopoverHeightLimit, picks a side, clamps the card into the margin
 * and then decides whether a tail can still point at the anchor. The PopoverGeometry methods pass
 * their arguments straight to the free functions.
 */
#include "common_widgets/popover_layout.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

double anchoredPopoverHeightLimit(QSizeF overlay, QRectF anchor, double maxHeight)
{
    const double available = std::max(0.0, overlay.height() - 2 * kPopoverMargin);
    const double above = anchor.top() - kPopoverMargin - kPopoverGap;
    const double below = overlay.height() - anchor.bottom() - kPopoverMargin - kPopoverGap;
    double limit = std::min(maxHeight, std::max(above, below));
    // With less than 240 beside the anchor, the card may cover it and use the overlay's height: in
    // an overlay 500 high, an anchor from 230 to 270 leaves 208 on both sides, so the limit
    // becomes 476, or maxHeight if smaller.
    if (limit < 240) {
        limit = std::min(available, maxHeight);
    }
    // Never negative, because anchoredPopoverLayout uses the result as the upper bound of a
    // std::clamp that starts at 0.
    return std::max(0.0, std::min(limit, available));
}

AnchoredPopoverPlacement anchoredPopoverLayout(QSizeF overlay, QRectF anchor, double preferredWidth,
                                               double maxHeight, double radius, double contentHeight,
                                               bool previousAbove)
{
    const double width = overlay.width();
    const double height = overlay.height();
    const double w = std::max(0.0, std::min(preferredWidth, width - 2 * kPopoverMargin));
    const double h = std::clamp(contentHeight, 0.0, anchoredPopoverHeightLimit(overlay, anchor, maxHeight));
    const double above = anchor.top() - kPopoverMargin - kPopoverGap;
    const double below = height - anchor.bottom() - kPopoverMargin - kPopoverGap;
    const QPointF centre = anchor.center();

    // The inner max keeps the upper bound from falling under the lower one, which std::clamp
    // requires. In a 400 wide overlay, a 300 wide card centred on 380 wants x 230 and gets 88.
    const double x = std::clamp(centre.x() - w / 2, kPopoverMargin, std::max(kPopoverMargin, width - w - kPopoverMargin));
    // Above wins when the card fits on both sides; when it fits on neither, the roomier side is
    // taken.
    const bool placeAbove = h <= above ? true : h <= below ? false : above >= below;
    const double wantedTop = placeAbove ? anchor.top() - kPopoverGap - h : anchor.bottom() + kPopoverGap;
    const double y = std::clamp(wantedTop, kPopoverMargin, std::max(kPopoverMargin, height - h - kPopoverMargin));

    AnchoredPopoverPlacement placement{QRectF(x, y, w, h), QPointF(-1000, -1000), false, previousAbove};
    const bool anchorLaidOut = anchor.left() < anchor.right() && anchor.top() < anchor.bottom();
    const bool touchesGap = std::abs(y - wantedTop) < 0.5;
    const double tailMin = x + radius;
    // The tail's left edge has to stay between the corner radii: with radius 12, a card narrower
    // than 44 has no room for it.
    const double tailMax = x + w - radius - kPopoverTailWidth;
    if (anchorLaidOut && touchesGap && tailMin <= tailMax) {
        const double tailX = std::clamp(centre.x() - kPopoverTailWidth / 2, tailMin, tailMax);
        const double tailY = placeAbove ? y + h - 1 : y - kPopoverTailHeight + 1;
        placement.tail = QPointF(tailX, tailY);
        placement.tailAttached = true;
        placement.placedAbove = placeAbove;
    }
    return placement;
}

bool popoverPrefersAbove(QSizeF overlay, QRectF anchor)
{
    return overlay.height() <= 0 || anchor.center().y() > overlay.height() / 2;
}

QPointF popoverScaleAlignment(QSizeF overlay, QRectF anchor)
{
    if (overlay.width() <= 0 || overlay.height() <= 0) {
        return {0, 0};
    }
    const QPointF centre = anchor.center();
    return {2 * centre.x() / overlay.width() - 1, 2 * centre.y() / overlay.height() - 1};
}

QPointF clampedContextMenuPosition(QSizeF host, QPointF position)
{
    return {std::clamp(position.x(), kMenuEdgeInset, std::max(kMenuEdgeInset, host.width() - kMenuEdgeInset)),
            std::clamp(position.y(), kMenuEdgeInset, std::max(kMenuEdgeInset, host.height() - kMenuEdgeInset))};
}

QPointF tooltipBubblePosition(QSizeF overlay, QPointF target, double verticalOffset, QSizeF bubble)
{
    const bool fitsBelow = target.y() + verticalOffset + bubble.height() <= overlay.height();
    const bool fitsAbove = target.y() - verticalOffset - bubble.height() >= 0;
    // Above is also the choice when neither side fits; the clamp then pushes the bubble back
    // inside, possibly over the target.
    const bool above = fitsAbove || !fitsBelow;
    double y = above ? target.y() - verticalOffset - bubble.height() : target.y() + verticalOffset;
    y = std::clamp(y, 0.0, std::max(0.0, overlay.height() - bubble.height()));
    const double x = std::clamp(target.x() - bubble.width() / 2, 0.0, std::max(0.0, overlay.width() - bubble.width()));
    return {x, y};
}

ScrollEdgeFadeFlags scrollEdgeFadeFlags(double position, double minExtent, double maxExtent)
{
    // Distances up to 0.5 count as being at the end, and a position scrolled past it counts as 0.
    return {std::max(0.0, position - minExtent) > 0.5, std::max(0.0, maxExtent - position) > 0.5};
}

double scrollEdgeFadeStop(double height, double fadeLength)
{
    // Capped at half so that the two fades cannot cross: 20 over a height of 100 gives 0.2, over
    // 30 gives 0.5.
    return height <= 0 ? 0.0 : std::clamp(fadeLength / height, 0.0, 0.5);
}

// Nothing is remembered here, so the side shown last has to come in as previousAbove.
AnchoredPopoverPlacement PopoverGeometry::anchoredLayout(QSizeF overlay, QRectF anchor, double preferredWidth,
                                                         double maxHeight, double radius, double contentHeight,
                                                         bool previousAbove) const
{
    return anchoredPopoverLayout(overlay, anchor, preferredWidth, maxHeight, radius, contentHeight, previousAbove);
}

double PopoverGeometry::heightLimit(QSizeF overlay, QRectF anchor, double maxHeight) const
{
    return anchoredPopoverHeightLimit(overlay, anchor, maxHeight);
}

bool PopoverGeometry::prefersAbove(QSizeF overlay, QRectF anchor) const
{
    return popoverPrefersAbove(overlay, anchor);
}

QPointF PopoverGeometry::scaleAlignment(QSizeF overlay, QRectF anchor) const
{
    return popoverScaleAlignment(overlay, anchor);
}

QPointF PopoverGeometry::menuPosition(QSizeF host, QPointF position) const
{
    return clampedContextMenuPosition(host, position);
}

QPointF PopoverGeometry::tooltipPosition(QSizeF overlay, QPointF target, double verticalOffset, QSizeF bubble) const
{
    return tooltipBubblePosition(overlay, target, verticalOffset, bubble);
}

} // namespace tarlo
