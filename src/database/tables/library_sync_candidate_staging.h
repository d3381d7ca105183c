#pragma once

#include "database/tables/library_sync_candidate_albums_table.h"
#include "database/tables/library_sync_candidate_artists_table.h"
#include "database/tables/library_sync_candidate_songs_table.h"

#include <QList>
#include <QString>

namespace tarlo {

class Connection;
class TableWriter;

// A generation's rows go in batches of this many row ids, so that no single
// delete runs long.
inline constexpr int kCandidateDeleteBatchSize = 512;

// The staging writes of one (server, generation). Every operation runs on the
// writer's connection; the caller brackets them in transactions.
class CandidateStaging {
public:
    explicit CandidateStaging(TableWriter& writer);

    // Replaces the generation's artists as a whole.
    void replaceArtists(qint64 serverId, qint64 generation, const QList<LibrarySyncCandidateArtistsTableCompanion>& artists);

    // Inserts the album, or rewrites the staged one: its hydration and
    // carry-forward flags stay, its classification is reset, and a staged
    // creation time survives a record without one.
    void stageAlbum(const LibrarySyncCandidateAlbumsTableCompanion& album);

    // Replaces the album's candidate songs. A song staged under the same key
    // through another album is overwritten but keeps its classification.
    void stageAlbumSongs(qint64 serverId, qint64 generation, const QString& albumId,
                         const QList<LibrarySyncCandidateSongsTableCompanion>& songs);

    // The album's songs were fetched and staged.
    void markAlbumHydrated(qint64 serverId, qint64 generation, const QString& albumId);

    // Writes one classification (1 changed, 0 unchanged) for the given ids.
    enum class Kind { Artists, Albums, Songs };
    void setApplyState(Kind kind, qint64 serverId, qint64 generation, const QStringList& ids, bool changed);

    // Deletes up to batchSize rows of (server, generation), artists first,
    // then albums, then songs. Returns the rows deleted; 0 when none are left.
    int deleteGenerationBatch(qint64 serverId, qint64 generation, int batchSize = kCandidateDeleteBatchSize);

private:
    TableWriter& writer_;
};

} // namespace tarlo
