#pragma once

#include "database/tarlo_database.h"
#include "features/cover_art/data/cover_art_cache_key.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class RemoteCatalogItemException : public std::runtime_error {
public:
    RemoteCatalogItemException()
        : std::runtime_error("not available for remote items")
    {
    }
};

// Stores the rating (0 to 5; 0 clears it) at once; the annotation
// dispatcher sends it later. Database failures reach the caller.
QCoro::Task<void> setSongRating(TarloDatabase& database, QString songId, int rating);

// Flips the album's like as shown in the menu. A remote album ("ext-",
// "remote-", "pl-deezer-": the server cannot like it) is refused
// with RemoteCatalogItemException before anything is written.
QCoro::Task<void> setAlbumLikeFromMenu(TarloDatabase& database, QString albumId, bool liked);

} // namespace tarlo
