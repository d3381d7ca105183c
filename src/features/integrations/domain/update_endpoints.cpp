/*
 * Holds the build's update addresses and decides which URLs fit them. isAllowedAssetUrl adds
 * file-name rules on top of isWithinUpdatePrefix, while isReleaseAssetHostUrl matches whole host
 * names and has no path rule. manifestUrlFor builds its address from the same values without
 * running these checks. Prefixes end in "/", since paths are appended directly and the text match
 * must stop at a full host or folder name.
 */
#include "features/integrations/domain/update_endpoints.h"

#include "features/integrations/domain/update_source.h"

#include <QRegularExpression>

#ifndef TARLO_UPDATE_HOST_PREFIX
// The build can set each of these macros; the value must be a string literal, as QStringLiteral
// needs one.
#define TARLO_UPDATE_HOST_PREFIX "https://downloads.quillmarsh.app/tarlo/"
#endif
#ifndef TARLO_UPDATE_RELEASE_DOWNLOAD_PREFIX
#define TARLO_UPDATE_RELEASE_DOWNLOAD_PREFIX "https://github.com/Quillmarsh/Tarlo/releases/download/"
#endif
#ifndef TARLO_UPDATE_LATEST_MANIFEST_URL
#define TARLO_UPDATE_LATEST_MANIFEST_URL "https://github.com/Quillmarsh/Tarlo/releases/latest/download/manifest.json"
#endif
#ifndef TARLO_UPDATE_RELEASE_ASSET_HOSTS
#define TARLO_UPDATE_RELEASE_ASSET_HOSTS "objects.githubusercontent.com,release-assets.githubusercontent.com"
#endif
#ifndef TARLO_UPDATE_RELEASE_NOTES_HOST
#define TARLO_UPDATE_RELEASE_NOTES_HOST "quillmarsh.app"
#endif
#ifndef TARLO_UPDATE_SIGNING_KEY
#define TARLO_UPDATE_SIGNING_KEY ""
#endif

namespace tarlo {

const UpdateEndpoints& UpdateEndpoints::fromBuild()
{
    static const UpdateEndpoints endpoints = [] {
        UpdateEndpoints built;
        built.updateHostPrefix = QStringLiteral(TARLO_UPDATE_HOST_PREFIX);
        built.releaseDownloadPrefix = QStringLiteral(TARLO_UPDATE_RELEASE_DOWNLOAD_PREFIX);
        built.latestManifestUrl = QStringLiteral(TARLO_UPDATE_LATEST_MANIFEST_URL);
        // Lower case, because isReleaseAssetHostUrl looks up a lower-cased host. Entries are not
        // trimmed, so the list has to be written without spaces.
        built.releaseAssetHosts =
            QString::fromUtf8(TARLO_UPDATE_RELEASE_ASSET_HOSTS).toLower().split(QLatin1Char(','), Qt::SkipEmptyParts);
        built.releaseNotesHost = QStringLiteral(TARLO_UPDATE_RELEASE_NOTES_HOST);
        built.defaultReleasePageUrl = QStringLiteral("https://") + built.releaseNotesHost + QStringLiteral("/download");
        built.updateSigningKey = QStringLiteral(TARLO_UPDATE_SIGNING_KEY);
        return built;
    }();
    return endpoints;
}

// Takes the source as passed and knows no channel. On a channel other than stable the manifest
// comes from the maker's host, so the matching prefix needs the result of effectiveUpdateSource.
QString UpdateEndpoints::prefixFor(UpdateSource source) const
{
    return source == UpdateSource::github ? releaseDownloadPrefix : updateHostPrefix;
}

QString UpdateEndpoints::updateHost() const
{
    return QUrl(updateHostPrefix).host();
}

QString UpdateEndpoints::releaseDownloadHost() const
{
    return QUrl(releaseDownloadPrefix).host();
}

bool isWithinUpdatePrefix(const QString& url, const QString& prefix)
{
    if (prefix.isEmpty() || !url.startsWith(prefix)) {
        return false;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    const int port = QUrl(prefix).port(443);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || !parsed.userInfo().isEmpty() ||
        parsed.port(443) != port || parsed.hasFragment()) {
        return false;
    }
    // Repeats the match on the parsed form, as a text can begin with the prefix and yet be read
    // differently by QUrl.
    if (!parsed.toString(QUrl::FullyEncoded).startsWith(prefix)) {
        return false;
    }
    // Decoded segments: "%2e%2e" is as much a step up as "..".
    const QStringList segments = parsed.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    // The path was split while still encoded, so "a%2Fb" stays one segment, decodes to "a/b" and
    // is refused.
    for (const QString& raw : segments) {
        const QString segment = QUrl::fromPercentEncoding(raw.toUtf8());
        if (segment == QLatin1String(".") || segment == QLatin1String("..") || segment.contains(QLatin1Char('/')) ||
            segment.contains(QLatin1Char('\\'))) {
            return false;
        }
    }
    return true;
}

bool isAllowedAssetUrl(const QString& url, UpdateSource source, const UpdateEndpoints& endpoints)
{
    if (!isWithinUpdatePrefix(url, endpoints.prefixFor(source))) {
        return false;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    // With a trailing slash, the split below would drop the empty end and take a folder such as
    // "v1" for the file name.
    if (parsed.hasQuery() || parsed.path().endsWith(QLatin1Char('/'))) {
        return false;
    }
    const QStringList segments = parsed.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty()) {
        return false;
    }
    static const QRegularExpression fileName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    // Decoded before matching: "a%20b.zip" becomes "a b.zip" and fails on the space.
    return fileName.match(QUrl::fromPercentEncoding(segments.last().toUtf8())).hasMatch();
}

bool isReleaseAssetHostUrl(const QUrl& url, const UpdateEndpoints& endpoints)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() &&
           url.port(443) == endpoints.releaseAssetPort && !url.hasFragment() &&
           endpoints.releaseAssetHosts.contains(url.host().toLower());
}

QUrl manifestUrlFor(const std::optional<QString>& channel, UpdateSource source, const UpdateEndpoints& endpoints)
{
    const QString normalized = normalizeUpdateChannel(channel);
    // A channel other than stable goes to the maker's host even when source is github: " Beta "
    // becomes "beta" and leads to "channels/beta/manifest.json".
    if (effectiveUpdateSource(source, normalized) == UpdateSource::github) {
        return QUrl(endpoints.latestManifestUrl, QUrl::StrictMode);
    }
    // Encoded by hand: QUrl would read a "/" in the channel as a separator.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(normalized));
    return QUrl(endpoints.updateHostPrefix + QStringLiteral("channels/") + segment + QStringLiteral("/manifest.json"),
                QUrl::StrictMode);
}

} // namespace tarlo
