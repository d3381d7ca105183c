#pragma once

#include "features/settings/domain/settings_json.h"

#include <QString>

#include <optional>

namespace tarlo {

// A named set of speed and pitch adjustments as the settings store it.
struct PlaybackPreset {
    QString id;
    QString name;
    double speed = 1.0;
    double pitchSemitones = 0.0;
    bool lockPitchToSpeed = false;

    // With the pitch locked to the speed, the pitch the speed implies.
    double effectivePitch() const;

    bool operator==(const PlaybackPreset&) const = default;
};

// A preset from one decoded JSON value, or none when it is not a valid one.
// Never throws.
std::optional<PlaybackPreset> readPlaybackPreset(const SettingsJson& value);

// The stored object of one preset: id, name, speed, pitchSemitones (the
// effective pitch), lockPitchToSpeed, in this order.
SettingsJson playbackPresetToJson(const PlaybackPreset& preset);

} // namespace tarlo
