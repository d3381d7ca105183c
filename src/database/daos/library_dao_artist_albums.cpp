/*
 * Keeps the album_artist_index table in step with the albums and uses it to find the albums an
 * artist appears on. A refresh reads stale albums in batches, builds their keys and writes them
 * back; lookups then search those keys and add albums known only through the artist's songs.
 * Because lookups see just what the index holds, the refresh has to finish before the read that
 * depends on it. On top of this sit the album buckets of an artist and the ordered song list for
 * playback.
 */
#include "database/daos/library_dao.h"

#include "common/app_logger.h"
#include "database/daos/library_dao_indexes.h"
#include "database/daos/library_dao_internal.h"
#include "database/rules/album_artist_index_rules.h"
#include "database/rules/rule_support.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_types.h"
#include "utils/title_match_key.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace tarlo {

using namespace library_dao_detail;

namespace {

// Serves both as the LIMIT of a stale read and as the mark of a full batch: a shorter one ends the
// refresh loop.
constexpr int kAlbumArtistBatch = 1000;
// A full batch of 1000 entries is written in four calls of 300, 300, 300 and 100 rows.
constexpr int kAlbumArtistRowsPerStatement = 300;
// Up to this many entries are cheaper to build in place than to hand over.
constexpr int kAlbumArtistInlineLimit = 64;

// NULL album ids are dropped in the SQL because loadArtistAlbumBuckets reads the column without a
// null check.
constexpr char kArtistSongAlbumIdsSql[] =
    "SELECT DISTINCT album_id FROM songs WHERE artist_id = ? AND (is_provisional = 0 OR is_external = 1) "
    "AND server_deleted_at IS NULL AND album_id IS NOT NULL";

// The condition is pasted in as SQL, so pass only fixed text and bind the values through its
// placeholders. It is joined by AND, so a condition containing OR needs its own parentheses.
QString playableSongsWhere(const char* condition)
{
    return QStringLiteral("SELECT * FROM songs WHERE %1 AND (is_provisional = 0 OR is_external = 1) AND %2")
        .arg(QLatin1String(condition), QLatin1String(kAvailableSongFilter));
}

// Year (none or below 1 last), lower-cased name, id.
void sortInPlaybackOrder(QList<AlbumsTableData>& albums)
{
    // Stands in for a missing year and is larger than real years, so such albums sort last. Years
    // 1999, none, 1987 and 0 come out as 1987, 1999, and then the two without a usable year,
    // ordered by name.
    constexpr qint64 kNoYear = std::numeric_limits<qint32>::max();
    const auto yearOf = [](const AlbumsTableData& album) {
        return album.year && *album.year >= 1 ? *album.year : kNoYear;
    };
    std::stable_sort(albums.begin(), albums.end(), [&yearOf](const AlbumsTableData& a, const AlbumsTableData& b) {
        if (yearOf(a) != yearOf(b)) {
            return yearOf(a) < yearOf(b);
        }
        const QString nameA = a.name.toLower();
        const QString nameB = b.name.toLower();
        if (nameA != nameB) {
            return nameA < nameB;
        }
        // Equal years and names fall back to the id, so the order does not depend on how the rows
        // were read.
        return a.id < b.id;
    });
}

// Plain copies of the album columns the index is built from, so the build needs no connection and
// can run on a worker.
struct AlbumArtistInput {
    QString id;
    std::optional<QString> artistId;
    std::optional<QString> artistName;
    // The stored text, not yet parsed. It has to stay unchanged, because it also goes into the
    // entry's source, which later decides whether the row is stale.
    QString artists;
};

struct BuiltAlbumArtistEntries {
    // Holds one entry for each input album, in input order, including the malformed ones.
    QList<AlbumArtistIndexTableData> entries;
    // Albums whose artists text could not be read; indexed without it.
    QList<std::pair<QString, QString>> malformed;
};

// Works on its input alone, with no database or shared state, which lets the refresh call it in
// place or on a worker. Only RowReadException is handled per album; another exception ends the
// whole build.
BuiltAlbumArtistEntries buildAlbumArtistEntries(const QList<AlbumArtistInput>& inputs)
{
    BuiltAlbumArtistEntries built;
    built.entries.reserve(inputs.size());
    for (const AlbumArtistInput& album : inputs) {
        try {
            built.entries.append(albumArtistIndexEntry(album.id, album.artistId, album.artistName, album.artists));
        } catch (const RowReadException& error) {
            // Keys from the album's own artist only; the source stays the
            // stored one, so the row is current until the text changes.
            AlbumArtistIndexTableData entry =
                albumArtistIndexEntry(album.id, album.artistId, album.artistName, QStringLiteral("[]"));
            entry.source = albumArtistIndexSource(album.artistId, album.artistName, album.artists);
            built.entries.append(entry);
            built.malformed.append({album.id, QString::fromUtf8(error.what())});
        }
    }
    return built;
}

// Keeps NULL apart from empty text by testing for it before the column is read.
std::optional<QString> optionalColumn(const Statement& row, int column)
{
    if (row.columnIsNull(column)) {
        return std::nullopt;
    }
    return row.columnText(column);
}

// The albums the index finds for the artist, then those of the artist's
// songs it did not find; visible albums only.
QList<AlbumsTableData> artistAlbumsOn(Connection& connection, const QString& artistId,
                                      const std::optional<QString>& artistName, const QStringList& songAlbumIds)
{
    // The id and the name are searched separately, so an album that lists the artist only by name
    // is still found.
    const QString idNeedle = albumArtistIdNeedle(artistId);
    const QString nameKey = titleMatchKey(artistName.value_or(QString()));
    // The separators on both sides force a match on a whole key. Without the closing one, a search
    // for the key "air" would also hit "airborne".
    const QString nameNeedle = rule_sql::kUnitSeparator + QStringLiteral("n:") + nameKey + rule_sql::kUnitSeparator;
    // instr gives a position from 1, or 0 when nothing is found, and unlike LIKE it has no
    // wildcards to escape. The test for an empty name key keeps an artist without a name from
    // matching on the name part. The inner join means an album with no index row cannot be found
    // here, only through the song album ids.
    QList<AlbumsTableData> found =
        dao::allRows<AlbumsTable>(connection,
                 QStringLiteral("SELECT a.* FROM albums a JOIN album_artist_index x ON x.album_id = a.id "
                                "WHERE (a.is_provisional = 0 OR a.is_external = 1) "
                                "AND (instr(x.artist_keys, ?) > 0 OR (? <> '' AND instr(x.artist_keys, ?) > 0))"),
                 {idNeedle, nameKey, nameNeedle});
    QSet<QString> foundIds;
    for (const AlbumsTableData& album : found) {
        foundIds.insert(album.id);
    }
    // Leaving out the albums already found keeps each album in the result once.
    QStringList missing;
    for (const QString& id : distinctIds(songAlbumIds)) {
        if (!id.isEmpty() && !foundIds.contains(id)) {
            missing.append(id);
        }
    }
    // Each slice is bound as one JSON array, so the SQL has a single placeholder however many ids
    // it holds. Neither query has an ORDER BY, so a caller that needs an order must sort.
    for (const QStringList& slice : slices(missing)) {
        found.append(dao::allRows<AlbumsTable>(connection,
                              QStringLiteral("SELECT * FROM albums WHERE id IN (SELECT value FROM json_each(?)) "
                                             "AND (is_provisional = 0 OR is_external = 1)"),
                              {jsonIdList(slice)}));
    }
    return found;
}

} // namespace

QCoro::Task<int> LibraryDao::refreshAlbumArtistIndex()
{
    // The coroutine takes its dao as a parameter and captures nothing. Parameters are copied into
    // the coroutine frame, while captures live in the lambda object and could be gone when the
    // coroutine resumes.
    auto body = [](LibraryDao dao) -> QCoro::Task<int> { co_return co_await dao.refreshAlbumArtistIndexRows(); };
    auto onError = [](std::exception_ptr error) {
        AppLogger::warning(refreshFailureText(QStringLiteral("Album artist index refresh failed "), error));
    };
    co_return co_await runIndexRefresh(&DerivedIndexState::albumArtistRefresh, body, onError);
}

// Repeats read, build and write until no stale album is left, and returns the number of entries
// written. Reads and writes are separate jobs, so an album may change in between; its entry then
// carries the old source and shows up as stale in a later read.
QCoro::Task<int> LibraryDao::refreshAlbumArtistIndexRows()
{
    std::shared_ptr<DerivedIndexState> state = sharedIndexState();
    // The LEFT JOIN gives a NULL source for an album with no index row. IS NOT treats NULL as an
    // ordinary value, so that album counts as stale; with <> the comparison would be NULL and the
    // album would be skipped.
    const QString staleSql = QStringLiteral("SELECT a.id AS id, a.artist_id AS artist_id, a.artist_name AS artist_name, "
                                            "a.artists AS artists FROM albums a "
                                            "LEFT JOIN album_artist_index x ON x.album_id = a.id "
                                            "WHERE x.source IS NOT (%1) LIMIT ?")
                                 .arg(QLatin1String(kAlbumArtistIndexSourceSql));
    int count = 0;
    QSet<QString> written;
    while (true) {
        auto readStaleAlbums = [staleSql](Connection& connection) {
            Statement select = connection.prepare(staleSql);
            select.bindInt64(1, kAlbumArtistBatch);
            QList<AlbumArtistInput> rows;
            while (select.step() == StepResult::Row) {
                rows.append(AlbumArtistInput{select.columnText(0), optionalColumn(select, 1),
                                             optionalColumn(select, 2), select.columnText(3)});
            }
            return rows;
        };
        const QList<AlbumArtistInput> batch = co_await runRead(readStaleAlbums);
        if (batch.isEmpty()) {
            break;
        }
        // If a whole batch consists of albums already written in this run, writing does not make
        // them current, and the loop would read the same rows forever. One new album in the batch
        // is enough to go on.
        const bool noProgress = std::all_of(batch.begin(), batch.end(),
                                            [&](const AlbumArtistInput& album) { return written.contains(album.id); });
        if (noProgress) {
            AppLogger::warning(QStringLiteral("Album artist index refresh made no progress on %1 albums; stopping.")
                                   .arg(batch.size()));
            break;
        }
        BuiltAlbumArtistEntries built;
        // A batch of 64 is built right here, one of 65 goes to a worker.
        if (batch.size() <= kAlbumArtistInlineLimit) {
            built = buildAlbumArtistEntries(batch);
        } else {
            auto buildEntries = [batch] { return buildAlbumArtistEntries(batch); };
            built = co_await onWorker(buildEntries);
        }
        // The set in the shared state outlives this run, so an album is reported once and not at
        // each refresh. The "album:" prefix marks what kind of row the id belongs to.
        for (const auto& [albumId, reason] : built.malformed) {
            if (!state->reportedMalformedRows.contains(QStringLiteral("album:") + albumId)) {
                state->reportedMalformedRows.insert(QStringLiteral("album:") + albumId);
                AppLogger::warning(QStringLiteral("Album artist index read album %1 without its artist list: %2")
                                       .arg(albumId, reason));
            }
        }
        // All slices go through one write job. The last one may be short, since mid stops at the
        // end of the list.
        auto writeEntries = [entries = built.entries](Connection& connection) {
            for (qsizetype start = 0; start < entries.size(); start += kAlbumArtistRowsPerStatement) {
                writeAlbumArtistIndexEntries(connection, entries.mid(start, kAlbumArtistRowsPerStatement));
            }
        };
        co_await runWrite(writeEntries);
        for (const AlbumArtistIndexTableData& entry : built.entries) {
            written.insert(entry.albumId);
        }
        count += int(batch.size());
        // A short batch means nothing more was waiting, which saves one read: batches of 1000,
        // 1000 and 240 end here with a count of 2240. With exactly 2000 stale albums, a third read
        // comes back empty and ends the loop above.
        if (batch.size() < kAlbumArtistBatch) {
            break;
        }
    }
    // A run that found nothing stale skips this, so it does no write at all.
    if (count > 0) {
        auto deleteOrphans = [](Connection& connection) {
            connection.execute(QLatin1String(kDeleteAlbumArtistIndexOrphansSql));
        };
        co_await runWrite(deleteOrphans);
    }
    co_return count;
}

QCoro::Task<QList<AlbumsTableData>> LibraryDao::getArtistAlbums(QString artistId, std::optional<QString> artistName,
                                                                QStringList songAlbumIds, bool refreshIndex)
{
    // Awaited before the read, so the lookup sees the refreshed keys. With false the index is used
    // as it stands.
    if (refreshIndex) {
        co_await refreshAlbumArtistIndex();
    }
    auto read = [artistId, artistName, songAlbumIds](Connection& connection) {
        return artistAlbumsOn(connection, artistId, artistName, songAlbumIds);
    };
    co_return co_await runRead(std::move(read));
}

// An album is absent from the result if it has no songs left on the server or none with a creation
// time, so callers must expect missing keys.
QCoro::Task<QHash<QString, QDateTime>> LibraryDao::getNewestSongAddedAtByAlbum(QStringList albumIds)
{
    auto readNewestAdded = [albumIds](Connection& connection) {
        QHash<QString, QDateTime> newest;
        for (const QStringList& slice : slices(albumIds)) {
            Statement select = connection.prepare(
                QStringLiteral("SELECT album_id, MAX(created_at) FROM songs "
                               "WHERE album_id IN (SELECT value FROM json_each(?)) AND server_deleted_at IS NULL "
                               "GROUP BY album_id"));
            select.bindText(1, jsonIdList(slice));
            while (select.step() == StepResult::Row) {
                // MAX skips NULLs and is itself NULL only when the album has no creation time at
                // all; such an album gets no entry.
                if (!select.columnIsNull(0) && !select.columnIsNull(1)) {
                    newest.insert(select.columnText(0), dateTimeFromSeconds(select.columnInt64(1)));
                }
            }
        }
        return newest;
    };
    co_return co_await runRead(readNewestAdded);
}

// Collects the album ids of the artist's songs, finds the albums, gets the newest song dates and
// then splits the result. These are separate reads, so a write can fall between them;
// loadArtistPlaybackSnapshot uses one read where that matters.
QCoro::Task<ArtistAlbumBuckets> LibraryDao::loadArtistAlbumBuckets(QString artistId, std::optional<QString> artistName)
{
    auto read = [artistId](Connection& connection) {
        Statement select = connection.prepare(QLatin1String(kArtistSongAlbumIdsSql));
        select.bindText(1, artistId);
        QStringList ids;
        while (select.step() == StepResult::Row) {
            ids.append(select.columnText(0));
        }
        return dao::trimmedDistinctIds(ids);
    };
    const QStringList songAlbumIds = co_await runRead(std::move(read));
    const QList<AlbumsTableData> albums = co_await getArtistAlbums(artistId, artistName, songAlbumIds);
    QStringList albumIds;
    albumIds.reserve(albums.size());
    for (const AlbumsTableData& album : albums) {
        albumIds.append(album.id);
    }
    const QHash<QString, QDateTime> songAddedAt = co_await getNewestSongAddedAtByAlbum(albumIds);
    co_return splitArtistAlbums(albums, artistId, artistName, QSet<QString>(songAlbumIds.begin(), songAlbumIds.end()),
                                songAddedAt);
}

QCoro::Task<ArtistPlaybackSnapshot> LibraryDao::loadArtistPlaybackSnapshot(QString artistId)
{
    // A failed refresh is logged by the wrapper; the index is read as it is.
    co_await refreshAlbumArtistIndex();
    // One read, so the albums and the songs come from the same state.
    auto read = [artistId](Connection& connection) {
        ArtistPlaybackSnapshot snapshot;
        // An unknown artist does not stop the load: the name stays empty and albums are still
        // looked up by id.
        snapshot.artist = artistById(connection, artistId);
        const QList<SongsTableData> artistSongs =
            dao::allRows<SongsTable>(connection, playableSongsWhere("artist_id = ?"), {artistId});
        QStringList songAlbumIds;
        for (const SongsTableData& song : artistSongs) {
            if (song.albumId) {
                songAlbumIds.append(*song.albumId);
            }
        }
        songAlbumIds = distinctIds(songAlbumIds);
        const std::optional<QString> artistName =
            snapshot.artist ? std::optional(snapshot.artist->name) : std::nullopt;
        const ArtistAlbumBuckets buckets =
            splitArtistAlbums(artistAlbumsOn(connection, artistId, artistName, songAlbumIds), artistId, artistName,
                              QSet<QString>(songAlbumIds.begin(), songAlbumIds.end()));
        // Own albums and those the artist is featured on are merged before sorting, so a featured
        // album from 1990 comes ahead of an own album from 1995.
        snapshot.albums = buckets.albums + buckets.featuredIn;
        sortInPlaybackOrder(snapshot.albums);

        QStringList albumIds;
        for (const AlbumsTableData& album : snapshot.albums) {
            albumIds.append(album.id);
        }
        QHash<QString, QList<SongsTableData>> songsByAlbum;
        // Selects by album and not by artist, so tracks by other artists on these albums are
        // played too.
        const QString albumSongsSql = playableSongsWhere("album_id IN (SELECT value FROM json_each(?))");
        for (const QStringList& slice : slices(albumIds)) {
            for (SongsTableData& song : dao::allRows<SongsTable>(connection, albumSongsSql, {jsonIdList(slice)})) {
                // The album id is present here, since a NULL album_id never satisfies the IN
                // condition.
                songsByAlbum[*song.albumId].append(std::move(song));
            }
        }
        // Ids already added, so a song enters the list once, at its first position.
        QSet<QString> seen;
        const auto add = [&snapshot, &seen](const SongsTableData& song) {
            if (!seen.contains(song.id)) {
                seen.insert(song.id);
                snapshot.songs.append(song);
            }
        };
        for (const QString& albumId : albumIds) {
            // An album without playable songs gets an empty list from operator[] and adds nothing.
            QList<SongsTableData>& songs = songsByAlbum[albumId];
            sortInDiscOrder(songs);
            std::for_each(songs.begin(), songs.end(), add);
        }
        // The artist's songs on albums not played above, by title.
        const QSet<QString> played(albumIds.begin(), albumIds.end());
        // With albums A and B played, an artist's song on album C or on no album lands here and
        // follows the last track of the albums.
        QList<SongsTableData> extra;
        for (const SongsTableData& song : artistSongs) {
            if (!song.albumId || !played.contains(*song.albumId)) {
                extra.append(song);
            }
        }
        std::stable_sort(extra.begin(), extra.end(), [](const SongsTableData& a, const SongsTableData& b) {
            const QString titleA = a.title.toLower();
            const QString titleB = b.title.toLower();
            return titleA != titleB ? titleA < titleB : a.id < b.id;
        });
        std::for_each(extra.begin(), extra.end(), add);
        return snapshot;
    };
    co_return co_await runRead(std::move(read));
}

} // namespace tarlo
