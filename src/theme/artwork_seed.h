#pragma once

#include "theme/dynamic_accent_color_cache.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <functional>
#include <optional>

namespace tarlo {

// The image bytes of an artwork source key ("id:..." or "url:..."), as the
// cover-art cache gives them; none when there is no image.
using ArtworkBytesLoad = std::function<QCoro::Task<std::optional<QByteArray>>(QString key)>;

// Larger artwork is not decoded for a seed: a cover at the small sizes asked
// for here is a few kilobytes, so this only stops a hostile or broken source.
inline constexpr qsizetype kArtworkSeedMaxBytes = 8 * 1024 * 1024;
// The decoded image is scaled into this square before it is quantised.
inline constexpr int kArtworkSeedMaxSide = 256;

// One colour of a quantised image and how many pixels it stands for.
struct QuantizedColor {
    Argb color = 0;
    int count = 0;
    bool operator==(const QuantizedColor&) const = default;
};

// The opaque pixels of the image grouped into boxes of 32 levels a channel,
// each box given as the mean of its pixels; the maxColors largest boxes,
// largest first. Translucent pixels are not counted.
QList<QuantizedColor> quantizeImageColors(const QImage& image, int maxColors = 128);

// The best seed among the quantised colours: hues that cover much of the
// image score high, and colourful ones higher; near-grey colours and hues
// that cover under 1 % of the image are no candidates. None when nothing is left.
std::optional<Argb> bestSeedCandidate(const QList<QuantizedColor>& colors);

// The seed of an image: the primary colour of the light fidelity scheme of
// its best candidate.
std::optional<Argb> seedFromImage(const QImage& image);
// The same for encoded image bytes; none for too many bytes or bytes that
// do not decode. Costly: call it off the UI thread.
std::optional<Argb> seedFromImageBytes(const QByteArray& bytes);

// The cache's seed load over a byte loader: usable keys only, and the
// decoding and quantising on a worker thread.
DynamicAccentColorCache::SeedLoad artworkSeedLoad(ArtworkBytesLoad bytes);

} // namespace tarlo
