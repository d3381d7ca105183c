#pragma once

#include "audio/player_interface/player_messages.h"

#include <QList>
#include <QString>

#include <cstddef>

namespace tarlo {

struct EqFilter {
    QString type = QStringLiteral("peaking");
    double frequencyHz = 1000;
    double gainDb = 0;
    double q = 1;
    bool enabled = true;
    bool operator==(const EqFilter&) const = default;
    std::size_t hash() const;
};

// The user's equalizer as the engine applies it to the decks.
struct EqConfiguration {
    bool enabled = false;
    QString mode = QStringLiteral("simple");
    double preampDb = 0;
    bool autoHeadroom = true;
    QList<EqFilter> filters;
    bool operator==(const EqConfiguration&) const = default;
    // The four settings, then the filters in their order.
    std::size_t hash() const;

    // The simple mode: five flat peaking bands at 63, 250, 1k, 4k and 16k Hz.
    static EqConfiguration forMode(const QString& mode = QStringLiteral("simple"));
    // The checks the audio layer applies to every configuration it is sent.
    bool isValid() const;
    EqConfiguration withEnabled(bool on) const;
    EqualizerConfigurationMessage toMessage() const;
};

// What the decks answered for the equalizer.
struct EqApplicationState {
    EqConfiguration configuration = EqConfiguration::forMode();
    std::optional<int> sampleRate;
    std::optional<int> responseSampleRate;
    double headroomDb = 0;
    std::optional<QString> reason;
    bool pending = false;
    bool operator==(const EqApplicationState&) const = default;
};

struct EqCapabilities {
    bool supported = false;
    std::optional<QString> unavailableReason;
    bool operator==(const EqCapabilities&) const = default;
};

} // namespace tarlo
