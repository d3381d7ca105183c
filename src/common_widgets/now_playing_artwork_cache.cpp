/*
 * Produces blurred artwork with its mean colour, keeps it by key in a bounded map, and picks
 * overlay and accent colours that stay readable on it. Callers of acquire() for the same key share
 * one pending render; render() completes it, and the last waiter to resume moves the result into
 * the map. Both coroutines hold the shared state themselves, so they may outlast the cache object,
 * and they look at the disposed flag again after waiting. The colour functions use none of that
 * state: the accent is tested against the field as covered by the chosen scrim.
 */
#include "common_widgets/now_playing_artwork_cache.h"

#include "common/completer.h"
#include "common/detached_task.h"
#include "common/on_worker.h"
#include "theme/hct.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarlo {

namespace {

// The kernel reaches three sigmas to each side, so sigma 2 gives radius 6 and 13 weights. Sigma
// must be above zero because it divides the exponent. Dividing by the sum makes the weights add up
// to one, which keeps the brightness of an even area.
std::vector<float> gaussianKernel(double sigma)
{
    const int radius = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(double(i) * i) / (2.0 * sigma * sigma));
        kernel[size_t(i + radius)] = float(w);
        sum += w;
    }
    for (float& w : kernel) {
        w = float(w / sum);
    }
    return kernel;
}

Argb argbOf(const QColor& c)
{
    return c.rgba();
}

QColor withAlphaF(const QColor& c, double alpha)
{
    QColor out = c;
    out.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return out;
}

} // namespace

std::optional<QColor> meanArtworkColour(const QImage& image)
{
    if (image.isNull()) {
        return std::nullopt;
    }
    // This format fixes the byte order as red, green, blue, alpha on every platform, which the
    // offsets in the loop rely on. Alpha is not weighed in, so a transparent pixel counts with its
    // full stored colour.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const qint64 pixels = qint64(rgba.width()) * rgba.height();
    if (pixels < 1) {
        return std::nullopt;
    }
    quint64 r = 0;
    quint64 g = 0;
    quint64 b = 0;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            r += line[4 * x];
            g += line[4 * x + 1];
            b += line[4 * x + 2];
        }
    }
    // Integer division drops the fraction: red values 10 and 15 average to 12.
    return QColor(int(r / quint64(pixels)), int(g / quint64(pixels)), int(b / quint64(pixels)), 255);
}

QImage decodeArtworkAtWidth(const QByteArray& bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked for before decoding, so a large image can be scaled while it is read.
    // Bytes whose size the reader cannot tell end as a null image.
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty() || width < 1) {
        return {};
    }
    // Narrower images keep their size. A 3000 x 2000 image at width 300 becomes 300 x 200, and a
    // very flat one keeps at least one row.
    if (full.width() > width) {
        const int height = std::max(1, int(std::lround(double(full.height()) * width / full.width())));
        reader.setScaledSize(QSize(width, height));
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

// Blurs along the rows, then along the columns. A Gaussian splits this way, so each pixel costs
// two runs of the kernel instead of its square. The result between the passes stays in floats, so
// rounding happens once, at the end.
QImage gaussianBlurred(const QImage& image, double sigma)
{
    if (image.isNull()) {
        return {};
    }
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = source.width();
    const int h = source.height();
    const std::vector<float> kernel = gaussianKernel(sigma);
    const int radius = int(kernel.size() / 2);
    // Channels as floats, premultiplied, so transparent edges do not darken.
    std::vector<float> horizontal(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                // Positions beyond the edge repeat the border pixel, so the borders do not fade
                // towards black or transparent.
                const QRgb p = line[std::clamp(x + k, 0, w - 1)];
                const float weight = kernel[size_t(k + radius)];
                acc[0] += weight * float(qAlpha(p));
                acc[1] += weight * float(qRed(p));
                acc[2] += weight * float(qGreen(p));
                acc[3] += weight * float(qBlue(p));
            }
            float* out = &horizontal[(size_t(y) * w + x) * 4];
            std::copy(acc, acc + 4, out);
        }
    }
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const float* p = &horizontal[(size_t(std::clamp(y + k, 0, h - 1)) * w + x) * 4];
                const float weight = kernel[size_t(k + radius)];
                for (int c = 0; c < 4; ++c) {
                    acc[c] += weight * p[c];
                }
            }
            const auto channel = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int a = channel(acc[0]);
            // In a premultiplied pixel no colour may exceed the alpha; separate rounding could
            // break that by one, hence the cap.
            line[x] = qRgba(std::min(channel(acc[1]), a), std::min(channel(acc[2]), a), std::min(channel(acc[3]), a), a);
        }
    }
    return result;
}

// Held by shared pointer from the cache and from each running coroutine, so it lives until the
// last of them is done.
struct NowPlayingArtworkCache::State {
    struct Pending {
        Completer<BlurredNowPlayingArtwork> done;
        // Callers of acquire() that have joined this render and not yet resumed; the one that
        // brings it to zero clears up.
        int waiters = 0;
    };
    BoundedLruMap<QString, BlurredNowPlayingArtwork> images{kCapacity};
    QHash<QString, std::shared_ptr<Pending>> pending;
    bool disposed = false;
    int renders = 0;
};

NowPlayingArtworkCache::NowPlayingArtworkCache()
    : state_(std::make_shared<State>())
{
}

NowPlayingArtworkCache::~NowPlayingArtworkCache()
{
    dispose();
}

bool NowPlayingArtworkCache::isDisposed() const
{
    return state_->disposed;
}

bool NowPlayingArtworkCache::contains(const QString& key) const
{
    return state_->images.peek(key).has_value();
}

int NowPlayingArtworkCache::renders() const
{
    return state_->renders;
}

int NowPlayingArtworkCache::pendingCount() const
{
    return int(state_->pending.size());
}

void NowPlayingArtworkCache::dispose()
{
    if (state_->disposed) {
        return;
    }
    // Set before the waiters are failed, so one that resumes during the loop already sees the
    // disposal and stores nothing.
    state_->disposed = true;
    // The renders still resolving fail now; their images are dropped on arrival.
    const auto pending = state_->pending;
    // The loop runs over a copy because a resuming acquire() removes its entry from the map.
    for (const std::shared_ptr<State::Pending>& entry : pending) {
        if (!entry->done.isCompleted()) {
            entry->done.completeError(std::make_exception_ptr(ArtworkCacheDisposedError()));
        }
    }
    state_->images.clear();
}

QCoro::Task<BlurredNowPlayingArtwork> NowPlayingArtworkCache::acquire(QString key, ImageSource source)
{
    // After the wait only this local pointer is used, not the members, since the cache may have
    // been destroyed meanwhile.
    const std::shared_ptr<State> state = state_;
    if (state->disposed) {
        throw ArtworkCacheDisposedError();
    }
    if (std::optional<BlurredNowPlayingArtwork> cached = state->images.lookup(key)) {
        co_return *cached;
    }
    std::shared_ptr<State::Pending> pending = state->pending.value(key);
    if (!pending) {
        pending = std::make_shared<State::Pending>();
        // The entry has to be in the map before render() starts: it looks itself up by key and
        // returns without completing anything if it finds none.
        state->pending.insert(key, pending);
        ++state->renders;
        launchDetached(render(state, key, std::move(source)), QStringLiteral("Blurred artwork"));
    }
    ++pending->waiters;
    std::optional<BlurredNowPlayingArtwork> rendered;
    std::exception_ptr failure;
    try {
        rendered = co_await pending->done.wait();
        if (state->disposed) {
            throw ArtworkCacheDisposedError();
        }
    } catch (...) {
        // The failure is kept instead of passed on at once, so the waiter count and the map are
        // put in order on both outcomes.
        failure = std::current_exception();
    }
    --pending->waiters;
    // With two callers, the first to resume lowers the count to 1 and leaves the entry, so a
    // newcomer can still join it; the second removes it and stores the image. A failed render
    // stores nothing, so a later call tries again.
    if (pending->waiters == 0) {
        // Comparing the pointers keeps a newer entry under the same key from being removed.
        if (state->pending.value(key) == pending) {
            state->pending.remove(key);
        }
        if (rendered && !state->disposed) {
            state->images.put(key, *rendered);
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *rendered;
}

QCoro::Task<void> NowPlayingArtworkCache::render(std::shared_ptr<State> state, QString key, ImageSource source)
{
    const std::shared_ptr<State::Pending> pending = state->pending.value(key);
    if (!pending) {
        co_return;
    }
    try {
        QImage decoded = co_await source();
        // Disposal may have happened during the wait. The waiters have their error by then, so the
        // blur is not started.
        if (state->disposed || pending->done.isCompleted()) {
            co_return; // failed by the disposal; the image goes with this frame
        }
        // A null image becomes an error here, which the catch below hands to the waiters.
        if (decoded.isNull()) {
            throw std::runtime_error("Artwork could not be decoded");
        }
        // Captures the image by value, so the worker touches neither the shared state nor this
        // frame's variables.
        auto blur = [decoded]() {
            return BlurredNowPlayingArtwork{gaussianBlurred(decoded, kSigma), meanArtworkColour(decoded)};
        };
        BlurredNowPlayingArtwork artwork = co_await onWorker(std::move(blur));
        if (state->disposed || pending->done.isCompleted()) {
            co_return;
        }
        pending->done.complete(std::move(artwork));
    } catch (...) {
        // A completer takes one outcome, so an error arriving after disposal is dropped.
        if (!pending->done.isCompleted()) {
            pending->done.completeError(std::current_exception());
        }
    }
}

// The bottom colour counts as opaque whatever its alpha, and the result is opaque. Black at alpha
// 0.6 over white gives 0.4 in each channel.
QColor blendOver(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    const auto mix = [a](double t, double b) { return t * a + b * (1.0 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())), 1.0f);
}

double artworkContrastRatio(const QColor& foreground, const QColor& background)
{
    // Luminance needs opaque colours, so a translucent background is laid over black first, and a
    // translucent foreground over that result.
    const QColor opaqueBackground = background.alpha() < 255 ? blendOver(background, QColor(Qt::black)) : background;
    const QColor shown = foreground.alpha() < 255 ? blendOver(foreground, opaqueBackground) : foreground;
    const double l1 = relativeLuminance(argbOf(shown));
    const double l2 = relativeLuminance(argbOf(opaqueBackground));
    // The order of the two colours does not matter: luminances of 1 and 0 give 1.05 / 0.05 = 21,
    // equal ones give 1.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

double defaultArtworkScrimAlpha(const TarloColorStyleData& style)
{
    if (style.dark) {
        return style.oled ? 0.8 : 0.68;
    }
    return 0.6;
}

// Looks for the thinnest scrim under which the text colours and the primary each reach a contrast
// of 5 on the base, in alpha steps of 0.01 from the lower bound.
QColor artworkScrimColour(const QColor& primary, const std::optional<QColor>& base, const TarloColorStyleData& style,
                          std::optional<double> scrimFloor, const QColor& onSurface, const QColor& surface,
                          const std::optional<QColor>& onSurfaceVariant)
{
    const QColor scrim = QColor::fromRgba(style.darkBaseOr(argbOf(surface)));
    double low = 0.3;
    double high = style.dark ? 0.8 : 0.7;
    if (style.dark && style.oled) {
        low = 0.72;
        high = 0.92;
    }
    // The floor can only raise the start. One at or above the upper bound skips the search: 0.9 in
    // a light style yields 0.7 when a base is given.
    const double start = std::max(low, scrimFloor.value_or(low));
    if (!base) {
        // Without a base there is nothing to measure, so the style's default applies unless the
        // start is higher: 0.68 for a dark style that is not oled and has no floor.
        return withAlphaF(scrim, std::max(start, defaultArtworkScrimAlpha(style)));
    }
    for (int step = 0;; ++step) {
        // Computed from the step number, so rounding errors do not add up over the search.
        const double alpha = start + 0.01 * step;
        if (!(alpha < high)) {
            break;
        }
        const QColor shown = blendOver(withAlphaF(scrim, alpha), *base);
        const bool readable = artworkContrastRatio(onSurface, shown) >= 5.0
            && (!onSurfaceVariant || artworkContrastRatio(*onSurfaceVariant, shown) >= 5.0)
            && artworkContrastRatio(primary, shown) >= 5.0;
        if (readable) {
            return withAlphaF(scrim, alpha);
        }
    }
    // Reached when no step was readable, so callers cannot count on the contrast of 5 here.
    return withAlphaF(scrim, high);
}

QColor nowPlayingArtworkAccent(const QColor& primary, const QColor& fieldColour, const TarloColorStyleData& style,
                               std::optional<double> scrimFloor, const QColor& onSurface, const QColor& surface)
{
    // The scrim search already demands a contrast of 5 for the primary, so the mixing below
    // matters only where that search ended at its upper bound.
    const QColor background
        = blendOver(artworkScrimColour(primary, fieldColour, style, scrimFloor, onSurface, surface), fieldColour);
    // Moves from the primary towards the surface's text colour in steps of 5 percent, up to 95,
    // and takes the first mix with a contrast of 3. This keeps as much of the primary as possible.
    for (int step = 0; step < 20; ++step) {
        const double t = 0.05 * step;
        const auto mix = [t](double a, double b) { return a + (b - a) * t; };
        const QColor candidate = QColor::fromRgbF(float(mix(primary.redF(), onSurface.redF())),
                                                  float(mix(primary.greenF(), onSurface.greenF())),
                                                  float(mix(primary.blueF(), onSurface.blueF())),
                                                  float(mix(primary.alphaF(), onSurface.alphaF())));
        if (artworkContrastRatio(candidate, background) >= 3.0) {
            return candidate;
        }
    }
    // The unmixed text colour is the last resort and is returned without a contrast check.
    return onSurface;
}

} // namespace tarlo
