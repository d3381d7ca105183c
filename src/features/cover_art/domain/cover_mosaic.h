#pragma once

#include <QStringList>

namespace tarlo {

// The covers of a playlist's mosaic (a server playlist's or a ListenBrainz
// one's): blank ids dropped, each id once, the first four.
QStringList playlistMosaicCovers(const QStringList& coverArtIds);

} // namespace tarlo
