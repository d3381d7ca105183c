#pragma once

#include <QString>
#include <QStringList>

namespace tarlo {

// The host names that the policy, the guard and the screens' texts know the
// outside services by. Configuration, not behaviour: tests and other builds
// pass their own.
struct IntegrationHosts {
    QString deezerApiHost = QStringLiteral("api.deezer.com");
    QString deezerDomain = QStringLiteral("deezer.com");
    QString deezerImageDomain = QStringLiteral("dzcdn.net");
    QString lastFmDomain = QStringLiteral("last.fm");
    QString lastFmApiDomain = QStringLiteral("audioscrobbler.com");
    QString lastFmApiHost = QStringLiteral("ws.audioscrobbler.com");
    QString listenBrainzDomain = QStringLiteral("listenbrainz.org");
    QString listenBrainzApiHost = QStringLiteral("api.listenbrainz.org");
    QString coverArtArchiveDomain = QStringLiteral("coverartarchive.org");
    QString lrclibHost = QStringLiteral("lrclib.net");
    // The maker's update download host.
    QString updateDownloadHost = QStringLiteral("downloads.quillmarsh.app");
    // The public code host: its web host, release-asset hosts (release
    // downloads redirect there), raw-content host and API host.
    QString codeWebHost = QStringLiteral("github.com");
    QStringList codeReleaseAssetHosts = {QStringLiteral("objects.githubusercontent.com"),
                                         QStringLiteral("release-assets.githubusercontent.com")};
    QString codeRawHost = QStringLiteral("raw.githubusercontent.com");
    QString codeApiHost = QStringLiteral("api.github.com");

    static const IntegrationHosts& defaults();
    bool operator==(const IntegrationHosts&) const = default;
};

} // namespace tarlo
