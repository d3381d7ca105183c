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

std::unique_ptr<ExternalHttpClient> ExternalHttpClientFactory::createExternalHttpClient(
    IntegrationService service, ExternalHttpOptions options) const
{
    auto client = std::make_unique<ExternalHttpClient>(network_, std::move(options));
    client->addInterceptor(std::make_unique<IntegrationGuardInterceptor>(service, policy_, recorder_, hosts_));
    return client;
}

ExternalRequest userInitiatedOptions(ExternalRequest request)
{
    markUserInitiated(request);
    return request;
}

} // namespace tarlo
