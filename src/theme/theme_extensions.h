#pragma once

#include "features/settings/domain/settings_enums.h"
#include "theme/color_scheme.h"
#include "theme/color_style_data.h"

#include <QMarginsF>

#include <optional>

namespace tarlo {

// Corner radii of one corner style (logical pixels). A control radius of
// 999 or more stands for fully rounded ends.
struct TarloShapeData {
    TarloCornerStyle cornerStyle = TarloCornerStyle::rounded;
    double xs = 4, sm = 8, md = 12, lg = 16, xl = 20, control = 999;
    double softWeight = 0, squareWeight = 0;

    static TarloShapeData forStyle(TarloCornerStyle style);
    bool controlIsStadium() const { return control >= 999; }
    // A radius for another base size in the manner of this set.
    double radiusFor(double x) const;
    TarloShapeData lerp(const TarloShapeData& other, double t) const;
    bool operator==(const TarloShapeData&) const = default;
};

struct TarloAccentColors {
    Argb accent = argb::kBlack;
    Argb readableAccent = argb::kBlack;
    Argb readableAccentWash = argb::kBlack;

    // The accent derived from a scheme with the scheme's primary as accent.
    static TarloAccentColors derive(Argb accent, const ColorScheme& scheme);
    TarloAccentColors lerp(const TarloAccentColors& other, double t) const;
    bool operator==(const TarloAccentColors&) const = default;
};

// The accent when it reaches 3.0 against surface, else primary when it does,
// else onSurface.
Argb readableAccentFor(Argb accent, const ColorScheme& scheme);

struct TarloTokens {
    double panelElevation = 0.0;
    double hoverOpacity = 0.09;
    Argb errorSurface = argb::kBlack;
    Argb onErrorSurface = argb::kWhite;
    Argb errorAccent = argb::kBlack;
    Argb success = argb::kBlack;

    TarloTokens lerp(const TarloTokens& other, double t) const;
    bool operator==(const TarloTokens&) const = default;
};

// Without style data: neutral data of the scheme's brightness.
TarloTokens buildTarloTokens(const ColorScheme& scheme, const std::optional<TarloColorStyleData>& style = {},
                             bool oled = false);

// Metrics views read from the density.
struct TarloDensityData {
    TarloDensity density = TarloDensity::comfortable;
    double trackRowArtworkSize() const { return density == TarloDensity::compact ? 40 : 48; }
    double trackRowMinHeight() const { return density == TarloDensity::compact ? 52 : 64; }
    double trackRowVerticalInset() const { return density == TarloDensity::compact ? 4 : 8; }
    double trackRowHorizontalInset() const { return 12; }
    QMarginsF trackRowInsets() const
    {
        return QMarginsF(trackRowHorizontalInset(), trackRowVerticalInset(), trackRowHorizontalInset(),
                         trackRowVerticalInset());
    }
};

} // namespace tarlo
