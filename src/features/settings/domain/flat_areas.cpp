/*
 * Converts the three area switches to and from their stored bit set and makes changed copies,
 * leaving the original untouched. Hashing goes through bits(), the same number that equality
 * compares, so equal values hash alike.
 */
#include "features/settings/domain/flat_areas.h"

#include "common/flat_area_bits.h"
#include "utils/value_hash.h"

namespace tarlo {

FlatAreas FlatAreas::fromBits(qint64 bits)
{
    // Must come first: the masks below ignore higher bits, so 9 would otherwise read as 1. Within
    // range, 5 gives surfaces and artworkText.
    checkedFlatAreaBits(bits);
    return FlatAreas{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

int FlatAreas::bits() const
{
    return (surfaces ? 1 : 0) + (nowPlaying ? 2 : 0) + (artworkText ? 4 : 0);
}

FlatAreas FlatAreas::copyWith(const Changes& changes) const
{
    return FlatAreas{changes.surfaces.value_or(surfaces), changes.nowPlaying.value_or(nowPlaying),
                     changes.artworkText.value_or(artworkText)};
}

FlatAreas FlatAreas::with(FlatArea area, bool on) const
{
    FlatAreas next = *this;
    switch (area) {
    case FlatArea::surfaces:
        next.surfaces = on;
        break;
    case FlatArea::nowPlaying:
        next.nowPlaying = on;
        break;
    case FlatArea::artworkText:
        next.artworkText = on;
        break;
    }
    return next;
}

std::size_t FlatAreas::hash() const
{
    return valueHash(bits());
}

} // namespace tarlo
