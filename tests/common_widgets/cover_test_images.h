/*
 * Makes image files in memory for the cover tests. Ordinary images are encoded by Qt, while the
 * oversized PNG is assembled from chunks by hand, so its huge declared size never needs matching
 * pixels. Its chunks are framed with big-endian lengths and checksums.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace tarlo::test {

inline QByteArray encodedImage(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The result is not checked: a format without a writer leaves the returned bytes empty.
    image.save(&buffer, format, quality);
    return bytes;
}

inline QByteArray solidPng(QColor color, int side = 64)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    return encodedImage(image, "PNG");
}

// PNG chunks carry a CRC-32 that the reader checks.
inline quint32 pngCrc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction yields all ones when the low bit is set and zero otherwise, applying
            // the polynomial without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = char((value >> (24 - 8 * i)) & 0xFF);
    }
    return out;
}

inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    // The length counts the data alone, while the checksum covers type and data.
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(pngCrc32(type + data));
}

// A PNG whose header declares 60000 x 60000 pixels, with a token of data.
inline QByteArray hugeDeclaredPng()
{
    QByteArray header = bigEndian32(60000) + bigEndian32(60000);
    header += QByteArray::fromHex("0802000000"); // 8-bit RGB, no interlace
    return QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", header)
           + pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + pngChunk("IEND", {});
}

} // namespace tarlo::test
