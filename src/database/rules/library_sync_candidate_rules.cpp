#include "database/rules/library_sync_candidate_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/albums_table.h"
#include "database/tables/songs_table.h"
#include "database/tables/table_writer.h"
#include "utils/catalog_source.h"

#include <algorithm>

namespace tarlo {

bool genreListsDiffer(const std::optional<QStringList>& stored, const std::optional<QStringList>& candidate)
{
    if (!stored || !candidate) {
        return stored.has_value() != candidate.has_value();
    }
    if (stored->size() != candidate->size()) {
        return true;
    }
    QStringList left = *stored;
    QStringList right = *candidate;
    // QString's operator< orders by UTF-16 code units.
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    return left != right;
}

namespace {

// Points in time compare as instants; both sides come from storage, so to
// the whole second.
bool sameInstant(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->toSecsSinceEpoch() == b->toSecsSinceEpoch();
}

} // namespace

bool differsFrom(const LibrarySyncCandidateSongsTableData& candidate, const SongsTableData* stored)
{
    if (!stored) {
        return true;
    }
    const bool hasAvailabilityWord = stored->catalogAvailability && !stored->catalogAvailability->isEmpty();
    if (stored->isProvisional || stored->serverDeletedAt || hasAvailabilityWord) {
        return true;
    }
    const SongsTableData& s = *stored;
    const LibrarySyncCandidateSongsTableData& c = candidate;
    return s.title != c.title || s.albumId != c.albumId || s.artistId != c.artistId || s.artistName != c.artistName
        || s.albumName != c.albumName || s.track != c.track || s.discNumber != c.discNumber
        || s.duration != c.duration || s.bitRate != c.bitRate || s.sampleRate != c.sampleRate
        || s.contentType != c.contentType || s.suffix != c.suffix || s.size != c.size || s.coverArt != c.coverArt
        || s.recordingMbid != c.recordingMbid || s.playCount != c.playCount
        || !sameInstant(s.createdAt, c.createdAt) || s.replayGainTrackGain != c.replayGainTrackGain
        || s.replayGainAlbumGain != c.replayGainAlbumGain || s.replayGainTrackPeak != c.replayGainTrackPeak
        || s.replayGainAlbumPeak != c.replayGainAlbumPeak;
}

bool candidateSongNeedsApply(const LibrarySyncCandidateSongsTableData& candidate, const SongsTableData* stored)
{
    return differsFrom(candidate, stored) || genreListsDiffer(stored->genres, candidate.genres);
}

} // namespace tarlo

namespace tarlo {

namespace {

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
                                      const QList<LibrarySyncCandidateArtistsTableCompanion>& artists,
                                      const std::function<void()>& betweenBatches)
{
    Connection& db = writer_.connection();
    Statement clear = db.prepare(QStringLiteral(
        "DELETE FROM library_sync_candidate_artists WHERE rowid IN (SELECT rowid FROM library_sync_candidate_artists "
        "WHERE server_id = ? AND generation = ? LIMIT ?)"));
    do {
        clear.reset();
        clear.bindInt64(1, serverId);
        clear.bindInt64(2, generation);
        clear.bindInt64(3, kCandidateDeleteBatchSize);
        clear.run();
    } while (db.changes() > 0);
    const LibrarySyncCandidateArtistsTable table;
    for (qsizetype start = 0; start < artists.size(); start += kCandidateInsertBatchSize) {
        JoinedTransaction transaction(db);
        for (const auto& artist : artists.mid(start, kCandidateInsertBatchSize)) {
            if (artist.id.isPresent() && !isExternalCatalogId(artist.id.value())) {
                writer_.insert(table, artist);
            }
        }
        transaction.commit();
        if (betweenBatches) {
            betweenBatches();
        }
    }
}

void CandidateStaging::stageAlbum(const LibrarySyncCandidateAlbumsTableCompanion& album)
{
    const bool hasCreationTime = album.serverCreatedAt.isPresent() && album.serverCreatedAt.value().has_value();
    // A new row takes its hydration flag from the record; carried forward
    // and the classification start at their defaults.
    const auto inserted = album.copyWith({.carriedForward = absent, .applyState = absent});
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
        update.reset();
        update.bindInt64(1, changed ? 1 : 0);
        update.bindInt64(2, serverId);
        update.bindInt64(3, generation);
        update.bindText(4, id);
        update.run();
    }
}

int CandidateStaging::deleteGenerationBatch(qint64 serverId, qint64 generation, int batchSize, bool upTo)
{
    Connection& db = writer_.connection();
    for (Kind kind : {Kind::Songs, Kind::Albums, Kind::Artists}) {
        const QString table = QLatin1String(tableName(kind));
        Statement remove = db.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1 "
                                                     "WHERE server_id = ? AND generation %2 ? LIMIT ?)")
                                          .arg(table, upTo ? QStringLiteral("<=") : QStringLiteral("=")));
        remove.bindInt64(1, serverId);
        remove.bindInt64(2, generation);
        remove.bindInt64(3, batchSize);
        remove.run();
        if (const int deleted = db.changes(); deleted > 0) {
            return deleted;
        }
    }
    return 0;
}

void CandidateStaging::clearAllCandidates()
{
    Connection& db = writer_.connection();
    JoinedTransaction transaction(db);
    db.execute(QStringLiteral("DELETE FROM library_sync_candidate_songs"));
    db.execute(QStringLiteral("DELETE FROM library_sync_candidate_albums"));
    db.execute(QStringLiteral("DELETE FROM library_sync_candidate_artists"));
    transaction.commit();
}

void CandidateStaging::stageAlbums(const QList<LibrarySyncCandidateAlbumsTableCompanion>& albums,
                                   const std::function<void()>& betweenBatches)
{
    for (qsizetype start = 0; start < albums.size(); start += kCandidateInsertBatchSize) {
        JoinedTransaction transaction(writer_.connection());
        for (const auto& album : albums.mid(start, kCandidateInsertBatchSize)) {
            if (album.id.isPresent() && !isExternalCatalogId(album.id.value())) {
                stageAlbum(album);
            }
        }
        transaction.commit();
        if (betweenBatches) {
            betweenBatches();
        }
    }
}

void CandidateStaging::upsertAlbumSongs(qint64 serverId, qint64 generation, const QList<AlbumSongs>& albums,
                                        const std::function<void()>& betweenChunks)
{
    QList<AlbumSongs> chunk;
    qsizetype chunkSongs = 0;
    auto writeChunk = [&] {
        if (chunk.isEmpty()) {
            return;
        }
        JoinedTransaction transaction(writer_.connection());
        for (const AlbumSongs& album : chunk) {
            stageAlbumSongs(serverId, generation, album.albumId, album.songs);
        }
        transaction.commit();
        chunk.clear();
        chunkSongs = 0;
        if (betweenChunks) {
            betweenChunks();
        }
    };
    for (const AlbumSongs& album : albums) {
        AlbumSongs kept{album.albumId, {}};
        for (const auto& song : album.songs) {
            if (song.id.isPresent() && !isExternalCatalogId(song.id.value())) {
                kept.songs.append(song);
            }
        }
        if (chunk.size() >= kCandidateSongChunkAlbums || chunkSongs + kept.songs.size() > kCandidateSongChunkSongs) {
            writeChunk();
        }
        chunkSongs += kept.songs.size();
        chunk.append(std::move(kept));
    }
    writeChunk();
}

namespace {

LibrarySyncCandidateSongsTableCompanion candidateFromStored(qint64 serverId, qint64 generation, const SongsTableData& s)
{
    auto c = LibrarySyncCandidateSongsTableCompanion::insert(serverId, generation, s.id, s.title);
    c.albumId = s.albumId;
    c.artistId = s.artistId;
    c.artistName = s.artistName;
    c.albumName = s.albumName;
    c.track = s.track;
    c.discNumber = s.discNumber;
    c.duration = s.duration;
    c.bitRate = s.bitRate;
    c.sampleRate = s.sampleRate;
    c.contentType = s.contentType;
    c.suffix = s.suffix;
    c.size = s.size;
    c.coverArt = s.coverArt;
    c.starred = s.starred;
    c.recordingMbid = s.recordingMbid;
    c.userRating = s.userRating;
    c.playCount = s.playCount;
    c.createdAt = s.createdAt;
    c.replayGainTrackGain = s.replayGainTrackGain;
    c.replayGainAlbumGain = s.replayGainAlbumGain;
    c.replayGainTrackPeak = s.replayGainTrackPeak;
    c.replayGainAlbumPeak = s.replayGainAlbumPeak;
    c.genres = s.genres;
    return c;
}

} // namespace

QStringList CandidateStaging::carryForwardPendingAlbums(qint64 serverId, qint64 generation, bool markHydrated)
{
    Connection& db = writer_.connection();
    QList<LibrarySyncCandidateAlbumsTableData> pending;
    {
        Statement select = db.prepare(QStringLiteral("SELECT * FROM library_sync_candidate_albums WHERE server_id = ? "
                                                     "AND generation = ? AND songs_hydrated = 0 ORDER BY id"));
        select.bindInt64(1, serverId);
        select.bindInt64(2, generation);
        const LibrarySyncCandidateAlbumsTable table;
        while (select.step() == StepResult::Row) {
            pending.append(table.map(select));
        }
    }
    Statement storedAlbum = db.prepare(QStringLiteral("SELECT * FROM albums WHERE id = ?"));
    Statement storedSongs =
        db.prepare(QStringLiteral("SELECT * FROM songs WHERE album_id = ? AND server_deleted_at IS NULL ORDER BY id"));
    const AlbumsTable albums;
    const SongsTable songsTable;
    QStringList carried;
    for (const auto& candidate : pending) {
        storedAlbum.reset();
        storedAlbum.bindText(1, candidate.id);
        if (storedAlbum.step() != StepResult::Row) {
            continue;
        }
        const AlbumsTableData album = albums.map(storedAlbum);
        if (album.isProvisional || !album.songsHydrated || album.name != candidate.name
            || album.artistId != candidate.artistId || album.songCount != candidate.songCount
            || album.duration != candidate.duration || album.year != candidate.year
            || album.coverArt != candidate.coverArt || !candidate.songCount) {
            continue;
        }
        storedSongs.reset();
        storedSongs.bindText(1, candidate.id);
        AlbumSongs songs{candidate.id, {}};
        bool complete = true;
        while (storedSongs.step() == StepResult::Row) {
            const SongsTableData song = songsTable.map(storedSongs);
            if (!song.genres || song.genres->isEmpty()) {
                complete = false;
            }
            songs.songs.append(candidateFromStored(serverId, generation, song));
        }
        if (!complete || songs.songs.size() != *candidate.songCount) {
            continue;
        }
        upsertAlbumSongs(serverId, generation, {songs});
        Statement mark = db.prepare(QStringLiteral(
            "UPDATE library_sync_candidate_albums SET carried_forward = 1%1 WHERE server_id = ? AND generation = ? "
            "AND id = ?")
                                        .arg(markHydrated ? QStringLiteral(", songs_hydrated = 1") : QString()));
        mark.bindInt64(1, serverId);
        mark.bindInt64(2, generation);
        mark.bindText(3, candidate.id);
        mark.run();
        carried.append(candidate.id);
    }
    return carried;
}

} // namespace tarlo
