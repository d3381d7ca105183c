/*
 * Works out how many columns of tiles fit a width, how large the tiles are and where the rows lie,
 * and keeps the scroll position on the same item when that changes. A size choice gives a range of
 * tile widths, `fit` turns it into columns, and `contentGridLayout` adds padding and row counts.
 * The scroll anchor is told of a section's layout under a key; a new stride or column count makes
 * it schedule a jump for after the frame.
 */
#include "common_widgets/content_grid_geometry.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

struct TileRange {
    double min;
    double max;
};

struct SizeRow {
    TileRange narrow;
    TileRange wide;
};

SizeRow albumRow(GridArtworkSize size)
{
    switch (size) {
    case GridArtworkSize::small:
        return {{120, 152}, {152, 184}};
    case GridArtworkSize::large:
        return {{172, 216}, {220, 268}};
    case GridArtworkSize::auto_:
    case GridArtworkSize::medium:
        break;
    }
    return {{148, 184}, {180, 220}};
}

SizeRow artistRow(GridArtworkSize size)
{
    switch (size) {
    case GridArtworkSize::small:
        return {{80, 124}, {120, 186}};
    case GridArtworkSize::large:
        return {{136, 208}, {176, 270}};
    case GridArtworkSize::auto_:
    case GridArtworkSize::medium:
        break;
    }
    return {{96, 148}, {144, 222}};
}

ContentGridGeometry fromRow(const SizeRow& row, double width)
{
    // `contentGridLayout` passes the width left after padding, so its padding can already be the
    // wide 24 while the tiles still come from the narrow range.
    const bool wide = width >= kContentGridWideWidth;
    const TileRange& range = wide ? row.wide : row.narrow;
    return ContentGridGeometry::fit(width, range.min, range.max, wide ? 12 : 8);
}

} // namespace

ContentGridGeometry ContentGridGeometry::fit(double width, double minTile, double maxTile, double spacing)
{
    // n tiles have n - 1 gaps, so one gap is added to the width before dividing. With width 400,
    // tiles of 148 to 184 and spacing 8, 408 / 156 gives 2 columns; each cell is 196 and the tile
    // is capped at 184. A width below `minTile` still gets one column.
    const int columns = std::max(1, int(std::floor((width + spacing) / (minTile + spacing))));
    const double cell = (width - (columns - 1) * spacing) / columns;
    return {columns, std::min(maxTile, cell), spacing};
}

ContentGridGeometry ContentGridGeometry::forArtworkSize(GridArtworkSize size, double width)
{
    return fromRow(albumRow(size), width);
}

ContentGridGeometry ContentGridGeometry::forArtistArtworkSize(GridArtworkSize size, double width)
{
    return fromRow(artistRow(size), width);
}

ContentGridGeometry ContentGridGeometry::forGenreCards(double width)
{
    return fit(width, 220, 340, width < kContentGridWideWidth ? 8 : 12);
}

double albumCaptionBandHeight(bool captionsBelowArtwork, double titleLine, double subtitleLine)
{
    return captionsBelowArtwork ? std::ceil(titleLine + 6 + 2 + subtitleLine + 1) : 0;
}

double artistTileExtent(double tileExtent, double twoLineNameHeight)
{
    return tileExtent + 6 + twoLineNameHeight;
}

ContentGridLayout contentGridLayout(const ContentGridInput& input)
{
    ContentGridLayout layout;
    layout.outerPadding = input.crossExtent >= kContentGridWideWidth ? 24 : 12;
    const double width = std::max(0.0, input.crossExtent - 2 * layout.outerPadding - input.trailingInset);
    if (width <= 0 || input.itemCount <= 0) {
        return layout;
    }
    layout.empty = false;
    layout.geometry = input.artistTiles ? ContentGridGeometry::forArtistArtworkSize(input.artworkSize, width)
                                        : ContentGridGeometry::forArtworkSize(input.artworkSize, width);
    const ContentGridGeometry& g = layout.geometry;
    layout.rowHeight = input.tileHeight ? input.tileHeight(g.tileExtent) : g.tileExtent;
    layout.rowStride = layout.rowHeight + g.spacing;
    // Centres the tiles when the cap leaves room: 400 less two tiles of 184 and a gap of 8 leaves
    // 24, so 12 on each side.
    layout.sideInset = (width - (g.columns * g.tileExtent + (g.columns - 1) * g.spacing)) / 2;
    layout.paddingLeft = layout.sideInset + layout.outerPadding;
    layout.paddingRight = input.trailingInset + layout.sideInset + layout.outerPadding;
    layout.paddingBottom = layout.outerPadding;
    // Rounds up, so 7 items in 3 columns take 3 rows.
    layout.rows = (input.itemCount + g.columns - 1) / g.columns;
    return layout;
}

GridScrollAnchor::GridScrollAnchor(std::function<void(std::function<void()>)> scheduleAfterFrame,
                                   std::function<GridScrollPosition*()> position)
    : scheduleAfterFrame_(std::move(scheduleAfterFrame))
    , position_(std::move(position))
{
}

void GridScrollAnchor::observeLayout(const QString& key, const GridSectionConstraints& constraints, int columns,
                                     int itemCount, double outerPadding, double spacing, double rowStride)
{
    if (suspended) {
        return;
    }
    const bool same = anchorKey_ == key;
    const double preceding = constraints.precedingExtent;
    const auto record = [&] {
        precedingExtent_ = preceding;
        columns_ = columns;
        itemCount_ = itemCount;
    };
    // The restore still needs the old `anchorIndex_`, so until it runs only the numbers it
    // computes with are refreshed.
    if (restorePending_) {
        if (same) {
            record();
        }
        return;
    }
    if (anchorKey_ && (rowStride != rowStride_ || columns != columns_)) {
        if (same) {
            record();
            rowStride_ = rowStride;
            restorePending_ = true;
            if (scheduleAfterFrame_) {
                // The callback holds a bare `this`, so the anchor must outlive it.
                scheduleAfterFrame_([this] { restoreAfterFrame(); });
            }
        }
        return;
    }
    rowStride_ = rowStride;
    const int rows = columns > 0 ? (itemCount + columns - 1) / columns : 0;
    if (constraints.scrollOffset >= rows * rowStride - spacing + outerPadding - 0.5) {
        if (same) {
            anchorKey_.reset();
        }
        return;
    }
    // Another section takes the anchor over only if it starts before the current one.
    if (anchorKey_ && !same && preceding >= precedingExtent_) {
        return;
    }
    const int topRow = rowStride > 0 ? int((constraints.scrollOffset + spacing) / rowStride) : 0;
    const int index = std::min(columns * topRow, itemCount - 1);
    // An index still in the top row is kept, so changing columns back and forth does not drift:
    // index 4 is in row 1 of 4 columns, row 0 of 6, then row 1 again, where a reset to 0 would
    // lose it.
    if (!same || columns <= 0 || anchorIndex_ / columns != topRow) {
        anchorIndex_ = index;
    }
    leadingOffset_ = 0;
    if (constraints.scrollOffset == 0 && constraints.viewportPosition) {
        const double lead = *constraints.viewportPosition - preceding;
        if (lead <= 0) {
            leadingOffset_ = lead;
        }
    }
    anchorKey_ = key;
    record();
}

void GridScrollAnchor::restoreAfterFrame()
{
    restorePending_ = false;
    GridScrollPosition* position = position_ ? position_() : nullptr;
    if (!position || !position->hasOffset()) {
        return;
    }
    if (position->userScrolling()) {
        anchorKey_.reset();
        return;
    }
    const int columns = std::max(1, columns_);
    // The item's row under the new column count; the index is held to the last item in case the
    // list shrank, and to 0 for an empty one.
    const int row = std::max(0, std::min(anchorIndex_, itemCount_ - 1)) / columns;
    // The inner `max` keeps the bounds in order, which `std::clamp` requires.
    const double target = std::clamp(precedingExtent_ + row * rowStride_ + leadingOffset_, position->minExtent(),
                                     std::max(position->minExtent(), position->maxExtent()));
    if (std::abs(target - position->offset()) > 0.5) {
        position->jumpTo(target);
    }
}

void GridScrollAnchor::releaseWhere(const std::function<bool(const QString&)>& test)
{
    // A pending restore keeps its key, even if the test matches.
    if (anchorKey_ && !restorePending_ && test(*anchorKey_)) {
        anchorKey_.reset();
    }
}

} // namespace tarlo
