#include "features/player/domain/playback_adjustments.h"

#include "utils/value_hash.h"

#include <cmath>

namespace tarlo {

double PlaybackAdjustments::effectivePitchSemitones() const
{
    if (lockPitchToSpeed) {
        return 12.0 * std::log(speed) / std::log(2.0);
    }
    return pitchSemitones;
}

bool PlaybackAdjustments::operator==(const PlaybackAdjustments& other) const
{
    return speed == other.speed && effectivePitchSemitones() == other.effectivePitchSemitones()
        && lockPitchToSpeed == other.lockPitchToSpeed;
}

std::size_t PlaybackAdjustments::hash() const
{
    return combinedHash(speed, effectivePitchSemitones(), lockPitchToSpeed);
}

} // namespace tarlo
