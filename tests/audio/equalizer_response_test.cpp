/*
 * Checks the equalizer's arithmetic without a player: the biquad designed for each filter type,
 * the boost and headroom of a whole configuration, and the limits a configuration must keep. The
 * filter and config helpers build the messages, with defaults that leave a filter enabled at Q 1
 * and automatic headroom on. Validity and representability are separate questions, since the
 * second depends on the sample rate.
 */
#include "audio/player_interface/audio_errors.h"
#include "audio/player_interface/equalizer_response.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

EqualizerFilterMessage filter(const char* type, double hz, double gain, double q = 1.0, bool enabled = true)
{
    return EqualizerFilterMessage{QString::fromLatin1(type), hz, gain, q, enabled};
}

EqualizerConfigurationMessage config(QList<EqualizerFilterMessage> filters, double preamp = 0, bool autoHeadroom = true)
{
    return EqualizerConfigurationMessage{true, preamp, autoHeadroom, std::move(filters)};
}

TEST(EqualizerResponseTest, BoostAndHeadroomCases)
{
    struct Row {
        const char* name;
        EqualizerConfigurationMessage configuration;
        double maximumBoost;
        double headroom;
        double volume;
    };
    // Headroom is the negated sum of boost, preamp and 0.5 dB, but stays 0 when boost and preamp
    // add up to nothing. The volume is preamp plus headroom: a 3 dB preamp gives -3.5 and so 3 -
    // 3.5 = -0.5.
    const Row rows[] = {
        {"peak +6 dB at 1 kHz", config({filter("peaking", 1000, 6)}), 6.0, -6.5, -6.5},
        {"cuts only", config({filter("peaking", 1000, -6), filter("peaking", 4000, -3)}), 0.0, 0.0, 0.0},
        {"preamp only", config({}, 3.0), 0.0, -3.5, -0.5},
        {"no auto headroom", config({filter("peaking", 1000, 6)}, 0, false), 6.0, 0.0, 0.0},
        {"zero-gain peak", config({filter("peaking", 1000, 0)}), 0.0, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        const EqualizerResponse response(row.configuration, 48000);
        EXPECT_NEAR(response.maximumBoostDb(), row.maximumBoost, 0.005) << row.name;
        EXPECT_NEAR(response.headroomDb(), row.headroom, 0.005) << row.name;
        EXPECT_NEAR(response.equalizerVolumeDb(), row.volume, 0.005) << row.name;
    }
}

TEST(EqualizerResponseTest, ZeroGainPeakIsTheIdentity)
{
    // Compared exactly, not within a tolerance: a filter without effect must give the identity
    // itself.
    EXPECT_EQ(designEqualizerBiquad(filter("peaking", 1000, 0), 48000), EqualizerBiquad::identity());
    EXPECT_EQ(designEqualizerBiquad(filter("peaking", 1000, 5, 1, false), 48000), EqualizerBiquad::identity());
    EXPECT_NEAR(biquadMagnitudeDb(EqualizerBiquad::identity(), 1234, 48000), 0.0, 1e-12);
}

TEST(EqualizerResponseTest, EveryTypeShapesWhereExpected)
{
    struct Row {
        const char* type;
        double gain;
        double probeHz;
        double expectedDb;
        double tolerance;
    };
    // The shelves get wider tolerances because they only approach their full gain towards the ends
    // of the band.
    const Row rows[] = {{"peaking", 6, 1000, 6, 0.01},    {"lowShelf", 6, 20, 6, 0.2},  {"highShelf", -6, 20000, -6, 0.3},
                        {"lowPass", 0, 20, 0, 0.01},      {"highPass", 0, 20000, 0, 0.05}};
    for (const Row& row : rows) {
        const auto q = designEqualizerBiquad(filter(row.type, 1000, row.gain), 48000);
        EXPECT_NEAR(biquadMagnitudeDb(q, row.probeHz, 48000), row.expectedDb, row.tolerance) << row.type;
    }
    EXPECT_LT(biquadMagnitudeDb(designEqualizerBiquad(filter("notch", 1000, 0), 48000), 1000, 48000), -60);
    // Pass filters attenuate on the far side of their corner.
    EXPECT_LT(biquadMagnitudeDb(designEqualizerBiquad(filter("lowPass", 1000, 0), 48000), 10000, 48000), -30);
    // A second-order filter falls about 40 dB per decade, so -30 dB one decade from the corner
    // leaves some margin.
    EXPECT_LT(biquadMagnitudeDb(designEqualizerBiquad(filter("highPass", 1000, 0), 48000), 100, 48000), -30);
}

TEST(EqualizerResponseTest, ChecksAndRepresentability)
{
    QList<EqualizerFilterMessage> many;
    for (int i = 0; i < 33; ++i) {
        many << filter("peaking", 1000, 1);
    }
    EXPECT_FALSE(passesEqualizerConfigurationCheck(config(many)));
    // Brings the list from 33 filters to 32, the largest count accepted.
    many.removeLast();
    EXPECT_TRUE(passesEqualizerConfigurationCheck(config(many)));
    // The filter is disabled, yet its zero Q still fails the whole configuration.
    EXPECT_FALSE(passesEqualizerConfigurationCheck(config({filter("peaking", 1000, 1, 0, false)})));
    EXPECT_FALSE(passesEqualizerConfigurationCheck(config({filter("bandpass", 1000, 1)})));
    EXPECT_FALSE(passesEqualizerConfigurationCheck(config({}, 25)));
    EXPECT_FALSE(passesEqualizerConfigurationCheck(config({filter("peaking", 19.9, 1)})));
    const auto high = config({filter("peaking", 20000, 3)});
    EXPECT_TRUE(isEqualizerRepresentable(high, 48000));
    // Half of 32000 Hz is 16000, below the filter's 20 kHz; at 48000 Hz the limit is 24000.
    EXPECT_FALSE(isEqualizerRepresentable(high, 32000));
    EXPECT_THROW(EqualizerResponse(high, 32000), AudioFormatError);
    EXPECT_THROW(designEqualizerBiquad(filter("peaking", 20000, 3), 32000), AudioFormatError);
}

} // namespace
} // namespace tarlo
