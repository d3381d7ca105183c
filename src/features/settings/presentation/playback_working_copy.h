#pragma once

#include "features/settings/domain/app_settings.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace tarlo {

// The fields of the working copy the playback page edits, named as in its
// view; QML names one as PlaybackSettingsFields.PlaybackSettingsField.<member>.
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

// The working copy as the playback page reads it, field by field.
struct PlaybackSettingsCopy {
    Q_GADGET
    // A bit rate of none is 0 ("Original Quality"), a format of none is
    // empty ("Server Default").
    Q_PROPERTY(int wifiMaxBitRate MEMBER wifiMaxBitRate CONSTANT FINAL)
    Q_PROPERTY(QString wifiFormat MEMBER wifiFormat CONSTANT FINAL)
    Q_PROPERTY(int cellularMaxBitRate MEMBER cellularMaxBitRate CONSTANT FINAL)
    Q_PROPERTY(QString cellularFormat MEMBER cellularFormat CONSTANT FINAL)
    Q_PROPERTY(bool cachedPlaybackFirst MEMBER cachedPlaybackFirst CONSTANT FINAL)
    Q_PROPERTY(bool scrobbleEnabled MEMBER scrobbleEnabled CONSTANT FINAL)
    Q_PROPERTY(bool gapless MEMBER gapless CONSTANT FINAL)
    Q_PROPERTY(bool fastSeeking MEMBER fastSeeking CONSTANT FINAL)
    Q_PROPERTY(bool prefetchNextOnMobileData MEMBER prefetchNextOnMobileData CONSTANT FINAL)
    Q_PROPERTY(bool fullscreenLyrics MEMBER fullscreenLyrics CONSTANT FINAL)
    Q_PROPERTY(bool albumQueue MEMBER albumQueue CONSTANT FINAL)
    Q_PROPERTY(bool queueEndStartAgain MEMBER queueEndStartAgain CONSTANT FINAL)
    Q_PROPERTY(bool likedQueue MEMBER likedQueue CONSTANT FINAL)
    Q_PROPERTY(bool matchFlow MEMBER matchFlow CONSTANT FINAL)
    Q_PROPERTY(bool crossfade MEMBER crossfade CONSTANT FINAL)
    Q_PROPERTY(int crossfadeSeconds MEMBER crossfadeSeconds CONSTANT FINAL)
    Q_PROPERTY(QString crossfadeType MEMBER crossfadeType CONSTANT FINAL)
    Q_PROPERTY(tarlo::replay_gain_enums::ReplayGainMode replayGainMode MEMBER replayGainMode CONSTANT FINAL)
    Q_PROPERTY(QString loudness MEMBER loudness CONSTANT FINAL)
    Q_PROPERTY(double customLoudnessDb MEMBER customLoudnessDb CONSTANT FINAL)

public:
    // 0 or empty for none.
    int wifiMaxBitRate = 0;
    QString wifiFormat;
    int cellularMaxBitRate = 0;
    QString cellularFormat;
    bool cachedPlaybackFirst = false;
    bool scrobbleEnabled = false;
    bool gapless = false;
    bool fastSeeking = false;
    bool prefetchNextOnMobileData = false;
    bool fullscreenLyrics = false;
    bool albumQueue = false;
    bool queueEndStartAgain = false;
    bool likedQueue = false;
    bool matchFlow = false;
    bool crossfade = false;
    int crossfadeSeconds = 0;
    QString crossfadeType;
    ReplayGainMode replayGainMode = ReplayGainMode::off;
    QString loudness;
    double customLoudnessDb = 0;

    bool operator==(const PlaybackSettingsCopy&) const = default;
};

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

    // The copy for QML.
    PlaybackSettingsCopy toView() const;
    // One field; false for a value of the wrong type (or a field that is
    // none of the enum's).
    bool setField(PlaybackSettingsField field, const QVariant& value);
};

// The playback fields in which `edited` differs from `read`: the save
// writes only these, so a setting stored elsewhere since the page read the
// settings is not put back.
AppSettingsModel::Changes changedPlaybackFields(const AppSettingsModel& read, const AppSettingsModel& edited);

} // namespace tarlo
