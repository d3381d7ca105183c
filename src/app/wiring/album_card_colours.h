#pragma once

#include "common_widgets/album_card_hub.h"

#include <memory>

namespace tarlo {

class AppGraph;

// The album cards' cover colours: the graph's colour field cells, which
// decode cover files already on disk and never fetch, and its cover-colour
// worker for the caption tints.
std::shared_ptr<CoverColourSource> albumCardColourSource(AppGraph& graph);

// What the application's album cards take from the graph: the cover colours
// and the albums' download states.
AlbumCardHub::Services albumCardServices(AppGraph& graph);

} // namespace tarlo
