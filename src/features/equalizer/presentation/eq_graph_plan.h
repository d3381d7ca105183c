#pragma once

#include "features/equalizer/presentation/eq_graph_geometry.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

// The response graph's decisions as plain values, so the painted item only
// draws what they say and tests read them without a window.

struct EqGraphPoint {
    double frequencyHz = 0;
    double levelDb = 0;
    bool operator==(const EqGraphPoint&) const = default;
};

// The sampled curves of one configuration, selected band and sample rate;
// made once per change, never per frame.
struct EqGraphSamples {
    // Summed response of the bands (no preamp, no attenuation).
    QList<EqGraphPoint> filterResponse;
    // The selected band alone; empty without a selection.
    QList<EqGraphPoint> selectedResponse;
    // The largest |level| after clamping each level to [-60, 768] dB.
    double peakMagnitudeDb = 0;

    // Empty curves when the configuration cannot be heard at the rate.
    static EqGraphSamples build(const EqConfiguration& configuration, std::optional<int> selected, double sampleRate);
    // 241 log-spaced points and five around every band centre, each once,
    // ascending.
    static QList<double> frequencies(const EqConfiguration& configuration);
};

struct EqGainLine {
    double gainDb = 0;
    bool major = false;
    // The 0 dB line has a paint of its own.
    bool zero = false;
    // Major lines when the plot is at least 60 high.
    std::optional<QString> label;
};
// Every R/4 above a half-range of 24, else every 6 dB, from -R to +R.
QList<EqGainLine> eqGainLines(double rangeDb, double plotHeight);

struct EqFrequencyLine {
    double frequencyHz = 0;
    bool major = false;
    QString label;
};
// 20, 50, 100 … 20k; 20, 100, 1k and 10k are major.
QList<EqFrequencyLine> eqFrequencyLines();

struct EqPlacedLabel {
    int line = 0; // index into eqFrequencyLines()
    QRectF rect;
};
// The frequency labels that are drawn and where: centred under their line,
// kept inside the canvas (the lower end wins when both ends cannot hold),
// skipped when closer than 6 to the last label drawn or over the band chip.
QList<EqPlacedLabel> eqPlaceFrequencyLabels(const EqGraphGeometry& geometry, double canvasWidth,
                                            const std::function<QSizeF(const QString&)>& measure,
                                            const std::optional<QRectF>& chip);

// Runs of consecutive points above +R (`above`) or below -R, as first and
// last index.
QList<std::pair<int, int>> eqClippingRuns(const QList<EqGraphPoint>& points, double rangeDb, bool above);

// 9, or 6.5 with more than 16 bands.
double eqHandleRadius(int bandCount);
// Per band: whether an unselected handle shows its number (radius at least
// 8 and no other handle closer than 2r + 3). The selected band's entry is
// false; it always shows its number.
QList<bool> eqHandleNumbersShown(const QList<QPointF>& handles, double radius, std::optional<int> selected);

// "1000 Hz", "31.25 Hz".
QString eqBandChipText(const EqFilter& filter);
// Under the plot at the band's x, kept inside the canvas.
QRectF eqBandChipRect(const EqGraphGeometry& geometry, double canvasWidth, double bandX, QSizeF textSize);
// "1000 Hz · +3 dB", or "80 Hz" for types without a gain.
QString eqDragTooltipText(const EqFilter& filter);
// Above the handle, or below it when that would leave the plot.
QRectF eqDragTooltipRect(const EqGraphGeometry& geometry, QPointF handle, QSizeF textSize);

} // namespace tarlo
