#pragma once

#include "features/integrations/domain/integration_feature.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarlo {

// Where the self-updater may go and the key its manifests are signed with.
// Values of the build (CMake cache: TARLO_UPDATE_*), handed down by the state
// graph; tests put their loopback addresses and their own key here. Never
// taken from the network, a manifest or the settings.
struct UpdateEndpoints {
    // https prefixes; a port in them is the only port they allow (443 when
    // none is written).
    QString updateHostPrefix;
    QString releaseDownloadPrefix;
    QString latestManifestUrl;
    // The code host's release-asset storage its downloads redirect to.
    QStringList releaseAssetHosts;
    int releaseAssetPort = 443;
    QString releaseNotesHost;
    QString defaultReleasePageUrl;
    // Base64 of the 32-byte Ed25519 public key; empty in a build without
    // one, and then no manifest verifies.
    QString updateSigningKey;

    // The values this program was built with.
    static const UpdateEndpoints& fromBuild();
    bool operator==(const UpdateEndpoints&) const = default;

    QString prefixFor(UpdateSource source) const;
    // The host the maker's update prefix names (for texts).
    QString updateHost() const;
    QString releaseDownloadHost() const;
};

// The prefix rule: an https address on the prefix's port without user info
// or fragment, whose text and normal form both start with `prefix`, and no
// decoded path segment of which is ".", ".." or holds "/" or "\".
bool isWithinUpdatePrefix(const QString& url, const QString& prefix);

// Within the source's prefix, without a query, ending in a file name that
// starts with a letter or digit.
bool isAllowedAssetUrl(const QString& url, UpdateSource source, const UpdateEndpoints& endpoints);

// https on the asset port, no user info or fragment, on one of the asset hosts.
bool isReleaseAssetHostUrl(const QUrl& url, const UpdateEndpoints& endpoints);

// The manifest of a channel and source: the latest-manifest address for
// github on "stable", else the maker's "channels/<channel>/manifest.json".
QUrl manifestUrlFor(const std::optional<QString>& channel, UpdateSource source, const UpdateEndpoints& endpoints);

} // namespace tarlo
