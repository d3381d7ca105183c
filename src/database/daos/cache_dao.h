#pragma once

#include "common/ordered_json.h"
#include "database/daos/library_dao.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/external_lyrics_cache_table.h"
#include "database/tables/listenbrainz_weekly_cache_table.h"
#include "database/tarlo_database.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarlo {

struct DownloadedTrackSummary {
    QString songId;
    QString title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> albumId;
    std::optional<QString> coverArt;
    std::optional<ExternalLyricsCacheTableData> lyricsCache;
    bool hasSyncedLyrics = false;
    bool hasPlainLyrics = false;
    bool operator==(const DownloadedTrackSummary&) const = default;
};

// One cached weekly playlist as loaded: its row, the stored recommendations
// that still read (never none), and their songs checked against the library,
// one per recommendation.
struct WeeklyPlaylistCacheEntry {
    ListenBrainzWeeklyCacheTableData row;
    OrderedJson recommendations;
    DiscoverPlaylistSongs songs;
};

// A path recorded under an earlier application container, moved to root;
// none when it has no container part or that part already is the root.
std::optional<QString> rebasePath(const QString& path, const QString& root);

// The records of the audio files on this device (one row per song: the
// rolling cache or a permanent download) and the cached ListenBrainz weekly
// playlists. A rolling save never turns a permanent row into a rolling one.
// Rows are deleted here; their files are the caller's (see
// cached_file_paths.h for deleting them safely).
class CacheDao {
public:
    explicit CacheDao(TarloDatabase& database);
    CacheDao(TarloDatabase& database, DatabaseTransaction& transaction);

    // The database's definitions of the tables this object keeps, then of
    // the others it reads or writes.
    const ExternalLyricsCacheTable& externalLyricsCacheTable() const;
    const CachedTracksTable& cachedTracksTable() const;
    const ListenBrainzWeeklyCacheTable& listenBrainzWeeklyCacheTable() const;
    const DownloadQueueTable& downloadQueueTable() const;
    const SongsTable& songsTable() const;

    // ---- reads ----
    QCoro::Task<std::optional<CachedTracksTableData>> getCachedTrack(QString songId);
    QCoro::Task<QList<CachedTracksTableData>> getAllCachedTracks();
    QCoro::Task<QList<CachedTracksTableData>> getPermanentTracks();
    // Oldest last use first.
    QCoro::Task<QList<CachedTracksTableData>> getRollingTracksLeastRecentFirst();
    // 0 without rolling rows.
    QCoro::Task<qint64> getRollingCacheBytes();
    QCoro::Task<QSet<QString>> getPermanentSongIds();
    // The stored paths of the permanent files, unordered.
    QCoro::Task<QStringList> getPermanentFilePaths();
    QCoro::Task<bool> hasPermanentTracks();
    // Blank ids are dropped (the others used as given); ids without a row
    // are absent.
    QCoro::Task<QHash<QString, CachedTracksTableData>> getCachedTracksBySongIds(QStringList songIds);
    // One per permanent row whose song exists.
    QCoro::Task<QList<DownloadedTrackSummary>> getDownloadedTrackSummaries();

    // ---- watches, newest last use first ----
    std::unique_ptr<Watch<QList<CachedTracksTableData>>> watchCachedTracks();
    std::unique_ptr<Watch<QList<CachedTracksTableData>>> watchCachedTracksByType(CacheType type);

    // ---- writes ----
    // Insert, or update the song's row with the present fields.
    QCoro::Task<void> upsertCachedTrack(CachedTracksTableCompanion change);
    // In batches of 250, each its own transaction unless the caller's is open.
    QCoro::Task<void> upsertCachedTracks(QList<CachedTracksTableCompanion> changes);
    // Stores a rolling-cache file unless the song has a permanent row, whose
    // last use alone then moves. The change must carry songId.
    QCoro::Task<void> upsertRollingTrack(CachedTracksTableCompanion change);
    QCoro::Task<void> touchCachedTrack(QString songId);
    QCoro::Task<int> deleteCachedTrack(QString songId);
    // Blank ids are dropped; one transaction, 500 ids per statement. With
    // rollingOnly a permanent row of a listed song stays.
    QCoro::Task<void> deleteCachedTracks(QStringList songIds, bool rollingOnly = false);

    // ---- ListenBrainz weekly playlists ----
    // By source patch.
    QCoro::Task<QList<ListenBrainzWeeklyCacheTableData>> getWeeklyPlaylistCaches(QString userName);
    QCoro::Task<std::optional<QString>> getLatestWeeklyCacheUserName();
    // The user's weekly playlists, "weekly-exploration" then "weekly-jams"
    // where cached; a row none of whose recommendations reads is left out.
    // Their songs go through the library's resolveDiscoverPlaylistSongs.
    QCoro::Task<QList<WeeklyPlaylistCacheEntry>> loadWeeklyPlaylists(LibraryDao& library, QString userName);
    // Replaces the user's two weekly rows by these (blank source patches
    // skipped) in one transaction: a failure leaves the old rows.
    QCoro::Task<void> saveWeeklyPlaylistCache(QString userName, QList<ListenBrainzWeeklyCacheTableCompanion> playlists);
    // Replaces the user's row of this playlist's source patch only.
    QCoro::Task<void> saveWeeklyPlaylist(QString userName, ListenBrainzWeeklyCacheTableCompanion playlist);

    // ---- stored paths ----
    // Moves paths recorded under an earlier application container into
    // root (and the paths in download journals); gives the cached_tracks
    // rows rewritten. A root that is not a container root changes nothing.
    QCoro::Task<int> rebaseStoredPaths(QString containerRoot);

private:
    TarloDatabase& database_;
    DatabaseTransaction* transaction_ = nullptr;
};

} // namespace tarlo
