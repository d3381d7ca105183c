#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace tarlo {

// Bytes one decode may allocate for its pixels. A source whose decode would
// need more is refused before anything is allocated.
inline constexpr qint64 kCoverDecodeAllocationLimit = 128LL * 1024 * 1024;

enum class CoverImageDecodeError { none, missing, unsupported, damaged, tooLarge };

struct CoverImageDecode {
    QImage image;
    CoverImageDecodeError error = CoverImageDecodeError::none;
    // The pixel size the file declares.
    QSize declaredSize;
};

// How the view fills its box, as the Image's fill mode: the shaped image
// is cut to what the view shows.
enum class CoverImageFit { cover, contain, fill };

// The corners a radius rounds, as bits: a cell of a larger rounded tile
// rounds only the corners it shares with the tile.
enum CoverImageCorner : int {
    kCoverTopLeft = 1,
    kCoverTopRight = 2,
    kCoverBottomLeft = 4,
    kCoverBottomRight = 8,
    kCoverAllCorners = 15,
};

struct CoverImageShape {
    QSizeF viewSize;
    CoverImageFit fit = CoverImageFit::cover;
    // Logical corner radius; 0 for square corners.
    double radius = 0;
    bool circle = false;
    // Which corners the radius rounds.
    int corners = kCoverAllCorners;
    bool operator==(const CoverImageShape&) const = default;
};

// Decodes the file to fit within `bound` (aspect kept, never enlarged; a
// dimension of 0 is not bounded, so an empty bound decodes at full size),
// reading only the header first: formats that cannot scale while decoding
// are refused when their full size exceeds the allocation limit. AVIF and
// HEIF have no reader here and are refused as unsupported.
CoverImageDecode decodeCoverImage(const QString& path, QSize bound);

// Cuts a decoded cover to what a view of `shape` shows (centre crop for
// cover) and clears what lies outside its rounded corners or its oval.
QImage shapeCoverImage(const QImage& image, const CoverImageShape& shape);

} // namespace tarlo
