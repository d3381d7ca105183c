/*
 * Checks the text through which equalizer, tempo and ReplayGain settings reach mpv, together with
 * the lookup of each file's level. forPlayer turns a configuration, sample rate, speed and pitch
 * into a chain text plus a state, and composeAudioFilters puts the gain item in front of that
 * text. The functions are called directly, so no player is created.
 */
#include "audio/mpv_backend/src/equalizer_chain.h"
#include "audio/mpv_backend/src/replay_gain_boost.h"
#include "audio/player_interface/audio_errors.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(EqualizerChainTest, NumberTexts)
{
    struct Row {
        double value;
        const char* text;
    };
    // Whole values keep ".0", and 0.000001 still prints as a decimal while 1e-7 takes an exponent.
    const Row rows[] = {{1.0, "1.0"},      {1.25, "1.25"}, {1.0 / 1.2, "0.8333333333333334"}, {-0.5, "-0.5"},
                        {1e-7, "1e-7"},    {0.000001, "0.000001"}, {123456.0, "123456.0"}, {1e21, "1e+21"}};
    for (const Row& row : rows) {
        EXPECT_EQ(shortestNumberText(row.value), QString::fromLatin1(row.text)) << row.text;
    }
    EXPECT_EQ(levelText(-6.5), QStringLiteral("-6.500"));
    // Rounding to three decimals leaves zero here, and the minus sign must go with it.
    EXPECT_EQ(levelText(-0.0001), QStringLiteral("0.000"));
}

TEST(EqualizerChainTest, ChainsForThePlayer)
{
    EXPECT_TRUE(EqualizerChain::forPlayer(std::nullopt, 44100, 1.0, 1.0).text.isEmpty());
    const auto tempo = EqualizerChain::forPlayer(std::nullopt, 44100, 1.25, 1.0);
    EXPECT_EQ(tempo.text, QStringLiteral("@tarlo_tempo:scaletempo:scale=1.25"));
    EXPECT_EQ(composeAudioFilters(tempo.text, -3, false),
              QStringLiteral("@tarlo_rg:lavfi=[volume=-3.000dB:precision=float],@tarlo_tempo:scaletempo:scale=1.25"));
    EXPECT_EQ(composeAudioFilters(QString(), 4, true),
              QStringLiteral("@tarlo_rg:lavfi=[volume=4.000dB:precision=float],") + QString::fromLatin1(kLimiterItem));

    EqualizerConfigurationMessage eq{true, 0, true, {EqualizerFilterMessage{QStringLiteral("peaking"), 1000, 6, 1, true}}};
    // Biquad coefficients depend on the sample rate, so without one the equalizer stays pending
    // and adds no item to the chain.
    const auto pending = EqualizerChain::forPlayer(eq, std::nullopt, 1.0, 1.0);
    EXPECT_TRUE(pending.state.pending);
    EXPECT_FALSE(pending.text.contains(QStringLiteral("tarlo_eq")));
    const auto active = EqualizerChain::forPlayer(eq, 44100, 1.0, 1.0);
    EXPECT_TRUE(active.state.enabled);
    EXPECT_EQ(active.state.responseSampleRate, 44100.0);
    // Once the equalizer is active the tempo item is present even at scale 1.0. The volume is the
    // 6 dB peak plus 0.5 dB of margin, negated.
    EXPECT_TRUE(active.text.startsWith(QStringLiteral("@tarlo_tempo:scaletempo:scale=1.0,@tarlo_eq:lavfi=[volume=-6.5")))
        << active.text.toStdString();
    EXPECT_TRUE(active.text.contains(QStringLiteral(":a0=1:")));

    EqualizerConfigurationMessage high{true, 0, false, {EqualizerFilterMessage{QStringLiteral("peaking"), 20000, 3, 1, true}}};
    // Pitch 0.8 scales the rate to 35280 Hz, whose half, 17640 Hz, lies below the 20 kHz filter.
    const auto off = EqualizerChain::forPlayer(high, 44100, 1.0, 0.8);
    EXPECT_FALSE(off.state.enabled);
    EXPECT_EQ(off.state.reason, QStringLiteral("This profile cannot be represented at the current sample rate and pitch."));
    EXPECT_THROW(EqualizerChain::forPlayer(std::nullopt, 44100, 0.0, 1.0), AudioFormatError);
}

TEST(ReplayGainLevelsTest, LevelsByIdAndUri)
{
    // select also makes its file the playing one. A later update returns a level only if it is
    // live and changes that file.
    ReplayGainLevels levels;
    levels.record(QStringLiteral("file:///music/a.flac"), -4, QStringLiteral("a"));
    EXPECT_EQ(levels.select(QStringLiteral("/music/a.flac"), QStringLiteral("a")), -4);
    // Live change for the playing file.
    EXPECT_EQ(levels.update({}, {{QStringLiteral("a"), -2}}, true), -2.0);
    // Nothing changes for the playing file: nothing to apply.
    EXPECT_EQ(levels.update({}, {{QStringLiteral("other"), -9}}, true), std::nullopt);
    // Not live: stored, not applied.
    EXPECT_EQ(levels.update({{QStringLiteral("file:///music/b.flac"), -1}}, {}, false), std::nullopt);
    EXPECT_EQ(levels.select(QStringLiteral("/music/b.flac"), std::nullopt), -1);
    // An id recorded with another URI does not lend its level.
    EXPECT_EQ(levels.resolve(QStringLiteral("/music/b.flac"), QStringLiteral("a")), -1);
    // A level that is not a number resolves to 0 dB.
    levels.record(QStringLiteral("file:///x.flac"), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(levels.resolve(QStringLiteral("/x.flac"), std::nullopt), 0);
}

} // namespace
} // namespace tarlo
