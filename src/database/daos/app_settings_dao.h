#pragma once

#include "database/tables/app_settings_table.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tarlo {

class Connection;
class DatabaseTransaction;
class TarloDatabase;
template <typename T>
class Watch;

using OptionalText = std::optional<QString>;

// A missing count becomes 2; the count is kept within 1..4.
qint64 clampMaxConcurrentDownloads(std::optional<qint64> count);
// Whether the custom download folder must be refused. Nothing is refused on
// this platform.
bool cloneRejectsDownloadFolder(const OptionalText& path);

// The twelve listening values of the repository's change save; each is
// written only when present.
struct ListeningSettingsChanges {
    Value<std::optional<qint64>> wifiMaxBitRate;
    Value<OptionalText> wifiFormat;
    Value<std::optional<qint64>> cellularMaxBitRate;
    Value<OptionalText> cellularFormat;
    Value<bool> cachedPlaybackFirst;
    Value<bool> scrobbleEnabled;
    Value<bool> gaplessEnabled;
    Value<bool> crossfadeEnabled;
    Value<qint64> crossfadeDurationSeconds;
    Value<QString> crossfadeType;
    Value<bool> albumQueueEnabled;
    Value<bool> likedQueueEnabled;
};

// The six stored colour-tuning values, written as given.
struct ColorTuningColumns {
    qint64 vividness = 0;
    qint64 lightDepth = 0;
    qint64 darkDepth = 0;
    qint64 lightTint = 0;
    qint64 darkTint = 0;
    // "accent" or "white".
    QString controls = QStringLiteral("accent");
};

// The single-setting writes that copy their argument unchanged:
// (method, field, argument type).
#define TARLO_APP_SETTINGS_PLAIN_WRITES(X)                                        \
    X(setLegacyInstantMixEnabled, legacyInstantMixEnabled, bool)                  \
    X(setPlaylistCreateOnServer, playlistCreateOnServer, bool)                    \
    X(setSyncIntervalMinutes, syncIntervalMinutes, qint64)                        \
    X(setBackgroundSyncUnmeteredOnly, backgroundSyncUnmeteredOnly, bool)          \
    X(setLastFullSyncAppBuild, lastFullSyncAppBuild, OptionalText)                \
    X(setDownloadFormat, downloadFormat, QString)                                 \
    X(setWifiOnlyDownloads, wifiOnlyDownloads, bool)                              \
    X(setAutoDownloadStarredOnWifi, autoDownloadStarredOnWifi, bool)              \
    X(setCustomDownloadFolderPath, customDownloadFolderPath, OptionalText)        \
    X(setCustomDownloadFolderStorageKind, customDownloadFolderStorageKind, QString) \
    X(setCustomDownloadFolderEnabled, customDownloadFolderEnabled, bool)          \
    X(setDownloadsPaused, downloadsPaused, bool)                                  \
    X(setRollingCacheBudgetMb, rollingCacheBudgetMb, qint64)                      \
    X(setCoverArtCacheMaxObjects, coverArtCacheMaxObjects, qint64)                \
    X(setThemeMode, themeMode, QString)                                           \
    X(setColorStyle, colorStyle, QString)                                         \
    X(setOledForAuto, oledForAuto, bool)                                          \
    X(setFlatSurfaces, flatSurfaces, bool)                                        \
    X(setAlbumArtShade, albumArtShade, bool)                                      \
    X(setAlbumArtColoredShade, albumArtColoredShade, bool)                        \
    X(setColorSchemeSeed, colorSchemeSeed, std::optional<qint64>)                 \
    X(setCustomColorPresets, customColorPresets, OptionalText)                    \
    X(setDynamicAlbumColorEnabled, dynamicAlbumColorEnabled, bool)                \
    X(setCoverArtShape, coverArtShape, QString)                                   \
    X(setNowPlayingArtShape, nowPlayingArtShape, QString)                         \
    X(setArtistCardShape, artistCardShape, QString)                               \
    X(setGridArtworkSize, gridArtworkSize, QString)                               \
    X(setArtistViewMode, artistViewMode, QString)                                 \
    X(setShowAlbumsPage, showAlbumsPage, bool)                                    \
    X(setShowLikedPage, showLikedPage, bool)                                      \
    X(setShowArtistsPage, showArtistsPage, bool)                                  \
    X(setShowGenresPage, showGenresPage, bool)                                    \
    X(setShowPlaylistsPage, showPlaylistsPage, bool)                              \
    X(setShowRadioPage, showRadioPage, bool)                                      \
    X(setLibraryPageOrder, libraryPageOrder, OptionalText)                        \
    X(setHomeSectionOrder, homeSectionOrder, OptionalText)                        \
    X(setHomeSectionsHidden, homeSectionsHidden, OptionalText)                    \
    X(setHomeRecommendationsIntervalSeconds, homeRecommendationsIntervalSeconds, qint64) \
    X(setHomeRecommendationsAutoAdvance, homeRecommendationsAutoAdvance, bool)    \
    X(setKeepTitleVersionVisible, keepTitleVersionVisible, bool)                  \
    X(setAppLocale, appLocale, OptionalText)                                      \
    X(setTabletMediumSidebar, tabletMediumSidebar, bool)                          \
    X(setDesktopNavbarStyle, desktopNavbarStyle, QString)                         \
    X(setDesktopNavbarAutohide, desktopNavbarAutohide, bool)                      \
    X(setSetupHighlightsSeenRelease, setupHighlightsSeenRelease, OptionalText)    \
    X(setSetupCardDismissedRelease, setupCardDismissedRelease, OptionalText)      \
    X(setHapticsEnabled, hapticsEnabled, bool)

// The only code that reads or writes app_settings. Every operation works on
// the row whose id is 1; nothing here inserts it except saveAll, and nothing
// deletes it. Holds no state besides the database (and, for the view that
// runs inside a transaction, that transaction).
//
// Every change set is checked before any SQL runs: a refused one throws
// InvalidDataException with failures keyed by field (or argument) name.
class AppSettingsDao {
public:
    using Row = AppSettingsTableData;
    using Change = AppSettingsTableCompanion;

    explicit AppSettingsDao(TarloDatabase& database);
    // The same operations, run through an open transaction.
    AppSettingsDao(TarloDatabase& database, DatabaseTransaction* transaction);

    const AppSettingsTable& appSettingsTable() const;

    // ---- reads and watches ----
    QCoro::Task<std::optional<Row>> getSettings();
    // The row now and after every committed write of app_settings; none
    // while there is no row. Equal rows are delivered again.
    QCoro::AsyncGenerator<std::optional<Row>> watchSettings();
    // The same rows as a watch query, for a holder that closes it itself.
    std::unique_ptr<Watch<std::optional<Row>>> watchSettingsRow();

    QCoro::Task<qint64> getMaxConcurrentDownloads();
    QCoro::Task<bool> getDownloadsPaused();
    QCoro::Task<OptionalText> getLastFullSyncAppBuild();
    QCoro::Task<qint64> getCoverArtCacheMaxObjects();
    QCoro::Task<qint64> getRollingCacheBudgetMb();

    // These two drop a value equal to the one before; the others do not.
    QCoro::AsyncGenerator<bool> watchDownloadsPaused();
    QCoro::AsyncGenerator<qint64> watchMaxConcurrentDownloads();
    QCoro::AsyncGenerator<qint64> watchOnboardingVersion();
    QCoro::AsyncGenerator<qint64> watchRollingCacheBudgetMb();
    QCoro::AsyncGenerator<qint64> watchCoverArtCacheMaxObjects();
    QCoro::AsyncGenerator<OptionalText> watchCustomColorPresets();

    // ---- common writes ----
    // One UPDATE of the present members plus updated_at = now. 0 when the
    // row is missing; nothing is created.
    QCoro::Task<int> updateSettingsRow(Change change);
    // The same without the write stamp.
    QCoro::Task<int> updateSettingsColumns(Change change);
    // The whole-settings save: inserts row 1 with values (other columns
    // take their table defaults) or, when it exists, sets only
    // updateColumns (and updated_at) to their values, so that columns
    // written by others since the caller's read stay. values may hold
    // only the whole-settings columns.
    QCoro::Task<void> saveAll(Change values, QStringList updateColumns);
    // Runs body in one transaction; it writes through the view it is given.
    QCoro::Task<void> transaction(std::function<QCoro::Task<void>(AppSettingsDao&)> body);

    // ---- grouped writes ----
    QCoro::Task<void> resetPlaybackDefaults();
    QCoro::Task<void> savePlaybackAdjustments(OptionalText selectedPresetId, double pitchSemitones, double speed,
                                              bool lockPitchToSpeed = false, OptionalText presetsJson = std::nullopt);
    QCoro::Task<void> saveAppearanceLooks(OptionalText selectedLookId, OptionalText looksJson = std::nullopt);
    QCoro::Task<void> markSetupHighlightSeen(QString key);
    QCoro::Task<void> deleteAllPresets();
    QCoro::Task<int> updateIntegrationSettings(std::optional<bool> master, OptionalText disabledJson);
    // categoryBit is one of 1, 2, 4, ..., 64; the mask is computed by the UPDATE.
    QCoro::Task<int> setHapticCategoryEnabled(qint64 categoryBit, bool enabled);
    QCoro::Task<void> setDownloadQualityMode(QString modeName, std::optional<qint64> bitRate = std::nullopt,
                                               OptionalText format = std::nullopt);

    // ---- single-setting writes ----
#define TARLO_DECLARE_PLAIN_WRITE(method, field, Type) QCoro::Task<void> method(Type value);
    TARLO_APP_SETTINGS_PLAIN_WRITES(TARLO_DECLARE_PLAIN_WRITE)
#undef TARLO_DECLARE_PLAIN_WRITE

    QCoro::Task<void> updateListeningSettings(ListeningSettingsChanges changes);
    QCoro::Task<void> setDesktopVolumes(double playbackVolume, double lastAudibleVolume);
    QCoro::Task<void> markDownloadQualityPrompted();
    QCoro::Task<void> setMaxConcurrentDownloads(qint64 count);
    QCoro::Task<void> updateNightSchedule(std::optional<bool> enabled, std::optional<qint64> startMinutes,
                                          std::optional<qint64> endMinutes);
    QCoro::Task<void> setNightSchedule(OptionalText source, std::optional<qint64> darkStartMinutes,
                                       std::optional<qint64> darkEndMinutes);
    QCoro::Task<void> setAutoLooks(std::optional<bool> enabled, OptionalText lightLookId, OptionalText darkLookId);
    // Only "light" or "dark" is written; any other text writes nothing.
    QCoro::Task<void> setAutoLooksAppliedMode(QString mode);
    QCoro::Task<void> setColorTuning(ColorTuningColumns tuning);
    // Refuses bits outside 0..7 with the SettingsRangeException naming "bits"
    // that FlatAreas::fromBits raises; nothing is written.
    QCoro::Task<void> setFlatAreas(qint64 bits);
    // Unknown names are stored as "rounded" / "tinted".
    QCoro::Task<void> setCornerStyle(QString name);
    QCoro::Task<void> setNowPlayingBackground(QString name);
    // "comfortable" or "compact"; anything else is refused (keyed "density").
    QCoro::Task<void> setHomeDensity(QString storedName);
    QCoro::Task<void> updateListenBrainz(bool tokenValid, std::optional<bool> enabled = std::nullopt,
                                         OptionalText userName = std::nullopt, bool clearUserName = false);
    // The Last.fm key is a credential and lives in secure storage; its old
    // column is kept empty. Only clearing it is accepted here.
    QCoro::Task<void> setLastFmApiKey(OptionalText key);
    QCoro::Task<void> setIntegrationsNoticeDismissed();
    QCoro::Task<void> setOnboardingVersion();

private:
    template <typename Fn>
    auto runRead(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, Connection&>>;
    template <typename Fn>
    auto runWrite(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, Connection&>>;
    template <typename T>
    QCoro::AsyncGenerator<T> watchValue(std::function<T(const std::optional<Row>&)> valueOf, bool dropEqual);

    TarloDatabase& database_;
    DatabaseTransaction* transaction_ = nullptr;
};

} // namespace tarlo
