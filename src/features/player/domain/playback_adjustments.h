#pragma once

#include <cstddef>
#include <optional>

namespace tarlo {

// What the audio back end can do with speed and pitch.
struct PlaybackAdjustmentCapabilities {
    bool supportsPitch = false;
    std::optional<double> minSpeed;
    std::optional<double> maxSpeed;
    std::optional<double> minPitchRatio;
    std::optional<double> maxPitchRatio;
    std::optional<double> minTempoRatio;
    bool operator==(const PlaybackAdjustmentCapabilities&) const = default;

    // libmpv's rubberband-backed limits; any other back end changes nothing.
    static PlaybackAdjustmentCapabilities forBackend(bool mpv);
};

// Speed and pitch as the engine applies them. With the pitch locked to the
// speed the stored pitch is ignored, so two locked values at the same speed
// are the same adjustment whatever pitch they carry.
struct PlaybackAdjustments {
    double speed = 1.0;
    double pitchSemitones = 0.0;
    bool lockPitchToSpeed = false;

    // 12 x log2(speed) when locked, else pitchSemitones.
    double effectivePitchSemitones() const;
    // The speed when locked, else 2^(semitones / 12).
    double pitchRatio() const;
    // speed / pitch ratio (1 when locked).
    double tempoRatio() const;

    // A missing pitch becomes the current effective pitch, so unlocking a
    // locked value keeps what is heard.
    PlaybackAdjustments copyWith(std::optional<double> speed = std::nullopt,
                                 std::optional<double> pitchSemitones = std::nullopt,
                                 std::optional<bool> lockPitchToSpeed = std::nullopt) const;
    bool isValid() const;
    bool isNeutral() const;
    bool isSupportedBy(const PlaybackAdjustmentCapabilities& capabilities) const;
    bool approximatelyEquals(const PlaybackAdjustments& other) const;

    // Speed, effective pitch and lock flag; reals compare numerically.
    bool operator==(const PlaybackAdjustments& other) const;
    std::size_t hash() const;
};

} // namespace tarlo
