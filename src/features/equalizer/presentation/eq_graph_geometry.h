#pragma once

#include "features/equalizer/domain/eq_configuration.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace tarlo {

// The response graph's coordinates: 20 Hz to 20 kHz on a logarithmic
// x axis, ±rangeDb on a linear y axis, in logical pixels. A value; the
// editor makes one per layout.
class EqGraphGeometry {
public:
    static constexpr double kInsetLeft = 32;
    static constexpr double kInsetTop = 10;
    static constexpr double kInsetRight = 10;
    static constexpr double kInsetBottom = 22;
    static constexpr double kMinFrequencyHz = 20;
    static constexpr double kMaxFrequencyHz = 20000;
    // Gains a drag can reach, whatever the range shown.
    static constexpr double kGainLimitDb = 24;
    static constexpr double kHitRadius = 24;
    // How much nearer the nearest handle must be to win an overlap alone.
    static constexpr double kHitMargin = 12;

    EqGraphGeometry(QRectF plotRect, double rangeDb);
    static EqGraphGeometry forSize(QSizeF size, double rangeDb);

    const QRectF& plotRect() const { return plotRect_; }
    double rangeDb() const { return rangeDb_; }

    double xForFrequency(double frequencyHz) const;
    // Always within 20–20000 Hz.
    double frequencyForX(double x) const;
    // Unclamped.
    double yForGain(double gainDb) const;
    // Clamped to ±24 dB.
    double gainForY(double y) const;
    // The band's handle: on the 0 dB line for types without a gain, and
    // never above or below the plot.
    QPointF handleOffset(const EqFilter& filter) const;
    // Bands whose handle is within the hit radius, in band order.
    QList<int> handlesNear(const QList<EqFilter>& filters, QPointF point) const;
    // Empty, one clear hit, or several for the band chooser. The selected
    // band wins every overlap it is part of.
    QList<int> hitTest(const QList<EqFilter>& filters, QPointF point, std::optional<int> selected) const;
    // The band after its handle moved by `delta` from `startHandle` (both
    // from the edit's start, never step by step). Only Advanced moves the
    // frequency; only gain types move the gain; a zero component keeps the
    // exact value.
    EqFilter draggedFilter(const EqFilter& filter, QPointF startHandle, QPointF delta, EqMode mode) const;

    bool operator==(const EqGraphGeometry&) const = default;

private:
    QRectF plotRect_;
    double rangeDb_;
};

} // namespace tarlo
