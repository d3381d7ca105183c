/*
 * Turns a move result into up to two independent lines: kept 8 of total 10 adds the count, after
 * any device-copy line.
 */
#include "features/playlists/domain/playlist_move_notice.h"

#include "common/app_localizations.h"

namespace tarlo {

QStringList playlistMoveNoticeLines(const PlaylistMoveResult& result)
{
    QStringList lines;
    if (result.deviceCopyKept) {
        lines.append(QLatin1String(kPlaylistChangedWhileSavingLine));
    }
    if (result.kept < result.total) {
        lines.append(appLocalizationsEn().savedOnServerCount(result.kept, result.total));
    }
    return lines;
}

} // namespace tarlo
