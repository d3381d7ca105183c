#pragma once

#include <QString>

namespace tarlo {

// The line under an artist's play actions while its queue is built:
// "Loading artist queue" until the album count is known, then
// "Loaded 3 of 12 albums" (English digits with thousands separators).
QString artistPlaybackProgressText(int loadedAlbums, int totalAlbums);

} // namespace tarlo
