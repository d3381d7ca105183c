#pragma once

#include "audio/player_interface/player_messages.h"

#include <optional>
#include <vector>

namespace tarlo {

// One second-order section, normalised so that a0 is 1.
struct EqualizerBiquad {
    double b0 = 1;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;
    bool operator==(const EqualizerBiquad&) const = default;
    static EqualizerBiquad identity() { return {}; }
    // The section's gain at one frequency, never below -300 dB.
    double magnitudeDb(double frequency, double sampleRate) const;
};

inline constexpr int kMaxEqualizerFilters = 32;

bool isValidEqualizerFilter(const EqualizerFilterMessage& filter);
bool passesEqualizerConfigurationCheck(const EqualizerConfigurationMessage& configuration);
bool isEqualizerRepresentable(const EqualizerConfigurationMessage& configuration, double sampleRate);

// Throws AudioFormatError "EQ frequency exceeds the audio sample rate.".
EqualizerBiquad designEqualizerBiquad(const EqualizerFilterMessage& filter, double sampleRate);
double biquadMagnitudeDb(const EqualizerBiquad& biquad, double frequency, double sampleRate);

// The response of a whole configuration at one sample rate.
class EqualizerResponse {
public:
    // Throws AudioFormatError "Unsupported EQ configuration.".
    EqualizerResponse(EqualizerConfigurationMessage configuration, double sampleRate);

    const EqualizerConfigurationMessage& configuration() const { return configuration_; }
    double sampleRate() const { return sampleRate_; }
    const std::vector<EqualizerBiquad>& biquads() const { return biquads_; }

    double summedResponseDb(double frequency) const;
    // Computed on first use: a sweep plus a ternary refinement.
    double maximumBoostDb() const;
    double headroomDb() const;
    double equalizerVolumeDb() const { return configuration_.preampDb + headroomDb(); }

private:
    EqualizerConfigurationMessage configuration_;
    double sampleRate_;
    std::vector<EqualizerBiquad> biquads_;
    mutable std::optional<double> maximumBoost_;
};

} // namespace tarlo
