/*
 * Sizes the filter field, beside actions, to 40% of the width within 200 to 360 and the room left:
 * width 700 gives 280.
 */
#include "common_widgets/library_filter_layout.h"

#include <algorithm>

namespace tarlo {

LibraryFilterRow libraryFilterRow(double width, bool hasActions)
{
    const double padding = width >= 600 ? 24 : 12;
    const double room = std::max(0.0, width - 2 * padding);
    return {padding, hasActions ? std::min(room, std::clamp(0.4 * width, 200.0, 360.0)) : room};
}

} // namespace tarlo
