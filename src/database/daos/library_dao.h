#pragma once

#include "common/completer.h"
#include "common/error_description.h"
#include "database/database_interceptor.h"
#include "database/snapshot_write_guard.h"
#include "database/tables/album_info_cache_table.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/database_table_list.h"
#include "database/tables/song_search_text_table.h"
#include "database/tables/external_lyrics_cache_table.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/songs_table.h"
#include "utils/metadata_normalization.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace tarlo {

class Connection;
class DatabaseTransaction;
class TarloDatabase;

// The three catalogue kinds; each names its table.
enum class CatalogKind { song, album, artist };

// An argument outside its allowed values; nothing was read or written.
class LibraryArgumentException : public std::invalid_argument, public NamedError {
public:
    LibraryArgumentException(QString argumentName, QString value);
    const QString& argumentName() const { return argumentName_; }
    const QString& value() const { return value_; }
    const char* typeName() const override { return "LibraryArgumentException"; }

private:
    QString argumentName_;
    QString value_;
};

// What an album-detail write handed an item from outside the server's
// catalogue fails with, as a SubsonicIncompleteResponseException (not an
// invalid answer): nothing is written, and the sync treats it as an
// incomplete answer.
inline constexpr char kExternalMembershipMessage[] = "External metadata cannot replace canonical membership.";

// Songs the server no longer lists, after their removal.
// A library song whose current search text starts with a title key, as the
// download import matches files against it.
struct DownloadMatchCandidate {
    QString songId;
    // The second "|" field of the search text.
    QString artistKey;
    std::optional<QString> suffix;
    bool operator==(const DownloadMatchCandidate&) const = default;
};

struct RetainedServerSongsResult {
    // file_path of every cached_tracks row deleted with its song; the caller
    // deletes these files once the transaction has committed.
    QStringList deferredCacheFiles;
    // Kept because something refers to them (not those kept only as
    // permanent downloads).
    QStringList retainedSongIds;
    bool operator==(const RetainedServerSongsResult&) const = default;
};

// What the preservation pass kept as provisional rows.
struct PreservedProvisionalTree {
    QSet<QString> artistIds;
    QSet<QString> albumIds;
    QSet<QString> songIds;
    bool isEmpty() const { return artistIds.isEmpty() && albumIds.isEmpty() && songIds.isEmpty(); }
    bool operator==(const PreservedProvisionalTree&) const = default;
};

struct LibraryCatalogCounts {
    qint64 artistRows = 0;
    qint64 albumRows = 0;
    qint64 songRows = 0;
    bool operator==(const LibraryCatalogCounts&) const = default;
};

// The table alias the song retention condition is written for.
enum class SongRowAlias { x, s };

// ---- derived indexes, searches and genres: types ----
// One genre of the genre lists: its key, the written form most of its songs
// use, and how many songs and catalogue albums carry it.
struct GenreSummary {
    QString key;
    QString name;
    qint64 songCount = 0;
    qint64 albumCount = 0;
    bool operator==(const GenreSummary&) const = default;
};
enum class GenreSortOrder { name, songs, albums };
enum class GenreSongSort { title, artist, album };
// One ranked song search candidate; a smaller rank is better.
struct SongSearchMatch {
    QString id;
    QString title;
    int rank = 0;
};

namespace library_dao_detail {
struct DerivedIndexState;
}

// ==== lists, views and watches: value types ====

// Album list orders; "AlbumSortOrder.<value>" as text.
enum class AlbumSortOrder { recentlyAdded, newest, name, artist };
QString albumSortOrderText(AlbumSortOrder order);

// The download state of one album's visible songs.
struct AlbumDownloadSummary {
    QString albumId;
    qint64 total = 0;
    qint64 downloaded = 0;
    double inFlight = 0.0;
    bool queued = false;
    bool operator==(const AlbumDownloadSummary&) const = default;
};

// Albums and artists of songs with a permanent copy.
struct DownloadedContentIds {
    QSet<QString> albumIds;
    QSet<QString> artistIds;
    bool operator==(const DownloadedContentIds&) const = default;
};

// The albums credited to an artist and those the artist only features on;
// no album is in both.
struct ArtistAlbumBuckets {
    QList<AlbumsTableData> albums;
    QList<AlbumsTableData> featuredIn;
    static const ArtistAlbumBuckets& empty();
    // Every column of every row, list columns by their contents.
    bool operator==(const ArtistAlbumBuckets& other) const;
};

// What playing a whole artist plays: the albums and the songs in playback
// order, from one state of the library.
struct ArtistPlaybackSnapshot {
    std::optional<ArtistsTableData> artist;
    QList<AlbumsTableData> albums;
    QList<SongsTableData> songs;

    // The same snapshot with one album's songs swapped in at that album's
    // place (and its row replaced when one is given); unknown albums change
    // nothing.
    ArtistPlaybackSnapshot withAlbumSongs(const QString& albumId, const std::optional<AlbumsTableData>& album,
                                          const QList<SongsTableData>& albumSongs) const;
};

struct AlbumPlaybackData {
    std::optional<AlbumsTableData> album;
    QList<SongsTableData> songs;
    // Every column of every row, list columns by their contents.
    bool operator==(const AlbumPlaybackData& other) const;
};

// One recommended song of a discover playlist, as the library sees it.
enum class DiscoverSongResolution {
    unchanged, // no song, or not a server song: left as it is
    current,   // the library holds the song: localSong is its row
    unmatched, // the song is gone from the library or deleted on the server
};
struct DiscoverRecommendationSong {
    // The recommended song's id as received; none without a song.
    std::optional<QString> songId;
    DiscoverSongResolution resolution = DiscoverSongResolution::unchanged;
    std::optional<SongsTableData> localSong;
    // localSong by the values of its columns.
    bool operator==(const DiscoverRecommendationSong& other) const;
};
// The recommendations of one discover playlist, in playlist order.
using DiscoverPlaylistSongs = QList<DiscoverRecommendationSong>;

struct ReplayGainLibraryStats {
    qint64 count = 0;
    std::optional<double> median;
    qint64 total = 0;
    qint64 withData = 0;
    bool operator==(const ReplayGainLibraryStats&) const = default;
};

template <typename T>
class Watch;
class ArtistAlbumBucketsWatch;
class LibraryArtistNameIndexCache;

// ==== library cache edges ====
// A downloaded file that matches no library song.
struct MissingPermanentFile {
    QString title;
    std::optional<QString> artistName;
    std::optional<QString> albumName;
    std::optional<qint64> track;
    std::optional<qint64> discNumber;
    std::optional<QString> recordingMbid;
    std::optional<QString> suffix;
    std::optional<QString> contentType;
    QString filePath;
    qint64 fileSize = 0;
    QString format;
    QString preferredId;
    QString fallbackId;
    // When the file was adopted; the current time when not given.
    QDateTime adoptedAt;
};

// The data-access object of the library mirror: songs, albums and artists.
//
// A LibraryDao runs each operation either on the database (a write in a
// transaction of its own, under the scope it was made with: library sync
// passes its SyncWriteFence), or as a step of an open transaction, which
// carries its own scope; a multi-statement write then runs in a savepoint
// of that transaction. Holds nothing else.
//
// Ids are trimmed where the operation says so; a blank id counts as no id.
// Id lists reach SQL as one JSON parameter per statement, in slices of at
// most 500.
class LibraryDao {
public:
    static constexpr int kIdSlice = 500;
    static constexpr int kReferenceSlice = 100;

    explicit LibraryDao(TarloDatabase& database, std::shared_ptr<const OperationScope> scope = {});
    LibraryDao(TarloDatabase& database, DatabaseTransaction& transaction);

    // The database's definitions of the tables this object keeps, then of
    // the others it reads or writes.
    const ArtistsTable& artistsTable() const;
    const AlbumsTable& albumsTable() const;
    const SongsTable& songsTable() const;
    const SongSearchTextTable& songSearchTextTable() const;
    const AlbumArtistIndexTable& albumArtistIndexTable() const;
    const SongGenreIndexTable& songGenreIndexTable() const;
    const AlbumInfoCacheTable& albumInfoCacheTable() const;
    const CachedTracksTable& cachedTracksTable() const;
    const DownloadQueueTable& downloadQueueTable() const;
    const ExternalLyricsCacheTable& externalLyricsCacheTable() const;
    const LibraryRecoveryReviewTable& libraryRecoveryReviewTable() const;
    const LibrarySyncLocalMutationsTable& librarySyncLocalMutationsTable() const;
    const ListenBrainzFeedbackQueueTable& listenBrainzFeedbackQueueTable() const;
    const MatchFlowSongsTable& matchFlowSongsTable() const;
    const PlayHistoryTable& playHistoryTable() const;
    const PlayQueueItemsTable& playQueueItemsTable() const;
    const PlaylistSongsTable& playlistSongsTable() const;
    const PlaylistsTable& playlistsTable() const;
    const ScrobbleQueueTable& scrobbleQueueTable() const;
    const StarSyncQueueTable& starSyncQueueTable() const;

    // ---- frame ----
    // "song", "album" or "artist"; any other kind throws
    // LibraryArgumentException for "type".
    static CatalogKind entityTableFor(const QString& kind);
    static QString tableName(CatalogKind kind);
    static QString kindWord(CatalogKind kind);

    // ---- lookups by id ----
    QCoro::Task<std::optional<SongsTableData>> getSongById(QString id);
    QCoro::Task<std::optional<AlbumsTableData>> getAlbumById(QString id);
    QCoro::Task<std::optional<ArtistsTableData>> getArtistById(QString id);
    // In request order, repeats kept, unknown ids left out. Without
    // includeLocalOnly only songs the server still lists.
    QCoro::Task<QList<SongsTableData>> getSongsByIds(QStringList ids, bool includeLocalOnly = true);
    // The ids whose rows getSongsByIds(ids) gives, in the same order, read
    // in one go without the rows themselves.
    QCoro::Task<QStringList> getKnownSongIds(QStringList ids);
    QCoro::Task<QList<AlbumsTableData>> getAlbumsByIds(QStringList ids);
    QCoro::Task<QList<ArtistsTableData>> getArtistsByIds(QStringList ids);
    // Every album row whose artist_id is one of the ids, by album id.
    QCoro::Task<QList<AlbumsTableData>> getAlbumsByArtistIds(QStringList artistIds);
    // Artists that are not provisional.
    QCoro::Task<QSet<QString>> getAllArtistIds();

    // ---- counts and hydration reads ----
    QCoro::Task<LibraryCatalogCounts> getCatalogCounts();
    QCoro::Task<QStringList> getUnhydratedAlbumIds();
    QCoro::Task<qint64> countUnhydratedAlbums();
    // Visible songs of the album.
    QCoro::Task<qint64> countAlbumSongs(QString albumId);
    // Whether any song row, provisional or deleted ones too, still names the album.
    QCoro::Task<bool> albumHasSongs(QString albumId);
    // At most 16 hydrated catalogue albums last verified at the cut-off or
    // earlier, never-verified ones first.
    QCoro::Task<QStringList> getAlbumsDueForVerification(QDateTime cutoff);
    // Unhydrated catalogue albums among the ids, in their order; at most
    // the limit (kept within 1..500) rows.
    QCoro::Task<QList<AlbumsTableData>> getUnhydratedAlbumsAmong(QStringList ids, int limit);
    QCoro::Task<QHash<QString, std::optional<qint64>>> getAlbumSongCounts(QStringList ids);

    // ---- snapshot write guard and catalogue writes ----
    QCoro::Task<SnapshotWriteGuard> loadSnapshotWriteGuard(std::optional<QDateTime> snapshotStartedAt);
    // Provisional writes: new rows are provisional, catalogue rows are never
    // touched; with preserveKnownMetadata an existing provisional row only
    // gets its star (and rating).
    QCoro::Task<void> upsertSongs(QList<SongsTableCompanion> changes, bool preserveKnownMetadata = false,
                                  std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    QCoro::Task<void> upsertAlbums(QList<AlbumsTableCompanion> changes, bool preserveKnownMetadata = false,
                                   std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    QCoro::Task<void> upsertArtists(QList<ArtistsTableCompanion> changes, bool preserveKnownMetadata = false,
                                    std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    // Catalogue writes; external items go to the provisional writes.
    QCoro::Task<void> upsertSongCompanions(QList<SongsTableCompanion> changes,
                                           std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    QCoro::Task<void> upsertAlbumCompanions(QList<AlbumsTableCompanion> changes, bool preserveHydrationState = true,
                                            std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    // For a bulk write of songs inside a transaction: while the song table
    // is empty its indexes are dropped (true) and the rows go in without
    // them; rebuildSongIndexes then makes them once from the sorted rows,
    // before the transaction goes on. A rollback brings them back as well.
    QCoro::Task<bool> dropSongIndexesIfEmpty();
    QCoro::Task<void> rebuildSongIndexes();
    QCoro::Task<void> upsertArtistCompanions(QList<ArtistsTableCompanion> changes,
                                             std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    // Songs from outside the catalogue sync (top tracks, recommendations)
    // with minimal artist and album rows, all provisional. The change sets
    // are the server songs as converted for the songs table.
    QCoro::Task<void> upsertProvisionalSongs(QList<SongsTableCompanion> songs,
                                             QHash<QString, QString> recordingMbidsBySongId = {});
    // Makes the albums hold exactly the given songs. Gives the cache files
    // to delete after the commit (also appended to deferredCacheFiles). An
    // external song or album fails it with SubsonicIncompleteResponseException
    // (kExternalMembershipMessage) before anything is written.
    QCoro::Task<QStringList> replaceAlbumSongs(QMap<QString, QList<SongsTableCompanion>> songsByAlbum,
                                               std::optional<qint64> serverId,
                                               std::optional<QDateTime> snapshotStartedAt,
                                               QList<AlbumsTableCompanion> albumMetadata = {},
                                               QStringList* deferredCacheFiles = nullptr);

    // ---- removal ----
    QCoro::Task<RetainedServerSongsResult> resolveRemovedServerSongs(QList<SongsTableData> songs);
    QCoro::Task<QSet<QString>> getReferencedSongIds(QStringList songIds);
    // Gives the cache files to delete after the commit.
    QCoro::Task<QStringList> deleteAlbums(QStringList albumIds);
    QCoro::Task<void> deleteArtists(QStringList artistIds);

    // ---- small updates ----
    QCoro::Task<void> markAlbumsUnhydrated(QStringList albumIds);
    QCoro::Task<void> markAlbumsHydrated(QStringList albumIds);
    QCoro::Task<void> bumpCoverArtRevisions(QStringList albumIds, QStringList artistIds, QStringList songIds);
    QCoro::Task<void> applyRecentlyAddedRanks(QMap<QString, qint64> ranks, bool complete = true);
    // Rows that are still catalogue or non-external rows become provisional
    // external rows; gives the changed counts under "artists", "albums",
    // "songs".
    QCoro::Task<QMap<QString, qint64>> markExternal(QStringList albumIds, QStringList artistIds,
                                                    std::optional<qint64> serverId, QStringList songIds);

    // ---- starred ----
    QCoro::Task<QSet<QString>> getStarredIds(QString kind, bool excludeUnavailable = false);
    QCoro::Task<void> applyStarredReconciliation(QString kind, QMap<QString, std::optional<QDateTime>> serverStarred,
                                                 QSet<QString> idsToClear, QSet<QString> pendingIds);

    // ---- preservation pass ----
    // The condition that a song row under the alias carries user state; its
    // one parameter is the signed-in user's name.
    static QString songRetentionPredicate(SongRowAlias alias);
    QCoro::Task<void> ensurePreservationTable();
    QCoro::Task<void> clearPreservationTable();
    QCoro::Task<void> insertPreservationIds(QList<std::pair<QString, QStringList>> idsByKind);
    QCoro::Task<PreservedProvisionalTree> preserveProvisionalTree(QSet<QString> albumIdsWithOwnState,
                                                                  QSet<QString> artistIdsWithOwnState,
                                                                  QStringList protectedSongIds,
                                                                  QStringList removedAlbumIds,
                                                                  QStringList removedArtistIds);

    // ---- derived indexes, searches and genres ----
    // Search support, pure.
    static std::optional<int> rankSearchText(const QString& searchText, const QString& normalizedQuery,
                                             const QStringList& tokens);
    static QString songSearchGlobPattern(const QString& token);
    // Rank, then lower-cased title, then id.
    static bool compareSongSearchMatches(const SongSearchMatch& a, const SongSearchMatch& b);
    static QString searchableSongFilter();
    // Lower-cased; every run of characters that are neither letters nor
    // digits (of any script) becomes one blank; trimmed.
    static QString normalizeLooseQuery(const QString& query);
    // A backslash before every backslash, "%" and "_" (for ESCAPE '\').
    static QString escapeLikePattern(const QString& text);

    // Song search text. The refreshes are single flight per database (every
    // LibraryDao on it shares the running one; on a transaction the refresh
    // runs inside it, which waits for it before it ends), never fail (0
    // after a failure) and work in batches: rows read on a reader,
    // entries computed on a pool thread, each batch one short write.
    QCoro::Task<int> refreshSongSearchIndex();
    QCoro::Task<int> refreshSongSearchText();
    // Brings the songs listed as out of step into the search order index.
    QCoro::Task<void> catchUpSongSearchOrder();
    // Slices of 300 rows; false after the first failed slice, the earlier
    // slices stay written.
    QCoro::Task<bool> writeSongSearchEntries(QList<SongSearchTextTableData> entries);
    QCoro::Task<bool> hasStaleSongSearchRows();
    QCoro::Task<bool> isSongSearchIndexCurrent();
    // Starts a refresh when rows are stale and waits for it at most 2 s.
    QCoro::Task<void> awaitSongSearchIndex();
    // Library songs that may match outside (artist, title) pairs: by title
    // key, by a matching artist key, or with a stale index row.
    QCoro::Task<QList<SongsTableData>> loadTrackMatchCandidates(QList<std::pair<QString, QString>> tracks);
    // The library artist keys that equal an artist key, contain one or lie
    // in one (both longer than one letter), or share a word with the artist
    // tokens; in input order. Runs off the calling thread.
    static QCoro::Task<QStringList> filterMatchingArtists(QStringList libraryKeys, QSet<QString> artistKeys,
                                                          QSet<QString> artistTokens);
    QCoro::Task<QList<SongsTableData>> searchSongsByText(QString query, int limit = 20);
    QCoro::Task<QList<SongsTableData>> browseSongsForMatchFlow();

    // Artist and album searches (exact, prefix, substring).
    QCoro::Task<QList<ArtistsTableData>> searchArtists(QString query, bool includeInitials = false, int limit = 20);
    QCoro::Task<QStringList> findArtistIdsByInitials(QString query, QStringList alreadyFound);
    QCoro::Task<QList<AlbumsTableData>> searchAlbums(QString query, int limit = 20);
    // The library artists that the first 3 artist hits of an outside search
    // name (searchArtists, then namesMatch without spacing or punctuation
    // differences), in hit order, leaving out known ids and repeats.
    QCoro::Task<QList<ArtistsTableData>> addLocalArtistsForHits(QStringList knownArtistIds, QStringList artistHitNames);
    QCoro::Task<QList<SongsTableData>> searchSongsForReconciliation(QString query);
    QCoro::Task<QSet<QString>> getLikedSongIds();

    // Album artist index and an artist's albums.
    QCoro::Task<int> refreshAlbumArtistIndex();
    QCoro::Task<int> refreshAlbumArtistIndexRows();
    QCoro::Task<QList<AlbumsTableData>> getArtistAlbums(QString artistId, std::optional<QString> artistName,
                                                        QStringList songAlbumIds, bool refreshIndex = true);
    QCoro::Task<QHash<QString, QDateTime>> getNewestSongAddedAtByAlbum(QStringList albumIds);
    // The albums of the artist's visible songs and those the index finds,
    // split into buckets ordered by the newest song of each album.
    QCoro::Task<ArtistAlbumBuckets> loadArtistAlbumBuckets(QString artistId, std::optional<QString> artistName);

    // Genres. The index counts as stale until the database's first rebuild
    // and after every commit that changed songs or song_genre_index;
    // ensureGenreIndexCurrent() rebuilds it only then.
    void trackGenreSourceChanges();
    QCoro::Task<int> refreshSongGenreIndex();
    QCoro::Task<int> rebuildSongGenreIndex();
    QCoro::Task<void> ensureGenreIndexCurrent();
    QCoro::Task<QList<GenreSummary>> getGenres(bool downloadedOnly, QString query, GenreSortOrder order);
    QCoro::Task<QList<GenreSummary>> getGenreSummaries(bool downloadedOnly, std::optional<int> limit,
                                                       GenreSortOrder order, std::optional<QString> exactKey = {},
                                                       QString query = {});
    QCoro::Task<std::optional<GenreSummary>> getGenreSummary(QString genreName);
    // At most 5; genres whose key starts with the query first.
    QCoro::Task<QList<GenreSummary>> searchGenres(QString query);
    QCoro::Task<QList<SongsTableData>> getGenreSongs(QString genreName, bool downloadedOnly,
                                                     std::optional<int> limit = std::nullopt, QString query = {},
                                                     GenreSongSort sort = GenreSongSort::title);
    QCoro::Task<QList<AlbumsTableData>> getGenreAlbums(QString genreName, bool downloadedOnly, int limit,
                                                       QString query, AlbumSortOrder sort);

    // ==== library cache edges, lyrics and album information ====
    // Throws the local catalogue away for a rebuild, keeping every song that
    // something local still needs; one transaction.
    QCoro::Task<void> resetLibraryCache();
    // A downloaded file that matches no library song gets a songs row of its
    // own (missing from the server catalogue) and the permanent cache row; a
    // file adopted before gives its song id again. One transaction.
    QCoro::Task<QString> adoptMissingPermanentFile(MissingPermanentFile file);
    // "rating" stays "rating"; any other operation records as "star". Made
    // on a transaction, runs in it.
    QCoro::Task<void> recordLocalMutation(QString entityId, QString entityType, QString operation);
    QCoro::Task<std::optional<QDateTime>> getSongStarredAt(QString songId);
    // The local write of a like or a rating, with the local mutation that
    // keeps the next sync from writing an older server value over it; one
    // transaction (or the caller's). Only "starred" (seconds) and
    // "user_rating"; a missing row is no error.
    QCoro::Task<void> setAnnotationColumn(QString itemType, QString itemId, QString column,
                                          std::optional<qint64> value, QString action);
    QCoro::Task<void> setStarredColumn(QString itemType, QString itemId, std::optional<QDateTime> starred);
    // Songs and albums only.
    QCoro::Task<void> setUserRatingColumn(QString itemType, QString itemId, std::optional<qint64> rating);
    QCoro::Task<void> setSongRecordingMbid(QString songId, QString recordingMbid);
    // Ids trimmed, blanks and repeats dropped; only songs marked present (or
    // unmarked) become "suspectedMissing".
    QCoro::Task<void> markSongsSuspectedMissing(QStringList songIds);
    // Deletes the song row when the server has deleted it and no device
    // playlist holds it.
    QCoro::Task<void> purgeServerDeletedSong(QString songId);
    QCoro::Task<std::optional<ExternalLyricsCacheTableData>> getExternalLyrics(QString songId);
    // Stored synced lyrics are never replaced by plain ones, an instrumental
    // finding or a failure record. The row's fetchedAt is the time of writing.
    QCoro::Task<void> upsertExternalLyrics(ExternalLyricsCacheTableData entry);
    QCoro::Task<int> resetLyricsFailureBackoff();
    QCoro::Task<std::optional<AlbumInfoCacheTableData>> getAlbumInfoCache(QString albumId);
    // Replaces every column: a text left out is stored as NULL.
    QCoro::Task<void> upsertAlbumInfoCache(AlbumInfoCacheTableData info);
    // ==== end of library cache edges ====

    // ==== lists, views and watches (albums, songs, artists, screens) ====
    // Watches run on the database whatever this object was made on.

    // ---- per-item watches (id used as given) ----
    std::unique_ptr<Watch<std::optional<SongsTableData>>> watchSongById(QString id);
    std::unique_ptr<Watch<std::optional<AlbumsTableData>>> watchAlbumById(QString id);
    std::unique_ptr<Watch<std::optional<qint64>>> watchSongRating(QString id);
    std::unique_ptr<Watch<bool>> watchSongStarred(QString id);
    std::unique_ptr<Watch<std::optional<qint64>>> watchAlbumRating(QString id);

    // ---- albums ----
    // Neither provisional nor external, in no defined order.
    QCoro::Task<QList<AlbumsTableData>> getCatalogAlbums();
    std::unique_ptr<Watch<QList<AlbumsTableData>>> watchAlbums(AlbumSortOrder sort);
    // The first limit rows (at least 1).
    std::unique_ptr<Watch<QList<AlbumsTableData>>> watchAlbumsPage(int limit, AlbumSortOrder sort);
    std::unique_ptr<Watch<qint64>> watchAlbumCount();
    std::unique_ptr<Watch<qint64>> watchUnhydratedAlbumCount();
    // Liked and not confirmed missing, newest year first.
    QCoro::Task<QList<AlbumsTableData>> getLikedAlbums();
    std::unique_ptr<Watch<QList<AlbumsTableData>>> watchLikedAlbumsRecent();
    std::unique_ptr<Watch<QList<AlbumsTableData>>> watchAlbumsByYear(bool likedOnly,
                                                                     bool includeUnknownYearsLast = false);
    std::unique_ptr<Watch<QList<AlbumsTableData>>> watchLikedAlbums();
    std::unique_ptr<Watch<QList<AlbumsTableData>>> watchAlbumYearSections(bool likedOnly);
    // By artist id, or for an album without one by the artist's name
    // (ASCII case ignored); provisional albums included.
    QCoro::Task<QList<AlbumsTableData>> getArtistAlbums(QString artistId);
    // The same, visible albums only.
    std::unique_ptr<Watch<QList<AlbumsTableData>>> watchArtistAlbums(QString artistId);

    // ---- songs ----
    std::unique_ptr<Watch<QList<SongsTableData>>> watchAlbumSongs(QString albumId);
    // The album's visible songs by disc and track, read once.
    QCoro::Task<QList<SongsTableData>> getAlbumSongs(QString albumId);
    std::unique_ptr<Watch<QList<SongsTableData>>> watchStarredSongs();
    QCoro::Task<QList<SongsTableData>> getStarredSongs();
    // Every song the server still lists and that is not provisional, by rowid.
    QCoro::Task<QList<SongsTableData>> getActiveSongs();
    std::unique_ptr<Watch<QList<SongsTableData>>> watchHomeLikedSongs();
    std::unique_ptr<Watch<QList<SongsTableData>>> watchLikedAlbumSongs();
    std::unique_ptr<Watch<QList<SongsTableData>>> watchMostPlayedSongs(std::optional<int> limit = std::nullopt);
    std::unique_ptr<Watch<DownloadedContentIds>> watchDownloadedContentIds();
    std::unique_ptr<Watch<QHash<QString, SongsTableData>>> watchDownloadRelatedSongs();
    std::unique_ptr<Watch<QList<AlbumDownloadSummary>>> watchAlbumDownloadSummaries();
    std::unique_ptr<Watch<bool>> watchHomeRadioAvailable(bool downloadedOnly, bool likedOnly);
    QCoro::Task<QList<SongsTableData>> getLikedSongsForDownload();
    // Listed, non-provisional songs by title then id; the first limit rows.
    QCoro::Task<QList<SongsTableData>> selectBrowsableSongs(int limit);

    // ---- artists ----
    QCoro::Task<QList<ArtistsTableData>> getAllArtists();
    // The index of the library's artist names, made on first use and shared
    // by the copies of this object; it loads with getAllArtists and builds
    // anew after a change of the artists table.
    LibraryArtistNameIndexCache& artistNameIndex();
    std::unique_ptr<Watch<QList<ArtistsTableData>>> watchArtists();
    std::unique_ptr<Watch<QList<ArtistsTableData>>> watchLikedArtists();
    std::unique_ptr<Watch<std::optional<ArtistsTableData>>> watchArtistById(QString id);
    // Splits albums into those credited to the artist and those it features
    // on; both in album-bucket order.
    static ArtistAlbumBuckets splitArtistAlbums(const QList<AlbumsTableData>& albums, const QString& artistId,
                                                const std::optional<QString>& artistName,
                                                const QSet<QString>& songAlbumIds,
                                                const QHash<QString, QDateTime>& songAddedAt = {});
    // The artist's album buckets, kept current (see ArtistAlbumBucketsWatch);
    // the loader gives the buckets for an id and name.
    std::unique_ptr<ArtistAlbumBucketsWatch> watchArtistAlbumBuckets(
        QString artistId,
        std::function<QCoro::Task<ArtistAlbumBuckets>(QString, std::optional<QString>)> load);
    // The same, loaded with loadArtistAlbumBuckets.
    std::unique_ptr<ArtistAlbumBucketsWatch> watchArtistAlbumBuckets(QString artistId);
    static bool albumCreditsArtist(const AlbumsTableData& album, const std::optional<QString>& artistId,
                                   const QString& nameKey);
    // One candidate among several of the same title, or none.
    template <typename T, typename TitleFn, typename TieFn>
    static std::optional<T> pickUniqueTitleMatch(const QList<T>& candidates, const QString& title, TitleFn titleOf,
                                                 TieFn tieKeyOf, bool allowTies = false);

    // ---- home, artist and now-playing views ----
    QCoro::Task<qint64> countCatalogArtists();
    QCoro::Task<QList<ArtistsTableData>> getMostPlayedArtists();
    QCoro::Task<QList<ArtistsTableData>> getRankedLibraryArtists(QSet<QString> excludedIds, int limit);
    QCoro::Task<AlbumPlaybackData> getAlbumPlaybackData(QString albumId);
    // Own albums and credits by year, then the artist's songs on no such
    // album by title; playable songs only, each once. One read snapshot.
    QCoro::Task<ArtistPlaybackSnapshot> loadArtistPlaybackSnapshot(QString artistId);
    QCoro::Task<ReplayGainLibraryStats> getReplayGainLibraryStats();
    // The playlists' recommended server songs checked against their current
    // rows (one read of all ids); the lists come back in the same shape,
    // each recommendation with its resolution.
    QCoro::Task<QList<DiscoverPlaylistSongs>> resolveDiscoverPlaylistSongs(QList<DiscoverPlaylistSongs> playlists);
    QCoro::Task<bool> songExists(QString songId);
    // Songs the server still has whose current search text has this title
    // key; an indexed range over song_search_text, songs as the inner loop.
    QCoro::Task<QList<DownloadMatchCandidate>> getDownloadMatchCandidates(QString titleKey);
    QCoro::Task<QList<SongsTableData>> getCatalogSongs();
    QCoro::Task<std::optional<AlbumsTableData>> findAlbumForMetadata(QString albumName,
                                                                     std::optional<QString> artistId,
                                                                     std::optional<QString> artistName);

    QCoro::Task<std::optional<SongsTableData>> findSongForMetadata(QString title, std::optional<QString> albumName,
                                                                   std::optional<QString> artistId,
                                                                   std::optional<QString> artistName);
    // ==== end of lists, views and watches ====

private:
    template <typename Fn>
    auto runRead(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, Connection&>>;
    template <typename Fn>
    auto runWrite(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, Connection&>>;

    TarloDatabase& database_;
    DatabaseTransaction* transaction_ = nullptr;
    std::shared_ptr<const OperationScope> scope_;
    // Refresh slots and genre generations, one set per database.
    library_dao_detail::DerivedIndexState& indexState();
    std::shared_ptr<library_dao_detail::DerivedIndexState> sharedIndexState();
    // The refresh frame: single flight on the database, or awaited inside
    // this object's transaction and held by it. body never throws out:
    // its failure goes to onError and counts as 0.
    QCoro::Task<int> runIndexRefresh(std::optional<Completer<int>> library_dao_detail::DerivedIndexState::*slot,
                                     std::function<QCoro::Task<int>(LibraryDao)> body,
                                     std::function<void(std::exception_ptr)> onError);
    // Holds the artist name index once made; copies share the holder.
    struct ArtistNameIndexSlot;
    std::shared_ptr<ArtistNameIndexSlot> artistNameIndex_;
};

template <typename T, typename TitleFn, typename TieFn>
std::optional<T> LibraryDao::pickUniqueTitleMatch(const QList<T>& candidates, const QString& title, TitleFn titleOf,
                                                  TieFn tieKeyOf, bool allowTies)
{
    if (candidates.size() == 1) {
        return candidates.front();
    }
    const QString wanted = editionTitleKey(title);
    QList<T> kept;
    for (const T& candidate : candidates) {
        if (editionTitleKey(titleOf(candidate)) == wanted) {
            kept.append(candidate);
        }
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    if (kept.size() == 1) {
        return kept.front();
    }
    if (!allowTies) {
        return std::nullopt;
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [&tieKeyOf](const T& a, const T& b) { return tieKeyOf(a) < tieKeyOf(b); });
    for (const T& candidate : kept) {
        if (titleOf(candidate) == title) {
            return candidate;
        }
    }
    return kept.front();
}

} // namespace tarlo
