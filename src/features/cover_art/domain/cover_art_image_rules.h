#pragma once

#include "features/cover_art/data/cover_art_load_coordinator.h"

#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarlo {

class SubsonicApiClient;

// The largest automatic fetch size.
inline constexpr int kMaxCoverDecodeSide = 2048;
inline constexpr int kMinAutoFetchSize = 96;

// The fetch size a view without an explicit size asks for: its larger
// finite side (else the layout's larger finite maximum) times the pixel
// ratio, rounded up into 96..2048. None without any side.
std::optional<int> coverArtAutoFetchSize(std::optional<double> width, std::optional<double> height,
                                         std::optional<double> maxWidth, std::optional<double> maxHeight,
                                         double devicePixelRatio);

// The decode bound of one dimension: the fetch size when asked to decode
// at it, else twice the logical dimension, else the fetch size; none (no
// limit) without either.
std::optional<int> coverArtDecodeDimension(std::optional<double> logical, std::optional<int> fetchSize,
                                           bool decodeAtFetchSize);

// Corners: the given radius without a shape; "square" 0, "circle" 999,
// any other shape 4, 8 or 12 by the smaller finite side.
double coverArtCornerRadius(const std::optional<QString>& shape, std::optional<double> borderRadius,
                            std::optional<double> width, std::optional<double> height);

// The placeholder icon: 0.3 of the side in 20..72, 20 without a side.
double coverArtPlaceholderIconSize(std::optional<double> side);

// "CoverArtLoadPriority.background", ".visible" or ".critical".
QString coverArtLoadPriorityText(CoverArtLoadPriority priority);

// The interest a view of `viewPriority` holds now; none holds no interest.
std::optional<CoverArtLoadPriority> coverArtDesiredPriority(CoverArtLoadPriority viewPriority, bool visible,
                                                            bool inViewport, bool nearViewport);

struct CoverArtProximity {
    bool nearViewport = false;
    bool inViewport = false;
    bool operator==(const CoverArtProximity&) const = default;
};

// Both equal `visible` when there is no viewport or either rectangle is
// not laid out; otherwise inside = overlap, near = overlap with the
// viewport grown by `factor` viewports on every side (0..10).
CoverArtProximity measureCoverArtProximity(std::optional<QRectF> viewport, std::optional<QRectF> view, bool visible,
                                           double factor = 1.0);

enum class CoverArtImageSourceKind { none, permanentFile, network };

struct CoverArtImageSource {
    CoverArtImageSourceKind kind = CoverArtImageSourceKind::none;
    QString filePath;
    // The server's cover address without credentials: they are added to
    // each attempt by the fetch.
    QUrl url;
    QString cacheKey;
    bool operator==(const CoverArtImageSource&) const = default;
};

// Where a cover's pixels come from: nothing for an empty id, the permanent
// file (unless a revision above 0 asks for the server's copy), nothing when
// signed out, else the server's cover under its image cache key.
CoverArtImageSource coverArtImageSource(const SubsonicApiClient* client, const QString& coverArtId,
                                        std::optional<int> size, const std::optional<QString>& permanentFile,
                                        qint64 revision = 0);

} // namespace tarlo
