/*
 * Turns an equalizer configuration into second-order filter sections and measures their combined
 * effect in decibels. The EqualizerResponse constructor validates the configuration and designs
 * one section per filter; summedResponseDb adds the sections up at one frequency, maximumBoostDb
 * searches that curve for its peak, and headroomDb derives from the peak how far the volume must
 * drop.
 */
#include "audio/player_interface/equalizer_response.h"

#include "audio/player_interface/audio_errors.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLn10 = 2.302585092994046;

// Both ends count as inside; NaN and infinities do not.
bool inRange(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

bool isKnownType(const QString& type)
{
    static const QStringList kTypes = {QStringLiteral("peaking"), QStringLiteral("lowShelf"),
                                       QStringLiteral("highShelf"), QStringLiteral("lowPass"),
                                       QStringLiteral("highPass"), QStringLiteral("notch")};
    return kTypes.contains(type);
}

} // namespace

// Ignores the enabled flag, so a disabled filter with a bad value still fails the configuration
// check.
bool isValidEqualizerFilter(const EqualizerFilterMessage& f)
{
    return isKnownType(f.type) && inRange(f.frequencyHz, 20, 20000) && inRange(f.gainDb, -24, 24)
        && inRange(f.q, 0.1, 20);
}

bool passesEqualizerConfigurationCheck(const EqualizerConfigurationMessage& c)
{
    if (c.filters.size() > kMaxEqualizerFilters || !inRange(c.preampDb, -60, 24)) {
        return false;
    }
    return std::all_of(c.filters.begin(), c.filters.end(), isValidEqualizerFilter);
}

bool isEqualizerRepresentable(const EqualizerConfigurationMessage& c, double sampleRate)
{
    if (!std::isfinite(sampleRate) || sampleRate <= 0) {
        return false;
    }
    // An enabled filter must lie below half the sample rate: 20000 Hz passes at 44100 but fails at
    // 32000, where the limit is 16000. Disabled filters are exempt, as they become identity
    // sections.
    return std::all_of(c.filters.begin(), c.filters.end(), [&](const EqualizerFilterMessage& f) {
        return !f.enabled || f.frequencyHz < sampleRate / 2;
    });
}

EqualizerBiquad designEqualizerBiquad(const EqualizerFilterMessage& f, double fs)
{
    if (!f.enabled) {
        return EqualizerBiquad::identity();
    }
    const bool gainType = f.type == QLatin1String("peaking") || f.type == QLatin1String("lowShelf")
        || f.type == QLatin1String("highShelf");
    // At 0 dB A would be 1 and numerator and denominator would match, so the section changes
    // nothing. This returns before validation; the other types ignore gain and must be designed.
    if (gainType && f.gainDb == 0) {
        return EqualizerBiquad::identity();
    }
    // The negated comparison also catches a NaN sample rate.
    if (!isValidEqualizerFilter(f) || !(f.frequencyHz < fs / 2)) {
        throw AudioFormatError(QStringLiteral("EQ frequency exceeds the audio sample rate."));
    }
    // The square root of the linear gain: +12 dB gives about 1.995, and a peaking section reaches
    // A * A, about 3.98, at its centre.
    const double A = std::pow(10.0, f.gainDb / 40.0);
    const double w0 = kTwoPi * f.frequencyHz / fs;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2 * f.q);
    const double s = 2 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    if (f.type == QLatin1String("peaking")) {
        b0 = 1 + alpha * A;
        b1 = -2 * cw;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cw;
        a2 = 1 - alpha / A;
    } else if (f.type == QLatin1String("lowShelf")) {
        b0 = A * ((A + 1) - (A - 1) * cw + s);
        b1 = 2 * A * ((A - 1) - (A + 1) * cw);
        b2 = A * ((A + 1) - (A - 1) * cw - s);
        a0 = (A + 1) + (A - 1) * cw + s;
        a1 = -2 * ((A - 1) + (A + 1) * cw);
        a2 = (A + 1) + (A - 1) * cw - s;
    } else if (f.type == QLatin1String("highShelf")) {
        b0 = A * ((A + 1) + (A - 1) * cw + s);
        b1 = -2 * A * ((A - 1) + (A + 1) * cw);
        b2 = A * ((A + 1) + (A - 1) * cw - s);
        a0 = (A + 1) - (A - 1) * cw + s;
        a1 = 2 * ((A - 1) - (A + 1) * cw);
        a2 = (A + 1) - (A - 1) * cw - s;
    } else if (f.type == QLatin1String("lowPass")) {
        b0 = (1 - cw) / 2;
        b1 = 1 - cw;
        b2 = (1 - cw) / 2;
        a0 = 1 + alpha;
        a1 = -2 * cw;
        a2 = 1 - alpha;
    } else if (f.type == QLatin1String("highPass")) {
        b0 = (1 + cw) / 2;
        b1 = -(1 + cw);
        b2 = (1 + cw) / 2;
        a0 = 1 + alpha;
        a1 = -2 * cw;
        a2 = 1 - alpha;
    } else { // notch
        // Notch is the one type left, since validation threw for unknown names.
        b0 = 1;
        b1 = -2 * cw;
        b2 = 1;
        a0 = 1 + alpha;
        a1 = -2 * cw;
        a2 = 1 - alpha;
    }
    return EqualizerBiquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

double biquadMagnitudeDb(const EqualizerBiquad& q, double f, double fs)
{
    const double w = kTwoPi * f / fs;
    // Evaluates numerator and denominator on the unit circle at angle w, as real and imaginary
    // parts.
    const double reN = q.b0 + q.b1 * std::cos(w) + q.b2 * std::cos(2 * w);
    const double imN = -q.b1 * std::sin(w) - q.b2 * std::sin(2 * w);
    const double reD = 1 + q.a1 * std::cos(w) + q.a2 * std::cos(2 * w);
    const double imD = -q.a1 * std::sin(w) - q.a2 * std::sin(2 * w);
    // h is a squared magnitude, hence the factor 10 below. The floor avoids the logarithm of zero
    // at a notch centre and limits the result to -300 dB.
    const double h = std::max((reN * reN + imN * imN) / (reD * reD + imD * imD), 1e-30);
    return 10 * std::log(h) / kLn10;
}

double EqualizerBiquad::magnitudeDb(double frequency, double sampleRate) const
{
    return biquadMagnitudeDb(*this, frequency, sampleRate);
}

EqualizerResponse::EqualizerResponse(EqualizerConfigurationMessage configuration, double sampleRate)
    : configuration_(std::move(configuration))
    , sampleRate_(sampleRate)
{
    // After both checks designEqualizerBiquad has no reason to throw for these filters.
    if (!passesEqualizerConfigurationCheck(configuration_) || !isEqualizerRepresentable(configuration_, sampleRate)) {
        throw AudioFormatError(QStringLiteral("Unsupported EQ configuration."));
    }
    biquads_.reserve(configuration_.filters.size());
    for (const auto& f : configuration_.filters) {
        biquads_.push_back(designEqualizerBiquad(f, sampleRate_));
    }
}

double EqualizerResponse::summedResponseDb(double frequency) const
{
    // Sections in series multiply their gains, so their decibels add. The preamp is not included.
    double sum = 0.0;
    for (const auto& q : biquads_) {
        sum += biquadMagnitudeDb(q, frequency, sampleRate_);
    }
    return sum;
}

double EqualizerResponse::maximumBoostDb() const
{
    if (maximumBoost_) {
        return *maximumBoost_;
    }
    const double hi = sampleRate_ / 2 * 0.9999;
    double lo = 1.0;
    // For sample rates of about 2 Hz or less, this keeps the sweep's lower end below its upper
    // end.
    if (lo >= hi) {
        lo = hi / 2;
    }
    const double lnLo = std::log(lo);
    const double lnHi = std::log(hi);
    // Equal steps in the logarithm: at 48000 Hz each point is about 0.25% above the previous one.
    const double step = std::log(hi / lo) / 4096;
    // Starting at 0 means a curve that only cuts reports no boost, not a negative one.
    double best = 0.0;
    double bestX = lnLo;
    for (int i = 0; i <= 4096; ++i) {
        const double x = lnLo + i * step;
        const double v = summedResponseDb(std::exp(x));
        if (v > best) {
            best = v;
            bestX = x;
        }
    }
    double a = std::max(lnLo, bestX - step);
    double b = std::min(lnHi, bestX + step);
    // Each round keeps two thirds of the bracket, so 24 rounds shrink it to about 0.00006 of its
    // width.
    for (int i = 0; i < 24; ++i) {
        const double third = (b - a) / 3;
        const double m1 = a + third;
        const double m2 = b - third;
        if (summedResponseDb(std::exp(m1)) > summedResponseDb(std::exp(m2))) {
            b = m2;
        } else {
            a = m1;
        }
    }
    // The sweep's best value stays as a lower bound in case the refinement settles on a lower
    // point.
    maximumBoost_ = std::max(best, summedResponseDb(std::exp((a + b) / 2)));
    return *maximumBoost_;
}

double EqualizerResponse::headroomDb() const
{
    if (!configuration_.autoHeadroom) {
        return 0;
    }
    // Preamp 3 and boost 6 give x = 9 and headroom -9.5, leaving the peak 0.5 dB below full level.
    // Preamp -10 gives x = -4 and needs none.
    const double x = configuration_.preampDb + maximumBoostDb();
    return x > 0 ? -x - 0.5 : 0;
}

} // namespace tarlo
