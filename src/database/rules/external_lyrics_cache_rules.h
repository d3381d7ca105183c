#pragma once

#include "database/tables/external_lyrics_cache_table.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

inline constexpr qint64 kLyricsTtlSeconds = 86400;
inline constexpr qint64 kPermanentLyricsTtlSeconds = 31536000;
inline constexpr qint64 kLyricsBackoffSeconds = 604800;

inline constexpr char kEndLyricsBackoffsSql[] =
    "UPDATE external_lyrics_cache SET failure_count = 0, last_failed_at = NULL "
    "WHERE instrumental = 0 AND (synced_lyrics IS NULL OR TRIM(synced_lyrics) = '')";

// The stored source word under its current name ("lrclib_synced" and
// "lrclib_plain" are read as their newer names); none for any other word.
std::optional<QString> canonicalLyricsSource(const QString& stored);

// Inserts the complete row, or updates on a conflict of the song unless that
// would replace stored synced lyrics by a row without any. An instrumental row
// keeps the stored source and lyrics. The row is stamped with now, whatever
// entry.fetchedAt holds: the time says when the row was last written.
void writeExternalLyrics(Connection& connection, const ExternalLyricsCacheTableData& entry, const QDateTime& now);
bool isInLyricsBackoff(const ExternalLyricsCacheTableData& entry, const QDateTime& now);

} // namespace tarlo
