/*
 * Computes the rows of the song search, album artist and song genre indexes from songs and albums
 * and stores them with multi-row upserts. Each refresh finds the source rows whose index entry is
 * absent or outdated, turns them into entries with the functions above it, and writes those
 * through writeInChunks. The fingerprint is built twice, in C++ for the stored row and in SQL for
 * the comparison, and both forms must give the same text, or every refresh would compute the same
 * rows again. The needle functions must likewise delimit keys exactly as albumArtistIndexEntry
 * does.
 */
#include "database/tables/derived_index_rows.h"

#include "database/sqlite/connection.h"
#include "database/tables/artist_ref_converter.h"
#include "database/tables/string_list_converter.h"
#include "utils/genre_key.h"
#include "utils/search_text.h"
#include "utils/title_match_key.h"

#include <QSet>

namespace tarlo {

namespace {

// The same character as char(31) in the fingerprint SQL; the two have to change together.
const QChar kUnitSeparator(0x1F);

std::optional<QString> optionalText(const Statement& row, int column)
{
    if (row.columnIsNull(column)) {
        return std::nullopt;
    }
    return row.columnText(column);
}

// Runs "prefix (?, ..), (?, ..) suffix" over the rows in bounded chunks.
template <typename Row, typename Bind>
void writeInChunks(Connection& connection, const QList<Row>& rows, const char* prefix, const char* group,
                   const char* suffix, int valuesPerRow, Bind&& bind)
{
    // 1200 rows go out as statements of 500, 500 and 200; an empty list prepares nothing. The
    // bound limits the number of parameters, at most 3000 for the six-column search rows. The
    // chunks are separate statements, so only a transaction opened by the caller makes them
    // succeed or fail together.
    for (qsizetype start = 0; start < rows.size(); start += kIndexRowsPerStatement) {
        const qsizetype count = std::min<qsizetype>(kIndexRowsPerStatement, rows.size() - start);
        QStringList groups;
        groups.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            groups.append(QLatin1String(group));
        }
        Statement statement = connection.prepare(QLatin1String(prefix) + groups.join(QStringLiteral(", "))
                                                 + QLatin1String(suffix));
        // SQL parameters count from 1, so with six values per row the second row starts at 7.
        // valuesPerRow has to equal the number of question marks in group and of binds in the
        // callback.
        int index = 1;
        for (qsizetype i = 0; i < count; ++i) {
            bind(statement, index, rows[start + i]);
            index += valuesPerRow;
        }
        statement.run();
    }
}

} // namespace

SongSearchTextTableData songSearchIndexEntry(const QString& songId, const QString& title,
                                             const std::optional<QString>& artistName,
                                             const std::optional<QString>& albumName)
{
    const QString artist = artistName.value_or(QString());
    const QString album = albumName.value_or(QString());
    return SongSearchTextTableData{
        .songId = songId,
        .source = songSearchSourceMarker(title, artistName, albumName),
        .searchText = songSearchText(title, artistName, albumName),
        .matchTitle = titleMatchKey(title),
        .matchArtist = titleMatchKey(artist),
        .matchAlbum = titleMatchKey(album),
    };
}

AlbumArtistIndexTableData albumArtistIndexEntry(const QString& albumId, const std::optional<QString>& artistId,
                                                const std::optional<QString>& artistName,
                                                const QString& artistsText)
{
    const QList<ArtistRef> artists = ArtistRefListConverter::fromSql(artistsText);
    QStringList keys;
    QSet<QString> seen;
    auto add = [&](const QString& key) {
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    };
    const QString mainId = artistId.value_or(QString()).trimmed();
    // The main artist gives one key: its id when there is one, otherwise its name key. Its name is
    // indexed besides the id only if the artists list names it as well.
    if (!mainId.isEmpty()) {
        add(QStringLiteral("i:") + mainId);
    } else if (const QString nameKey = titleMatchKey(artistName.value_or(QString())); !nameKey.isEmpty()) {
        add(QStringLiteral("n:") + nameKey);
    }
    // Listed artists give both keys where present. A main id 7 with a list entry of id 7 and a
    // name, for instance, yields i:7 once and then the name key, because add drops the repeated
    // id.
    for (const ArtistRef& ref : artists) {
        if (const QString id = ref.id.trimmed(); !id.isEmpty()) {
            add(QStringLiteral("i:") + id);
        }
        if (const QString nameKey = titleMatchKey(ref.name); !nameKey.isEmpty()) {
            add(QStringLiteral("n:") + nameKey);
        }
    }
    // Built from the untrimmed inputs, as kAlbumArtistIndexSourceSql does; trimming here would
    // leave an id with outer spaces stale after every refresh. The final 4 must match the digit in
    // that SQL, and raising both makes the stored rows stale.
    const QString source = artistId.value_or(QString()) + kUnitSeparator + artistName.value_or(QString())
        + kUnitSeparator + artistsText + kUnitSeparator + QLatin1Char('4');
    // The outer separators let the first and last key be found like the others, and keep i:1 from
    // matching inside i:12. Without keys the text is empty, with no lone separators.
    const QString joined = keys.isEmpty() ? QString() : kUnitSeparator + keys.join(kUnitSeparator) + kUnitSeparator;
    return AlbumArtistIndexTableData{.albumId = albumId, .source = source, .artistKeys = joined};
}

QString albumArtistIdNeedle(const QString& artistId)
{
    return kUnitSeparator + QStringLiteral("i:") + artistId.trimmed() + kUnitSeparator;
}

std::optional<QString> albumArtistNameNeedle(const QString& artistName)
{
    const QString key = titleMatchKey(artistName);
    // A name without a key is not indexed, so callers get no needle instead of one that cannot
    // match.
    if (key.isEmpty()) {
        return std::nullopt;
    }
    return kUnitSeparator + QStringLiteral("n:") + key + kUnitSeparator;
}

QString songGenreIndexSource(const QString& genresText)
{
    return genresText + kUnitSeparator + QLatin1Char('2');
}

QList<SongGenreIndexTableData> songGenreIndexEntries(const QString& songId, const std::optional<QString>& genresText)
{
    QList<SongGenreIndexTableData> rows;
    if (!genresText || *genresText == QLatin1String("[]")) {
        return rows;
    }
    QList<std::optional<QString>> names;
    for (const QString& name : StringListConverter::fromSql(*genresText)) {
        names.append(name);
    }
    const QString source = songGenreIndexSource(*genresText);
    // Names that share a key are reduced to one row, as song_id and genre_key identify a row. Each
    // row carries the fingerprint of the whole list, which lets the refresh judge it on its own.
    for (const QString& name : dedupeGenresByKey(names)) {
        rows.append(SongGenreIndexTableData{.songId = songId, .genreKey = genreKeyOf(name), .name = name, .source = source});
    }
    return rows;
}

void writeSongSearchEntries(Connection& connection, const QList<SongSearchTextTableData>& rows)
{
    writeInChunks(connection, rows,
                  "INSERT INTO song_search_text(song_id, source, search_text, match_title, match_artist, match_album) "
                  "VALUES ",
                  "(?, ?, ?, ?, ?, ?)",
                  " ON CONFLICT(song_id) DO UPDATE SET source = excluded.source, search_text = excluded.search_text, "
                  "match_title = excluded.match_title, match_artist = excluded.match_artist, "
                  "match_album = excluded.match_album",
                  6, [](Statement& s, int i, const SongSearchTextTableData& row) {
                      s.bindText(i, row.songId);
                      s.bindText(i + 1, row.source);
                      s.bindText(i + 2, row.searchText);
                      s.bindOptional(i + 3, row.matchTitle);
                      s.bindOptional(i + 4, row.matchArtist);
                      s.bindOptional(i + 5, row.matchAlbum);
                  });
}

void writeAlbumArtistIndexEntries(Connection& connection, const QList<AlbumArtistIndexTableData>& rows)
{
    writeInChunks(connection, rows, "INSERT INTO album_artist_index(album_id, source, artist_keys) VALUES ", "(?, ?, ?)",
                  " ON CONFLICT(album_id) DO UPDATE SET source = excluded.source, artist_keys = excluded.artist_keys",
                  3, [](Statement& s, int i, const AlbumArtistIndexTableData& row) {
                      s.bindText(i, row.albumId);
                      s.bindText(i + 1, row.source);
                      s.bindText(i + 2, row.artistKeys);
                  });
}

// The upsert replaces rows by genre key but removes none, so a genre that the song has lost stays
// until its row is deleted separately, as refreshSongGenreIndex does beforehand.
void writeSongGenreIndexEntries(Connection& connection, const QList<SongGenreIndexTableData>& rows)
{
    writeInChunks(connection, rows, "INSERT INTO song_genre_index(song_id, genre_key, name, source) VALUES ",
                  "(?, ?, ?, ?)",
                  " ON CONFLICT(song_id, genre_key) DO UPDATE SET name = excluded.name, source = excluded.source", 4,
                  [](Statement& s, int i, const SongGenreIndexTableData& row) {
                      s.bindText(i, row.songId);
                      s.bindText(i + 1, row.genreKey);
                      s.bindText(i + 2, row.name);
                      s.bindText(i + 3, row.source);
                  });
}

int refreshSongSearchText(Connection& connection)
{
    Transaction transaction(connection);
    // The left join leaves song_id NULL for a song without a row. A NULL match_title also counts
    // as stale, even where the fingerprint agrees.
    Statement stale = connection.prepare(
        QStringLiteral("SELECT songs.id, songs.title, songs.artist_name, songs.album_name FROM songs "
                       "LEFT JOIN song_search_text t ON t.song_id = songs.id "
                       "WHERE t.song_id IS NULL OR t.match_title IS NULL OR t.source <> (%1) ORDER BY songs.id")
            .arg(QLatin1String(kSongSearchSourceSql)));
    QList<SongSearchTextTableData> rows;
    // All stale rows are read before the first write, so the query is no longer walking
    // song_search_text when the upserts change it.
    while (stale.step() == StepResult::Row) {
        rows.append(songSearchIndexEntry(stale.columnText(0), stale.columnText(1), optionalText(stale, 2),
                                         optionalText(stale, 3)));
    }
    writeSongSearchEntries(connection, rows);
    connection.execute(QLatin1String(kDeleteSongSearchOrphansSql));
    transaction.commit();
    return static_cast<int>(rows.size());
}

int refreshAlbumArtistIndex(Connection& connection)
{
    Transaction transaction(connection);
    Statement stale = connection.prepare(
        QStringLiteral("SELECT a.id, a.artist_id, a.artist_name, a.artists FROM albums a "
                       "LEFT JOIN album_artist_index x ON x.album_id = a.id "
                       "WHERE x.album_id IS NULL OR x.source <> (%1) ORDER BY a.id")
            .arg(QLatin1String(kAlbumArtistIndexSourceSql)));
    QList<AlbumArtistIndexTableData> rows;
    while (stale.step() == StepResult::Row) {
        // A malformed artists text throws here, before anything has been written.
        rows.append(albumArtistIndexEntry(stale.columnText(0), optionalText(stale, 1), optionalText(stale, 2),
                                          stale.columnText(3)));
    }
    writeAlbumArtistIndexEntries(connection, rows);
    if (!rows.isEmpty()) {
        connection.execute(QLatin1String(kDeleteAlbumArtistIndexOrphansSql));
    }
    transaction.commit();
    return static_cast<int>(rows.size());
}

int refreshSongGenreIndex(Connection& connection)
{
    Transaction transaction(connection);
    // This has to come first: the query below looks only for songs without rows, so outdated ones
    // are found only once their old rows are gone. If a song goes from Rock and Pop to Jazz, both
    // rows carry the old fingerprint and are deleted, then Jazz is inserted.
    connection.execute(QStringLiteral(
                           "DELETE FROM song_genre_index WHERE NOT EXISTS (SELECT 1 FROM songs s "
                           "WHERE s.id = song_genre_index.song_id AND s.is_provisional = 0 AND s.is_external = 0 "
                           "AND s.genres IS NOT NULL AND song_genre_index.source = %1)")
                           .arg(QLatin1String(kSongGenreIndexSourceSql)));
    Statement missing = connection.prepare(
        QStringLiteral("SELECT s.id, s.genres FROM songs s WHERE s.is_provisional = 0 AND s.is_external = 0 "
                       "AND s.genres IS NOT NULL AND s.genres <> '[]' "
                       "AND NOT EXISTS (SELECT 1 FROM song_genre_index g WHERE g.song_id = s.id) ORDER BY s.id"));
    QList<SongGenreIndexTableData> rows;
    while (missing.step() == StepResult::Row) {
        rows.append(songGenreIndexEntries(missing.columnText(0), missing.columnText(1)));
    }
    writeSongGenreIndexEntries(connection, rows);
    transaction.commit();
    // Counts genre rows, not songs: one song with three distinct genres adds 3.
    return static_cast<int>(rows.size());
}

} // namespace tarlo
