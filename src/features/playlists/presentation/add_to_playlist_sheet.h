#pragma once

#include "features/playlists/data/playlist_actions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

enum class PlaylistNoticeLevel { info, success, error };

struct PlaylistNotice {
    PlaylistNoticeLevel level = PlaylistNoticeLevel::info;
    QString text;
    bool operator==(const PlaylistNotice&) const = default;
};

// The one notice after an add: none as a result means the add failed.
PlaylistNotice addToPlaylistNotice(const std::optional<PlaylistAddResult>& result, const QString& playlistName);

// The playlists the sheet lists: those the viewer may edit, in the list's
// order.
QList<PlaylistsTableData> addToPlaylistChoices(const QList<PlaylistsTableData>& playlists,
                                               const std::optional<QString>& viewer);
// "On This Device · 3 songs" for a device playlist, else "3 songs".
QString addToPlaylistSubtitle(const PlaylistsTableData& playlist);

struct AddToPlaylistInputs {
    PlaylistActions* actions = nullptr;
    // The calling screen is still there.
    RequiredHook<bool()> mounted;
    RequiredHook<void(const PlaylistNotice&)> showNotice;
};

// A row was chosen (the sheet has closed): adds the songs and shows the
// outcome in the calling screen.
QCoro::Task<void> addToPlaylist(AddToPlaylistInputs inputs, PlaylistsTableData playlist, QStringList songIds);

} // namespace tarlo
