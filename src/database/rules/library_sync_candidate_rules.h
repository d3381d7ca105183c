#pragma once

#include "database/tables/library_sync_candidate_albums_table.h"
#include "database/tables/library_sync_candidate_artists_table.h"
#include "database/tables/library_sync_candidate_songs_table.h"
#include "database/tables/songs_table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

    // The album's songs were fetched and staged.
    void markAlbumHydrated(qint64 serverId, qint64 generation, const QString& albumId);

    // Gives each pending album of the generation the songs of its stored
    // album when that album is complete and unchanged; returns the ids of
    // the albums carried forward.
    QStringList carryForwardPendingAlbums(qint64 serverId, qint64 generation, bool markHydrated = false);

    // Writes one classification (1 changed, 0 unchanged) for the given ids.
    enum class Kind { Artists, Albums, Songs };
    void setApplyState(Kind kind, qint64 serverId, qint64 generation, const QStringList& ids, bool changed);

    // Deletes up to batchSize rows of (server, generation), songs first,
    // then albums, then artists. Returns the rows deleted; 0 when none are
    // left. With upTo every generation up to the given one goes.
    int deleteGenerationBatch(qint64 serverId, qint64 generation, int batchSize = kCandidateDeleteBatchSize,
                              bool upTo = false);
    // Sign-out and the server data reset.
    void clearAllCandidates();

private:
    TableWriter& writer_;
};

} // namespace tarlo
