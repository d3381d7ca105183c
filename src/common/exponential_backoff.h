#pragma once

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace tarlo {

// base x 2^exponent, in the caller's unit, at most `cap`. A negative exponent
// counts as 0; an exponent that would overflow the shift gives the cap.
constexpr qint64 exponentialBackoff(qint64 base, qint64 exponent,
                                    qint64 cap = std::numeric_limits<qint64>::max())
{
    exponent = std::max<qint64>(exponent, 0);
    if (base <= 0) {
        return std::min<qint64>(base, cap);
    }
    if (exponent >= 63 || base > (cap >> exponent)) {
        return cap;
    }
    return base << exponent;
}

} // namespace tarlo
