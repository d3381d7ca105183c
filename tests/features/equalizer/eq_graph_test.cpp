/*
 * Checks the equalizer graph's number texts, its mapping between pixels and values, and the plan
 * of what gets drawn where. Most tests run a local table through one function and print the row's
 * name or input when it fails. EqGraphGeometry sits in the middle: it is built from a canvas size
 * and a gain range, and the label, chip and tooltip functions take it as input. EqGraphSamples
 * supplies the curve points that eqClippingRuns then searches. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "features/equalizer/presentation/eq_graph_geometry.h"
#include "features/equalizer/presentation/eq_graph_plan.h"
#include "features/equalizer/presentation/eq_number_labels.h"

#include <cmath>

namespace tarlo {
namespace {

using T = EqFilterType;

// A canvas smaller than its own margins, where the plot is held at 1 by 1 pixel instead of turning
// negative.
EqGraphGeometry tinyGeometry() { return EqGraphGeometry::forSize({40, 30}, 24); }

TEST(EqNumberLabels, NumbersAsEveryEqualizerScreenWritesThem)
{
    // The second member is the largest number of decimals, not a fixed count: trailing zeros are
    // dropped, so 1.5 at two decimals stays "1.5".
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Rows such as -0.001, -0.4 and -0.0 pin one rule: a value that rounds to zero must lose its
    // minus sign.
    const Case plain[] = {
        {1000, 2, "1000"},     {0.67, 2, "0.67"},     {1.4142135623730951, 2, "1.41"},
        {-0.001, 2, "0"},      {100, 0, "100"},       {1.5, 2, "1.5"},
        {0.1, 2, "0.1"},       {-0.4, 0, "0"},        {-0.0, 2, "0"},
        {0.7071, 3, "0.707"},  {20000, 2, "20000"},   {1000.0, 1, "1000"},
        // An exact half goes away from zero (printf would give 0.12).
        {0.125, 2, "0.13"},    {-0.125, 2, "-0.13"},  {2.5, 0, "3"},
        // 9.995 is stored a little below the half.
        {9.995, 2, "9.99"},    {99.999, 2, "100"},    {-2.5, 2, "-2.5"},
    };
    for (const Case& c : plain) {
        EXPECT_EQ(formatEqNumber(c.value, c.decimals), QString::fromUtf8(c.text)) << c.value << " with " << c.decimals;
    }
    // The sign is chosen after rounding to two decimals. 0.0049 rounds to zero and gets no plus,
    // while 0.005 rounds to 0.01 and reads "+0.01".
    const std::pair<double, const char*> signedCases[] = {
        {3, "+3"}, {0.001, "0"}, {-2.5, "-2.5"}, {0, "0"}, {0.0049, "0"}, {-0.004, "0"}, {3.10, "+3.1"}, {-0.0, "0"},
        {0.005, "+0.01"},
    };
    for (const auto& [value, text] : signedCases) {
        EXPECT_EQ(formatSignedEqNumber(value), QString::fromUtf8(text)) << value;
    }
    // The switch to "k" looks at the value before rounding, so 999.6 prints as "1000" but 1000 as
    // "1k". Above it one decimal is kept at most: 1250 is 1.25k and rounds to "1.3k", and 9999 is
    // 9.999k and ends as "10k".
    const std::pair<double, const char*> frequencies[] = {
        {31.25, "31"}, {999.4, "999"}, {999.6, "1000"}, {1000, "1k"},  {1250, "1.3k"},  {1500, "1.5k"},
        {9999, "10k"}, {16000, "16k"}, {20000, "20k"},  {20, "20"},    {10000, "10k"},
    };
    for (const auto& [value, text] : frequencies) {
        EXPECT_EQ(compactFrequencyLabel(value), QString::fromUtf8(text)) << value;
    }
    // Axis labels are whole decibels with halves going away from zero, so 7.5 becomes "+8" and
    // -7.5 becomes "-8". 0.3 rounds to a plain "0" without a sign.
    const std::pair<double, const char*> axis[] = {
        {12, "+12"}, {-24, "-24"}, {0, "0"}, {0.3, "0"}, {-0.3, "0"}, {7.5, "+8"}, {-7.5, "-8"}, {-0.0, "0"},
    };
    for (const auto& [value, text] : axis) {
        EXPECT_EQ(eqGainAxisLabel(value), QString::fromUtf8(text)) << value;
    }
}

TEST(EqNumberLabels, BandsAndParametersInWords)
{
    // The low pass row carries a gain of 4 that must not appear, since pass and notch filters are
    // described by Q alone. Shelves keep their gain even when it rounds to "0 dB", and a disabled
    // band gets "Band Off" at the end.
    const std::pair<EqFilter, const char*> summaries[] = {
        {{T::peaking, 1000, 3, 1.4142135623730951, true}, "Peaking · +3 dB · Q 1.414"},
        {{T::lowPass, 80, 4, 0.7071067811865476, true}, "Low Pass · Q 0.707"},
        {{T::lowShelf, 100, -0.004, 0.7, false}, "Low Shelf · 0 dB · Q 0.7 · Band Off"},
        {{T::highShelf, 8000, -2.5, 0.7, true}, "High Shelf · -2.5 dB · Q 0.7"},
        {{T::highPass, 30, 0, 0.5, true}, "High Pass · Q 0.5"},
        {{T::notch, 50, 0, 10, true}, "Notch · Q 10"},
    };
    for (const auto& [filter, text] : summaries) {
        EXPECT_EQ(bandSummary(filter), QString::fromUtf8(text));
    }

    struct Case {
        const char* key;
        EqParameter parameter;
        double value;
        const char* valueText;
        const char* range;
    };
    // Q keeps up to three decimals and the other parameters up to two, so 0.70711 reads "0.707"
    // and 1000.004 reads "1000". The last row shows that an unknown key falls back to the preamp
    // instead of failing.
    const Case parameters[] = {
        {"frequency", EqParameter::frequency, 1000.004, "1000", "Supported range: 20 Hz to 20000 Hz"},
        {"gain", EqParameter::gain, 3, "+3", "Supported range: -24 dB to 24 dB"},
        {"q", EqParameter::q, 0.70711, "0.707", "Supported range: 0.1 to 20"},
        {"preamp", EqParameter::preamp, -6.5, "-6.5", "Supported range: -60 dB to 24 dB"},
        {"anything else", EqParameter::preamp, 0.001, "0", "Supported range: -60 dB to 24 dB"},
    };
    for (const Case& c : parameters) {
        // The looked-up parameter, not the expected one, goes into the next two calls, so a wrong
        // key mapping also shows up as a wrong text and range.
        const EqParameter parameter = eqParameterForKey(QString::fromUtf8(c.key));
        EXPECT_EQ(parameter, c.parameter) << c.key;
        EXPECT_EQ(eqParameterValueText(parameter, c.value), QString::fromUtf8(c.valueText)) << c.key;
        EXPECT_EQ(eqSupportedRangeText(parameter), QString::fromUtf8(c.range)) << c.key;
    }
    EXPECT_EQ(eqParameterInfo(EqParameter::preamp).title, QStringLiteral("Preamp"));
    // The number is printed as given, so a caller that holds a zero-based index must add one
    // first.
    EXPECT_EQ(eqBandNumberText(3), QStringLiteral("Band 3"));
}

TEST(EqGraphGeometryTest, AxesRangesAndTheirEnds)
{
    const EqGraphGeometry tiny = EqGraphGeometry::forSize({40, 30}, 24);
    // The 642 by 332 canvas below loses 42 pixels of width and 32 of height to margins. Here that
    // would leave -2 each way, so both sides are held at 1.
    EXPECT_EQ(tiny.plotRect(), QRectF(32, 10, 1, 1));
    // With a plot width or height of zero these conversions would divide by zero. One pixel is
    // enough to keep them finite.
    for (const double v : {tiny.xForFrequency(1000), tiny.frequencyForX(32.5), tiny.yForGain(6), tiny.gainForY(0)}) {
        EXPECT_TRUE(std::isfinite(v));
    }

    // This size gives a 600 by 300 plot: 200 pixels for each factor of ten in frequency, and 6.25
    // pixels per dB over the 48 dB from -24 to 24.
    const EqGraphGeometry g = EqGraphGeometry::forSize({642, 332}, 24);
    const QRectF plot = g.plotRect();
    EXPECT_EQ(plot, QRectF(32, 10, 600, 300));
    // Positions outside the plot are held to the ends of the axis, so a pointer that leaves the
    // graph still gives a usable frequency.
    EXPECT_EQ(g.frequencyForX(plot.left() - 50), 20);
    EXPECT_EQ(g.frequencyForX(plot.right() + 50), 20000);
    // The axis is logarithmic, so its middle is the geometric mean: the square root of 20 × 20000
    // is 632.4555 Hz. In the same way 1000 Hz lies at log10(50) / 3 = 0.566 of the width.
    EXPECT_NEAR(g.frequencyForX(plot.center().x()), 632.4555, 1e-3);
    EXPECT_NEAR((g.xForFrequency(1000) - plot.left()) / plot.width(), 0.566, 1e-3);
    // Pixel y grows downward, so the largest gain belongs to the top edge.
    EXPECT_DOUBLE_EQ(g.yForGain(24), plot.top());
    EXPECT_DOUBLE_EQ(g.yForGain(-24), plot.bottom());
    EXPECT_DOUBLE_EQ(g.yForGain(0), plot.center().y());

    // The axis now runs to 36 dB while a band still stops at 24, so gainForY has to limit its
    // result by the band and not by the axis.
    const EqGraphGeometry wide = EqGraphGeometry::forSize({642, 332}, 36);
    EXPECT_EQ(wide.gainForY(plot.top()), 24) << "a drag to the top still gives the band limit";
    EXPECT_EQ(wide.gainForY(plot.bottom() + 100), -24);

    // The opposite case: on a 12 dB axis a 20 dB band lies off the plot, and its handle is held at
    // the edge so that it can still be seen.
    const EqGraphGeometry preview = EqGraphGeometry::forSize({642, 332}, 12);
    EXPECT_EQ(preview.handleOffset({T::peaking, 1000, 20, 1, true}).y(), plot.top());
    EXPECT_EQ(preview.handleOffset({T::peaking, 1000, -20, 1, false}).y(), plot.bottom());
    // These types have no gain to show, so the handle rests on the 0 dB line whatever value is
    // stored in gainDb.
    EXPECT_EQ(g.handleOffset({T::lowPass, 1000, 12, 0.7, true}).y(), g.yForGain(0));
    EXPECT_EQ(g.handleOffset({T::notch, 1000, -9, 10, true}).y(), g.yForGain(0));
}

TEST(EqGraphGeometryTest, WhichHandleAPointerMeans)
{
    const EqGraphGeometry g = EqGraphGeometry::forSize({642, 332}, 24);
    // Bands on the 0 dB line at chosen x distances from the pointer.
    const QPointF pointer(300, g.yForGain(0));
    // Turns a pixel distance into a band whose handle lies that far from the pointer. A gain of 0
    // puts it at the pointer's height, so the distance is purely horizontal.
    const auto bandAt = [&](double dx) { return EqFilter{T::peaking, g.frequencyForX(pointer.x() + dx), 0, 1, true}; };
    // Offsets are signed pixels, one per band. The selected index and the expected hits both refer
    // to positions in that list.
    struct Case {
        const char* name;
        QList<double> offsets;
        std::optional<int> selected;
        QList<int> hit;
    };
    // The reach is 24 pixels. Distances of 5 and 10 are too close to decide, so both indices come
    // back, while 5 and 20 give the nearer one alone. A selected band within reach beats a nearer
    // one, but beyond reach, at 100, it has no say.
    const Case cases[] = {
        {"nothing near", {30, -40}, std::nullopt, {}},
        {"one near", {30, 5}, std::nullopt, {1}},
        {"5 and 10 away: too close to call", {5, -10}, std::nullopt, {0, 1}},
        {"5 and 20 away: the nearer", {20, -5}, std::nullopt, {1}},
        {"the selected band wins though farther", {2, 20}, 1, {1}},
        {"a selected band out of reach changes nothing", {5, -10, 100}, 2, {0, 1}},
        {"equal distances keep band order", {-8, 8, 40}, std::nullopt, {0, 1}},
    };
    for (const Case& c : cases) {
        QList<EqFilter> filters;
        for (const double dx : c.offsets) {
            filters << bandAt(dx);
        }
        EXPECT_EQ(g.hitTest(filters, pointer, c.selected), c.hit) << c.name;
    }
    // The edge of the radius, measured from a handle (x in one binade, so exact).
    const EqFilter band = bandAt(0);
    const QPointF handle = g.handleOffset(band);
    // Doubles from 256 up to 512 have equal spacing, so adding 24 here and subtracting it again
    // gives precisely 24. Below 256 the edge check could fail through rounding alone.
    ASSERT_GE(handle.x(), 256);
    EXPECT_EQ(g.hitTest({band}, handle + QPointF(24, 0), std::nullopt), QList<int>{0}) << "exactly 24 away counts";
    EXPECT_EQ(g.hitTest({band}, handle + QPointF(24.5, 0), std::nullopt), QList<int>{});
}

TEST(EqGraphGeometryTest, DraggingMovesOnlyWhatTheModeAndTypeAllow)
{
    const EqGraphGeometry g = EqGraphGeometry::forSize({642, 332}, 24);
    const EqFilter peak{T::peaking, 1000, 3, 1.41, true};
    const QPointF start = g.handleOffset(peak);
    // The two flags say which values must change; a value that is not flagged must stay identical
    // to the last bit.
    struct Case {
        const char* name;
        EqFilter filter;
        QPointF delta;
        EqMode mode;
        bool frequencyMoves;
        bool gainMoves;
    };
    // Positive x is to the right and negative y is upward, so {40, -30} asks for a higher
    // frequency and more gain at once.
    const Case cases[] = {
        {"ten-band: the frequency stays bit for bit", peak, {40, -30}, EqMode::tenBand, false, true},
        {"simple likewise", peak, {40, -30}, EqMode::simple, false, true},
        {"advanced moves both", peak, {40, -30}, EqMode::advanced, true, true},
        {"a vertical drag keeps the exact frequency", peak, {0, -30}, EqMode::advanced, false, true},
        {"a sideways drag keeps the exact gain", peak, {40, 0}, EqMode::advanced, true, false},
        {"a low pass never changes gain", {T::lowPass, 1000, 0, 0.7, true}, {40, -30}, EqMode::advanced, true, false},
    };
    for (const Case& c : cases) {
        const EqFilter moved = g.draggedFilter(c.filter, g.handleOffset(c.filter), c.delta, c.mode);
        // An exact comparison is meant here. Sending an unmoved frequency through pixels and back
        // could alter its last bits, so draggedFilter has to leave it untouched.
        EXPECT_EQ(moved.frequencyHz == c.filter.frequencyHz, !c.frequencyMoves) << c.name;
        EXPECT_EQ(moved.gainDb == c.filter.gainDb, !c.gainMoves) << c.name;
        EXPECT_EQ(moved.q, c.filter.q) << c.name;
        EXPECT_EQ(moved.type, c.filter.type) << c.name;
    }
    // From the edit's start, so steps do not add up errors; the gain stays in its limits.
    EXPECT_NEAR(g.draggedFilter(peak, start, {0, -50}, EqMode::advanced).gainDb, 3 + 50 * 48.0 / 300, 1e-9);
    // 1000 pixels upward would be 160 dB at 6.25 pixels per dB, so the result stops at the band
    // limit of 24.
    EXPECT_EQ(g.draggedFilter(peak, start, {0, -1000}, EqMode::advanced).gainDb, 24);
    // 60 pixels are a tenth of the width, and the full width is a factor of 1000. The frequency is
    // therefore multiplied by 1000^0.1, to about 1995 Hz.
    EXPECT_NEAR(g.draggedFilter(peak, start, {60, 0}, EqMode::advanced).frequencyHz,
                1000 * std::pow(1000.0, 60.0 / 600), 1e-6);
}

TEST(EqGraphPlanTest, SamplesFollowTheBandsAndTheRate)
{
    // A configuration without bands, which the later cases copy and fill with their own filters.
    const EqConfiguration none = EqConfiguration::forMode(EqMode::advanced).copyWith({.filters = QList<EqFilter>()});
    const EqGraphSamples flat = EqGraphSamples::build(none, std::nullopt, 48000);
    // The base grid has 241 points with both ends included. This has to be an ASSERT, because
    // front() and back() need a list that is not empty.
    ASSERT_EQ(flat.filterResponse.size(), 241);
    EXPECT_EQ(flat.filterResponse.front().frequencyHz, 20);
    EXPECT_NEAR(flat.filterResponse.back().frequencyHz, 20000, 1e-9);
    for (const EqGraphPoint& p : flat.filterResponse) {
        EXPECT_EQ(p.levelDb, 0);
    }
    EXPECT_TRUE(flat.selectedResponse.isEmpty());
    EXPECT_EQ(flat.peakMagnitudeDb, 0);

    EqConfiguration high = none;
    high.filters = {{T::peaking, 20000, 6, 1, true}};
    // At 32000 Hz nothing above 16000 Hz can be represented, so a band at 20000 Hz leaves no curve
    // at all. Code that draws the samples must accept empty lists.
    const EqGraphSamples unheard = EqGraphSamples::build(high, 0, 32000);
    EXPECT_TRUE(unheard.filterResponse.isEmpty());
    EXPECT_TRUE(unheard.selectedResponse.isEmpty());
    EXPECT_EQ(unheard.peakMagnitudeDb, 0);

    struct Case {
        const char* name;
        QList<EqFilter> filters;
        qsizetype points;
    };
    // A band adds its centre and four neighbours to the grid, and equal frequencies are merged. At
    // 20 Hz three of the five land on the first grid point, which leaves two new ones.
    const Case counts[] = {
        {"one band: its centre and four neighbours", {{T::peaking, 1000, 3, 1, true}}, 241 + 5},
        {"two bands at one frequency add each point once", {{T::peaking, 1000, 3, 1, true}, {T::notch, 1000, 0, 4, false}},
         241 + 5},
        // 20 Hz × 0.98 and × 0.995 clamp to 20 Hz, which is on the grid already.
        {"a band at 20 Hz", {{T::peaking, 20, 3, 1, true}}, 241 + 2},
    };
    for (const Case& c : counts) {
        EqConfiguration configuration = none;
        configuration.filters = c.filters;
        const EqGraphSamples samples = EqGraphSamples::build(configuration, 0, 48000);
        EXPECT_EQ(samples.filterResponse.size(), c.points) << c.name;
        EXPECT_EQ(samples.selectedResponse.size(), c.points) << c.name;
        // is_sorted accepts equal neighbours under this comparison, so it is the point count above
        // that catches duplicates.
        EXPECT_TRUE(std::is_sorted(samples.filterResponse.begin(), samples.filterResponse.end(),
                                   [](const EqGraphPoint& a, const EqGraphPoint& b) { return a.frequencyHz < b.frequencyHz; }))
            << c.name;
        // The centre is searched for by exact equality, so the band's frequency must enter the
        // samples unchanged, or a narrow peak could be drawn too low.
        const auto centre = std::find_if(samples.filterResponse.begin(), samples.filterResponse.end(),
                                         [&](const EqGraphPoint& p) { return p.frequencyHz == c.filters[0].frequencyHz; });
        EXPECT_NE(centre, samples.filterResponse.end()) << c.name << ": the band's centre is sampled";
    }

    // A disabled selected band draws flat; the summed curve ignores it too.
    EqConfiguration off = none;
    off.filters = {{T::peaking, 1000, 9, 1, false}};
    for (const EqGraphPoint& p : EqGraphSamples::build(off, 0, 48000).selectedResponse) {
        EXPECT_EQ(p.levelDb, 0);
    }

    // Two +20 dB bands sum to about +40 dB, clipped at the top of a 24 dB graph.
    EqConfiguration loud = none;
    // Bands work one after another, so their decibels add: 20 + 20 = 40 at 1000 Hz, which is
    // itself a sampled point.
    loud.filters = {{T::peaking, 1000, 20, 1, true}, {T::peaking, 1000, 20, 1, true}};
    const EqGraphSamples twice = EqGraphSamples::build(loud, std::nullopt, 48000);
    EXPECT_NEAR(twice.peakMagnitudeDb, 40, 0.01);
    // Each run is a pair of indices into the samples, first and last, both included. Passing false
    // as the last argument gives no runs.
    const QList<std::pair<int, int>> runs = eqClippingRuns(twice.filterResponse, 24, true);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_LT(twice.filterResponse[runs[0].first].frequencyHz, 1000);
    EXPECT_GT(twice.filterResponse[runs[0].second].frequencyHz, 1000);
    EXPECT_GT(twice.filterResponse[runs[0].first].levelDb, 24);
    // The point before the run is at or below 24 dB, so a run starts at the first point above the
    // limit. Stepping back by one needs a run that does not begin at index 0, as holds for this
    // peak at 1000 Hz.
    EXPECT_LE(twice.filterResponse[runs[0].first - 1].levelDb, 24);
    EXPECT_TRUE(eqClippingRuns(twice.filterResponse, 24, false).isEmpty());
    // A run may be a single point, with both indices equal, and a run that reaches the last sample
    // must still be closed.
    EXPECT_EQ(eqClippingRuns({{20, 30}, {30, 0}, {40, 25}}, 24, true), (QList<std::pair<int, int>>{{0, 0}, {2, 2}}));
}

TEST(EqGraphPlanTest, GainLinesAndTheirLabels)
{
    struct Case {
        double range;
        double plotHeight;
        QList<double> lines;
        QList<double> major;
        QStringList labels;
    };
    // Lines lie a quarter of the range apart and every second one is major, so 30 gives steps of
    // 7.5 and majors at 15. A range of 12 uses steps of 6 with every line major. On a plot 59
    // pixels high the lines stay but the labels go.
    const Case cases[] = {
        {24, 300, {-24, -18, -12, -6, 0, 6, 12, 18, 24}, {-24, -12, 0, 12, 24},
         {"-24", "-12", "0", "+12", "+24"}},
        {30, 300, {-30, -22.5, -15, -7.5, 0, 7.5, 15, 22.5, 30}, {-30, -15, 0, 15, 30},
         {"-30", "-15", "0", "+15", "+30"}},
        {36, 300, {-36, -27, -18, -9, 0, 9, 18, 27, 36}, {-36, -18, 0, 18, 36}, {"-36", "-18", "0", "+18", "+36"}},
        {12, 300, {-12, -6, 0, 6, 12}, {-12, -6, 0, 6, 12}, {"-12", "-6", "0", "+6", "+12"}},
        {24, 59, {-24, -18, -12, -6, 0, 6, 12, 18, 24}, {-24, -12, 0, 12, 24}, {}},
    };
    for (const Case& c : cases) {
        QList<double> lines;
        QList<double> major;
        QStringList labels;
        for (const EqGainLine& line : eqGainLines(c.range, c.plotHeight)) {
            lines << line.gainDb;
            if (line.major) {
                major << line.gainDb;
            }
            // Labels are collected apart from the major flag, because a major line can go without
            // one on a low plot.
            if (line.label) {
                labels << *line.label;
            }
            EXPECT_EQ(line.zero, line.gainDb == 0) << c.range;
        }
        EXPECT_EQ(lines, c.lines) << c.range;
        EXPECT_EQ(major, c.major) << c.range;
        EXPECT_EQ(labels, c.labels) << c.range << " dB, " << c.plotHeight << " high";
    }
}

TEST(EqGraphPlanTest, FrequencyLabelsMakeRoomForEachOtherAndTheChip)
{
    const auto measure = [](const QString& text) { return QSizeF(6.0 * text.size(), 11); };
    // Each placed label names its grid line by index, and the text is looked up from there. An
    // empty chip means no band is selected.
    const auto drawn = [&](const EqGraphGeometry& g, double width, std::optional<QRectF> chip = std::nullopt) {
        QStringList labels;
        for (const EqPlacedLabel& placed : eqPlaceFrequencyLabels(g, width, measure, chip)) {
            labels << eqFrequencyLines()[placed.line].label;
        }
        return labels;
    };
    const EqGraphGeometry wide = EqGraphGeometry::forSize({642, 332}, 24);
    EXPECT_EQ(drawn(wide, 642), (QStringList{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
    // On a narrow plot every other label gives way; a skipped one moves no edge.
    const EqGraphGeometry narrow = EqGraphGeometry::forSize({180, 200}, 24);
    // All ten labels would need 150 pixels of text and nine gaps of 6, together 204, so they
    // cannot fit on 180.
    const QStringList few = drawn(narrow, 180);
    EXPECT_LT(few.size(), 10);
    EXPECT_EQ(few.front(), QStringLiteral("20"));
    QList<QRectF> rects;
    for (const EqPlacedLabel& placed : eqPlaceFrequencyLabels(narrow, 180, measure, std::nullopt)) {
        // Rectangles come from left to right with at least 6 pixels between neighbours. A label
        // may reach 4 pixels left of the plot but not past the canvas on the right.
        if (!rects.isEmpty()) {
            EXPECT_GE(placed.rect.left(), rects.last().right() + 6);
        }
        rects << placed.rect;
        EXPECT_GE(placed.rect.left(), narrow.plotRect().left() - 4);
        EXPECT_LE(placed.rect.right(), 180);
    }

    // The chip of a band at 1 kHz hides the 1k label but not its neighbours.
    const EqFilter band{T::peaking, 1000, 3, 1, true};
    // The 500 and 2k lines lie about 60 pixels either side of the chip's centre, far enough for
    // their labels to stay.
    const QRectF chip = eqBandChipRect(wide, 642, wide.xForFrequency(1000), measure(eqBandChipText(band)));
    EXPECT_EQ(drawn(wide, 642, chip), (QStringList{"20", "50", "100", "200", "500", "2k", "5k", "10k", "20k"}));

    // A canvas narrower than a label: the left end wins, nothing throws.
    const QList<EqPlacedLabel> squeezed = eqPlaceFrequencyLabels(tinyGeometry(), 8, measure, std::nullopt);
    ASSERT_FALSE(squeezed.isEmpty());
    // The left limit lies beyond the canvas width of 8, so both limits cannot hold, and the left
    // one decides.
    EXPECT_EQ(squeezed.front().rect.left(), EqGraphGeometry::kInsetLeft - 4);
}

TEST(EqGraphPlanTest, HandlesChipAndTooltip)
{
    // The radius drops between 16 and 17, and the table below shows numbers at radius 9 but none
    // at 6.5.
    EXPECT_EQ(eqHandleRadius(16), 9);
    EXPECT_EQ(eqHandleRadius(17), 6.5);
    struct Case {
        const char* name;
        QList<QPointF> handles;
        double radius;
        std::optional<int> selected;
        QList<bool> shown;
    };
    // At radius 9, handles 20 pixels apart still count as crowded and 21 do not. Crowding hides
    // the numbers of both handles, and a selected handle counts as a neighbour although its own
    // number is hidden here anyway.
    const Case cases[] = {
        {"apart", {{100, 100}, {200, 100}}, 9, std::nullopt, {true, true}},
        {"20 apart is crowded at radius 9", {{100, 100}, {120, 100}}, 9, std::nullopt, {false, false}},
        {"21 apart is not", {{100, 100}, {121, 100}}, 9, std::nullopt, {true, true}},
        {"the selected one crowds too and shows its own number elsewhere", {{100, 100}, {110, 100}, {300, 100}}, 9, 1,
         {false, false, true}},
        {"small handles carry no numbers", {{100, 100}, {300, 100}}, 6.5, std::nullopt, {false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eqHandleNumbersShown(c.handles, c.radius, c.selected), c.shown) << c.name;
    }

    const EqGraphGeometry g = EqGraphGeometry::forSize({642, 332}, 24);
    EXPECT_EQ(eqBandChipText({T::peaking, 31.25, 0, 1, true}), QStringLiteral("31.25 Hz"));
    EXPECT_EQ(eqBandChipText({T::peaking, 63, 0, 1, true}), QStringLiteral("63 Hz"));
    // The chip adds 5 pixels on each side of the text and 2 above and below, making 50 by 16.
    // Centred on x = 2 it would start at -23, so it is pushed to 0.
    const QRectF left = eqBandChipRect(g, 642, 2, {40, 12});
    EXPECT_EQ(left, QRectF(0, g.plotRect().bottom() + 3, 50, 16));
    EXPECT_EQ(eqBandChipRect(g, 642, 640, {40, 12}).right(), 642);
    EXPECT_EQ(eqBandChipRect(g, 30, 20, {40, 12}).left(), 0) << "a chip wider than the canvas starts at its left";

    EXPECT_EQ(eqDragTooltipText({T::peaking, 1000, 3, 1, true}), QStringLiteral("1000 Hz · +3 dB"));
    // The stored gain of 3 is left out, because a high pass has none to show.
    EXPECT_EQ(eqDragTooltipText({T::highPass, 80.5, 3, 1, true}), QStringLiteral("80.5 Hz"));
    const QPointF middle(300, 200);
    const QRectF above = eqDragTooltipRect(g, middle, {60, 14});
    // The text grows by 16 and 10 pixels to 76 by 24. The box's centre lies 44 above the handle,
    // so its lower edge ends 32 above it.
    EXPECT_EQ(above, QRectF(300 - 38, 200 - 44 - 12, 76, 24));
    const QPointF nearTop(300, g.plotRect().top() + 10);
    // Above this handle the box would start 46 pixels over the plot's top, so it flips to 30
    // pixels below the handle.
    EXPECT_EQ(eqDragTooltipRect(g, nearTop, {60, 14}).top(), nearTop.y() + 30);
    // The box is held inside the plot, not just inside the canvas, which is 10 pixels wider on
    // this side.
    EXPECT_EQ(eqDragTooltipRect(g, {g.plotRect().right(), 200}, {60, 14}).right(), g.plotRect().right());
}

} // namespace
} // namespace tarlo
