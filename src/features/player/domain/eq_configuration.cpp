/*
 * Builds, hashes and converts equalizer settings held as plain values. toMessage() copies them
 * into the audio layer's message, and isValid() runs that layer's check on the same message, so
 * what is checked is what toMessage() produces.
 */
#include "features/player/domain/eq_configuration.h"

#include "audio/player_interface/equalizer_response.h"
#include "utils/value_hash.h"

namespace tarlo {

std::size_t EqFilter::hash() const
{
    return combinedHash(type, frequencyHz, gainDb, q, enabled);
}

std::size_t EqConfiguration::hash() const
{
    return combinedHash(enabled, mode, preampDb, autoHeadroom, orderedListHash(filters));
}

EqConfiguration EqConfiguration::forMode(const QString& mode)
{
    EqConfiguration c;
    c.mode = mode;
    // The bands do not depend on the mode text. Gain 0 and q 1 make each one flat, and the
    // configuration itself stays disabled.
    for (double f : {63.0, 250.0, 1000.0, 4000.0, 16000.0}) {
        c.filters << EqFilter{QStringLiteral("peaking"), f, 0, 1, true};
    }
    return c;
}

bool EqConfiguration::isValid() const { return passesEqualizerConfigurationCheck(toMessage()); }

EqConfiguration EqConfiguration::withEnabled(bool on) const
{
    EqConfiguration c = *this;
    c.enabled = on;
    return c;
}

EqualizerConfigurationMessage EqConfiguration::toMessage() const
{
    // The mode is not carried over, so isValid() cannot judge it.
    EqualizerConfigurationMessage m;
    m.enabled = enabled;
    m.preampDb = preampDb;
    m.autoHeadroom = autoHeadroom;
    for (const auto& f : filters) {
        m.filters << EqualizerFilterMessage{f.type, f.frequencyHz, f.gainDb, f.q, f.enabled};
    }
    return m;
}

} // namespace tarlo
