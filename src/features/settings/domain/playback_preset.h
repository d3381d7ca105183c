#pragma once

#include "features/player/domain/playback_adjustments.h"
#include "features/settings/domain/settings_json.h"

#include <QString>

#include <optional>

namespace tarlo {

// A named set of speed and pitch adjustments as the settings store it.
struct PlaybackPreset {
    QString id;
    QString name;
    PlaybackAdjustments adjustments;

    bool operator==(const PlaybackPreset&) const = default;
};

// A preset from one decoded JSON value, or none when it is not a valid one.
// Never throws.
std::optional<PlaybackPreset> readPlaybackPreset(const SettingsJson& value);

// The stored object of one preset: id, name, speed, pitchSemitones (the
// effective pitch), lockPitchToSpeed, in this order.
SettingsJson playbackPresetToJson(const PlaybackPreset& preset);

} // namespace tarlo
