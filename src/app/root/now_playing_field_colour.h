#pragma once

#include "common_widgets/now_playing_backdrop.h"

namespace tarlo {

class CoverArtImageHub;
class HomeCells;

// The colour field of a cover as the now-playing backdrop reads it: the
// mean of the field's colours that have any alpha, opaque, or none; held
// at background priority while the backdrop shows that cover. Until the
// cell has a field, the shared field cache's entry for the cover stands in.
NowPlayingBackdropModel::WatchFieldColour nowPlayingFieldColourWatch(HomeCells& home);

// coverArtImageSourceProvider of a cover as the backdrop reads it: whether
// the cell is computing and the source it holds.
NowPlayingBackdropModel::WatchImageSource nowPlayingImageSourceWatch(CoverArtImageHub* hub);

} // namespace tarlo
