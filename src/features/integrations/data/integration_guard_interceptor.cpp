/*
 * Checks the requests of one service against the current policy and tells the recorder how each
 * admitted call ended. onRequest either throws or stamps a start time into the request's extras,
 * which onResponse and onError read back to get the duration; onRedirect repeats the address check
 * for update traffic. Refusals travel as an ExternalHttpException with the real reason nested
 * inside, and that inner error is how later steps tell them from network failures.
 */
#include "features/integrations/data/integration_guard_interceptor.h"

#include "api/deezer_api_exception.h"
#include "features/integrations/domain/update_source.h"
#include "features/integrations/domain/update_endpoints.h"

#include <QDateTime>

#include <chrono>

namespace tarlo {

namespace {

QString blockedText(IntegrationService service)
{
    return integrationServiceDisplayName(service) + QStringLiteral(" is turned off");
}

} // namespace

IntegrationBlockedException::IntegrationBlockedException(IntegrationService service)
    : std::runtime_error(blockedText(service).toStdString())
    , service_(service)
{
}

QString IntegrationBlockedException::toString() const
{
    return QStringLiteral("IntegrationBlockedException: ") + blockedText(service_);
}

// Gives nullopt when the inner error is of another type, so a caller can tell a service that is
// turned off from a call that failed.
std::optional<IntegrationBlockedException> blockedErrorOf(const ExternalHttpException& error)
{
    return innerErrorAs<IntegrationBlockedException>(error);
}

OutsideUpdateHostsError::OutsideUpdateHostsError()
    : std::logic_error("Update request is outside the update hosts")
{
}

namespace {

// The nested OutsideUpdateHostsError is what onError looks for; without it this refusal would be
// recorded as a failed call.
ExternalHttpException outsideUpdateHosts(const QByteArray& method, const QUrl& url)
{
    return ExternalHttpException(ExternalHttpException::Kind::unknown,
                                 QStringLiteral("Update request is outside the update hosts"), method, url,
                                 std::nullopt, std::make_exception_ptr(OutsideUpdateHostsError()));
}

} // namespace

void markUserInitiated(ExternalRequest& request)
{
    request.extras.insert(kUserInitiatedExtra, true);
}

// The comparison uses the fully encoded text. The manifest address must match exactly, so with a
// query appended it passes only if one of the other tests accepts it.
bool isAllowedUpdateUrl(const QUrl& url, const UpdateEndpoints& endpoints)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    return isWithinUpdatePrefix(text, endpoints.updateHostPrefix) ||
           isWithinUpdatePrefix(text, endpoints.releaseDownloadPrefix) || text == endpoints.latestManifestUrl ||
           isReleaseAssetHostUrl(url, endpoints);
}

// Builds the endpoints from the configured host names, always with https, and then applies the
// same test as the overload above.
bool isAllowedUpdateUrl(const QUrl& url, const IntegrationHosts& hosts)
{
    UpdateEndpoints endpoints;
    endpoints.updateHostPrefix = QStringLiteral("https://") + hosts.updateDownloadHost + QStringLiteral("/tarlo/");
    endpoints.releaseDownloadPrefix =
        QStringLiteral("https://") + hosts.codeWebHost + QStringLiteral("/Quillmarsh/Tarlo/releases/download/");
    endpoints.latestManifestUrl = QStringLiteral("https://") + hosts.codeWebHost +
                                  QStringLiteral("/Quillmarsh/Tarlo/releases/latest/download/manifest.json");
    endpoints.releaseAssetHosts = hosts.codeReleaseAssetHosts;
    return isAllowedUpdateUrl(url, endpoints);
}

// Endpoints set explicitly replace those derived from the hosts; the two sets are not merged.
bool IntegrationGuardInterceptor::allowsUpdateUrl(const QUrl& url) const
{
    return endpoints_ ? isAllowedUpdateUrl(url, *endpoints_) : isAllowedUpdateUrl(url, hosts_);
}

IntegrationGuardInterceptor::IntegrationGuardInterceptor(IntegrationService service, PolicyReader policy,
                                                         IntegrationCallRecorder& recorder, IntegrationHosts hosts,
                                                         MicrosClock clock)
    : service_(service)
    , policy_(std::move(policy))
    , recorder_(recorder)
    , hosts_(std::move(hosts))
    , clock_(clock ? std::move(clock) : MicrosClock([] {
        // Wall-clock time in microseconds. It can jump back when the system time is set, which
        // elapsed() turns into 0.
        return qint64(std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count());
    }))
{
}

void IntegrationGuardInterceptor::onRequest(ExternalRequest& request)
{
    // The policy is read anew for each request, so a changed setting applies to the next call
    // without rebuilding the client. Without a reader the closed policy is used.
    const IntegrationPolicy policy = policy_ ? policy_() : IntegrationPolicy::closed();
    // A call the user asked for needs only the master switch, so it passes even when the service's
    // group is off. With master off it is refused like the rest.
    const bool allowed = request.isUserInitiated() ? policy.master : policy.isGroupAllowed(service_);
    if (!allowed) {
        // Recorded before the throw, because onError skips blocked errors and nothing else would
        // note the refusal.
        recorder_.recordCall(std::chrono::microseconds(0), QString::fromLatin1(request.method),
                             IntegrationCallOutcome::blocked, service_, request.url);
        throw ExternalHttpException(ExternalHttpException::Kind::unknown, blockedText(service_), request.method,
                                    request.url, std::nullopt,
                                    std::make_exception_ptr(IntegrationBlockedException(service_)));
    }
    // Tested after the policy, so an update request that is turned off is reported as blocked,
    // whatever its address.
    if (service_ == IntegrationService::updates && !allowsUpdateUrl(request.url)) {
        throw outsideUpdateHosts(request.method, request.url);
    }
    // Stamped last, so only admitted requests carry a start time. The value must stay a qint64,
    // since elapsed() accepts no other type.
    request.extras.insert(kCallStartedAtExtra, clock_());
}

// A start of 5000000 and a clock of 5250000 give 250000 microseconds, recorded as 250 ms. A
// request without a stamp gives 0 and not the whole time since the epoch.
std::chrono::microseconds IntegrationGuardInterceptor::elapsed(const ExternalRequest& request) const
{
    const QVariant started = request.extras.value(kCallStartedAtExtra);
    if (started.typeId() != QMetaType::LongLong) {
        return std::chrono::microseconds(0);
    }
    return std::chrono::microseconds(std::max<qint64>(0, clock_() - started.toLongLong()));
}

void IntegrationGuardInterceptor::onResponse(const ExternalRequest& request, const ExternalResponse& response)
{
    IntegrationCallOutcome outcome = IntegrationCallOutcome::ok;
    // A Deezer response can carry an error in its body whatever its status, so a 200 may be
    // recorded as serviceError. The no-data code is an ordinary empty answer and stays ok.
    if (service_ == IntegrationService::deezer) {
        const auto error = DeezerApiException::fromBody(response.body);
        if (error && error->code() != DeezerApiException::kNoDataCode) {
            outcome = IntegrationCallOutcome::serviceError;
        }
    }
    recorder_.recordCall(elapsed(request), QString::fromLatin1(request.method), outcome, service_, request.url,
                         response.statusCode);
}

void IntegrationGuardInterceptor::onError(const ExternalRequest& request, const ExternalHttpException& error)
{
    // Both were refused by the guard: a blocked call is already recorded,
    // and a call off the update hosts is never recorded.
    if (blockedErrorOf(error) || innerErrorAs<OutsideUpdateHostsError>(error)) {
        return;
    }
    recorder_.recordCall(elapsed(request), QString::fromLatin1(request.method), IntegrationCallOutcome::error,
                         service_, request.url, error.statusCode());
}

// Either throws or returns true, so hops of services other than updates always pass.
bool IntegrationGuardInterceptor::onRedirect(const ExternalRequest& request, int statusCode, const QUrl& to)
{
    (void)statusCode;
    // The first address alone proves nothing: every hop of update traffic is
    // kept on the update hosts. A hop is part of its call, which is recorded
    // once when it ends.
    if (service_ == IntegrationService::updates && !allowsUpdateUrl(to)) {
        // The error names the refused hop, not the address first asked for, together with the
        // method of the original request.
        throw outsideUpdateHosts(request.method, to);
    }
    return true;
}

} // namespace tarlo
