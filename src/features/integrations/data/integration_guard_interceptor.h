#pragma once

#include "api/external_http_client.h"
#include "common/error_description.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/integrations/domain/integration_hosts.h"
#include "features/integrations/domain/integration_policy.h"
#include "features/integrations/domain/update_endpoints.h"

#include <functional>
#include <stdexcept>

namespace tarlo {

// A request the integration guard refused: "<displayName> is turned off".
class IntegrationBlockedException : public std::runtime_error, public NamedError {
public:
    explicit IntegrationBlockedException(IntegrationService service);
    IntegrationService service() const { return service_; }
    const char* typeName() const override { return "IntegrationBlockedException"; }
    // "IntegrationBlockedException: <displayName> is turned off"
    QString toString() const;

private:
    IntegrationService service_;
};

// The inner error of a failed outside request, when the guard refused it.
std::optional<IntegrationBlockedException> blockedErrorOf(const ExternalHttpException& error);

// An update request (or a redirect hop of one) that left the update hosts:
// "Update request is outside the update hosts".
class OutsideUpdateHostsError : public std::logic_error, public NamedError {
public:
    OutsideUpdateHostsError();
    const char* typeName() const override { return "StateError"; }
};

// Marks a request as one the user asked for now: only the master switch applies.
void markUserInitiated(ExternalRequest& request);

// An update address inside the update hosts.
bool isAllowedUpdateUrl(const QUrl& url, const IntegrationHosts& hosts = IntegrationHosts::defaults());
// The same for the build's (or a test's) update addresses.
bool isAllowedUpdateUrl(const QUrl& url, const UpdateEndpoints& endpoints);

// First in the chain of every outside-service client: refuses what the
// policy forbids, keeps update traffic on the update hosts (redirect hops
// included), stamps the start time and records how each call ended, once
// per call whatever hops it took.
class IntegrationGuardInterceptor : public ExternalHttpInterceptor {
public:
    using PolicyReader = std::function<IntegrationPolicy()>;
    using MicrosClock = std::function<qint64()>; // microseconds since 1970

    IntegrationGuardInterceptor(IntegrationService service, PolicyReader policy, IntegrationCallRecorder& recorder,
                                IntegrationHosts hosts = IntegrationHosts::defaults(), MicrosClock clock = {});

    void onRequest(ExternalRequest& request) override;
    void onResponse(const ExternalRequest& request, const ExternalResponse& response) override;
    void onError(const ExternalRequest& request, const ExternalHttpException& error) override;
    bool onRedirect(const ExternalRequest& request, int statusCode, const QUrl& to) override;

    // Update traffic is kept on these addresses instead of the hosts'.
    void setUpdateEndpoints(UpdateEndpoints endpoints) { endpoints_ = std::move(endpoints); }

private:
    bool allowsUpdateUrl(const QUrl& url) const;

    std::chrono::microseconds elapsed(const ExternalRequest& request) const;

    IntegrationService service_;
    PolicyReader policy_;
    IntegrationCallRecorder& recorder_;
    IntegrationHosts hosts_;
    std::optional<UpdateEndpoints> endpoints_;
    MicrosClock clock_;
};

} // namespace tarlo
