#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// A circular progress ring stroked inside the item, clockwise from twelve
// o'clock. Indeterminate, it draws a quarter arc that the view turns.
// Repaints only when one of its values changes.
class ProgressRing : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool indeterminate READ indeterminate WRITE setIndeterminate NOTIFY indeterminateChanged)

public:
    explicit ProgressRing(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(double width);
    double progress() const { return progress_; }
    void setProgress(double progress);
    bool indeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);
    void paint(QPainter* painter) override;

signals:
    void colorChanged();
    void strokeWidthChanged();
    void progressChanged();
    void indeterminateChanged();

private:
    QColor color_ = Qt::black;
    double strokeWidth_ = 2.5;
    double progress_ = 0;
    bool indeterminate_ = false;
};

} // namespace tarlo
