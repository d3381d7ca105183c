/*
 * Pins the grouped and compact text of 64-bit integers with one table, each row run through both
 * formatters, so that a change in rounding or unit choice shows up beside the full digits.
 */
#include <gtest/gtest.h>

#include "utils/number_format.h"

#include <limits>

namespace tarlo {
namespace {

TEST(NumberFormat, GroupedAndCompactFormsOverTheWholeRange)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // A decimal is kept only while the rounded figure stays below 10 of its unit: 9949 gives 9.9K,
    // 9950 gives 10K. T is the largest unit, so kMax runs to seven digits there. kMin has no
    // positive counterpart in qint64, so negating it first would overflow.
    const struct {
        qint64 value;
        const char* grouped;
        const char* compact;
    } cases[] = {
        {0, "0", "0"},
        {999, "999", "999"},
        {-999, "-999", "-999"},
        {1000, "1,000", "1K"},
        {1234, "1,234", "1.2K"},
        {1250, "1,250", "1.3K"},   // a tie rounds away from zero
        {-1250, "-1,250", "-1.3K"},
        {1050, "1,050", "1.1K"},
        {9949, "9,949", "9.9K"},
        {9950, "9,950", "10K"},
        {12345, "12,345", "12K"},
        {12500, "12,500", "13K"},
        {123456, "123,456", "123K"},
        {999499, "999,499", "999K"},
        {999500, "999,500", "1M"},  // not "1000K"
        {1234567, "1,234,567", "1.2M"},
        {1000000000, "1,000,000,000", "1B"},
        {1500000000000, "1,500,000,000,000", "1.5T"},
        {kMax, "9,223,372,036,854,775,807", "9223372T"},
        {kMin, "-9,223,372,036,854,775,808", "-9223372T"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatGroupedInteger(c.value), QString::fromLatin1(c.grouped)) << c.value;
        EXPECT_EQ(formatCompactInteger(c.value), QString::fromLatin1(c.compact)) << c.value;
    }
}

} // namespace
} // namespace tarlo
