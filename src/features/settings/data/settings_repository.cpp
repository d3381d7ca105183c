#include "features/settings/data/settings_repository.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/domain/settings_decoders.h"
#include "features/settings/domain/settings_writes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <utility>

namespace tarlo {

namespace {

const QString kLastFmApiKeyColumn = QString::fromLatin1("last_fm_api_key");
const QString kDisabledIntegrationsColumn = QString::fromLatin1("disabled_integrations");

std::optional<QString> storedText(const SettingsRow& row, const QString& column)
{
    const QVariant value = row.value(column);
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

// Adds or removes one key of the disabled-integrations list, dropping the
// stored entries that no longer belong in it. Runs inside the caller's
// transaction so no other write of the list comes between.
QCoro::Task<void> editDisabledList(AppSettingsStore& tx, QString key, bool disabled)
{
    const auto row = co_await tx.getSettings();
    QStringList keys = decodeDisabledIntegrations(row ? storedText(*row, kDisabledIntegrationsColumn) : std::nullopt);
    keys.removeAll(key);
    if (disabled) {
        keys.append(key);
    }
    co_await tx.updateSettingsRow(integrationSettingsChanges(std::nullopt, encodeSortedKeys(keys)));
}

QCoro::Task<void> writePreferredMixMode(AppSettingsStore& tx, PreferredMixMode mode)
{
    const bool legacy = mode == PreferredMixMode::legacyInstantMix;
    const SettingsColumnValues changes = {{QString::fromLatin1("legacy_instant_mix_enabled"), legacy}};
    co_await tx.updateSettingsRow(changes);
    if (!legacy) {
        co_await editDisabledList(tx, kSameVibesSourceLastFmKey, mode == PreferredMixMode::sameVibesLastFm);
    }
}

template <typename T>
void addIfChanged(SettingsColumnValues& values, const char* column, const T& previous, const T& next)
{
    if (previous != next) {
        if constexpr (std::is_same_v<T, std::optional<qint64>>) {
            values.append({QString::fromLatin1(column), columnOptional(next)});
        } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
            values.append({QString::fromLatin1(column), next ? QVariant(*next) : QVariant()});
        } else if constexpr (std::is_same_v<T, qint64>) {
            values.append({QString::fromLatin1(column), columnInteger(next)});
        } else {
            values.append({QString::fromLatin1(column), QVariant(next)});
        }
    }
}

} // namespace

SettingsRepository::SettingsRepository(AppSettingsStore& store, SecureCredentialStore& credentials)
    : store_(store)
    , credentials_(credentials)
{
}

AppSettingsModel SettingsRepository::modelFromRow(const std::optional<SettingsRow>& row)
{
    return row ? AppSettingsModel::fromRow(*row) : AppSettingsModel::defaults();
}

QCoro::Task<std::optional<QString>> SettingsRepository::lastFmApiKeyFor(const SettingsRow& row)
{
    const auto legacy = storedText(row, kLastFmApiKeyColumn);
    if (legacy && !legacy->isEmpty()) {
        // An earlier version kept the key in the settings row: move it to
        // secure storage, and empty the column only once that has worked.
        bool moved = false;
        try {
            co_await credentials_.write(kLastFmApiKeyCredentialKey, *legacy);
            moved = true;
        } catch (...) {
            AppLogger::warning(QString::fromLatin1("Last.fm API key move failed: ") + typeNameOf(std::current_exception()));
        }
        if (moved) {
            // The key is safe in secure storage already; a failed clear is
            // tried again on the next read instead of failing this one.
            try {
                const SettingsColumnValues changes = {{kLastFmApiKeyColumn, QVariant()}};
                co_await store_.updateSettingsRow(changes);
            } catch (...) {
                AppLogger::warning(QString::fromLatin1("Last.fm API key column clear failed"));
            }
        }
        co_return legacy;
    }
    try {
        co_return co_await credentials_.read(kLastFmApiKeyCredentialKey);
    } catch (...) {
        AppLogger::warning(QString::fromLatin1("Last.fm API key read failed: ") + typeNameOf(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<AppSettingsModel> SettingsRepository::modelWithCredentials(std::optional<SettingsRow> row)
{
    if (!row) {
        co_return AppSettingsModel::defaults();
    }
    const auto key = co_await lastFmApiKeyFor(*row);
    co_return AppSettingsModel::fromRow(row->with(kLastFmApiKeyColumn, key ? QVariant(*key) : QVariant()));
}

QCoro::AsyncGenerator<AppSettingsModel> SettingsRepository::watchSettings()
{
    auto rows = store_.watchSettings();
    auto it = co_await rows.begin();
    while (it != rows.end()) {
        co_yield co_await modelWithCredentials(*it);
        co_await ++it;
    }
}

QCoro::Task<AppSettingsModel> SettingsRepository::loadSettings()
{
    ++loadsRunning_;
    // Counted down however the read ends; the waiters hear of the last one.
    struct Running {
        SettingsRepository& repository;
        ~Running()
        {
            if (--repository.loadsRunning_ == 0) {
                for (const Completer<Unit>& waiter : std::exchange(repository.loadWaiters_, {})) {
                    waiter.complete();
                }
            }
        }
    } running{*this};
    auto row = co_await store_.getSettings();
    co_return co_await modelWithCredentials(std::move(row));
}

QCoro::Task<void> SettingsRepository::waitForLoads()
{
    if (loadsRunning_ == 0) {
        co_return;
    }
    Completer<Unit> idle;
    loadWaiters_.push_back(idle);
    co_await idle.wait();
}

QCoro::Task<void> SettingsRepository::saveAll(const AppSettingsModel& model)
{
    const SettingsColumnValues values = model.saveAllValues();
    const SettingsColumnValues* baseline = model.saveAllBaseline();
    QStringList updateColumns;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!baseline || (*baseline)[i].second != values[i].second) {
            updateColumns.append(values[i].first);
        }
    }
    co_await store_.saveAll(values, updateColumns);
}

QCoro::Task<void> SettingsRepository::applyChanges(const AppSettingsModel& previous, const AppSettingsModel& next)
{
    auto single = [](const char* column, const QVariant& value) {
        return SettingsColumnValues{{QString::fromLatin1(column), value}};
    };
    if (previous.themeMode() != next.themeMode()) {
        co_await store_.updateSettingsRow(single("theme_mode", storedName(next.themeMode())));
    }
    if (previous.colorStyle() != next.colorStyle()) {
        co_await store_.updateSettingsRow(single("color_style", next.colorStyle()));
    }
    if (previous.oledForAuto() != next.oledForAuto()) {
        co_await store_.updateSettingsRow(single("oled_for_auto", next.oledForAuto()));
    }
    if (previous.flatSurfaces() != next.flatSurfaces()) {
        co_await store_.updateSettingsRow(single("flat_surfaces", next.flatSurfaces()));
    }

    const bool vividness = previous.colorVividness() != next.colorVividness();
    const bool lightDepth = previous.surfaceDepthLight() != next.surfaceDepthLight();
    const bool darkDepth = previous.surfaceDepthDark() != next.surfaceDepthDark();
    const bool lightTint = previous.surfaceTintLight() != next.surfaceTintLight();
    const bool darkTint = previous.surfaceTintDark() != next.surfaceTintDark();
    const bool controls = previous.controlColor() != next.controlColor();
    if (vividness || lightDepth || darkDepth || lightTint || darkTint || controls) {
        // Values this edit did not touch keep what another writer stored.
        const AppSettingsModel current = modelFromRow(co_await store_.getSettings());
        const ColorTuning tuning(vividness ? next.colorVividness() : current.colorVividness(),
                                 lightDepth ? next.surfaceDepthLight() : current.surfaceDepthLight(),
                                 darkDepth ? next.surfaceDepthDark() : current.surfaceDepthDark(),
                                 lightTint ? next.surfaceTintLight() : current.surfaceTintLight(),
                                 darkTint ? next.surfaceTintDark() : current.surfaceTintDark(),
                                 parseTarloControlColor(controls ? next.controlColor() : current.controlColor()));
        co_await store_.updateSettingsRow(colorTuningChanges(tuning));
    }

    if (previous.flatAreas() != next.flatAreas()) {
        co_await store_.updateSettingsRow(flatAreasChanges(next.flatAreas().bits()));
    }
    if (previous.albumArtShade() != next.albumArtShade()) {
        co_await store_.updateSettingsRow(single("album_art_shade", next.albumArtShade()));
    }
    if (previous.albumArtColoredShade() != next.albumArtColoredShade()) {
        co_await store_.updateSettingsRow(single("album_art_colored_shade", next.albumArtColoredShade()));
    }
    if (previous.cornerStyle() != next.cornerStyle()) {
        co_await store_.updateSettingsRow(cornerStyleChanges(storedName(next.cornerStyle())));
    }
    if (previous.nowPlayingBackground() != next.nowPlayingBackground()) {
        co_await store_.updateSettingsRow(nowPlayingBackgroundChanges(storedName(next.nowPlayingBackground())));
    }
    if (previous.colorSchemeSeed() != next.colorSchemeSeed()) {
        co_await store_.updateSettingsRow(single("color_scheme_seed", columnOptional(next.colorSchemeSeed())));
    }
    if (previous.wifiOnlyDownloads() != next.wifiOnlyDownloads()) {
        co_await store_.updateSettingsRow(single("wifi_only_downloads", next.wifiOnlyDownloads()));
    }
    if (previous.density() != next.density()) {
        co_await store_.updateSettingsRow(single("home_density", storedName(next.density())));
    }

    const bool scheduleOn = previous.nightScheduleEnabled() != next.nightScheduleEnabled();
    const bool scheduleStart = previous.nightScheduleStartMinutes() != next.nightScheduleStartMinutes();
    const bool scheduleEnd = previous.nightScheduleEndMinutes() != next.nightScheduleEndMinutes();
    if (scheduleOn || scheduleStart || scheduleEnd) {
        co_await store_.updateSettingsRow(nightScheduleChanges(
            scheduleOn ? std::optional<bool>(next.nightScheduleEnabled()) : std::nullopt,
            scheduleStart ? std::optional<qint64>(next.nightScheduleStartMinutes()) : std::nullopt,
            scheduleEnd ? std::optional<qint64>(next.nightScheduleEndMinutes()) : std::nullopt));
    }

    // Always written, last; with nothing changed it only stamps updated_at.
    SettingsColumnValues listening;
    addIfChanged(listening, "wifi_max_bit_rate", previous.wifiMaxBitRate(), next.wifiMaxBitRate());
    addIfChanged(listening, "wifi_format", previous.wifiFormat(), next.wifiFormat());
    addIfChanged(listening, "cellular_max_bit_rate", previous.cellularMaxBitRate(), next.cellularMaxBitRate());
    addIfChanged(listening, "cellular_format", previous.cellularFormat(), next.cellularFormat());
    addIfChanged(listening, "cached_playback_first", previous.cachedPlaybackFirst(), next.cachedPlaybackFirst());
    addIfChanged(listening, "scrobble_enabled", previous.scrobbleEnabled(), next.scrobbleEnabled());
    addIfChanged(listening, "gapless_enabled", previous.gaplessEnabled(), next.gaplessEnabled());
    addIfChanged(listening, "crossfade_enabled", previous.crossfadeEnabled(), next.crossfadeEnabled());
    addIfChanged(listening, "crossfade_duration_seconds", previous.crossfadeDurationSeconds(),
                 next.crossfadeDurationSeconds());
    addIfChanged(listening, "crossfade_type", previous.crossfadeType(), next.crossfadeType());
    addIfChanged(listening, "album_queue_enabled", previous.albumQueueEnabled(), next.albumQueueEnabled());
    addIfChanged(listening, "liked_queue_enabled", previous.likedQueueEnabled(), next.likedQueueEnabled());
    co_await store_.updateSettingsRow(listening);
}

namespace {

SettingsColumnValues playbackAdjustmentColumns(const PlaybackAdjustments& adjustments,
                                               const std::optional<QList<PlaybackPreset>>& presets,
                                               const std::optional<QString>& selectedPresetId)
{
    SettingsColumnValues values{{QString::fromLatin1("playback_speed"), adjustments.speed},
                                {QString::fromLatin1("playback_pitch_semitones"), adjustments.effectivePitchSemitones()},
                                {QString::fromLatin1("lock_pitch_to_speed"), adjustments.lockPitchToSpeed},
                                {QString::fromLatin1("selected_playback_preset_id"),
                                 selectedPresetId ? QVariant(*selectedPresetId) : QVariant()}};
    if (presets) {
        values.append({QString::fromLatin1("playback_presets"), encodePlaybackPresets(*presets)});
    }
    return values;
}

QCoro::Task<void> writePlaybackDefaults(AppSettingsStore& tx)
{
    // "none" is an id no stored preset can bear: no preset is selected.
    co_await tx.updateSettingsColumns(
        playbackAdjustmentColumns(PlaybackAdjustments{}, std::nullopt, QString::fromLatin1("none")));
    co_await tx.updateSettingsRow(playbackDefaultsChanges());
}

} // namespace

QCoro::Task<void> SettingsRepository::savePlaybackAdjustments(PlaybackAdjustments adjustments,
                                                              std::optional<QList<PlaybackPreset>> presets,
                                                              std::optional<QString> selectedPresetId)
{
    co_await store_.updateSettingsColumns(playbackAdjustmentColumns(adjustments, presets, selectedPresetId));
}

QCoro::Task<void> SettingsRepository::resetPlaybackDefaults()
{
    // Both updates commit together: a failure between them must not leave
    // speed reset and the rest as it was.
    std::function<QCoro::Task<void>(AppSettingsStore&)> body = [](AppSettingsStore& tx) {
        return writePlaybackDefaults(tx);
    };
    co_await store_.transaction(body);
}

QCoro::Task<void> SettingsRepository::setIntegrationFeatureEnabled(QString key, bool enabled)
{
    const IntegrationSwitchTarget target = integrationSwitchTargetOf(key);
    if (target.legacyColumn) {
        const SettingsColumnValues changes = {{*target.legacyColumn, enabled}};
        co_await store_.updateSettingsRow(changes);
        co_return;
    }
    // Lambdas are named before they are awaited (g++ 12 destroys their
    // captures twice otherwise).
    std::function<QCoro::Task<void>(AppSettingsStore&)> body = [key, enabled](AppSettingsStore& tx) {
        return editDisabledList(tx, key, !enabled);
    };
    co_await store_.transaction(body);
}

QCoro::Task<void> SettingsRepository::setExternalIntegrationsEnabled(bool enabled)
{
    co_await store_.updateSettingsRow(integrationSettingsChanges(enabled, std::nullopt));
}

QCoro::Task<void> SettingsRepository::setUpdateSource(UpdateSource source)
{
    const bool github = source == UpdateSource::github;
    std::function<QCoro::Task<void>(AppSettingsStore&)> body = [github](AppSettingsStore& tx) {
        return editDisabledList(tx, kUpdatesSourceGithubKey, github);
    };
    co_await store_.transaction(body);
}

QCoro::Task<void> SettingsRepository::setPreferredMixMode(PreferredMixMode mode)
{
    std::function<QCoro::Task<void>(AppSettingsStore&)> body = [mode](AppSettingsStore& tx) {
        return writePreferredMixMode(tx, mode);
    };
    co_await store_.transaction(body);
}

QCoro::Task<void> SettingsRepository::setListenBrainzScrobbling(bool enabled, bool tokenValid,
                                                                std::optional<QString> userName)
{
    // An invalid token always clears the stored user name.
    co_await store_.updateSettingsRow(listenBrainzChanges(tokenValid, enabled, userName, !tokenValid));
}

QCoro::Task<StoredListenBrainzScrobbling> SettingsRepository::loadListenBrainzScrobbling()
{
    const AppSettingsModel current = co_await loadSettings();
    co_return StoredListenBrainzScrobbling{.enabled = current.listenBrainzScrobblingEnabled(),
                                           .tokenValid = current.listenBrainzTokenValid()};
}

QCoro::Task<void> SettingsRepository::setLastFmApiKey(std::optional<QString> key)
{
    if (key && !key->trimmed().isEmpty()) {
        co_await credentials_.write(kLastFmApiKeyCredentialKey, *key);
    } else {
        co_await credentials_.remove(kLastFmApiKeyCredentialKey);
    }
    // The column stays empty; writing it stamps the row so that watchers
    // read the new key.
    const SettingsColumnValues changes = {{kLastFmApiKeyColumn, QVariant()}};
    co_await store_.updateSettingsRow(changes);
}

QCoro::Task<void> SettingsRepository::setHapticsEnabled(bool enabled)
{
    const SettingsColumnValues changes = {{QString::fromLatin1("haptics_enabled"), enabled}};
    co_await store_.updateSettingsRow(changes);
}

QCoro::Task<void> SettingsRepository::setHapticCategoryEnabled(HapticCategory category, bool enabled)
{
    co_await store_.updateHapticsMask(hapticCategoryBit(category), enabled);
}

QCoro::Task<void> SettingsRepository::setPlaylistCreateOnServer(bool enabled)
{
    const SettingsColumnValues changes = {{QString::fromLatin1("playlist_create_on_server"), enabled}};
    co_await store_.updateSettingsRow(changes);
}

QCoro::Task<void> SettingsRepository::setIntegrationsNoticeDismissed()
{
    const SettingsColumnValues changes = {{QString::fromLatin1("integrations_notice_dismissed"), true}};
    co_await store_.updateSettingsRow(changes);
}

QCoro::Task<void> SettingsRepository::setDesktopVolumes(double playbackVolume, double lastAudibleVolume)
{
    const SettingsColumnValues changes = {{QString::fromLatin1("desktop_playback_volume"), sanitizeVolume(playbackVolume)},
                                       {QString::fromLatin1("desktop_last_audible_volume"),
                                        sanitizeAudibleVolume(lastAudibleVolume)}};
    co_await store_.updateSettingsRow(changes);
}

std::optional<QString> normalizeStreamFormat(const std::optional<QString>& format)
{
    if (!format) {
        return std::nullopt;
    }
    const QString normalized = format->trimmed().toLower();
    return normalized.isEmpty() ? std::nullopt : std::optional<QString>(normalized);
}


} // namespace tarlo
