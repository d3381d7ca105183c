/*
 * Checks the recognition of image formats from their leading bytes, first on byte arrays in memory
 * and then on files in a temporary directory. The helpers bytes and ftyp build the inputs, and one
 * table runs them through isImageSignature and imageExtensionForBytes, whose answers may differ
 * for the same bytes. The file test then does the same for isImageFile and hasImageSignature,
 * including an empty and a missing file.
 */
#include <gtest/gtest.h>

#include "utils/image_signatures.h"

#include <QFile>
#include <QTemporaryDir>

namespace tarlo {
namespace {

// Takes ints because values such as 0xFF do not fit a signed char, and a braced list would reject
// the narrowing. It also allows zero bytes, at which a plain string literal would be cut.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) {
        out.append(char(v));
    }
    return out;
}

// An "ftyp" box of the given size: major brand, minor version, compatible brands.
QByteArray ftyp(quint32 size, const QByteArray& major, const QByteArray& compatible)
{
    // The size is written big-endian, 24 as 00 00 00 18, and is not checked against the real
    // length, so a case can declare a box shorter than its content. The header takes 16 bytes,
    // which puts the first compatible brand at offset 16.
    QByteArray box = bytes({int(size >> 24), int((size >> 16) & 0xFF), int((size >> 8) & 0xFF), int(size & 0xFF)});
    return box + "ftyp" + major + bytes({0, 0, 0, 0}) + compatible;
}

TEST(ImageSignatures, EachFormatNeedsItsWholeSignature)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool image;
        std::optional<QString> extension;
    };
    // The ftyp sizes decide which brands count. Size 24 covers two compatible brands, and size 20
    // ends after "mp41", so the "avif" at offset 20 lies outside. In the size 40 case "avif"
    // starts at offset 32 and is ignored although the box reaches it. The RIFF rows pass a length
    // of 16 because the literal has zero bytes inside.
    const Case cases[] = {
        {"jpeg", bytes({0xFF, 0xD8, 0xFF, 0xE0}), true, QStringLiteral(".jpg")},
        {"jpeg start alone", bytes({0xFF, 0xD8}), true, std::nullopt},
        {"png", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), true, QStringLiteral(".png")},
        {"png cut", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A}), false, QStringLiteral(".png")},
        {"gif89a", QByteArray("GIF89a"), true, QStringLiteral(".gif")},
        {"gif other", QByteArray("GIF80a"), false, QStringLiteral(".gif")},
        {"webp", QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), true, QStringLiteral(".webp")},
        {"riff wave", QByteArray("RIFF\0\0\0\0WAVEfmt ", 16), false, std::nullopt},
        {"bmp", QByteArray("BM"), true, QStringLiteral(".bmp")},
        {"ico", bytes({0, 0, 1, 0}), true, std::nullopt},
        {"tiff le", bytes({'I', 'I', 0x2A, 0}), true, std::nullopt},
        {"tiff be", bytes({'M', 'M', 0, 0x2A}), true, std::nullopt},
        {"avif major", ftyp(24, "avif", "mif1"), true, std::nullopt},
        {"heic compatible", ftyp(24, "isom", "heic"), true, std::nullopt},
        {"mp4", ftyp(24, "isom", "mp41"), false, std::nullopt},
        {"box too small", ftyp(12, "avif", "mif1"), false, std::nullopt},
        {"brand beyond the box", ftyp(20, "isom", QByteArray("mp41avif")), false, std::nullopt},
        {"brand beyond 32 bytes", ftyp(40, "isom", QByteArray("mp41mp42iso2isom") + "avif"), false, std::nullopt},
        {"minor version is no brand", QByteArray(ftyp(24, "isom", "mp41")).replace(12, 4, "avif"), false, std::nullopt},
        {"empty", QByteArray(), false, std::nullopt},
        {"text", QByteArray("<html>"), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isImageSignature(c.bytes), c.image);
        EXPECT_EQ(imageExtensionForBytes(c.bytes), c.extension);
    }
}

TEST(ImageSignatures, FileTestsReadTheHead)
{
    QTemporaryDir dir;
    // The local QFile is closed when the lambda returns, so the content is on disk before a check
    // opens the path again.
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    const QString avif = write(QStringLiteral("a.avif"), ftyp(24, "avif", "mif1") + QByteArray(100, '\0'));
    const QString png = write(QStringLiteral("a.png"), bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    const QString empty = write(QStringLiteral("empty"), QByteArray());
    EXPECT_TRUE(isImageFile(avif));
    EXPECT_FALSE(hasImageSignature(avif)); // the media art check is narrower
    EXPECT_TRUE(isImageFile(png));
    EXPECT_TRUE(hasImageSignature(png));
    EXPECT_FALSE(isImageFile(empty));
    EXPECT_FALSE(isImageFile(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(hasImageSignature(dir.filePath(QStringLiteral("missing"))));
}

} // namespace
} // namespace tarlo
