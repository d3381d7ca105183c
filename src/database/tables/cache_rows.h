#pragma once

#include "common/ordered_json.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/external_lyrics_cache_table.h"
#include "database/tables/listenbrainz_weekly_cache_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tarlo {

class Connection;

// The rules that the writers of the cache tables keep.

// ---- cache epoch ----

class InvalidAppVersionException : public std::invalid_argument {
public:
    InvalidAppVersionException()
        : std::invalid_argument("Invalid app version")
    {
    }
    static const char* typeName() { return "InvalidAppVersionException"; }
};

// major * 1000 + minor of a version text "major.minor.patch[+build]".
qint64 cacheEpochOf(const QString& appVersion);
void writeCacheEpoch(Connection& connection, qint64 epoch);
std::optional<qint64> readCacheEpoch(Connection& connection);

// ---- cached tracks ----

// The format word of a rolling-cache file: what the playback source
// reported, else "transcoded" for a transcoded stream, else the file's
// extension, else "bin".
QString rollingCacheFormat(const std::optional<QString>& reportedFormat, bool transcoded, const QString& filePath);

struct CachedFile {
    QString songId;
    QString filePath;
    QString storageKind = QStringLiteral("filesystem");
    qint64 fileSize = 0;
    QString format;
    std::optional<qint64> bitRate;
};
// A rolling-cache file; a song with a permanent row keeps it and only
// moves its last use. One transaction.
void registerRollingCacheFile(Connection& connection, const CachedFile& file, const QDateTime& now);
// A finished download, an import or a re-adopted file: a permanent row
// that replaces a rolling one.
void registerPermanentFile(Connection& connection, const CachedFile& file, const QDateTime& now);

// ---- external lyrics ----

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

// ---- album information ----

// Reused while its age in whole days is at most 6.
bool albumInfoIsFresh(const QDateTime& fetchedAt, const QDateTime& now);

// ---- ListenBrainz weekly playlists ----

inline constexpr char kWeeklyExplorationPatch[] = "weekly-exploration";
inline constexpr char kWeeklyJamsPatch[] = "weekly-jams";

// The playlist date in ISO-8601 when there is one, else the date after
// "week of" in the title (any case), else none.
std::optional<QString> weekMarkerFor(const std::optional<QDateTime>& playlistDate, const QString& title);
// Replaces the user's weekly rows by the given playlists (source patches
// trimmed, empty ones skipped). One transaction.
void saveWeeklyPlaylists(Connection& connection, const QString& userName,
                         const QList<ListenBrainzWeeklyCacheTableCompanion>& playlists);
std::optional<QString> latestListenBrainzUser(Connection& connection);
// The stored entries as the reader keeps them: entries without a non-blank
// track title or with an unknown status are dropped, and "matched" without
// a song becomes "unmatched". Not an array: no entries.
OrderedJson readRecommendations(const QString& recommendationsJson);

} // namespace tarlo
