/*
 * Reads, watches and writes the cached_tracks rows and the ListenBrainz weekly playlist cache. A
 * read or write packs its SQL into a job that takes a connection, and hands it to dao::read or
 * dao::write along with transaction_, so the same methods serve a plain object and one built on an
 * open transaction. The watches go straight to the database and are not given that transaction.
 * Track rows are permanent or rolling, and upsertRollingTrack and the rolling-only delete keep
 * permanent rows from being replaced or removed.
 */
#include "database/daos/cache_dao.h"

#include "database/daos/dao_support.h"
#include "database/rules/cached_tracks_rules.h"
#include "database/rules/listenbrainz_weekly_cache_rules.h"
#include "database/rules/rule_support.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

// Most rows that one job of upsertCachedTracks writes; it bounds the work done in a single write.
constexpr qsizetype kUpsertBatch = 250;

QList<CachedTracksTableData> cachedTrackRows(Connection& connection, const QString& sql, const SqlParams& params = {})
{
    return dao::allRows<CachedTracksTable>(connection, sql, params);
}

bool isNonBlank(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}

} // namespace

CacheDao::CacheDao(TarloDatabase& database)
    : database_(database)
{
}

// Keeps a bare pointer: the transaction must outlive this object and any task it has started.
CacheDao::CacheDao(TarloDatabase& database, DatabaseTransaction& transaction)
    : database_(database)
    , transaction_(&transaction)
{
}

// ---- reads ----

QCoro::Task<std::optional<CachedTracksTableData>> CacheDao::getCachedTrack(QString songId)
{
    auto job = [songId](Connection& connection) { return cachedTrackOf(connection, songId); };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<QList<CachedTracksTableData>> CacheDao::getAllCachedTracks()
{
    auto job = [](Connection& connection) {
        return cachedTrackRows(connection, QStringLiteral("SELECT * FROM cached_tracks ORDER BY song_id"));
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<QList<CachedTracksTableData>> CacheDao::getPermanentTracks()
{
    auto job = [](Connection& connection) {
        return cachedTrackRows(
            connection, QStringLiteral("SELECT * FROM cached_tracks WHERE cache_type = 'permanent' ORDER BY song_id"));
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<QList<CachedTracksTableData>> CacheDao::getRollingTracksLeastRecentFirst()
{
    auto job = [](Connection& connection) {
        // The oldest use comes first, the reverse of the order in the watches.
        return cachedTrackRows(connection, QStringLiteral("SELECT * FROM cached_tracks WHERE cache_type = 'rolling' "
                                                          "ORDER BY last_accessed_at ASC"));
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<qint64> CacheDao::getRollingCacheBytes()
{
    auto job = [](Connection& connection) {
        // SUM over no rows is NULL, which COALESCE turns into 0, so an empty rolling cache counts
        // as 0 bytes. Permanent rows are not counted.
        return connection
            .queryInt64(QStringLiteral(
                "SELECT COALESCE(SUM(file_size), 0) FROM cached_tracks WHERE cache_type = 'rolling'"))
            .value_or(0);
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<QStringList> CacheDao::getPermanentFilePaths()
{
    auto job = [](Connection& connection) {
        Statement select =
            connection.prepare(QStringLiteral("SELECT file_path FROM cached_tracks WHERE cache_type = 'permanent'"));
        const int path = select.columnIndex(QStringLiteral("file_path"));
        QStringList paths;
        while (select.step() == StepResult::Row) {
            paths.append(select.columnText(path));
        }
        return paths;
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<bool> CacheDao::hasPermanentTracks()
{
    auto job = [](Connection& connection) {
        // EXISTS yields one row holding 0 or 1 and can stop at the first match, so the rows need
        // not be counted.
        Statement select = connection.prepare(
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM cached_tracks WHERE cache_type = 'permanent')"));
        return select.step() == StepResult::Row && select.columnInt64(0) != 0;
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<QSet<QString>> CacheDao::getPermanentSongIds()
{
    auto job = [](Connection& connection) {
        Statement select = connection.prepare(
            QStringLiteral("SELECT song_id FROM cached_tracks WHERE cache_type = 'permanent' ORDER BY song_id"));
        const int songId = select.columnIndex(QStringLiteral("song_id"));
        QSet<QString> ids;
        while (select.step() == StepResult::Row) {
            ids.insert(select.columnText(songId));
        }
        return ids;
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<QHash<QString, CachedTracksTableData>> CacheDao::getCachedTracksBySongIds(QStringList songIds)
{
    QStringList kept;
    for (const QString& id : songIds) {
        // Blank ids are dropped, but the others are kept untrimmed, so they must match song_id
        // exactly.
        if (!id.trimmed().isEmpty()) {
            kept.append(id);
        }
    }
    if (kept.isEmpty()) {
        co_return {};
    }
    auto job = [kept](Connection& connection) {
        QHash<QString, CachedTracksTableData> rows;
        // Each slice travels as one JSON array in one bound parameter, which json_each unpacks, so
        // the SQL text is the same for any number of ids. An id repeated within a slice still
        // matches its row once, since IN tests membership.
        dao::forEachIdSlice(kept, [&connection, &rows](const QStringList& slice) {
            const SqlParams params{dao::jsonIdList(slice)};
            for (CachedTracksTableData& row : cachedTrackRows(
                     connection,
                     QStringLiteral("SELECT * FROM cached_tracks WHERE song_id IN (SELECT value FROM json_each(?)) "
                                    "ORDER BY song_id"),
                     params)) {
                // The key is copied before the row is given up with std::move, so it does not
                // depend on the order in which the arguments are evaluated.
                const QString id = row.songId;
                rows.insert(id, std::move(row));
            }
        });
        return rows;
    };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<QList<DownloadedTrackSummary>> CacheDao::getDownloadedTrackSummaries()
{
    auto job = [](Connection& connection) {
        // The inner join leaves out a download whose song row is missing; the left join keeps a
        // song without lyrics and gives NULL for its lyrics columns. The quoted "l." aliases keep
        // those columns apart from the song's, as both sides have a song_id, and go with the
        // prefix "l" given to map below.
        Statement select = connection.prepare(QStringLiteral(
            "SELECT s.id AS song_id, s.title AS title, s.artist_name AS artist_name, s.album_name AS album_name, "
            "s.album_id AS album_id, s.cover_art AS cover_art, l.song_id AS \"l.song_id\", l.source AS \"l.source\", "
            "l.synced_lyrics AS \"l.synced_lyrics\", l.plain_lyrics AS \"l.plain_lyrics\", "
            "l.instrumental AS \"l.instrumental\", l.fetched_at AS \"l.fetched_at\", "
            "l.ttl_seconds AS \"l.ttl_seconds\", l.failure_count AS \"l.failure_count\", "
            "l.last_failed_at AS \"l.last_failed_at\" "
            "FROM cached_tracks c JOIN songs s ON s.id = c.song_id "
            "LEFT JOIN external_lyrics_cache l ON l.song_id = s.id "
            "WHERE c.cache_type = 'permanent' ORDER BY s.id"));
        const ExternalLyricsCacheTable& lyricsTable = tablesOf(connection).externalLyricsCacheTable();
        const int lyricsId = select.columnIndex(QStringLiteral("l.song_id"));
        auto text = [&select](const char* column) {
            return rule_sql::optionalText(select, select.columnIndex(QLatin1String(column)));
        };
        QList<DownloadedTrackSummary> summaries;
        while (select.step() == StepResult::Row) {
            DownloadedTrackSummary summary;
            summary.songId = text("song_id").value_or(QString());
            summary.title = text("title").value_or(QString());
            summary.artist = text("artist_name");
            summary.album = text("album_name");
            summary.albumId = text("album_id");
            summary.coverArt = text("cover_art");
            // l.song_id is the join key, so NULL here means that there is no lyrics row.
            // lyricsCache is then not assigned and both flags keep their defaults.
            if (!select.columnIsNull(lyricsId)) {
                summary.lyricsCache = lyricsTable.map(select, QStringLiteral("l"));
                // A lyrics row alone is not enough: null or whitespace-only text makes the flag
                // false.
                summary.hasSyncedLyrics = isNonBlank(summary.lyricsCache->syncedLyrics);
                summary.hasPlainLyrics = isNonBlank(summary.lyricsCache->plainLyrics);
            }
            summaries.append(std::move(summary));
        }
        return summaries;
    };
    co_return co_await dao::read(database_, transaction_, job);
}

// ---- watches ----

std::unique_ptr<Watch<QList<CachedTracksTableData>>> CacheDao::watchCachedTracks()
{
    return database_.watch<QList<CachedTracksTableData>>({CachedTracksTable::info()}, [](Connection& connection) {
        return cachedTrackRows(connection, QStringLiteral("SELECT * FROM cached_tracks ORDER BY last_accessed_at DESC"));
    });
}

std::unique_ptr<Watch<QList<CachedTracksTableData>>> CacheDao::watchCachedTracksByType(CacheType type)
{
    const QString typeName = ColumnCodec<CacheType>::name(type);
    return database_.watch<QList<CachedTracksTableData>>({CachedTracksTable::info()}, [typeName](Connection& connection) {
            const SqlParams params{typeName};
            return cachedTrackRows(
                connection,
                QStringLiteral("SELECT * FROM cached_tracks WHERE cache_type = ? ORDER BY last_accessed_at DESC"),
                params);
        });
}

// ---- writes ----

QCoro::Task<void> CacheDao::upsertCachedTrack(CachedTracksTableCompanion change)
{
    auto job = [change](Connection& connection) { TableWriter(connection).upsert(tablesOf(connection).cachedTracksTable(), change); };
    co_await dao::write(database_, transaction_, job);
}

QCoro::Task<void> CacheDao::upsertCachedTracks(QList<CachedTracksTableCompanion> changes)
{
    // Splits the list so that 600 changes make three jobs of 250, 250 and 100 rows; mid() stops at
    // the end of the list. The jobs are awaited in turn, so an exception in one leaves the later
    // ones unstarted, and an empty list starts none.
    for (qsizetype start = 0; start < changes.size(); start += kUpsertBatch) {
        const QList<CachedTracksTableCompanion> batch = changes.mid(start, kUpsertBatch);
        auto job = [batch](Connection& connection) {
            TableWriter writer(connection);
            const CachedTracksTable& table = tablesOf(connection).cachedTracksTable();
            for (const CachedTracksTableCompanion& change : batch) {
                writer.upsert(table, change);
            }
        };
        co_await dao::write(database_, transaction_, job);
    }
}

// Adds or refreshes a rolling row without downgrading a download: if the song is already stored as
// permanent, the change is dropped except for its time of use.
QCoro::Task<void> CacheDao::upsertRollingTrack(CachedTracksTableCompanion change)
{
    if (change.songId.isAbsent()) {
        // Thrown inside the coroutine, so the caller gets it on awaiting the task, not from the
        // call itself.
        throw std::invalid_argument("A rolling cache row needs its song id");
    }
    auto job = [change](Connection& connection) {
        // The check of the stored type and the write that rests on it share one transaction, so
        // the row cannot turn permanent between the two.
        JoinedTransaction transaction(connection);
        const QString songId = change.songId.value();
        const std::optional<CachedTracksTableData> stored = cachedTrackOf(connection, songId);
        if (stored && stored->cacheType == CacheType::permanent) {
            // The caller's time of use, so that its clock orders the rows.
            const QDateTime used =
                change.lastAccessedAt.isAbsent() ? QDateTime::currentDateTimeUtc() : change.lastAccessedAt.value();
            // The qualifier is needed: inside the class the plain name finds the one-argument
            // member, which hides the free function.
            tarlo::touchCachedTrack(connection, songId, used);
        } else {
            TableWriter(connection).upsert(tablesOf(connection).cachedTracksTable(), change);
        }
        transaction.commit();
    };
    co_await dao::write(database_, transaction_, job);
}

QCoro::Task<void> CacheDao::touchCachedTrack(QString songId)
{
    auto job = [songId](Connection& connection) {
        // Marks a use at the current UTC time, which moves a rolling track towards the end of
        // getRollingTracksLeastRecentFirst.
        tarlo::touchCachedTrack(connection, songId, QDateTime::currentDateTimeUtc());
    };
    co_await dao::write(database_, transaction_, job);
}

// Removes the row whatever its cache type; the file on disk is not touched here.
QCoro::Task<int> CacheDao::deleteCachedTrack(QString songId)
{
    auto job = [songId](Connection& connection) {
        const SqlParams params{songId};
        return executeStatement(connection, QStringLiteral("DELETE FROM cached_tracks WHERE song_id = ?"), params);
    };
    co_return co_await dao::write(database_, transaction_, job);
}

QCoro::Task<void> CacheDao::deleteCachedTracks(QStringList songIds, bool rollingOnly)
{
    QStringList kept;
    for (const QString& id : songIds) {
        if (!id.trimmed().isEmpty()) {
            kept.append(id);
        }
    }
    if (kept.isEmpty()) {
        co_return;
    }
    auto job = [kept, rollingOnly](Connection& connection) {
        // With rollingOnly set, a listed song that is stored as permanent keeps its row. The type
        // is tested in the DELETE itself, so the choice does not rest on an earlier read.
        const QString sql = rollingOnly ? QStringLiteral("DELETE FROM cached_tracks WHERE song_id IN "
                                                         "(SELECT value FROM json_each(?)) AND cache_type = 'rolling'")
                                        : QStringLiteral("DELETE FROM cached_tracks WHERE song_id IN "
                                                         "(SELECT value FROM json_each(?))");
        // One transaction spans the slices, so a failure partway does not leave the list half
        // deleted.
        JoinedTransaction transaction(connection);
        dao::forEachIdSlice(kept, [&connection, &sql](const QStringList& slice) {
            const SqlParams params{dao::jsonIdList(slice)};
            executeStatement(connection, sql, params);
        });
        transaction.commit();
    };
    co_await dao::write(database_, transaction_, job);
}

// ---- ListenBrainz weekly playlists ----

QCoro::Task<QList<ListenBrainzWeeklyCacheTableData>> CacheDao::getWeeklyPlaylistCaches(QString userName)
{
    auto job = [userName](Connection& connection) {
        return dao::allRows<ListenBrainzWeeklyCacheTable>(
            connection,
            QStringLiteral(
                "SELECT * FROM listenbrainz_weekly_cache WHERE listen_brainz_user_name = ? ORDER BY source_patch ASC"),
            {userName});
    };
    co_return co_await dao::read(database_, transaction_, job);
}

// Builds the cached weekly playlists in three steps: read the user's rows, take the song ids out
// of the stored JSON, and let the library resolve them in one call. library is held by reference
// across the awaits, so it must live until the task ends.
QCoro::Task<QList<WeeklyPlaylistCacheEntry>> CacheDao::loadWeeklyPlaylists(LibraryDao& library, QString userName)
{
    const QList<ListenBrainzWeeklyCacheTableData> rows = co_await getWeeklyPlaylistCaches(userName);
    QHash<QString, WeeklyPlaylistCacheEntry> byPatch;
    for (const ListenBrainzWeeklyCacheTableData& row : rows) {
        OrderedJson recommendations = readRecommendations(row.recommendationsJson);
        if (recommendations.empty()) {
            continue;
        }
        DiscoverPlaylistSongs songs;
        // One song is appended per recommendation, even when the JSON has no string id, so that
        // songs and recommendations stay aligned by index.
        for (const OrderedJson& recommendation : recommendations) {
            DiscoverRecommendationSong song;
            const auto stored = recommendation.find("song");
            if (stored != recommendation.end() && stored->is_object()) {
                const auto id = stored->find("id");
                if (id != stored->end() && id->is_string()) {
                    song.songId = qStringOf(*id);
                }
            }
            songs.append(song);
        }
        byPatch.insert(row.sourcePatch, WeeklyPlaylistCacheEntry{row, std::move(recommendations), std::move(songs)});
    }
    QList<WeeklyPlaylistCacheEntry> entries;
    // The fixed patch list sets the order, exploration before jams, and drops rows with another
    // source patch. The order of the SQL rows therefore does not reach the result.
    for (const char* patch : {kWeeklyExplorationPatch, kWeeklyJamsPatch}) {
        if (const auto it = byPatch.constFind(QLatin1String(patch)); it != byPatch.cend()) {
            entries.append(*it);
        }
    }
    if (entries.isEmpty()) {
        co_return entries;
    }
    QList<DiscoverPlaylistSongs> songs;
    for (const WeeklyPlaylistCacheEntry& entry : std::as_const(entries)) {
        songs.append(entry.songs);
    }
    // The result must hold one list per entry in the order sent, because the loop below pairs them
    // by index.
    songs = co_await library.resolveDiscoverPlaylistSongs(std::move(songs));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i].songs = songs[i];
    }
    co_return entries;
}

QCoro::Task<std::optional<QString>> CacheDao::getLatestWeeklyCacheUserName()
{
    auto job = [](Connection& connection) { return latestListenBrainzUser(connection); };
    co_return co_await dao::read(database_, transaction_, job);
}

QCoro::Task<void> CacheDao::saveWeeklyPlaylistCache(QString userName,
                                                    QList<ListenBrainzWeeklyCacheTableCompanion> playlists)
{
    auto job = [userName, playlists](Connection& connection) { saveWeeklyPlaylists(connection, userName, playlists); };
    co_await dao::write(database_, transaction_, job);
}

QCoro::Task<void> CacheDao::saveWeeklyPlaylist(QString userName, ListenBrainzWeeklyCacheTableCompanion playlist)
{
    // Qualified for the same reason as the call in touchCachedTrack: the member of the same name
    // would be found first.
    auto job = [userName, playlist](Connection& connection) { tarlo::saveWeeklyPlaylist(connection, userName, playlist); };
    co_await dao::write(database_, transaction_, job);
}

// Hands out the database's table object by reference, as do the accessors below, so it must not be
// used after the database is gone.
const ExternalLyricsCacheTable& CacheDao::externalLyricsCacheTable() const
{
    return database_.externalLyricsCacheTable();
}

const CachedTracksTable& CacheDao::cachedTracksTable() const
{
    return database_.cachedTracksTable();
}

const ListenBrainzWeeklyCacheTable& CacheDao::listenBrainzWeeklyCacheTable() const
{
    return database_.listenBrainzWeeklyCacheTable();
}

const DownloadQueueTable& CacheDao::downloadQueueTable() const
{
    return database_.downloadQueueTable();
}

const SongsTable& CacheDao::songsTable() const
{
    return database_.songsTable();
}

} // namespace tarlo
