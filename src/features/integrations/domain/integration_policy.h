#pragma once

#include "features/integrations/domain/integration_feature.h"
#include "features/integrations/domain/integration_hosts.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace tarlo {

inline const QString kUpdatesSourceGithubKey = QStringLiteral("updates.source.github");
inline const QString kSameVibesSourceLastFmKey = QStringLiteral("sameVibes.source.lastfm");

// The stored disabled-integrations text as a set of keys in list order: only
// service keys, features without a legacy column and the two source keys.
// Anything undecodable is the empty set, so damage turns features on.
QStringList decodeDisabledIntegrations(const std::optional<QString>& text);

// JSON list of the distinct keys in ascending order of UTF-16 code units.
QString encodeSortedKeys(const QStringList& keys);

// The host equals the domain or ends in "." and the domain.
bool matchesHost(const QString& host, const QString& domain);

// An http or https URL with a host: the only kind the URL checks let reach
// the host rules. file:, data:, qrc: and relative URLs are refused.
bool isWebUrlWithHost(const QUrl& url);

// The feature that governs loading the URL, or none when it is on the
// user's own server (or has no host at all: see isWebUrlWithHost).
std::optional<IntegrationFeature> integrationFeatureForUrl(const QUrl& url, const QSet<QString>& serverHosts,
                                                           const IntegrationHosts& hosts = IntegrationHosts::defaults());

// What the user's settings allow now. Immutable; compared by value.
struct IntegrationPolicy {
    bool master = false;
    QSet<QString> disabled;
    bool lastFmVerified = false;
    bool listenBrainzVerified = false;

    // Master off, nothing disabled, nothing verified: the value before the
    // settings have been read.
    static IntegrationPolicy closed() { return {}; }
    static IntegrationPolicy fromSettings(const std::optional<QString>& disabledJson, bool hasLastFmKey,
                                          bool listenBrainzScrobblingEnabled, bool listenBrainzTokenValid,
                                          bool master, bool updateCheckEnabled, bool useLrclib);
    // What both policies allow: a choice not yet stored can only close
    // more, never open what the stored settings keep shut.
    IntegrationPolicy narrowedTo(const IntegrationPolicy& other) const;

    bool isFeatureEnabled(IntegrationFeature feature) const;
    bool isFeatureEnabled(IntegrationService service) const;
    bool isGroupAllowed(IntegrationService service) const;
    bool allows(IntegrationFeature feature) const;
    bool allowsFeature(IntegrationFeature feature) const;
    bool isVerified(IntegrationService service) const;

    bool allowsUrl(const QUrl& url, const QSet<QString>& serverHosts,
                   std::optional<IntegrationFeature> feature = std::nullopt,
                   const IntegrationHosts& hosts = IntegrationHosts::defaults()) const;
    bool allowsCoverUrl(const QUrl& url, const QString& featureKey, const QSet<QString>& serverHosts,
                        const IntegrationHosts& hosts = IntegrationHosts::defaults()) const;
    bool allowsUrlInGroup(const QUrl& url, const QSet<QString>& serverHosts,
                          const IntegrationHosts& hosts = IntegrationHosts::defaults()) const;
    bool allowsArtworkUrl(const QUrl& url, const QSet<QString>& serverHosts,
                          const IntegrationHosts& hosts = IntegrationHosts::defaults()) const;

    PreferredMixMode preferredMixMode(bool lastFmPreferred, bool serverMix) const;
    std::optional<IntegrationLockReason> lockReasonForFeature(IntegrationFeature feature) const;
    std::optional<IntegrationLockReason> lockReasonForService(IntegrationService service) const;

    QString toString() const;
    bool operator==(const IntegrationPolicy&) const = default;
    // Found by argument lookup only, so it hides no other qHash.
    friend size_t qHash(const IntegrationPolicy& policy, size_t seed = 0) { return policy.hash(seed); }

private:
    size_t hash(size_t seed) const;
};

} // namespace tarlo
