#pragma once

#include "database/tables/album_artist_index_table.h"
#include "database/tables/song_genre_index_table.h"
#include "database/tables/song_search_text_table.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

// The three derived index tables keep in `source` a fingerprint of the
// inputs each row was computed from, ending in a format version digit; a row
// whose fingerprint differs from the one of the current inputs is stale.

// The current fingerprints in SQL, over a `songs` row (search text), an
// `albums` row named a, and a `songs` row named s (genres).
inline constexpr char kSongSearchSourceSql[] =
    "songs.title || char(31) || ifnull(songs.artist_name, '') || char(31) || ifnull(songs.album_name, '') || "
    "char(31) || '4'";
inline constexpr char kAlbumArtistIndexSourceSql[] =
    "ifnull(a.artist_id, '') || char(31) || ifnull(a.artist_name, '') || char(31) || a.artists || char(31) || '4'";
inline constexpr char kSongGenreIndexSourceSql[] = "s.genres || char(31) || '2'";

inline constexpr char kDeleteSongSearchOrphansSql[] =
    "DELETE FROM song_search_text WHERE song_id NOT IN (SELECT id FROM songs)";
inline constexpr char kDeleteAlbumArtistIndexOrphansSql[] =
    "DELETE FROM album_artist_index WHERE album_id NOT IN (SELECT id FROM albums)";
inline constexpr char kDeleteAllSongGenreIndexSql[] = "DELETE FROM song_genre_index";

// The song's search and match texts; an absent artist or album counts as the
// empty text. Never fails.
SongSearchTextTableData songSearchIndexEntry(const QString& songId, const QString& title,
                                             const std::optional<QString>& artistName,
                                             const std::optional<QString>& albumName);

// The album's artist keys ("i:" id or "n:" name key, each between two U+001F,
// the first seen once). Fails with RowReadException when artistsText is not
// the stored form of an artist list.
AlbumArtistIndexTableData albumArtistIndexEntry(const QString& albumId, const std::optional<QString>& artistId,
                                                const std::optional<QString>& artistName,
                                                const QString& artistsText);

// What readers search artist_keys for (SQL instr): the artist id, trimmed,
// and, when the artist's name has a title key, that key, each delimited.
QString albumArtistIdNeedle(const QString& artistId);
std::optional<QString> albumArtistNameNeedle(const QString& artistName);

QString songGenreIndexSource(const QString& genresText);
// One row per genre key of the stored genres text; none for NULL or "[]".
// Fails with RowReadException when the text is not a JSON list of texts.
QList<SongGenreIndexTableData> songGenreIndexEntries(const QString& songId, const std::optional<QString>& genresText);

// Multi-row upserts, in statements of at most kIndexRowsPerStatement rows.
inline constexpr int kIndexRowsPerStatement = 500;
void writeSongSearchEntries(Connection& connection, const QList<SongSearchTextTableData>& rows);
void writeAlbumArtistIndexEntries(Connection& connection, const QList<AlbumArtistIndexTableData>& rows);
void writeSongGenreIndexEntries(Connection& connection, const QList<SongGenreIndexTableData>& rows);

// Refreshes: stale or missing rows are computed again, rows of vanished (or,
// for genres, no longer eligible) songs and albums are deleted. Each runs in
// one transaction and returns the number of rows it wrote.
int refreshSongSearchText(Connection& connection);
int refreshAlbumArtistIndex(Connection& connection);
int refreshSongGenreIndex(Connection& connection);

} // namespace tarlo
