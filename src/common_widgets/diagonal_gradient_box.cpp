/*
 * Paints a rounded rectangle with a corner-to-corner gradient through QPainter. The setters store
 * a value only when it differs and then go through changed(), which notifies the bindings and
 * schedules a repaint.
 */
#include "common_widgets/diagonal_gradient_box.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace tarlo {

DiagonalGradientBox::DiagonalGradientBox(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DiagonalGradientBox::changed()
{
    emit looksChanged();
    update();
}

void DiagonalGradientBox::setStartColor(const QColor& color)
{
    if (start_ != color) {
        start_ = color;
        changed();
    }
}

void DiagonalGradientBox::setEndColor(const QColor& color)
{
    if (end_ != color) {
        end_ = color;
        changed();
    }
}

void DiagonalGradientBox::setRadius(double radius)
{
    if (radius_ != radius) {
        radius_ = radius;
        changed();
    }
}

void DiagonalGradientBox::setMirrored(bool mirrored)
{
    if (mirrored_ != mirrored) {
        mirrored_ = mirrored;
        changed();
    }
}

void DiagonalGradientBox::paint(QPainter* painter)
{
    const QRectF box(0, 0, width(), height());
    // Also keeps the clamp below valid, since its upper bound must not be negative.
    if (box.isEmpty()) {
        return;
    }
    // For a 100 by 40 box the line runs from (0, 0) to (100, 40), or mirrored from (100, 0) to (0,
    // 40).
    QLinearGradient gradient(mirrored_ ? box.topRight() : box.topLeft(),
                             mirrored_ ? box.bottomLeft() : box.bottomRight());
    gradient.setColorAt(0, start_);
    gradient.setColorAt(1, end_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    // At most half the shorter side: radius 30 on a 100 by 40 box becomes 20.
    const double r = std::clamp(radius_, 0.0, std::min(box.width(), box.height()) / 2);
    painter->drawRoundedRect(box, r, r);
}

} // namespace tarlo
