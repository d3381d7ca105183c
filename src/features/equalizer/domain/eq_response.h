#pragma once

#include "features/equalizer/domain/eq_configuration.h"

#include <vector>

namespace tarlo {

// The magnitude response of one configuration at one sample rate, with the
// largest boost and the automatic attenuation the engine applies: the
// screens and the engine share one computation.
class EqResponse {
public:
    // Throws FormatException "Unsupported EQ configuration." unless the
    // configuration is valid and representable at the rate.
    EqResponse(const EqConfiguration& configuration, double sampleRate);

    const EqConfiguration& configuration() const { return configuration_; }
    double sampleRate() const { return response_.sampleRate(); }
    const std::vector<EqBiquad>& biquads() const { return response_.biquads(); }
    // Sum over the sections; the preamp is not included.
    double magnitudeDbAt(double frequency) const { return response_.summedResponseDb(frequency); }
    // Largest summed gain from 1 Hz to just below half the rate, never below
    // 0; computed on first use and kept (so one object stays on one thread).
    double maximumBoostDb() const { return response_.maximumBoostDb(); }
    // 0, or the negated preamp plus boost and a 0.5 dB margin.
    double headroomGainDb() const { return response_.headroomDb(); }

private:
    EqConfiguration configuration_;
    EqualizerResponse response_;
};

} // namespace tarlo
