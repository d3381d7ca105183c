#pragma once

#include "features/settings/domain/app_settings.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarlo {

// The fields of the working copy the playback page edits, named as in its
// map; QML names one as PlaybackSettingsFields.PlaybackSettingsField.<member>.
namespace playback_settings_field_enums {
Q_NAMESPACE
enum class PlaybackSettingsField {
    wifiMaxBitRate,
    wifiFormat,
    cellularMaxBitRate,
    cellularFormat,
    cachedPlaybackFirst,
    scrobbleEnabled,
    gapless,
    fastSeeking,
    prefetchNextOnMobileData,
    fullscreenLyrics,
    albumQueue,
    queueEndStartAgain,
    likedQueue,
    matchFlow,
    crossfade,
    crossfadeSeconds,
    crossfadeType,
    replayGainMode,
    customLoudnessDb,
    untaggedDb,
};
Q_ENUM_NS(PlaybackSettingsField)
} // namespace playback_settings_field_enums
using playback_settings_field_enums::PlaybackSettingsField;

// One value per playback setting the playback page shows; the controls
// edit only this.
struct PlaybackWorkingCopy {
    std::optional<qint64> wifiMaxBitRate;
    std::optional<QString> wifiFormat;
    std::optional<qint64> cellularMaxBitRate = 192;
    std::optional<QString> cellularFormat = QStringLiteral("opus");
    bool cachedPlaybackFirst = false;
    bool scrobbleEnabled = true;
    bool gapless = true;
    bool fastSeeking = true;
    bool prefetchNextOnMobileData = true;
    // Kept in skipSilenceEnabled.
    bool fullscreenLyrics = false;
    bool albumQueue = true;
    bool queueEndStartAgain = true;
    bool likedQueue = true;
    bool matchFlow = false;
    bool crossfade = false;
    qint64 crossfadeSeconds = 5;
    QString crossfadeType = QStringLiteral("normal");
    ReplayGainMode replayGainMode = ReplayGainMode::smart;
    ReplayGainLoudness loudness = ReplayGainLoudness::normal;
    double customLoudnessDb = 0.0;
    // None is automatic.
    std::optional<double> untaggedDb;

    bool operator==(const PlaybackWorkingCopy&) const = default;

    // Gapless on when cross-fade is stored on; levels clamped (and the
    // untagged one rounded to 0.1).
    static PlaybackWorkingCopy fromSettings(const AppSettingsModel& settings);
    // Changes whenever a saved value changes; the custom level counts only
    // while Custom is selected.
    QString signature() const;
    // Every value, the formats normalised, clear flags for none.
    AppSettingsModel::Changes changes() const;

    // {field: value} for QML; none is an undefined value.
    QVariantMap toVariantMap() const;
    // One field; false for a value of the wrong type (or a field that is
    // none of the enum's).
    bool setField(PlaybackSettingsField field, const QVariant& value);
};

// The playback fields in which `edited` differs from `read`: the save
// writes only these, so a setting stored elsewhere since the page read the
// settings is not put back.
AppSettingsModel::Changes changedPlaybackFields(const AppSettingsModel& read, const AppSettingsModel& edited);

} // namespace tarlo
