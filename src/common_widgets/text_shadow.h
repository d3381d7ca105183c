#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// A soft drop shadow under a Text: the same lines (font, wrapping, line
// limit, eliding, alignment), painted in the shadow colour, blurred and
// moved by the offset. Drawn in software, so it shows on every scene graph
// backend. Put it inside the text, under it:
// `TextShadow { source: parent; z: -1; anchors.fill: parent; anchors.margins: -extent }`.
class TextShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    // The blur radius; the shadow fades out over about this distance.
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY shapeChanged)
    Q_PROPERTY(double offsetX READ offsetX WRITE setOffsetX NOTIFY shapeChanged)
    Q_PROPERTY(double offsetY READ offsetY WRITE setOffsetY NOTIFY shapeChanged)
    // How far the item reaches past the text on every side.
    Q_PROPERTY(double extent READ extent NOTIFY shapeChanged)

public:
    explicit TextShadow(QQuickItem* parent = nullptr);

    QQuickItem* source() const { return source_; }
    void setSource(QQuickItem* source);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double blur() const { return blur_; }
    void setBlur(double blur);
    double offsetX() const { return offsetX_; }
    void setOffsetX(double offset);
    double offsetY() const { return offsetY_; }
    void setOffsetY(double offset);
    double extent() const;

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void shapeChanged();

private slots:
    void sourceLayoutChanged();

private:
    QPointer<QQuickItem> source_;
    QColor color_ = QColor(0, 0, 0, 153);
    double blur_ = 2;
    double offsetX_ = 0;
    double offsetY_ = 1;
};

} // namespace tarlo
