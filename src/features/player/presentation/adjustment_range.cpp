/*
 * Computes the bounds of the speed and pitch controls and writes their values as text. Speed and
 * pitch limit each other, so a range depends on the current adjustments and must be computed again
 * when they change. Bounds, steps and texts all work in hundredths.
 */
#include "features/player/presentation/adjustment_range.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tarlo {

AdjustmentRange AdjustmentRange::inward(std::optional<double> minimum, std::optional<double> maximum)
{
    AdjustmentRange range;
    if (minimum) {
        // A minimum of 1.234 becomes 1.24 and a maximum of 1.234 becomes 1.23, so rounding does
        // not widen the range.
        range.minimum = std::ceil(*minimum * 100.0 - 1e-9) / 100.0;
    }
    if (maximum) {
        range.maximum = std::floor(*maximum * 100.0 + 1e-9) / 100.0;
    }
    return range;
}

bool AdjustmentRange::contains(double value) const
{
    if (!std::isfinite(value)) {
        return false;
    }
    return (!minimum || value >= *minimum - 1e-10) && (!maximum || value <= *maximum + 1e-10);
}

double AdjustmentRange::clamp(double value) const
{
    double result = roundToHundredths(value);
    if (minimum && result < *minimum) {
        result = *minimum;
    }
    // The maximum is applied last and wins if the bounds cross.
    if (maximum && result > *maximum) {
        result = *maximum;
    }
    return result;
}

double roundToHundredths(double value)
{
    // std::round takes halves away from zero; printf would take them to even.
    return std::round(value * 100.0) / 100.0;
}

bool isWholeHundredth(double value)
{
    // Compared with a tolerance, since most hundredths have no exact binary form.
    return std::abs(value - roundToHundredths(value)) < 1e-9;
}

double stepHundredths(int steps, double value)
{
    // Steps are added as whole numbers before dividing, so repeated steps gather no error: one
    // step from 1.234 gives 1.24.
    return (steps + std::round(value * 100.0)) / 100.0;
}

AdjustmentRange speedRange(const PlaybackAdjustmentCapabilities& caps, const PlaybackAdjustments& values)
{
    double minimum = std::max(0.01, caps.minSpeed.value_or(0.01));
    std::optional<double> maximum = caps.maxSpeed;
    if (!values.lockPitchToSpeed) {
        // A higher pitch needs a higher speed to keep the tempo above its floor.
        if (caps.minTempoRatio) {
            // With a tempo floor of 0.5 and a pitch ratio of 2, speed may not go below 1.
            minimum = std::max(minimum, *caps.minTempoRatio * values.pitchRatio());
        }
    } else {
        // With the lock on, the pitch limits bound the speed directly and the tempo floor plays no
        // part.
        if (caps.minPitchRatio) {
            minimum = std::max(minimum, *caps.minPitchRatio);
        }
        if (caps.maxPitchRatio) {
            maximum = caps.maxSpeed ? std::min(*caps.maxSpeed, *caps.maxPitchRatio) : *caps.maxPitchRatio;
        }
    }
    return AdjustmentRange::inward(minimum, maximum);
}

AdjustmentRange pitchRange(const PlaybackAdjustmentCapabilities& caps, const PlaybackAdjustments& values)
{
    std::optional<double> highest = caps.maxPitchRatio;
    if (caps.minTempoRatio) {
        // The tempo floor read the other way: at speed 1 and a floor of 0.5 the pitch ratio may
        // reach 2, which is 12 semitones.
        highest = values.speed / *caps.minTempoRatio;
        if (caps.maxPitchRatio) {
            highest = std::min(*highest, *caps.maxPitchRatio);
        }
    }
    std::optional<double> minimum;
    std::optional<double> maximum;
    if (caps.minPitchRatio) {
        // Twelve semitones make a doubling; the ratio must be above zero for the logarithm.
        minimum = 12.0 * std::log2(*caps.minPitchRatio);
    }
    if (highest) {
        maximum = 12.0 * std::log2(*highest);
    }
    return AdjustmentRange::inward(minimum, maximum);
}

QString trimmedHundredths(double value)
{
    QString text = QString::number(roundToHundredths(value), 'f', 2);
    // The point goes only along with zeros that follow it: 1.00 becomes 1, 10.00 becomes 10 and
    // 0.50 becomes 0.5.
    static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
    text.remove(trailing);
    return text.isEmpty() || text == QLatin1String("-") ? QStringLiteral("0") : text;
}

QString formatSemitones(double value, bool approximate, bool isSigned)
{
    const double rounded = roundToHundredths(value);
    // -0.004 rounds to -0.0, which must not print a minus sign.
    QString text = QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 2);
    // The rounded value decides the sign, so 0.004 gets no plus.
    if (isSigned && rounded > 0) {
        text.prepend(QLatin1Char('+'));
    }
    // Prepended after the sign so that it comes first: 1.234 gives ≈+1.23. The unrounded value is
    // tested, as the rounded one is always a whole hundredth.
    if (approximate && !isWholeHundredth(value)) {
        text.prepend(QStringLiteral("≈"));
    }
    return text;
}

QString formatSpeedFactor(const QString& text)
{
    return text + QStringLiteral("×");
}

QString speedText(double speed)
{
    return formatSpeedFactor(formatSemitones(speed, true, false));
}

QString semitoneText(const QString& value)
{
    return value + QStringLiteral(" semitones");
}

QString rangeLimitText(const AdjustmentRange& range, bool speed)
{
    auto bound = [speed](double value) {
        // Speed bounds take no plus sign, while positive pitch bounds do.
        return speed ? formatSpeedFactor(formatSemitones(value, true, false)) : semitoneText(formatSemitones(value));
    };
    if (range.minimum && range.maximum) {
        return QStringLiteral("Available range: %1 to %2").arg(bound(*range.minimum), bound(*range.maximum));
    }
    if (range.maximum) {
        return QStringLiteral("Maximum: ") + bound(*range.maximum);
    }
    if (range.minimum) {
        return QStringLiteral("Minimum: ") + bound(*range.minimum);
    }
    return {};
}

QString stepUpTooltip(const QString& step)
{
    return QStringLiteral("Increase by ") + step;
}

QString stepDownTooltip(const QString& step)
{
    return QStringLiteral("Decrease by ") + step;
}

} // namespace tarlo
