#include "common_widgets/text_shadow.h"

#include "common_widgets/card_shadow.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace tarlo {

TextShadow::TextShadow(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    connect(this, &TextShadow::changed, this, [this] { update(); });
}

void TextShadow::setText(const QString& text)
{
    if (text != text_) {
        text_ = text;
        emit changed();
    }
}

void TextShadow::setFont(const QFont& font)
{
    if (font != font_) {
        font_ = font;
        emit changed();
    }
}

void TextShadow::setColor(const QColor& color)
{
    if (color != color_) {
        color_ = color;
        emit changed();
    }
}

void TextShadow::setBlur(double blur)
{
    blur = std::max(0.0, blur);
    if (blur != blur_) {
        blur_ = blur;
        emit changed();
    }
}

double TextShadow::extent() const { return std::ceil(blur_); }

void TextShadow::paint(QPainter* painter)
{
    if (text_.isEmpty() || width() <= 0 || height() <= 0 || color_.alpha() == 0) {
        return;
    }
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage image(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter text(&image);
        text.scale(scale, scale);
        text.setRenderHint(QPainter::TextAntialiasing);
        text.setFont(font_);
        text.setPen(color_);
        // The first line's baseline, as the text item above draws it.
        const double margin = extent();
        text.drawText(QPointF(margin, margin + QFontMetricsF(font_).ascent()), text_);
    }
    blurPremultiplied(image, blur_ * scale);
    image.setDevicePixelRatio(scale);
    painter->drawImage(QPointF(0, 0), image);
}

} // namespace tarlo
