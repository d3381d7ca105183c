/*
 * Decides ownership by tests in a fixed order: being local settles it first, so a local playlist
 * counts as own even when marked read-only.
 */
#include "database/rules/playlists_rules.h"

namespace tarlo {

bool isOwnPlaylist(const PlaylistsTableData& playlist, const QString& userName)
{
    if (playlist.isLocal) {
        return true;
    }
    if (playlist.readOnly.value_or(false)) {
        return false;
    }
    if (playlist.owner && playlist.owner->compare(userName, Qt::CaseInsensitive) != 0) {
        return false;
    }
    return !(playlist.comment && playlist.comment->startsWith(QStringLiteral("Auto-imported from '")));
}

} // namespace tarlo
