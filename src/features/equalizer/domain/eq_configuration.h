#pragma once

#include "audio/player_interface/equalizer_response.h"
#include "audio/player_interface/player_messages.h"
#include "common/error_description.h"
#include "common/ordered_json.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstddef>
#include <optional>
#include <stdexcept>

namespace tarlo {

namespace EqEnums {
Q_NAMESPACE
// Stored by value name; the order is the editor's.
enum class EqMode { simple, tenBand, advanced, importedFixed };
Q_ENUM_NS(EqMode)
enum class EqFilterType { peaking, lowShelf, highShelf, lowPass, highPass, notch };
Q_ENUM_NS(EqFilterType)
} // namespace EqEnums

using EqEnums::EqFilterType;
using EqEnums::EqMode;

// "tenBand", "lowShelf": the names stored and exported.
QString eqModeName(EqMode mode);
QString eqFilterTypeName(EqFilterType type);
std::optional<EqMode> eqModeFromName(const QString& name);
std::optional<EqFilterType> eqFilterTypeFromName(const QString& name);
// "EqMode.tenBand", "EqFilterType.lowShelf": the form in logs and error texts.
QString eqModeText(EqMode mode);
QString eqFilterTypeText(EqFilterType type);

// A stored or imported record that is not an equalizer value; the text says
// which rule it broke. Imports derive their own errors from it.
class FormatException : public std::runtime_error, public NamedError {
public:
    explicit FormatException(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
    const char* typeName() const override { return "FormatException"; }
};

// A JSON value of the wrong type, a missing key or an unknown enumeration name.
class EqJsonTypeException : public std::runtime_error, public NamedError {
public:
    explicit EqJsonTypeException(const QString& message);
    const char* typeName() const override { return "EqJsonTypeException"; }
};

struct EqFilter {
    EqFilterType type = EqFilterType::peaking;
    double frequencyHz = 1000;
    double gainDb = 0;
    double q = 1;
    bool enabled = true;
    // Doubles compare by value, so a NaN is never equal.
    bool operator==(const EqFilter&) const = default;
    std::size_t hash() const;

    struct Changes {
        std::optional<EqFilterType> type;
        std::optional<double> frequencyHz;
        std::optional<double> gainDb;
        std::optional<double> q;
        std::optional<bool> enabled;
    };
    EqFilter copyWith(const Changes& changes) const;

    // Finite and inside 20–20000 Hz, ±24 dB, Q 0.1–20.
    bool isValid() const;
    OrderedJson toJson() const;
    // Throws FormatException ("Invalid EQ filter.") or EqJsonTypeException.
    static EqFilter fromJson(const OrderedJson& json);
    EqualizerFilterMessage toMessage() const;
    // The identity for a disabled filter or a zero gain where gain counts;
    // throws FormatException "EQ frequency exceeds the audio sample rate.".
    EqualizerBiquad biquadAt(double sampleRate) const;
};

using EqBiquad = EqualizerBiquad;

inline constexpr int kEqMaxFilters = 32;
// Q of the ten-band layout, exactly √2.
inline constexpr double kEqTenBandQ = 1.4142135623730951;
inline constexpr double kEqSimpleQ = 0.67;

// The user's equalizer as the engine applies it to the decks.
struct EqConfiguration {
    bool enabled = false;
    EqMode mode = EqMode::simple;
    double preampDb = 0;
    bool autoHeadroom = true;
    QList<EqFilter> filters;
    bool operator==(const EqConfiguration&) const = default;
    // The four settings, then the filters in their order.
    std::size_t hash() const;

    struct Changes {
        std::optional<bool> enabled;
        std::optional<EqMode> mode;
        std::optional<double> preampDb;
        std::optional<bool> autoHeadroom;
        std::optional<QList<EqFilter>> filters;
    };
    // No validation: storing or applying checks isValid first.
    EqConfiguration copyWith(const Changes& changes) const;

    // The mode's default layout, switched off, preamp 0, headroom on; the
    // simple one (five flat bands) is the default wherever none is stored.
    static EqConfiguration forMode(EqMode mode = EqMode::simple);
    bool isValid() const;
    // Every enabled filter strictly below half the sample rate.
    bool isRepresentableAt(double sampleRate) const;
    EqConfiguration withMode(EqMode target) const;
    EqConfiguration withEnabled(bool on) const;
    // Drafts differ from a preset when this is false; filters' flags count.
    bool equalsIgnoringEnabled(const EqConfiguration& other) const;
    OrderedJson toJson() const;
    // Throws FormatException (version, filter, configuration) or EqJsonTypeException.
    static EqConfiguration fromJson(const OrderedJson& json);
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

// JSON field readers shared by the equalizer's records: each throws
// EqJsonTypeException naming the key when it is missing or of another type.
namespace eqjson {
const OrderedJson& member(const OrderedJson& object, const char* key);
bool boolean(const OrderedJson& object, const char* key);
double number(const OrderedJson& object, const char* key);
QString string(const OrderedJson& object, const char* key);
std::optional<QString> optionalString(const OrderedJson& object, const char* key);
void requireObject(const OrderedJson& value, const char* what);
} // namespace eqjson

} // namespace tarlo
