#include "common_widgets/ahead_range_track.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarlo {

std::optional<QRectF> aheadRangeRect(const QRectF& track, double aheadStart, double aheadEnd, double maxValue,
                                     double thumbCentre, bool rightToLeft)
{
    if (!(maxValue > 0)) {
        return std::nullopt;
    }
    auto position = [&](double value) {
        const double offset = track.width() * value / maxValue;
        return rightToLeft ? track.right() - offset : track.left() + offset;
    };
    double left = rightToLeft ? position(aheadEnd) : position(aheadStart);
    double right = rightToLeft ? position(aheadStart) : position(aheadEnd);
    if (rightToLeft) {
        right = std::min(right, thumbCentre);
    } else {
        left = std::max(left, thumbCentre);
    }
    if (!(left < right)) {
        return std::nullopt;
    }
    return QRectF(QPointF(left, track.top()), QPointF(right, track.bottom()));
}

AheadRangeTrack::AheadRangeTrack(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

template <typename T>
void AheadRangeTrack::assign(T& slot, const T& value)
{
    if (slot == value) {
        return;
    }
    slot = value;
    emit changed();
    update();
}

void AheadRangeTrack::setAheadStart(double value) { assign(aheadStart_, value); }
void AheadRangeTrack::setAheadEnd(double value) { assign(aheadEnd_, value); }
void AheadRangeTrack::setMaxValue(double value) { assign(maxValue_, value); }
void AheadRangeTrack::setThumbCentre(double value) { assign(thumbCentre_, value); }
void AheadRangeTrack::setRightToLeft(bool value) { assign(rightToLeft_, value); }
void AheadRangeTrack::setTrackColor(const QColor& color) { assign(trackColor_, color); }
void AheadRangeTrack::setAheadColor(const QColor& color) { assign(aheadColor_, color); }
void AheadRangeTrack::setTrackHeight(double value) { assign(trackHeight_, value); }

QRectF AheadRangeTrack::trackRect() const
{
    const double h = std::min(trackHeight_, height());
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
    if (!aheadColor_.isValid()) {
        return;
    }
    const std::optional<QRectF> range =
        aheadRangeRect(track, aheadStart_, aheadEnd_, maxValue_, thumbCentre_, rightToLeft_);
    if (!range) {
        return;
    }
    painter->setBrush(aheadColor_);
    painter->drawRoundedRect(*range, radius, radius);
}

} // namespace tarlo
