#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <optional>

namespace tarlo {

enum class Utf16ByteOrder { lowByteFirst, highByteFirst };

// A file's bytes as text: byte-order marks first, then a guess at UTF-16
// without one, else strict UTF-8 falling back to Windows-1252. Throws
// EqImportException (tooLarge, unreadableText).
QString decodeEqImportBytes(const QByteArray& bytes);

// Zero bytes at odd or even offsets in the first 512 bytes.
std::optional<Utf16ByteOrder> guessUtf16ByteOrder(const QByteArray& bytes);
// Code units as they stand (an unpaired surrogate is kept); throws
// unreadableText for an odd number of bytes.
QString decodeUtf16(const QByteArray& bytes, Utf16ByteOrder order);
QString decodeUtf8OrWindows1252(const QByteArray& bytes);
// One byte as the WHATWG Windows-1252 table reads it.
QChar windows1252Char(unsigned char byte);

} // namespace tarlo
