#pragma once

#include "api/external_http_client.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace tarlo {

// The update service's requests on its outside-service client: one hop of
// the manifest walk at a time, redirects handed back to the caller.
class UpdateManifestClient {
public:
    explicit UpdateManifestClient(ExternalHttpClient& client);

    // One GET, 10 s to send and 10 s to receive, redirects not followed;
    // 2xx and the redirect statuses come back, anything else fails. A check
    // the user started carries "tarlo.userInitiated" for the guard.
    QCoro::Task<ExternalResponse> fetchManifestOnce(QUrl url, bool userInitiated);

    // The request fetchManifestOnce sends.
    static ExternalRequest manifestRequest(const QUrl& url, bool userInitiated);

private:
    ExternalHttpClient& client_;
};

} // namespace tarlo
