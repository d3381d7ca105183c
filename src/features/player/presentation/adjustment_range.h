#pragma once

#include "features/player/domain/playback_adjustments.h"

#include <QString>

#include <optional>

namespace tarlo {

// The values a speed or pitch control may reach; an absent side has no bound.
struct AdjustmentRange {
    std::optional<double> minimum;
    std::optional<double> maximum;
    bool operator==(const AdjustmentRange&) const = default;

    // Bounds rounded inward to hundredths; the 1e-9 keeps a bound already at
    // a hundredth (0.07 x 100 = 7.000000000000001) where it is.
    static AdjustmentRange inward(std::optional<double> minimum, std::optional<double> maximum);
    // False for NaN and infinities; bounds with a 1e-10 tolerance.
    bool contains(double value) const;
    // Rounded to hundredths, then raised to the minimum and lowered to the maximum.
    double clamp(double value) const;
};

// Halves away from zero, following the product (1.005 x 100 is 100.4999...).
double roundToHundredths(double value);
bool isWholeHundredth(double value);
// `steps` whole hundredths from the value's own hundredth.
double stepHundredths(int steps, double value);

AdjustmentRange speedRange(const PlaybackAdjustmentCapabilities& capabilities, const PlaybackAdjustments& values);
AdjustmentRange pitchRange(const PlaybackAdjustmentCapabilities& capabilities, const PlaybackAdjustments& values);

// Two decimals with trailing zeros (and a bare point) dropped: 0.5, 1, 10, 0.75.
QString trimmedHundredths(double value);
// Two decimals; never "-0.00"; "+" before a positive value when signed; "≈"
// before it all when approximate and the value is no whole hundredth.
QString formatSemitones(double value, bool approximate = true, bool isSigned = true);
// "<value>×"
QString formatSpeedFactor(const QString& text);
// "1.00×", "≈1.23×"
QString speedText(double speed);
// "+2.00 semitones"
QString semitoneText(const QString& value);
QString rangeLimitText(const AdjustmentRange& range, bool speed);
QString stepUpTooltip(const QString& step);
QString stepDownTooltip(const QString& step);

} // namespace tarlo
