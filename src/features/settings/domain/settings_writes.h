#pragma once

#include "features/settings/domain/color_tuning.h"
#include "features/settings/domain/settings_row.h"

#include <QString>

#include <optional>

namespace tarlo {

// The column changes of the settings writes that transform, validate or
// group their values. Each gives exactly the columns the write sets; the
// row update stamps updated_at on top.

// Minutes clamped to 0..1439; an absent value leaves its column alone.
SettingsColumnValues nightScheduleChanges(std::optional<bool> enabled, std::optional<qint64> startMinutes,
                                          std::optional<qint64> endMinutes);
SettingsColumnValues colorTuningChanges(const ColorTuning& tuning);
// Refuses bits outside 0..7 (SettingsRangeException naming "bits").
SettingsColumnValues flatAreasChanges(qint64 bits);
SettingsColumnValues cornerStyleChanges(const QString& name);
SettingsColumnValues nowPlayingBackgroundChanges(const QString& name);
SettingsColumnValues listenBrainzChanges(bool tokenValid, std::optional<bool> enabled,
                                         const std::optional<QString>& userName, bool clearUserName);
SettingsColumnValues integrationSettingsChanges(std::optional<bool> master,
                                                const std::optional<QString>& disabledJson);
// The model's playback defaults that the reset of the playback settings writes.
SettingsColumnValues playbackDefaultsChanges();

// Where the integration switch writes a key.
struct IntegrationSwitchTarget {
    // The legacy column of the feature, or none for the disabled list.
    std::optional<QString> legacyColumn;
};

// Refuses a key that is neither a feature nor a service key with a
// SettingsArgumentException ("key", "Unknown integration key").
IntegrationSwitchTarget integrationSwitchTargetOf(const QString& key);

QVariant columnInteger(qint64 value);
template <typename T>
QVariant columnOptional(const std::optional<T>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace tarlo
