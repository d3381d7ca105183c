#pragma once

#include "audio/player_interface/player_messages.h"

#include <optional>

namespace tarlo {

// Shortest decimal text that reads back as the same double, with at least
// one digit after the point ("1.0"), in exponent form below 1e-6 or from
// 1e21 on ("1e-7").
QString shortestNumberText(double value);
// A ReplayGain level as mpv gets it: exactly three decimals ("-6.500").
QString levelText(double db);

// The tempo and equalizer part of the `af` text, and the state that goes
// with it.
struct EqualizerChain {
    QString text;
    EqualizerStateMessage state;

    // Throws AudioFormatError "Invalid audio processing configuration".
    static EqualizerChain build(const EqualizerConfigurationMessage& configuration, std::optional<double> sampleRate,
                                double pitch, double rate);
    // The chain a player uses: empty without an equalizer at rate and pitch 1.
    static EqualizerChain forPlayer(const std::optional<EqualizerConfigurationMessage>& configuration,
                                    std::optional<double> sampleRate, double rate, double pitch);
};

inline constexpr char kLimiterItem[] = "@tarlo_lim:lavfi=[alimiter=limit=0.891:level=0:attack=5:release=100:latency=1]";
inline constexpr char kLimiterProbe[] = "@tarlo_probe:lavfi-alimiter";

// The full `af` text: ReplayGain volume, chain, then the limiter when asked.
QString composeAudioFilters(const QString& chainText, double levelDb, bool withLimiter);

} // namespace tarlo
