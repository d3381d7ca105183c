#pragma once

#include "features/equalizer/domain/eq_configuration.h"

#include <QList>
#include <QPair>

#include <optional>

namespace tarlo {

// Where an imported preset came from; copies of it inherit this.
struct EqSource {
    QString originalText;
    std::optional<QString> url;
    std::optional<QString> revision;
    std::optional<QString> measurementSource;
    std::optional<QString> target;
    bool operator==(const EqSource&) const = default;

    OrderedJson toJson() const;
    static EqSource fromJson(const OrderedJson& json);
};

inline constexpr int kEqPresetNameLimit = 120;
inline const QString kEqFlatPresetId = QStringLiteral("builtin:flat");

struct EqPreset {
    QString id;
    QString name;
    EqConfiguration configuration;
    std::optional<EqSource> source;
    bool builtIn = false;
    bool operator==(const EqPreset&) const = default;

    // Only the name and the configuration change; id, source and built-in stay.
    EqPreset copyWith(const std::optional<QString>& name, const std::optional<EqConfiguration>& configuration) const;

    // Format "tarlo-eq", version 1; also the body of an exported file.
    OrderedJson toJson() const;
    // Throws FormatException ("Unsupported Tarlo EQ preset format.",
    // "Invalid EQ preset identity.", the configuration's texts) or
    // EqJsonTypeException.
    static EqPreset fromJson(const OrderedJson& json);
};

// Flat, Bass boost, Vocal clarity: made anew on each call.
QList<EqPreset> builtInEqPresets();

// The drafts of one preset (or of "custom"): one curve per mode edited, in
// the order they were first stored; `mode`'s curve always exists.
class EqWorkspace {
public:
    using Curves = QList<QPair<EqMode, EqConfiguration>>;

    static EqWorkspace fromConfiguration(const EqConfiguration& configuration);

    EqMode mode() const { return mode_; }
    const Curves& curves() const { return curves_; }
    std::optional<EqConfiguration> curveFor(EqMode mode) const;
    const EqConfiguration& current() const;

    EqWorkspace withCurve(const EqConfiguration& configuration) const;
    EqWorkspace withMode(EqMode mode) const;
    bool differsFrom(const EqConfiguration& configuration) const;

    bool operator==(const EqWorkspace&) const = default;

    OrderedJson toJson() const;
    // Throws FormatException "Invalid EQ workspace." and the configuration's errors.
    static EqWorkspace fromJson(const OrderedJson& json);

private:
    EqWorkspace(EqMode mode, Curves curves);

    EqMode mode_;
    Curves curves_;
};

} // namespace tarlo
