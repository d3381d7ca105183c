#include "common/exponential_backoff.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarlo;

TEST(ExponentialBackoff, DoublesUpToTheCapWithoutOverflow)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const struct {
        qint64 base, exponent, cap, expected;
    } cases[] = {
        {15, 0, 1800, 15},
        {15, -3, 1800, 15},     // a negative count is the first step
        {15, 6, 1800, 960},
        {15, 7, 1800, 1800},    // 1920 passes the cap
        {15, 200, 1800, 1800},  // far past the shift width
        {60, 4, 3600, 960},
        {15, 1, 30, 30},        // exactly the cap
        {1000, 0, kMax, 1000},
        {1000, 53, kMax, qint64(1000) << 53},
        {1000, 54, kMax, kMax}, // 1000 x 2^54 does not fit
        {1, 62, kMax, qint64(1) << 62},
        {1, 63, kMax, kMax},
        {0, 10, 100, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exponentialBackoff(c.base, c.exponent, c.cap), c.expected)
            << c.base << " x 2^" << c.exponent << " cap " << c.cap;
    }
}
