#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

// The name lower-cased with every separator run removed (white space, "-",
// "_", the dashes U+2010..U+2015, U+2212, zero-width characters); "." and
// ".." give the empty key.
QString genreKeyOf(const QString& name);

// Trimmed names, empty keys dropped, the first name of each key kept in the
// order the keys first appear.
QStringList dedupeGenresByKey(const QList<std::optional<QString>>& names);

} // namespace tarlo
