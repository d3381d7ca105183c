#include "features/settings/data/update_addresses.h"

#include "features/integrations/domain/update_endpoints.h"
#include "features/integrations/domain/update_source.h"

namespace tarlo {

QString makerUpdateBase(const IntegrationHosts& hosts)
{
    return QStringLiteral("https://") + hosts.updateDownloadHost + QStringLiteral("/tarlo/");
}

QString releaseDownloadBase(const IntegrationHosts& hosts)
{
    return QStringLiteral("https://") + hosts.codeWebHost + QStringLiteral("/Quillmarsh/Tarlo/releases/download/");
}

QString updateDownloadBase(UpdateSource source, const IntegrationHosts& hosts)
{
    return source == UpdateSource::github ? releaseDownloadBase(hosts) : makerUpdateBase(hosts);
}

QUrl updateManifestUrl(const std::optional<QString>& channel, UpdateSource source, const IntegrationHosts& hosts)
{
    const QString normalized = normalizeUpdateChannel(channel);
    if (effectiveUpdateSource(source, normalized) == UpdateSource::github) {
        return QUrl(QStringLiteral("https://") + hosts.codeWebHost +
                    QStringLiteral("/Quillmarsh/Tarlo/releases/latest/download/manifest.json"));
    }
    // Encoded by hand: QUrl would read a "/" in the channel as a separator.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(normalized));
    return QUrl(makerUpdateBase(hosts) + QStringLiteral("channels/") + segment + QStringLiteral("/manifest.json"),
                QUrl::StrictMode);
}

bool isUnsafePathSegment(const QString& decodedSegment)
{
    return decodedSegment == QLatin1String(".") || decodedSegment == QLatin1String("..") ||
           decodedSegment.contains(QLatin1Char('/')) || decodedSegment.contains(QLatin1Char('\\'));
}

bool isUrlWithinPrefix(const QString& url, const QString& prefix)
{
    return isTrustedUpdateUrl(url, prefix);
}

bool isAllowedUpdateAssetUrl(const QString& url, UpdateSource source, const IntegrationHosts& hosts)
{
    UpdateEndpoints endpoints;
    endpoints.updateHostPrefix = makerUpdateBase(hosts);
    endpoints.releaseDownloadPrefix = releaseDownloadBase(hosts);
    return isAllowedAssetUrl(url, source, endpoints);
}

bool updateResponseStatus(std::optional<int> status)
{
    if (!status) {
        return false;
    }
    const int code = *status;
    if (code >= 200 && code <= 299) {
        return true;
    }
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

} // namespace tarlo
