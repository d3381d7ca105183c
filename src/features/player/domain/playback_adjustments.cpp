/*
 * Does the arithmetic behind playback speed and pitch and decides whether a back end can carry out
 * a given setting. The stored speed, semitones and lock flag are turned into an effective pitch, a
 * pitch ratio and a tempo ratio. Validation, support checks, equality and hashing build on those
 * derived values, so a change to the formulas affects them all.
 */
#include "features/player/domain/playback_adjustments.h"

#include "utils/value_hash.h"

#include <cmath>

namespace tarlo {

namespace {
// Beyond this a double no longer holds whole hundredths exactly.
constexpr double kMagnitudeLimit = 90071992547409.0;
} // namespace

PlaybackAdjustmentCapabilities PlaybackAdjustmentCapabilities::forBackend(bool mpv)
{
    if (!mpv) {
        return {};
    }
    // Limits left out here stay empty, and isSupportedBy() treats an empty limit as no bound.
    return {.supportsPitch = true, .minPitchRatio = 0.01, .maxPitchRatio = 100.0, .minTempoRatio = 0.01};
}

double PlaybackAdjustments::effectivePitchSemitones() const
{
    if (lockPitchToSpeed) {
        // Speed 2.0 gives 12 semitones and 0.5 gives -12. Zero or a negative speed gives no finite
        // result, which isValid() rejects.
        return 12.0 * std::log(speed) / std::log(2.0);
    }
    return pitchSemitones;
}

double PlaybackAdjustments::pitchRatio() const
{
    return lockPitchToSpeed ? speed : std::pow(2.0, pitchSemitones / 12.0);
}

// Tempo is what remains of the speed after the pitch shift: speed 1.5 with +12 semitones has ratio
// 2, so tempo 0.75.
double PlaybackAdjustments::tempoRatio() const { return lockPitchToSpeed ? 1.0 : speed / pitchRatio(); }

PlaybackAdjustments PlaybackAdjustments::copyWith(std::optional<double> newSpeed, std::optional<double> newPitch,
                                                  std::optional<bool> newLock) const
{
    // Unlocking at speed 2.0 stores 12 semitones, so the pitch ratio stays 2 and the tempo stays
    // 1.
    return {newSpeed.value_or(speed), newPitch.value_or(effectivePitchSemitones()), newLock.value_or(lockPitchToSpeed)};
}

bool PlaybackAdjustments::isValid() const
{
    // The ratio needs its own test because a finite pitch can still overflow: 2^(p/12) exceeds a
    // double at about 12288 semitones and reaches zero far below that on the negative side.
    const double pitch = effectivePitchSemitones();
    const double ratio = pitchRatio();
    return std::isfinite(speed) && speed > 0 && std::isfinite((speed - 1) * 100)
        && std::abs((speed - 1) * 100) < kMagnitudeLimit && std::isfinite(pitch) && std::abs(pitch) < kMagnitudeLimit
        && std::isfinite(ratio) && ratio > 0;
}

// A lock at 1.0x sounds neutral but is still a choice the listener can reset.
bool PlaybackAdjustments::isNeutral() const
{
    return !lockPitchToSpeed && speed == 1.0 && pitchSemitones == 0.0;
}

bool PlaybackAdjustments::isSupportedBy(const PlaybackAdjustmentCapabilities& c) const
{
    if (!isValid()) {
        return false;
    }
    // Without pitch support a lock is refused even at speed 1.0, where its effective pitch is
    // zero.
    if (!c.supportsPitch && (lockPitchToSpeed || effectivePitchSemitones() != 0.0)) {
        return false;
    }
    const double tempo = tempoRatio();
    const double ratio = pitchRatio();
    if (!std::isfinite(tempo) || tempo <= 0) {
        return false;
    }
    if ((c.minSpeed && speed < *c.minSpeed) || (c.maxSpeed && speed > *c.maxSpeed)) {
        return false;
    }
    if ((c.minPitchRatio && ratio < *c.minPitchRatio) || (c.maxPitchRatio && ratio > *c.maxPitchRatio)) {
        return false;
    }
    return !(c.minTempoRatio && tempo < *c.minTempoRatio);
}

bool PlaybackAdjustments::approximatelyEquals(const PlaybackAdjustments& other) const
{
    // The tolerance makes this unsuitable as a key comparison; hash() matches operator== instead.
    return lockPitchToSpeed == other.lockPitchToSpeed && std::abs(speed - other.speed) < 1e-9
        && std::abs(effectivePitchSemitones() - other.effectivePitchSemitones()) < 1e-9;
}

bool PlaybackAdjustments::operator==(const PlaybackAdjustments& other) const
{
    return speed == other.speed && effectivePitchSemitones() == other.effectivePitchSemitones()
        && lockPitchToSpeed == other.lockPitchToSpeed;
}

std::size_t PlaybackAdjustments::hash() const
{
    // Hashes the effective pitch, not the stored one, because locked values that differ only in
    // stored pitch compare equal.
    return combinedHash(speed, effectivePitchSemitones(), lockPitchToSpeed);
}

} // namespace tarlo
