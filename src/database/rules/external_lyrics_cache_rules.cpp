/*
 * Writes and interprets cached lyrics, one row per song. writeExternalLyrics picks one of two
 * upserts by the instrumental flag, and both share a condition that protects stored synced lyrics.
 * The failure count and time it stores are what isInLyricsBackoff reads to tell whether the wait
 * after a failure is still running, while canonicalLyricsSource translates older source words.
 */
#include "database/rules/external_lyrics_cache_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "utils/ecma_regex.h"

namespace tarlo {

namespace {

bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

// The comparison is exact and case-sensitive, so LrclibSynced gives no value.
std::optional<QString> canonicalLyricsSource(const QString& stored)
{
    static const QStringList names{QStringLiteral("serverSynced"), QStringLiteral("serverPlain"),
                                   QStringLiteral("lrclibSynced"), QStringLiteral("lrclibPlain")};
    if (names.contains(stored)) {
        return stored;
    }
    if (stored == QLatin1String("lrclib_synced")) {
        return QStringLiteral("lrclibSynced");
    }
    if (stored == QLatin1String("lrclib_plain")) {
        return QStringLiteral("lrclibPlain");
    }
    return std::nullopt;
}

void writeExternalLyrics(Connection& connection, const ExternalLyricsCacheTableData& entry, const QDateTime& now)
{
    // A stored synced text is only ever replaced by another synced text.
    static const QString kKeepsStoredSynced = QStringLiteral(
        " WHERE ?10 = 1 OR external_lyrics_cache.synced_lyrics IS NULL "
        "OR TRIM(external_lyrics_cache.synced_lyrics) = ''");
    static const QString kInsert = QStringLiteral(
        "INSERT INTO external_lyrics_cache (song_id, source, synced_lyrics, plain_lyrics, instrumental, fetched_at, "
        "ttl_seconds, failure_count, last_failed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (song_id) DO UPDATE SET ");
    static const QString kAll = kInsert
        + QStringLiteral("source = excluded.source, synced_lyrics = excluded.synced_lyrics, "
                         "plain_lyrics = excluded.plain_lyrics, instrumental = excluded.instrumental, "
                         "fetched_at = excluded.fetched_at, ttl_seconds = excluded.ttl_seconds, "
                         "failure_count = excluded.failure_count, last_failed_at = excluded.last_failed_at")
        + kKeepsStoredSynced;
    // An insert still writes the whole row; only the update is narrower, and it also clears the
    // failure fields. Both texts use ?1 to ?10, so one set of bindings serves either.
    static const QString kInstrumental = kInsert
        + QStringLiteral("instrumental = 1, fetched_at = excluded.fetched_at, ttl_seconds = excluded.ttl_seconds, "
                         "failure_count = 0, last_failed_at = NULL")
        + kKeepsStoredSynced;
    Statement upsert = connection.prepare(entry.instrumental ? kInstrumental : kAll);
    upsert.bindText(1, entry.songId);
    upsert.bindText(2, entry.source);
    upsert.bindOptional(3, entry.syncedLyrics);
    upsert.bindOptional(4, entry.plainLyrics);
    upsert.bindBool(5, entry.instrumental);
    upsert.bindInt64(6, dateTimeToSeconds(now));
    upsert.bindInt64(7, entry.ttlSeconds);
    upsert.bindInt64(8, entry.failureCount);
    upsert.bindOptional(9, entry.lastFailedAt ? std::optional<qint64>(dateTimeToSeconds(*entry.lastFailedAt))
                                               : std::nullopt);
    // With synced lyrics stored and only plain ones in the entry this is 0, the condition fails
    // and the whole update is skipped, so fetched_at and the failure fields stay as they were too.
    upsert.bindBool(10, !isBlank(entry.syncedLyrics));
    upsert.run();
}

bool isInLyricsBackoff(const ExternalLyricsCacheTableData& entry, const QDateTime& now)
{
    // The wait has a fixed length however high the count is. With the limit of 604800 seconds
    // (seven days), a failure 604799 seconds ago still counts and one exactly 604800 seconds ago
    // does not.
    return entry.failureCount > 0 && entry.lastFailedAt
        && entry.lastFailedAt->secsTo(now) < kLyricsBackoffSeconds;
}

} // namespace tarlo
