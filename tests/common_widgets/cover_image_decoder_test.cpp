// Decoding covers: scaled, bounded before any allocation, and shaped.

#include "common_widgets/cover_image_decoder.h"
#include "common_widgets/decoded_image_cache.h"

#include "tests/common_widgets/cover_test_images.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

class CoverImageDecoderTest : public ::testing::Test {
protected:
    // The QFile closes when it leaves scope, which flushes it, so the returned path names a
    // complete file by the time a decoder opens it. A second write under the same name replaces
    // the first.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Created anew for each test and deleted with the fixture, so names may repeat between tests.
    QTemporaryDir dir_;
};

TEST_F(CoverImageDecoderTest, AnEightThousandPixelJpegDecodesAtTheBound)
{
    // One byte per pixel keeps this source at 64 MB; a 32-bit format would need 256 MB.
    QImage big(8000, 8000, QImage::Format_Grayscale8);
    big.fill(128);
    const QString path = write(QStringLiteral("big.jpg"), test::encodedImage(big, "JPEG", 50));
    // Drops the 64 MB of pixels before the decode, since only the encoded file is needed from here
    // on.
    big = QImage();
    // A 150 x 150 view decodes at twice its size.
    const CoverImageDecode result = decodeCoverImage(path, QSize(300, 300));
    ASSERT_EQ(result.error, CoverImageDecodeError::none);
    EXPECT_EQ(result.declaredSize, QSize(8000, 8000));
    EXPECT_LE(result.image.width(), 300);
    EXPECT_LE(result.image.height(), 300);
    // Together with the upper bound this allows 299 or 300, one pixel of rounding in the scaled
    // decode, and rules out a much smaller image.
    EXPECT_GE(result.image.width(), 299);
}

TEST_F(CoverImageDecoderTest, ARefusedOrBrokenFileSaysWhy)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        CoverImageDecodeError error;
    };
    // Content under an image name is still told apart: HTML named .jpg is damaged, while the .avif
    // bytes are unsupported. Each refusal must also leave the image null, so a caller can't show a
    // partial decode.
    const Case cases[] = {
        {"huge.png", test::hugeDeclaredPng(), CoverImageDecodeError::tooLarge},
        {"broken.png", QByteArray::fromHex("89504e470d0a1a0a") + "broken", CoverImageDecodeError::damaged},
        {"cover.avif", QByteArray::fromHex("0000001c6674797061766966") + QByteArray(64, '\0'),
         CoverImageDecodeError::unsupported},
        {"text.jpg", "<html>not found</html>", CoverImageDecodeError::damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CoverImageDecode result = decodeCoverImage(write(QString::fromLatin1(c.name), c.bytes), QSize(512, 512));
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.image.isNull());
    }
    // This name was never written, so the path is absent inside a directory that exists.
    EXPECT_EQ(decodeCoverImage(dir_.filePath(QStringLiteral("none.png")), QSize(64, 64)).error,
              CoverImageDecodeError::missing);
}

TEST_F(CoverImageDecoderTest, WebpAndTiffCoversDecode)
{
    QImage image(320, 320, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (const char* format : {"WEBP", "TIFF"}) {
        SCOPED_TRACE(format);
        const QByteArray bytes = test::encodedImage(image, format);
        // encodedImage ignores the result of save, so a format without a writer plugin shows up as
        // empty bytes. Stopping here keeps that apart from a decoder failure.
        ASSERT_FALSE(bytes.isEmpty()) << "the image formats plugins are installed by scripts/setup";
        const CoverImageDecode result = decodeCoverImage(write(QStringLiteral("cover.") + format, bytes), QSize(160, 160));
        ASSERT_EQ(result.error, CoverImageDecodeError::none);
        EXPECT_EQ(result.image.size(), QSize(160, 160));
    }
}

TEST_F(CoverImageDecoderTest, ASmallImageIsNotEnlargedAndAWideOneKeepsItsAspect)
{
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // The bound exceeds both sides of the 400 x 100 image, so a decoder that scaled up to fit
    // would return 2048 x 512.
    const CoverImageDecode small = decodeCoverImage(write(QStringLiteral("wide.png"), test::encodedImage(wide, "PNG")),
                                                    QSize(2048, 2048));
    EXPECT_EQ(small.image.size(), QSize(400, 100));
    const CoverImageDecode bounded =
        decodeCoverImage(write(QStringLiteral("wide2.png"), test::encodedImage(wide, "PNG")), QSize(200, 200));
    // The tighter side decides: 200/400 is 0.5 and 200/100 is 2, so the factor is 0.5 and 400 x
    // 100 becomes 200 x 50.
    EXPECT_EQ(bounded.image.size(), QSize(200, 50));
}

// A view that knows none of its sides decodes at full size; one that knows
// a single side is bounded by that side only.
TEST_F(CoverImageDecoderTest, AnUnboundedDimensionDoesNotLimitTheDecode)
{
    QImage wide(3000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    const QString path = write(QStringLiteral("wide.jpg"), test::encodedImage(wide, "JPEG", 50));
    // Zero and the -1 sides of a default QSize both mean unknown. With one side known the other
    // follows the 3:1 aspect: width 600 is a factor of 0.2 and gives height 200, height 250 is
    // 0.25 and gives width 750.
    const struct {
        QSize bound;
        QSize decoded;
    } cases[] = {
        {QSize(0, 0), QSize(3000, 1000)},
        {QSize(), QSize(3000, 1000)},
        {QSize(600, 0), QSize(600, 200)},
        {QSize(0, 250), QSize(750, 250)},
    };
    for (const auto& c : cases) {
        const CoverImageDecode result = decodeCoverImage(path, c.bound);
        ASSERT_EQ(result.error, CoverImageDecodeError::none) << c.bound.width() << "x" << c.bound.height();
        EXPECT_EQ(result.image.size(), c.decoded) << c.bound.width() << "x" << c.bound.height();
    }
}

TEST_F(CoverImageDecoderTest, ShapingCutsToTheViewAndClearsOutsideTheCorners)
{
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // The crop takes the full height of 200 and a 200-wide part of the 400 columns. The result
    // keeps the source's resolution instead of shrinking to the view's 100 logical pixels, so
    // image pixels are twice the logical ones in the checks below.
    const QImage cover = shapeCoverImage(wide, {.viewSize = QSizeF(100, 100), .fit = CoverImageFit::cover});
    EXPECT_EQ(cover.size(), QSize(200, 200)) << "centre crop to the view's square";

    const QImage circle =
        shapeCoverImage(wide, {.viewSize = QSizeF(100, 100), .fit = CoverImageFit::cover, .circle = true});
    // The circle has radius 100 around (100, 100). Point (2, 2) lies about 139 away and must be
    // transparent, though the source format has no alpha; the centre keeps its red.
    EXPECT_EQ(qAlpha(circle.pixel(2, 2)), 0);
    EXPECT_EQ(QColor(circle.pixel(100, 100)), QColor(Qt::red));

    const QImage rounded =
        shapeCoverImage(wide, {.viewSize = QSizeF(100, 100), .fit = CoverImageFit::cover, .radius = 12});
    // The corner's arc is centred at (24, 24), about 32 from (1, 1), so that pixel is outside. At
    // x = 30 the arc has ended and the top edge is straight, so the pixel there stays opaque.
    EXPECT_EQ(qAlpha(rounded.pixel(1, 1)), 0) << "12 logical px are 24 image px here";
    EXPECT_EQ(qAlpha(rounded.pixel(30, 1)), 255);

    // A cell of a larger tile rounds only the corners its mask names.
    const struct {
        int corners;
        bool topLeft, topRight, bottomLeft, bottomRight;
    } masks[] = {{kCoverTopLeft, true, false, false, false},
                 {kCoverTopRight, false, true, false, false},
                 {kCoverBottomLeft, false, false, true, false},
                 {kCoverBottomRight, false, false, false, true},
                 {kCoverTopLeft | kCoverBottomRight, true, false, false, true}};
    for (const auto& m : masks) {
        SCOPED_TRACE(m.corners);
        const QImage cell = shapeCoverImage(
            wide, {.viewSize = QSizeF(100, 100), .fit = CoverImageFit::cover, .radius = 12, .corners = m.corners});
        // The probes sit one pixel in from each edge of the 200-pixel cell, at 1 and 198, well
        // inside what a 24-pixel radius cuts away.
        const auto cleared = [&](int x, int y) { return qAlpha(cell.pixel(x, y)) == 0; };
        EXPECT_EQ(cleared(1, 1), m.topLeft);
        EXPECT_EQ(cleared(198, 1), m.topRight);
        EXPECT_EQ(cleared(1, 198), m.bottomLeft);
        EXPECT_EQ(cleared(198, 198), m.bottomRight);
        EXPECT_EQ(qAlpha(cell.pixel(100, 100)), 255);
    }
}

TEST(DecodedImageCacheTest, KeepsImagesWithinItsBytesAndDropsAFileTogether)
{
    QImage tile(32, 32, QImage::Format_ARGB32); // 4 KiB
    tile.fill(Qt::red);
    // Room for exactly three tiles, 12 KiB.
    DecodedImageCache cache(3 * tile.sizeInBytes());
    // Each key its own decode, as for views of different sizes.
    cache.put(QStringLiteral("a"), QStringLiteral("/a"), tile.copy());
    cache.put(QStringLiteral("b"), QStringLiteral("/b"), tile.copy());
    cache.put(QStringLiteral("b2"), QStringLiteral("/b"), tile.copy());
    // The lookup itself moves "a" ahead of "b" and "b2", so the next put has to evict "b", the
    // oldest left.
    ASSERT_TRUE(cache.find(QStringLiteral("a")).has_value()); // now the most recent
    cache.put(QStringLiteral("c"), QStringLiteral("/c"), tile.copy());
    EXPECT_FALSE(cache.contains(QStringLiteral("b"))) << "the least recently used went";
    EXPECT_TRUE(cache.contains(QStringLiteral("a")));
    EXPECT_EQ(cache.bytes(), 3 * tile.sizeInBytes());

    // Removal goes by file, not by key: "b2" was stored under /b and goes, while "a" and "c" stay.
    cache.removeSource(QStringLiteral("/b"));
    EXPECT_FALSE(cache.contains(QStringLiteral("b2")));
    EXPECT_EQ(cache.size(), 2);

    // 64 KiB against a budget of 12 KiB. The put must leave the cache as it was and not empty it
    // to make room that could never suffice.
    QImage huge(128, 128, QImage::Format_ARGB32);
    cache.put(QStringLiteral("huge"), QStringLiteral("/h"), huge);
    EXPECT_FALSE(cache.contains(QStringLiteral("huge"))) << "larger than the whole budget";
    EXPECT_EQ(cache.size(), 2);
}

TEST(DecodedImageCacheTest, AnImageUnderTwoKeysCountsOnceUntilBothAreGone)
{
    QImage tile(32, 32, QImage::Format_ARGB32); // 4 KiB
    tile.fill(Qt::red);
    DecodedImageCache cache(2 * tile.sizeInBytes());
    // A warmed cover: one decode under its request and under its file.
    const QImage warmed = tile.copy();
    cache.put(QStringLiteral("net"), QStringLiteral("/w"), warmed);
    cache.put(QStringLiteral("file"), QStringLiteral("/w"), warmed);
    EXPECT_EQ(cache.bytes(), tile.sizeInBytes());
    cache.put(QStringLiteral("other"), QStringLiteral("/o"), tile.copy());
    EXPECT_EQ(cache.size(), 3) << "two images fit the budget of two";
    EXPECT_EQ(cache.bytes(), 2 * tile.sizeInBytes());

    // Decoded again, the request's key holds a new image; the old one is
    // still held under its file: three images over a budget of two.
    cache.put(QStringLiteral("net"), QStringLiteral("/w"), tile.copy());
    EXPECT_FALSE(cache.contains(QStringLiteral("file"))) << "the least recently used went";
    EXPECT_TRUE(cache.contains(QStringLiteral("other")));
    EXPECT_EQ(cache.bytes(), 2 * tile.sizeInBytes());

    // Only "net" is left under /w, so its 4 KiB go and "other" keeps its own.
    cache.removeSource(QStringLiteral("/w"));
    EXPECT_EQ(cache.bytes(), tile.sizeInBytes());
    cache.removeSource(QStringLiteral("/o"));
    EXPECT_EQ(cache.size(), 0);
    EXPECT_EQ(cache.bytes(), 0);
}

} // namespace
} // namespace tarlo
