#include "common_widgets/dashed_ring.h"

#include <QPainter>
#include <QPen>

namespace tarlo {

DashedRing::DashedRing(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(14, 14);
}

void DashedRing::setColor(const QColor& color)
{
    if (color_ == color) {
        return;
    }
    color_ = color;
    emit colorChanged();
    update();
}

void DashedRing::paint(QPainter* painter)
{
    constexpr double stroke = 1.75;
    const QRectF box = boundingRect().adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(color_, stroke);
    pen.setCapStyle(Qt::FlatCap);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    // Angles in sixteenths of a degree, counter-clockwise from three o'clock:
    // dash i starts at i * 36 degrees and sweeps 0.11 pi (19.8 degrees).
    for (int i = 0; i < 10; ++i) {
        painter->drawArc(box, -int(i * 36 * 16), -int(19.8 * 16));
    }
}

} // namespace tarlo
