/*
 * Lays out and paints one line of text in which digits share one cell width, so changing figures
 * do not shift their neighbours. The text and font setters run relayout(), which stores a position
 * per character and sets the implicit size; paint() only draws from those stored positions.
 */
#include "common_widgets/tabular_figures.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace tarlo {

TabularFigures::TabularFigures(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    relayout();
}

void TabularFigures::setText(const QString& text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    // Must follow each change of text_, because paint() indexes cells_ by text position; it also
    // precedes the signal, so handlers see the new size.
    relayout();
    emit textChanged();
}

void TabularFigures::setFont(const QFont& font)
{
    if (font == font_) {
        return;
    }
    font_ = font;
    relayout();
    emit fontChanged();
}

void TabularFigures::setColor(const QColor& color)
{
    if (color == color_) {
        return;
    }
    color_ = color;
    // Colour does not affect positions, so a repaint is enough.
    update();
    emit colorChanged();
}

void TabularFigures::relayout()
{
    const QFontMetricsF metrics(font_);
    double digitWidth = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        digitWidth = std::max(digitWidth, metrics.horizontalAdvance(QChar(digit)));
    }
    cells_.clear();
    cells_.reserve(std::size_t(text_.size()));
    double x = 0;
    for (const QChar c : text_) {
        const double advance = metrics.horizontalAdvance(c);
        const bool digit = c >= u'0' && c <= u'9';
        // With a widest digit of 10, a "1" of advance 6 gets a cell of 10 and starts 2 in.
        const double width = digit ? digitWidth : advance;
        // Centred in its cell, as a digit narrower than the widest one.
        cells_.push_back({x, x + (width - advance) / 2});
        x += width;
    }
    ascent_ = metrics.ascent();
    // No text, no size: a hidden label takes no room.
    setImplicitSize(x, text_.isEmpty() ? 0 : metrics.height());
    update();
}

void TabularFigures::paint(QPainter* painter)
{
    painter->setFont(font_);
    painter->setPen(color_);
    for (qsizetype i = 0; i < text_.size(); ++i) {
        // drawText takes the baseline, so y is the ascent, which puts the top of the line at 0.
        painter->drawText(QPointF(cells_[std::size_t(i)].glyphX, ascent_), QString(text_[i]));
    }
}

} // namespace tarlo
