/*
 * Works out how far a song is turned down or up from its ReplayGain tags and the user's settings.
 * decideReplayGain turns the loudness into an offset, picks a tag and has the levels computed from
 * both. The result is a cut of at most 0 dB and a boost of at least 0 dB, and never both at once.
 * No state is kept between songs.
 */
#include "features/player/domain/replay_gain.h"

#include "common/stored_name.h"

#include <QMetaEnum>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarlo {

namespace {

constexpr double kMaxUsableGainDb = 24.0;
constexpr double kLimiterOffsetThresholdDb = 4.0;

bool usablePeak(std::optional<double> peak)
{
    // The logarithm of the headroom needs a peak above zero; 4.0 admits peaks about 12 dB over
    // full scale.
    return peak && std::isfinite(*peak) && *peak > 0.0 && *peak <= 4.0;
}

} // namespace

double ReplayGainDecision::effectiveDb() const
{
    // A boost is only computed when the cut is 0, so the two never need adding.
    if (boostDb > 0) {
        return boostDb;
    }
    return cutDb.value_or(0.0);
}

QVariantMap ReplayGainDecision::toJson() const
{
    auto opt = [](std::optional<double> v) { return v ? QVariant(*v) : QVariant(); };
    QVariantMap map;
    map.insert(QStringLiteral("mode"), QString(storedWordOf(mode)));
    map.insert(QStringLiteral("resolvedMode"), QString(storedWordOf(resolvedMode)));
    map.insert(QStringLiteral("source"),
               source ? QVariant(QString::fromLatin1(QMetaEnum::fromType<ReplayGainSource>().valueToKey(int(*source))))
                      : QVariant());
    // An absent cut marks a decision made with the mode off, written as null rather than 0.
    map.insert(QStringLiteral("db"), cutDb ? QVariant(effectiveDb()) : QVariant());
    map.insert(QStringLiteral("cutDb"), opt(cutDb));
    map.insert(QStringLiteral("boostDb"), boostDb);
    map.insert(QStringLiteral("offsetDb"), offsetDb);
    map.insert(QStringLiteral("limited"), limited);
    return map;
}

double replayGainLoudnessBoostDb(ReplayGainLoudness loudness, double preampDb)
{
    switch (loudness) {
    case ReplayGainLoudness::quiet:
        return 0.0;
    case ReplayGainLoudness::normal:
        return 4.0;
    case ReplayGainLoudness::loud:
        return 7.0;
    case ReplayGainLoudness::custom:
        return std::isfinite(preampDb) ? std::clamp(preampDb, -6.0, 8.0) : 0.0;
    }
    return 4.0;
}

bool isUsableReplayGain(std::optional<double> gain)
{
    return gain && std::isfinite(*gain) && std::abs(*gain) <= kMaxUsableGainDb;
}

ChosenReplayGain chooseReplayGainSource(ReplayGainMode resolvedMode, const ReplayGainTags& tags)
{
    const ChosenReplayGain album{ReplayGainSource::album, tags.albumGain, tags.albumPeak};
    const ChosenReplayGain track{ReplayGainSource::track, tags.trackGain, tags.trackPeak};
    const bool albumFirst = resolvedMode == ReplayGainMode::album;
    // The other tag stands in when the preferred one is unusable: in album mode a song without
    // album gain uses its track gain, together with the track peak.
    for (const auto& candidate : albumFirst ? std::array{album, track} : std::array{track, album}) {
        if (isUsableReplayGain(candidate.gain)) {
            return candidate;
        }
    }
    return {};
}

ReplayGainCutAndBoost computeReplayGainLevels(const ChosenReplayGain& chosen, double untaggedDb, double offsetDb,
                                         bool limiterSupported, bool boostAllowed)
{
    const bool limiter = limiterSupported && offsetDb > kLimiterOffsetThresholdDb;
    const bool tagged = chosen.source != ReplayGainSource::untagged;
    // Any source but untagged must carry a gain, as chooseReplayGainSource ensures; the
    // dereference relies on it.
    const double value = (tagged ? *chosen.gain : untaggedDb) + offsetDb;
    double g = value;
    double ceiling = 0.0;
    if (tagged && usablePeak(chosen.peak)) {
        // Room left before the peak reaches full scale: a peak of 0.5 gives about 6.02 dB, one of
        // 1.0 gives 0.
        const double headroom = -20.0 * std::log10(*chosen.peak);
        g = std::min(value, headroom);
        // With the limiter the boost may pass the headroom by 6 dB, otherwise 1 dB is held back.
        // Gain 0, offset 7 and peak 0.5 give a boost of 7 with the limiter and about 5.02 without.
        ceiling = std::clamp(limiter ? headroom + 6.0 : headroom - 1.0, 0.0, 12.0);
    }
    ReplayGainCutAndBoost levels;
    levels.cutDb = std::min(g, 0.0);
    // Without a usable peak the ceiling stays 0, so such songs, untagged ones included, are never
    // boosted.
    levels.boostDb = boostAllowed && g >= 0 ? std::min(limiter ? value : g, ceiling) : 0.0;
    return levels;
}

ReplayGainDecision decideReplayGain(const ReplayGainSettings& settings, ReplayGainMode resolvedMode,
                                    const ReplayGainTags& tags, bool limiterSupported, bool boostAllowed)
{
    ReplayGainDecision decision;
    decision.mode = settings.mode;
    decision.resolvedMode = resolvedMode;
    decision.offsetDb = replayGainLoudnessBoostDb(settings.loudness, settings.preampDb);
    if (settings.mode == ReplayGainMode::off) {
        return decision;
    }
    const ChosenReplayGain chosen = chooseReplayGainSource(resolvedMode, tags);
    const double untagged = std::isfinite(settings.untaggedDb) ? settings.untaggedDb : -8.0;
    const ReplayGainCutAndBoost levels =
        computeReplayGainLevels(chosen, untagged, decision.offsetDb, limiterSupported, boostAllowed);
    decision.source = chosen.source;
    decision.cutDb = levels.cutDb;
    decision.boostDb = levels.boostDb;
    if (limiterSupported && decision.offsetDb > kLimiterOffsetThresholdDb) {
        // The same song levelled without the limiter, to tell whether the limiter gained any
        // boost.
        const ReplayGainCutAndBoost plain = computeReplayGainLevels(chosen, untagged, decision.offsetDb, false, boostAllowed);
        decision.limited = levels.boostDb > plain.boostDb;
    }
    return decision;
}

} // namespace tarlo
