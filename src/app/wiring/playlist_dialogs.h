#pragma once

#include "features/library/domain/entity_menu_ports.h"
#include "database/tables/playlists_table.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class AppGraph;

// showAddToPlaylistSheet and showCreatePlaylistDialog over the screen that
// asks (an item in a window of the app's QML): the dialogs show in its
// window and their notices in its notice scope while it is there.
class PlaylistDialogs : public AddToPlaylistPort {
public:
    explicit PlaylistDialogs(AppGraph& graph)
        : graph_(graph)
    {
    }

    // Completes when the sheet has closed and what it started has ended.
    QCoro::Task<void> showAddToPlaylistSheet(QObject* caller, QStringList songIds) override;
    // The new playlist's id; none when cancelled or failed.
    QCoro::Task<std::optional<QString>> showCreatePlaylistDialog(QObject* caller, QStringList songIds = {});
    // "Edit Playlist", then the rename and the chosen move; completes when
    // they have ended.
    QCoro::Task<void> showEditPlaylistDialog(QObject* caller, PlaylistsTableData playlist);
    // The download quality step over the screen, then these songs of the
    // playlist queued, with the count as a notice.
    QCoro::Task<void> downloadPlaylist(QObject* caller, QString playlistId, QStringList songIds);
    // "Delete Playlist?", then the deletion.
    QCoro::Task<void> confirmDeletePlaylist(QObject* caller, PlaylistsTableData playlist);

private:
    AppGraph& graph_;
};

} // namespace tarlo
