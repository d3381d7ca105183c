/*
 * Converts opaque sRGB colours to CAM16 hue and chroma plus L* tone, solves the way back for a
 * requested triple, and blends ARGB values. Going forward, channels are made linear, turned into
 * XYZ, then into adapted cone responses from which hue, chroma and J follow. Going back, the
 * solver guesses J until the XYZ luminance matches the tone, and narrows the chroma when the
 * colour does not fit sRGB. Both directions read one shared set of viewing conditions, so a
 * formula changed in one must be changed in the other. Linear RGB and XYZ run 0..100 here.
 */
#include "theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace tarlo {

namespace {

constexpr double kPi = std::numbers::pi;
// Where the cube root of L* gives way to a straight line. Both branches of labF meet here: kKappa
// * kEpsilon is 8, and (8 + 16) / 116 equals the cube root 6/29, so the curve has no jump at L* 8.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
constexpr double kWhite[3] = {95.047, 100.0, 108.883};

// Each row sums to the matching kWhite entry over 100, so RGB 255, 255, 255 lands on the white
// point with Y = 100.
constexpr double kSrgbToXyz[3][3] = {
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
};
// Inverse of kSrgbToXyz; changing one without the other breaks the round trip.
constexpr double kXyzToSrgb[3][3] = {
    {3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
    {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
    {0.05562093689691305, -0.20395524564742123, 1.0571799111220335},
};
// CAT16 cone response matrix and its inverse.
constexpr double kXyzToCam16Rgb[3][3] = {
    {0.401288, 0.650173, -0.051461},
    {-0.250268, 1.204414, 0.045854},
    {-0.002079, 0.048952, 0.953127},
};
constexpr double kCam16RgbToXyz[3][3] = {
    {1.8620678, -1.0112547, 0.14918678},
    {0.38752654, 0.62144744, -0.00897398},
    {-0.0158415, -0.03412294, 1.0499644},
};

double labF(double t)
{
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double labInvF(double ft)
{
    // The threshold is defined on t, not on its root, so the cube is tested. L* 50 gives ft =
    // 66/116 = 0.569, cube 0.184 and so Y = 18.4.
    const double cube = ft * ft * ft;
    return cube > kEpsilon ? cube : (116.0 * ft - 16.0) / kKappa;
}

// sRGB channel 0..255 to linear 0..100.
double linearized(int channel)
{
    const double n = channel / 255.0;
    // The sRGB curve is linear near black: channel 10 (0.039) is divided by 12.92, channel 11
    // (0.043) takes the power branch.
    const double lin = n <= 0.040449936 ? n / 12.92 : std::pow((n + 0.055) / 1.055, 2.4);
    return lin * 100.0;
}

int delinearized(double linear)
{
    const double n = linear / 100.0;
    // Negative input takes the linear branch, so pow never sees it, and the clamp below turns it
    // into 0. Linear 18.4 comes out as channel 119.
    const double v = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    return std::clamp(int(std::lround(v * 255.0)), 0, 255);
}

// out must not be the same array as in: out[0] is written before the later rows read in[0].
void multiply(const double m[3][3], const double in[3], double out[3])
{
    for (int i = 0; i < 3; ++i) {
        out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
    }
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign of its argument, hence the shift: -30 becomes 330, while 725 becomes 5.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0) {
        degrees += 360.0;
    }
    return degrees;
}

// The fixed viewing conditions, computed once.
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
    double rgbD[3];

    ViewingConditions()
    {
        // Y of L* 50 is about 18.42, which gives an adapting luminance of about 11.73.
        const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
        const double backgroundLstar = 50.0;
        const double surround = 2.0;
        double rgbW[3];
        multiply(kXyzToCam16Rgb, kWhite, rgbW);
        // With surround 2.0, f is 1.0, which selects the first branch below and gives c = 0.69 and
        // nc = 1.
        const double f = 0.8 + surround / 10.0;
        c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        nc = f;
        for (int i = 0; i < 3; ++i) {
            // Blends full adaptation, which would bring the white's cone response to 100, with
            // none, which would leave it alone; d is about 0.85 here.
            rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        }
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        flRoot = std::pow(fl, 0.25);
        n = yFromLstar(backgroundLstar) / kWhite[1];
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        ncb = nbb;
        double rgbA[3];
        for (int i = 0; i < 3; ++i) {
            const double factor = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * factor / (factor + 27.13);
        }
        // The white's achromatic response, by the same weights as p2 in Cam16::fromArgb. That
        // makes J come out as 100 for white, so the two formulas must stay equal.
        aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
    }
};

const ViewingConditions& conditions()
{
    // Built on the first call, and C++ makes that initialisation thread-safe; afterwards it is
    // only read.
    static const ViewingConditions vc;
    return vc;
}

Argb argbFromLinear(const double linear[3])
{
    return argb::fromRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

Argb greyOfLstar(double lstar)
{
    const double y = yFromLstar(lstar);
    // The luminance weights sum to 1, so a grey whose three linear channels equal Y has exactly
    // that luminance.
    const int channel = delinearized(y);
    return argb::fromRgb(channel, channel, channel);
}

// Linear sRGB (0..100) of (hue, chroma) at the luminance y, or none when that
// colour lies outside sRGB. J is found by Newton steps on Y(J).
std::optional<std::array<double, 3>> linearRgbAt(double hue, double chroma, double y)
{
    // Slack for rounding in the matrices, so that colours right on the gamut boundary are not
    // rejected; the overshoot is clamped away below.
    constexpr double kTolerance = 0.02;
    // Starting guess only: y = 18.42 gives J of about 47.
    double j = std::sqrt(y) * 11.0;
    for (int round = 0; round < 12; ++round) {
        // A step may overshoot below zero, where the fractional powers in toXyz have no real
        // result.
        if (j <= 0) {
            return std::nullopt;
        }
        const Cam16 cam{hue, chroma, j};
        double xyz[3];
        cam.toXyz(xyz);
        const double fnj = xyz[1];
        if (fnj <= 0) {
            return std::nullopt;
        }
        if (std::abs(fnj - y) < 0.0005) {
            std::array<double, 3> linear{};
            multiply(kXyzToSrgb, xyz, linear.data());
            for (double& channel : linear) {
                if (channel < -kTolerance || channel > 100.0 + kTolerance) {
                    return std::nullopt;
                }
                channel = std::clamp(channel, 0.0, 100.0);
            }
            return linear;
        }
        // Newton step that takes Y to grow as J squared, so the slope is 2Y/J. With J = 47.2, Y =
        // 20 and a target of 18.42, J drops by about 1.86.
        j -= (fnj - y) * j / (2.0 * fnj);
    }
    // No convergence in 12 rounds is reported like an out-of-gamut colour, so solveHct moves on to
    // a lower chroma.
    return std::nullopt;
}

} // namespace

Argb argb::withOpacity(Argb c, double opacity)
{
    return withAlpha(c, std::clamp(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0)), 0, 255));
}

Argb argb::composite(Argb foreground, Argb background)
{
    const double fa = alpha(foreground) / 255.0;
    const double ba = alpha(background) / 255.0;
    const double outA = fa + ba * (1.0 - fa);
    // Both inputs are fully transparent; returning here avoids dividing by zero below.
    if (outA <= 0) {
        return 0;
    }
    auto channel = [&](int f, int b) {
        // Colours are stored without alpha multiplied in, so the weighted sum is divided by the
        // resulting alpha. Black at alpha 128 over opaque white gives (255 * 127/255) / 1 = 127.
        return int(std::lround((f * fa + b * ba * (1.0 - fa)) / outA));
    };
    return fromRgb(channel(red(foreground), red(background)), channel(green(foreground), green(background)),
                   channel(blue(foreground), blue(background)), int(std::lround(outA * 255.0)));
}

Argb argb::lerp(Argb a, Argb b, double t)
{
    // A t outside 0..1 extrapolates, and the clamp keeps the channel from wrapping in fromRgb's
    // 8-bit mask.
    auto mix = [t](int x, int y) { return std::clamp(int(std::lround(x + (y - x) * t)), 0, 255); };
    return fromRgb(mix(red(a), red(b)), mix(green(a), green(b)), mix(blue(a), blue(b)), mix(alpha(a), alpha(b)));
}

double lstarFromY(double y)
{
    return 116.0 * labF(y / 100.0) - 16.0;
}

double yFromLstar(double lstar)
{
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromArgb(Argb color)
{
    const double y = kSrgbToXyz[1][0] * linearized(argb::red(color)) + kSrgbToXyz[1][1] * linearized(argb::green(color))
        + kSrgbToXyz[1][2] * linearized(argb::blue(color));
    return lstarFromY(y);
}

double relativeLuminance(Argb color)
{
    // These weights repeat the Y row of kSrgbToXyz and must match it; the division brings the
    // 0..100 scale down to 0..1.
    return (0.2126 * linearized(argb::red(color)) + 0.7152 * linearized(argb::green(color))
            + 0.0722 * linearized(argb::blue(color)))
        / 100.0;
}

Cam16 Cam16::fromArgb(Argb color)
{
    const ViewingConditions& vc = conditions();
    const double linear[3] = {linearized(argb::red(color)), linearized(argb::green(color)),
                              linearized(argb::blue(color))};
    double xyz[3];
    multiply(kSrgbToXyz, linear, xyz);
    double cone[3];
    multiply(kXyzToCam16Rgb, xyz, cone);
    double adapted[3];
    for (int i = 0; i < 3; ++i) {
        const double d = vc.rgbD[i] * cone[i];
        // The power is taken of the magnitude and the sign put back afterwards, because a negative
        // base with exponent 0.42 yields NaN.
        const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
        adapted[i] = (d < 0 ? -1.0 : 1.0) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * adapted[0] - 12.0 * adapted[1] + adapted[2]) / 11.0;
    const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
    const double u = (20.0 * adapted[0] + 20.0 * adapted[1] + 21.0 * adapted[2]) / 20.0;
    const double p2 = (40.0 * adapted[0] + 20.0 * adapted[1] + adapted[2]) / 20.0;
    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / kPi);
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the divisor above zero for black, where u is 0.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double chroma = alpha * std::sqrt(j / 100.0);
    return Cam16{hue, chroma, j};
}

void Cam16::toXyz(double out[3]) const
{
    const ViewingConditions& vc = conditions();
    // Undoes the sqrt(j / 100) factor of fromArgb; the test avoids a division by zero at J = 0.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double hRad = hue * kPi / 180.0;
    const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hSin = std::sin(hRad);
    const double hCos = std::cos(hRad);
    // Solves the forward formula for t for the length of the (a, b) vector, whose direction the
    // hue already fixes.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const double adapted[3] = {
        (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
        (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
        (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0,
    };
    double cone[3];
    for (int i = 0; i < 3; ++i) {
        // A response beyond 400 would make the quotient negative and the power below NaN; max
        // turns it into 0.
        const double base = std::max(0.0, 27.13 * std::abs(adapted[i]) / (400.0 - std::abs(adapted[i])));
        const double c = (adapted[i] < 0 ? -1.0 : 1.0) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
        cone[i] = c / vc.rgbD[i];
    }
    multiply(kCam16RgbToXyz, cone, out);
}

Hct Hct::fromArgb(Argb color)
{
    const Cam16 cam = Cam16::fromArgb(color);
    // Tone is L*, not the J of CAM16, and the stored colour is made opaque whatever alpha came in.
    return Hct(color | 0xFF000000u, cam.hue, cam.chroma, lstarFromArgb(color));
}

Hct Hct::from(double hue, double chroma, double tone)
{
    // Measured back from the solved 8-bit colour, so the getters describe what is shown and may
    // differ slightly from the request, with chroma possibly much lower.
    return fromArgb(solveHct(hue, chroma, tone));
}

Argb solveHct(double hue, double chroma, double tone)
{
    // Without chroma the hue has no effect, and at the ends of the tone range only black or white
    // remains.
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999) {
        return greyOfLstar(std::clamp(tone, 0.0, 100.0));
    }
    hue = sanitizeDegrees(hue);
    const double y = yFromLstar(tone);
    if (const auto exact = linearRgbAt(hue, chroma, y)) {
        return argbFromLinear(exact->data());
    }
    // Out of gamut: the largest chroma at this hue and tone that sRGB holds.
    double low = 0.0;
    double high = chroma;
    std::optional<std::array<double, 3>> best;
    // Halving keeps low at a chroma that fits and high at one that does not. If 50 were the limit
    // for a request of 120, the tries would be 60 (no), 30 (yes), 45 (yes), 52.5 (no). After 22
    // steps a span of 200 is below 0.0001.
    for (int step = 0; step < 22; ++step) {
        const double mid = (low + high) / 2.0;
        if (const auto found = linearRgbAt(hue, mid, y)) {
            best = found;
            low = mid;
        } else {
            high = mid;
        }
    }
    // If no tried chroma fitted, the grey of the same tone keeps at least the lightness.
    return best ? argbFromLinear(best->data()) : greyOfLstar(tone);
}

} // namespace tarlo
