/*
 * Works out and paints a slider track with a second, highlighted stretch ahead of the thumb. Each
 * shape setter changes one field in a copy of the current shape and passes it to reshape, which
 * stores, signals and repaints only when the copy differs; colours take the same path through
 * recolour. When painting, the stored shape is turned into rectangles by a free function that
 * needs no item.
 */
#include "common_widgets/ahead_range_track.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarlo {

std::optional<QRectF> aheadRangeRect(const QRectF& track, const AheadRangeTrackShape& shape)
{
    const double maxValue = shape.track.maxValue;
    const bool rightToLeft = shape.track.rightToLeft;
    const double aheadStart = shape.aheadStart;
    const double aheadEnd = shape.aheadEnd;
    // Written as a negation so that a NaN maximum is turned away along with zero and negatives,
    // before position divides by it.
    if (!(maxValue > 0)) {
        return std::nullopt;
    }
    // On a track from 0 to 200 with a maximum of 100, the value 30 lies at 60, or at 140 when
    // mirrored.
    auto position = [&](double value) {
        const double offset = track.width() * value / maxValue;
        return rightToLeft ? track.right() - offset : track.left() + offset;
    };
    const double thumbCentre = position(shape.value);
    double left = rightToLeft ? position(aheadEnd) : position(aheadStart);
    double right = rightToLeft ? position(aheadStart) : position(aheadEnd);
    // The thumb cuts the edge nearest the start value. With the range 20 to 80, the thumb at 50
    // and that same track, 40..160 becomes 100..160, or 40..100 when mirrored.
    if (rightToLeft) {
        right = std::min(right, thumbCentre);
    } else {
        left = std::max(left, thumbCentre);
    }
    // Nothing is left once the thumb has reached the end of the range.
    if (!(left < right)) {
        return std::nullopt;
    }
    return QRectF(QPointF(left, track.top()), QPointF(right, track.bottom()));
}

AheadRangeTrack::AheadRangeTrack(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void AheadRangeTrack::reshape(const AheadRangeTrackShape& next)
{
    if (next == shape_) {
        return;
    }
    shape_ = next;
    emit changed();
    update();
}

// The slot is a reference to one of the colour members, so the assignment changes the item itself.
void AheadRangeTrack::recolour(QColor& slot, const QColor& colour)
{
    if (slot == colour) {
        return;
    }
    slot = colour;
    emit changed();
    update();
}

void AheadRangeTrack::setAheadStart(double value)
{
    AheadRangeTrackShape next = shape_;
    next.aheadStart = value;
    reshape(next);
}

void AheadRangeTrack::setAheadEnd(double value)
{
    AheadRangeTrackShape next = shape_;
    next.aheadEnd = value;
    reshape(next);
}

void AheadRangeTrack::setMaxValue(double value)
{
    AheadRangeTrackShape next = shape_;
    next.track.maxValue = value;
    reshape(next);
}

void AheadRangeTrack::setValue(double value)
{
    AheadRangeTrackShape next = shape_;
    next.value = value;
    reshape(next);
}

void AheadRangeTrack::setRightToLeft(bool value)
{
    AheadRangeTrackShape next = shape_;
    next.track.rightToLeft = value;
    reshape(next);
}

void AheadRangeTrack::setTrackHeight(double value)
{
    AheadRangeTrackShape next = shape_;
    next.track.height = value;
    reshape(next);
}

void AheadRangeTrack::setTrackColor(const QColor& color) { recolour(trackColor_, color); }
void AheadRangeTrack::setAheadColor(const QColor& color) { recolour(aheadColor_, color); }

QRectF AheadRangeTrack::trackRect() const
{
    // A track taller than the item is cut to the item's height, which keeps the top offset from
    // going negative.
    const double h = std::min(shape_.track.height, height());
    return QRectF(0, (height() - h) / 2, width(), h);
}

void AheadRangeTrack::paint(QPainter* painter)
{
    const QRectF track = trackRect();
    const double radius = track.height() / 2;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(trackColor_);
    painter->drawRoundedRect(track, radius, radius);
    // A default-built QColor is invalid, so only the plain track shows until an ahead colour is
    // set.
    if (!aheadColor_.isValid()) {
        return;
    }
    const std::optional<QRectF> range = aheadRangeRect(track, shape_);
    if (!range) {
        return;
    }
    painter->setBrush(aheadColor_);
    painter->drawRoundedRect(*range, radius, radius);
}

} // namespace tarlo
