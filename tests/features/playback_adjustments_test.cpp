/*
 * Checks the value semantics of PlaybackAdjustments: its defaults, the pitch it reports once the
 * lock ties pitch to speed, and the agreement between equality and hashing. Both comparisons go
 * through the effective pitch, so a locked value's stored pitch changes neither.
 */
#include <gtest/gtest.h>

#include "features/player/domain/playback_adjustments.h"
#include "utils/value_hash.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace tarlo {
namespace {

TEST(PlaybackAdjustments, DefaultsAreNormalSpeedAndPitchUnlocked)
{
    const PlaybackAdjustments defaults;
    EXPECT_EQ(defaults.speed, 1.0);
    EXPECT_EQ(defaults.pitchSemitones, 0.0);
    EXPECT_FALSE(defaults.lockPitchToSpeed);
    EXPECT_EQ(defaults.effectivePitchSemitones(), 0.0);
}

TEST(PlaybackAdjustments, EffectivePitchFollowsTheSpeedWhenLocked)
{
    // With the lock on the result is 12 × log2(speed) whatever is stored: speed 2.0 gives 12 and
    // 0.5 gives -12, both exact. Speed 1.5 has no whole logarithm and is compared with a
    // tolerance.
    EXPECT_EQ((PlaybackAdjustments{2.0, 3.0, true}.effectivePitchSemitones()), 12.0);
    EXPECT_EQ((PlaybackAdjustments{0.5, 3.0, true}.effectivePitchSemitones()), -12.0);
    EXPECT_DOUBLE_EQ((PlaybackAdjustments{1.5, 0.0, true}.effectivePitchSemitones()), 12.0 * std::log2(1.5));
    EXPECT_EQ((PlaybackAdjustments{2.0, 3.0, false}.effectivePitchSemitones()), 3.0);
}

TEST(PlaybackAdjustments, EqualityAndHashUseSpeedEffectivePitchAndLock)
{
    const struct {
        PlaybackAdjustments a;
        PlaybackAdjustments b;
        bool equal;
    } cases[] = {
        // Locked: the stored pitch takes no part.
        {{1.25, 0.0, true}, {1.25, 7.0, true}, true},
        {{1.25, 0.0, false}, {1.25, 7.0, false}, false},
        // Same audible pitch, but the lock flags differ.
        {{2.0, 0.0, true}, {2.0, 12.0, false}, false},
        {{1.0, 0.0, false}, {1.5, 0.0, false}, false},
        {{1.0, 0.0, false}, {1.0, -0.0, false}, true},
        {{1.0, 2.0, false}, {1.0, 2.0, false}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.speed << " " << c.a.pitchSemitones << " / " << c.b.speed << " "
                                       << c.b.pitchSemitones;
        // Unequal pairs get no hash check, as a collision is allowed. The 0.0 and -0.0 pair
        // matters most: they compare equal but differ in their bits, so hashing raw bytes would
        // fail here.
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash());
        }
    }
    // The record's hash is the combination of its three values, and an
    // enclosing record's hash takes it as one value.
    const PlaybackAdjustments value{2.0, 5.0, true};
    EXPECT_EQ(value.hash(), combinedHash(2.0, 12.0, true));
    EXPECT_EQ(combinedHash(1, value), combinedHash(1, PlaybackAdjustments{2.0, -3.0, true}));
    EXPECT_NE(combinedHash(1, value), combinedHash(1, PlaybackAdjustments{2.0, 12.0, false}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN differs from itself, so a record holding it does not even equal itself.
    const PlaybackAdjustments withNan{1.0, nan, false};
    EXPECT_FALSE(withNan == withNan);
}

} // namespace
} // namespace tarlo
