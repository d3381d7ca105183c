#pragma once

#include "database/tables/playlists_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

// A playlist counts as the user's own when it is local, or when it is not
// read-only, its owner is absent or the user (any case), and it was not
// auto-imported.
bool isOwnPlaylist(const PlaylistsTableData& playlist, const QString& userName);

} // namespace tarlo
