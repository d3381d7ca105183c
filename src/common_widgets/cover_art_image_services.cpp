/*
 * Builds the cover hub with its change signals wired to state cells, and supplies functions that
 * load artwork bytes or look up an image source. A key starting with "image:" is resolved through
 * the hub's tickets; other keys name a cover or an outside address and go through the services.
 * Both routes end in one size-limited file read, with the cover-art cache fetching network images
 * to disk first. Functions built on the hub hold it weakly and answer none once it is gone.
 */
#include "common_widgets/cover_art_image_services.h"

#include "common/state_cell.h"
#include "common_widgets/cover_art_image_source_cells.h"
#include "common_widgets/external_artwork_image_controller.h"
#include "features/cover_art/domain/cover_art_image_rules.h"
#include "features/integrations/domain/integration_policy.h"
#include "providers/cover_art_cells.h"
#include "theme/dynamic_accent_color_cache.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace tarlo {

// The cells are connected signal to signal, so the hub only relays their changes. The policy and
// the server hosts feed one signal, and the three shapes feed another. Qt drops the connections
// when either end is destroyed.
std::unique_ptr<CoverArtImageHub> makeCoverArtImageHub(CoverArtImageHubDeps deps)
{
    auto hub = std::make_unique<CoverArtImageHub>(std::move(deps.services));
    CoverArtImageHub* target = hub.get();
    QObject::connect(&deps.session, &StateCell::changed, target, &CoverArtImageHub::sessionChanged);
    QObject::connect(&deps.integrationPolicy, &StateCell::changed, target, &CoverArtImageHub::integrationPolicyChanged);
    QObject::connect(&deps.serverHosts, &StateCell::changed, target, &CoverArtImageHub::integrationPolicyChanged);
    for (StateCell* shape : {&deps.coverShape, &deps.nowPlayingShape, &deps.artistShape}) {
        QObject::connect(shape, &StateCell::changed, target, &CoverArtImageHub::artworkShapeChanged);
    }
    return hub;
}

namespace {

// Gives none for an empty path, a missing or empty file, something that is not a file, and a file
// above the limit; one exactly at the limit is read.
std::optional<QByteArray> readSeedBytes(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() <= 0 || info.size() > kArtworkSeedMaxBytes) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The cap applies again here, so a file that grew after the size check still cannot return
    // more than the limit.
    return file.read(kArtworkSeedMaxBytes);
}

QCoro::Task<std::optional<QByteArray>> loadArtworkBytes(CoverArtImageServices services, QString key)
{
    // May be null at this point: a permanent file is read without the cache, so only the network
    // branches test for it.
    CoverArtCache* cache = services.cache();
    if (const std::optional<CoverArtKey> cover = coverArtKeyOf(key)) {
        const std::optional<QString> permanent = services.permanentFileNow(cover->id);
        const std::shared_ptr<SubsonicApiClient> client = services.client();
        const CoverArtImageSource source = coverArtImageSource(client.get(), cover->id, cover->size, permanent);
        if (source.kind == CoverArtImageSourceKind::permanentFile) {
            co_return readSeedBytes(source.filePath);
        }
        if (source.kind != CoverArtImageSourceKind::network || !cache) {
            co_return std::nullopt;
        }
        // Nothing is caught here, so an exception from the fetch reaches whoever awaits the load.
        co_return readSeedBytes(co_await cache->getFile(source.url.toString(), source.cacheKey));
    }
    if (!key.startsWith(QLatin1String("url:"))) {
        co_return std::nullopt;
    }
    const QUrl url(key.mid(4));
    // The policy is asked only about web addresses with a host. The outcome is recorded either
    // way, before a refusal returns.
    const bool allowed = isWebUrlWithHost(url) && services.allowsUrl(url, IntegrationFeature::radioNowPlaying);
    services.recordIfBlocked(url, allowed);
    if (!allowed || !cache) {
        co_return std::nullopt;
    }
    const CoverArtImageRequest request =
        ExternalArtworkImageController::requestFor(url, IntegrationFeature::radioNowPlaying);
    co_return readSeedBytes(co_await cache->getFile(request.url.toString(), request.cacheKey, request.headers));
}

// One check of the hub is enough, since its members are used only before the first suspension.
QCoro::Task<std::optional<QByteArray>> loadImageSourceBytes(QPointer<CoverArtImageHub> hub, QString key)
{
    if (!hub) {
        co_return std::nullopt;
    }
    if (!key.startsWith(QLatin1String("image:"))) {
        co_return co_await loadArtworkBytes(hub->services(), std::move(key));
    }
    const std::optional<CoverArtImageRequest> request = hub->requestOf(QUrl(key));
    if (!request) {
        co_return std::nullopt;
    }
    if (request->kind == CoverArtImageRequest::Kind::file) {
        co_return readSeedBytes(request->path);
    }
    CoverArtCache* cache = hub->services().cache();
    if (!cache) {
        co_return std::nullopt;
    }
    co_return readSeedBytes(co_await cache->getFile(request->url.toString(), request->cacheKey, request->headers));
}

} // namespace

// A missing revision counts as 0, so both spellings look up the same source.
CoverArtImageSourceLookup coverArtImageSourceProvider(CoverArtImageHub* hub)
{
    QPointer<CoverArtImageHub> owner(hub);
    return [owner](QString coverArtId, int size, std::optional<qint64> revision) {
        return lookUpCoverArtImageSource(owner, std::move(coverArtId), size, revision.value_or(0));
    };
}

ArtworkBytesLoad imageSourceBytesLoad(CoverArtImageHub* hub)
{
    QPointer<CoverArtImageHub> owner(hub);
    return [owner](QString key) { return loadImageSourceBytes(owner, std::move(key)); };
}

ArtworkBytesLoad artworkBytesLoad(CoverArtImageServices services)
{
    // The lambda is not a coroutine itself. It passes the services by value, so a load under way
    // keeps its own copy even if this function object is destroyed.
    return [services = std::move(services)](QString key) { return loadArtworkBytes(services, std::move(key)); };
}

} // namespace tarlo
