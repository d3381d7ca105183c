/*
 * Maps between filter values and plot pixels, and decides which band handles a point refers to.
 * forSize lays out the plot whose width and height both axis mappings work from. handleOffset
 * builds on the forward mappings, handlesNear measures against its result, and hitTest narrows
 * that list. draggedFilter runs the inverse mappings to turn a moved handle back into a filter.
 */
#include "features/equalizer/presentation/eq_graph_geometry.h"

#include "features/equalizer/presentation/eq_number_labels.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {
// Natural logarithm of 1000, about 6.91, so xForFrequency must also use std::log for its ratio to
// run from 0 to 1.
const double kDecades = std::log(EqGraphGeometry::kMaxFrequencyHz / EqGraphGeometry::kMinFrequencyHz);
}

EqGraphGeometry::EqGraphGeometry(QRectF plotRect, double rangeDb)
    : plotRect_(plotRect)
    , rangeDb_(rangeDb)
{
}

EqGraphGeometry EqGraphGeometry::forSize(QSizeF size, double rangeDb)
{
    // The floor of 1 keeps the plot's width and height positive on a canvas smaller than its
    // insets, since the inverse mappings divide by them.
    const double width = std::max(1.0, size.width() - kInsetLeft - kInsetRight);
    const double height = std::max(1.0, size.height() - kInsetTop - kInsetBottom);
    return EqGraphGeometry(QRectF(kInsetLeft, kInsetTop, width, height), rangeDb);
}

double EqGraphGeometry::xForFrequency(double frequencyHz) const
{
    return plotRect_.left() + plotRect_.width() * std::log(frequencyHz / kMinFrequencyHz) / kDecades;
}

double EqGraphGeometry::frequencyForX(double x) const
{
    const double t = std::clamp((x - plotRect_.left()) / plotRect_.width(), 0.0, 1.0);
    return kMinFrequencyHz * std::pow(kMaxFrequencyHz / kMinFrequencyHz, t);
}

double EqGraphGeometry::yForGain(double gainDb) const
{
    // y grows downwards, so a boost is subtracted: with a range of 24 and a height of 240, +6 dB
    // lies 30 above the centre.
    return plotRect_.center().y() - gainDb / rangeDb_ * plotRect_.height() / 2;
}

double EqGraphGeometry::gainForY(double y) const
{
    return std::clamp((plotRect_.center().y() - y) * 2 * rangeDb_ / plotRect_.height(), -kGainLimitDb, kGainLimitDb);
}

QPointF EqGraphGeometry::handleOffset(const EqFilter& filter) const
{
    const double y = yForGain(eqFilterHasGain(filter.type) ? filter.gainDb : 0);
    return {xForFrequency(filter.frequencyHz), std::clamp(y, plotRect_.top(), plotRect_.bottom())};
}

QList<int> EqGraphGeometry::handlesNear(const QList<EqFilter>& filters, QPointF point) const
{
    QList<int> near;
    for (int i = 0; i < filters.size(); ++i) {
        const QPointF d = handleOffset(filters[i]) - point;
        if (std::hypot(d.x(), d.y()) <= kHitRadius) {
            near << i;
        }
    }
    return near;
}

QList<int> EqGraphGeometry::hitTest(const QList<EqFilter>& filters, QPointF point, std::optional<int> selected) const
{
    const QList<int> candidates = handlesNear(filters, point);
    if (candidates.size() <= 1) {
        return candidates;
    }
    if (selected && candidates.contains(*selected)) {
        return {*selected};
    }
    const auto distance = [&](int index) {
        const QPointF d = handleOffset(filters[index]) - point;
        return std::hypot(d.x(), d.y());
    };
    QList<int> nearest = candidates;
    std::stable_sort(nearest.begin(), nearest.end(), [&](int a, int b) { return distance(a) < distance(b); });
    // Distances of 5 and 17 give the nearer band alone; 5 and 16 return the unsorted candidates,
    // in band order.
    if (distance(nearest[1]) - distance(nearest[0]) >= kHitMargin) {
        return {nearest[0]};
    }
    return candidates;
}

EqFilter EqGraphGeometry::draggedFilter(const EqFilter& filter, QPointF startHandle, QPointF delta, EqMode mode) const
{
    EqFilter moved = filter;
    // Skipping a zero component avoids a round trip through the logarithm, whose rounding could
    // change an untouched frequency.
    if (mode == EqMode::advanced && delta.x() != 0) {
        moved.frequencyHz = frequencyForX(startHandle.x() + delta.x());
    }
    if (eqFilterHasGain(filter.type) && delta.y() != 0) {
        moved.gainDb = gainForY(startHandle.y() + delta.y());
    }
    return moved;
}

} // namespace tarlo
