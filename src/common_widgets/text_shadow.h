#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// A soft shadow of one line of text, for text over photos. It draws the
// text blurred in its colour; place it under the text item it follows,
// `extent` past it on every side (`anchors.margins: -shadow.extent`).
class TextShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY changed)
    // How far the shadow reaches past the text on every side.
    Q_PROPERTY(double extent READ extent NOTIFY changed)

public:
    explicit TextShadow(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double blur() const { return blur_; }
    void setBlur(double blur);
    double extent() const;

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QString text_;
    QFont font_;
    QColor color_ = Qt::black;
    double blur_ = 4;
};

} // namespace tarlo
