#pragma once

#include <QUrl>

namespace tarlo {

// A web address that names a host: scheme exactly "http" or "https" and a
// non-empty host.
inline bool isHostedHttpUri(const QUrl& uri)
{
    const QString scheme = uri.scheme();
    return (scheme == u"http" || scheme == u"https") && !uri.host().isEmpty();
}

} // namespace tarlo
