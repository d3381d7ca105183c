#pragma once

#include <cstddef>

namespace tarlo {

// Speed and pitch as the engine applies them. With the pitch locked to the
// speed the stored pitch is ignored, so two locked values at the same speed
// are the same adjustment whatever pitch they carry.
struct PlaybackAdjustments {
    double speed = 1.0;
    double pitchSemitones = 0.0;
    bool lockPitchToSpeed = false;

    // 12 x log2(speed) when locked, else pitchSemitones.
    double effectivePitchSemitones() const;

    // Speed, effective pitch and lock flag; reals compare numerically.
    bool operator==(const PlaybackAdjustments& other) const;
    std::size_t hash() const;
};

} // namespace tarlo
