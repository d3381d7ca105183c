#pragma once

#include "features/equalizer/domain/eq_configuration.h"

#include <QString>

namespace tarlo {

// Fixed notation with `decimals` digits (halves away from zero), trailing
// zeros and then a bare point dropped, and "-0" written as "0":
// 1000 -> "1000", 1.4142 -> "1.41", -0.001 -> "0".
QString formatEqNumber(double value, int decimals = 2);
// formatEqNumber with two decimals and "+" before a positive value that does
// not read "0".
QString formatSignedEqNumber(double value);

// 31.25 -> "31", 1250 -> "1.3k", 16000 -> "16k"; the branch follows the
// unrounded value, so 999.6 -> "1000".
QString compactFrequencyLabel(double frequencyHz);
// A gain axis label: the whole number, "+" when positive; never "-0" or "+0".
QString eqGainAxisLabel(double gainDb);

QString filterTypeLabel(EqFilterType type);
// Peaking, lowShelf and highShelf: the types whose gain means something.
bool eqFilterHasGain(EqFilterType type);
// "Peaking · +3 dB · Q 1.414", with " · Band Off" when switched off.
QString bandSummary(const EqFilter& filter);

// The values a user can type exactly.
enum class EqParameter { frequency, gain, q, preamp };

struct EqParameterInfo {
    QString key;     // "frequency", "gain", "q", "preamp"
    QString title;   // "Frequency"
    QString unit;    // "Hz", "dB" or empty
    double minimum = 0;
    double maximum = 0;
    double step = 0; // one press of Decrease or Increase
};
EqParameterInfo eqParameterInfo(EqParameter parameter);
// Any key but "frequency", "gain" and "q" is the preamp.
EqParameter eqParameterForKey(const QString& key);
// Gain and preamp signed, Q with 3 decimals, the frequency with 2.
QString eqParameterValueText(EqParameter parameter, double value);
// "Supported range: 20 Hz to 20000 Hz".
QString eqSupportedRangeText(EqParameter parameter);
// "Band 3".
QString eqBandNumberText(int number);

} // namespace tarlo
