/*
 * Recognises image formats by the bytes at the start of the data, not by a file name. Two separate
 * tables do this: isImageSignature answers yes or no for a wide set of formats,
 * imageExtensionForBytes names the extension for a smaller one. The functions taking a path read
 * the file's head and pass it to one of the two.
 */
#include "utils/image_signatures.h"

#include "utils/cached_audio_extent.h"

namespace tarlo {

namespace {

bool startsWith(const QByteArray& bytes, QByteArrayView signature, qsizetype offset = 0)
{
    return bytes.size() >= offset + signature.size() && QByteArrayView(bytes).sliced(offset, signature.size()) == signature;
}

bool isIsoImage(const QByteArray& bytes)
{
    if (bytes.size() < 16 || !startsWith(bytes, "ftyp", 4)) {
        return false;
    }
    // Big-endian; the quint8 casts keep bytes from 0x80 up from being sign-extended.
    const quint32 boxSize = (quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16)
                            | (quint32(quint8(bytes[2])) << 8) | quint32(quint8(bytes[3]));
    if (boxSize < 16) {
        return false;
    }
    static const QByteArrayView brands[] = {"avif", "avis", "heic", "heix", "hevc", "mif1", "msf1"};
    // The major brand is at 8, the minor version at 12 is skipped, and compatible brands follow
    // from 16 in steps of 4: a box of 24 bytes has brands at 8, 16 and 20.
    for (qsizetype at = 8; at + 4 <= bytes.size() && at + 4 <= qsizetype(boxSize); at += (at == 8 ? 8 : 4)) {
        const QByteArrayView brand = QByteArrayView(bytes).sliced(at, 4);
        for (const QByteArrayView& known : brands) {
            if (brand == known) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool isImageSignature(const QByteArray& input)
{
    const QByteArray bytes = input.left(32);
    // Signatures with a zero byte need the explicit length: a view of a literal stops at the first
    // NUL, so the ICO one would be empty and match any input.
    return startsWith(bytes, "\xFF\xD8") || startsWith(bytes, "\x89PNG\r\n\x1A\n") || startsWith(bytes, "GIF87a")
           || startsWith(bytes, "GIF89a") || (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8))
           || startsWith(bytes, "BM") || startsWith(bytes, QByteArrayView("\x00\x00\x01\x00", 4))
           || startsWith(bytes, QByteArrayView("II\x2A\x00", 4)) || startsWith(bytes, QByteArrayView("MM\x00\x2A", 4))
           || isIsoImage(bytes);
}

bool isImageFile(const QString& path)
{
    const auto head = readFileHead(path);
    return head && !head->isEmpty() && isImageSignature(*head);
}

std::optional<QString> imageExtensionForBytes(const QByteArray& bytes)
{
    if (startsWith(bytes, "\xFF\xD8\xFF")) {
        return QStringLiteral(".jpg");
    }
    if (startsWith(bytes, "\x89PNG")) {
        return QStringLiteral(".png");
    }
    if (startsWith(bytes, "GIF8")) {
        return QStringLiteral(".gif");
    }
    if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) {
        return QStringLiteral(".webp");
    }
    if (startsWith(bytes, "BM")) {
        return QStringLiteral(".bmp");
    }
    return std::nullopt;
}

// Goes by the extension table, so a TIFF gives false here but true in isImageFile.
bool hasImageSignature(const QString& path)
{
    const auto head = readFileHead(path);
    return head && !head->isEmpty() && imageExtensionForBytes(*head).has_value();
}

} // namespace tarlo
