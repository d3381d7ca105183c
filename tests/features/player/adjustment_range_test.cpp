// The ranges the speed and pitch controls may reach, their rounding and
// their texts.

#include "features/player/presentation/adjustment_range.h"
#include "features/player/presentation/playback_adjustment_panel_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarlo {
namespace {

const PlaybackAdjustmentCapabilities kMpv = PlaybackAdjustmentCapabilities::forBackend(true);
// Only pitch support is set here; the last range case shows that a speed floor of 0.01 remains
// even without any backend bound.
const PlaybackAdjustmentCapabilities kUnbounded{.supportsPitch = true};
constexpr auto kNone = std::nullopt;

TEST(AdjustmentRangeTest, RangesFollowTheBackendAndTheCurrentValues)
{
    struct Case {
        const char* name;
        PlaybackAdjustmentCapabilities caps;
        PlaybackAdjustments values;
        AdjustmentRange speed;
        AdjustmentRange pitch;
    };
    // The pitch limit is a frequency ratio of 100: 12 × log2(100) = 79.726, cut inward to 79.72.
    // Tempo is speed divided by that ratio and may not go below 0.01. At half speed the ratio
    // stops at 0.5 / 0.01 = 50, giving 67.72, and an octave up (ratio 2) raises the lowest speed
    // to 0.02. With the lock on the ratio is the speed itself, hence the upper speed bound of 100.
    const Case cases[] = {
        {"libmpv, neutral", kMpv, {1.0, 0.0, false}, {0.01, kNone}, {-79.72, 79.72}},
        {"libmpv, half speed: the tempo floor caps the ratio at 50", kMpv, {0.5, 0.0, false}, {0.01, kNone},
         {-79.72, 67.72}},
        {"libmpv, an octave up, unlocked", kMpv, {1.0, 12.0, false}, {0.02, kNone}, {-79.72, 79.72}},
        {"libmpv, locked", kMpv, {1.0, 0.0, true}, {0.01, 100.0}, {-79.72, 79.72}},
        {"no bounds at all", kUnbounded, {1.0, 0.0, false}, {0.01, kNone}, {kNone, kNone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(speedRange(c.caps, c.values), c.speed);
        EXPECT_EQ(pitchRange(c.caps, c.values), c.pitch);
    }
}

TEST(AdjustmentRangeTest, HundredthsRoundClampAndStepAsTheProductDoes)
{
    // In doubles 0.07 × 100 is slightly above 7 and 0.29 × 100 slightly below 29, so a plain ceil
    // and floor would shrink this range to 0.08 and 0.28.
    EXPECT_EQ(AdjustmentRange::inward(0.07, 0.29), (AdjustmentRange{0.07, 0.29})) << "a bound at a hundredth stays";
    // Between hundredths the lower bound goes up and the upper one down, so the rounded range
    // admits nothing the raw one excludes.
    EXPECT_EQ(AdjustmentRange::inward(0.071, 0.289), (AdjustmentRange{0.08, 0.28}));
    const AdjustmentRange fromHundredth{0.01, kNone};
    // Rounding alone would turn 0.004 into 0.00, below the bound, so the bound must hold for the
    // rounded result.
    EXPECT_DOUBLE_EQ(fromHundredth.clamp(0.004), 0.01);
    EXPECT_DOUBLE_EQ(fromHundredth.clamp(1.005), 1.00) << "1.005 x 100 is 100.49999999999999";
    // 1.125 and 112.5 are both exact in binary, so this is a true tie, unlike 1.005 above.
    EXPECT_DOUBLE_EQ(fromHundredth.clamp(1.125), 1.13) << "a half goes away from zero";
    EXPECT_DOUBLE_EQ(roundToHundredths(-1.125), -1.13);
    // Bounds carry a small tolerance: 5e-11 below is accepted, 1e-4 below is not. Infinity and NaN
    // are refused even where the range is open on that side.
    EXPECT_TRUE(fromHundredth.contains(0.01 - 5e-11));
    EXPECT_FALSE(fromHundredth.contains(0.0099));
    EXPECT_FALSE(fromHundredth.contains(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(AdjustmentRange{}.contains(std::nan("")));
    // The step counts hundredths, so 10 means 0.10.
    EXPECT_DOUBLE_EQ(stepHundredths(10, 1.95), 2.05);
    EXPECT_DOUBLE_EQ(stepHundredths(-10, 1.0), 0.9);
    EXPECT_TRUE(isWholeHundredth(1.25));
    EXPECT_FALSE(isWholeHundredth(7.0196));
}

TEST(AdjustmentRangeTest, ValuesAreWrittenWithoutAMinusZero)
{
    struct Case {
        double value;
        bool approximate;
        bool isSigned;
        const char* text;
    };
    // The approximate mark appears only where two decimals lose something: 7.0196 gets it, 1.25
    // does not. The sign is taken after rounding, so -0.004 shows no minus but keeps the mark,
    // while -0.0 is exactly zero and gets neither.
    const Case cases[] = {
        {7.0196, true, true, "≈+7.02"}, {-0.004, true, true, "≈0.00"}, {-0.004, false, true, "0.00"},
        {-0.0, true, true, "0.00"},     {1.25, true, false, "1.25"},   {-1.5, true, true, "-1.50"},
        {2.0, false, true, "+2.00"},    {1.234, true, false, "≈1.23"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatSemitones(c.value, c.approximate, c.isSigned), QString::fromUtf8(c.text)) << c.value;
    }
    const std::pair<double, const char*> trimmed[] = {{0.5, "0.5"}, {1.0, "1"}, {10.0, "10"}, {0.75, "0.75"},
                                                      {0.0, "0"}};
    for (const auto& [value, text] : trimmed) {
        EXPECT_EQ(trimmedHundredths(value), QString::fromLatin1(text)) << value;
    }
    EXPECT_EQ(speedText(1.0), QStringLiteral("1.00×"));
    EXPECT_EQ(rangeLimitText({0.01, kNone}, true), QStringLiteral("Minimum: 0.01×"));
    EXPECT_EQ(rangeLimitText({kNone, 2.0}, true), QStringLiteral("Maximum: 2.00×"));
    EXPECT_EQ(rangeLimitText({-79.72, 79.72}, false),
              QStringLiteral("Available range: -79.72 semitones to +79.72 semitones"));
}

TEST(AdjustmentPanelTest, SectionsShowTheirLimitsChipsAndSteps)
{
    const AdjustmentSectionView slowest = speedSectionView(kMpv, {0.01, 0.0, false});
    // The speed already sits on its lower bound, so a step down would change nothing.
    EXPECT_FALSE(slowest.canStepDown);
    EXPECT_TRUE(slowest.canStepUp);
    EXPECT_EQ(slowest.limitTitle, QStringLiteral("Minimum supported speed reached"));
    EXPECT_EQ(slowest.limitRange, QStringLiteral("Minimum: 0.01×"));
    EXPECT_EQ(slowest.chips, (QList<double>{0.5, 0.75, 1.0, 1.25, 1.5})) << "all five fit the libmpv range";
    // An unclamped step of 0.10 would land at -0.05. The clamped result still differs from 0.05,
    // so the button stays usable.
    const AdjustmentSectionView nearSlowest = speedSectionView(kMpv, {0.05, 0.0, false});
    EXPECT_TRUE(nearSlowest.canStepDown) << "0.05 steps down to 0.01, clamped";
    EXPECT_TRUE(nearSlowest.limitTitle.isEmpty());

    PlaybackAdjustmentCapabilities capped = kMpv;
    // A cap of 1.2 removes the chips 1.25 and 1.5, which lie above it.
    capped.maxSpeed = 1.2;
    EXPECT_EQ(speedSectionView(capped, {1.0, 0.0, false}).chips, (QList<double>{0.5, 0.75, 1.0}));

    // Locked at 1.5 the pitch is 12 × log2(1.5) = 7.01955, shown as +7.02. The section mirrors the
    // speed and offers neither editing nor a reset.
    const AdjustmentSectionView locked = pitchSectionView(kMpv, {1.5, 0.0, true});
    EXPECT_EQ(locked.valueText, QStringLiteral("+7.02 semitones")) << "no approximate mark while locked";
    EXPECT_TRUE(locked.linked);
    EXPECT_FALSE(locked.enabled);
    EXPECT_FALSE(locked.resetOffered);
    const AdjustmentSectionView free = pitchSectionView(kMpv, {1.5, 7.0196, false});
    EXPECT_EQ(free.valueText, QStringLiteral("≈+7.02 semitones"));
    EXPECT_TRUE(free.resetOffered);
    EXPECT_EQ(free.stepText, QStringLiteral("1 semitones"));
    EXPECT_EQ(speedSectionView(kMpv, {1.0, 0.0, false}).stepText, QStringLiteral("0.10×"));
}

TEST(AdjustmentPanelTest, ExactValuesAreCheckedInOrder)
{
    const QString twoDecimals = QStringLiteral("Enter a number with no more than two decimal places.");
    const QString outside = QStringLiteral("This adjustment is outside the audio backend’s supported range.");
    struct Case {
        bool pitch;
        const char* text;
        PlaybackAdjustments values;
        QString error;
    };
    const PlaybackAdjustments plain{1.0, 0.0, false};
    // The format is judged before the range: 1.234 is a reachable speed but fails on its decimals,
    // while -0.75 is well formed and fails on the range. A locked pitch is refused even for a
    // reachable 2. Accepted forms include a decimal comma, outer spaces, a leading plus and the
    // typographic minus; 80 lies just past the limit of 79.72.
    const Case cases[] = {
        {false, "1,25", plain, {}},
        {false, " .5 ", plain, {}},
        {false, "+2", plain, {}},
        {true, "-0.75", plain, {}},
        {true, "−0.75", plain, {}},
        {false, "1.234", plain, twoDecimals},
        {false, "1e3", plain, twoDecimals},
        {false, "", plain, twoDecimals},
        {false, "-0.75", plain, outside},
        {false, "0", plain, outside},
        {true, "2", {1.5, 0.0, true}, QStringLiteral("Follows playback speed")},
        {true, "80", plain, outside},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exactAdjustmentError(c.pitch, QString::fromUtf8(c.text), c.values, kMpv), c.error) << c.text;
    }
}

} // namespace
} // namespace tarlo
