#pragma once

#include "api/lastfm_api_client.h"
#include "common/completer.h"
#include "features/integrations/domain/integration_settings_port.h"
#include "features/settings/data/app_settings_store.h"
#include "features/settings/domain/app_settings.h"

#include <QJsonObject>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace tarlo {

class SecureCredentialStore;

inline const QString kLastFmApiKeyCredentialKey = QStringLiteral("tarlo.integrations.lastfm.api_key");

// Turns the settings row into the settings model and writes settings back.
// Holds no state of its own beyond counting its reads in flight: every
// operation goes through the store. The
// user's Last.fm API key is a credential and lives in secure storage; its
// old settings column is emptied on first read.
class SettingsRepository : public IntegrationSettingsPort {
public:
    SettingsRepository(AppSettingsStore& store, SecureCredentialStore& credentials);

    // Reading never fails for a missing row or a malformed stored value.
    QCoro::AsyncGenerator<AppSettingsModel> watchSettings();
    QCoro::Task<AppSettingsModel> loadSettings();
    // Completes once no read started through `loadSettings` is still
    // running, so the repository's owner can let it go safely.
    QCoro::Task<void> waitForLoads();
    // The model of a row as stored; the default model for none.
    static AppSettingsModel modelFromRow(const std::optional<SettingsRow>& row);

    // Writes the 44 settings of the whole-settings save; of a model read
    // from the row only those that changed since, so that single-setting
    // writes made in between are not undone.
    QCoro::Task<void> saveAll(const AppSettingsModel& model);
    QCoro::Task<void> applyChanges(const AppSettingsModel& previous, const AppSettingsModel& next);
    QCoro::Task<void> savePlaybackAdjustments(PlaybackAdjustments adjustments,
                                              std::optional<QList<PlaybackPreset>> presets,
                                              std::optional<QString> selectedPresetId);
    QCoro::Task<void> resetPlaybackDefaults();

    // Fails with SettingsArgumentException ("key", "Unknown integration key")
    // before anything is read or written.
    QCoro::Task<void> setIntegrationFeatureEnabled(QString key, bool enabled) override;
    QCoro::Task<void> setExternalIntegrationsEnabled(bool enabled) override;
    QCoro::Task<void> setUpdateSource(UpdateSource source) override;
    QCoro::Task<void> setPreferredMixMode(PreferredMixMode mode) override;

    QCoro::Task<void> setListenBrainzScrobbling(bool enabled, bool tokenValid,
                                                std::optional<QString> userName = std::nullopt) override;
    QCoro::Task<StoredListenBrainzScrobbling> loadListenBrainzScrobbling() override;
    // Stores the key in secure storage (none or blank removes it).
    QCoro::Task<void> setLastFmApiKey(std::optional<QString> key) override;
    QCoro::Task<void> setHapticsEnabled(bool enabled);
    QCoro::Task<void> setHapticCategoryEnabled(HapticCategory category, bool enabled);
    QCoro::Task<void> setPlaylistCreateOnServer(bool enabled);
    QCoro::Task<void> setIntegrationsNoticeDismissed();
    QCoro::Task<void> setDesktopVolumes(double playbackVolume, double lastAudibleVolume);

private:
    QCoro::Task<AppSettingsModel> modelWithCredentials(std::optional<SettingsRow> row);
    QCoro::Task<std::optional<QString>> lastFmApiKeyFor(const SettingsRow& row);
    QCoro::Task<void> editDisabledIntegrations(AppSettingsStore& tx, const QString& key, bool disabled);

    AppSettingsStore& store_;
    SecureCredentialStore& credentials_;
    int loadsRunning_ = 0;
    std::vector<Completer<Unit>> loadWaiters_;
};

// The text trimmed and lower-cased, or none when none or blank.
std::optional<QString> normalizeStreamFormat(const std::optional<QString>& format);


} // namespace tarlo
