#pragma once

#include "features/home/domain/cover_colour_field.h"

#include <QString>

namespace tarlo {

inline constexpr char kCoverColourFileName[] = "cover_colour_fields.bin";
// More than any real store holds (512 covers are a few tens of kilobytes);
// a larger file is not read.
inline constexpr qint64 kCoverColourFileLimit = 4 * 1024 * 1024;

QString coverColourFilePath(const QString& supportDirectory);

// The stored fields of this scope; nothing for a missing, foreign, damaged
// or oversized file. Never fails.
CoverColourEntries readCoverColourFile(const QString& path, const QString& scope);
// Replaces the file in one step (written beside it, flushed to disk, renamed
// over it), making its folder when missing; a failed write leaves the old
// file and throws FileSystemException.
void writeCoverColourFile(const QString& path, const CoverColourEntries& entries, const QString& scope);

} // namespace tarlo
