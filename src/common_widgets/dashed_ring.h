#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// The ring of a queued download: ten dashes, each 55 % of its tenth of the
// circle, stroked 1.75 px inside the item. Repaints only when its colour
// or size changes.
class DashedRing : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit DashedRing(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

signals:
    void colorChanged();

private:
    QColor color_ = Qt::black;
};

} // namespace tarlo
