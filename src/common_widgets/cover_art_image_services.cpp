#include "common_widgets/cover_art_image_services.h"

#include "features/downloads/data/permanent_artwork_store.h"
#include "features/integrations/domain/integration_policy.h"
#include "providers/app_graph.h"
#include "providers/appearance_cells.h"
#include "providers/cover_art_cells.h"
#include "providers/integration_cells.h"

namespace tarlo {

std::unique_ptr<CoverArtImageHub> makeCoverArtImageHub(AppGraph& graph)
{
    AppGraph* owner = &graph;
    CoverArtImageServices services;
    services.client = [owner] { return owner->isDisposed() ? nullptr : owner->subsonicApi(); };
    services.cache = [owner]() -> CoverArtCache* {
        if (owner->isDisposed()) {
            return nullptr;
        }
        CoverArtCache& cache = owner->coverArt().coverArtCacheManager();
        return cache.isClosed() ? nullptr : &cache;
    };
    services.permanentFileNow = [owner](const QString& id) {
        return owner->coverArt().permanentArtworkStore().cachedFileSync(id);
    };
    services.permanentFile = [owner](QString id) { return owner->coverArt().permanentArtworkStore().fileFor(id); };
    services.artworkShape = [owner](ArtworkShapeRole role) { return owner->appearance().artworkShape(role).value(); };
    services.evictOnce = [owner](const QString& key, const QString& file) {
        CoverArtCells& cells = owner->coverArt();
        return cells.coverArtRecovery().evictOnce(key, cells.coverArtCacheManager(), file);
    };
    services.allowsUrl = [owner](const QUrl& url, std::optional<IntegrationFeature> feature) {
        return owner->integrations().policy().value().allowsUrl(url, owner->serverHosts().value(), feature);
    };
    services.recordIfBlocked = [owner](const QUrl& url, bool allowed) {
        const ArtworkCallRecorder recorder(
            [owner](const QUrl& address) {
                return !integrationFeatureForUrl(address, owner->serverHosts().value()).has_value();
            },
            [owner]() -> IntegrationCallRecorder* { return &owner->integrations().callRecorder(); });
        recorder.recordIfBlocked(url, allowed);
    };
    auto hub = std::make_unique<CoverArtImageHub>(std::move(services));
    CoverArtImageHub* target = hub.get();
    QObject::connect(&graph.subsonicApiCell(), &StateCell::changed, target, &CoverArtImageHub::sessionChanged);
    QObject::connect(&graph.integrations().policy(), &StateCell::changed, target,
                     &CoverArtImageHub::integrationPolicyChanged);
    QObject::connect(&graph.serverHosts(), &StateCell::changed, target, &CoverArtImageHub::integrationPolicyChanged);
    for (ArtworkShapeRole role : {ArtworkShapeRole::cover, ArtworkShapeRole::nowPlaying, ArtworkShapeRole::artist}) {
        QObject::connect(&graph.appearance().artworkShape(role), &StateCell::changed, target,
                         &CoverArtImageHub::artworkShapeChanged);
    }
    return hub;
}

} // namespace tarlo
