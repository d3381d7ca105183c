#pragma once

#include <QString>
#include <QStringList>

namespace tarlo {

// Splits an artist text such as "A feat. B; C / D" into single names. A
// slash splits only with white space on both sides ("Rock/Pop" stays one).
QStringList splitArtistNames(const QString& text);

// Splits an album credit such as "X feat. Y & Z" or "A, B" into names. The
// words "feat.", "ft." and "with" split only as whole words, so "Daft Punk"
// and "Within Temptation" stay one artist each.
QStringList splitArtistCredit(const QString& text);

} // namespace tarlo
