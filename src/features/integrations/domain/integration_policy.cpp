/*
 * Decides which online features and which URLs may be used. fromSettings turns the stored disabled
 * list, the separate settings columns and the credential states into one policy value, whose set
 * of disabled keys mixes service and feature keys. The checks build on each other: master switch
 * and service switch, then the feature's own switch, then the credential. URL checks first map the
 * host to a feature, where no feature means one of the user's servers, and then ask the switches.
 */
#include "features/integrations/domain/integration_policy.h"

#include "common/ordered_json.h"

#include <algorithm>

namespace tarlo {

namespace {

// Accepts service keys, the two source keys and the keys of features without a settings column.
// "lrclib" passes but "lrclib.lyrics" does not, so a list entry can't contradict the column that
// holds that switch.
bool isListKey(const QString& key)
{
    if (integrationServiceByKey(key) || key == kUpdatesSourceGithubKey || key == kSameVibesSourceLastFmKey) {
        return true;
    }
    const auto feature = integrationFeatureByKey(key);
    return feature && !integrationFeatureLegacyColumn(*feature);
}

} // namespace

// Lenient on purpose of reading stored text: missing, blank, unparsable or non-array input gives
// an empty list, meaning nothing is disabled. Unknown keys, non-strings and repeats are dropped,
// and the first occurrences keep their order.
QStringList decodeDisabledIntegrations(const std::optional<QString>& text)
{
    QStringList keys;
    if (!text || text->trimmed().isEmpty()) {
        return keys;
    }
    const auto parsed = tryParseOrderedJson(*text);
    if (!parsed || !parsed->is_array()) {
        return keys;
    }
    for (const auto& element : *parsed) {
        if (!element.is_string()) {
            continue;
        }
        const QString key = qStringOf(element);
        if (isListKey(key) && !keys.contains(key)) {
            keys.append(key);
        }
    }
    return keys;
}

QString encodeSortedKeys(const QStringList& keys)
{
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // std::unique removes only adjacent repeats, so the sort has to come first: radio, deezer,
    // radio becomes deezer, radio. Equal sets of keys thus give the same text.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    OrderedJson list = OrderedJson::array();
    for (const auto& key : sorted) {
        list.push_back(key.toStdString());
    }
    return dumpOrderedJson(list);
}

// The added dot keeps the match on label borders: "api.deezer.com" matches "deezer.com",
// "notdeezer.com" does not. The comparison is case-sensitive, so pass lower-case names.
bool matchesHost(const QString& host, const QString& domain)
{
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

bool isWebUrlWithHost(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// nullopt stands for a URL without a host as well as for one of the user's servers, so callers
// rule out the first case with isWebUrlWithHost. Entries of serverHosts must be lower case,
// because the host is lowered before the lookup.
std::optional<IntegrationFeature> integrationFeatureForUrl(const QUrl& url, const QSet<QString>& serverHosts,
                                                           const IntegrationHosts& hosts)
{
    const QString host = url.host().toLower();
    if (host.isEmpty() || serverHosts.contains(host)) {
        return std::nullopt;
    }
    if (matchesHost(host, hosts.deezerImageDomain) || matchesHost(host, hosts.deezerDomain)) {
        return IntegrationFeature::deezerArtistImages;
    }
    // The label test also catches hosts outside both domains, such as "lastfm.example.net".
    if (matchesHost(host, hosts.lastFmDomain) || matchesHost(host, hosts.lastFmApiDomain) ||
        host.split(QLatin1Char('.')).contains(QLatin1String("lastfm"))) {
        return IntegrationFeature::artworkServerLinked;
    }
    if (matchesHost(host, hosts.listenBrainzDomain) || matchesHost(host, hosts.coverArtArchiveDomain)) {
        return IntegrationFeature::listenBrainzWeeklyPlaylists;
    }
    // An unknown outside host still gets a feature, so a switch governs it too.
    return IntegrationFeature::artworkServerLinked;
}

// The result allows nothing that either policy forbids: flags are joined with AND, disabled keys
// with a union.
IntegrationPolicy IntegrationPolicy::narrowedTo(const IntegrationPolicy& other) const
{
    IntegrationPolicy narrowed;
    narrowed.master = master && other.master;
    narrowed.disabled = disabled | other.disabled;
    narrowed.lastFmVerified = lastFmVerified && other.lastFmVerified;
    narrowed.listenBrainzVerified = listenBrainzVerified && other.listenBrainzVerified;
    return narrowed;
}

IntegrationPolicy IntegrationPolicy::fromSettings(const std::optional<QString>& disabledJson, bool hasLastFmKey,
                                                  bool listenBrainzScrobblingEnabled, bool listenBrainzTokenValid,
                                                  bool master, bool updateCheckEnabled, bool useLrclib)
{
    IntegrationPolicy policy;
    policy.master = master;
    for (const auto& key : decodeDisabledIntegrations(disabledJson)) {
        // The source keys are valid list entries but name a choice of source, not a switch, so
        // they stay out of the set.
        if (key != kUpdatesSourceGithubKey && key != kSameVibesSourceLastFmKey) {
            policy.disabled.insert(key);
        }
    }
    // Translates the column switches into disabled keys, so that later checks need to look only at
    // the set.
    for (const IntegrationFeature feature : allIntegrationFeatures()) {
        const auto column = integrationFeatureLegacyColumn(feature);
        if (!column) {
            continue;
        }
        bool on = false;
        switch (*column) {
        case IntegrationLegacyColumn::useLrclib:
            on = useLrclib;
            break;
        case IntegrationLegacyColumn::updateCheckEnabled:
            on = updateCheckEnabled;
            break;
        case IntegrationLegacyColumn::listenBrainzScrobblingEnabled:
            on = listenBrainzScrobblingEnabled;
            break;
        }
        if (!on) {
            policy.disabled.insert(integrationFeatureKey(feature));
        }
    }
    policy.lastFmVerified = hasLastFmKey;
    policy.listenBrainzVerified = listenBrainzTokenValid;
    return policy;
}

bool IntegrationPolicy::isFeatureEnabled(IntegrationFeature feature) const
{
    return !disabled.contains(integrationFeatureKey(feature));
}

bool IntegrationPolicy::isFeatureEnabled(IntegrationService service) const
{
    return !disabled.contains(integrationServiceKey(service));
}

bool IntegrationPolicy::isGroupAllowed(IntegrationService service) const
{
    return master && isFeatureEnabled(service);
}

// Leaves the credential out; allowsFeature adds it.
bool IntegrationPolicy::allows(IntegrationFeature feature) const
{
    return isGroupAllowed(integrationFeatureService(feature)) && isFeatureEnabled(feature);
}

bool IntegrationPolicy::isVerified(IntegrationService service) const
{
    switch (integrationServiceVerification(service)) {
    case IntegrationVerification::none:
        return true;
    case IntegrationVerification::lastFmApiKey:
        return lastFmVerified;
    case IntegrationVerification::listenBrainzToken:
        return listenBrainzVerified;
    }
    return false;
}

bool IntegrationPolicy::allowsFeature(IntegrationFeature feature) const
{
    return allows(feature) && isVerified(integrationFeatureService(feature));
}

// The given feature replaces the one derived from the host, but only for outside hosts. A URL on
// one of the user's servers passes even with the master switch off.
bool IntegrationPolicy::allowsUrl(const QUrl& url, const QSet<QString>& serverHosts,
                                  std::optional<IntegrationFeature> feature, const IntegrationHosts& hosts) const
{
    if (!isWebUrlWithHost(url)) {
        return false;
    }
    const auto urlFeature = integrationFeatureForUrl(url, serverHosts, hosts);
    if (!urlFeature) {
        return true;
    }
    return allows(feature ? *feature : *urlFeature);
}

// An unknown key refuses the URL, even one on the user's own server.
bool IntegrationPolicy::allowsCoverUrl(const QUrl& url, const QString& featureKey, const QSet<QString>& serverHosts,
                                       const IntegrationHosts& hosts) const
{
    const auto feature = integrationFeatureByKey(featureKey);
    return feature && allowsUrl(url, serverHosts, feature, hosts);
}

// Asks only for the master and service switches: with "deezer.artistImages" disabled but "deezer"
// on, a Deezer image URL still passes.
bool IntegrationPolicy::allowsUrlInGroup(const QUrl& url, const QSet<QString>& serverHosts,
                                         const IntegrationHosts& hosts) const
{
    if (!isWebUrlWithHost(url)) {
        return false;
    }
    const auto feature = integrationFeatureForUrl(url, serverHosts, hosts);
    return !feature || isGroupAllowed(integrationFeatureService(*feature));
}

bool IntegrationPolicy::allowsArtworkUrl(const QUrl& url, const QSet<QString>& serverHosts,
                                         const IntegrationHosts& hosts) const
{
    if (!isWebUrlWithHost(url)) {
        return false;
    }
    if (!integrationFeatureForUrl(url, serverHosts, hosts)) {
        return true;
    }
    // Outside artwork needs the now-playing feature as well as the group its host belongs to.
    return allowsFeature(IntegrationFeature::radioNowPlaying) && allowsUrlInGroup(url, serverHosts, hosts);
}

// The Last.fm preference counts only when both sources are allowed. If just one is, that one is
// used; if neither is, the legacy mix remains.
PreferredMixMode IntegrationPolicy::preferredMixMode(bool lastFmPreferred, bool serverMix) const
{
    if (serverMix) {
        return PreferredMixMode::legacyInstantMix;
    }
    const bool lastFm = allowsFeature(IntegrationFeature::lastFmSameVibes);
    const bool deezer = allowsFeature(IntegrationFeature::deezerSameVibes);
    if (!deezer) {
        return lastFm ? PreferredMixMode::sameVibesLastFm : PreferredMixMode::legacyInstantMix;
    }
    return lastFm && lastFmPreferred ? PreferredMixMode::sameVibesLastFm : PreferredMixMode::sameVibesDeezer;
}

// Reports the outermost obstacle first, so with master off and no credential the answer is
// masterOff. The feature's own switch is not looked at: nullopt means that it can be operated, not
// that it is on.
std::optional<IntegrationLockReason> IntegrationPolicy::lockReasonForFeature(IntegrationFeature feature) const
{
    const IntegrationService service = integrationFeatureService(feature);
    if (!master) {
        return IntegrationLockReason::masterOff;
    }
    if (!isFeatureEnabled(service)) {
        return IntegrationLockReason::serviceOff;
    }
    if (!isVerified(service)) {
        return IntegrationLockReason::notVerified;
    }
    return std::nullopt;
}

// Never answers serviceOff, since a service's own switch being off does not lock that switch.
std::optional<IntegrationLockReason> IntegrationPolicy::lockReasonForService(IntegrationService service) const
{
    if (!master) {
        return IntegrationLockReason::masterOff;
    }
    if (!isVerified(service)) {
        return IntegrationLockReason::notVerified;
    }
    return std::nullopt;
}

QString IntegrationPolicy::toString() const
{
    QStringList keys(disabled.begin(), disabled.end());
    // QSet has no fixed iteration order; sorting makes equal policies print the same text.
    std::sort(keys.begin(), keys.end());
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("IntegrationPolicy(master: %1, disabled: {%2}, lastFmVerified: %3, listenBrainzVerified: %4)")
        .arg(flag(master), keys.join(QStringLiteral(", ")), flag(lastFmVerified), flag(listenBrainzVerified));
}

size_t IntegrationPolicy::hash(size_t seed) const
{
    // Order-independent over the set, as equality is.
    size_t keys = 0;
    for (const QString& key : disabled) {
        // XOR gives the same result in any iteration order, and a set holds no repeats that could
        // cancel out. The fixed seed 0 keeps the key hashes alike; the caller's seed enters below.
        keys ^= ::qHash(key, 0);
    }
    return qHashMulti(seed, master, keys, lastFmVerified, listenBrainzVerified);
}

} // namespace tarlo
