/*
 * Rejects an unusable configuration before any response is computed: configuration_ is declared
 * ahead of response_, so checked throws before the response is constructed from the message.
 */
#include "features/equalizer/domain/eq_response.h"

namespace tarlo {

namespace {

const EqConfiguration& checked(const EqConfiguration& configuration, double sampleRate)
{
    if (!configuration.isValid() || !configuration.isRepresentableAt(sampleRate)) {
        throw FormatException(QStringLiteral("Unsupported EQ configuration."));
    }
    return configuration;
}

} // namespace

EqResponse::EqResponse(const EqConfiguration& configuration, double sampleRate)
    : configuration_(checked(configuration, sampleRate))
    , response_(configuration.toMessage(), sampleRate)
{
}

} // namespace tarlo
