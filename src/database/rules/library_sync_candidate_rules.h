#pragma once

#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/library_sync_candidate_albums_table.h"
#include "database/tables/library_sync_candidate_artists_table.h"
#include "database/tables/library_sync_candidate_songs_table.h"
#include "database/tables/songs_table.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace tarlo {

// Whether the stored genres and the candidate's differ as multisets: order
// does not count, duplicates and case do, and no list differs from an empty
// one. The stored list comes first.
bool genreListsDiffer(const std::optional<QStringList>& stored, const std::optional<QStringList>& candidate);

// Whether a candidate song must be written over the stored song of its id
// (nullptr: there is none). Starred date, rating and genres take no part;
// genres are weighed separately with genreListsDiffer.
bool differsFrom(const LibrarySyncCandidateSongsTableData& candidate, const SongsTableData* stored);

// The whole decision of the classification pass for one song.
bool candidateSongNeedsApply(const LibrarySyncCandidateSongsTableData& candidate, const SongsTableData* stored);

} // namespace tarlo

namespace tarlo {

class Connection;
class TableWriter;

// A generation's rows go in batches of this many row ids, so that no single
// delete runs long.
inline constexpr int kCandidateDeleteBatchSize = 512;
// Rows per insert batch of artists and albums.
inline constexpr int kCandidateInsertBatchSize = 384;
// A chunk of album songs holds at most this many albums and songs.
inline constexpr int kCandidateSongChunkAlbums = 24;
inline constexpr int kCandidateSongChunkSongs = 384;

// The candidate row of a catalogue change set: the columns the candidate
// tables keep, each absent where the change set leaves it absent. An album
// without a server creation time leaves the staged one alone.
LibrarySyncCandidateArtistsTableCompanion candidateArtistFrom(qint64 serverId, qint64 generation,
                                                              const ArtistsTableCompanion& artist);
LibrarySyncCandidateAlbumsTableCompanion candidateAlbumFrom(qint64 serverId, qint64 generation,
                                                            const AlbumsTableCompanion& album);
LibrarySyncCandidateSongsTableCompanion candidateSongFrom(qint64 serverId, qint64 generation,
                                                          const SongsTableCompanion& song);

// The songs of one album as the server (or the stored catalogue) has them.
struct AlbumSongs {
    QString albumId;
    QList<LibrarySyncCandidateSongsTableCompanion> songs;
};

// The staging writes of one (server, generation). Every operation runs on the
// writer's connection; the caller brackets them in transactions.
class CandidateStaging {
public:
    explicit CandidateStaging(TableWriter& writer);

    // Replaces the generation's artists as a whole: the old rows go in
    // delete batches, the new ones (server ids only) in insert batches.
    void replaceArtists(qint64 serverId, qint64 generation, const QList<LibrarySyncCandidateArtistsTableCompanion>& artists,
                        const std::function<void()>& betweenBatches = {});
    // Plain inserts of artists the caller has already sorted (no conflict
    // clause: a repeated id fails).
    void insertArtists(const QList<LibrarySyncCandidateArtistsTableCompanion>& artists);

    // Inserts the album, or rewrites the staged one: its hydration and
    // carry-forward flags stay, its classification is reset, and a staged
    // creation time survives a record without one.
    void stageAlbum(const LibrarySyncCandidateAlbumsTableCompanion& album);

    // stageAlbum for each album whose id is a server id, in transactions of
    // kCandidateInsertBatchSize albums. betweenBatches runs after each.
    void stageAlbums(const QList<LibrarySyncCandidateAlbumsTableCompanion>& albums,
                     const std::function<void()>& betweenBatches = {});

    // Replaces the album's candidate songs. A song staged under the same key
    // through another album is overwritten but keeps its classification.
    void stageAlbumSongs(qint64 serverId, qint64 generation, const QString& albumId,
                         const QList<LibrarySyncCandidateSongsTableCompanion>& songs);
    // The same for many albums, in chunks of at most 24 albums and 384 songs,
    // one transaction each; songs with external ids are dropped.
    void upsertAlbumSongs(qint64 serverId, qint64 generation, const QList<AlbumSongs>& albums,
                          const std::function<void()>& betweenChunks = {});

    // The albums' groups as upsertAlbumSongs writes them, in order: a group
    // is closed before an album that would take it past 24 albums or 384
    // songs, so an album of more songs forms a group of its own.
    static QList<QList<AlbumSongs>> chunkAlbumSongs(const QList<AlbumSongs>& albums);

    // The album's songs were fetched and staged.
    void markAlbumHydrated(qint64 serverId, qint64 generation, const QString& albumId);

    // Every album rank of the generation is cleared, then the given ones are
    // set (ids trimmed; blank ids and ranks below 0 are skipped).
    void setRecentlyAddedRanks(qint64 serverId, qint64 generation, const QList<std::pair<QString, qint64>>& ranks);

    // Gives each pending album of the generation the songs of its stored
    // album when that album is complete and unchanged; returns the ids of
    // the albums carried forward.
    QStringList carryForwardPendingAlbums(qint64 serverId, qint64 generation, bool markHydrated = false);
    // The generation's albums still waiting for their songs.
    QList<LibrarySyncCandidateAlbumsTableData> pendingAlbums(qint64 serverId, qint64 generation);
    // The pending albums with a stored album that may be complete and
    // unchanged (carryForwardAlbum makes the full test), by id.
    QList<LibrarySyncCandidateAlbumsTableData> carryableAlbums(qint64 serverId, qint64 generation);
    // The albums in groups of at most kCandidateSongChunkAlbums albums and
    // kCandidateSongChunkSongs songs by their song counts (an album of more
    // songs forms a group of its own), in order.
    static QList<QList<LibrarySyncCandidateAlbumsTableData>>
    carryForwardGroups(const QList<LibrarySyncCandidateAlbumsTableData>& albums);
    // carryForwardAlbum for each album in one transaction: the ids carried.
    QStringList carryForwardAlbums(const QList<LibrarySyncCandidateAlbumsTableData>& albums, bool markHydrated);
    // One step of the carry-forward: true when the album was carried.
    bool carryForwardAlbum(const LibrarySyncCandidateAlbumsTableData& candidate, bool markHydrated);

    // Writes one classification (1 changed, 0 unchanged) for the given ids.
    enum class Kind { Artists, Albums, Songs };
    void setApplyState(Kind kind, qint64 serverId, qint64 generation, const QStringList& ids, bool changed);
    // The lowest and highest rowid of the rows of (server, generation), if any.
    std::optional<std::pair<qint64, qint64>> rowidSpan(Kind kind, qint64 serverId, qint64 generation);
    // Marks changed the unclassified rows of (server, generation) with a
    // rowid in [from, to) that have no library row of their id: a row the
    // library lacks is written whatever it holds. Returns the rows marked.
    int markAbsentChanged(Kind kind, qint64 serverId, qint64 generation, qint64 from, qint64 to);

    // Deletes up to batchSize rows of (server, generation), songs first,
    // then albums, then artists. Returns the rows deleted; 0 when none are
    // left. With upTo every generation up to the given one goes.
    int deleteGenerationBatch(qint64 serverId, qint64 generation, int batchSize = kCandidateDeleteBatchSize,
                              bool upTo = false);
    // One delete statement over one table: up to batchSize rows of the
    // generation (with upTo, of every generation up to it). Returns the rows
    // deleted.
    int deleteRows(Kind kind, qint64 serverId, qint64 generation, bool upTo = false,
                   int batchSize = kCandidateDeleteBatchSize);
    // Sign-out and the server data reset.
    void clearAllCandidates();

private:
    TableWriter& writer_;
};

// ---- Reads of the staged rows ----
namespace candidate_rows {

// Which rows a page holds.
enum class PageRows { Unclassified, Changed, Any };

// Up to limit rows of (server, generation) by id, after afterId when given.
QList<LibrarySyncCandidateArtistsTableData> artistsPage(Connection& db, qint64 serverId, qint64 generation,
                                                        PageRows rows, const std::optional<QString>& afterId,
                                                        int limit);
QList<LibrarySyncCandidateAlbumsTableData> albumsPage(Connection& db, qint64 serverId, qint64 generation,
                                                      PageRows rows, const std::optional<QString>& afterId, int limit);
QList<LibrarySyncCandidateSongsTableData> songsPage(Connection& db, qint64 serverId, qint64 generation, PageRows rows,
                                                    const std::optional<QString>& afterId, int limit);

QList<LibrarySyncCandidateArtistsTableData> allArtists(Connection& db, qint64 serverId, qint64 generation);
QList<LibrarySyncCandidateAlbumsTableData> allAlbums(Connection& db, qint64 serverId, qint64 generation);
QSet<QString> stagedIds(Connection& db, CandidateStaging::Kind kind, qint64 serverId, qint64 generation);
// Album id to song count for those of the ids that are staged.
QHash<QString, std::optional<qint64>> albumSongCounts(Connection& db, qint64 serverId, qint64 generation,
                                                      const QStringList& ids);
qint64 countAlbums(Connection& db, qint64 serverId, qint64 generation, bool pendingOnly);
// Pending albums among the preferred ids when any is; else every pending
// album in id order. limit < 0: no limit.
QStringList pendingAlbumIds(Connection& db, qint64 serverId, qint64 generation, const QStringList& preferredIds,
                            int limit);
QHash<QString, qint64> recentlyAddedRanks(Connection& db, qint64 serverId, qint64 generation);

// Stored songs after afterId (by id) that the generation does not hold:
// settled catalogue songs or own songs awaiting a rebuild, not deleted on
// the server, and not on an album whose songs the candidate does not know
// yet.
QList<SongsTableData> storedSongsWithoutCandidates(Connection& db, qint64 serverId, qint64 generation,
                                                   const QString& afterId, int limit);

} // namespace candidate_rows

} // namespace tarlo
