/*
 * Stages catalogue rows of artists, albums and songs in candidate tables, keyed by server and
 * generation, and reads them back for comparison with the live tables. An album is pending while
 * songs_hydrated is 0; it leaves that state when its songs are staged and markAlbumHydrated is
 * called, or when its stored songs are carried forward with markHydrated. Classification is the
 * shared apply_state column: NULL for not yet compared, 1 for changed, 0 for unchanged.
 * setApplyState and markAbsentChanged write it, and the pages in candidate_rows filter on it.
 * Large writes are split into batches, each with its own JoinedTransaction.
 */
#include "database/rules/library_sync_candidate_rules.h"

#include "common/ordered_json.h"
#include "database/rules/rule_support.h"
#include "database/sqlite/connection.h"
#include "database/tables/albums_table.h"
#include "database/tables/songs_table.h"
#include "database/tables/table_writer.h"
#include "database/tables/typed_upsert.h"
#include "utils/catalog_source.h"
#include "database/tables/database_tables.h"

#include <algorithm>

namespace tarlo {

// Compares genres without regard to order but with regard to repeats: Rock, Jazz equals Jazz,
// Rock, while Rock, Rock differs from Rock, Jazz. A missing list and an empty list count as
// different, because a missing one means the genres were never read.
bool genreListsDiffer(const std::optional<QStringList>& stored, const std::optional<QStringList>& candidate)
{
    if (!stored || !candidate) {
        return stored.has_value() != candidate.has_value();
    }
    if (stored->size() != candidate->size()) {
        return true;
    }
    // Sorted copies, so the caller's lists keep their order.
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
    // Two missing times are equal; one missing time is a difference.
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->toSecsSinceEpoch() == b->toSecsSinceEpoch();
}

} // namespace

// Tells whether the staged song would change the stored row, looking first at the state of that
// row and then at its columns. Genres are left to candidateSongNeedsApply. starred and userRating
// are staged too but take no part, so a change in those alone does not make the song differ.
bool differsFrom(const LibrarySyncCandidateSongsTableData& candidate, const SongsTableData* stored)
{
    if (!stored) {
        return true;
    }
    // A provisional row, a deleted row or one with an availability word differs even when every
    // column below matches: the staged song shows that the server has it, and the stored row does
    // not say so yet. A null and an empty word are both taken as no word.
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
    // The order of the two tests matters. differsFrom returns true for a null stored, so the right
    // side, which dereferences it, runs only when a row exists.
    return differsFrom(candidate, stored) || genreListsDiffer(stored->genres, candidate.genres);
}

} // namespace tarlo

namespace tarlo {

namespace {

// Table names cannot be bound as SQL parameters, so they are put into the statement text. They
// come from this fixed set of literals and not from a caller's string.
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

using CandidateAlbums = LibrarySyncCandidateAlbumsTable;
using CandidateSongs = LibrarySyncCandidateSongsTable;

// A new album takes its hydration flag from the record; carried forward and
// the classification start at their defaults. A restaged one keeps its
// hydration and carry-forward flags, and its creation time when the record
// has none; its classification is reset.
UpsertShape albumShape(const LibrarySyncCandidateAlbumsTableCompanion& album)
{
    constexpr ColumnMask kApplyState = columnBit<CandidateAlbums>("apply_state");
    constexpr ColumnMask kCreatedAt = columnBit<CandidateAlbums>("server_created_at");
    // A creation time that is present but null counts as none. The column then joins the kept
    // ones, and a restaged album does not lose the time stored earlier.
    const bool hasCreationTime = album.serverCreatedAt.isPresent() && album.serverCreatedAt.value().has_value();
    // The apply state is cleared on a conflict because the earlier classification was made against
    // the old column values. The album then shows up again among the unclassified rows.
    return {
        .inserted = presentColumns(album) & ~(columnBit<CandidateAlbums>("carried_forward") | kApplyState),
        .kept = columnBit<CandidateAlbums>("songs_hydrated") | kRowidColumnBit | (hasCreationTime ? 0 : kCreatedAt),
        .cleared = kApplyState,
    };
}

// A conflict on the key sets every other given column from the new row; a
// song staged before keeps its classification.
UpsertShape songShape(const LibrarySyncCandidateSongsTableCompanion& song)
{
    // stageAlbumSongs deletes the album's own rows first, so a conflict here means that the song
    // id was staged under another album or stands twice in the list. The later write then wins.
    return {.inserted = presentColumns(song) & ~(columnBit<CandidateSongs>("apply_state") | kRowidColumnBit)};
}

} // namespace

CandidateStaging::CandidateStaging(TableWriter& writer)
    : writer_(writer)
{
}

// Replaces the whole artist list of a generation: the old rows are deleted until none is left,
// then the new ones are inserted slice by slice. If the batch size were 100, 250 artists would be
// written from positions 0, 100 and 200. The callback runs after each slice, once its transaction
// is committed, so it can do other work between the batches.
void CandidateStaging::replaceArtists(qint64 serverId, qint64 generation,
                                      const QList<LibrarySyncCandidateArtistsTableCompanion>& artists,
                                      const std::function<void()>& betweenBatches)
{
    // deleteRows removes a limited number of rows per call, so it is repeated until a pass finds
    // nothing.
    while (deleteRows(Kind::Artists, serverId, generation) > 0) {
    }
    Connection& db = writer_.connection();
    for (qsizetype start = 0; start < artists.size(); start += kCandidateInsertBatchSize) {
        QList<LibrarySyncCandidateArtistsTableCompanion> kept;
        for (const auto& artist : artists.mid(start, kCandidateInsertBatchSize)) {
            // Artists without an id and those from outside the server's catalogue are dropped. A
            // slice that ends up empty still commits and still calls betweenBatches.
            if (artist.id.isPresent() && !isExternalCatalogId(artist.id.value())) {
                kept.append(artist);
            }
        }
        JoinedTransaction transaction(db);
        insertArtists(kept);
        transaction.commit();
        if (betweenBatches) {
            betweenBatches();
        }
    }
}

// Inserts without an upsert shape, unlike albums and songs, so the rows of the generation must be
// gone before. replaceArtists sees to that.
void CandidateStaging::insertArtists(const QList<LibrarySyncCandidateArtistsTableCompanion>& artists)
{
    const LibrarySyncCandidateArtistsTable& table = tablesOf(writer_.connection()).librarySyncCandidateArtistsTable();
    for (const auto& artist : artists) {
        writer_.insert(table, artist);
    }
}

// Writes the album as given. The check for outside ids sits in stageAlbums, so a caller that comes
// here directly has to make it itself.
void CandidateStaging::stageAlbum(const LibrarySyncCandidateAlbumsTableCompanion& album)
{
    TypedUpsert<CandidateAlbums> upsert(writer_.connection());
    upsert.write(album, albumShape(album));
}

// Makes the staged songs of one album exactly the given list. Deleting first removes songs that
// have left the album, which an upsert alone would leave behind; an empty list just clears it.
// There is no transaction here, so the caller should hold one, as upsertAlbumSongs and
// carryForwardAlbum do. The album's hydration flag is not touched.
void CandidateStaging::stageAlbumSongs(qint64 serverId, qint64 generation, const QString& albumId,
                                       const QList<LibrarySyncCandidateSongsTableCompanion>& songs)
{
    CachedStatement clear = writer_.connection().cached(QStringLiteral(
        "DELETE FROM library_sync_candidate_songs WHERE server_id = ? AND generation = ? AND album_id = ?"));
    // albumId only selects the rows to clear. The new rows carry the album id of their own record,
    // and the two have to agree, or the next restaging of this album will not find them.
    clear->bindInt64(1, serverId);
    clear->bindInt64(2, generation);
    clear->bindText(3, albumId);
    clear->run();
    TypedUpsert<CandidateSongs> upsert(writer_.connection());
    for (const auto& song : songs) {
        upsert.write(song, songShape(song));
    }
}

// To be called once the album's songs are staged, since from then on the album is no longer
// offered as pending. It also drops the carry-forward mark, as the songs now count as fetched, and
// resets the classification so that the album is compared again.
void CandidateStaging::markAlbumHydrated(qint64 serverId, qint64 generation, const QString& albumId)
{
    CachedStatement update = writer_.connection().cached(QStringLiteral(
        "UPDATE library_sync_candidate_albums SET songs_hydrated = 1, carried_forward = 0, apply_state = NULL "
        "WHERE server_id = ? AND generation = ? AND id = ?"));
    update->bindInt64(1, serverId);
    update->bindInt64(2, generation);
    update->bindText(3, albumId);
    update->run();
}

// Replaces the ranks of a generation as a whole. The clearing and the new values share one
// transaction, so no reader on another connection finds the ranks half written. An id that is not
// staged matches no row, and for a repeated id the last rank stays.
void CandidateStaging::setRecentlyAddedRanks(qint64 serverId, qint64 generation,
                                             const QList<std::pair<QString, qint64>>& ranks)
{
    Connection& db = writer_.connection();
    JoinedTransaction transaction(db);
    Statement clear = db.prepare(QStringLiteral(
        "UPDATE library_sync_candidate_albums SET recently_added_rank = NULL WHERE server_id = ? AND generation = ?"));
    // Without this, an album that has dropped out of the list would keep its old rank.
    clear.bindInt64(1, serverId);
    clear.bindInt64(2, generation);
    clear.run();
    Statement set = db.prepare(QStringLiteral("UPDATE library_sync_candidate_albums SET recently_added_rank = ? "
                                              "WHERE server_id = ? AND generation = ? AND id = ?"));
    for (const auto& [key, rank] : ranks) {
        const QString id = key.trimmed();
        // Rank 0 is valid; a negative rank or a blank key is passed over, which leaves that album
        // at NULL.
        if (id.isEmpty() || rank < 0) {
            continue;
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        set.reset();
        set.bindInt64(1, rank);
        set.bindInt64(2, serverId);
        set.bindInt64(3, generation);
        set.bindText(4, id);
        set.run();
    }
    transaction.commit();
}

// Records the outcome of a comparison for many rows at once. Ids that are not staged are ignored,
// and rows classified before are overwritten, whereas markAbsentChanged touches unclassified rows
// only.
void CandidateStaging::setApplyState(Kind kind, qint64 serverId, qint64 generation, const QStringList& ids,
                                     bool changed)
{
    if (ids.isEmpty()) {
        return;
    }
    // One statement per slice of ids rather than one per row: a snapshot
    // classifies every staged song.
    CachedStatement update = writer_.connection().cached(
        QStringLiteral("UPDATE %1 SET apply_state = ?1 WHERE server_id = ?2 AND generation = ?3 AND id IN "
                       "(SELECT value FROM json_each(?4))")
            .arg(QLatin1String(tableName(kind))));
    for (qsizetype start = 0; start < ids.size(); start += rule_sql::kIndexRowsPerStatement) {
        update->reset();
        update->bindInt64(1, changed ? 1 : 0);
        update->bindInt64(2, serverId);
        update->bindInt64(3, generation);
        // The ids travel as one JSON parameter, so the statement text does not depend on their
        // number and the same prepared statement serves a short last slice too.
        update->bindText(4, rule_sql::jsonTextArray(ids.mid(start, rule_sql::kIndexRowsPerStatement)));
        update->run();
    }
}

// Gives the first and the last rowid of a generation, both inclusive, for cutting
// markAbsentChanged into slices. Rows of other servers or generations may lie in between, which is
// why that update checks both again.
std::optional<std::pair<qint64, qint64>> CandidateStaging::rowidSpan(Kind kind, qint64 serverId, qint64 generation)
{
    Statement select = writer_.connection().prepare(
        QStringLiteral("SELECT min(rowid), max(rowid) FROM %1 WHERE server_id = ? AND generation = ?")
            .arg(QLatin1String(tableName(kind))));
    select.bindInt64(1, serverId);
    select.bindInt64(2, generation);
    // min and max return a row even when nothing matches, with NULL in it. The null check is what
    // recognises an empty generation.
    if (select.step() != StepResult::Row || select.columnIsNull(0)) {
        return std::nullopt;
    }
    return std::pair{select.columnInt64(0), select.columnInt64(1)};
}

// Classifies rows in the range whose id has no live row as changed, so they need no comparison
// column by column. The range excludes its end: for a span of 101 to 250, slices of 100 are 101 to
// 201 and 201 to 251. The unary plus signs keep SQLite from choosing an index on server or
// generation over the rowid range. A result of 0 speaks for this slice only, not for the rest of
// the span.
int CandidateStaging::markAbsentChanged(Kind kind, qint64 serverId, qint64 generation, qint64 from, qint64 to)
{
    const char* live = kind == Kind::Artists ? "artists" : kind == Kind::Albums ? "albums" : "songs";
    // By rowid, in the order the rows were staged: each slice rewrites
    // neighbouring pages once instead of touching pages all over the table.
    CachedStatement update = writer_.connection().cached(
        QStringLiteral("UPDATE %1 SET apply_state = 1 WHERE rowid >= ?3 AND rowid < ?4 AND +server_id = ?1 "
                       "AND +generation = ?2 AND apply_state IS NULL AND NOT EXISTS (SELECT 1 FROM %2 l "
                       "WHERE l.id = %1.id)")
            .arg(QLatin1String(tableName(kind)), QLatin1String(live)));
    update->bindInt64(1, serverId);
    update->bindInt64(2, generation);
    update->bindInt64(3, from);
    update->bindInt64(4, to);
    update->run();
    return writer_.connection().changes();
}

// Deletes rows of one kind per call, songs before albums before artists, so albums stay until
// their songs are gone. Call it until it returns 0; a count below batchSize does not mean the end.
// With batches of 500, a generation of 700 songs, 20 albums and 3 artists gives 500, 200, 20, 3
// and then 0. With upTo, older generations of the server go as well.
int CandidateStaging::deleteGenerationBatch(qint64 serverId, qint64 generation, int batchSize, bool upTo)
{
    for (Kind kind : {Kind::Songs, Kind::Albums, Kind::Artists}) {
        if (const int deleted = deleteRows(kind, serverId, generation, upTo, batchSize); deleted > 0) {
            return deleted;
        }
    }
    return 0;
}

// The rows are picked by an inner select because SQLite accepts LIMIT directly on a DELETE only
// when built with that option. The return value is the number of rows removed, which the callers
// use to see whether another pass is needed.
int CandidateStaging::deleteRows(Kind kind, qint64 serverId, qint64 generation, bool upTo, int batchSize)
{
    Connection& db = writer_.connection();
    const QString table = QLatin1String(tableName(kind));
    // Kept prepared: a generation goes in many batches.
    CachedStatement remove = db.cached(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1 "
                                                      "WHERE server_id = ?1 AND generation %2 ?2 LIMIT ?3)")
                                           .arg(table, upTo ? QStringLiteral("<=") : QStringLiteral("=")));
    remove->bindInt64(1, serverId);
    remove->bindInt64(2, generation);
    remove->bindInt64(3, batchSize);
    remove->run();
    return db.changes();
}

// Empties the staging of every server and generation, not just one. The single transaction keeps a
// failure halfway from leaving albums whose songs are already gone.
void CandidateStaging::clearAllCandidates()
{
    Connection& db = writer_.connection();
    JoinedTransaction transaction(db);
    db.execute(QStringLiteral("DELETE FROM library_sync_candidate_songs"));
    db.execute(QStringLiteral("DELETE FROM library_sync_candidate_albums"));
    db.execute(QStringLiteral("DELETE FROM library_sync_candidate_artists"));
    transaction.commit();
}

// Upserts albums slice by slice, so rows staged earlier in the same generation are refreshed under
// the rules of albumShape instead of being replaced. An empty list opens no transaction and calls
// no callback.
void CandidateStaging::stageAlbums(const QList<LibrarySyncCandidateAlbumsTableCompanion>& albums,
                                   const std::function<void()>& betweenBatches)
{
    for (qsizetype start = 0; start < albums.size(); start += kCandidateInsertBatchSize) {
        JoinedTransaction transaction(writer_.connection());
        {
            // Done with its statement before the commit.
            TypedUpsert<CandidateAlbums> upsert(writer_.connection());
            // The last slice may be short: with 250 albums and a batch size of 100 it ends at 250,
            // not at 300.
            const qsizetype end = std::min(albums.size(), start + kCandidateInsertBatchSize);
            for (qsizetype i = start; i < end; ++i) {
                const auto& album = albums[i];
                if (album.id.isPresent() && !isExternalCatalogId(album.id.value())) {
                    upsert.write(album, albumShape(album));
                }
            }
        }
        transaction.commit();
        // Runs after the commit, also after the last batch, so the callback is not part of the
        // batch's transaction.
        if (betweenBatches) {
            betweenBatches();
        }
    }
}

// Fills chunks in order up to a limit of albums and a limit of songs. An album is never split, so
// its delete and rewrite stay in one transaction. With a song limit of 1000, albums of 600, 300,
// 200 and 1500 songs give the chunks 600 and 300, then 200, then 1500.
QList<QList<AlbumSongs>> CandidateStaging::chunkAlbumSongs(const QList<AlbumSongs>& albums)
{
    QList<QList<AlbumSongs>> chunks;
    QList<AlbumSongs> chunk;
    qsizetype chunkSongs = 0;
    for (const AlbumSongs& album : albums) {
        // The check for an empty chunk lets an album that is over the song limit by itself into a
        // chunk of its own, and keeps empty chunks out of the result.
        if (!chunk.isEmpty()
            && (chunk.size() >= kCandidateSongChunkAlbums || chunkSongs + album.songs.size() > kCandidateSongChunkSongs)) {
            chunks.append(std::move(chunk));
            // A moved-from list has no guaranteed content, so it is cleared before it is filled
            // again.
            chunk.clear();
            chunkSongs = 0;
        }
        chunkSongs += album.songs.size();
        chunk.append(album);
    }
    // The loop hands over a chunk only when the next album does not fit, so the last one is added
    // here.
    if (!chunk.isEmpty()) {
        chunks.append(std::move(chunk));
    }
    return chunks;
}

// Stages the songs of many albums, one transaction per chunk. After a failure the chunks already
// committed stay. The albums remain pending until markAlbumHydrated is called for them, so the
// work can be taken up again from the pending list.
void CandidateStaging::upsertAlbumSongs(qint64 serverId, qint64 generation, const QList<AlbumSongs>& albums,
                                        const std::function<void()>& betweenChunks)
{
    auto staged = [](const LibrarySyncCandidateSongsTableCompanion& song) {
        return song.id.isPresent() && !isExternalCatalogId(song.id.value());
    };
    // A filtered copy only when some song is left out: the pages of a full
    // sync are large and seldom hold one.
    const bool allStaged = std::all_of(albums.begin(), albums.end(), [&](const AlbumSongs& album) {
        return std::all_of(album.songs.begin(), album.songs.end(), staged);
    });
    QList<AlbumSongs> kept;
    if (!allStaged) {
        kept.reserve(albums.size());
        for (const AlbumSongs& album : albums) {
            // An album whose songs are all left out keeps its entry with an empty list, so that
            // stageAlbumSongs still clears the rows staged for it before.
            AlbumSongs entry{album.albumId, {}};
            entry.songs.reserve(album.songs.size());
            std::copy_if(album.songs.begin(), album.songs.end(), std::back_inserter(entry.songs), staged);
            kept.append(std::move(entry));
        }
    }
    for (const QList<AlbumSongs>& chunk : chunkAlbumSongs(allStaged ? albums : kept)) {
        JoinedTransaction transaction(writer_.connection());
        for (const AlbumSongs& album : chunk) {
            stageAlbumSongs(serverId, generation, album.albumId, album.songs);
        }
        transaction.commit();
        if (betweenChunks) {
            betweenChunks();
        }
    }
}

LibrarySyncCandidateArtistsTableCompanion candidateArtistFrom(qint64 serverId, qint64 generation,
                                                          const ArtistsTableCompanion& a)
{
    // The id and the name have to be present in the record, since they are read without a check.
    // The other fields are copied together with their present or absent state, so a column the
    // record does not give is not written either.
    auto c = LibrarySyncCandidateArtistsTableCompanion::insert(serverId, generation, a.id.value(), a.name.value());
    c.albumCount = a.albumCount;
    c.coverArt = a.coverArt;
    c.artistMbid = a.artistMbid;
    c.starred = a.starred;
    return c;
}

// Turns an album record into a staged row. The record's hydration flag decides whether a new album
// starts as pending, while albumShape keeps the flag of one staged before. The carry-forward mark
// and the apply state are not set here; they belong to the later steps.
LibrarySyncCandidateAlbumsTableCompanion candidateAlbumFrom(qint64 serverId, qint64 generation,
                                                        const AlbumsTableCompanion& a)
{
    auto c = LibrarySyncCandidateAlbumsTableCompanion::insert(serverId, generation, a.id.value(), a.name.value());
    c.artistId = a.artistId;
    c.artistName = a.artistName;
    c.artists = a.artists;
    c.songCount = a.songCount;
    c.duration = a.duration;
    c.year = a.year;
    c.coverArt = a.coverArt;
    c.releaseMbid = a.releaseMbid;
    c.songsHydrated = a.songsHydrated;
    c.starred = a.starred;
    c.userRating = a.userRating;
    c.playCount = a.playCount;
    c.syncedAt = a.syncedAt;
    // Without a creation time the one staged before survives.
    if (a.serverCreatedAt.isPresent() && a.serverCreatedAt.value()) {
        c.serverCreatedAt = a.serverCreatedAt;
    }
    c.recentlyAddedRank = a.recentlyAddedRank;
    return c;
}

// Maps a song record to a staged row. The song columns that differsFrom compares are all filled
// here, so a column added to that comparison has to be copied here as well, or its songs would
// look changed.
LibrarySyncCandidateSongsTableCompanion candidateSongFrom(qint64 serverId, qint64 generation, const SongsTableCompanion& s)
{
    auto c = LibrarySyncCandidateSongsTableCompanion::insert(serverId, generation, s.id.value(), s.title.value());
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

namespace {

// Sends a stored song through the same mapping as a fetched one, so a column added to
// candidateSongFrom reaches both.
LibrarySyncCandidateSongsTableCompanion candidateFromStored(qint64 serverId, qint64 generation, const SongsTableData& s)
{
    return candidateSongFrom(serverId, generation, s.toCompanion());
}

} // namespace

// Saves fetching songs for albums that have not changed: their stored songs are staged again. The
// list of candidates is read in full before the first write, then handled in groups with a
// transaction each. Ids missing from the result were not carried and still need their songs. With
// markHydrated false, even the carried albums stay pending; only their carry-forward mark is set.
QStringList CandidateStaging::carryForwardPendingAlbums(qint64 serverId, qint64 generation, bool markHydrated)
{
    QStringList carried;
    for (const QList<LibrarySyncCandidateAlbumsTableData>& group : carryForwardGroups(carryableAlbums(serverId, generation))) {
        carried += carryForwardAlbums(group, markHydrated);
    }
    return carried;
}

// Returns the pending albums as whole rows in id order, with no limit; pendingAlbumIds is the
// bounded variant that gives ids only.
QList<LibrarySyncCandidateAlbumsTableData> CandidateStaging::pendingAlbums(qint64 serverId, qint64 generation)
{
    Statement select = writer_.connection().prepare(QStringLiteral(
        "SELECT * FROM library_sync_candidate_albums WHERE server_id = ? AND generation = ? AND songs_hydrated = 0 "
        "ORDER BY id"));
    select.bindInt64(1, serverId);
    select.bindInt64(2, generation);
    const LibrarySyncCandidateAlbumsTable& table = tablesOf(select.connection()).librarySyncCandidateAlbumsTable();
    QList<LibrarySyncCandidateAlbumsTableData> pending;
    while (select.step() == StepResult::Row) {
        pending.append(table.map(select));
    }
    return pending;
}

QList<LibrarySyncCandidateAlbumsTableData> CandidateStaging::carryableAlbums(qint64 serverId, qint64 generation)
{
    // Only pending albums whose stored album could pass carryForwardAlbum's
    // test: a first snapshot then costs this one read, not a write per album.
    Statement select = writer_.connection().prepare(QStringLiteral(
        "SELECT c.* FROM library_sync_candidate_albums c JOIN albums a ON a.id = c.id "
        "WHERE c.server_id = ? AND c.generation = ? AND c.songs_hydrated = 0 AND c.song_count IS NOT NULL "
        "AND a.is_provisional = 0 AND a.songs_hydrated = 1 ORDER BY c.id"));
    // The query is only a first sieve. carryForwardAlbum tests these conditions again along with
    // the names and figures, so a row listed here may still be turned down.
    select.bindInt64(1, serverId);
    select.bindInt64(2, generation);
    const LibrarySyncCandidateAlbumsTable& table = tablesOf(select.connection()).librarySyncCandidateAlbumsTable();
    QList<LibrarySyncCandidateAlbumsTableData> albums;
    while (select.step() == StepResult::Row) {
        albums.append(table.map(select));
    }
    return albums;
}

// Cuts the albums by the same limits as chunkAlbumSongs, but from the announced song_count,
// because the stored songs have not been read at this point.
QList<QList<LibrarySyncCandidateAlbumsTableData>>
CandidateStaging::carryForwardGroups(const QList<LibrarySyncCandidateAlbumsTableData>& albums)
{
    QList<QList<LibrarySyncCandidateAlbumsTableData>> groups;
    QList<LibrarySyncCandidateAlbumsTableData> group;
    qint64 groupSongs = 0;
    for (const LibrarySyncCandidateAlbumsTableData& album : albums) {
        // A missing or negative count adds nothing. A negative one would otherwise lower the
        // running total and let the group grow past its limit.
        const qint64 songs = std::max<qint64>(0, album.songCount.value_or(0));
        if (!group.isEmpty()
            && (group.size() >= kCandidateSongChunkAlbums || groupSongs + songs > kCandidateSongChunkSongs)) {
            groups.append(std::move(group));
            group.clear();
            groupSongs = 0;
        }
        groupSongs += songs;
        group.append(album);
    }
    if (!group.isEmpty()) {
        groups.append(std::move(group));
    }
    return groups;
}

// Carries one group within a single transaction. An album that is turned down needs no rollback,
// because carryForwardAlbum finishes all its tests before its first write.
QStringList CandidateStaging::carryForwardAlbums(const QList<LibrarySyncCandidateAlbumsTableData>& albums,
                                                 bool markHydrated)
{
    JoinedTransaction transaction(writer_.connection());
    QStringList carried;
    for (const LibrarySyncCandidateAlbumsTableData& album : albums) {
        if (carryForwardAlbum(album, markHydrated)) {
            carried.append(album.id);
        }
    }
    transaction.commit();
    return carried;
}

// Stages the stored songs of an album again if the stored album still matches the staged one and
// its songs are complete. Returns false without having written anything when a test fails, and the
// album then stays pending. The cheap comparison of the album rows comes first, so songs are read
// only for albums that pass it.
bool CandidateStaging::carryForwardAlbum(const LibrarySyncCandidateAlbumsTableData& candidate, bool markHydrated)
{
    Connection& db = writer_.connection();
    const qint64 serverId = candidate.serverId;
    const qint64 generation = candidate.generation;
    std::optional<AlbumsTableData> stored;
    {
        // The block gives the cached statement back as soon as the row is copied out, before the
        // further reads and writes.
        CachedStatement storedAlbum = db.cached(QStringLiteral("SELECT * FROM albums WHERE id = ? LIMIT 1"));
        storedAlbum->bindText(1, candidate.id);
        stored = rule_sql::readOptionalRow<AlbumsTable>(*storedAlbum);
    }
    if (!stored) {
        return false;
    }
    const AlbumsTableData& album = *stored;
    // Two missing song counts compare as equal, so the last condition rules that case out. The
    // count is dereferenced further down and needs a value there.
    if (album.isProvisional || !album.songsHydrated || album.name != candidate.name
        || album.artistId != candidate.artistId || album.songCount != candidate.songCount
        || album.duration != candidate.duration || album.year != candidate.year || album.coverArt != candidate.coverArt
        || !candidate.songCount) {
        return false;
    }
    AlbumSongs songs{candidate.id, {}};
    qint64 storedCount = 0;
    {
        // The unary + keeps the planner off the (server_deleted_at, id) index,
        // which matches the ORDER BY but walks every live song for each album.
        CachedStatement storedSongs = db.cached(
            QStringLiteral("SELECT * FROM songs WHERE album_id = ? AND +server_deleted_at IS NULL ORDER BY id"));
        storedSongs->bindText(1, candidate.id);
        const SongsTable& songsTable = tablesOf(db).songsTable();
        while (storedSongs->step() == StepResult::Row) {
            const SongsTableData song = songsTable.map(*storedSongs);
            // NULL: stored before genres were read, so the copy would lack
            // them. A song without genre tags is stored with an empty list
            // and is complete.
            if (!song.genres) {
                return false;
            }
            // Counted before outside songs are sorted out: the comparison below is with all live
            // stored songs. With 12 announced and 12 stored, one of them from outside, the album
            // passes and 11 songs are staged.
            ++storedCount;
            // The staging of album songs never takes an outside song.
            if (!isExternalCatalogId(song.id, song.isExternal)) {
                songs.songs.append(candidateFromStored(serverId, generation, song));
            }
        }
    }
    // A stored album that is short of a song, say 11 live rows for 12 announced, would stage an
    // incomplete list, so its songs have to be fetched instead.
    if (storedCount != *candidate.songCount) {
        return false;
    }
    // The songs and the mark are written together, so a carried album is not left with a mark and
    // no songs. Inside carryForwardAlbums this is nested in the group's transaction.
    JoinedTransaction transaction(db);
    stageAlbumSongs(serverId, generation, songs.albumId, songs.songs);
    // The optional part of the text takes the album off the pending list. Without it the songs are
    // staged but the album still counts as not hydrated.
    CachedStatement mark = db.cached(QStringLiteral("UPDATE library_sync_candidate_albums SET carried_forward = 1%1 WHERE "
                                                    "server_id = ? AND generation = ? AND id = ?")
                                         .arg(markHydrated ? QStringLiteral(", songs_hydrated = 1") : QString()));
    mark->bindInt64(1, serverId);
    mark->bindInt64(2, generation);
    mark->bindText(3, candidate.id);
    mark->run();
    transaction.commit();
    return true;
}

namespace candidate_rows {

namespace {

// Rows with apply state 0, compared and found unchanged, match neither of the two conditions; only
// Any returns them.
const char* pageCondition(PageRows rows)
{
    switch (rows) {
    case PageRows::Unclassified:
        return " AND apply_state IS NULL";
    case PageRows::Changed:
        return " AND apply_state = 1";
    case PageRows::Any:
        break;
    }
    return "";
}

// Maps each result row with the table's own mapper, so the select has to deliver the full set of
// columns of that one table, as SELECT * or s.* does.
template <typename Table>
QList<typename Table::Data> readRows(Statement& select)
{
    const Table& table = tablesOf(select.connection()).template of<Table>();
    QList<typename Table::Data> rows;
    while (select.step() == StepResult::Row) {
        rows.append(table.map(select));
    }
    return rows;
}

// The one page query of the three tables, kept prepared: a publication
// reads some hundreds of pages.
template <typename Table>
QList<typename Table::Data> page(Connection& db, CandidateStaging::Kind kind, qint64 serverId, qint64 generation,
                                 PageRows rows, const std::optional<QString>& afterId, int limit)
{
    // Continues after the last id of the previous page instead of using an offset. Callers may
    // classify rows between two pages, which takes them out of the filter; an offset would then
    // skip rows, while the id condition does not. The limit is ?4 in both forms of the text, so
    // its binding does not depend on afterId.
    CachedStatement select = db.cached(QStringLiteral("SELECT * FROM %1 WHERE server_id = ?1 AND generation = ?2%2%3 "
                                                      "ORDER BY id ASC LIMIT ?4")
                                           .arg(QLatin1String(tableName(kind)), QLatin1String(pageCondition(rows)),
                                                afterId ? QStringLiteral(" AND id > ?3") : QString()));
    select->bindInt64(1, serverId);
    select->bindInt64(2, generation);
    if (afterId) {
        select->bindText(3, *afterId);
    }
    select->bindInt64(4, limit);
    return readRows<Table>(*select);
}

// Reads a whole generation into memory in no particular order. For large tables the pages are the
// better choice.
template <typename Table>
QList<typename Table::Data> whole(Connection& db, CandidateStaging::Kind kind, qint64 serverId, qint64 generation)
{
    Statement select = db.prepare(QStringLiteral("SELECT * FROM %1 WHERE server_id = ? AND generation = ?")
                                      .arg(QLatin1String(tableName(kind))));
    select.bindInt64(1, serverId);
    select.bindInt64(2, generation);
    return readRows<Table>(select);
}

} // namespace

QList<LibrarySyncCandidateArtistsTableData> artistsPage(Connection& db, qint64 serverId, qint64 generation,
                                                        PageRows rows, const std::optional<QString>& afterId, int limit)
{
    return page<LibrarySyncCandidateArtistsTable>(db, CandidateStaging::Kind::Artists, serverId, generation, rows,
                                                  afterId, limit);
}

QList<LibrarySyncCandidateAlbumsTableData> albumsPage(Connection& db, qint64 serverId, qint64 generation,
                                                      PageRows rows, const std::optional<QString>& afterId, int limit)
{
    return page<LibrarySyncCandidateAlbumsTable>(db, CandidateStaging::Kind::Albums, serverId, generation, rows,
                                                 afterId, limit);
}

QList<LibrarySyncCandidateSongsTableData> songsPage(Connection& db, qint64 serverId, qint64 generation, PageRows rows,
                                                    const std::optional<QString>& afterId, int limit)
{
    return page<LibrarySyncCandidateSongsTable>(db, CandidateStaging::Kind::Songs, serverId, generation, rows, afterId,
                                                limit);
}

QList<LibrarySyncCandidateArtistsTableData> allArtists(Connection& db, qint64 serverId, qint64 generation)
{
    return whole<LibrarySyncCandidateArtistsTable>(db, CandidateStaging::Kind::Artists, serverId, generation);
}

QList<LibrarySyncCandidateAlbumsTableData> allAlbums(Connection& db, qint64 serverId, qint64 generation)
{
    return whole<LibrarySyncCandidateAlbumsTable>(db, CandidateStaging::Kind::Albums, serverId, generation);
}

// Reads the ids alone, whatever their classification, for membership tests without loading full
// rows.
QSet<QString> stagedIds(Connection& db, CandidateStaging::Kind kind, qint64 serverId, qint64 generation)
{
    Statement select = db.prepare(QStringLiteral("SELECT id FROM %1 WHERE server_id = ? AND generation = ?")
                                      .arg(QLatin1String(tableName(kind))));
    select.bindInt64(1, serverId);
    select.bindInt64(2, generation);
    QSet<QString> ids;
    while (select.step() == StepResult::Row) {
        ids.insert(select.columnText(0));
    }
    return ids;
}

// The result tells two cases apart: an id that is missing from the hash is not staged, while an id
// with an empty value is staged without a song count.
QHash<QString, std::optional<qint64>> albumSongCounts(Connection& db, qint64 serverId, qint64 generation,
                                                      const QStringList& ids)
{
    QHash<QString, std::optional<qint64>> counts;
    Statement select = db.prepare(QStringLiteral(
        "SELECT id, song_count FROM library_sync_candidate_albums WHERE server_id = ?1 AND generation = ?2 AND id IN "
        "(SELECT value FROM json_each(?3))"));
    // 1200 ids take three rounds of 500, 500 and 200 with the same prepared statement, which is
    // reset before each new binding.
    for (qsizetype start = 0; start < ids.size(); start += 500) {
        select.reset();
        select.bindInt64(1, serverId);
        select.bindInt64(2, generation);
        select.bindText(3, rule_sql::jsonTextArray(ids.mid(start, 500)));
        while (select.step() == StepResult::Row) {
            counts.insert(select.columnText(0), select.columnIsNull(1) ? std::nullopt
                                                                       : std::optional<qint64>(select.columnInt64(1)));
        }
    }
    return counts;
}

qint64 countAlbums(Connection& db, qint64 serverId, qint64 generation, bool pendingOnly)
{
    Statement select = db.prepare(QStringLiteral("SELECT COUNT(id) FROM library_sync_candidate_albums WHERE server_id "
                                                 "= ? AND generation = ?%1")
                                      .arg(pendingOnly ? QStringLiteral(" AND songs_hydrated = 0") : QString()));
    select.bindInt64(1, serverId);
    select.bindInt64(2, generation);
    return select.step() == StepResult::Row ? select.columnInt64(0) : 0;
}

// Picks the next albums whose songs are to be fetched. If at least one preferred id is pending,
// only preferred ones are returned, and the result is not filled up to the limit: with a limit of
// 10 and three preferred ids, two of them pending, it holds two. Otherwise the pending albums come
// in id order. The order of preferredIds is not kept.
QStringList pendingAlbumIds(Connection& db, qint64 serverId, qint64 generation, const QStringList& preferredIds,
                            int limit)
{
    auto run = [&](Statement& select) {
        QStringList ids;
        while (select.step() == StepResult::Row) {
            ids.append(select.columnText(0));
        }
        return ids;
    };
    QStringList preferred = preferredIds;
    preferred.removeDuplicates();
    if (!preferred.isEmpty()) {
        Statement select = db.prepare(QStringLiteral(
            "SELECT id FROM library_sync_candidate_albums WHERE server_id = ?1 AND generation = ?2 AND songs_hydrated "
            "= 0 AND id IN (SELECT value FROM json_each(?3)) LIMIT ?4"));
        select.bindInt64(1, serverId);
        select.bindInt64(2, generation);
        select.bindText(3, rule_sql::jsonTextArray(preferred));
        select.bindInt64(4, limit);
        if (QStringList ids = run(select); !ids.isEmpty()) {
            return ids;
        }
    }
    Statement select = db.prepare(QStringLiteral(
        "SELECT id FROM library_sync_candidate_albums WHERE server_id = ?1 AND generation = ?2 AND songs_hydrated = 0 "
        "ORDER BY id ASC LIMIT ?3"));
    select.bindInt64(1, serverId);
    select.bindInt64(2, generation);
    select.bindInt64(3, limit);
    return run(select);
}

// Albums without a rank are missing from the result, so a lookup has to tell a missing entry from
// rank 0.
QHash<QString, qint64> recentlyAddedRanks(Connection& db, qint64 serverId, qint64 generation)
{
    Statement select = db.prepare(QStringLiteral(
        "SELECT id, recently_added_rank FROM library_sync_candidate_albums WHERE server_id = ? AND generation = ? AND "
        "recently_added_rank IS NOT NULL"));
    select.bindInt64(1, serverId);
    select.bindInt64(2, generation);
    QHash<QString, qint64> ranks;
    while (select.step() == StepResult::Row) {
        ranks.insert(select.columnText(0), select.columnInt64(1));
    }
    return ranks;
}

// Finds live stored songs that the generation does not contain, page by page in id order. A song
// counts if it is not provisional and has an album or artist, or if it is no outside song and
// waits for a rebuild. Songs of an album that is still pending are left out: their rows may simply
// not be staged yet, so their absence proves nothing. Results are therefore complete only once no
// album is pending.
QList<SongsTableData> storedSongsWithoutCandidates(Connection& db, qint64 serverId, qint64 generation,
                                                   const QString& afterId, int limit)
{
    // Server and generation belong in the ON clause. In the WHERE clause they would drop the rows
    // without a partner, which are the very ones wanted here.
    Statement select = db.prepare(QStringLiteral(
        "SELECT s.* FROM songs s "
        "LEFT JOIN library_sync_candidate_songs c ON c.server_id = ?1 AND c.generation = ?2 AND c.id = s.id "
        "WHERE c.id IS NULL "
        "AND s.id > ?3 "
        "AND s.server_deleted_at IS NULL "
        "AND ((s.is_provisional = 0 AND (s.album_id IS NOT NULL OR s.artist_id IS NOT NULL)) "
        "OR (s.is_external = 0 AND s.catalog_availability = 'pendingRebuild')) "
        "AND NOT EXISTS (SELECT 1 FROM library_sync_candidate_albums pending "
        "WHERE pending.server_id = ?1 AND pending.generation = ?2 AND pending.id = s.album_id "
        "AND pending.songs_hydrated = 0) "
        "ORDER BY s.id ASC LIMIT ?4"));
    select.bindInt64(1, serverId);
    select.bindInt64(2, generation);
    select.bindText(3, afterId);
    select.bindInt64(4, limit);
    return readRows<SongsTable>(select);
}

} // namespace candidate_rows

} // namespace tarlo
