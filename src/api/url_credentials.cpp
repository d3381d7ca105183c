/*
 * Removes user-info first, then filters the parsed query pairs and rebuilds the query; a URL
 * without one returns early.
 */
#include "api/url_credentials.h"

#include "api/subsonic_auth.h"

namespace tarlo {

QUrl stripUrlCredentials(const QUrl& url)
{
    QUrl out = url.adjusted(QUrl::RemoveUserInfo);
    if (!url.hasQuery()) {
        return out;
    }
    QueryParams params = queryParamsOf(url);
    params.removeIf([](const auto& entry) { return isCredentialQueryKey(entry.first); });
    return withQuery(out, params);
}

} // namespace tarlo
