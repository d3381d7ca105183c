/*
 * Holds the catalogue of integration keys and turns the stored switches into one policy. A switch
 * lives in one of two places: a few features have a settings column of their own, the other
 * features and the services are listed by key in a JSON text when disabled.
 * integrationSwitchTargetOf picks the place for a write, while fromSettings merges both places for
 * reading. The same JSON text also carries two source keys, which are choices and not switches, so
 * they are filtered out of the policy.
 */
#include "features/settings/domain/integration_policy.h"

#include "features/settings/domain/settings_exceptions.h"
#include "features/settings/domain/settings_json.h"

#include <algorithm>

namespace tarlo {

const QList<IntegrationFeature>& integrationFeatures()
{
    // Built once on the first call and then shared, which is why callers can be given a reference.
    // A feature added with a column also needs an entry in the legacy table of fromSettings, or
    // its switch will not reach the policy.
    static const QList<IntegrationFeature> features = [] {
        QList<IntegrationFeature> list;
        const char* plain[] = {"deezer.topSongs", "deezer.artistImages", "deezer.similarArtists",
                               "deezer.missingAlbums", "deezer.newReleases", "deezer.trending",
                               "deezer.searchRanking", "deezer.sameVibes", "deezer.radio",
                               "lastfm.sameVibes", "lastfm.radio", "lastfm.topSongs"};
        for (const char* key : plain) {
            list.append({QString::fromLatin1(key), std::nullopt});
        }
        list.append({QStringLiteral("listenbrainz.scrobbling"), QStringLiteral("listen_brainz_scrobbling_enabled")});
        list.append({QStringLiteral("listenbrainz.feedback"), std::nullopt});
        list.append({QStringLiteral("listenbrainz.weeklyPlaylists"), std::nullopt});
        list.append({QStringLiteral("lrclib.lyrics"), QStringLiteral("use_lrclib")});
        list.append({QStringLiteral("updates.automatic"), QStringLiteral("update_check_enabled")});
        list.append({QStringLiteral("autoeq.catalogue"), std::nullopt});
        list.append({QStringLiteral("radio.nowPlaying"), std::nullopt});
        list.append({QStringLiteral("artwork.serverLinked"), std::nullopt});
        return list;
    }();
    return features;
}

const QStringList& integrationServiceKeys()
{
    static const QStringList keys = {QStringLiteral("deezer"), QStringLiteral("lastfm"),
                                     QStringLiteral("listenbrainz"), QStringLiteral("lrclib"),
                                     QStringLiteral("updates"), QStringLiteral("autoeq"),
                                     QStringLiteral("radio"), QStringLiteral("artwork")};
    return keys;
}

std::optional<IntegrationFeature> integrationFeatureByKey(const QString& key)
{
    for (const auto& feature : integrationFeatures()) {
        if (feature.key == key) {
            return feature;
        }
    }
    return std::nullopt;
}

bool isIntegrationServiceKey(const QString& key)
{
    return integrationServiceKeys().contains(key);
}

IntegrationSwitchTarget integrationSwitchTargetOf(const QString& key)
{
    // Features are looked up first because they may carry a column. "lrclib.lyrics" gives
    // use_lrclib, "deezer.radio" and the service "deezer" give none, meaning the disabled list.
    // The two source keys are in neither catalogue and throw.
    if (const auto feature = integrationFeatureByKey(key)) {
        return {feature->legacyColumn};
    }
    if (isIntegrationServiceKey(key)) {
        return {std::nullopt};
    }
    throw SettingsArgumentException(QStringLiteral("key"), QStringLiteral("Unknown integration key"), key);
}

namespace {

// Tells which keys may stand in the disabled list. A feature with its own column is refused, so a
// stray list entry cannot contradict that column.
bool isListKey(const QString& key)
{
    if (isIntegrationServiceKey(key) || key == kUpdatesSourceGithubKey || key == kSameVibesSourceLastFmKey) {
        return true;
    }
    const auto feature = integrationFeatureByKey(key);
    return feature && !feature->legacyColumn;
}

} // namespace

QStringList decodeDisabledIntegrations(const std::optional<QString>& text)
{
    QStringList keys;
    if (!text || text->trimmed().isEmpty()) {
        return keys;
    }
    const auto parsed = parseSettingsJson(*text);
    if (!parsed || !parsed->is_array()) {
        return keys;
    }
    // Unsuitable elements are skipped one at a time and the first of equal keys keeps its place:
    // ["deezer", 5, "lrclib.lyrics", "deezer"] gives just "deezer".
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
    // Sorting has to precede std::unique, which removes only neighbouring equals. The fixed order
    // also gives the same text for the same set of keys.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    SettingsJson list = SettingsJson::array();
    for (const auto& key : sorted) {
        list.push_back(key.toStdString());
    }
    return settingsJsonText(list);
}

// The presence of the GitHub key anywhere in the list selects that source; no text, unreadable
// JSON or another shape gives the default one.
UpdateSource updateSourceFromDisabledIntegrations(const std::optional<QString>& text)
{
    if (!text) {
        return UpdateSource::quillmarsh;
    }
    const auto parsed = parseSettingsJson(*text);
    if (parsed && parsed->is_array()) {
        for (const auto& element : *parsed) {
            if (element.is_string() && qStringOf(element) == kUpdatesSourceGithubKey) {
                return UpdateSource::github;
            }
        }
    }
    return UpdateSource::quillmarsh;
}

IntegrationPolicy IntegrationPolicy::fromSettings(const QString& disabledIntegrations, bool lastFmKeyUsable,
                                                  bool listenBrainzScrobblingEnabled, bool listenBrainzTokenValid,
                                                  bool masterEnabled, bool updateCheckEnabled, bool useLrclib)
{
    IntegrationPolicy policy;
    policy.masterEnabled = masterEnabled;
    for (const auto& key : decodeDisabledIntegrations(disabledIntegrations)) {
        if (key != kUpdatesSourceGithubKey && key != kSameVibesSourceLastFmKey) {
            policy.disabledKeys.append(key);
        }
    }
    // Columns store "on" whereas the policy lists what is off, hence the inversion. These keys
    // cannot already be present, since decoding drops features that have a column. They follow the
    // decoded keys in this fixed order, which matters because policy equality compares the lists
    // by position.
    const std::pair<const char*, bool> legacy[] = {{"listenbrainz.scrobbling", listenBrainzScrobblingEnabled},
                                                   {"updates.automatic", updateCheckEnabled},
                                                   {"lrclib.lyrics", useLrclib}};
    for (const auto& [key, on] : legacy) {
        if (!on) {
            policy.disabledKeys.append(QString::fromLatin1(key));
        }
    }
    policy.lastFmVerified = lastFmKeyUsable;
    policy.listenBrainzTokenValid = listenBrainzTokenValid;
    return policy;
}

} // namespace tarlo
