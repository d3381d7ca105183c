#pragma once

#include "database/tables/album_artist_index_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

inline constexpr char kAlbumArtistIndexSourceSql[] =
    "ifnull(a.artist_id, '') || char(31) || ifnull(a.artist_name, '') || char(31) || a.artists || char(31) || '4'";

inline constexpr char kDeleteAlbumArtistIndexOrphansSql[] =
    "DELETE FROM album_artist_index WHERE album_id NOT IN (SELECT id FROM albums)";

// The album's artist keys ("i:" id or "n:" name key, each between two U+001F,
// the first seen once). Fails with RowReadException when artistsText is not
// the stored form of an artist list.
AlbumArtistIndexTableData albumArtistIndexEntry(const QString& albumId, const std::optional<QString>& artistId,
                                                const std::optional<QString>& artistName,
                                                const QString& artistsText);

// The fingerprint of the album's artist columns as stored.
QString albumArtistIndexSource(const std::optional<QString>& artistId, const std::optional<QString>& artistName,
                               const QString& artistsText);

// What readers search artist_keys for (SQL instr): the artist id, trimmed,
// and, when the artist's name has a title key, that key, each delimited.
QString albumArtistIdNeedle(const QString& artistId);
std::optional<QString> albumArtistNameNeedle(const QString& artistName);

void writeAlbumArtistIndexEntries(Connection& connection, const QList<AlbumArtistIndexTableData>& rows);

int refreshAlbumArtistIndex(Connection& connection);

} // namespace tarlo
