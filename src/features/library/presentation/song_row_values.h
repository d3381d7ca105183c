#pragma once

#include "database/tables/songs_table.h"

#include <QVariantMap>

namespace tarlo {

// A song row as TrackListTile reads it: id, title, artist, album, track,
// duration, coverArt, coverArtRevision and isExternal.
QVariantMap songRowValues(const SongsTableData& song);

} // namespace tarlo
