/*
 * Turns a configuration and a plot geometry into the curves, grid lines, labels, clipping runs and
 * text boxes of the response graph. EqGraphSamples::build evaluates the response at the points
 * frequencies picks, and eqClippingRuns scans such a curve for stretches outside the range. Grid
 * and label functions work from the range and the geometry, with text sizes measured by the
 * caller. Nothing is kept between calls, so each result depends only on its arguments.
 */
#include "features/equalizer/presentation/eq_graph_plan.h"

#include "features/equalizer/domain/eq_response.h"
#include "features/equalizer/presentation/eq_number_labels.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

// 241 points make 240 equal steps over three decades, 80 per decade, each about 2.9% above the one
// before.
constexpr int kLogPoints = 241;
// These factors lie closer together than the log grid's steps, so a narrow peak or notch between
// two grid points still gets samples at and beside its centre.
constexpr double kBandNeighbours[] = {0.98, 0.995, 1.0, 1.005, 1.02};

// std::clamp needs lo <= hi; here the lower end wins when they cross.
double clampLowerWins(double value, double lo, double hi) { return std::max(lo, std::min(value, hi)); }

} // namespace

QList<double> EqGraphSamples::frequencies(const EqConfiguration& configuration)
{
    QList<double> all;
    all.reserve(kLogPoints + 5 * configuration.filters.size());
    for (int i = 0; i < kLogPoints; ++i) {
        // 1000 is the ratio of the highest to the lowest frequency, so the last index gives 20 *
        // 1000 = 20000 Hz.
        all << EqGraphGeometry::kMinFrequencyHz * std::pow(1000.0, double(i) / (kLogPoints - 1));
    }
    for (const EqFilter& filter : configuration.filters) {
        for (const double factor : kBandNeighbours) {
            all << std::clamp(filter.frequencyHz * factor, EqGraphGeometry::kMinFrequencyHz,
                              EqGraphGeometry::kMaxFrequencyHz);
        }
    }
    // std::unique drops only adjacent equals, so the sort must come first. Duplicates do occur:
    // for a band at 20 Hz the clamp turns the factors 0.98, 0.995 and 1.0 all into 20.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

EqGraphSamples EqGraphSamples::build(const EqConfiguration& configuration, std::optional<int> selected,
                                     double sampleRate)
{
    EqGraphSamples samples;
    if (!configuration.isValid() || !configuration.isRepresentableAt(sampleRate)) {
        return samples;
    }
    const EqResponse response(configuration, sampleRate);
    std::optional<EqBiquad> band;
    // An index outside the filter list counts as no selection: the summed curve is still built and
    // the selected one stays empty.
    if (selected && *selected >= 0 && *selected < configuration.filters.size()) {
        band = configuration.filters[*selected].biquadAt(sampleRate);
    }
    for (const double f : frequencies(configuration)) {
        const double level = response.magnitudeDbAt(f);
        samples.filterResponse << EqGraphPoint{f, level};
        // Clamping before taking the absolute value limits a deep notch to 60, so -100 dB counts
        // as 60, while boosts count up to 768.
        samples.peakMagnitudeDb = std::max(samples.peakMagnitudeDb, std::abs(std::clamp(level, -60.0, 768.0)));
        if (band) {
            samples.selectedResponse << EqGraphPoint{f, band->magnitudeDb(f, sampleRate)};
        }
    }
    return samples;
}

QList<EqGainLine> eqGainLines(double rangeDb, double plotHeight)
{
    QList<EqGainLine> lines;
    // Written as a negation so that NaN is rejected too. With an infinite range the loop below
    // would never reach its break.
    if (!(rangeDb > 0) || !std::isfinite(rangeDb)) {
        return lines;
    }
    const double step = rangeDb > 24 ? rangeDb / 4 : 6;
    const auto near = [](double a, double b) { return std::abs(a - b) <= 0.01; };
    for (int i = 0;; ++i) {
        // Multiplying by the index keeps rounding errors from adding up, and the 0.01 tolerance
        // keeps the line at +R if it lands slightly above.
        const double gain = -rangeDb + i * step;
        if (gain > rangeDb + 0.01) {
            break;
        }
        EqGainLine line;
        line.gainDb = gain;
        line.zero = gain == 0 || near(gain, 0);
        line.major = line.zero || near(std::abs(gain), rangeDb) || near(std::abs(gain), rangeDb / 2);
        if (line.major && plotHeight >= 60) {
            line.label = eqGainAxisLabel(gain);
        }
        lines << line;
    }
    return lines;
}

QList<EqFrequencyLine> eqFrequencyLines()
{
    QList<EqFrequencyLine> lines;
    for (const double f : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        lines << EqFrequencyLine{f, f == 20 || f == 100 || f == 1000 || f == 10000, compactFrequencyLabel(f)};
    }
    return lines;
}

QList<EqPlacedLabel> eqPlaceFrequencyLabels(const EqGraphGeometry& geometry, double canvasWidth,
                                            const std::function<QSizeF(const QString&)>& measure,
                                            const std::optional<QRectF>& chip)
{
    QList<EqPlacedLabel> placed;
    const QList<EqFrequencyLine> lines = eqFrequencyLines();
    std::optional<double> lastRight;
    const QRectF avoid = chip ? chip->adjusted(-3, -3, 3, 3) : QRectF();
    for (int i = 0; i < lines.size(); ++i) {
        const QSizeF size = measure(lines[i].label);
        const double x = geometry.xForFrequency(lines[i].frequencyHz);
        const double left =
            clampLowerWins(x - size.width() / 2, geometry.plotRect().left() - 4, canvasWidth - size.width());
        const QRectF rect(left, geometry.plotRect().bottom() + 5, size.width(), size.height());
        // lastRight moves only when a label is placed, so a skipped label does not push out the
        // next one. After a right edge at 100, a label starting at 105 is dropped and one at 106
        // stays.
        if (lastRight && left < *lastRight + 6) {
            continue;
        }
        if (chip && rect.intersects(avoid)) {
            continue;
        }
        placed << EqPlacedLabel{i, rect};
        lastRight = rect.right();
    }
    return placed;
}

QList<std::pair<int, int>> eqClippingRuns(const QList<EqGraphPoint>& points, double rangeDb, bool above)
{
    QList<std::pair<int, int>> runs;
    std::optional<int> first;
    // The extra pass at i == size counts as inside the range and closes a run that reaches the
    // last point. Levels 0, 30, 31 with a range of 24 give the run 1 to 2.
    for (int i = 0; i <= points.size(); ++i) {
        const bool out = i < points.size() && (above ? points[i].levelDb > rangeDb : points[i].levelDb < -rangeDb);
        if (out && !first) {
            first = i;
        } else if (!out && first) {
            runs.append({*first, i - 1});
            first.reset();
        }
    }
    return runs;
}

// The smaller radius is below the 8 that eqHandleNumbersShown requires, so with more than 16 bands
// unselected handles lose their numbers.
double eqHandleRadius(int bandCount) { return bandCount <= 16 ? 9 : 6.5; }

QList<bool> eqHandleNumbersShown(const QList<QPointF>& handles, double radius, std::optional<int> selected)
{
    QList<bool> shown;
    for (int i = 0; i < handles.size(); ++i) {
        bool crowded = false;
        for (int j = 0; j < handles.size() && !crowded; ++j) {
            const QPointF d = handles[i] - handles[j];
            // With a radius of 9 the limit is 21: two handles 20 apart both hide their numbers,
            // while at 21 both keep them.
            crowded = j != i && std::hypot(d.x(), d.y()) < 2 * radius + 3;
        }
        shown << (selected != i && radius >= 8 && !crowded);
    }
    return shown;
}

QString eqBandChipText(const EqFilter& filter) { return formatEqNumber(filter.frequencyHz, 2) + QStringLiteral(" Hz"); }

QRectF eqBandChipRect(const EqGraphGeometry& geometry, double canvasWidth, double bandX, QSizeF textSize)
{
    const double width = textSize.width() + 10;
    // The inner maximum keeps the clamp's bounds in order; a chip wider than the canvas starts at
    // 0 and runs past the right edge.
    const double left = std::clamp(bandX - width / 2, 0.0, std::max(0.0, canvasWidth - width));
    return QRectF(left, geometry.plotRect().bottom() + 3, width, textSize.height() + 4);
}

QString eqDragTooltipText(const EqFilter& filter)
{
    const QString frequency = formatEqNumber(filter.frequencyHz, 2);
    if (eqFilterHasGain(filter.type)) {
        return frequency + QStringLiteral(" Hz · ") + formatSignedEqNumber(filter.gainDb) + QStringLiteral(" dB");
    }
    return frequency + QStringLiteral(" Hz");
}

QRectF eqDragTooltipRect(const EqGraphGeometry& geometry, QPointF handle, QSizeF textSize)
{
    const double width = textSize.width() + 16;
    const double height = textSize.height() + 10;
    double top = handle.y() - 44 - height / 2;
    // With a height of 24, a plot top of 10 and a handle at y 60, the top would be 60 - 44 - 12 =
    // 4, so the box goes below and starts at 90.
    if (top < geometry.plotRect().top()) {
        top = handle.y() + 30;
    }
    const QRectF& plot = geometry.plotRect();
    const double left = std::clamp(handle.x() - width / 2, plot.left(), std::max(plot.left(), plot.right() - width));
    return QRectF(left, top, width, height);
}

} // namespace tarlo
