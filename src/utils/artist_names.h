#pragma once

#include <QString>
#include <QStringList>

namespace tarlo {

// Splits an artist text such as "A feat. B; C / D" into single names. A
// slash splits only with white space on both sides ("Rock/Pop" stays one).
QStringList splitArtistNames(const QString& text);

} // namespace tarlo
