/*
 * Turns artwork bytes into one seed colour. A key is checked and its bytes are awaited, then a
 * worker decodes them to a small image, counts its colours in coarse boxes, scores these by hue
 * share and chroma, and takes the primary colour of a scheme built from the winner. Each stage
 * answers with nothing when it has no usable input, and that empty result passes through to the
 * caller.
 */
#include "theme/artwork_seed.h"

#include "common/on_worker.h"
#include "theme/color_scheme.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarlo {

namespace {

// Channel sums and pixel count of one box; the sums are 64-bit because ten million pixels of 255
// already exceed a 32-bit int.
struct Box {
    qint64 r = 0, g = 0, b = 0;
    int count = 0;
};

// Colours below this chroma read as grey and cannot carry an accent.
constexpr double kMinimumChroma = 5.0;
// A hue must cover this share of the image (with its neighbours) to count.
constexpr double kMinimumProportion = 0.01;
// Neighbouring hues within this many degrees add to a hue's share.
constexpr int kHueWindow = 15;

QCoro::Task<std::optional<Argb>> loadSeed(ArtworkBytesLoad bytes, QString key)
{
    // A "url:" key with only blanks after the prefix is refused here, before a fetch is spent on
    // it.
    const bool usable = coverArtKeyOf(key).has_value()
                        || (key.startsWith(QLatin1String("url:")) && !key.mid(4).trimmed().isEmpty());
    if (!usable || !bytes) {
        co_return std::nullopt;
    }
    std::optional<QByteArray> data;
    try {
        data = co_await bytes(key);
    } catch (...) {
        // Artwork that cannot be fetched gives no seed; the theme keeps its own.
        co_return std::nullopt;
    }
    if (!data || data->isEmpty() || data->size() > kArtworkSeedMaxBytes) {
        co_return std::nullopt;
    }
    // A named job: a lambda temporary inside the co_await is destroyed too early.
    auto derive = [image = std::move(*data)] { return seedFromImageBytes(image); };
    co_return co_await onWorker(std::move(derive));
}

} // namespace

QList<QuantizedColor> quantizeImageColors(const QImage& image, int maxColors)
{
    if (image.isNull() || maxColors <= 0) {
        return {};
    }
    // This format stores a pixel as one QRgb with plain, not premultiplied, channels, which the
    // cast of the scan line below relies on.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    QHash<int, Box> boxes;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) < 255) {
                continue;
            }
            // The top five bits of each channel form a 15-bit box index: (255, 128, 0) gives 31,
            // 16 and 0, so 31744 + 512 + 0 = 32256.
            const int index = ((qRed(p) >> 3) << 10) | ((qGreen(p) >> 3) << 5) | (qBlue(p) >> 3);
            Box& box = boxes[index];
            box.r += qRed(p);
            box.g += qGreen(p);
            box.b += qBlue(p);
            ++box.count;
        }
    }
    QList<QuantizedColor> colors;
    colors.reserve(boxes.size());
    for (const Box& box : std::as_const(boxes)) {
        // Adding half the count rounds to nearest: a sum of 7 over 2 pixels gives (7 + 1) / 2 = 4.
        // A box exists only once a pixel fell into it, so the count is not zero.
        const auto mean = [&](qint64 sum) { return int((sum + box.count / 2) / box.count); };
        colors.append({argb::fromRgb(mean(box.r), mean(box.g), mean(box.b)), box.count});
    }
    // Equal counts are ordered by colour, because the hash's iteration order is arbitrary and
    // would otherwise decide which boxes survive the cut and which seed wins a tie.
    std::sort(colors.begin(), colors.end(), [](const QuantizedColor& a, const QuantizedColor& b) {
        return a.count != b.count ? a.count > b.count : a.color < b.color;
    });
    if (colors.size() > maxColors) {
        colors.resize(maxColors);
    }
    return colors;
}

std::optional<Argb> bestSeedCandidate(const QList<QuantizedColor>& colors)
{
    std::array<double, 360> population{};
    double total = 0;
    QList<Hct> hcts;
    hcts.reserve(colors.size());
    for (const QuantizedColor& c : colors) {
        const Hct hct = Hct::fromArgb(c.color);
        hcts.append(hct);
        // The remainder maps a hue of exactly 360 to slot 0 and keeps the index inside the array.
        population[std::size_t(int(std::floor(hct.hue())) % 360)] += c.count;
        total += c.count;
    }
    // An empty list ends here, before the division by total below.
    if (total <= 0) {
        return std::nullopt;
    }
    std::array<double, 360> excited{};
    for (int hue = 0; hue < 360; ++hue) {
        const double share = population[std::size_t(hue)] / total;
        for (int d = -kHueWindow; d <= kHueWindow; ++d) {
            // Adding 360 before the remainder wraps negative hues round the circle: hue 5 with d =
            // -15 lands in slot 350.
            excited[std::size_t((hue + d + 360) % 360)] += share;
        }
    }
    std::optional<Argb> best;
    double bestScore = 0;
    for (const Hct& hct : std::as_const(hcts)) {
        const double proportion = excited[std::size_t(int(std::floor(hct.hue())) % 360)];
        if (hct.chroma() < kMinimumChroma || proportion <= kMinimumProportion) {
            continue;
        }
        // Chroma 48 is neutral; each unit below costs 0.1 and each unit above earns 0.3. With a
        // share of 0.5, chroma 58 scores 35 + 3 = 38 and chroma 28 scores 35 - 2 = 33.
        const double chromaScore = (hct.chroma() - 48.0) * (hct.chroma() < 48.0 ? 0.1 : 0.3);
        const double score = proportion * 100.0 * 0.7 + chromaScore;
        // Scores can be negative (share 0.02 at chroma 8 gives 1.4 - 4 = -2.6), so the first
        // candidate is taken whatever it scores. On a tie the earlier one stays.
        if (!best || score > bestScore) {
            best = hct.toArgb();
            bestScore = score;
        }
    }
    return best;
}

std::optional<Argb> seedFromImage(const QImage& image)
{
    const std::optional<Argb> candidate = bestSeedCandidate(quantizeImageColors(image));
    if (!candidate) {
        return std::nullopt;
    }
    return schemeFromSeed(*candidate, false, SchemeVariant::fidelity).primary;
}

std::optional<Argb> seedFromImageBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > kArtworkSeedMaxBytes) {
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Scaling in the reader can spare a full-size decode: 1000 x 500 is read as 256 x 128.
    if (size.isValid() && (size.width() > kArtworkSeedMaxSide || size.height() > kArtworkSeedMaxSide)) {
        reader.setScaledSize(size.scaled(kArtworkSeedMaxSide, kArtworkSeedMaxSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // Catches images whose size the reader could not tell before decoding.
    if (image.width() > kArtworkSeedMaxSide || image.height() > kArtworkSeedMaxSide) {
        image = image.scaled(kArtworkSeedMaxSide, kArtworkSeedMaxSide, Qt::KeepAspectRatio);
    }
    return seedFromImage(image);
}

DynamicAccentColorCache::SeedLoad artworkSeedLoad(ArtworkBytesLoad bytes)
{
    // The load itself takes the loader by value, so it never depends on this closure.
    return [bytes = std::move(bytes)](QString key) { return loadSeed(bytes, std::move(key)); };
}

} // namespace tarlo
