#pragma once

#include "theme/hct.h"

#include <cstddef>

namespace tarlo {

// The colour roles of the Material 3 colour scheme, in one list so that
// equality, iteration and tests cover every role.
#define TARLO_COLOR_ROLES(X)                                                                                           \
    X(primary) X(onPrimary) X(primaryContainer) X(onPrimaryContainer) X(primaryFixed) X(primaryFixedDim)              \
    X(onPrimaryFixed) X(onPrimaryFixedVariant) X(secondary) X(onSecondary) X(secondaryContainer)                       \
    X(onSecondaryContainer) X(secondaryFixed) X(secondaryFixedDim) X(onSecondaryFixed) X(onSecondaryFixedVariant)     \
    X(tertiary) X(onTertiary) X(tertiaryContainer) X(onTertiaryContainer) X(tertiaryFixed) X(tertiaryFixedDim)        \
    X(onTertiaryFixed) X(onTertiaryFixedVariant) X(error) X(onError) X(errorContainer) X(onErrorContainer)            \
    X(surface) X(onSurface) X(surfaceDim) X(surfaceBright) X(surfaceContainerLowest) X(surfaceContainerLow)           \
    X(surfaceContainer) X(surfaceContainerHigh) X(surfaceContainerHighest) X(onSurfaceVariant) X(outline)             \
    X(outlineVariant) X(shadow) X(scrim) X(inverseSurface) X(onInverseSurface) X(inversePrimary) X(surfaceTint)

struct ColorScheme {
    bool dark = false;
#define TARLO_DECLARE_ROLE(name) Argb name = argb::kBlack;
    TARLO_COLOR_ROLES(TARLO_DECLARE_ROLE)
#undef TARLO_DECLARE_ROLE

    bool operator==(const ColorScheme&) const = default;
};

// The role names, in declaration order, and a role by its position.
inline constexpr const char* kColorRoleNames[] = {
#define TARLO_ROLE_NAME(name) #name,
    TARLO_COLOR_ROLES(TARLO_ROLE_NAME)
#undef TARLO_ROLE_NAME
};
inline constexpr std::size_t kColorRoleCount = sizeof(kColorRoleNames) / sizeof(kColorRoleNames[0]);

Argb& colorRole(ColorScheme& scheme, std::size_t index);
Argb colorRole(const ColorScheme& scheme, std::size_t index);

// The scheme generator of dynamic colour for a seed: tonal spot (muted
// palettes around the seed's hue) or fidelity (palettes that keep the seed's
// own chroma, containers at the seed's tone).
enum class SchemeVariant { tonalSpot, fidelity };
ColorScheme schemeFromSeed(Argb seed, bool dark, SchemeVariant variant);

// A tonal palette: one hue and chroma at any tone.
struct TonalPalette {
    double hue = 0;
    double chroma = 0;
    Argb tone(double t) const { return solveHct(hue, chroma, t); }
};

} // namespace tarlo
