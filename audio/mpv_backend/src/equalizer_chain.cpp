/*
 * Turns rate, pitch and an equalizer configuration into mpv filter text, together with the state
 * to report for it. forPlayer() decides whether a chain is needed at all and build() writes it: a
 * tempo item, then an equalizer graph when the configuration is enabled and the sample rate is
 * known and suitable. composeAudioFilters() joins that text with the ReplayGain volume and the
 * limiter. Numbers go through shortestNumberText() or levelText(), so equal values give equal
 * text.
 */
#include "audio/mpv_backend/src/equalizer_chain.h"

#include "audio/player_interface/audio_errors.h"
#include "audio/player_interface/equalizer_response.h"

#include <charconv>
#include <cmath>
#include <string>

namespace tarlo {

QString shortestNumberText(double value)
{
    if (!std::isfinite(value)) {
        return std::isnan(value) ? QStringLiteral("NaN") : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    }
    if (value == 0) {
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    }
    // Shortest digits and exponent, then laid out by hand.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative) {
        sci.erase(0, 1);
    }
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    // The exponent text carries a sign and perhaps a leading zero, such as "-07", which stoi reads
    // as -7.
    const int exponent = std::stoi(sci.substr(ePos + 1));
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    const double magnitude = std::fabs(value);
    std::string out;
    if (magnitude < 1e-6 || magnitude >= 1e21) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.' + digits.substr(1);
        }
        out += 'e';
        out += exponent >= 0 ? '+' : '-';
        out += std::to_string(std::abs(exponent)); // "1e-7", "1e+21"
    } else if (exponent >= 0) {
        const int intDigits = exponent + 1;
        if (int(digits.size()) <= intDigits) {
            // 1500 arrives as "1.5e+03": digits "15" and exponent 3 mean four integer digits, so
            // two zeros are added for "1500.0".
            out = digits + std::string(intDigits - digits.size(), '0') + ".0";
        } else {
            // 12.5 has digits "125" and exponent 1, so the point goes after the second digit.
            out = digits.substr(0, intDigits) + '.' + digits.substr(intDigits);
        }
    } else {
        // 0.05 has digit "5" and exponent -2, which puts one zero between the point and the digit.
        out = "0." + std::string(-exponent - 1, '0') + digits;
    }
    if (negative) {
        out.insert(out.begin(), '-');
    }
    return QString::fromStdString(out);
}

QString levelText(double db)
{
    double rounded = std::round(db * 1000.0) / 1000.0;
    // -0.0004 rounds to negative zero, which compares equal to 0 and is replaced by the positive
    // one.
    if (rounded == 0) {
        rounded = 0; // no "-0.000"
    }
    return QString::number(rounded, 'f', 3);
}

namespace {

EqualizerStateMessage plainState(std::optional<double> sampleRate)
{
    EqualizerStateMessage s;
    s.sampleRate = sampleRate;
    return s;
}

} // namespace

EqualizerChain EqualizerChain::build(const EqualizerConfigurationMessage& configuration,
                                     std::optional<double> sampleRate, double pitch, double rate)
{
    if (!passesEqualizerConfigurationCheck(configuration) || !std::isfinite(rate) || !std::isfinite(pitch) || rate <= 0
        || pitch <= 0) {
        throw AudioFormatError(QStringLiteral("Invalid audio processing configuration"));
    }
    // The tempo filter gets the rate without the part that belongs to the pitch: rate 1.5 at pitch
    // 2 gives a scale of 0.75.
    const QString tempo = QStringLiteral("@tarlo_tempo:scaletempo:scale=") + shortestNumberText(rate / pitch);
    if (!configuration.enabled) {
        return {tempo, plainState(sampleRate)};
    }
    // Filter coefficients depend on the sample rate. Until it is known only the tempo part is
    // returned, and the state is marked pending.
    if (!sampleRate) {
        EqualizerStateMessage s;
        s.pending = true;
        return {tempo, s};
    }
    // The filters are designed for the pitched rate: 48000 Hz at pitch 1.25 gives 60000 Hz. The
    // reported state keeps both rates.
    const double responseRate = *sampleRate * pitch;
    if (!isEqualizerRepresentable(configuration, responseRate)) {
        EqualizerStateMessage s = plainState(sampleRate);
        s.reason = QStringLiteral("This profile cannot be represented at the current sample rate and pitch.");
        return {tempo, s};
    }
    const EqualizerResponse response(configuration, responseRate);
    const double headroom = response.headroomDb();
    QStringList graph;
    // Preamp and headroom are decibels and add up in one volume stage: -3 and -2 give
    // "volume=-5.0dB".
    graph << QStringLiteral("volume=") + shortestNumberText(configuration.preampDb + headroom)
            + QStringLiteral("dB:precision=double");
    for (const auto& filter : configuration.filters) {
        if (!filter.enabled) {
            continue;
        }
        const EqualizerBiquad q = designEqualizerBiquad(filter, responseRate);
        graph << QStringLiteral("biquad=b0=%1:b1=%2:b2=%3:a0=1:a1=%4:a2=%5:precision=f64:transform=tdii")
                     .arg(shortestNumberText(q.b0), shortestNumberText(q.b1), shortestNumberText(q.b2),
                          shortestNumberText(q.a1), shortestNumberText(q.a2));
    }
    EqualizerStateMessage s = plainState(sampleRate);
    s.enabled = true;
    s.responseSampleRate = responseRate;
    s.headroomDb = headroom;
    return {tempo + QStringLiteral(",@tarlo_eq:lavfi=[") + graph.join(QLatin1Char(',')) + QLatin1Char(']'), s};
}

EqualizerChain EqualizerChain::forPlayer(const std::optional<EqualizerConfigurationMessage>& configuration,
                                         std::optional<double> sampleRate, double rate, double pitch)
{
    if (!configuration && rate == 1.0 && pitch == 1.0) {
        return {QString(), plainState(sampleRate)};
    }
    // build() takes pitch before rate, the reverse of this method's parameters; both are doubles,
    // so a swap would compile.
    return build(configuration.value_or(EqualizerConfigurationMessage::none()), sampleRate, pitch, rate);
}

QString composeAudioFilters(const QString& chainText, double levelDb, bool withLimiter)
{
    QStringList items;
    // The volume item is written even at 0 dB, as "volume=0.000dB", and comes before the chain and
    // the limiter.
    items << QStringLiteral("@tarlo_rg:lavfi=[volume=") + levelText(levelDb) + QStringLiteral("dB:precision=float]");
    if (!chainText.isEmpty()) {
        items << chainText;
    }
    if (withLimiter) {
        items << QString::fromLatin1(kLimiterItem);
    }
    return items.join(QLatin1Char(','));
}

} // namespace tarlo
