#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

struct AnchoredPopoverPlacement {
    Q_GADGET
    QML_VALUE_TYPE(anchoredPopoverPlacement)
    Q_PROPERTY(QRectF card MEMBER card CONSTANT FINAL)
    Q_PROPERTY(QPointF tail MEMBER tail CONSTANT FINAL)
    Q_PROPERTY(bool tailAttached MEMBER tailAttached CONSTANT FINAL)
    Q_PROPERTY(bool placedAbove MEMBER placedAbove CONSTANT FINAL)

public:
    QRectF card;
    QPointF tail;
    bool tailAttached = false;
    // Where the card sits; the previous side when the tail is detached.
    bool placedAbove = false;
    bool operator==(const AnchoredPopoverPlacement&) const = default;
};

inline constexpr double kPopoverMargin = 12;
inline constexpr double kPopoverGap = 10;
inline constexpr double kPopoverTailWidth = 20;
inline constexpr double kPopoverTailHeight = 9;
inline constexpr double kMenuEdgeInset = 8;

// The height a card may take next to the anchor.
double anchoredPopoverHeightLimit(QSizeF overlay, QRectF anchor, double maxHeight);
// Places a card of the given content height (cut to the limit above) and its
// tail; a card pushed aside by the window's edge shows no tail.
AnchoredPopoverPlacement anchoredPopoverLayout(QSizeF overlay, QRectF anchor, double preferredWidth,
                                               double maxHeight, double radius, double contentHeight,
                                               bool previousAbove);
bool popoverPrefersAbove(QSizeF overlay, QRectF anchor);
// The anchor's centre as an alignment from -1 to 1; the centre without a size.
QPointF popoverScaleAlignment(QSizeF overlay, QRectF anchor);

QPointF clampedContextMenuPosition(QSizeF host, QPointF position);

// Above the target point when the bubble fits there, else below; centred on
// the point and kept inside the overlay.
QPointF tooltipBubblePosition(QSizeF overlay, QPointF target, double verticalOffset, QSizeF bubble);

struct ScrollEdgeFadeFlags {
    Q_GADGET
    QML_VALUE_TYPE(scrollEdgeFadeFlags)
    Q_PROPERTY(bool fadeStart MEMBER fadeStart CONSTANT FINAL)
    Q_PROPERTY(bool fadeEnd MEMBER fadeEnd CONSTANT FINAL)

public:
    bool fadeStart = false;
    bool fadeEnd = false;
    bool operator==(const ScrollEdgeFadeFlags&) const = default;
};
ScrollEdgeFadeFlags scrollEdgeFadeFlags(double position, double minExtent, double maxExtent);
// The share of the box that each fading edge covers.
double scrollEdgeFadeStop(double height, double fadeLength = 20);

// The geometry above for QML.
class PopoverGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE tarlo::AnchoredPopoverPlacement anchoredLayout(QSizeF overlay, QRectF anchor, double preferredWidth, double maxHeight,
                                                              double radius, double contentHeight,
                                                              bool previousAbove) const;
    Q_INVOKABLE double heightLimit(QSizeF overlay, QRectF anchor, double maxHeight) const;
    Q_INVOKABLE bool prefersAbove(QSizeF overlay, QRectF anchor) const;
    Q_INVOKABLE QPointF scaleAlignment(QSizeF overlay, QRectF anchor) const;
    Q_INVOKABLE QPointF menuPosition(QSizeF host, QPointF position) const;
    Q_INVOKABLE QPointF tooltipPosition(QSizeF overlay, QPointF target, double verticalOffset, QSizeF bubble) const;
    Q_INVOKABLE tarlo::ScrollEdgeFadeFlags edgeFade(double position, double minExtent, double maxExtent) const
    {
        return scrollEdgeFadeFlags(position, minExtent, maxExtent);
    }
    Q_INVOKABLE double edgeFadeStop(double height) const { return scrollEdgeFadeStop(height); }
};

} // namespace tarlo
