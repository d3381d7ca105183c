/*
 * Renders the now-playing artwork ahead of use, and for that time registers a background interest
 * in the cover's load. Without a cache key or a live graph the render still runs, just with no
 * interest held.
 */
#include "app/root/now_playing_artwork_prewarm.h"

#include "common_widgets/now_playing_artwork_image.h"
#include "providers/app_graph.h"
#include "providers/cover_art_cells.h"

namespace tarlo {

QCoro::Task<void> prewarmNowPlayingArtwork(AppGraph* graph, NowPlayingArtworkPrewarm request)
{
    // Taken before the first suspension: the graph is only read here.
    std::optional<CoverArtLoadInterest> interest;
    if (request.cacheKey && graph && !graph->isDisposed()) {
        interest.emplace(
            graph->coverArt().coverArtLoadCoordinator().registerInterest(*request.cacheKey, CoverArtLoadPriority::background));
    }
    co_await NowPlayingArtworkImage::prewarm(request.key, request.image);
    if (interest) {
        interest->release();
    }
}

} // namespace tarlo
