/*
 * Turns the raw bytes of an EQ import into text by trying encodings from the surest sign to the
 * weakest. decodeEqImportBytes checks the size before any decoding, then picks a decoder by
 * byte-order mark, by the pattern of zero bytes, or by whether the bytes are valid UTF-8. The
 * helpers keep no state.
 */
#include "features/equalizer/data/eq_import/eq_import_decoding.h"

#include "features/equalizer/data/eq_import/eq_import_result.h"

#include <QStringDecoder>

#include <algorithm>

namespace tarlo {

namespace {

// 0x80 to 0x9F; the five bytes the table leaves open map to themselves.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < qsizetype(prefix.size())) {
        return false;
    }
    qsizetype i = 0;
    for (unsigned char b : prefix) {
        // Plain char may be signed: 0xEF would then read as -17 and never equal 239.
        if (static_cast<unsigned char>(bytes[i++]) != b) {
            return false;
        }
    }
    return true;
}

} // namespace

// Outside 0x80 to 0x9F the byte is its own code point, so 0xE9 gives U+00E9. Inside, the table
// decides: 0x80 is index 0 and gives U+20AC.
QChar windows1252Char(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) {
        return QChar(kHighControls[byte - 0x80]);
    }
    return QChar(char16_t(byte));
}

QString decodeUtf8OrWindows1252(const QByteArray& bytes)
{
    // Strict: a malformed sequence is an error, never a replacement char;
    // a leading byte-order mark is kept as text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    // One malformed sequence sends the whole input to the fallback. The byte E9 followed by a
    // space is not valid UTF-8, so everything is read again and E9 becomes "é".
    if (!utf8.hasError()) {
        return text;
    }
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        out += windows1252Char(static_cast<unsigned char>(c));
    }
    return out;
}

std::optional<Utf16ByteOrder> guessUtf16ByteOrder(const QByteArray& bytes)
{
    // Clears the lowest bit to count whole pairs only: 9 bytes give 8.
    const qsizetype n = bytes.size() & ~qsizetype(1);
    if (n < 4) {
        return std::nullopt;
    }
    const qsizetype s = std::min<qsizetype>(n, 512);
    qsizetype odd = 0;
    qsizetype even = 0;
    for (qsizetype i = 0; i < s; ++i) {
        if (bytes[i] == 0) {
            (i % 2 ? odd : even) += 1;
        }
    }
    // Each parity has s / 2 offsets, so this asks for zeros at more than half of the odd ones and
    // at no even one. "Preamp" with the low byte first has 12 bytes and 6 odd zeros: 12 > 6.
    if (2 * odd > s / 2 && even == 0) {
        return Utf16ByteOrder::lowByteFirst;
    }
    if (2 * even > s / 2 && odd == 0) {
        return Utf16ByteOrder::highByteFirst;
    }
    return std::nullopt;
}

QString decodeUtf16(const QByteArray& bytes, Utf16ByteOrder order)
{
    if (bytes.size() % 2) {
        throw EqImportException(EqImportErrorCode::unreadableText);
    }
    QString out(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        out[i] = QChar(order == Utf16ByteOrder::lowByteFirst ? char16_t(first | (second << 8))
                                                              : char16_t((first << 8) | second));
    }
    return out;
}

QString decodeEqImportBytes(const QByteArray& bytes)
{
    if (bytes.size() > kEqImportByteLimit) {
        throw EqImportException(EqImportErrorCode::tooLarge);
    }
    // The mark is cut off here because the UTF-8 decoder would keep it as a first character.
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        return decodeUtf8OrWindows1252(bytes.mid(3));
    }
    if (startsWith(bytes, {0xFF, 0xFE})) {
        return decodeUtf16(bytes.mid(2), Utf16ByteOrder::lowByteFirst);
    }
    if (startsWith(bytes, {0xFE, 0xFF})) {
        return decodeUtf16(bytes.mid(2), Utf16ByteOrder::highByteFirst);
    }
    // Must come before UTF-8: a zero byte is valid there, so UTF-16 text in plain ASCII would
    // decode without error, with a null character beside each letter.
    if (const auto order = guessUtf16ByteOrder(bytes)) {
        return decodeUtf16(bytes, *order);
    }
    return decodeUtf8OrWindows1252(bytes);
}

} // namespace tarlo
