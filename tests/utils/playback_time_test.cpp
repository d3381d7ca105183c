/*
 * Checks how playback positions in milliseconds and track lengths in seconds become clock text,
 * with and without an hours field.
 */
#include <gtest/gtest.h>

#include "utils/playback_time.h"

#include <limits>

namespace tarlo {
namespace {

using std::chrono::milliseconds;

TEST(FormatPlaybackTime, MinutesRunPastAnHourUnlessHoursAreShown)
{
    // 3,725,000 ms is 3725 s: 62 * 60 + 5 gives 62:05, or 1:02:05 once hours are asked for. Asking
    // for hours adds the field only from one hour up, and negative positions clamp to zero.
    const struct {
        qint64 ms;
        const char* plain;
        const char* withHours;
    } cases[] = {
        {0, "0:00", "0:00"},
        {999, "0:00", "0:00"},          // whole seconds, truncated
        {65'000, "1:05", "1:05"},
        {3'599'999, "59:59", "59:59"},
        {3'600'000, "60:00", "1:00:00"},
        {3'725'000, "62:05", "1:02:05"},
        {36'000'000 + 61'000, "601:01", "10:01:01"},
        {-5'000, "0:00", "0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(formatPlaybackTime(milliseconds(c.ms)), QString::fromLatin1(c.plain));
        EXPECT_EQ(formatPlaybackTime(milliseconds(c.ms), true), QString::fromLatin1(c.withHours));
    }
}

TEST(FormatTrackDuration, AbsentOrNotPositiveIsDashes)
{
    EXPECT_EQ(formatTrackDuration(std::nullopt), QStringLiteral("--:--"));
    EXPECT_EQ(formatTrackDuration(0), QStringLiteral("--:--"));
    EXPECT_EQ(formatTrackDuration(-3), QStringLiteral("--:--"));
    EXPECT_EQ(formatTrackDuration(3725), QStringLiteral("62:05"));
    EXPECT_EQ(formatTrackDuration(3725, true), QStringLiteral("1:02:05"));
    // Turning this many seconds into milliseconds would overflow qint64. Only the missing minus
    // sign is checked, which leaves the exact text open.
    EXPECT_FALSE(formatTrackDuration(std::numeric_limits<qint64>::max(), true).startsWith(u'-'))
        << "a huge length from a server does not wrap negative";
}

} // namespace
} // namespace tarlo
