#pragma once

#include "database/tables/song_genre_index_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

inline constexpr char kSongGenreIndexSourceSql[] = "s.genres || char(31) || '2'";

inline constexpr char kDeleteAllSongGenreIndexSql[] = "DELETE FROM song_genre_index";

QString songGenreIndexSource(const QString& genresText);
// One row per genre key of the stored genres text; none for NULL or "[]".
// Fails with RowReadException when the text is not a JSON list of texts.
QList<SongGenreIndexTableData> songGenreIndexEntries(const QString& songId, const std::optional<QString>& genresText);

void writeSongGenreIndexEntries(Connection& connection, const QList<SongGenreIndexTableData>& rows);

int refreshSongGenreIndex(Connection& connection);

} // namespace tarlo
