#pragma once

#include "features/settings/domain/settings_enums.h"

#include <cstddef>

namespace tarlo {

// Haptic feedback: a master switch and the mask of switched-off categories,
// always reduced to the known category bits.
class HapticsPrefs {
public:
    static constexpr int kKnownBits = 127;

    HapticsPrefs() = default;
    HapticsPrefs(bool enabled, qint64 disabledMask);

    bool enabled() const { return enabled_; }
    int disabledMask() const { return disabledMask_; }
    bool allows(HapticCategory category) const;

    bool operator==(const HapticsPrefs&) const = default;
    std::size_t hash() const;

private:
    bool enabled_ = true;
    int disabledMask_ = 0;
};

} // namespace tarlo
