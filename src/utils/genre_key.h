#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

// One key for the many ways a genre is written (Hip-Hop, hip hop, HipHop):
// lower-cased, without separators; "." and ".." give the empty key.
QString genreKeyOf(const QString& name);

// One trimmed name per non-empty key, the first written form winning, in the
// order the keys were first seen.
QStringList dedupeGenresByKey(const QList<std::optional<QString>>& names);

// The display names of the genres of many songs, most frequent first; each
// key shows its most frequent written form.
QStringList summarizeGenres(const QList<std::optional<QStringList>>& genreLists);

} // namespace tarlo
