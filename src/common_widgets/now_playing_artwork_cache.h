#pragma once

#include "theme/color_style_data.h"
#include "utils/bounded_lru_map.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

// A blurred artwork and the mean colour of the artwork before the blur.
// QImage shares its pixels: every holder has its own handle, and the pixels
// go with the last one.
struct BlurredNowPlayingArtwork {
    QImage image;
    std::optional<QColor> meanColour;
};

// The failure of every acquisition once the cache is gone.
class ArtworkCacheDisposedError : public std::logic_error {
public:
    ArtworkCacheDisposedError()
        : std::logic_error("Artwork cache disposed")
    {
    }
};

// The truncated average of the red, green and blue bytes, opaque; none for
// an empty image.
std::optional<QColor> meanArtworkColour(const QImage& image);
// Decodes encoded artwork straight to the width it is used at (the height
// by its aspect ratio), never larger than it is: the full image is never
// decoded. Null when the bytes are no image.
QImage decodeArtworkAtWidth(const QByteArray& bytes, int width);
// A Gaussian blur with the given sigma on both axes; edges are clamped (the
// border pixels repeat), the size stays.
QImage gaussianBlurred(const QImage& image, double sigma);

// Renders blurred artwork once per key and keeps the last four. Two
// acquirers of one key share one render; the rendered image enters the
// cache when the last of them has its handle. The blur runs on a pool
// thread; everything else on the UI thread.
class NowPlayingArtworkCache {
public:
    static constexpr int kCapacity = 4;
    static constexpr double kSigma = 5.0;
    // Resolves the source (already decoded at its display size).
    using ImageSource = std::function<QCoro::Task<QImage>()>;

    NowPlayingArtworkCache();
    ~NowPlayingArtworkCache();
    NowPlayingArtworkCache(const NowPlayingArtworkCache&) = delete;
    NowPlayingArtworkCache& operator=(const NowPlayingArtworkCache&) = delete;

    QCoro::Task<BlurredNowPlayingArtwork> acquire(QString key, ImageSource source);
    // Every running and later acquisition fails with ArtworkCacheDisposedError.
    void dispose();

    bool isDisposed() const;
    bool contains(const QString& key) const;
    int renders() const;
    int pendingCount() const;

private:
    struct State;
    static QCoro::Task<void> render(std::shared_ptr<State> state, QString key, ImageSource source);
    std::shared_ptr<State> state_;
};

// The scrim over blurred artwork: the dark base (dark theme) or the surface
// at the lowest alpha from the style's range that gives every text colour a
// contrast of 5 over the artwork colour; the range's top when none does.
QColor artworkScrimColour(const QColor& primary, const std::optional<QColor>& base, const TarloColorStyleData& style,
                          std::optional<double> scrimFloor, const QColor& onSurface, const QColor& surface,
                          const std::optional<QColor>& onSurfaceVariant = std::nullopt);
// The alpha of the scrim without an artwork colour.
double defaultArtworkScrimAlpha(const TarloColorStyleData& style);
// An accent readable over the scrimmed artwork: primary mixed toward
// on-surface in steps of 0.05 until it reaches 3:1, else on-surface.
QColor nowPlayingArtworkAccent(const QColor& primary, const QColor& fieldColour, const TarloColorStyleData& style,
                               std::optional<double> scrimFloor, const QColor& onSurface, const QColor& surface);
// WCAG contrast of two colours, the first blended over the second when it
// has alpha.
double artworkContrastRatio(const QColor& foreground, const QColor& background);
QColor blendOver(const QColor& top, const QColor& bottom);

} // namespace tarlo
