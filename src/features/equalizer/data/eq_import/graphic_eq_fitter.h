#pragma once

#include "features/equalizer/domain/eq_configuration.h"

#include <QList>

#include <array>
#include <vector>

namespace tarlo {

struct CurvePoint {
    double frequencyHz = 0;
    double gainDb = 0;
};

// Finite points above 0 Hz, one per frequency (the last one read wins),
// sorted by rising frequency.
QList<CurvePoint> cleanCurvePoints(const QList<CurvePoint>& points);
qsizetype usableCurvePointCount(const QList<CurvePoint>& points);

// A cleaned curve: flat beyond its ends, linear over log frequency between.
class EqCurve {
public:
    explicit EqCurve(QList<CurvePoint> cleaned);
    double at(double frequencyHz) const;

private:
    QList<CurvePoint> points_;
};

struct GraphicEqFit {
    QList<EqFilter> filters; // at most 31, peaking, on
    double rmsErrorDb = 0;
    double maxErrorDb = 0;
};

inline constexpr int kGraphicEqBands = 31;

// round(x · 10^d) / 10^d, halves away from zero.
double roundToDecimals(int decimals, double value);
// Solves M · x = b for a symmetric positive matrix of the band count.
std::array<double, kGraphicEqBands> solveCholesky(const std::array<std::array<double, kGraphicEqBands>, kGraphicEqBands>& m,
                                                  const std::array<double, kGraphicEqBands>& b);

// Fits peaking filters on a fixed third-octave grid to the curve by damped
// Gauss-Newton least squares; needs at least two usable points.
GraphicEqFit fitGraphicEq(const QList<CurvePoint>& points);

} // namespace tarlo
