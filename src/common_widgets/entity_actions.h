#pragma once

#include "database/tarlo_database.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

// The tag one cover flies under from a card or row into the album screen:
// "cover_art_<scope>_<id>", the id being the trimmed entity id, else the
// trimmed cover-art id, else "unknown".
QString coverArtHeroTag(const QString& scope, const std::optional<QString>& coverArtId,
                        const std::optional<QString>& entityId = std::nullopt);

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
