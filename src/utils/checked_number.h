#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace tarlo {

// The whole part of a number read from outside (JSON, text) when it fits the
// integer type; nothing for NaN, infinities and values out of range. A plain
// cast of such a value is undefined behaviour.
template <std::signed_integral Int>
std::optional<Int> truncatedInRange(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // -2^(bits-1) and 2^(bits-1) are exact doubles; the upper one is excluded.
    constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double upper = -lower;
    const double whole = std::trunc(value);
    if (!(whole >= lower && whole < upper)) {
        return std::nullopt;
    }
    return static_cast<Int>(whole);
}

// The nearest whole number (ties away from zero) when it fits.
template <std::signed_integral Int>
std::optional<Int> roundedInRange(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return truncatedInRange<Int>(std::round(value));
}

} // namespace tarlo
