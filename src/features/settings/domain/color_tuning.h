#pragma once

#include "features/settings/domain/settings_enums.h"

#include <cstddef>

namespace tarlo {

class AppSettingsModel;

// Colour tuning of the appearance. The constructor keeps the vividness and
// the depths within -5..5 and the tints within 0..5.
class ColorTuning {
public:
    ColorTuning() = default;
    ColorTuning(qint64 vividness, qint64 lightDepth, qint64 darkDepth, qint64 lightTint, qint64 darkTint,
                TarloControlColor controls);

    // The tuning of the settings' colorVividness, surface depth and tint
    // fields and controlColor ("white" or, for anything else, accent).
    static ColorTuning fromSettings(const AppSettingsModel& settings);

    int vividness() const { return vividness_; }
    int lightDepth() const { return lightDepth_; }
    int darkDepth() const { return darkDepth_; }
    int lightTint() const { return lightTint_; }
    int darkTint() const { return darkTint_; }
    TarloControlColor controls() const { return controls_; }

    bool operator==(const ColorTuning&) const = default;
    std::size_t hash() const;

private:
    int vividness_ = 0;
    int lightDepth_ = 0;
    int darkDepth_ = 0;
    int lightTint_ = 0;
    int darkTint_ = 0;
    TarloControlColor controls_ = TarloControlColor::accent;
};

} // namespace tarlo
