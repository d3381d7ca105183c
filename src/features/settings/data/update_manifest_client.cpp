/*
 * Builds a size-limited GET for the signed update manifest and sends it through the shared client,
 * handing a redirect back unfollowed so the caller can vet each target.
 */
#include "features/settings/data/update_manifest_client.h"

#include "features/settings/data/update_addresses.h"

namespace tarlo {

namespace {
// A manifest is a small signed envelope.
constexpr qint64 kMaxManifestBytes = 1024 * 1024;
} // namespace

UpdateManifestClient::UpdateManifestClient(ExternalHttpClient& client)
    : client_(client)
{
}

ExternalRequest UpdateManifestClient::manifestRequest(const QUrl& url, bool userInitiated)
{
    ExternalRequest request;
    request.url = url;
    request.followRedirects = false;
    // With followRedirects off, a redirect status has to count as accepted, or the caller would
    // never get the response whose location header it must read.
    request.acceptStatus = [](int status) { return updateResponseStatus(status); };
    request.maxBodyBytes = kMaxManifestBytes;
    request.sendTimeout = std::chrono::seconds(10);
    request.receiveTimeout = std::chrono::seconds(10);
    request.setHeader("Accept", "application/json");
    if (userInitiated) {
        request.extras.insert(kUserInitiatedExtra, true);
    }
    return request;
}

QCoro::Task<ExternalResponse> UpdateManifestClient::fetchManifestOnce(QUrl url, bool userInitiated)
{
    // The client is held by reference and must outlive the request.
    ExternalRequest request = manifestRequest(url, userInitiated);
    co_return co_await client_.send(std::move(request));
}

} // namespace tarlo
