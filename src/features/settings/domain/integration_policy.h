#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

// One online integration feature; three have a legacy settings column that
// holds their switch instead of the disabled-integrations list.
struct IntegrationFeature {
    QString key;
    std::optional<QString> legacyColumn;

    bool operator==(const IntegrationFeature&) const = default;
};

const QList<IntegrationFeature>& integrationFeatures();
const QStringList& integrationServiceKeys();
std::optional<IntegrationFeature> integrationFeatureByKey(const QString& key);
bool isIntegrationServiceKey(const QString& key);

inline const QString kUpdatesSourceGithubKey = QStringLiteral("updates.source.github");
inline const QString kSameVibesSourceLastFmKey = QStringLiteral("sameVibes.source.lastfm");

// Where the integration switch writes a key.
struct IntegrationSwitchTarget {
    // The legacy column of the feature, or none for the disabled list.
    std::optional<QString> legacyColumn;
};

// Refuses a key that is neither a feature nor a service key with a
// SettingsArgumentException ("key", "Unknown integration key").
IntegrationSwitchTarget integrationSwitchTargetOf(const QString& key);

// The stored disabled-integrations text as a set of keys in list order: only
// service keys, features without a legacy column and the two source keys.
QStringList decodeDisabledIntegrations(const std::optional<QString>& text);

// JSON list of the distinct keys in ascending order of UTF-16 code units.
QString encodeSortedKeys(const QStringList& keys);

enum class UpdateSource { quillmarsh, github };
enum class PreferredMixMode { legacyInstantMix, sameVibesLastFm, sameVibesDeezer };

UpdateSource updateSourceFromDisabledIntegrations(const std::optional<QString>& text);

struct IntegrationPolicy {
    bool masterEnabled = true;
    QStringList disabledKeys;
    bool lastFmVerified = false;
    bool listenBrainzTokenValid = false;

    static IntegrationPolicy fromSettings(const QString& disabledIntegrations, bool lastFmKeyUsable,
                                          bool listenBrainzScrobblingEnabled, bool listenBrainzTokenValid,
                                          bool masterEnabled, bool updateCheckEnabled, bool useLrclib);

    bool operator==(const IntegrationPolicy&) const = default;
};

} // namespace tarlo
