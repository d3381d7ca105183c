#pragma once

#include "database/tables/song_search_text_table.h"

#include <QDateTime>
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

inline constexpr char kDeleteSongSearchOrphansSql[] =
    "DELETE FROM song_search_text WHERE song_id NOT IN (SELECT id FROM songs)";

// The song's search and match texts; an absent artist or album counts as the
// empty text. Never fails.
SongSearchTextTableData songSearchIndexEntry(const QString& songId, const QString& title,
                                             const std::optional<QString>& artistName,
                                             const std::optional<QString>& albumName);

// Multi-row upserts, in statements of at most rule_sql::kIndexRowsPerStatement rows.
void writeSongSearchEntries(Connection& connection, const QList<SongSearchTextTableData>& rows);

// Refreshes: stale or missing rows are computed again, rows of vanished (or,
// for genres, no longer eligible) songs and albums are deleted. Each runs in
// one transaction and returns the number of rows it wrote.
int refreshSongSearchText(Connection& connection);

} // namespace tarlo
