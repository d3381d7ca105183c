/*
 * Works out a shelf's scrollable ends and page steps from plain numbers, without state.
 */
#include "common_widgets/content_shelf.h"

#include <algorithm>

namespace tarlo {

ShelfEnds contentShelfEnds(double offset, double minExtent, double maxExtent)
{
    return {std::max(0.0, offset - minExtent) > 1, std::max(0.0, maxExtent - offset) > 1};
}

double contentShelfPageTarget(double offset, double viewportWidth, double maxExtent, int direction)
{
    // From offset 100 and width 400, forward gives 440; back gives -240, clamped to 0.
    return std::clamp(offset + direction * viewportWidth * 0.85, 0.0, std::max(0.0, maxExtent));
}

} // namespace tarlo
