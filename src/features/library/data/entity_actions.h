#pragma once

#include "database/tarlo_database.h"
#include "features/cover_art/data/cover_art_cache_key.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

// Stores the rating (0 to 5; 0 clears it) at once; the annotation
// dispatcher sends it later. Database failures reach the caller.
QCoro::Task<void> setSongRating(TarloDatabase& database, QString songId, int rating);

// Flips the album's like as shown in the menu: stored at once and queued
// for the server. An outside album's like is kept the same way, for the
// day a remap gives it a server id.
QCoro::Task<void> setAlbumLikeFromMenu(TarloDatabase& database, QString albumId, bool liked);

} // namespace tarlo
