#pragma once

#include "common/ordered_json.h"
#include "features/player/domain/playback_adjustments.h"

#include <QList>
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

// What the settings hold of speed and pitch, as they were stored: the
// values (not yet checked), the saved presets and the selected preset's id.
struct SavedPlaybackAdjustments {
    PlaybackAdjustments values;
    QList<PlaybackPreset> presets;
    std::optional<QString> selectedPresetId;

    bool operator==(const SavedPlaybackAdjustments&) const = default;
};

// A preset from one decoded JSON value, or none when it is not a valid one.
// Never throws.
std::optional<PlaybackPreset> readPlaybackPreset(const OrderedJson& value);

// The stored object of one preset: id, name, speed, pitchSemitones (the
// effective pitch), lockPitchToSpeed, in this order.
OrderedJson playbackPresetToJson(const PlaybackPreset& preset);

} // namespace tarlo
