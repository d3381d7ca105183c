/*
 * Decides edit rights by the first check that matches, and orders playlist names.
 */
#include "features/playlists/domain/playlist_ownership.h"

namespace tarlo {

bool isPlaylistEditableBy(const PlaylistsTableData& playlist, const std::optional<QString>& viewer)
{
    // Tested first, so a device playlist stays editable even with readOnly set or no viewer.
    if (playlist.isLocal) {
        return true;
    }
    if (playlist.readOnly == std::optional<bool>(true)) {
        return false;
    }
    if (!playlist.owner) {
        return true;
    }
    if (!viewer) {
        return false;
    }
    return playlist.owner->toLower() == viewer->toLower();
}

int comparePlaylistsByName(const PlaylistsTableData& a, const PlaylistsTableData& b)
{
    return QString::compare(a.name.toLower(), b.name.toLower(), Qt::CaseSensitive);
}

} // namespace tarlo
