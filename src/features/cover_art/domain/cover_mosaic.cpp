/*
 * Walks the ids in list order and stops at the fourth distinct one; a shorter result is not
 * padded.
 */
#include "features/cover_art/domain/cover_mosaic.h"

#include <QSet>

namespace tarlo {

QStringList playlistMosaicCovers(const QStringList& coverArtIds)
{
    QStringList covers;
    QSet<QString> seen;
    for (const QString& id : coverArtIds) {
        // Trimming serves the blank test only, so ids that differ in surrounding spaces count as
        // different.
        if (id.trimmed().isEmpty() || seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        covers.append(id);
        if (covers.size() == 4) {
            break;
        }
    }
    return covers;
}

} // namespace tarlo
