#pragma once

#include "api/external_http_client.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/integrations/data/integration_guard_interceptor.h"

#include <QPointer>

#include <memory>

namespace tarlo {

// Makes every outside-service HTTP client, each with the integration guard
// of its service first in its chain. There is no other way to get one that
// talks to an outside service.
class ExternalHttpClientFactory {
public:
    ExternalHttpClientFactory(QNetworkAccessManager* network, IntegrationGuardInterceptor::PolicyReader policy,
                              IntegrationCallRecorder& recorder, IntegrationHosts hosts = IntegrationHosts::defaults());

    std::unique_ptr<ExternalHttpClient> createExternalHttpClient(IntegrationService service,
                                                                 ExternalHttpOptions options = {}) const;

    IntegrationCallRecorder& recorder() const { return recorder_; }

private:
    QPointer<QNetworkAccessManager> network_;
    IntegrationGuardInterceptor::PolicyReader policy_;
    IntegrationCallRecorder& recorder_;
    IntegrationHosts hosts_;
};

// A copy of the request (a fresh one when none) marked as asked for by the
// user now.
ExternalRequest userInitiatedOptions(ExternalRequest request = {});

} // namespace tarlo
