/*
 * Builds HTTP clients for outside services, fills in the usage reporter and category the caller
 * left out, and attaches a guard before handing each client over. The guard works on the shared
 * recorder by reference, so the recorder must outlive the clients. Reporter and update endpoints
 * are read at creation, so clients made earlier keep what they had.
 */
#include "features/integrations/data/external_http_client_factory.h"

namespace tarlo {

ExternalHttpClientFactory::ExternalHttpClientFactory(QNetworkAccessManager* network,
                                                     IntegrationGuardInterceptor::PolicyReader policy,
                                                     IntegrationCallRecorder& recorder, IntegrationHosts hosts)
    : network_(network)
    , policy_(std::move(policy))
    , recorder_(recorder)
    , hosts_(std::move(hosts))
{
}

// The switch has no default, so a compiler that warns about unhandled enumerators points out a new
// service. Services that break out of it count as otherApi.
NetworkUsageCategory usageCategoryOf(IntegrationService service)
{
    switch (service) {
    case IntegrationService::lrclib:
        return NetworkUsageCategory::lyrics;
    case IntegrationService::listenBrainz:
    case IntegrationService::lastFm:
        return NetworkUsageCategory::recommendations;
    case IntegrationService::updates:
        return NetworkUsageCategory::updates;
    case IntegrationService::serverLinkedArtwork:
        return NetworkUsageCategory::coverArt;
    case IntegrationService::deezer:
    case IntegrationService::autoEq:
    case IntegrationService::radioMetadata:
        break;
    }
    return NetworkUsageCategory::otherApi;
}

std::unique_ptr<ExternalHttpClient> ExternalHttpClientFactory::createExternalHttpClient(
    IntegrationService service, ExternalHttpOptions options) const
{
    if (!options.reportNetworkUsage) {
        options.reportNetworkUsage = usage_;
    }
    // The value otherApi is taken to mean "not said": a caller that sets it explicitly for lrclib
    // still ends up with lyrics.
    if (options.usageCategory == NetworkUsageCategory::otherApi) {
        options.usageCategory = usageCategoryOf(service);
    }
    auto client = std::make_unique<ExternalHttpClient>(network_, std::move(options));
    auto guard = std::make_unique<IntegrationGuardInterceptor>(service, policy_, recorder_, hosts_);
    if (endpoints_) {
        guard->setUpdateEndpoints(*endpoints_);
    }
    // The guard goes in before the client leaves this function, so no caller gets hold of one
    // without it.
    client->addInterceptor(std::move(guard));
    return client;
}

ExternalRequest userInitiatedOptions(ExternalRequest request)
{
    markUserInitiated(request);
    return request;
}

} // namespace tarlo
