/*
 * Works out the geometry of the now-playing body from sizes and flags, keeping no state between
 * calls. Width picks a mode, nowPlayingArrangementFor turns the mode, the flags and the split
 * metrics into one arrangement, and separate functions give the sizes for each arrangement.
 * nowPlayingColumnSpacesFor is the shared base of the single column and the split card, and the
 * phone layout also serves the artwork cap of an embedded body. The transport row is worked out on
 * its own, from its own width.
 */
#include "features/player/presentation/now_playing_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarlo {

namespace {

// The lower bound is applied last, so low wins if it is above high. std::clamp has undefined
// behaviour for such bounds.
double clampTo(double value, double low, double high)
{
    return std::max(low, std::min(value, high));
}

struct GapRange {
    double low;
    double high;
};

// topGap, artGap, infoGap, panelGap, seekGap, transportGap, bottomGap.
std::array<GapRange, 7> phoneGapRanges(bool radio, bool withInfo)
{
    if (radio) {
        return {{{4, 16}, {12, 28}, {16, 32}, {0, 0}, {0, 0}, {0, 0}, {8, 16}}};
    }
    if (withInfo) {
        return {{{4, 16}, {12, 28}, {8, 16}, {8, 20}, {8, 24}, {8, 16}, {8, 16}}};
    }
    return {{{4, 16}, {12, 28}, {8, 20}, {0, 0}, {8, 24}, {8, 16}, {8, 16}}};
}

} // namespace

QString nowPlayingLayoutModeText(NowPlayingLayoutMode mode)
{
    switch (mode) {
    case NowPlayingLayoutMode::compact:
        return QStringLiteral("_NowPlayingLayoutMode.compact");
    case NowPlayingLayoutMode::standard:
        return QStringLiteral("_NowPlayingLayoutMode.standard");
    case NowPlayingLayoutMode::split:
        return QStringLiteral("_NowPlayingLayoutMode.split");
    }
    // Reached only for a value outside the enumerators; the result is a null string.
    return {};
}

QString nowPlayingArrangementName(NowPlayingArrangement arrangement)
{
    switch (arrangement) {
    case NowPlayingArrangement::compactWide:
        return QStringLiteral("compactWide");
    case NowPlayingArrangement::split:
        return QStringLiteral("split");
    case NowPlayingArrangement::phone:
        return QStringLiteral("phone");
    case NowPlayingArrangement::singleColumn:
        // The text is shorter than the enumerator, so code that compares names must use "single".
        return QStringLiteral("single");
    }
    return {};
}

QString nowPlayingPhoneTierText(NowPlayingPhoneTier tier)
{
    switch (tier) {
    case NowPlayingPhoneTier::shortTier:
        return QStringLiteral("NowPlayingPhoneTier.short");
    case NowPlayingPhoneTier::normal:
        return QStringLiteral("NowPlayingPhoneTier.normal");
    case NowPlayingPhoneTier::tall:
        return QStringLiteral("NowPlayingPhoneTier.tall");
    }
    return {};
}

// Both limits are inclusive: 760 is standard and 920 is split. The split mode is a width class and
// no promise of two panes, as the height can still rule them out.
NowPlayingLayoutMode nowPlayingLayoutModeFor(double width)
{
    if (width >= 920) {
        return NowPlayingLayoutMode::split;
    }
    if (width >= 760) {
        return NowPlayingLayoutMode::standard;
    }
    return NowPlayingLayoutMode::compact;
}

// Shares the width between two panes, or returns nothing when they do not fit. A 920 by 700 box
// that is not wide has margin 16 and usable 888; the gap is raised from 12.4 to 14, the left pane
// gets 497.28 and the right the remaining 376.72. The artwork is then min(461.28, 648) = 461.28.
std::optional<NowPlayingSplitMetrics> nowPlayingSplitMetricsFor(double width, double height, bool wide)
{
    NowPlayingSplitMetrics m;
    m.margin = wide ? 14 : 16;
    const double usable = width - 2 * m.margin;
    if (usable < 790 || height < 360) {
        return std::nullopt;
    }
    m.gap = clampTo(0.014 * usable, 14, 20);
    m.leftWidth = clampTo((wide ? 0.54 : 0.56) * usable, 400, 0.66 * usable);
    m.rightWidth = usable - m.leftWidth - m.gap;
    // The right pane stays within 360 to 560 and the left pane absorbs the difference, so both
    // panes and the gap still add up to usable. At usable 1568 the right pane would be 669.92; it
    // is cut to 560 and the left grows to 988.
    if (m.rightWidth < 360) {
        m.rightWidth = 360;
        m.leftWidth = usable - 360 - m.gap;
    } else if (m.rightWidth > 560) {
        m.rightWidth = 560;
        m.leftWidth = usable - 560 - m.gap;
    }
    if (m.leftWidth < 360) {
        return std::nullopt;
    }
    m.artSize = clampTo(std::min(m.leftWidth - 36, height - (wide ? 40 : 52)), 260, 760);
    return m;
}

// The order of the checks matters: compactWide wins at any size. A box of split width whose
// metrics are missing, such as 1000 by 350, falls through to the single column, and so does a
// compact width with the wide flag set.
NowPlayingArrangement nowPlayingArrangementFor(const NowPlayingBox& box)
{
    if (box.compactWide) {
        return NowPlayingArrangement::compactWide;
    }
    const NowPlayingLayoutMode mode = nowPlayingLayoutModeFor(box.width);
    if (mode == NowPlayingLayoutMode::split && nowPlayingSplitMetricsFor(box.width, box.height, box.wide)) {
        return NowPlayingArrangement::split;
    }
    if (mode == NowPlayingLayoutMode::compact && !box.wide) {
        return NowPlayingArrangement::phone;
    }
    return NowPlayingArrangement::singleColumn;
}

NowPlayingColumnSpaces nowPlayingColumnSpacesFor(const NowPlayingBox& box)
{
    const NowPlayingLayoutMode mode = nowPlayingLayoutModeFor(box.width);
    // Metrics are asked for in split mode only, so having them here means the same thing as the
    // split test in nowPlayingArrangementFor, apart from its compactWide check.
    const std::optional<NowPlayingSplitMetrics> metrics = mode == NowPlayingLayoutMode::split
        ? nowPlayingSplitMetricsFor(box.width, box.height, box.wide)
        : std::nullopt;
    NowPlayingColumnSpaces s;
    s.low = box.height < 640;
    s.mid = box.height < 760;
    s.dense = s.low || mode == NowPlayingLayoutMode::compact;
    s.compactTransport = s.mid || mode == NowPlayingLayoutMode::compact;
    s.splitWide = metrics.has_value() && box.wide;
    if (metrics) {
        // Reuses the margin the pane widths were computed with. The split case of the switch below
        // serves a box too low for two panes.
        s.sideMargin = metrics->margin;
    } else {
        switch (mode) {
        case NowPlayingLayoutMode::split:
            s.sideMargin = box.wide ? 8 : 18;
            break;
        case NowPlayingLayoutMode::standard:
            s.sideMargin = box.wide ? 14 : 22;
            break;
        case NowPlayingLayoutMode::compact:
            s.sideMargin = 24;
            break;
        }
    }
    s.topSpace = s.splitWide ? 2 : (s.low ? 4 : 8);
    s.bottomSpace = (s.splitWide || s.low) ? 4 : 8;
    s.artToMetadata = s.dense ? 8 : 16;
    return s;
}

// Caps the artwork by running the phone layout on the height left after a text line and fixed
// space. That height is raised to at least 620, which keeps the short tier out, and the borrowed
// part is taken off the artwork again. For a 700 by 571 box at text scale 1 without radio or
// external source, a is 520 and b is 620; the phone artwork of 313 loses 100 and becomes 213.
double nowPlayingEmbeddedArtworkCap(const NowPlayingBox& box)
{
    const double a = box.height - (14 * box.textScale * 1.5 + 6) - 24;
    const double b = std::max(a, 620.0);
    const NowPlayingPhoneLayout phone =
        nowPlayingPhoneLayoutFor(b, box.width, box.external, box.radio, box.textScale);
    return std::max(phone.artSize - (b - a), 120.0);
}

NowPlayingSingleColumn nowPlayingSingleColumnFor(const NowPlayingBox& box)
{
    const NowPlayingLayoutMode mode = nowPlayingLayoutModeFor(box.width);
    const NowPlayingColumnSpaces s = nowPlayingColumnSpacesFor(box);
    NowPlayingSingleColumn c;
    const double across = box.width - 2 * s.sideMargin;
    if (mode == NowPlayingLayoutMode::standard) {
        c.artSize = std::min(across, box.height * (s.low ? 0.48 : 0.54));
    } else {
        c.artSize = std::min(across, box.height * (s.low ? 0.52 : 0.62));
    }
    const bool capped = box.wide && !box.desktop && mode != NowPlayingLayoutMode::split;
    if (capped) {
        c.artSize = std::min(c.artSize, nowPlayingEmbeddedArtworkCap(box));
    }
    // Height shared by artwork area and metadata. At zero the block below is skipped and both
    // heights stay 0.
    const double h = std::max(0.0, box.height - s.topSpace - s.artToMetadata - s.bottomSpace);
    if (h > 0) {
        double floor = s.dense ? 210 : 250;
        if (capped) {
            // A small capped artwork would otherwise sit in an area held open at 210 or 250.
            floor = std::min(floor, c.artSize + 10);
        }
        const double fraction =
            mode == NowPlayingLayoutMode::split ? 0.5 : (mode == NowPlayingLayoutMode::standard ? 0.53 : 0.56);
        const double wanted = std::min(c.artSize + (s.dense ? 4 : 10), h * fraction);
        // Leaves the metadata 230 or 280 where possible, but never drops below the floor. At 800
        // by 800, not wide, h is 768: the fraction gives 407.04, within 250 to 488, and the
        // metadata gets 360.96.
        const double ceiling = std::max(h - (s.dense ? 230 : 280), floor);
        c.artAreaHeight = clampTo(wanted, floor, ceiling);
    }
    // The floor may exceed h, as with 210 against 150 in a dense column, and the difference must
    // not go negative.
    c.metadataHeight = std::max(0.0, h - c.artAreaHeight);
    c.controlsPinned = box.height >= 700;
    return c;
}

NowPlayingSplitCard nowPlayingSplitCardFor(const NowPlayingSplitMetrics& metrics, const NowPlayingBox& box)
{
    NowPlayingSplitCard card;
    card.artSize = clampTo(std::min(metrics.rightWidth - 56, 0.36 * box.height), 170, 340);
    const NowPlayingColumnSpaces s = nowPlayingColumnSpacesFor(box);
    const double innerHeight = box.height - s.topSpace - s.bottomSpace - 18 - 16;
    // The grid stays on top only if the artwork, the player controls and the grid fit together.
    // For a 920 box that is not wide or radio, height 800 gives 750 against 288 + 390 + 64 = 742,
    // so it does; height 780 gives 730 against 734.8, so it does not.
    card.gridOnTop = innerHeight > card.artSize + (box.radio ? 250 : 390) + 64;
    return card;
}

NowPlayingCompactWidePage nowPlayingCompactWidePageFor(const NowPlayingBox& box)
{
    NowPlayingCompactWidePage page;
    // Landscape ignores the side padding, while the top and bottom padding still count.
    const double left = box.compactWideLandscape ? 0 : box.padding.left();
    const double right = box.compactWideLandscape ? 0 : box.padding.right();
    page.padding = QMarginsF(left + 20, box.padding.top() + (box.height >= 520 ? 12 : 8), right + 12,
                             box.padding.bottom() + 10);
    page.artColumnWidth = clampTo(0.44 * box.width, 220, 440);
    page.artSize = clampTo(std::min(page.artColumnWidth - 12, 0.68 * box.height), 180, 380);
    page.unit = clampTo(0.06 * box.height, 10, 28);
    page.showInfoPanel = !(box.compactWideLandscape && box.height < 400);
    return page;
}

NowPlayingPhoneTier nowPlayingPhoneTierFor(double height)
{
    if (height < 620) {
        return NowPlayingPhoneTier::shortTier;
    }
    if (height >= 830) {
        return NowPlayingPhoneTier::tall;
    }
    return NowPlayingPhoneTier::normal;
}

// Subtracts the fixed rows and minimum gaps from the height and gives the rest to the artwork,
// then to the gaps. At 390 by 844, scale 1, without radio or external source, the rows take 271
// and the minima 56, leaving 517. The artwork takes its full 354.8, the gaps their whole stretch
// of 80, and the last 82.2 is split over the top two gaps, which adds up to 844 again.
NowPlayingPhoneLayout nowPlayingPhoneLayoutFor(double height, double width, bool external, bool radio,
                                               double textScale)
{
    auto scaled = [textScale](double size) { return size * textScale; };
    NowPlayingPhoneLayout p;
    p.tier = nowPlayingPhoneTierFor(height);
    const bool tall = p.tier == NowPlayingPhoneTier::tall;
    p.compactTrackInfo = p.tier == NowPlayingPhoneTier::shortTier && !radio;
    p.titleSize = tall ? 24 : 20;
    p.artistSize = tall ? 17 : 15;
    p.albumSize = tall ? 14 : 13;
    p.titleGap = tall ? 4 : 2;
    p.artistGap = tall ? 2 : 1;

    // Line heights are rounded up so that scaled text is not given less than it was computed to
    // need: size 24 gives 30.5, hence 31.
    const double titleLine = std::ceil(scaled(p.titleSize) * 14.0 / 11.0);
    const double artistLine = std::ceil(scaled(p.artistSize) * 1.5);
    const double albumLine = std::ceil(scaled(p.albumSize) * 10.0 / 7.0);
    const double sourceLine = std::ceil(scaled(11) * 16.0 / 11.0);
    p.trackInfoHeight = titleLine + p.titleGap + artistLine;
    if (!p.compactTrackInfo) {
        p.trackInfoHeight += albumLine + p.artistGap;
    }
    if (external) {
        p.trackInfoHeight += sourceLine + p.titleGap;
    }
    const double infoPanel = std::ceil(scaled(12) * 4.0 / 3.0) + 18;
    const double seekBar = std::ceil(scaled(12) * 4.0 / 3.0) + 28;
    const double actionRow = 48;
    p.largeTransport = tall && width >= 380;
    p.transportHeight = p.largeTransport ? 62 : 54;

    // The margin slides from 24 at height 780 to 16 at 860, so the artwork widens without a jump.
    const double margin = 24 - 8 * clampTo((height - 780) / 80, 0, 1);
    const double fullArt = std::max(0.0, width - 2 * margin);
    const double floorWithInfo = std::min(0.62 * width, 320.0);
    const double artMinimum = clampTo(0.45 * width, 120, 200);

    p.withInfo = !radio;
    // Reads p.withInfo at the moment of the call, so the flag and the ranges must be changed
    // together before calling it again.
    auto room = [&](const std::array<GapRange, 7>& ranges) {
        double minima = 0;
        for (const GapRange& r : ranges) {
            minima += r.low;
        }
        double fixed = p.trackInfoHeight + p.transportHeight;
        if (p.withInfo) {
            fixed += infoPanel;
        }
        if (!radio) {
            fixed += seekBar + actionRow;
        }
        return height - fixed - minima;
    };
    std::array<GapRange, 7> ranges = phoneGapRanges(radio, p.withInfo);
    double f = room(ranges);
    // On a short screen the info panel gives way to the artwork. At 360 by 500, scale 1 and no
    // external source, the room is 213, under 223.2; dropping the panel and its gaps raises it to
    // 255.
    if (p.tier == NowPlayingPhoneTier::shortTier && p.withInfo && f < floorWithInfo) {
        p.withInfo = false;
        ranges = phoneGapRanges(radio, false);
        f = room(ranges);
    }
    double flex = 0;
    for (const GapRange& r : ranges) {
        flex += r.high - r.low;
    }
    double t = 0;
    double extra = 0;
    if (f >= fullArt) {
        p.artSize = fullArt;
        // t is how far the gaps move from low to high; a surplus of 40 over a stretch of 80 gives
        // 0.5. What is left after the full stretch becomes extra.
        t = flex == 0 ? 1 : std::min((f - fullArt) / flex, 1.0);
        extra = std::max(0.0, f - fullArt - flex);
        p.squeezed = false;
    } else if (f >= artMinimum) {
        // The artwork takes all the room and t stays 0, so the gaps keep their minima.
        p.artSize = f;
    } else {
        // The column is now taller than the height, and squeezed reports that. The full width
        // still bounds the artwork on a very narrow box.
        p.artSize = std::min(artMinimum, fullArt);
        p.squeezed = true;
    }
    std::array<double, 7> gaps{};
    for (size_t i = 0; i < ranges.size(); ++i) {
        gaps[i] = ranges[i].low + (ranges[i].high - ranges[i].low) * t;
    }
    if (radio) {
        gaps[0] += 0.4 * extra;
        gaps[1] += 0.3 * extra;
        gaps[2] += 0.3 * extra;
    } else {
        gaps[0] += 0.6 * extra;
        gaps[1] += 0.4 * extra;
    }
    p.topGap = gaps[0];
    p.artGap = gaps[1];
    p.infoGap = gaps[2];
    p.panelGap = gaps[3];
    p.seekGap = gaps[4];
    p.transportGap = gaps[5];
    p.bottomGap = gaps[6];
    return p;
}

} // namespace tarlo

namespace tarlo {

// Volume and inline quick buttons compete for width. In a regular row with volume allowed, 450
// shows the buttons alone, 500 the volume alone and 592 both.
NowPlayingTransportLayout nowPlayingTransportLayoutFor(double width, bool compact, bool volumeAllowed,
                                                       bool largePlayButton)
{
    NowPlayingTransportLayout t;
    t.volumeShown = volumeAllowed && width >= 480;
    t.quickButtonsInline = compact ? width >= 312 : width >= 440;
    if (t.volumeShown) {
        t.quickButtonsInline = t.quickButtonsInline && width >= 592;
    }
    t.tightQuickButtons = t.quickButtonsInline && compact && width < 360;
    t.density = compact ? (width >= 340 ? -1 : -2) : 0;
    // A compact row gets a gap of 4 only below 312, where the quick buttons are not inline; from
    // 312 to 339 it is tight and from 340 the density is -1, both giving 0.
    t.gap = (t.tightQuickButtons || t.density == -1) ? 0 : (compact ? 4 : 8);
    // Large wins over compact; with neither, the struct's defaults remain.
    if (largePlayButton) {
        t.playInset = 14;
        t.playIconSize = 34;
        t.skipIconSize = 32;
    } else if (compact) {
        t.playInset = 12;
        t.playIconSize = 30;
        t.skipIconSize = 28;
    }
    return t;
}

} // namespace tarlo
