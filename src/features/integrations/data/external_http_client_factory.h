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

    // The network usage meter every client made from now on reports to,
    // unless its options bring a reporter of their own.
    void setNetworkUsageReporter(NetworkUsageReporter reporter) { usage_ = std::move(reporter); }
    // The update addresses the "updates" client's guard keeps to.
    void setUpdateEndpoints(UpdateEndpoints endpoints) { endpoints_ = std::move(endpoints); }

private:
    QPointer<QNetworkAccessManager> network_;
    IntegrationGuardInterceptor::PolicyReader policy_;
    IntegrationCallRecorder& recorder_;
    IntegrationHosts hosts_;
    NetworkUsageReporter usage_;
    std::optional<UpdateEndpoints> endpoints_;
};

// What a service's traffic counts as when its client does not say.
NetworkUsageCategory usageCategoryOf(IntegrationService service);

// A copy of the request (a fresh one when none) marked as asked for by the
// user now.
ExternalRequest userInitiatedOptions(ExternalRequest request = {});

} // namespace tarlo
