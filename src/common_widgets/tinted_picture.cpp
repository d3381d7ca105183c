/*
 * Draws the shape of a resource picture in one colour. Setting the source runs reload(), which
 * only tests whether the picture can be decoded and keeps the answer as the ready flag, not the
 * pixels. Each paint of a ready picture therefore calls the static render(), which reads it again
 * at the current pixel size. Both go through resourcePathOf(), where an empty path means the
 * source is refused.
 */
#include "common_widgets/tinted_picture.h"

#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#include <QtMath>
#include <QSvgRenderer>

namespace tarlo {

namespace {

// Resource paths only: the picture is part of the program, never a file or
// an address from outside.
QString resourcePathOf(const QUrl& source)
{
    if (source.scheme() == QLatin1String("qrc")) {
        // "qrc:/icons/a.svg" becomes ":/icons/a.svg", the form that QFile and QImage open.
        return QLatin1Char(':') + source.path();
    }
    if (source.scheme().isEmpty() && source.path().startsWith(QLatin1String(":/"))) {
        return source.path();
    }
    return {};
}

} // namespace

TintedPicture::TintedPicture(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void TintedPicture::setSource(const QUrl& source)
{
    if (source == source_) {
        return;
    }
    source_ = source;
    // Sent before reload(), so its handlers still see the ready flag of the previous picture.
    emit sourceChanged();
    reload();
}

void TintedPicture::setColor(const QColor& color)
{
    if (color == color_) {
        return;
    }
    color_ = color;
    emit colorChanged();
    update();
}

void TintedPicture::reload()
{
    const QString path = resourcePathOf(source_);
    bool loaded = false;
    if (!path.isEmpty() && QFile::exists(path)) {
        if (path.toLower().endsWith(QLatin1String(".svg"))) {
            loaded = QSvgRenderer(path).isValid();
        } else {
            loaded = !QImage(path).isNull();
        }
    }
    if (loaded != ready_) {
        ready_ = loaded;
        emit readyChanged();
    }
    // Needed even when the ready flag stays the same: one loadable picture may have replaced
    // another.
    update();
}

QImage TintedPicture::render(const QUrl& source, const QSize& size, const QColor& color)
{
    const QString path = resourcePathOf(source);
    if (path.isEmpty() || size.isEmpty()) {
        return {};
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (path.toLower().endsWith(QLatin1String(".svg"))) {
        QSvgRenderer svg(path);
        if (!svg.isValid()) {
            return {};
        }
        svg.setAspectRatioMode(Qt::KeepAspectRatio);
        svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    } else {
        const QImage bitmap(path);
        if (bitmap.isNull()) {
            return {};
        }
        const QImage fitted = bitmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // A bitmap of 100 × 50 in a size of 40 × 40 is scaled to 40 × 20 and drawn at (0, 10).
        painter.drawImage(QPointF((size.width() - fitted.width()) / 2.0, (size.height() - fitted.height()) / 2.0),
                          fitted);
    }
    // The picture's own colours give way to the tint; its shape stays.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn weights the tint by the alpha already in the image, so the fill must come after the
    // picture is drawn; empty pixels stay empty.
    painter.fillRect(image.rect(), color);
    return image;
}

void TintedPicture::paint(QPainter* painter)
{
    if (!ready_) {
        return;
    }
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(qCeil(width() * scale), qCeil(height() * scale));
    QImage image = render(source_, pixels, color_);
    if (image.isNull()) {
        return;
    }
    // Without the ratio, one image pixel would count as one item unit, and at a ratio of 2 the
    // picture would come out twice as large.
    image.setDevicePixelRatio(scale);
    painter->drawImage(QPointF(0, 0), image);
}

} // namespace tarlo
