#pragma once

#include "features/settings/domain/color_tuning.h"
#include "features/settings/domain/settings_enums.h"
#include "theme/color_scheme.h"

#include <cstddef>

namespace tarlo {

// The user's colour tuning for one brightness.
struct ColorAdjustment {
    int vividness = 0;    // -5..5
    int surfaceDepth = 0; // -5..5
    int surfaceTint = 0;  // 0..5
    TarloControlColor controlColor = TarloControlColor::accent;

    static ColorAdjustment fromTuning(const ColorTuning& tuning, bool dark);
    bool isZero() const { return vividness == 0 && surfaceDepth == 0 && surfaceTint == 0; }
    bool operator==(const ColorAdjustment&) const = default;
    std::size_t hash() const;
};

// Tone shift of light colours for a depth: -0.8 x depth below 1, else -0.9 x depth.
double lightDepthShift(int depth);
// 1 + 0.1 x vividness.
double vividnessFactor(int vividness);

// The colour scheme of a theme: the style's base scheme, the container pass,
// then the adjustment. dark is the brightness; oled implies dark.
ColorScheme buildStyledColorScheme(const ColorAdjustment& adjustment, bool dark, Argb seed, TarloColorStyle style,
                                   bool oled = false);
ColorScheme applyColorAdjustment(ColorScheme scheme, const ColorAdjustment& adjustment, bool dark, bool oled);

} // namespace tarlo
