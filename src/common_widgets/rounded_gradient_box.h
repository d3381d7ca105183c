#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// A box with rounded corners filled from top to bottom through colour stops.
// Qt Quick clips children only to their parent's bounding box, so a layer
// over a rounded card (a scrim, a loading picture) paints its own corners:
// this draws them with QPainter, which every scene-graph backend, the
// software one included, renders the same.
class RoundedGradientBox : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // One colour per stop; a single colour fills the box.
    Q_PROPERTY(QList<QColor> colors READ colors WRITE setColors NOTIFY looksChanged)
    // The stops' places from 0 (top) to 1 (bottom); spread evenly when
    // their count does not match the colours'.
    Q_PROPERTY(QList<qreal> positions READ positions WRITE setPositions NOTIFY looksChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY looksChanged)

public:
    explicit RoundedGradientBox(QQuickItem* parent = nullptr);

    QList<QColor> colors() const { return colors_; }
    void setColors(const QList<QColor>& colors);
    QList<qreal> positions() const { return positions_; }
    void setPositions(const QList<qreal>& positions);
    double radius() const { return radius_; }
    void setRadius(double radius);

    void paint(QPainter* painter) override;

signals:
    void looksChanged();

private:
    void changed();

    QList<QColor> colors_;
    QList<qreal> positions_;
    double radius_ = 0;
};

} // namespace tarlo
