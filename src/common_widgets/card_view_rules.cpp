/*
 * Gives QML the texts and heights that cards and their loading tiles need. The plain functions
 * hold the rules and use `std::optional` for "none"; the QML object converts at the border, from a
 * `QVariant` on the way in and to -1 on the way out.
 */
#include "common_widgets/card_view_rules.h"

#include "common_widgets/content_grid_geometry.h"
#include "common_widgets/track_row_layout.h"

#include <cmath>

namespace tarlo {

QString artistAlbumCountText(std::optional<qint64> count)
{
    const qint64 n = count.value_or(0);
    return n == 1 ? QStringLiteral("1 album") : QString::number(n) + QStringLiteral(" albums");
}

std::optional<double> shimmerListTileHeight(const ShimmerTileInputs& in)
{
    if (!in.adaptsToTrackRow) {
        return std::nullopt;
    }
    TrackRowInputs row;
    // Kept at zero or more for tiles narrower than the 24 taken off.
    row.maxWidth = std::max(0.0, in.width - 24);
    row.compactDensity = in.compactDensity;
    row.desktop = in.desktop;
    row.badge = in.badge;
    row.titleLineHeight = in.titleLineHeight;
    row.secondaryLineHeight = in.secondaryLineHeight;
    // The row layout itself decides whether the compact form applies, so the tile switches at the
    // same width as a real row.
    if (!trackRowGeometry(row).touchCompact) {
        return std::nullopt;
    }
    // Padding of one side; both sides together add 8 when compact, otherwise 16.
    const double padding = in.compactDensity ? 4 : 8;
    return trackRowHeight(2 * padding, trackRowExtent(in.titleLineHeight, in.secondaryLineHeight, in.badge),
                          in.compactDensity);
}

namespace {

std::optional<qint64> wholeNumber(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    // Goes through double because QML numbers may arrive as such; the cast below then drops
    // fractions, so 2.9 becomes 2.
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return qint64(number);
}

} // namespace

QString CardViewRules::albumCountText(const QVariant& count) const
{
    return artistAlbumCountText(wholeNumber(count));
}

double CardViewRules::captionBandExtent(double titleLineHeight, double secondaryLineHeight) const
{
    return albumCaptionBandHeight(true, titleLineHeight, secondaryLineHeight);
}

double CardViewRules::shimmerTileHeight(double width, bool adaptsToTrackRow, bool compactDensity, bool desktop,
                                        bool badge, double titleLineHeight, double secondaryLineHeight) const
{
    const std::optional<double> height = shimmerListTileHeight(
        {width, adaptsToTrackRow, compactDensity, desktop, badge, titleLineHeight, secondaryLineHeight});
    return height.value_or(-1);
}

} // namespace tarlo
