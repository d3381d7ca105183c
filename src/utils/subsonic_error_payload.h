#pragma once

#include <QByteArray>
#include <QString>

namespace tarlo {

// Files larger than this are never taken for a stored error answer.
inline constexpr qint64 kErrorResponseFileLimit = 65536;

// A Subsonic error answer stored in place of a file: within its first 256
// bytes, read byte by byte, both "subsonic-response" and "failed" appear.
bool isSubsonicErrorPayload(const QByteArray& bytes);

// Whether the file holds such an answer. length is the size the caller goes
// by (a row's file_size or the file's own length); a file above the limit,
// or one that cannot be read, is not an error answer.
bool isErrorResponseFile(const QString& path, qint64 length);

} // namespace tarlo
