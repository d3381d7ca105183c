#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace tarlo {

inline constexpr qint64 kAudioExtentHeadBytes = 4096;
inline constexpr qint64 kAudioExtentTailBytes = 131072;

// How much audio a possibly cut-off FLAC or Ogg (Opus, Vorbis) file holds,
// judged from its first 4 KiB and last 128 KiB only. None for other files,
// unreadable ones and anything the probe cannot vouch for.
std::optional<std::chrono::microseconds> readCachedAudioExtent(const QString& path);
// The same on bytes already read; never reads outside them.
std::optional<std::chrono::microseconds> cachedAudioExtent(const QByteArray& head, const QByteArray& tail);

// The first 32 bytes of a file (fewer when shorter); none when it cannot be read.
std::optional<QByteArray> readFileHead(const QString& path);

} // namespace tarlo
