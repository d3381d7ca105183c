#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// A rounded box filled with a linear gradient from its top-start corner to
// its bottom-end corner (top-right to bottom-left when mirrored), which a
// Rectangle's vertical or horizontal gradient cannot draw.
class DiagonalGradientBox : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY looksChanged)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY looksChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY looksChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY looksChanged)

public:
    explicit DiagonalGradientBox(QQuickItem* parent = nullptr);

    QColor startColor() const { return start_; }
    void setStartColor(const QColor& color);
    QColor endColor() const { return end_; }
    void setEndColor(const QColor& color);
    double radius() const { return radius_; }
    void setRadius(double radius);
    bool mirrored() const { return mirrored_; }
    void setMirrored(bool mirrored);

    void paint(QPainter* painter) override;

signals:
    void looksChanged();

private:
    void changed();

    QColor start_;
    QColor end_;
    double radius_ = 0;
    bool mirrored_ = false;
};

} // namespace tarlo
