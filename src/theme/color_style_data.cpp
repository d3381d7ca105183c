/*
 * Turns a colour style, the dark flag and the user's adjustments into concrete colours for
 * controls, panels, dark bases and artwork. Nothing is cached or changed in place: a result
 * depends on the struct's fields and the arguments alone. Artwork colours go through adaptArtColor
 * first, and its result then becomes either a backdrop or a caption tint. The array-returning
 * function at the end takes that same caption path with plain numbers in and out.
 */
#include "theme/color_style_data.h"

#include "theme/color_recipes.h"
#include "utils/value_hash.h"

#include <algorithm>
#include <stdexcept>

namespace tarlo {

std::size_t TarloColorStyleData::hash() const
{
    return combinedHash(style, dark, flatSurfaces, flatAreas, oled, seedHue, adjustment, controlColor);
}

CaptionTint CaptionTint::lerp(const CaptionTint& a, const CaptionTint& b, double t)
{
    return CaptionTint{argb::lerp(a.background, b.background, t), argb::lerp(a.text, b.text, t),
                       argb::lerp(a.secondaryText, b.secondaryText, t)};
}

TarloColorStyleData TarloColorStyleData::defaults(bool dark)
{
    TarloColorStyleData data;
    data.dark = dark;
    return data;
}

TarloColorStyleData TarloColorStyleData::withHue(double hue) const
{
    TarloColorStyleData copy = *this;
    copy.seedHue = hue;
    return copy;
}

TarloColorStyleData TarloColorStyleData::lerp(const TarloColorStyleData& other, double t) const
{
    const TarloColorStyleData& base = t >= 0.5 ? other : *this;
    // Equal hues skip the interpolation, so the seed hue comes through exactly. Otherwise style
    // and flags jump at the midpoint while the hue glides: at t = 0.4 the result has this object's
    // style and a hue 40% of the way to the other's.
    if (seedHue == other.seedHue) {
        return base;
    }
    return base.withHue(lerpHue(seedHue, other.seedHue, t));
}

Argb TarloColorStyleData::whiteControlInk(const ColorScheme& scheme) const
{
    // Hue comes from the seed, chroma from the scheme's primary held to 24..48: a primary of
    // chroma 10 gives 24, one of 80 gives 48. The tone stays at 35 in both themes because the
    // white control fill is light in both.
    return hctColor(seedHue, std::clamp(Hct::fromArgb(scheme.primary).chroma(), 24.0, 48.0), 35.0);
}

Argb TarloColorStyleData::onAccent(const ColorScheme& scheme) const
{
    return controlColor == TarloControlColor::white ? whiteControlInk(scheme) : scheme.onPrimary;
}

Argb TarloColorStyleData::controlFill(const ColorScheme& scheme) const
{
    if (controlColor != TarloControlColor::white) {
        return scheme.secondaryContainer;
    }
    // A dark surface needs more white before tone 35 ink reads on it: at 0.8 a surface channel of
    // 0 comes out near 204, at 0.5 only near 128.
    return argb::composite(argb::withOpacity(argb::kWhite, dark ? 0.8 : 0.5), scheme.surface);
}

Argb TarloColorStyleData::onControlFill(const ColorScheme& scheme) const
{
    return controlColor == TarloControlColor::white ? whiteControlInk(scheme) : scheme.onSecondaryContainer;
}

std::optional<Argb> TarloColorStyleData::whiteControlEdge() const
{
    if (controlColor != TarloControlColor::white || dark) {
        return std::nullopt;
    }
    // No scheme is passed in, so the chroma is fixed at 24, the lower end of the range
    // whiteControlInk allows.
    return argb::withOpacity(hctColor(seedHue, 24.0, 35.0), 0.25);
}

// Does not look at the dark flag; darkBaseOr does that. Night uses a fixed hue, so its base
// ignores the seed, while pastel and immersive follow it.
Argb TarloColorStyleData::darkBase() const
{
    switch (style) {
    case TarloColorStyle::neutral:
        return argb::kBlack;
    case TarloColorStyle::pastel:
        return hctColor(roseShiftHue(seedHue), 10.0, 7.0);
    case TarloColorStyle::immersive:
        return hctColor(seedHue, 12.0, 6.0);
    case TarloColorStyle::night:
        return hctColor(62.0, 10.0, 6.0);
    }
    return argb::kBlack;
}

Argb TarloColorStyleData::darkBaseOr(Argb color) const
{
    return dark ? darkBase() : color;
}

Argb TarloColorStyleData::panelBackdropColor(Argb color) const
{
    // OLED is tested before dark, so it gives 0.8 even with dark off. The passed colour counts
    // only in light themes, since darkBaseOr replaces it in dark ones.
    return argb::withOpacity(darkBaseOr(color), oled ? 0.8 : dark ? 0.68 : 0.6);
}

Argb TarloColorStyleData::successColor() const
{
    switch (style) {
    case TarloColorStyle::neutral:
        return dark ? 0xFF81C995u : 0xFF2E7D32u;
    case TarloColorStyle::pastel:
        return dark ? hctColor(150, 22, 86) : hctColor(150, 24, 46);
    case TarloColorStyle::immersive:
        return dark ? hctColor(150, 48, 80) : hctColor(150, 48, 40);
    case TarloColorStyle::night:
        return dark ? hctColor(125, 30, 80) : hctColor(125, 36, 40);
    }
    return 0xFF2E7D32u;
}

double TarloColorStyleData::showcaseWashOpacity(bool strong) const
{
    struct Row {
        double light, lightStrong, darkPlain, darkStrong;
    };
    // Indexed by the numeric value of the style, so the rows must keep the order of the
    // enumerators and a new style needs its own row.
    static constexpr Row kRows[] = {
        {0.84, 0.90, 0.66, 0.78}, // neutral
        {0.42, 0.60, 0.46, 0.64}, // pastel
        {0.56, 0.74, 0.42, 0.62}, // immersive
        {0.66, 0.80, 0.52, 0.70}, // night
    };
    const Row& row = kRows[static_cast<int>(style)];
    return dark ? (strong ? row.darkStrong : row.darkPlain) : (strong ? row.lightStrong : row.light);
}

Argb TarloColorStyleData::adaptArtColor(Argb color) const
{
    const Hct hct = Hct::fromArgb(color);
    const double factor = vividnessFactor(adjustment.vividness);
    if (style == TarloColorStyle::neutral) {
        // Vividness 0 returns the input untouched instead of sending it through HCT and back,
        // which could round it.
        return adjustment.vividness == 0 ? color : hctColor(hct.hue(), hct.chroma() * factor, hct.tone());
    }
    // Near-greys have no dependable hue, so they skip the chroma cap, the night hue and the
    // warm-hue handling below. Their tone is still limited to the band.
    const bool grey = hct.chroma() < 6.0;
    struct Band {
        double cap, low, high;
    };
    Band band{};
    switch (style) {
    case TarloColorStyle::pastel:
        band = dark ? Band{12, 26, 34} : Band{13, 88, 94};
        break;
    case TarloColorStyle::immersive:
        band = dark ? Band{32, 16, 24} : Band{40, 78, 88};
        break;
    case TarloColorStyle::night:
        band = dark ? Band{20, 20, 30} : Band{24, 84, 90};
        break;
    case TarloColorStyle::neutral:
        break;
    }
    // Both ends move by the same offset, so low never passes high, as std::clamp requires. Dark
    // pastel at depth 5 shifts by -6: its band 26..34 becomes 20..28, and a colour of tone 50 ends
    // at 28.
    const double offset = dark ? -1.2 * adjustment.surfaceDepth : lightDepthShift(adjustment.surfaceDepth);
    const double low = std::clamp(band.low + offset, 2.0, 99.0);
    const double high = std::clamp(band.high + offset, 2.0, 99.0);
    const double tone = std::clamp(hct.tone(), low, high);
    // Vividness scales the cap, not the colour, so a dull colour under the cap keeps its own
    // chroma.
    double chroma = grey ? hct.chroma() : std::clamp(hct.chroma(), 0.0, band.cap * factor);
    double hue = style == TarloColorStyle::night && !grey ? nightHue(hct.hue()) : hct.hue();
    if (dark && !grey && isWarmHue(hue)) {
        if (style == TarloColorStyle::pastel) {
            // The pull towards rose grows with the hue: 0.6 up to hue 60, 0.725 at 80 and 0.85
            // from 100 on.
            hue = lerpHue(hue, roseShiftHue(hue), 0.6 + 0.25 * std::clamp((hue - 60.0) / 40.0, 0.0, 1.0));
        } else if (style == TarloColorStyle::immersive && tone < 35.0) {
            chroma = std::min(chroma, 22.0);
        }
    }
    // The murky-hue correction depends on hue and tone together, so it must come after both have
    // been settled.
    return hctColor(murkyHueFix(hue, tone), chroma, tone);
}

// The order must match the parameters after the colour in coverColourCaptionTint. Seed hue, flat
// settings and OLED can stay out because adaptArtColor reads none of them.
QList<double> TarloColorStyleData::tintRequestArguments() const
{
    return {double(static_cast<int>(style)), dark ? 1.0 : 0.0, double(adjustment.vividness),
            double(adjustment.surfaceDepth)};
}

ArtworkBackdrop TarloColorStyleData::artworkBackdrop(Argb base, std::optional<Argb> artworkColor) const
{
    if (!artworkColor || (flatSurfaces && flatAreas.nowPlaying && oled)) {
        return ArtworkBackdrop{false, base, base};
    }
    Argb adapted = adaptArtColor(*artworkColor);
    if (oled) {
        const Hct hct = Hct::fromArgb(adapted);
        // Limits only the tone, keeping hue and chroma; colours already at 10 or darker pass
        // unchanged.
        if (hct.tone() > 10.0) {
            adapted = hctColor(hct.hue(), hct.chroma(), 10.0);
        }
    }
    double washOpacity = 0.4;
    switch (style) {
    case TarloColorStyle::neutral:
        washOpacity = 0.4;
        break;
    case TarloColorStyle::pastel:
        washOpacity = 0.75;
        break;
    case TarloColorStyle::immersive:
        washOpacity = 0.85;
        break;
    case TarloColorStyle::night:
        washOpacity = 0.7;
        break;
    }
    const Argb wash = argb::withOpacity(adapted, washOpacity);
    // A flat area shows a single colour, so the translucent wash is blended into the base here.
    // The gradient case hands on the wash with its opacity.
    if (flatSurfaces && flatAreas.nowPlaying) {
        return ArtworkBackdrop{false, argb::composite(wash, base), base};
    }
    return ArtworkBackdrop{true, wash, base};
}

Argb captionInk()
{
    return hctColor(0, 0, 8);
}

CaptionTint captionTintFromArtwork(Argb artworkColor, const TarloColorStyleData& style)
{
    const Argb adapted = style.adaptArtColor(artworkColor);
    const Argb ink = captionInk();
    // White or dark text is chosen once, by the better contrast with the adapted colour; a tie
    // goes to white. The loop below then moves the background, never the choice.
    const bool whiteText = contrastRatio(argb::kWhite, adapted) >= contrastRatio(ink, adapted);
    const Argb text = whiteText ? argb::kWhite : ink;
    const Argb secondary = argb::withOpacity(text, 0.82);
    Argb background = argb::withAlpha(adapted, 255);
    const Hct first = Hct::fromArgb(background);
    double tone = first.tone();
    // Steps the tone away from the text, darker under white and lighter under ink, until both text
    // colours reach 4.5:1 or the tone hits 0 or 100. Each step starts from the first hue and
    // chroma, so rounding does not build up.
    while ((contrastRatio(text, background) < 4.5 || contrastRatio(secondary, background) < 4.5) && tone > 0.0
           && tone < 100.0) {
        tone = std::clamp(tone + (whiteText ? -1.0 : 1.0), 0.0, 100.0);
        background = hctColor(first.hue(), first.chroma(), tone);
    }
    return CaptionTint{background, text, secondary};
}

std::array<double, 12> coverColourCaptionTint(Argb colour, int styleIndex, bool dark, int firstAdjustment,
                                              int secondAdjustment)
{
    // Checked before the cast, so no value outside the four styles reaches the switches. The
    // adjustments are limited instead of refused: 9 counts as 5.
    if (styleIndex < 0 || styleIndex > 3) {
        throw std::invalid_argument("colour style index out of range");
    }
    TarloColorStyleData style = TarloColorStyleData::defaults(dark);
    style.style = static_cast<TarloColorStyle>(styleIndex);
    style.adjustment.vividness = std::clamp(firstAdjustment, -5, 5);
    style.adjustment.surfaceDepth = std::clamp(secondAdjustment, -5, 5);
    const CaptionTint tint = captionTintFromArtwork(colour, style);
    std::array<double, 12> numbers{};
    std::size_t at = 0;
    // Four numbers per colour: background at 0..3, text at 4..7, secondary text at 8..11. Opaque
    // white text fills 4..7 with 1.0.
    for (const Argb part : {tint.background, tint.text, tint.secondaryText}) {
        numbers[at++] = argb::alpha(part) / 255.0;
        numbers[at++] = argb::red(part) / 255.0;
        numbers[at++] = argb::green(part) / 255.0;
        numbers[at++] = argb::blue(part) / 255.0;
    }
    return numbers;
}

} // namespace tarlo
