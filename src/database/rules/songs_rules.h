#pragma once

#include "database/tables/songs_table.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <compare>
#include <optional>

namespace tarlo {

class Connection;

// The two reads of the song identity that relink external copies of songs
// to catalogue songs. Plain reads, outside any transaction of their own;
// database errors reach the caller unchanged.

inline constexpr char kFindCatalogSongsByTitleKeysSql[] =
    "SELECT * FROM songs WHERE id IN (SELECT song_id FROM song_search_text WHERE match_title IN "
    "(SELECT value FROM json_each(?))) AND is_external = 0 AND is_provisional = 0 AND server_deleted_at IS NULL";
inline constexpr char kExternalProvisionalSongsSql[] =
    "SELECT * FROM songs WHERE id IN (SELECT value FROM json_each(?)) AND is_external = 1 AND is_provisional = 1";

// The distinct non-empty title keys of the titles, in first-seen order.
QStringList distinctTitleKeys(const QStringList& titles);

// Catalogue songs (not external, not provisional, not deleted on the server)
// whose search row carries one of the titles' keys. No query at all when no
// title has a key.
QList<SongsTableData> findCatalogSongsByTitles(Connection& connection, const QStringList& titles);
// The rows among the ids that are both external and provisional.
QList<SongsTableData> getExternalProvisionalSongs(Connection& connection, const QStringList& ids);

// The song record with a new like time (none when no longer liked); every
// other field, the genres list instance included, is kept.
SongsTableData songWithStarred(const SongsTableData& song, const std::optional<QDateTime>& starred);

// The extension a downloaded or cached song file is written under: one to
// ten ASCII letters or digits, in lower case; "bin" for anything else, so the
// name of a file on disk never takes a path part or a blank from a server's
// suffix or content type.
QString safeFileExtension(const std::optional<QString>& extension);

// The order of the desktop home screen's random songs: by disc (none counts
// as disc 1), by track (none counts as 1,048,576, after every numbered track
// of the disc), by lower-cased title, then by id.
std::strong_ordering compareDesktopRandomSongs(const SongsTableData& a, const SongsTableData& b);

} // namespace tarlo
