/*
 * Keeps the song_genre_index table in step with the genre texts of the songs table, one row for
 * each song and genre key. Each row carries a source text derived from the genres it was built
 * from, which shows when it is out of date. refreshSongGenreIndex deletes the stale rows, finds
 * songs left without rows, builds new ones with songGenreIndexEntries and stores them with
 * writeSongGenreIndexEntries.
 */
#include "database/rules/song_genre_index_rules.h"

#include "database/rules/rule_support.h"
#include "database/sqlite/connection.h"
#include "database/tables/string_list_converter.h"
#include "utils/genre_key.h"

#include <QSet>

namespace tarlo {

using rule_sql::kIndexRowsPerStatement;
using rule_sql::kUnitSeparator;
using rule_sql::writeInChunks;

// Must give the same text as kSongGenreIndexSourceSql; otherwise each refresh would delete and
// rebuild the whole index. Changing the suffix in both places makes all stored rows stale, so the
// next refresh rebuilds them.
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
    // One row for each key, as (song_id, genre_key) is the conflict target of the insert.
    for (const QString& name : dedupeGenresByKey(names)) {
        rows.append(SongGenreIndexTableData{.songId = songId, .genreKey = genreKeyOf(name), .name = name, .source = source});
    }
    return rows;
}

void writeSongGenreIndexEntries(Connection& connection, const QList<SongGenreIndexTableData>& rows)
{
    // The 4 is the number of values bound per row and must agree with the placeholders and the
    // binder.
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

int refreshSongGenreIndex(Connection& connection)
{
    JoinedTransaction transaction(connection);
    // Has to run first: the query below picks songs that have no index rows, so a song with stale
    // rows left would be passed over.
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
    // Written after the query has been read to its end, so the inserts do not change the table it
    // is still checking.
    writeSongGenreIndexEntries(connection, rows);
    transaction.commit();
    // Counts index rows, not songs: one song with three distinct genre keys adds 3.
    return static_cast<int>(rows.size());
}

} // namespace tarlo
