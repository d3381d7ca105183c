/*
 * Settles which update source a channel and the stored settings lead to, and names service hosts
 * for display. Channels are compared exactly with the stable one, so they have to pass through
 * normalizeUpdateChannel first. On another channel the source is quillmarsh, whatever was chosen.
 */
#include "features/integrations/domain/update_source.h"

#include "common/ordered_json.h"
#include "features/integrations/domain/integration_policy.h"
#include "features/integrations/domain/update_endpoints.h"

#include <QUrl>

namespace tarlo {

QString normalizeUpdateChannel(const std::optional<QString>& channel)
{
    // None, empty and blank text all end up empty here and mean stable; " Beta " gives "beta".
    const QString normalized = channel ? channel->trimmed().toLower() : QString();
    return normalized.isEmpty() ? kStableUpdateChannel : normalized;
}

UpdateSource effectiveUpdateSource(UpdateSource source, const QString& channel)
{
    return channel == kStableUpdateChannel ? source : UpdateSource::quillmarsh;
}

UpdateSourceAvailability updateSourceAvailabilityFor(const QString& channel)
{
    return channel == kStableUpdateChannel ? UpdateSourceAvailability::available
                                           : UpdateSourceAvailability::devChannel;
}

// Uses the effective source, so github and quillmarsh on "beta" share the identity
// "beta/quillmarsh".
QString updateSourceIdentity(UpdateSource source, const QString& channel)
{
    const UpdateSource effective = effectiveUpdateSource(source, channel);
    return channel + QLatin1Char('/') +
           (effective == UpdateSource::github ? QStringLiteral("github") : QStringLiteral("quillmarsh"));
}

UpdateSource updateSourceFromDisabledIntegrations(const std::optional<QString>& text)
{
    if (!text) {
        return UpdateSource::quillmarsh;
    }
    // The github choice is stored as a key in the disabled list. Other elements are skipped, and
    // text that does not parse as an array falls back to quillmarsh.
    const auto parsed = tryParseOrderedJson(*text);
    if (parsed && parsed->is_array()) {
        for (const auto& element : *parsed) {
            if (element.is_string() && qStringOf(element) == kUpdatesSourceGithubKey) {
                return UpdateSource::github;
            }
        }
    }
    return UpdateSource::quillmarsh;
}

bool isTrustedUpdateUrl(const QString& url, const QString& prefix)
{
    return isWithinUpdatePrefix(url, prefix);
}

QString serviceHostLabel(IntegrationService service, UpdateSource source, const IntegrationHosts& hosts)
{
    // The source matters only for updates. There is no default label, so a compiler can warn about
    // an unhandled service; the last return covers a value outside the enum.
    switch (service) {
    case IntegrationService::updates:
        return source == UpdateSource::github ? hosts.codeWebHost : hosts.updateDownloadHost;
    case IntegrationService::autoEq:
        return hosts.codeRawHost + QStringLiteral(" and ") + hosts.codeApiHost;
    case IntegrationService::deezer:
        return hosts.deezerApiHost;
    case IntegrationService::lastFm:
        return hosts.lastFmApiHost;
    case IntegrationService::listenBrainz:
        return hosts.listenBrainzApiHost;
    case IntegrationService::lrclib:
        return hosts.lrclibHost;
    case IntegrationService::radioMetadata:
    case IntegrationService::serverLinkedArtwork:
        return {};
    }
    return {};
}

} // namespace tarlo
