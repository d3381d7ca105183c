#pragma once

#include "features/integrations/domain/integration_feature.h"
#include "features/integrations/domain/integration_hosts.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tarlo {

// Where the releases of each update source live. Pure functions of the
// channel, the source and the build's hosts.

// "https://<maker host>/tarlo/"
QString makerUpdateBase(const IntegrationHosts& hosts = IntegrationHosts::defaults());
// "https://<code host>/Quillmarsh/Tarlo/releases/download/"
QString releaseDownloadBase(const IntegrationHosts& hosts = IntegrationHosts::defaults());
// The download base of a source.
QString updateDownloadBase(UpdateSource source, const IntegrationHosts& hosts = IntegrationHosts::defaults());

// The manifest of the effective source of the normalised channel; the
// channel is one percent-encoded path segment.
QUrl updateManifestUrl(const std::optional<QString>& channel, UpdateSource source,
                       const IntegrationHosts& hosts = IntegrationHosts::defaults());

// ".", "..", or a segment holding "/" or "\".
bool isUnsafePathSegment(const QString& decodedSegment);
// An https address below `prefix` in text and in normal form (see
// isTrustedUpdateUrl); never fails.
bool isUrlWithinPrefix(const QString& url, const QString& prefix);
// Within the source's download base, without a query, ending in a file name
// that starts with a letter or digit.
bool isAllowedUpdateAssetUrl(const QString& url, UpdateSource source,
                             const IntegrationHosts& hosts = IntegrationHosts::defaults());

// Whether an HTTP status is handed back as an answer: 2xx, and the redirect
// statuses the caller follows itself. Everything else is an error.
bool updateResponseStatus(std::optional<int> status);

} // namespace tarlo
