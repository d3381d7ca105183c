#pragma once

#include <QtGlobal>

namespace tarlo {

// A colour as 32-bit ARGB, alpha in the top byte.
using Argb = quint32;

namespace argb {
constexpr Argb kBlack = 0xFF000000u;
constexpr Argb kWhite = 0xFFFFFFFFu;
constexpr int alpha(Argb c) { return int((c >> 24) & 0xFF); }
constexpr int red(Argb c) { return int((c >> 16) & 0xFF); }
constexpr int green(Argb c) { return int((c >> 8) & 0xFF); }
constexpr int blue(Argb c) { return int(c & 0xFF); }
constexpr Argb fromRgb(int r, int g, int b, int a = 255)
{
    return (Argb(a & 0xFF) << 24) | (Argb(r & 0xFF) << 16) | (Argb(g & 0xFF) << 8) | Argb(b & 0xFF);
}
// The colour with alpha = round(opacity * 255).
Argb withOpacity(Argb c, double opacity);
constexpr Argb withAlpha(Argb c, int a) { return (c & 0x00FFFFFFu) | (Argb(a & 0xFF) << 24); }
// Source-over composite of a (possibly translucent) foreground on a background.
Argb composite(Argb foreground, Argb background);
// Channel-wise linear interpolation (alpha included).
Argb lerp(Argb a, Argb b, double t);
} // namespace argb

// CIE L* of a colour's relative luminance (Y of XYZ, 0..100), and back.
double lstarFromY(double y);
double yFromLstar(double lstar);
double lstarFromArgb(Argb color);
// Relative luminance 0..1 (WCAG), alpha ignored.
double relativeLuminance(Argb color);

// CAM16 appearance under the standard viewing conditions of dynamic colour:
// D65 white, adapting luminance from L* 50, mid-grey background, average surround.
struct Cam16 {
    double hue = 0;    // degrees, [0, 360)
    double chroma = 0; // C
    double j = 0;      // lightness J

    static Cam16 fromArgb(Argb color);
    // XYZ (0..100 scale) of the appearance; may lie outside sRGB.
    void toXyz(double out[3]) const;
};

// Hue and chroma of CAM16 with tone = L*. Building one from hue, chroma and
// tone keeps the hue and the tone and lowers the chroma to the largest that
// sRGB can show.
class Hct {
public:
    static Hct fromArgb(Argb color);
    static Hct from(double hue, double chroma, double tone);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    double tone() const { return tone_; }
    Argb toArgb() const { return argb_; }

private:
    Hct(Argb color, double hue, double chroma, double tone)
        : argb_(color), hue_(hue), chroma_(chroma), tone_(tone)
    {
    }

    Argb argb_;
    double hue_;
    double chroma_;
    double tone_;
};

// Opaque sRGB colour of (hue, chroma, tone) by the solver above.
Argb solveHct(double hue, double chroma, double tone);

} // namespace tarlo
