/*
 * Turns a cover view's layout numbers, visibility and ids into a fetch size, a decode bound,
 * corner and icon sizes, a load priority and an image source. Nothing is kept between calls, so
 * the functions can be called in whatever order suits the caller. The sizing functions first sort
 * out absent, NaN and infinite measurements, so an unbounded layout limit counts as no size
 * instead of reaching the arithmetic.
 */
#include "features/cover_art/domain/cover_art_image_rules.h"

#include "api/subsonic_api_client.h"
#include "common/credential_redaction.h"
#include "features/cover_art/data/cover_art_cache_key.h"

#include <QMetaEnum>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

// Zero and negative sizes count as missing too, so a collapsed view falls through to the caller's
// next source.
std::optional<double> positiveFinite(std::optional<double> value)
{
    if (value && std::isfinite(*value) && *value > 0) {
        return value;
    }
    return std::nullopt;
}

// Unlike positiveFinite, this lets zero and negative values through; callers have to cope with
// them.
std::optional<double> finite(std::optional<double> value)
{
    if (value && std::isfinite(*value)) {
        return value;
    }
    return std::nullopt;
}

// One missing side does not void the other; the result is empty only when both are missing.
std::optional<double> larger(std::optional<double> a, std::optional<double> b)
{
    if (a && b) {
        return std::max(*a, *b);
    }
    return a ? a : b;
}

} // namespace

std::optional<int> coverArtAutoFetchSize(std::optional<double> width, std::optional<double> height,
                                         std::optional<double> maxWidth, std::optional<double> maxHeight,
                                         double devicePixelRatio)
{
    std::optional<double> side = larger(positiveFinite(width), positiveFinite(height));
    // The layout maxima count only when neither side is usable. A zero or negative maximum still
    // yields a size, which the clamp below lifts to 96.
    if (!side) {
        side = larger(finite(maxWidth), finite(maxHeight));
    }
    if (!side) {
        return std::nullopt;
    }
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const double pixels = std::ceil(*side * ratio);
    // Clamped while still a double, because converting an out-of-range double to int is undefined.
    // A side of 180 at ratio 1.5 gives 270, 40 at 1.0 gives 96, and 1500 at 2.0 gives 2048.
    return int(std::clamp(pixels, double(kMinAutoFetchSize), double(kMaxCoverDecodeSide)));
}

std::optional<int> coverArtDecodeDimension(std::optional<double> logical, std::optional<int> fetchSize,
                                           bool decodeAtFetchSize)
{
    // A fetch size below 1 is treated as absent, both here and in the final fallback.
    const std::optional<int> fetch = fetchSize && *fetchSize >= 1 ? fetchSize : std::nullopt;
    if (decodeAtFetchSize && fetch) {
        return fetch;
    }
    // A logical side of 56.3 doubles to 112.6 and rounds up to 113.
    if (const auto side = positiveFinite(logical)) {
        // Far beyond any screen: only keeps the conversion defined.
        return int(std::clamp(std::ceil(*side * 2), 1.0, 1.0e6));
    }
    return fetch;
}

double coverArtCornerRadius(const std::optional<QString>& shape, std::optional<double> borderRadius,
                            std::optional<double> width, std::optional<double> height)
{
    if (!shape) {
        return borderRadius && *borderRadius > 0 ? *borderRadius : 0;
    }
    if (*shape == QLatin1String("square")) {
        return 0;
    }
    if (*shape == QLatin1String("circle")) {
        return 999;
    }
    // The smaller side decides, so a 200 by 60 cover is judged as 60 and gets radius 8; a single
    // known side stands for both.
    std::optional<double> side;
    const std::optional<double> w = finite(width);
    const std::optional<double> h = finite(height);
    if (w && h) {
        side = std::min(*w, *h);
    } else {
        side = w ? w : h;
    }
    if (!side) {
        return 12;
    }
    // The bounds are exclusive: 39 gives 4, 40 gives 8 and 96 gives 12.
    return *side < 40 ? 4 : *side < 96 ? 8 : 12;
}

double coverArtPlaceholderIconSize(std::optional<double> side)
{
    if (!side || !std::isfinite(*side)) {
        return 20;
    }
    // A side of 100 gives 30; the upper limit takes over above 240.
    return std::clamp(*side * 0.3, 20.0, 72.0);
}

QString coverArtLoadPriorityText(CoverArtLoadPriority priority)
{
    // The name is read from Qt's meta-object data, so renaming an enumerator changes this text.
    return QStringLiteral("CoverArtLoadPriority.")
           + QString::fromLatin1(QMetaEnum::fromType<CoverArtLoadPriority>().valueToKey(int(priority)));
}

std::optional<CoverArtLoadPriority> coverArtDesiredPriority(CoverArtLoadPriority viewPriority, bool visible,
                                                            bool inViewport, bool nearViewport)
{
    // Only views of priority `visible` follow the viewport; critical and background ones keep
    // their interest even when far off screen.
    switch (viewPriority) {
    case CoverArtLoadPriority::critical:
    case CoverArtLoadPriority::background:
        return viewPriority;
    case CoverArtLoadPriority::visible:
        break;
    }
    if (visible || inViewport) {
        return CoverArtLoadPriority::visible;
    }
    if (nearViewport) {
        return CoverArtLoadPriority::background;
    }
    return std::nullopt;
}

CoverArtProximity measureCoverArtProximity(std::optional<QRectF> viewport, std::optional<QRectF> view, bool visible,
                                           double factor)
{
    if (!viewport || !view || viewport->isEmpty() || view->isEmpty()) {
        return {visible, visible};
    }
    const double f = std::clamp(factor, 0.0, 10.0);
    // With factor 1 a 400 by 800 viewport grows to 1200 by 2400 around the same centre. The factor
    // is held at 0 or more so that the grown area cannot be smaller than the viewport itself.
    const QRectF grown = viewport->adjusted(-viewport->width() * f, -viewport->height() * f, viewport->width() * f,
                                            viewport->height() * f);
    return {grown.intersects(*view), viewport->intersects(*view)};
}

CoverArtImageSource coverArtImageSource(const SubsonicApiClient* client, const QString& coverArtId,
                                        std::optional<int> size, const std::optional<QString>& permanentFile,
                                        qint64 revision)
{
    if (coverArtId.isEmpty()) {
        return {};
    }
    // A revision above 0 passes over the file only when there is a client to ask; signed out, the
    // file is used whatever the revision.
    if (permanentFile && !permanentFile->isEmpty() && (revision <= 0 || !client)) {
        return {.kind = CoverArtImageSourceKind::permanentFile, .filePath = *permanentFile};
    }
    if (!client) {
        return {};
    }
    CoverArtImageSource source;
    source.kind = CoverArtImageSourceKind::network;
    source.url = redactCredentialParameters(client->coverArtUrl(coverArtId, size));
    // The key is built from id, size and revision, not from the address; an absent size enters it
    // as 0.
    source.cacheKey = coverArtImageCacheKey(coverArtId, size.value_or(0), revision);
    return source;
}

} // namespace tarlo
