/*
 * Clamps song ratings and works out the rating a star tap leads to.
 */
#include "features/library/domain/entity_context_action.h"

#include <algorithm>

namespace tarlo {

int clampSongRating(int rating)
{
    return std::clamp(rating, 0, 5);
}

int nextSongRating(std::optional<int> current, int tapped)
{
    // Both sides are clamped before comparing, so a stored 7 counts as 5 and tapping 5 clears it.
    const int star = clampSongRating(tapped);
    return star == clampSongRating(current.value_or(0)) ? 0 : star;
}

} // namespace tarlo
