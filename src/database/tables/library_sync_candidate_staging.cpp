/*
 * Writes, classifies and clears the staged artists, albums and songs of one server's sync
 * generation. Artists are replaced as a whole and albums are upserted singly; an album's songs are
 * staged afresh, after which markAlbumHydrated flags the album. Classifications set by
 * setApplyState are cleared when an album is staged again or marked hydrated. All statements share
 * the writer's connection and no method opens a transaction, so multi-statement methods rely on
 * the caller's.
 */
#include "database/tables/library_sync_candidate_staging.h"

#include "database/sqlite/connection.h"
#include "database/tables/table_writer.h"

namespace tarlo {

namespace {

// SQL cannot bind a table name as a parameter, so these fixed names are put into the statement
// text instead.
const char* tableName(CandidateStaging::Kind kind)
{
    switch (kind) {
    case CandidateStaging::Kind::Artists:
        return "library_sync_candidate_artists";
    case CandidateStaging::Kind::Albums:
        return "library_sync_candidate_albums";
    case CandidateStaging::Kind::Songs:
        return "library_sync_candidate_songs";
    }
    return "";
}

} // namespace

CandidateStaging::CandidateStaging(TableWriter& writer)
    : writer_(writer)
{
}

void CandidateStaging::replaceArtists(qint64 serverId, qint64 generation,
                                      const QList<LibrarySyncCandidateArtistsTableCompanion>& artists)
{
    // An empty list leaves the generation without artists. The records carry their own server and
    // generation, which must match the arguments, or the next clearing will miss them.
    Statement clear = writer_.connection().prepare(
        QStringLiteral("DELETE FROM library_sync_candidate_artists WHERE server_id = ? AND generation = ?"));
    clear.bindInt64(1, serverId);
    clear.bindInt64(2, generation);
    clear.run();
    const LibrarySyncCandidateArtistsTable table;
    for (const auto& artist : artists) {
        writer_.insert(table, artist);
    }
}

void CandidateStaging::stageAlbum(const LibrarySyncCandidateAlbumsTableCompanion& album)
{
    // Both an absent field and a present null count as no creation time, and then the conflict
    // update leaves the column alone.
    const bool hasCreationTime = album.serverCreatedAt.isPresent() && album.serverCreatedAt.value().has_value();
    // A new row takes its hydration flag from the record; carried forward
    // and the classification start at their defaults.
    const auto inserted = album.copyWith({.carriedForward = absent, .applyState = absent});
    // Absent leaves a column untouched, while the empty optional given for applyState writes NULL,
    // so a restaged album must be classified again.
    const auto onConflict = album.copyWith({
        .serverId = absent,
        .generation = absent,
        .id = absent,
        .songsHydrated = absent,
        .carriedForward = absent,
        .serverCreatedAt = hasCreationTime ? Given<Value<std::optional<QDateTime>>>(album.serverCreatedAt)
                                           : Given<Value<std::optional<QDateTime>>>(absent),
        .applyState = std::optional<qint64>(),
        .rowid = absent,
    });
    writer_.upsert(LibrarySyncCandidateAlbumsTable(), inserted, onConflict);
}

void CandidateStaging::stageAlbumSongs(qint64 serverId, qint64 generation, const QString& albumId,
                                       const QList<LibrarySyncCandidateSongsTableCompanion>& songs)
{
    // This clears by album, so it misses a song staged earlier under another one. If s1 sits under
    // album A and now arrives for B, the upsert below meets the existing key and turns that row
    // into B's. A song listed twice likewise ends as its last record.
    Statement clear = writer_.connection().prepare(QStringLiteral(
        "DELETE FROM library_sync_candidate_songs WHERE server_id = ? AND generation = ? AND album_id = ?"));
    clear.bindInt64(1, serverId);
    clear.bindInt64(2, generation);
    clear.bindText(3, albumId);
    clear.run();
    const LibrarySyncCandidateSongsTable table;
    for (const auto& song : songs) {
        const auto inserted = song.copyWith({.applyState = absent, .rowid = absent});
        const auto onConflict = inserted.copyWith({.serverId = absent, .generation = absent, .id = absent});
        writer_.upsert(table, inserted, onConflict);
    }
}

void CandidateStaging::markAlbumHydrated(qint64 serverId, qint64 generation, const QString& albumId)
{
    // Fresh songs end the carried-forward state and make an earlier classification stale, hence
    // the NULL. An album that is not staged matches no row and nothing happens.
    Statement update = writer_.connection().prepare(QStringLiteral(
        "UPDATE library_sync_candidate_albums SET songs_hydrated = 1, carried_forward = 0, apply_state = NULL "
        "WHERE server_id = ? AND generation = ? AND id = ?"));
    update.bindInt64(1, serverId);
    update.bindInt64(2, generation);
    update.bindText(3, albumId);
    update.run();
}

void CandidateStaging::setApplyState(Kind kind, qint64 serverId, qint64 generation, const QStringList& ids,
                                     bool changed)
{
    Statement update = writer_.connection().prepare(
        QStringLiteral("UPDATE %1 SET apply_state = ? WHERE server_id = ? AND generation = ? AND id = ?")
            .arg(QLatin1String(tableName(kind))));
    for (const QString& id : ids) {
        // One prepared statement serves all ids, and SQLite requires a reset before it can be
        // bound and run again.
        update.reset();
        update.bindInt64(1, changed ? 1 : 0);
        update.bindInt64(2, serverId);
        update.bindInt64(3, generation);
        update.bindText(4, id);
        update.run();
    }
}

int CandidateStaging::deleteGenerationBatch(qint64 serverId, qint64 generation, int batchSize)
{
    Connection& db = writer_.connection();
    for (Kind kind : {Kind::Artists, Kind::Albums, Kind::Songs}) {
        const QString table = QLatin1String(tableName(kind));
        // The inner select carries the LIMIT because SQLite accepts one directly on DELETE only
        // when built with that option.
        Statement remove = db.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1 "
                                                     "WHERE server_id = ? AND generation = ? LIMIT ?)")
                                          .arg(table));
        remove.bindInt64(1, serverId);
        remove.bindInt64(2, generation);
        remove.bindInt64(3, batchSize);
        remove.run();
        // Each call deletes from one table at most, so a short count does not mean the end. With
        // 700 artists, 300 albums and a batch of 512, calls return 512, 188, 300 and then 0. The
        // count must be read before another statement changes it.
        if (const int deleted = db.changes(); deleted > 0) {
            return deleted;
        }
    }
    return 0;
}

} // namespace tarlo
