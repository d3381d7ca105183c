/*
 * Recognises a Subsonic error answer by two words near the start of its bytes; the length test
 * comes first, so a file given as too long is never opened.
 */
#include "utils/subsonic_error_payload.h"

#include <QFile>

namespace tarlo {

bool isSubsonicErrorPayload(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(256);
    return head.contains("subsonic-response") && head.contains("failed");
}

bool isErrorResponseFile(const QString& path, qint64 length)
{
    if (length > kErrorResponseFileLimit) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return isSubsonicErrorPayload(file.read(512));
}

} // namespace tarlo
