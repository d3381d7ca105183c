#pragma once

#include "features/playlists/data/playlist_actions.h"

#include <QStringList>

namespace tarlo {

inline constexpr char kPlaylistChangedWhileSavingLine[] = "Playlist changed while saving; the device copy was kept";

// The lines of the notice after a device playlist was saved on the server:
// none when every song made it and the device copy is gone. The page shows
// them joined by a line break as one info notice.
QStringList playlistMoveNoticeLines(const PlaylistMoveResult& result);

} // namespace tarlo
