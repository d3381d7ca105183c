/*
 * Checks how cover images are decoded, blurred and cached for the now-playing view, and how the
 * scrim and accent drawn over them stay readable. The cache tests pass acquire() a key and a
 * source coroutine that delivers the image, either at once or when a gate is opened, and then
 * compare the result with the cache's contents and its render counts. A gated source holds a
 * render in progress, which is how sharing and disposal are observed. The blur, decoding and
 * colour tests call plain functions on small one-colour images whose results can be worked out by
 * hand.
 */
#include "common_widgets/now_playing_artwork_cache.h"

#include "common/completer.h"
#include "support/task_runner.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

QImage solid(QColor colour, int w = 96, int h = 96)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The count goes up when the source is run and not when it is made, so a source handed over for a
// cached key leaves it unchanged.
NowPlayingArtworkCache::ImageSource ready(QImage image, int* calls = nullptr)
{
    return [image, calls]() -> QCoro::Task<QImage> {
        if (calls) {
            ++*calls;
        }
        co_return image;
    };
}

// A source that answers when the test says so.
struct GatedSource {
    Completer<QImage> gate;
    NowPlayingArtworkCache::ImageSource source()
    {
        // The copy shares its result with the original, so completing gate later answers the
        // sources already handed out.
        Completer<QImage> g = gate;
        return [g]() -> QCoro::Task<QImage> { co_return co_await g.wait(); };
    }
};

TEST(GaussianBlurTest, EdgesAreClampedAndTheSizeStays)
{
    // A uniform image stays uniform up to its edges: nothing darkens them.
    const QImage blurred = gaussianBlurred(solid(QColor(200, 40, 90)), 5.0);
    ASSERT_EQ(blurred.size(), QSize(96, 96));
    // Two corners, an edge and the middle. If samples beyond the border counted as black or
    // transparent, the first three would come out darker than the middle.
    for (const QPoint p : {QPoint(0, 0), QPoint(95, 95), QPoint(0, 50), QPoint(48, 48)}) {
        EXPECT_EQ(QColor(blurred.pixel(p)), QColor(200, 40, 90)) << p.x() << "," << p.y();
    }
    // A point spreads evenly both ways.
    QImage dot = solid(Qt::black, 41, 41);
    // Row and column 20 are the exact middle of 41, so the distances to opposite borders are equal
    // and the spread has to be symmetric.
    dot.setPixel(20, 20, qRgb(255, 255, 255));
    const QImage spread = gaussianBlurred(dot, 5.0);
    EXPECT_GT(qRed(spread.pixel(20, 20)), qRed(spread.pixel(25, 20)));
    EXPECT_EQ(qRed(spread.pixel(15, 20)), qRed(spread.pixel(25, 20)));
    EXPECT_EQ(qRed(spread.pixel(20, 15)), qRed(spread.pixel(20, 25)));
    EXPECT_GT(qRed(spread.pixel(25, 20)), 0);
}

TEST(GaussianBlurTest, ArtworkDecodesAtTheWidthItIsUsedAt)
{
    const auto encoded = [](QSize size) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        solid(Qt::darkCyan, size.width(), size.height()).save(&buffer, "PNG");
        return bytes;
    };
    // Width 600 goes down to 96 and the height keeps the ratio: 300 * 96 / 600 = 48.
    EXPECT_EQ(decodeArtworkAtWidth(encoded({600, 300}), 96).size(), QSize(96, 48));
    EXPECT_EQ(decodeArtworkAtWidth(encoded({50, 40}), 96).size(), QSize(50, 40)) << "never enlarged";
    EXPECT_TRUE(decodeArtworkAtWidth(QByteArray("not an image"), 96).isNull());
}

TEST(NowPlayingArtworkCacheTest, MeanColourOfAOnePixelArtwork)
{
    NowPlayingArtworkCache cache;
    const BlurredNowPlayingArtwork art = runTask(cache.acquire("k", ready(solid(QColor(10, 200, 30), 1, 1))));
    EXPECT_EQ(art.image.size(), QSize(1, 1));
    EXPECT_EQ(art.meanColour, QColor(10, 200, 30));
    // The channel means are 127.5, 50.5 and 1.5, so rounding up and cutting off give different
    // results here.
    QImage halves = solid(QColor(0, 0, 0), 2, 1);
    halves.setPixel(1, 0, qRgb(255, 101, 3));
    EXPECT_EQ(meanArtworkColour(halves), QColor(127, 50, 1)); // truncated
    EXPECT_EQ(meanArtworkColour(QImage()), std::nullopt);
}

TEST(NowPlayingArtworkCacheTest, FiveKeysEvictTheFirstWhileAHolderKeepsItsPixels)
{
    NowPlayingArtworkCache cache;
    int calls = 0;
    const BlurredNowPlayingArtwork first = runTask(cache.acquire("k0", ready(solid(Qt::red), &calls)));
    // With k0 these make five keys for a cache that keeps four, so the one stored first has to go.
    for (int i = 1; i < 5; ++i) {
        runTask(cache.acquire(QStringLiteral("k%1").arg(i), ready(solid(Qt::blue), &calls)));
    }
    EXPECT_FALSE(cache.contains("k0"));
    for (int i = 1; i < 5; ++i) {
        EXPECT_TRUE(cache.contains(QStringLiteral("k%1").arg(i)));
    }
    // The view that showed it still paints its own handle.
    EXPECT_EQ(QColor(first.image.pixel(10, 10)), QColor(Qt::red));
    // Again after success: no render, the same mean colour.
    const BlurredNowPlayingArtwork again = runTask(cache.acquire("k4", ready(solid(Qt::green), &calls)));
    // One run for each of the five keys. The green source was not run, and the blue mean below
    // shows that the stored entry answered.
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(again.meanColour, QColor(Qt::blue));
}

TEST(NowPlayingArtworkCacheTest, TwoAcquirersShareOneRender)
{
    NowPlayingArtworkCache cache;
    GatedSource gated;
    std::optional<BlurredNowPlayingArtwork> a;
    std::optional<BlurredNowPlayingArtwork> b;
    // The lambda is a named local because a coroutine reads its captures from the lambda object. A
    // temporary would be gone by the time the task resumes after the gate opens.
    auto take = [&cache](NowPlayingArtworkCache::ImageSource source,
                         std::optional<BlurredNowPlayingArtwork>* out) -> QCoro::Task<void> {
        *out = co_await cache.acquire("shared", std::move(source));
    };
    auto first = take(gated.source(), &a);
    auto second = take(gated.source(), &b);
    // The tasks run up to their first wait as soon as they are called, so both have joined the
    // same render before any event is processed.
    EXPECT_EQ(cache.renders(), 1);
    EXPECT_EQ(cache.pendingCount(), 1);
    gated.gate.complete(solid(QColor(1, 2, 3)));
    ASSERT_TRUE(waitUntil([&] { return a && b; }));
    EXPECT_EQ(cache.renders(), 1);
    EXPECT_EQ(cache.pendingCount(), 0);
    EXPECT_TRUE(cache.contains("shared"));
    EXPECT_EQ(a->meanColour, b->meanColour);
}

TEST(NowPlayingArtworkCacheTest, DisposalFailsEveryWaiterAndLaterAcquisitions)
{
    auto cache = std::make_unique<NowPlayingArtworkCache>();
    GatedSource gated;
    int failures = 0;
    auto take = [&cache, &failures](NowPlayingArtworkCache::ImageSource source) -> QCoro::Task<void> {
        try {
            co_await cache->acquire("pending", std::move(source));
        } catch (const ArtworkCacheDisposedError& e) {
            EXPECT_STREQ(e.what(), "Artwork cache disposed");
            ++failures;
        }
    };
    auto first = take(gated.source());
    auto second = take(gated.source());
    // Both callers are still waiting on the closed gate here, so disposal itself has to wake them
    // with the error.
    cache->dispose();
    ASSERT_TRUE(waitUntil([&] { return failures == 2; }));
    // The image that arrives afterwards is dropped; nothing enters the cache.
    gated.gate.complete(solid(Qt::white));
    // Gives the late image the chance to arrive, so that the check below does not pass merely
    // because nothing has run yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(cache->contains("pending"));
    EXPECT_THROW(runTask(cache->acquire("later", ready(solid(Qt::white)))), ArtworkCacheDisposedError);
}

TEST(NowPlayingArtworkCacheTest, AFailedRenderReachesItsCallerAndIsNotKept)
{
    NowPlayingArtworkCache cache;
    // The co_return is not reached, but it makes this lambda a coroutine. Without it the exception
    // would leave the call directly instead of travelling through the task.
    auto broken = []() -> QCoro::Task<QImage> {
        throw std::runtime_error("unreadable");
        co_return QImage();
    };
    EXPECT_THROW(runTask(cache.acquire("bad", broken)), std::runtime_error);
    // A null image counts as a failed render too, although its source ended normally.
    EXPECT_THROW(runTask(cache.acquire("empty", ready(QImage()))), std::runtime_error);
    EXPECT_FALSE(cache.contains("bad"));
    EXPECT_EQ(cache.pendingCount(), 0);
}

TEST(ArtworkScrimTest, TextStaysReadableOverAOneColourCover)
{
    const QColor onSurface(0xE6, 0xE1, 0xE5);
    const QColor onSurfaceVariant(0xCA, 0xC4, 0xD0);
    const QColor primary(0xD0, 0xBC, 0xFF);
    const QColor surface(0x14, 0x12, 0x18);
    TarloColorStyleData dark = TarloColorStyleData::defaults(true);
    for (const QColor cover : {QColor(Qt::white), QColor(Qt::yellow), QColor(250, 120, 10), QColor(Qt::black)}) {
        const QColor scrim = artworkScrimColour(primary, cover, dark, std::nullopt, onSurface, surface, onSurfaceVariant);
        const QColor shown = blendOver(scrim, cover);
        EXPECT_GE(scrim.alphaF(), 0.3 - 1e-6);
        // At the top of the range the alpha cannot rise any further, so the ratio is demanded only
        // below it. The small margin allows for the rounding of the stored alpha.
        if (scrim.alphaF() < 0.8 - 1e-3) {
            // Below the top of the range: every text colour reads at 5:1.
            EXPECT_GE(artworkContrastRatio(onSurface, shown), 5.0) << cover.name().toStdString();
            EXPECT_GE(artworkContrastRatio(onSurfaceVariant, shown), 5.0) << cover.name().toStdString();
            EXPECT_GE(artworkContrastRatio(primary, shown), 5.0) << cover.name().toStdString();
        }
    }
    // The floor of a dimmed artwork, and the default without a cover colour.
    EXPECT_NEAR(artworkScrimColour(primary, QColor(Qt::black), dark, 0.6, onSurface, surface).alphaF(), 0.6, 0.005);
    EXPECT_NEAR(artworkScrimColour(primary, std::nullopt, dark, std::nullopt, onSurface, surface).alphaF(), 0.68, 0.005);
    const QColor accent = nowPlayingArtworkAccent(primary, QColor(Qt::white), dark, std::nullopt, onSurface, surface);
    const QColor background = blendOver(artworkScrimColour(primary, QColor(Qt::white), dark, std::nullopt, onSurface, surface),
                                        QColor(Qt::white));
    // The accent is measured against what is really seen behind it, the scrim blended over the
    // cover, and has to reach 3:1 and not the 5:1 asked of the text.
    EXPECT_GE(artworkContrastRatio(accent, background), 3.0);
}

} // namespace
} // namespace tarlo
