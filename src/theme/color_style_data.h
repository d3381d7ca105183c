#pragma once

#include "features/settings/domain/flat_areas.h"
#include "features/settings/domain/settings_enums.h"
#include "theme/color_adjustment.h"
#include "theme/color_scheme.h"

#include <QList>

#include <array>

#include <optional>

namespace tarlo {

// What the now-playing screen lays behind its content: one colour, or a
// vertical gradient from the wash at the top to the base from 0.7 down.
struct ArtworkBackdrop {
    bool gradient = false;
    Argb color = argb::kBlack; // the plain box, or the gradient's top
    Argb base = argb::kBlack;  // the gradient's colour from 0.7 on
    bool operator==(const ArtworkBackdrop&) const = default;
};

// Label colours over artwork.
struct CaptionTint {
    Argb background = argb::kBlack;
    Argb text = argb::kWhite;
    Argb secondaryText = argb::kWhite;

    static CaptionTint lerp(const CaptionTint& a, const CaptionTint& b, double t);
    bool operator==(const CaptionTint&) const = default;
};

// The colour style and the user's colour choices, carried by the theme.
struct TarloColorStyleData {
    TarloColorStyle style = TarloColorStyle::neutral;
    ColorAdjustment adjustment;
    TarloControlColor controlColor = TarloControlColor::accent;
    bool dark = false;
    bool flatSurfaces = false;
    FlatAreas flatAreas;
    bool oled = false;
    double seedHue = 190.0;

    // Neutral, not flat, all flat areas, not OLED, seed hue 190, zero adjustment.
    static TarloColorStyleData defaults(bool dark);

    bool operator==(const TarloColorStyleData&) const = default;
    // Style, dark, flat surfaces, flat areas, OLED, seed hue, adjustment,
    // control colour.
    std::size_t hash() const;

    TarloColorStyleData withHue(double hue) const;
    // The other's data from t = 0.5 on; the hue moves along the shorter arc.
    TarloColorStyleData lerp(const TarloColorStyleData& other, double t) const;

    Argb whiteControlInk(const ColorScheme& scheme) const;
    Argb onAccent(const ColorScheme& scheme) const;
    Argb controlFill(const ColorScheme& scheme) const;
    Argb onControlFill(const ColorScheme& scheme) const;
    // Only for white controls in light themes.
    std::optional<Argb> whiteControlEdge() const;
    Argb darkBase() const;
    Argb darkBaseOr(Argb color) const;
    Argb panelBackdropColor(Argb color) const;
    Argb successColor() const;
    double showcaseWashOpacity(bool strong) const;

    // An artwork colour brought into the active style.
    Argb adaptArtColor(Argb color) const;
    // [style index, dark, vividness, surface depth]: the arguments after the
    // colour in a caption-tint request to the cover-colour worker.
    QList<double> tintRequestArguments() const;
    ArtworkBackdrop artworkBackdrop(Argb base, std::optional<Argb> artworkColor) const;
};

// Dark caption ink, HCT(0, 0, 8).
Argb captionInk();
CaptionTint captionTintFromArtwork(Argb artworkColor, const TarloColorStyleData& style);
// The cover-colour worker's "tint": the caption tint of a colour under the
// style at that index (neutral, pastel, immersive, night), not flat, all flat
// areas, not OLED, seed hue 190, accent controls, the two adjustment values
// limited to -5..5; background, text, secondary text as alpha, red, green,
// blue in 0..1. Throws for a style index outside 0..3.
std::array<double, 12> coverColourCaptionTint(Argb colour, int styleIndex, bool dark, int firstAdjustment,
                                              int secondAdjustment);

} // namespace tarlo
