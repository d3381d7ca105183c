#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarlo {

// The settings store the mode and the loudness by member name. Views read a
// member through its enumeration (ReplayGainEnums.ReplayGainMode.smart):
// the enumerations share member names.
namespace replay_gain_enums {
Q_NAMESPACE
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

// smart picks album or track per song; a decision holds the one it picked.
enum class ReplayGainMode { off, smart, track, album };
Q_ENUM_NS(ReplayGainMode)

enum class ReplayGainLoudness { quiet, normal, loud, custom };
Q_ENUM_NS(ReplayGainLoudness)

enum class ReplayGainSource { track, album, untagged };
Q_ENUM_NS(ReplayGainSource)
} // namespace replay_gain_enums
using replay_gain_enums::ReplayGainLoudness;
using replay_gain_enums::ReplayGainMode;
using replay_gain_enums::ReplayGainSource;

// The ReplayGain settings as the engine reads them on every decision.
struct ReplayGainSettings {
    ReplayGainMode mode = ReplayGainMode::smart;
    ReplayGainLoudness loudness = ReplayGainLoudness::normal;
    double preampDb = 0.0;
    double untaggedDb = -8.0;
    bool operator==(const ReplayGainSettings&) const = default;
};

// The tags of one song as its queue item carries them.
struct ReplayGainTags {
    std::optional<double> trackGain;
    std::optional<double> albumGain;
    std::optional<double> trackPeak;
    std::optional<double> albumPeak;
};

struct ChosenReplayGain {
    ReplayGainSource source = ReplayGainSource::untagged;
    std::optional<double> gain;
    std::optional<double> peak;
};

struct ReplayGainCutAndBoost {
    double cutDb = 0.0;
    double boostDb = 0.0;
};

struct ReplayGainDecision {
    ReplayGainMode mode = ReplayGainMode::smart;
    // The mode the song is levelled by: smart resolved to album or track.
    ReplayGainMode resolvedMode = ReplayGainMode::smart;
    std::optional<double> cutDb;
    double boostDb = 0.0;
    std::optional<ReplayGainSource> source;
    double offsetDb = 0.0;
    bool limited = false;

    // The level the deck plays at: the boost when there is one, else the cut.
    double effectiveDb() const;
    QVariantMap toJson() const;
    bool operator==(const ReplayGainDecision&) const = default;
};

// The loudness offset of a setting.
double replayGainLoudnessBoostDb(ReplayGainLoudness loudness, double preampDb);

// A gain is usable when present, finite and within +-24 dB.
bool isUsableReplayGain(std::optional<double> gain);

// Album first for the album mode, track first for every other one.
ChosenReplayGain chooseReplayGainSource(ReplayGainMode resolvedMode, const ReplayGainTags& tags);

// Cut and boost for a chosen gain; `boostAllowed` is false on back ends that
// can only turn down.
ReplayGainCutAndBoost computeReplayGainLevels(const ChosenReplayGain& chosen, double untaggedDb, double offsetDb,
                                         bool limiterSupported, bool boostAllowed);

// The decision for a song whose mode is already resolved (smart -> album or
// track); none of the album-context work happens here.
ReplayGainDecision decideReplayGain(const ReplayGainSettings& settings, ReplayGainMode resolvedMode,
                                    const ReplayGainTags& tags, bool limiterSupported, bool boostAllowed);

} // namespace tarlo
