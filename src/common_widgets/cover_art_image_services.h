#pragma once

#include "common_widgets/cover_art_image_provider.h"

#include <memory>

namespace tarlo {

class AppGraph;

// The cover views' hub over the graph: the signed-in client, the cover-art
// cache, the permanent artwork store, the artwork shapes, and the
// integration policy for outside artwork. Its signals follow the cells.
std::unique_ptr<CoverArtImageHub> makeCoverArtImageHub(AppGraph& graph);

} // namespace tarlo
