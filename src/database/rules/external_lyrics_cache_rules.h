#pragma once

#include "database/tables/external_lyrics_cache_table.h"

#include <QDateTime>
#include <QList>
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

struct TimedLyricLine {
    std::optional<qint64> startMs;
    QString text;
};
// "[mm:ss.cc]text" lines joined by line feeds, trimmed.
QString serverSyncedLyricsText(const QList<TimedLyricLine>& lines);

struct LyricsEntry {
    QString songId;
    QString source;
    std::optional<QString> syncedLyrics;
    std::optional<QString> plainLyrics;
    bool instrumental = false;
    qint64 ttlSeconds = kLyricsTtlSeconds;
    qint64 failureCount = 0;
    std::optional<QDateTime> lastFailedAt;
};
// Inserts, or updates on a conflict of the song unless that would replace
// stored synced lyrics by an entry without any. An instrumental entry keeps
// the stored source and lyrics.
void writeExternalLyrics(Connection& connection, const LyricsEntry& entry, const QDateTime& now);
bool isInLyricsBackoff(const ExternalLyricsCacheTableData& entry, const QDateTime& now);

} // namespace tarlo
