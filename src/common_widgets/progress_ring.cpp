/*
 * Each setter stores a changed value, emits its signal and schedules a repaint, and paint() turns
 * the stored values into a single arc.
 */
#include "common_widgets/progress_ring.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tarlo {

ProgressRing::ProgressRing(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(18, 18);
}

void ProgressRing::setColor(const QColor& color)
{
    if (color_ != color) {
        color_ = color;
        emit colorChanged();
        update();
    }
}

void ProgressRing::setStrokeWidth(double width)
{
    if (strokeWidth_ != width) {
        strokeWidth_ = width;
        emit strokeWidthChanged();
        update();
    }
}

void ProgressRing::setProgress(double progress)
{
    // Clamped before the comparison, so 1.2 arriving after 1.0 counts as no change and emits
    // nothing.
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress_ != progress) {
        progress_ = progress;
        emit progressChanged();
        update();
    }
}

void ProgressRing::setIndeterminate(bool indeterminate)
{
    if (indeterminate_ != indeterminate) {
        indeterminate_ = indeterminate;
        emit indeterminateChanged();
        update();
    }
}

void ProgressRing::paint(QPainter* painter)
{
    const double half = strokeWidth_ / 2;
    // The pen straddles the arc's path, so the box shrinks by half the stroke on each side to keep
    // the outer edge inside the item: 18 wide with a 2.5 stroke leaves 15.5.
    const QRectF box = boundingRect().adjusted(half, half, -half, -half);
    QPen pen(color_, strokeWidth_);
    pen.setCapStyle(Qt::FlatCap);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    // A sweep of 0.25 becomes a span of -1440, the minus sign making it run clockwise.
    const double sweep = indeterminate_ ? 0.25 : progress_;
    // Sixteenths of a degree, counter-clockwise from three o'clock.
    painter->drawArc(box, 90 * 16, -int(sweep * 360 * 16));
}

} // namespace tarlo
