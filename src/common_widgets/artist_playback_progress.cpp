/*
 * Builds the progress line from two counts, reading a total of zero as a count not yet known.
 */
#include "common_widgets/artist_playback_progress.h"

#include <QLocale>

namespace tarlo {

QString artistPlaybackProgressText(int loadedAlbums, int totalAlbums)
{
    if (totalAlbums == 0) {
        return QStringLiteral("Loading artist queue");
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Only the total picks the singular: 0 and 1 give "Loaded 0 of 1 album".
    const QString albums = totalAlbums == 1 ? QStringLiteral("1 album")
                                            : english.toString(totalAlbums) + QStringLiteral(" albums");
    return QStringLiteral("Loaded ") + english.toString(loadedAlbums) + QStringLiteral(" of ") + albums;
}

} // namespace tarlo
