/*
 * Decides whether a haptic category may fire, from the master switch and a mask of disabled
 * categories.
 */
#include "features/settings/domain/haptics_prefs.h"

#include "utils/value_hash.h"

namespace tarlo {

// Masking before the narrowing cast keeps the result within 0..127: a stored 130 becomes 2, which
// disables playbackButtons alone.
HapticsPrefs::HapticsPrefs(bool enabled, qint64 disabledMask)
    : enabled_(enabled)
    , disabledMask_(static_cast<int>(disabledMask & kKnownBits))
{
}

bool HapticsPrefs::allows(HapticCategory category) const
{
    return enabled_ && (disabledMask_ & hapticCategoryBit(category)) == 0;
}

std::size_t HapticsPrefs::hash() const
{
    return combinedHash(enabled_, disabledMask_);
}

} // namespace tarlo
