/*
 * Keeps two constant tables, one of outside services and one of online features, and answers
 * questions about an enum value from its table row. The enum value itself is the row index, so
 * both tables must stay in the declaration order of the enums. The lookups from a text key scan
 * the tables instead, and the two list functions copy the enum values out once, in table order.
 */
#include "features/integrations/domain/integration_feature.h"

namespace tarlo {

namespace {

// The key is the text that integrationServiceByKey matches, so after changing one, stored texts
// with the old key are no longer recognised. The display name takes no part in any lookup here.
struct ServiceInfo {
    IntegrationService service;
    const char* key;
    const char* displayName;
    IntegrationVerification verification;
};

// Row order must equal the order of IntegrationService: infoOf reads row 3 for lrclib, the fourth
// enumerator. A new service needs its row at the same position, or the services after it get a
// neighbour's data.
constexpr ServiceInfo kServices[] = {
    {IntegrationService::deezer, "deezer", "Deezer", IntegrationVerification::none},
    {IntegrationService::lastFm, "lastfm", "Last.fm", IntegrationVerification::lastFmApiKey},
    {IntegrationService::listenBrainz, "listenbrainz", "ListenBrainz", IntegrationVerification::listenBrainzToken},
    {IntegrationService::lrclib, "lrclib", "LRCLIB", IntegrationVerification::none},
    {IntegrationService::updates, "updates", "Update checks", IntegrationVerification::none},
    {IntegrationService::autoEq, "autoeq", "AutoEQ", IntegrationVerification::none},
    {IntegrationService::radioMetadata, "radio", "Radio stations", IntegrationVerification::none},
    {IntegrationService::serverLinkedArtwork, "artwork", "Server-linked artwork", IntegrationVerification::none},
};

struct FeatureInfo {
    IntegrationFeature feature;
    const char* key;
    IntegrationService service;
    // Set when a settings column holds the switch; the policy then takes the state from that
    // column and drops the feature's key from the disabled list.
    std::optional<IntegrationLegacyColumn> legacyColumn;
};

// Follows IntegrationFeature row by row; for example listenBrainzScrobbling has the value 12 and
// sits in row 12. Nothing checks the match at compile time.
const FeatureInfo kFeatures[] = {
    {IntegrationFeature::deezerTopSongs, "deezer.topSongs", IntegrationService::deezer, std::nullopt},
    {IntegrationFeature::deezerArtistImages, "deezer.artistImages", IntegrationService::deezer, std::nullopt},
    {IntegrationFeature::deezerSimilarArtists, "deezer.similarArtists", IntegrationService::deezer, std::nullopt},
    {IntegrationFeature::deezerMissingAlbums, "deezer.missingAlbums", IntegrationService::deezer, std::nullopt},
    {IntegrationFeature::deezerNewReleases, "deezer.newReleases", IntegrationService::deezer, std::nullopt},
    {IntegrationFeature::deezerTrending, "deezer.trending", IntegrationService::deezer, std::nullopt},
    {IntegrationFeature::deezerSearchRanking, "deezer.searchRanking", IntegrationService::deezer, std::nullopt},
    {IntegrationFeature::deezerSameVibes, "deezer.sameVibes", IntegrationService::deezer, std::nullopt},
    {IntegrationFeature::deezerRadio, "deezer.radio", IntegrationService::deezer, std::nullopt},
    {IntegrationFeature::lastFmSameVibes, "lastfm.sameVibes", IntegrationService::lastFm, std::nullopt},
    {IntegrationFeature::lastFmRadio, "lastfm.radio", IntegrationService::lastFm, std::nullopt},
    {IntegrationFeature::lastFmTopSongs, "lastfm.topSongs", IntegrationService::lastFm, std::nullopt},
    {IntegrationFeature::listenBrainzScrobbling, "listenbrainz.scrobbling", IntegrationService::listenBrainz,
     IntegrationLegacyColumn::listenBrainzScrobblingEnabled},
    {IntegrationFeature::listenBrainzFeedback, "listenbrainz.feedback", IntegrationService::listenBrainz,
     std::nullopt},
    {IntegrationFeature::listenBrainzWeeklyPlaylists, "listenbrainz.weeklyPlaylists",
     IntegrationService::listenBrainz, std::nullopt},
    {IntegrationFeature::lrclibLyrics, "lrclib.lyrics", IntegrationService::lrclib, IntegrationLegacyColumn::useLrclib},
    {IntegrationFeature::updatesAutomatic, "updates.automatic", IntegrationService::updates,
     IntegrationLegacyColumn::updateCheckEnabled},
    {IntegrationFeature::autoEqCatalogue, "autoeq.catalogue", IntegrationService::autoEq, std::nullopt},
    {IntegrationFeature::radioNowPlaying, "radio.nowPlaying", IntegrationService::radioMetadata, std::nullopt},
    {IntegrationFeature::artworkServerLinked, "artwork.serverLinked", IntegrationService::serverLinkedArtwork,
     std::nullopt},
};

// Reads the row with no bounds check, so the value has to be a declared enumerator.
const ServiceInfo& infoOf(IntegrationService service)
{
    return kServices[static_cast<int>(service)];
}

const FeatureInfo& infoOf(IntegrationFeature feature)
{
    return kFeatures[static_cast<int>(feature)];
}

} // namespace

const QList<IntegrationService>& allIntegrationServices()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QList<IntegrationService> services = [] {
        QList<IntegrationService> list;
        for (const auto& info : kServices) {
            list.append(info.service);
        }
        return list;
    }();
    return services;
}

const QList<IntegrationFeature>& allIntegrationFeatures()
{
    static const QList<IntegrationFeature> features = [] {
        QList<IntegrationFeature> list;
        for (const auto& info : kFeatures) {
            list.append(info.feature);
        }
        return list;
    }();
    return features;
}

QString integrationServiceKey(IntegrationService service)
{
    return QString::fromLatin1(infoOf(service).key);
}

QString integrationServiceDisplayName(IntegrationService service)
{
    return QString::fromLatin1(infoOf(service).displayName);
}

IntegrationVerification integrationServiceVerification(IntegrationService service)
{
    return infoOf(service).verification;
}

QString integrationFeatureKey(IntegrationFeature feature)
{
    return QString::fromLatin1(infoOf(feature).key);
}

IntegrationService integrationFeatureService(IntegrationFeature feature)
{
    return infoOf(feature).service;
}

// nullopt means that the switch lives in the disabled list.
std::optional<IntegrationLegacyColumn> integrationFeatureLegacyColumn(IntegrationFeature feature)
{
    return infoOf(feature).legacyColumn;
}

QString integrationLegacyColumnName(IntegrationLegacyColumn column)
{
    // Without a default label, compilers can warn when a new column lacks its case. A value
    // outside the enum ends at the null string below.
    switch (column) {
    case IntegrationLegacyColumn::useLrclib:
        return QStringLiteral("use_lrclib");
    case IntegrationLegacyColumn::updateCheckEnabled:
        return QStringLiteral("update_check_enabled");
    case IntegrationLegacyColumn::listenBrainzScrobblingEnabled:
        return QStringLiteral("listen_brainz_scrobbling_enabled");
    }
    return {};
}

// Exact, case-sensitive match: "deezer.radio" gives deezerRadio, while "Deezer.Radio", an empty
// text or the service key "deezer" gives nullopt.
std::optional<IntegrationFeature> integrationFeatureByKey(const QString& key)
{
    for (const auto& info : kFeatures) {
        if (key == QLatin1String(info.key)) {
            return info.feature;
        }
    }
    return std::nullopt;
}

// Matches whole service keys, so "lastfm.radio" finds nothing here. Service keys hold no dot and
// feature keys do, which lets both kinds share one set of disabled keys without clashing.
std::optional<IntegrationService> integrationServiceByKey(const QString& key)
{
    for (const auto& info : kServices) {
        if (key == QLatin1String(info.key)) {
            return info.service;
        }
    }
    return std::nullopt;
}

} // namespace tarlo
