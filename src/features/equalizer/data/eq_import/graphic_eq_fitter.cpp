/*
 * Approximates a drawn gain curve with peaking filters at fixed, evenly log-spaced frequencies, so
 * that only their gains have to be found. The points are cleaned, read as a continuous curve and
 * sampled on a frequency grid. fitGraphicEq then improves the gains by damped least squares,
 * solving one linear system per pass with solveCholesky. Bands with almost no gain are dropped at
 * the end, and the remaining error is reported with the filters.
 */
#include "features/equalizer/data/eq_import/graphic_eq_fitter.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

constexpr int kGridSize = 256;
constexpr double kSampleRate = 48000;
constexpr double kGainLimit = 24;
constexpr int kIterations = 5;
// Gain change in dB used to measure how a band's response reacts.
constexpr double kStep = 0.5;
// Passes stop once no gain moves by this many dB or more.
constexpr double kConverged = 0.01;
constexpr double kSmallestGain = 0.05;
// The Q of a one-third-octave bandwidth: √(2^(1/3)) / (2^(1/3) − 1).
const double kBandQ = std::sqrt(std::cbrt(2.0)) / (std::cbrt(2.0) - 1);

using Response = std::array<double, kGridSize>;
using Vector = std::array<double, kGraphicEqBands>;
using Matrix = std::array<Vector, kGraphicEqBands>;

// Runs from 20 Hz at i = 0 to 20 · 1000 = 20000 Hz at i = n - 1, with equal ratios between
// neighbours. n must be above 1, or the division is by zero.
double logSpaced(int i, int n) { return 20 * std::pow(1000.0, double(i) / double(n - 1)); }

const std::array<double, kGraphicEqBands>& bandCentres()
{
    static const auto centres = [] {
        std::array<double, kGraphicEqBands> c{};
        for (int i = 0; i < kGraphicEqBands; ++i) {
            c[i] = logSpaced(i, kGraphicEqBands);
        }
        return c;
    }();
    return centres;
}

const Response& grid()
{
    static const auto g = [] {
        Response r{};
        for (int k = 0; k < kGridSize; ++k) {
            r[k] = logSpaced(k, kGridSize);
        }
        return r;
    }();
    return g;
}

double clampGain(double gain) { return std::clamp(gain, -kGainLimit, kGainLimit); }

// One band's response in dB at each grid frequency. Filters in series multiply their magnitudes,
// so their dB values can simply be added, which the fit relies on.
Response bandResponse(int band, double gain)
{
    Response r{};
    const EqFilter filter{EqFilterType::peaking, bandCentres()[band], gain, kBandQ, true};
    const EqBiquad biquad = filter.biquadAt(kSampleRate);
    for (int k = 0; k < kGridSize; ++k) {
        r[k] = biquad.magnitudeDb(grid()[k], kSampleRate);
    }
    return r;
}

} // namespace

// Leaves finite points with positive, distinct frequencies in rising order. EqCurve needs all of
// this: its search expects sorted points, and equal frequencies would make it divide by zero.
QList<CurvePoint> cleanCurvePoints(const QList<CurvePoint>& points)
{
    QList<CurvePoint> kept;
    for (const CurvePoint& p : points) {
        if (!std::isfinite(p.frequencyHz) || !(p.frequencyHz > 0) || !std::isfinite(p.gainDb)) {
            continue;
        }
        auto same = std::find_if(kept.begin(), kept.end(), [&](const CurvePoint& k) { return k.frequencyHz == p.frequencyHz; });
        // The last gain for a frequency wins: 100 Hz at 3 dB and later 100 Hz at 5 dB leave one
        // point at 5 dB.
        if (same != kept.end()) {
            same->gainDb = p.gainDb;
        } else {
            kept.append(p);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.frequencyHz < b.frequencyHz; });
    return kept;
}

qsizetype usableCurvePointCount(const QList<CurvePoint>& points) { return cleanCurvePoints(points).size(); }

EqCurve::EqCurve(QList<CurvePoint> cleaned)
    : points_(std::move(cleaned))
{
}

// Linear in the logarithm of the frequency, and flat beyond both ends. With 0 dB at 100 Hz and 6
// dB at 10000 Hz, 1000 Hz lies halfway and gives 3 dB.
double EqCurve::at(double f) const
{
    const qsizetype n = points_.size();
    if (n == 0) {
        return 0;
    }
    if (f <= points_.front().frequencyHz) {
        return points_.front().gainDb;
    }
    if (f >= points_.back().frequencyHz) {
        return points_.back().gainDb;
    }
    qsizetype lo = 0;
    qsizetype hi = n - 1;
    // f stays at or above point lo and below point hi. A single point never gets here, as one of
    // the two end tests has already returned.
    while (hi - lo > 1) {
        const qsizetype mid = (lo + hi) / 2;
        if (f < points_[mid].frequencyHz) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    const CurvePoint& a = points_[lo];
    const CurvePoint& b = points_[hi];
    return a.gainDb
        + (b.gainDb - a.gainDb) * (std::log(f) - std::log(a.frequencyHz))
        / (std::log(b.frequencyHz) - std::log(a.frequencyHz));
}

// Halves go away from zero: 31.25 to one decimal is 312.5, then 313, then 31.3.
double roundToDecimals(int decimals, double value)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Solves m · x = b for a symmetric, positive definite m by splitting it into l times its
// transpose. Only the lower triangle of m is read.
Vector solveCholesky(const Matrix& m, const Vector& b)
{
    constexpr int n = kGraphicEqBands;
    Matrix l{};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double a = m[i][j];
            for (int k = 0; k < j; ++k) {
                a -= l[i][k] * l[j][k];
            }
            // The floor keeps rounding errors from putting a negative number under the root or a
            // zero on the diagonal, which is divided by below.
            l[i][j] = j < i ? a / l[j][j] : std::sqrt(std::max(a, 1e-12));
        }
    }
    // Forward substitution from the first row, then backward from the last; l[j][i] in the second
    // loop reads the transpose.
    Vector y{};
    for (int i = 0; i < n; ++i) {
        double v = b[i];
        for (int j = 0; j < i; ++j) {
            v -= l[i][j] * y[j];
        }
        y[i] = v / l[i][i];
    }
    Vector x{};
    for (int i = n - 1; i >= 0; --i) {
        double v = y[i];
        for (int j = i + 1; j < n; ++j) {
            v -= l[j][i] * x[j];
        }
        x[i] = v / l[i][i];
    }
    return x;
}

GraphicEqFit fitGraphicEq(const QList<CurvePoint>& points)
{
    const EqCurve curve(cleanCurvePoints(points));
    Response target{};
    for (int k = 0; k < kGridSize; ++k) {
        target[k] = curve.at(grid()[k]);
    }
    Vector gains{};
    std::array<Response, kGraphicEqBands> responses{};
    for (int i = 0; i < kGraphicEqBands; ++i) {
        // The curve's own value at the centre is a close first guess, but neighbouring bands
        // overlap and add up, which the passes below correct.
        gains[i] = clampGain(curve.at(bandCentres()[i]));
        responses[i] = bandResponse(i, gains[i]);
    }
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        Response residual{};
        for (int k = 0; k < kGridSize; ++k) {
            double sum = 0;
            for (int i = 0; i < kGraphicEqBands; ++i) {
                sum += responses[i][k];
            }
            residual[k] = sum - target[k];
        }
        std::array<Response, kGraphicEqBands> jacobian{};
        for (int i = 0; i < kGraphicEqBands; ++i) {
            // Above 23 dB the step goes down, so the probe stays within the limit: 23.8 is tried
            // at 23.3. Dividing by the signed step keeps the slope right.
            const double h = gains[i] > kGainLimit - 1 ? -kStep : kStep;
            const Response stepped = bandResponse(i, gains[i] + h);
            for (int k = 0; k < kGridSize; ++k) {
                jacobian[i][k] = (stepped[k] - responses[i][k]) / h;
            }
        }
        Matrix normal{};
        Vector rhs{};
        double trace = 0;
        for (int i = 0; i < kGraphicEqBands; ++i) {
            for (int j = 0; j <= i; ++j) {
                double sum = 0;
                for (int k = 0; k < kGridSize; ++k) {
                    sum += jacobian[i][k] * jacobian[j][k];
                }
                normal[i][j] = sum;
                normal[j][i] = sum;
            }
            double b = 0;
            for (int k = 0; k < kGridSize; ++k) {
                // The minus sign makes the solution point towards a smaller residual, which is
                // model minus target.
                b -= jacobian[i][k] * residual[k];
            }
            rhs[i] = b;
            trace += normal[i][i];
        }
        // A thousandth of the mean diagonal. Overlapping bands have similar slopes, which makes
        // the system nearly singular; the addition keeps it solvable and the steps moderate.
        const double damping = 0.001 * trace / kGraphicEqBands;
        for (int i = 0; i < kGraphicEqBands; ++i) {
            normal[i][i] += damping;
        }
        const Vector delta = solveCholesky(normal, rhs);
        double largest = 0;
        bool undefined = false;
        for (int i = 0; i < kGraphicEqBands; ++i) {
            const double next = clampGain(gains[i] + delta[i]);
            const double change = std::abs(next - gains[i]);
            // std::max would ignore a NaN here, and a broken pass would look converged.
            if (std::isnan(change)) {
                undefined = true;
            } else {
                largest = std::max(largest, change);
            }
            gains[i] = next;
            // Refreshed with the gain, because the next residual and slopes start from these
            // responses.
            responses[i] = bandResponse(i, gains[i]);
        }
        if (!undefined && largest < kConverged) {
            break;
        }
    }
    GraphicEqFit fit;
    Response model{};
    for (int i = 0; i < kGraphicEqBands; ++i) {
        // Written as a negation so that a NaN gain is skipped as well as a small one such as 0.04.
        if (!(std::abs(gains[i]) >= kSmallestGain)) {
            continue;
        }
        fit.filters.append(EqFilter{EqFilterType::peaking, roundToDecimals(1, bandCentres()[i]),
                                    roundToDecimals(2, gains[i]), roundToDecimals(3, kBandQ), true});
        // Only kept bands enter the model, so the reported error includes what dropping the others
        // costs. It uses the gains before rounding.
        for (int k = 0; k < kGridSize; ++k) {
            model[k] += responses[i][k];
        }
    }
    double squares = 0;
    for (int k = 0; k < kGridSize; ++k) {
        const double e = model[k] - target[k];
        squares += e * e;
        fit.maxErrorDb = std::max(fit.maxErrorDb, std::abs(e));
    }
    fit.rmsErrorDb = std::sqrt(squares / kGridSize);
    return fit;
}

} // namespace tarlo
