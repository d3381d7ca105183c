#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tarlo {

// One line of figures that do not move when they change (times, counters):
// each digit sits in a cell as wide as the font's widest digit, other
// characters take their own advance. Painted as one item, so a list row's
// time costs one node instead of one text per character.
class TabularFigures : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit TabularFigures(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void fontChanged();
    void colorChanged();

private:
    void relayout();

    QString text_;
    QFont font_;
    QColor color_ = Qt::black;
    // Per character: its cell's start and width, and where its glyph starts.
    struct Cell {
        double x = 0;
        double glyphX = 0;
    };
    std::vector<Cell> cells_;
    double ascent_ = 0;
};

} // namespace tarlo
