#pragma once

#include "features/playlists/data/playlist_actions.h"
#include "features/playlists/presentation/add_to_playlist_sheet.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

// The delete confirmation's message for this playlist.
QString deletePlaylistMessage(const PlaylistsTableData& playlist);

struct PlaylistPageNotices {
    std::function<bool()> mounted;
    std::function<void(const PlaylistNotice&)> showNotice;
};

// Awaits the action; on failure logs "Playlist action failed: <error>" and
// shows the failure text while the page is there. Never throws.
QCoro::Task<bool> runPlaylistAction(PlaylistPageNotices notices, QCoro::Task<void> action, QString failureText);

// The edit dialog's Save: a blank name keeps the dialog open (false, and
// nothing runs); else a changed name is renamed first, and a chosen move
// runs only when the rename did not fail. True when the dialog closes.
QCoro::Task<bool> applyPlaylistEdit(PlaylistActions* actions, PlaylistPageNotices notices, PlaylistsTableData playlist,
                                    QString text, bool saveOnServer);

} // namespace tarlo
