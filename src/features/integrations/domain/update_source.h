#pragma once

#include "features/integrations/domain/integration_feature.h"
#include "features/integrations/domain/integration_hosts.h"

#include <QString>

#include <optional>

namespace tarlo {

inline const QString kStableUpdateChannel = QStringLiteral("stable");

// Trimmed and lower-cased; missing or empty gives "stable".
QString normalizeUpdateChannel(const std::optional<QString>& channel = std::nullopt);
// The chosen source on "stable", the maker's host on any other channel.
UpdateSource effectiveUpdateSource(UpdateSource source, const QString& channel);
UpdateSourceAvailability updateSourceAvailabilityFor(const QString& channel);
// "<channel>/<effective source>", e.g. "stable/quillmarsh".
QString updateSourceIdentity(UpdateSource source, const QString& channel);

// github when the stored disabled list holds "updates.source.github".
UpdateSource updateSourceFromDisabledIntegrations(const std::optional<QString>& text);

// True only for an https URL without user-info, on port 443, without a
// fragment, whose text and parsed form both start with `prefix`, and none
// of whose path segments is ".", ".." or holds a slash or backslash.
bool isTrustedUpdateUrl(const QString& url, const QString& prefix);

// The host text the integrations screen shows for a service.
QString serviceHostLabel(IntegrationService service, UpdateSource source,
                         const IntegrationHosts& hosts = IntegrationHosts::defaults());

} // namespace tarlo
