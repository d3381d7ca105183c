/*
 * Paints a rounded rectangle with a vertical gradient. Each setter stores a value only when it
 * differs and then goes through changed(), which notifies bindings and schedules a repaint;
 * paint() reads the stored values afresh.
 */
#include "common_widgets/rounded_gradient_box.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace tarlo {

RoundedGradientBox::RoundedGradientBox(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedGradientBox::changed()
{
    emit looksChanged();
    update();
}

void RoundedGradientBox::setColors(const QList<QColor>& colors)
{
    if (colors_ != colors) {
        colors_ = colors;
        changed();
    }
}

void RoundedGradientBox::setPositions(const QList<qreal>& positions)
{
    if (positions_ != positions) {
        positions_ = positions;
        changed();
    }
}

void RoundedGradientBox::setRadius(double radius)
{
    if (radius_ != radius) {
        radius_ = radius;
        changed();
    }
}

void RoundedGradientBox::paint(QPainter* painter)
{
    const QRectF box(0, 0, width(), height());
    const qsizetype count = colors_.size();
    // Leaving early on an empty box also keeps the upper bound of the radius clamp from going
    // negative.
    if (box.isEmpty() || count == 0) {
        return;
    }
    const bool placed = positions_.size() == count;
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    for (qsizetype i = 0; i < count; ++i) {
        // Without matching positions three colours land at 0, 0.5 and 1; the count check avoids
        // dividing by zero for a single colour.
        const double at = placed ? positions_.at(i) : count > 1 ? double(i) / double(count - 1) : 0.0;
        gradient.setColorAt(std::clamp(at, 0.0, 1.0), colors_.at(i));
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    // A 100 by 40 box with radius 30 is drawn with 20.
    const double r = std::clamp(radius_, 0.0, std::min(box.width(), box.height()) / 2);
    painter->drawRoundedRect(box, r, r);
}

} // namespace tarlo
