#pragma once

#include "database/tables/playlists_table.h"

#include <QString>

#include <optional>

namespace tarlo {

// Whether the signed-in user (by name, none when signed out) may change the
// playlist: a device playlist always, a read-only one never, one without a
// recorded owner always, else the owner equal to the viewer ignoring case.
bool isPlaylistEditableBy(const PlaylistsTableData& playlist, const std::optional<QString>& viewer);

// Names compared lower-cased, by character codes.
int comparePlaylistsByName(const PlaylistsTableData& a, const PlaylistsTableData& b);

} // namespace tarlo
