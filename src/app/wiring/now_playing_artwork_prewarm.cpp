/*
 * Warms the blurred now-playing artwork and resolves the tint read from a cover or a station's
 * art. A tint starts from an artwork key, which the accent cache turns into a seed colour, and the
 * seed becomes the primary colour of a light or dark scheme. The tint warm-up runs such a resolver
 * through the shared tint memory. While a cover loads, an interest at background priority is held
 * and then released.
 */
#include "app/wiring/now_playing_artwork_prewarm.h"

#include "common_widgets/now_playing_artwork_image.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/integrations/domain/integration_policy.h"
#include "providers/app_graph.h"
#include "providers/cover_art_cells.h"
#include "providers/integration_cells.h"
#include "theme/color_scheme.h"
#include "theme/dynamic_accent_color_cache.h"

namespace tarlo {

QCoro::Task<void> prewarmNowPlayingArtwork(AppGraph* graph, NowPlayingArtworkPrewarm request)
{
    // Taken before the first suspension: the graph is only read here.
    std::optional<CoverArtLoadInterest> interest;
    // Without a cache key, or with a null or disposed graph, the artwork is still warmed, only
    // with no interest held.
    if (request.cacheKey && graph && !graph->isDisposed()) {
        interest.emplace(graph->coverArt().coverArtLoadCoordinator().registerInterest(
            *request.cacheKey, CoverArtLoadPriority::background));
    }
    co_await NowPlayingArtworkImage::prewarm(request.key, request.image);
    if (interest) {
        interest->release();
    }
}

namespace {

QCoro::Task<std::optional<QColor>> resolveNowPlayingTint(AppGraph* graph,
                                                         std::shared_ptr<DynamicAccentColorCache> seeds,
                                                         QString coverArtId, QString artUrl, bool dark)
{
    // A cover id wins over an art address when both are given. A disposed graph costs the cover
    // path only its interest, but ends the station path, which needs the graph's hosts and policy.
    QString key;
    std::optional<CoverArtLoadInterest> interest;
    if (!coverArtId.isEmpty()) {
        // The cover at 768 (decoded within the seed's bound), its load held
        // at background priority so covers on screen go first.
        key = artworkSourceKey(coverArtId, kNowPlayingTintSize);
        if (!graph->isDisposed()) {
            interest.emplace(graph->coverArt().coverArtLoadCoordinator().registerInterest(
                coverArtImageCacheKey(coverArtId, kNowPlayingTintSize), CoverArtLoadPriority::background));
        }
    } else {
        if (graph->isDisposed()) {
            co_return std::nullopt;
        }
        const QSet<QString> hosts = graph->serverHosts().value();
        const IntegrationPolicy policy = graph->integrations().policy().value();
        auto allowed = [&](const QUrl& url) {
            return policy.allowsUrl(url, hosts, IntegrationFeature::radioNowPlaying);
        };
        // A station's art: http(s) with a host, on a host the policy allows.
        if (!isLoadableNowPlayingArtUrl(artUrl, allowed)) {
            co_return std::nullopt;
        }
        key = QStringLiteral("url:") + artUrl;
    }
    std::optional<Argb> seed;
    try {
        seed = co_await seeds->seedFor(key);
    } catch (...) {
        // A failed seed counts as no tint, and the release below still runs after it.
        seed.reset();
    }
    if (interest) {
        interest->release();
    }
    if (!seed) {
        co_return std::nullopt;
    }
    // fromRgba keeps the alpha: 0xFF336699 would give red 51, green 102 and blue 153 at alpha 255.
    co_return QColor::fromRgba(schemeFromSeed(*seed, dark, SchemeVariant::tonalSpot).primary);
}

} // namespace

NowPlayingBackdropModel::ResolveTint nowPlayingTintResolver(AppGraph* graph,
                                                            std::shared_ptr<DynamicAccentColorCache> seeds)
{
    // The graph is held as a plain pointer and must be valid at each call; the seed cache is
    // shared.
    return [graph, seeds](QString coverArtId, QString artUrl, bool dark) {
        return resolveNowPlayingTint(graph, seeds, std::move(coverArtId), std::move(artUrl), dark);
    };
}

QCoro::Task<void> prewarmNowPlayingTint(NowPlayingBackdropModel::ResolveTint resolve, QString artUrl,
                                        QString coverArtId, bool dark)
{
    const std::optional<QString> key = nowPlayingTintKey(artUrl, dark, coverArtId);
    if (!key || !resolve) {
        co_return;
    }
    // The resolver takes the cover id before the art address, the reverse of this function's
    // parameters.
    const NowPlayingTintMemory::Resolve warm = [resolve, artUrl, coverArtId, dark]() {
        return resolve(coverArtId, artUrl, dark);
    };
    co_await NowPlayingTintMemory::shared().prewarm(*key, warm);
}

} // namespace tarlo
