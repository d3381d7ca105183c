/*
 * Checks how player messages are read from and written to JSON maps, and when two replay gain
 * requests count as equal. Reading is lenient for some keys and strict for others, so the cases
 * here fix which bad or missing values become a default and which throw.
 */
#include "audio/player_interface/audio_errors.h"
#include "audio/player_interface/player_messages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarlo {
namespace {

TEST(PlayerMessagesTest, MapReadsOfEdgeValues)
{
    // A duration of -1 stands for unknown and becomes an empty optional; 5000000 is kept as that
    // many microseconds.
    EXPECT_EQ(PlaybackEventMessage::fromMap(OrderedJson{{"duration", -1}}).duration, std::nullopt);
    EXPECT_EQ(LoadResponse::fromMap(OrderedJson{{"duration", -1}}).duration, std::nullopt);
    EXPECT_EQ(LoadResponse::fromMap(OrderedJson{{"duration", 5000000}}).duration, Micros(5000000));
    EXPECT_THROW(PlaybackEventMessage::fromMap(OrderedJson{{"currentIndex", "2"}}), AudioFormatError);

    // Of the keys checked here only enabled is required: the rest fall back to zero, false or
    // empty.
    const auto state = EqualizerStateMessage::fromMap(OrderedJson{{"enabled", true}});
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.headroomDb, 0.0);
    EXPECT_FALSE(state.pending);
    EXPECT_FALSE(state.boostGuarded);
    EXPECT_EQ(state.processedFrames, std::nullopt);
    EXPECT_THROW(EqualizerStateMessage::fromMap(OrderedJson::object()), AudioFormatError);
    // A value of the wrong type is dropped for this key, while the same 3 under pitchReason
    // throws.
    EXPECT_EQ(EqualizerStateMessage::fromMap(OrderedJson{{"enabled", false}, {"timePitchAlgorithm", 3}}).timePitchAlgorithm,
              std::nullopt);
    EXPECT_THROW(EqualizerStateMessage::fromMap(OrderedJson{{"enabled", false}, {"pitchReason", 3}}), AudioFormatError);
    // A fractional count loses its fraction: 7.9 is read as 7.
    EXPECT_EQ(EqualizerStateMessage::fromMap(OrderedJson{{"enabled", false}, {"limitedFrames", 7.9}}).limitedFrames, 7);
    EXPECT_THROW(EqualizerFormatStreamMessage::fromMap(OrderedJson{{"channels", 2}, {"processedFrames", 1}}), AudioFormatError);
}

TEST(PlayerMessagesTest, MapWritesKeepKeysAndNulls)
{
    LoadRequest load;
    load.audioSource.kind = AudioSourceMessage::Kind::concatenating;
    EXPECT_TRUE(load.toMap()["initialPosition"].is_null());
    const SeekRequest seek{Micros(0), std::nullopt};
    // An absent index is written as null, unlike equalizerConfiguration below, whose key is left
    // out.
    EXPECT_EQ(seek.toMap().dump(), R"({"position":0,"index":null})");
    const InitRequest bare{QStringLiteral("p"), std::nullopt};
    EXPECT_FALSE(bare.toMap().contains("equalizerConfiguration"));
    const auto init = InitRequest{QStringLiteral("p"), EqualizerConfigurationMessage{}}.toMap();
    EXPECT_EQ(init.begin().key(), "id");
    EXPECT_TRUE(init.contains("equalizerConfiguration"));
    EXPECT_EQ(init["audioLoadConfiguration"]["androidLoadControl"]["minBufferDuration"], 180000000);
    EXPECT_EQ(enumText(LoopModeMessage::all), QStringLiteral("LoopModeMessage.all"));
}

TEST(PlayerMessagesTest, ReplayGainRequestEquality)
{
    // NaN never equals NaN, so a request holding one differs even from itself.
    const double nan = std::nan("");
    SetReplayGainBoostRequest a{nan, {{QStringLiteral("u"), 1.0}}, {}};
    EXPECT_FALSE(a == a);
    SetReplayGainBoostRequest b{2.0, {{QStringLiteral("u"), 1.0}}, {{QStringLiteral("u"), 10}}};
    SetReplayGainBoostRequest c = b;
    EXPECT_TRUE(b == c);
    c.durationMsByUri[QStringLiteral("u")] = 11;
    EXPECT_FALSE(b == c);
    SetReplayGainLevelsRequest live{{{QStringLiteral("i"), -1.0}}, {}, true};
    SetReplayGainLevelsRequest stored = live;
    stored.live = false;
    EXPECT_FALSE(live == stored);
    EXPECT_TRUE(live == SetReplayGainLevelsRequest(live));
}

} // namespace
} // namespace tarlo
