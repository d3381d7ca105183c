#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarlo {

// The bit rate in kb/s that an MPEG audio file declares for every frame,
// read from its first frames (after an ID3v2 tag). None for a variable bit
// rate (a Xing or VBRI header, or frames of different rates), for other
// formats and for bytes that are no MPEG audio.
std::optional<qint64> constantMpegBitRate(const QByteArray& bytes);
// The same read from the file's start; none when it cannot be read.
std::optional<qint64> readConstantMpegBitRate(const QString& path);

} // namespace tarlo
