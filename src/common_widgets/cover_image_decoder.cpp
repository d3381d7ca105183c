/*
 * Decodes a cover file within a size bound and a memory limit, then cuts the result to the shape a
 * view shows. decodeCoverImage works from the header first, so a file that is missing, unsupported
 * or too large is refused before its pixels are read, with the reason in the result's error.
 * shapeCoverImage takes a decoded image and depends on no file or shared state. It crops first and
 * masks second, because the corner radius is scaled by the width of the cropped image.
 */
#include "common_widgets/cover_image_decoder.h"

#include "features/cover_art/data/cover_art_cache_store.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

// The JPEG reader scales by up to 1/8 while it decodes; every other reader
// here decodes the whole image first.
qint64 decodeBytesOf(const QByteArray& format, QSize declared, QSize target)
{
    // Four bytes per pixel, computed in 64 bits because the product of two large sides can exceed
    // an int.
    const qint64 full = qint64(declared.width()) * declared.height() * 4;
    if (format != "jpeg" && format != "jpg") {
        return full;
    }
    int denominator = 1;
    // Halves the JPEG while both sides still cover the target. For 4000 x 3000 and a target of 500
    // x 375 the denominator reaches 8, so the estimate is 750,000 bytes instead of 48,000,000.
    while (denominator < 8 && declared.width() / (denominator * 2) >= target.width()
           && declared.height() / (denominator * 2) >= target.height()) {
        denominator *= 2;
    }
    return qint64((declared.width() + denominator - 1) / denominator) * ((declared.height() + denominator - 1) / denominator)
           * 4;
}

// Explains why the reader refused an existing file. A file that cannot be opened counts as
// missing; a recognised image signature in the first 64 bytes means unsupported, and anything else
// means damaged.
CoverImageDecodeError unreadableReason(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return CoverImageDecodeError::missing;
    }
    const std::optional<QString> sniffed = sniffedImageExtension(file.read(64));
    if (sniffed && (*sniffed == QLatin1String(".avif") || *sniffed == QLatin1String(".heic"))) {
        return CoverImageDecodeError::unsupported;
    }
    return sniffed ? CoverImageDecodeError::unsupported : CoverImageDecodeError::damaged;
}

} // namespace

CoverImageDecode decodeCoverImage(const QString& path, QSize bound)
{
    CoverImageDecode result;
    const QFileInfo info(path);
    if (!info.isFile()) {
        result.error = CoverImageDecodeError::missing;
        return result;
    }
    QImageReader reader(path);
    // The content decides the format, so a wrong file extension does not prevent decoding.
    reader.setDecideFormatFromContent(true);
    // The reader takes its limit in mebibytes, hence the division: 128 here.
    reader.setAllocationLimit(int(kCoverDecodeAllocationLimit / (1024 * 1024)));
    if (!reader.canRead()) {
        result.error = unreadableReason(path);
        return result;
    }
    const QSize declared = reader.size();
    result.declaredSize = declared;
    if (!declared.isValid() || declared.isEmpty()) {
        result.error = CoverImageDecodeError::damaged;
        return result;
    }
    // A dimension of 0 or less is not bounded.
    const QSize limit(bound.width() > 0 ? bound.width() : declared.width(),
                      bound.height() > 0 ? bound.height() : declared.height());
    // Shrinks to the limit and never enlarges. A 1200 x 800 file with a bound of 300 x 0 has the
    // limit 300 x 800 and the target 300 x 200.
    QSize target = declared;
    if (declared.width() > limit.width() || declared.height() > limit.height()) {
        target = declared.scaled(limit, Qt::KeepAspectRatio);
        // Very long images can round to a side of 0: 5000 x 2 within 100 x 100 would become 100 x
        // 0, and is kept at 100 x 1.
        target = target.expandedTo(QSize(1, 1));
    }
    // Checked before read(). A 6000 x 6000 PNG needs 144,000,000 bytes and is refused however
    // small the target is, while a JPEG of that size passes with a small target.
    if (decodeBytesOf(reader.format(), declared, target) > kCoverDecodeAllocationLimit) {
        result.error = CoverImageDecodeError::tooLarge;
        return result;
    }
    if (target != declared) {
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        result.error = CoverImageDecodeError::damaged;
        return result;
    }
    // Holds the bound for whatever size the reader handed back.
    if (image.width() > limit.width() || image.height() > limit.height()) {
        image = image.scaled(limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    result.image = std::move(image);
    return result;
}

QImage shapeCoverImage(const QImage& image, const CoverImageShape& shape)
{
    if (image.isNull()) {
        return image;
    }
    const QSizeF view = shape.viewSize;
    QImage cut = image;
    if (shape.fit == CoverImageFit::cover && view.width() > 0 && view.height() > 0) {
        const double viewAspect = view.width() / view.height();
        const double aspect = double(image.width()) / image.height();
        // Aspects within 0.001 of each other count as equal, so rounding in the decoded size does
        // not cause a needless crop and copy.
        if (std::abs(viewAspect - aspect) > 1e-3) {
            QRect keep = image.rect();
            // A wider image loses its sides, a taller one its top and bottom. A 600 x 400 image in
            // a square view keeps 400 x 400 starting at x = 100.
            if (aspect > viewAspect) {
                keep.setWidth(std::max(1, int(std::lround(image.height() * viewAspect))));
                keep.moveLeft((image.width() - keep.width()) / 2);
            } else {
                keep.setHeight(std::max(1, int(std::lround(image.width() / viewAspect))));
                keep.moveTop((image.height() - keep.height()) / 2);
            }
            cut = image.copy(keep);
        }
    }
    const int corners = shape.corners & kCoverAllCorners;
    // Nothing to mask, so the image is returned in the format it already has.
    if (!shape.circle && (shape.radius <= 0 || corners == 0)) {
        return cut;
    }
    // The radius is logical; the image is drawn at its shown size.
    double shownWidth = view.width();
    if (shape.fit == CoverImageFit::contain && view.width() > 0 && view.height() > 0) {
        shownWidth = std::min(view.width(), view.height() * cut.width() / double(cut.height()));
    }
    // Image pixels per logical unit. With contain, a 300 x 600 image in a 200 x 200 view is shown
    // 100 wide, so the scale is 3 and a radius of 8 becomes 24. Without a view width the radius is
    // taken as image pixels.
    const double scale = shownWidth > 0 ? cut.width() / shownWidth : 1.0;
    QImage shaped(cut.size(), QImage::Format_ARGB32_Premultiplied);
    shaped.fill(Qt::transparent);
    QPainter painter(&shaped);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    const QRectF area(QPointF(0, 0), QSizeF(cut.size()));
    if (shape.circle) {
        clip.addEllipse(area);
    } else {
        // Capped at half the shorter side, so opposite corners cannot overlap.
        const double r = std::min(shape.radius * scale, std::min(area.width(), area.height()) / 2);
        if (corners == kCoverAllCorners) {
            clip.addRoundedRect(area, r, r);
        } else {
            // Round corners by the mask, square the others.
            const auto at = [&](int corner) { return corners & corner ? r : 0.0; };
            const double tl = at(kCoverTopLeft), tr = at(kCoverTopRight), bl = at(kCoverBottomLeft),
                         br = at(kCoverBottomRight);
            // Runs clockwise from the top edge. A square corner has radius 0: its line reaches the
            // very corner and its arc adds nothing.
            clip.moveTo(area.left() + tl, area.top());
            clip.lineTo(area.right() - tr, area.top());
            clip.arcTo(area.right() - 2 * tr, area.top(), 2 * tr, 2 * tr, 90, -90);
            clip.lineTo(area.right(), area.bottom() - br);
            clip.arcTo(area.right() - 2 * br, area.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
            clip.lineTo(area.left() + bl, area.bottom());
            clip.arcTo(area.left(), area.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
            clip.lineTo(area.left(), area.top() + tl);
            clip.arcTo(area.left(), area.top(), 2 * tl, 2 * tl, 180, -90);
            clip.closeSubpath();
        }
    }
    painter.setClipPath(clip);
    painter.drawImage(QPointF(0, 0), cut);
    // Painting has to end before the image is handed out.
    painter.end();
    return shaped;
}

} // namespace tarlo
