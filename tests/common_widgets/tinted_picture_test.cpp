// One-colour pictures of the program's resources: every drawn pixel takes
// the tint, the rest stays clear, and nothing outside the resources is read.
#include "common_widgets/tinted_picture.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(TintedPictureTest, TheCoverIsDrawnInTheTintAlone)
{
    const QImage image = TintedPicture::render(QUrl(QStringLiteral("qrc:/tarlo/assets/changelog/chromatic.svg")),
                                               QSize(100, 100), QColor(10, 200, 30));
    ASSERT_FALSE(image.isNull());
    // Only fully opaque and fully clear pixels are counted. Partly covered edge pixels fall in
    // neither group, since their colour can shift by rounding when alpha is premultiplied.
    int drawn = 0;
    int clear = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(image.pixel(x, y));
            if (pixel.alpha() == 255) {
                ++drawn;
                EXPECT_EQ(pixel.rgb(), QColor(10, 200, 30).rgb());
            } else if (pixel.alpha() == 0) {
                ++clear;
            }
        }
    }
    // Of the 10,000 pixels at least 501 must be in each group, so neither an empty picture nor a
    // solid block of tint can pass.
    EXPECT_GT(drawn, 500);
    EXPECT_GT(clear, 500);
}

TEST(TintedPictureTest, OnlyResourcesAreRead)
{
    // The file outside the resources is a real, readable image, so a null result for it cannot
    // come from a missing or broken file.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage outside(10, 10, QImage::Format_ARGB32);
    outside.fill(Qt::black);
    const QString path = dir.filePath(QStringLiteral("outside.png"));
    ASSERT_TRUE(outside.save(path));
    // Four sources that must give a null image: an existing local file, a web address, a resource
    // that does not exist and an empty URL.
    for (const QUrl& source : {QUrl::fromLocalFile(path), QUrl(QStringLiteral("https://example.com/a.svg")),
                               QUrl(QStringLiteral("qrc:/tarlo/assets/changelog/missing.svg")), QUrl()}) {
        EXPECT_TRUE(TintedPicture::render(source, QSize(20, 20), Qt::white).isNull()) << source.toString().toStdString();
    }
}

} // namespace
} // namespace tarlo
