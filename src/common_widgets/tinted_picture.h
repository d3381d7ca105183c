#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// A picture of the program's own resources drawn in one colour: its shape
// is kept and every pixel takes `color`. SVG files are drawn as vectors at
// the item's size, other pictures fitted inside it. `ready` is false when
// the picture cannot be loaded, so the caller can show something else.
class TintedPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit TintedPicture(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool ready() const { return ready_; }

    void paint(QPainter* painter) override;

    // The picture at `size`, tinted; null when it cannot be loaded. Only
    // qrc: and :/ addresses are read.
    static QImage render(const QUrl& source, const QSize& size, const QColor& color);

signals:
    void sourceChanged();
    void colorChanged();
    void readyChanged();

private:
    void reload();

    QUrl source_;
    QColor color_ = Qt::black;
    bool ready_ = false;
};

} // namespace tarlo
