/*
 * Keeps song_search_text in step with the songs table. The refresh finds songs whose row is
 * missing or stale, computes new rows from their title, artist and album, upserts them and then
 * removes rows of vanished songs, all in one transaction. The source text written here has to
 * equal what kSongSearchSourceSql yields for the same song, or the refresh would write that song
 * again on each run.
 */
#include "database/rules/song_search_text_rules.h"

#include "database/rules/rule_support.h"
#include "database/sqlite/connection.h"
#include "utils/search_text.h"
#include "utils/title_match_key.h"

namespace tarlo {

using rule_sql::kIndexRowsPerStatement;
using rule_sql::optionalText;
using rule_sql::writeInChunks;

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

void writeSongSearchEntries(Connection& connection, const QList<SongSearchTextTableData>& rows)
{
    // The 6 is the number of values bound per row and has to match the placeholders and the binds
    // from i to i + 5. An existing song_id is updated in place, which fires the update trigger
    // that lists the song in song_search_dirty.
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

int refreshSongSearchText(Connection& connection)
{
    JoinedTransaction transaction(connection);
    Statement stale = connection.prepare(
        QStringLiteral("SELECT songs.id, songs.title, songs.artist_name, songs.album_name FROM songs "
                       "LEFT JOIN song_search_text t ON t.song_id = songs.id "
                       "WHERE t.song_id IS NULL OR t.match_title IS NULL OR t.source <> (%1) ORDER BY songs.id")
            .arg(QLatin1String(kSongSearchSourceSql)));
    // The stale rows are gathered before the first write, so the select is not still reading
    // song_search_text while the upserts change it.
    QList<SongSearchTextTableData> rows;
    while (stale.step() == StepResult::Row) {
        rows.append(songSearchIndexEntry(stale.columnText(0), stale.columnText(1), optionalText(stale, 2),
                                         optionalText(stale, 3)));
    }
    writeSongSearchEntries(connection, rows);
    // The select above starts from songs and cannot see rows whose song is gone, so these need
    // their own delete. They are not part of the returned count.
    connection.execute(QLatin1String(kDeleteSongSearchOrphansSql));
    transaction.commit();
    return static_cast<int>(rows.size());
}

} // namespace tarlo
