#pragma once

#include "utils/value_hash.h"

#include <QString>

#include <cstddef>

namespace tarlo {

// One artist credited on an album: the server's id and the display name.
// Shared by the server's album records and the stored album-artist lists.
struct ArtistRef {
    QString id;
    QString name;

    bool operator==(const ArtistRef&) const = default;
    std::size_t hash() const { return combinedHash(id, name); }
};

} // namespace tarlo
