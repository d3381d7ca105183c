// Seeds taken from artwork images: quantised, scored, and turned into the
// primary colour of a light fidelity scheme.

#include "theme/artwork_seed.h"

#include "support/task_runner.h"
#include "support/thread_pool_blocker.h"
#include "theme/artwork_seed_color.h"
#include "theme/color_recipes.h"
#include "theme/dynamic_accent_cells.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// PNG is lossless, so the colours and alpha values a test paints are the ones the decoder gets
// back.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An image of horizontal bands, each a colour over a share of the height.
QImage bands(QSize size, const QList<std::pair<QColor, double>>& parts)
{
    // Starts fully transparent, so a translucent band keeps its own alpha instead of blending with
    // a background, and shares that add up to less than 1 leave the rest transparent. A share of
    // 0.7 in an image 100 pixels high fills the top 70 rows.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    double top = 0;
    for (const auto& [color, share] : parts) {
        const double height = share * size.height();
        painter.fillRect(QRectF(0, top, size.width(), height), color);
        top += height;
    }
    painter.end();
    return image;
}

// A byte loader over fixed images that counts what it is asked.
struct ArtworkServer {
    QHash<QString, QByteArray> images;
    // Keys in the order they were requested, noted before the outcome is known, so failed and
    // missing loads are listed as well.
    QStringList asked;
    bool fail = false;

    ArtworkBytesLoad loader()
    {
        // The lambda holds a pointer to this object, so the server must outlive the cache that
        // uses the loader; the tests declare it first for that reason. An unknown key gives no
        // bytes, whereas a failure throws into the awaiting code.
        return [this](QString key) -> QCoro::Task<std::optional<QByteArray>> {
            asked << key;
            if (fail) {
                throw std::runtime_error("artwork request failed");
            }
            if (!images.contains(key)) {
                co_return std::nullopt;
            }
            co_return images.value(key);
        };
    }
};

// The hue angle in the HCT colour space, in degrees.
double hueOf(Argb color) { return Hct::fromArgb(color).hue(); }

struct ImageCase {
    const char* name;
    QImage image;
    std::optional<QColor> expectedHueOf; // none: no seed
};

// Each case goes the whole way from an encoded image through the loader and the cache to the seed.
// The cases cover which pixels count and which colour wins among those that do.
TEST(ArtworkSeed, TheSeedFollowsTheHueThatCoversTheImage)
{
    const QColor grey(128, 128, 128);
    // The speck is one row of an image 200 rows high, 0.005 of its pixels and so under the 1 %
    // limit, while the teal band beside the grey has a tenth and passes. The translucent red
    // covers four times the area of the blue, yet the blue is expected.
    const QList<ImageCase> cases = {
        {"solid red", bands({64, 64}, {{QColor(0xD3, 0x2F, 0x2F), 1.0}}), QColor(0xD3, 0x2F, 0x2F)},
        {"solid blue", bands({64, 64}, {{QColor(0x1E, 0x88, 0xE5), 1.0}}), QColor(0x1E, 0x88, 0xE5)},
        {"solid green", bands({64, 64}, {{QColor(0x43, 0xA0, 0x47), 1.0}}), QColor(0x43, 0xA0, 0x47)},
        {"larger band wins", bands({80, 100}, {{QColor(0xF5, 0x7C, 0x00), 0.7}, {QColor(0x7B, 0x1F, 0xA2), 0.3}}),
         QColor(0xF5, 0x7C, 0x00)},
        {"grey is no candidate", bands({100, 100}, {{grey, 0.9}, {QColor(0x00, 0x89, 0x7B), 0.1}}),
         QColor(0x00, 0x89, 0x7B)},
        {"a speck under 1 % is none", bands({100, 200}, {{grey, 0.995}, {QColor(0xE9, 0x1E, 0x63), 0.005}}),
         std::nullopt},
        {"black and white only", bands({50, 50}, {{Qt::black, 0.5}, {Qt::white, 0.5}}), std::nullopt},
        {"translucent pixels do not count",
         bands({60, 60}, {{QColor(0xD3, 0x2F, 0x2F, 120), 0.8}, {QColor(0x1E, 0x88, 0xE5), 0.2}}),
         QColor(0x1E, 0x88, 0xE5)},
        {"fully transparent", bands({40, 40}, {{QColor(0, 0, 0, 0), 1.0}}), std::nullopt},
        {"one pixel", bands({1, 1}, {{QColor(0x7B, 0x1F, 0xA2), 1.0}}), QColor(0x7B, 0x1F, 0xA2)},
        {"large image is scaled down", bands({2048, 1536}, {{QColor(0x3F, 0x51, 0xB5), 1.0}}),
         QColor(0x3F, 0x51, 0xB5)},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and cache for each case, because the cases share one key and a kept seed
        // would answer for the next image.
        ArtworkServer server;
        server.images.insert(QStringLiteral("id:cover@128"), png(c.image));
        DynamicAccentColorCache cache(artworkSeedLoad(server.loader()));
        const std::optional<Argb> seed = runTask(cache.seedFor(QStringLiteral("id:cover@128")));
        if (!c.expectedHueOf) {
            // Nothing more can be checked without a seed, and reading it below would be undefined.
            EXPECT_FALSE(seed);
            continue;
        }
        ASSERT_TRUE(seed);
        // The seed is the primary colour of a scheme, not a pixel of the image, so the hue is
        // compared with a tolerance of five degrees instead of the exact value.
        EXPECT_LE(hueDistance(hueOf(*seed), hueOf(c.expectedHueOf->rgba())), 5.0)
            << std::hex << *seed << " for " << c.expectedHueOf->name().toStdString();
        // The primary of a light scheme sits at tone 40.
        EXPECT_NEAR(Hct::fromArgb(*seed).tone(), 40.0, 1.0);
    }
}

// Covers the ways to end without a seed: a key that names no artwork, bytes that do not decode,
// too many bytes, no bytes and a failed load.
TEST(ArtworkSeed, ArtworkWithoutAUsableImageGivesNoSeedAndIsTriedAgain)
{
    ArtworkServer server;
    server.images.insert(QStringLiteral("url:http://127.0.0.1/broken"), QByteArray("not an image"));
    // A decodable image whose bytes pass the cap: decoders skip trailing bytes.
    QByteArray huge = png(bands({16, 16}, {{QColor(0x1E, 0x88, 0xE5), 1.0}}));
    // Pads the file to exactly one byte over the cap. The image itself would still decode, so the
    // missing seed can only come from the size limit.
    huge.append(QByteArray(kArtworkSeedMaxBytes + 1 - huge.size(), '\0'));
    server.images.insert(QStringLiteral("id:huge"), huge);
    DynamicAccentColorCache cache(artworkSeedLoad(server.loader()));

    // These have an empty or blank part after the prefix, are the pending placeholder, or have no
    // prefix at all.
    const QStringList unusable = {QStringLiteral("id:"), QStringLiteral("url:"), QStringLiteral("url:  "),
                                  kPendingArtworkSource, QStringLiteral("cover")};
    for (const QString& key : unusable) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(runTask(cache.seedFor(key)));
    }
    EXPECT_TRUE(server.asked.isEmpty()) << "unusable keys are not fetched";

    const QStringList noSeed = {QStringLiteral("url:http://127.0.0.1/broken"), QStringLiteral("id:huge"),
                                QStringLiteral("id:missing")};
    for (const QString& key : noSeed) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(runTask(cache.seedFor(key)));
        // The key must be free again after a failure, or a later request would join a load that
        // has already ended.
        EXPECT_FALSE(cache.inFlight(key));
    }
    server.fail = true;
    EXPECT_FALSE(runTask(cache.seedFor(QStringLiteral("id:c1")))) << "a failed fetch is no seed, not an error";

    // Nothing was kept: the next request loads again.
    server.fail = false;
    server.images.insert(QStringLiteral("id:missing"), png(bands({16, 16}, {{QColor(0x1E, 0x88, 0xE5), 1.0}})));
    // Cleared so that the list below shows this one request. The same key gave no seed above, so a
    // remembered failure would show up here as an empty list.
    server.asked.clear();
    EXPECT_TRUE(runTask(cache.seedFor(QStringLiteral("id:missing"))));
    EXPECT_EQ(server.asked, QStringList{QStringLiteral("id:missing")});
}

// The second request must join the load of the first, and neither may finish while the pool's
// threads are held.
TEST(ArtworkSeed, TwoRequestsForOneCoverShareOneLoadOffTheUiThread)
{
    ArtworkServer server;
    const QColor red(0xD3, 0x2F, 0x2F);
    server.images.insert(QStringLiteral("id:c1@208"), png(bands({208, 208}, {{red, 1.0}})));
    DynamicAccentColorCache cache(artworkSeedLoad(server.loader()));

    // The outer optional tells whether the request has finished, the inner one whether it found a
    // seed.
    std::optional<std::optional<Argb>> first;
    std::optional<std::optional<Argb>> second;
    // The coroutine reads the captured cache through this lambda object and writes through the
    // reference, so the lambda and both results are declared outside the block and outlive the two
    // tasks.
    auto request = [&cache](std::optional<std::optional<Argb>>& into) -> QCoro::Task<void> {
        into = co_await cache.seedFor(QStringLiteral("id:c1@208"));
    };
    {
        // While every worker is held the seed cannot be made: the decoding
        // and quantising do not run on this thread.
        test::ThreadPoolBlocker blocker;
        auto a = request(first);
        auto b = request(second);
        ASSERT_TRUE(waitUntil([&] { return server.asked.size() == 1; }));
        // Gives a result that was ready too early the chance to arrive, so that the checks for
        // unfinished requests mean something.
        QCoreApplication::processEvents();
        EXPECT_TRUE(cache.inFlight(QStringLiteral("id:c1@208")));
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        // Must come before the wait, since the requests cannot finish while the workers are held.
        // Waiting inside the block keeps both tasks alive until they are done.
        blocker.release();
        ASSERT_TRUE(waitUntil([&] { return first && second; }));
    }
    ASSERT_TRUE(*first);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(server.asked, QStringList{QStringLiteral("id:c1@208")});
    EXPECT_LE(hueDistance(hueOf(**first), hueOf(red.rgba())), 5.0);
    // Kept for the run: another size of the same cover is a new key, the same size is not.
    EXPECT_EQ(runTask(cache.seedFor(QStringLiteral("id:c1@208"))), *first);
    // Still one load, so the repeated request was answered from the cache.
    EXPECT_EQ(server.asked.size(), 1);
}

// Follows the accent from the user's seed to the playing cover's seed and back.
TEST(ArtworkSeed, ThePlayingCoverMovesTheThemeSeed)
{
    ArtworkServer server;
    const QColor teal(0x00, 0x89, 0x7B);
    server.images.insert(QStringLiteral("id:now"), png(bands({128, 128}, {{teal, 1.0}})));
    DynamicAccentCells cells(std::make_shared<DynamicAccentColorCache>(artworkSeedLoad(server.loader())));
    cells.setUserSeed(qint64(0xFF6750A4u));
    cells.setEnabled(true);
    cells.setPlayingSource(QStringLiteral("id:now"));
    // The seed arrives asynchronously, so the effective seed is read only after loading has ended.
    ASSERT_TRUE(waitUntil([&] { return !cells.dynamicSeedLoading(); }));
    ASSERT_TRUE(cells.effectiveSeed());
    EXPECT_LE(hueDistance(hueOf(Argb(*cells.effectiveSeed())), hueOf(teal.rgba())), 5.0);

    // Artwork without a seed leaves the user's seed.
    cells.setPlayingSource(QStringLiteral("id:gone"));
    ASSERT_TRUE(waitUntil([&] { return !cells.dynamicSeedLoading(); }));
    // The whole value is compared here, not just the hue, because the user's seed must come back
    // unchanged.
    EXPECT_EQ(cells.effectiveSeed(), qint64(0xFF6750A4u));
}

// Three views on one accent object: one whose cover is already seeded, and two for the same new
// cover that have to wait until fetching is allowed.
TEST(ArtworkSeed, ACoverViewUsesTheCachedSeedAndWaitsForFetchingToBeAllowed)
{
    ArtworkServer server;
    const QColor blue(0x1E, 0x88, 0xE5);
    const QColor green(0x43, 0xA0, 0x47);
    server.images.insert(QStringLiteral("id:seen"), png(bands({64, 64}, {{blue, 1.0}})));
    server.images.insert(QStringLiteral("id:new@208"), png(bands({208, 208}, {{green, 1.0}})));
    DynamicAccentCells accent(std::make_shared<DynamicAccentColorCache>(artworkSeedLoad(server.loader())));
    // Fills the cache under the key without a size, as the theme test above does for the playing
    // cover.
    const std::optional<Argb> seen = runTask(accent.cache().seedFor(QStringLiteral("id:seen")));
    ASSERT_TRUE(seen);
    // Forgets the load that filled the cache, so the later checks count only what the views ask
    // for.
    server.asked.clear();
    accent.setFetchAllowed(false);

    // Seeded under the plain key: answered for any size at once, even offline.
    ArtworkSeedColor cached(accent, QStringLiteral("seen"), 208);
    EXPECT_FALSE(cached.loading());
    // The server has no image under "id:seen@208", so a seed here must come from the plain key.
    EXPECT_EQ(cached.seed(), seen);

    // Not seeded and not allowed to fetch: none, nothing fetched.
    ArtworkSeedColor first(accent, QStringLiteral("new"), 208);
    ArtworkSeedColor second(accent, QStringLiteral("new"), 208);
    // A view that may not fetch must not report loading, or it would seem to wait for an answer
    // that is not on its way.
    EXPECT_FALSE(first.loading());
    EXPECT_FALSE(first.seed());
    EXPECT_TRUE(server.asked.isEmpty());

    // Allowed again: both views ask, and share one load. The load can end
    // before setFetchAllowed returns, so its start is seen as a change.
    bool firstLoaded = false;
    // The flag stays set once loading was seen, so a load that is already over still counts.
    QObject::connect(&first, &ArtworkSeedColor::changed, &first, [&] { firstLoaded = firstLoaded || first.loading(); });
    accent.setFetchAllowed(true);
    ASSERT_TRUE(waitUntil([&] { return !first.loading() && !second.loading(); }));
    EXPECT_TRUE(firstLoaded);
    ASSERT_TRUE(first.seed());
    EXPECT_EQ(first.seed(), second.seed());
    EXPECT_LE(hueDistance(hueOf(*first.seed()), hueOf(green.rgba())), 5.0);
    // One entry for two views proves the shared load, and its "@208" shows that the request was
    // made for the view's size.
    EXPECT_EQ(server.asked, QStringList{QStringLiteral("id:new@208")});
    // Turning fetching off and on again must not disturb a view that already had its seed.
    EXPECT_EQ(cached.seed(), seen);
}

// A cover view whose artwork could not be had (no client yet) asks again
// once the client or the cover cache is replaced.
TEST(ArtworkSeed, ACoverViewAsksAgainWhenItsArtworkSourcesAreReplaced)
{
    ArtworkServer server;
    DynamicAccentCells accent(std::make_shared<DynamicAccentColorCache>(artworkSeedLoad(server.loader())));
    ArtworkSeedColor view(accent, QStringLiteral("late"), 208);
    // Lets the first, fruitless lookup end before the image is added, so the seed below can only
    // come from a second one.
    ASSERT_TRUE(waitUntil([&] { return !view.loading(); }));
    EXPECT_FALSE(view.seed()) << "nothing behind the key yet";

    const QColor orange(0xFB, 0x8C, 0x00);
    server.images.insert(QStringLiteral("id:late@208"), png(bands({208, 208}, {{orange, 1.0}})));
    bool reloaded = false;
    QObject::connect(&view, &ArtworkSeedColor::changed, &view, [&] { reloaded = reloaded || view.loading(); });
    // Emitted by hand to stand for a replaced client or cover cache. The image was added
    // beforehand so that the new lookup finds it.
    emit accent.artworkSourcesChanged();
    // Waits for the seed rather than for loading to end, because loading is already false before
    // the second lookup begins and such a wait could return at once.
    ASSERT_TRUE(waitUntil([&] { return view.seed().has_value(); }));
    EXPECT_TRUE(reloaded);
    EXPECT_LE(hueDistance(hueOf(*view.seed()), hueOf(orange.rgba())), 5.0);
}

} // namespace
} // namespace tarlo
