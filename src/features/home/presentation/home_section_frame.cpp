/*
 * Pure layout rules for the home sections: flags and widths in, plain values out, with no state
 * kept between calls.
 */
#include "features/home/presentation/home_section_frame.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

HomeSectionFrame homeSectionFrame(const HomeSectionFrameInputs& in)
{
    HomeSectionFrame f;
    // Kept data skips this branch and the error one, so a retry after a failure still shows the
    // old rows.
    if (in.loading && !(in.hasData && in.keepDataWhileLoading)) {
        f.body = HomeSectionFrame::Body::loading;
    } else if (in.failed && !in.loading) {
        // A failure after data is the section's error, not stale rows.
        f.body = HomeSectionFrame::Body::error;
    } else if (in.hasData) {
        f.body = in.dataEmpty ? HomeSectionFrame::Body::empty : HomeSectionFrame::Body::content;
    }
    f.seeAll = in.hasSeeAll && in.hasData && !in.dataEmpty;
    f.card = !in.desktop && !in.phoneCompact && !in.compactWide;
    const bool roomy = !in.desktop && !in.phoneCompact;
    f.spaceAbove = roomy ? (in.compact ? 14 : 18) : (in.compact ? 12 : 16);
    f.headerGap = in.compact ? 8 : 10;
    f.washVisible = in.showcaseBackdrop && !in.flatSurfaces && !in.failed && in.hasData && !in.dataEmpty;
    f.bleed = in.compactWide ? 10 : in.desktop ? 8 : 0;
    return f;
}

AlbumShelfGeometry albumShelfGeometry(double maxWidth, bool padded, bool compact)
{
    AlbumShelfGeometry g;
    // A width that is not a number counts as wide.
    const bool wide = std::isnan(maxWidth) || maxWidth >= 600;
    g.itemWidth = wide ? (compact ? 152 : 164) : (compact ? 138 : 150);
    g.sidePadding = padded ? 16 : 0;
    // NaN is passed through by hand, since std::max(0.0, NaN) would give 0.
    g.shelfWidth = std::isnan(maxWidth) ? maxWidth : std::max(0.0, maxWidth - 2 * g.sidePadding);
    // Spacing goes by the width left after padding: 620 padded leaves 588, so tiles are wide but
    // gaps stay 8.
    g.spacing = (std::isnan(g.shelfWidth) || g.shelfWidth >= 600) ? 12 : 8;
    return g;
}

int shelfTileBudget(double contentWidth, double tileWidth)
{
    const double gap = contentWidth >= 600 ? 12 : 8;
    // n tiles have n - 1 gaps, hence the extra gap. 600 with tiles of 164 gives 612 / 176 = 3.48,
    // so 4 with the cut-off tile, and a budget of 8.
    const double across = (contentWidth + gap) / (tileWidth + gap);
    const int fit = std::isfinite(across) ? std::max(1, int(std::ceil(across))) : 1;
    return std::max(2, 2 * fit);
}

} // namespace tarlo
