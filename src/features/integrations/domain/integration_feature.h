#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

// The outside services and the switchable online features. The value names
// print through QMetaEnum; the stored texts are the `key`s below.
namespace integration_enums {
Q_NAMESPACE

// Which credential a service needs before its features count as usable.
enum class IntegrationVerification { none, lastFmApiKey, listenBrainzToken };
Q_ENUM_NS(IntegrationVerification)

enum class IntegrationService { deezer, lastFm, listenBrainz, lrclib, updates, autoEq, radioMetadata,
                                serverLinkedArtwork };
Q_ENUM_NS(IntegrationService)

// Settings columns that hold a feature's switch instead of the disabled list.
enum class IntegrationLegacyColumn { useLrclib, updateCheckEnabled, listenBrainzScrobblingEnabled };
Q_ENUM_NS(IntegrationLegacyColumn)

// Declaration order is the order the integrations screen lists them in.
enum class IntegrationFeature {
    deezerTopSongs,
    deezerArtistImages,
    deezerSimilarArtists,
    deezerMissingAlbums,
    deezerNewReleases,
    deezerTrending,
    deezerSearchRanking,
    deezerSameVibes,
    deezerRadio,
    lastFmSameVibes,
    lastFmRadio,
    lastFmTopSongs,
    listenBrainzScrobbling,
    listenBrainzFeedback,
    listenBrainzWeeklyPlaylists,
    lrclibLyrics,
    updatesAutomatic,
    autoEqCatalogue,
    radioNowPlaying,
    artworkServerLinked,
};
Q_ENUM_NS(IntegrationFeature)

enum class PreferredMixMode { legacyInstantMix, sameVibesLastFm, sameVibesDeezer };
Q_ENUM_NS(PreferredMixMode)

enum class IntegrationLockReason { masterOff, serviceOff, notVerified };
Q_ENUM_NS(IntegrationLockReason)

enum class UpdateSource { quillmarsh, github };
Q_ENUM_NS(UpdateSource)

enum class UpdateSourceAvailability { available, devChannel, storeManaged, unsupportedPlatform };
Q_ENUM_NS(UpdateSourceAvailability)

} // namespace integration_enums

using integration_enums::IntegrationFeature;
using integration_enums::IntegrationLegacyColumn;
using integration_enums::IntegrationLockReason;
using integration_enums::IntegrationService;
using integration_enums::IntegrationVerification;
using integration_enums::PreferredMixMode;
using integration_enums::UpdateSource;
using integration_enums::UpdateSourceAvailability;

const QList<IntegrationService>& allIntegrationServices();
const QList<IntegrationFeature>& allIntegrationFeatures();

QString integrationServiceKey(IntegrationService service);
QString integrationServiceDisplayName(IntegrationService service);
IntegrationVerification integrationServiceVerification(IntegrationService service);

QString integrationFeatureKey(IntegrationFeature feature);
IntegrationService integrationFeatureService(IntegrationFeature feature);
std::optional<IntegrationLegacyColumn> integrationFeatureLegacyColumn(IntegrationFeature feature);
// The settings column name, e.g. "use_lrclib".
QString integrationLegacyColumnName(IntegrationLegacyColumn column);

std::optional<IntegrationFeature> integrationFeatureByKey(const QString& key);
std::optional<IntegrationService> integrationServiceByKey(const QString& key);

} // namespace tarlo
