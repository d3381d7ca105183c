/*
 * Works out the pixel size and corner radius of a cover in flight, and paints that cover from an
 * image the hub holds decoded. HeroFlightRules turns QML's plain numbers into optionals for the
 * free functions. RoundedCoverImage takes its image in reload(), while a radius change only
 * repaints the one it has.
 */
#include "common_widgets/hero_flight.h"

#include "common_widgets/cover_art_image_provider.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace tarlo {

std::optional<int> heroFlightPixelSize(std::optional<int> decodeSize, std::optional<int> requestedSize,
                                       std::optional<QSizeF> box, double devicePixelRatio)
{
    // Decode and requested sizes are returned as they are; the pixel limits below apply only to a
    // size derived from the box.
    if (decodeSize && *decodeSize > 0) {
        return decodeSize;
    }
    if (requestedSize && *requestedSize > 0) {
        return requestedSize;
    }
    if (!box || box->isEmpty()) {
        return std::nullopt;
    }
    const double ratio = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1;
    // A 200 by 150 box at ratio 1.25 gives 250; a 40 by 40 box at ratio 2 gives 80, which is
    // raised to 96.
    const double pixels = std::ceil(std::max(box->width(), box->height()) * ratio);
    return int(std::clamp(pixels, double(kHeroFlightMinPixels), double(kHeroFlightMaxPixels)));
}

double heroFlightRadius(std::optional<double> fromRadius, double toRadius, double t)
{
    // No starting radius counts as square corners: from none to 12 at t = 0.25 the result is 3.
    const double from = fromRadius.value_or(0);
    const double progress = std::clamp(t, 0.0, 1.0);
    return from + (toRadius - from) * progress;
}

bool coverViewerDragCloses(double velocity)
{
    // The sign is dropped, so flings up and down both close; exactly 300 does not.
    return std::abs(velocity) > kCoverViewerCloseVelocity;
}

int HeroFlightRules::pixelSize(int decodeSize, int requestedSize, double boxWidth, double boxHeight,
                               double devicePixelRatio) const
{
    const auto positive = [](int v) { return v > 0 ? std::optional<int>(v) : std::nullopt; };
    const std::optional<QSizeF> box = boxWidth > 0 && boxHeight > 0 ? std::optional<QSizeF>(QSizeF(boxWidth, boxHeight))
                                                                   : std::nullopt;
    return heroFlightPixelSize(positive(decodeSize), positive(requestedSize), box, devicePixelRatio).value_or(-1);
}

RoundedCoverImage::RoundedCoverImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedCoverImage::setSource(const QUrl& source)
{
    if (source != source_) {
        source_ = source;
        emit sourceChanged();
        reload();
    }
}

void RoundedCoverImage::setRadius(double radius)
{
    if (radius != radius_) {
        radius_ = radius;
        emit radiusChanged();
        update();
    }
}

void RoundedCoverImage::reload()
{
    QImage next;
    if (CoverArtImageHub* hub = CoverArtImageHub::of(qmlEngine(this)); hub && !source_.isEmpty()) {
        // An image that is not in memory yet leaves this null, and nothing is painted until a
        // later reload() finds it.
        next = hub->decodedImage(source_).value_or(QImage());
    }
    const bool wasReady = ready();
    image_ = next;
    // Also emitted when one image replaces another, because imageSize shares this signal; only
    // going from empty to empty is silent.
    if (wasReady != ready() || ready()) {
        emit readyChanged();
    }
    update();
}

void RoundedCoverImage::paint(QPainter* painter)
{
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QRectF box = boundingRect();
    QPainterPath clip;
    // The radius is capped at half the shorter side: 999 in a 100 by 60 box becomes 30.
    const double r = std::clamp(radius_, 0.0, std::min(box.width(), box.height()) / 2);
    clip.addRoundedRect(box, r, r);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    // Fitted to cover the box, centred.
    const QSizeF scaled = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // A 400 by 200 image in a 100 by 100 box scales to 200 by 100 and starts at x = -50; the clip
    // cuts off the overhang.
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    painter->drawImage(target, image_);
}

} // namespace tarlo
