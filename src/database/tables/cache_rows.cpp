/*
 * Holds the rules for cached audio files, lyrics, album information, weekly playlists and the
 * cache epoch, partly as SQL and partly as plain functions. The caller passes in the current time
 * where one is needed, so no function reads a clock, and the only state kept between calls is
 * constant. Single-row writers rely on ON CONFLICT to choose between insert and update in one
 * statement. Writers that need several statements run them in a Transaction and end with commit().
 */
#include "database/tables/cache_rows.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "utils/ecma_regex.h"
#include "utils/semver.h"

#include <QFileInfo>

namespace tarlo {

namespace {

// Shared by both register functions, which differ in the cache type they pass. On a conflict each
// column but the key is overwritten, so nothing of the earlier file survives, not even a bit rate
// that the new file lacks.
void upsertCachedTrack(Connection& connection, const CachedFile& file, CacheType type, const QDateTime& now)
{
    Statement upsert = connection.prepare(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, storage_kind, file_size, format, bit_rate, last_accessed_at, "
        "cache_type, download_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (song_id) DO UPDATE SET "
        "file_path = excluded.file_path, storage_kind = excluded.storage_kind, file_size = excluded.file_size, "
        "format = excluded.format, bit_rate = excluded.bit_rate, last_accessed_at = excluded.last_accessed_at, "
        "cache_type = excluded.cache_type, download_status = excluded.download_status"));
    upsert.bindText(1, file.songId);
    upsert.bindText(2, file.filePath);
    upsert.bindText(3, file.storageKind);
    upsert.bindInt64(4, file.fileSize);
    upsert.bindText(5, file.format);
    upsert.bindOptional(6, file.bitRate);
    upsert.bindInt64(7, dateTimeToSeconds(now));
    upsert.bindText(8, ColumnCodec<CacheType>::name(type));
    // Rows are written only for files that are already there, so the status is fixed and not a
    // parameter.
    upsert.bindText(9, ColumnCodec<DownloadStatus>::name(DownloadStatus::complete));
    upsert.run();
}

bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

// The patch level and the build number don't count: "2.13.4+56" gives 2 * 1000 + 13 = 2013, and so
// does "2.13.9". A text such as "1.2.3-beta.1" splits into four parts and is refused.
qint64 cacheEpochOf(const QString& appVersion)
{
    const QString release = appVersion.section(QLatin1Char('+'), 0, 0);
    const QStringList parts = release.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        throw InvalidAppVersionException();
    }
    const std::optional<qint64> major = parseDecimalDigits(parts[0]);
    const std::optional<qint64> minor = parseDecimalDigits(parts[1]);
    // A minor below 1000 keeps epochs unique and in version order: 1.999 gives 1999 and 2.0 gives
    // 2000. The bound on major leaves room for the multiplication and the added minor, so the
    // result can't overflow.
    if (!major || !minor || *minor >= 1000 || *major > std::numeric_limits<qint64>::max() / 1000 - 1) {
        throw InvalidAppVersionException();
    }
    return *major * 1000 + *minor;
}

void writeCacheEpoch(Connection& connection, qint64 epoch)
{
    // The fixed id 1 makes a second write hit the conflict branch, so the table never gains
    // another row through this function.
    Statement upsert = connection.prepare(QStringLiteral(
        "INSERT INTO cache_system_state (id, cache_system_version) VALUES (1, ?) "
        "ON CONFLICT (id) DO UPDATE SET cache_system_version = excluded.cache_system_version"));
    upsert.bindInt64(1, epoch);
    upsert.run();
}

std::optional<qint64> readCacheEpoch(Connection& connection)
{
    return connection.queryInt64(QStringLiteral("SELECT cache_system_version FROM cache_system_state WHERE id = 1"));
}

// The sources are tried in order of preference, and blank text counts as missing at each step, so
// the result is never empty.
QString rollingCacheFormat(const std::optional<QString>& reportedFormat, bool transcoded, const QString& filePath)
{
    if (reportedFormat && !reportedFormat->trimmed().isEmpty()) {
        return reportedFormat->trimmed();
    }
    if (transcoded) {
        return QStringLiteral("transcoded");
    }
    // Taking the bare file name first keeps a dot in a directory name from being read as the start
    // of an extension.
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "gz"; "track" and "track." both give an empty extension and end as "bin".
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).trimmed();
    return extension.isEmpty() ? QStringLiteral("bin") : extension;
}

// Tries the permanent row first and writes a rolling one only when there is none. With a permanent
// row present, the path, size and format in the passed file are ignored.
void registerRollingCacheFile(Connection& connection, const CachedFile& file, const QDateTime& now)
{
    Transaction transaction(connection);
    Statement touch = connection.prepare(QStringLiteral(
        "UPDATE cached_tracks SET last_accessed_at = ? WHERE song_id = ? AND cache_type = 'permanent'"));
    touch.bindInt64(1, dateTimeToSeconds(now));
    touch.bindText(2, file.songId);
    touch.run();
    // changes() must be read right after the update, before another statement resets it. It counts
    // matched rows, so a permanent row is recognised even when its time stays the same. The
    // transaction keeps another connection from making the row permanent between this test and the
    // upsert.
    if (connection.changes() == 0) {
        upsertCachedTrack(connection, file, CacheType::rolling, now);
    }
    transaction.commit();
}

// One statement is atomic by itself, so no transaction is opened. An existing permanent row is
// replaced as well.
void registerPermanentFile(Connection& connection, const CachedFile& file, const QDateTime& now)
{
    upsertCachedTrack(connection, file, CacheType::permanent, now);
}

// The comparison is exact and case-sensitive, without trimming.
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

// For example, 83456 ms gives 1 minute, 23 seconds and 45 hundredths, written as "[01:23.45]".
// Hundredths are cut, not rounded, and from 100 minutes on the first number simply grows wider.
QString serverSyncedLyricsText(const QList<TimedLyricLine>& lines)
{
    QStringList out;
    for (const TimedLyricLine& line : lines) {
        // A missing or negative start counts as 0, so the line is kept with "[00:00.00]".
        const qint64 ms = std::max<qint64>(0, line.startMs.value_or(0));
        // The lyric text is inserted last, so a "%1" inside it isn't taken for a placeholder by a
        // later arg().
        out.append(QStringLiteral("[%1:%2.%3]%4")
                       .arg(ms / 60000, 2, 10, QLatin1Char('0'))
                       .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
                       .arg((ms % 1000) / 10, 2, 10, QLatin1Char('0'))
                       .arg(line.text));
    }
    return out.join(QLatin1Char('\n')).trimmed();
}

// Both statements share the insert part and the guard and differ in what a conflict updates. When
// the guard refuses, SQLite leaves the row as it is and reports no error, so the fetch time and
// the failure fields stay unchanged too.
void writeExternalLyrics(Connection& connection, const LyricsEntry& entry, const QDateTime& now)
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
    // On a conflict this sets the flag and clears the failures, but leaves source and lyrics
    // alone. The bound source and lyrics are used only when the song has no row yet.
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
    // Parameter 10 appears only in the guard: 1 means that the entry brings synced text of its own
    // and may replace whatever is stored.
    upsert.bindBool(10, !isBlank(entry.syncedLyrics));
    upsert.run();
}

// Needs both a failure count above 0 and a failure time. The wait ends exactly at 604800 seconds,
// which is 7 days.
bool isInLyricsBackoff(const ExternalLyricsCacheTableData& entry, const QDateTime& now)
{
    return entry.failureCount > 0 && entry.lastFailedAt
        && entry.lastFailedAt->secsTo(now) < kLyricsBackoffSeconds;
}

bool albumInfoIsFresh(const QDateTime& fetchedAt, const QDateTime& now)
{
    // Integer division cuts to whole days: 604799 seconds give 6 and are fresh, 604800 give 7 and
    // are not. A fetch time ahead of now gives a negative age and counts as fresh.
    return fetchedAt.secsTo(now) / 86400 <= 6;
}

// The two sources give different forms: a playlist date becomes a full UTC timestamp with
// milliseconds, a title yields only its ten-character date. Code that compares markers has to
// expect both.
std::optional<QString> weekMarkerFor(const std::optional<QDateTime>& playlistDate, const QString& title)
{
    if (playlistDate) {
        return playlistDate->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    }
    // Only the digit pattern is checked, not whether the month and day exist.
    static const QRegularExpression weekOf =
        ecmaRegex(QStringLiteral("week of ([0-9]{4}-[0-9]{2}-[0-9]{2})"), EcmaFlag::IgnoreCase);
    const QRegularExpressionMatch match = weekOf.match(title);
    if (match.hasMatch()) {
        return match.captured(1);
    }
    return std::nullopt;
}

// The delete covers the two weekly patches of this user, so other users' rows and rows with other
// patches stay. An empty list just clears those weekly rows.
void saveWeeklyPlaylists(Connection& connection, const QString& userName,
                         const QList<ListenBrainzWeeklyCacheTableCompanion>& playlists)
{
    Transaction transaction(connection);
    Statement clear = connection.prepare(QStringLiteral(
        "DELETE FROM listenbrainz_weekly_cache WHERE listen_brainz_user_name = ? AND source_patch IN (?, ?)"));
    clear.bindText(1, userName);
    clear.bindText(2, QLatin1String(kWeeklyExplorationPatch));
    clear.bindText(3, QLatin1String(kWeeklyJamsPatch));
    clear.run();
    TableWriter writer(connection);
    const ListenBrainzWeeklyCacheTable table;
    // Each companion is copied because the user name and the trimmed patch are set on it before
    // writing; the caller's list stays as it was.
    for (ListenBrainzWeeklyCacheTableCompanion playlist : playlists) {
        const QString patch = playlist.sourcePatch.isPresent() ? playlist.sourcePatch.value().trimmed() : QString();
        if (patch.isEmpty()) {
            continue;
        }
        playlist.listenBrainzUserName = userName;
        playlist.sourcePatch = patch;
        writer.upsert(table, playlist);
    }
    transaction.commit();
}

std::optional<QString> latestListenBrainzUser(Connection& connection)
{
    // The rowid breaks ties between rows with the same fetch time, which makes the choice
    // deterministic.
    return connection.queryText(QStringLiteral(
        "SELECT listen_brainz_user_name FROM listenbrainz_weekly_cache ORDER BY fetched_at DESC, rowid DESC LIMIT 1"));
}

// Filters a copy and leaves the stored text alone. Bad entries are dropped one by one without an
// error, and the rest keep their order.
OrderedJson readRecommendations(const QString& recommendationsJson)
{
    OrderedJson kept = OrderedJson::array();
    const std::optional<OrderedJson> parsed = tryParseOrderedJson(recommendationsJson);
    if (!parsed || !parsed->is_array()) {
        return kept;
    }
    static const std::vector<std::string> statuses{"pending", "matched", "unmatched", "ambiguous"};
    for (OrderedJson entry : *parsed) {
        if (!entry.is_object()) {
            continue;
        }
        const auto track = entry.find("track");
        const auto status = entry.find("status");
        // Each end() test guards the type test behind it, and track must be known to be an object
        // before its title is looked up.
        if (track == entry.end() || !track->is_object() || status == entry.end() || !status->is_string()) {
            continue;
        }
        const auto title = track->find("title");
        if (title == track->end() || !title->is_string() || qStringOf(*title).trimmed().isEmpty()) {
            continue;
        }
        const std::string word = status->get<std::string>();
        if (std::find(statuses.begin(), statuses.end(), word) == statuses.end()) {
            continue;
        }
        const auto song = entry.find("song");
        // A song that is absent and one that is JSON null are treated alike. The other statuses
        // are kept whether or not there is a song.
        if (word == "matched" && (song == entry.end() || song->is_null())) {
            entry["status"] = "unmatched";
        }
        kept.push_back(std::move(entry));
    }
    return kept;
}

} // namespace tarlo
