/*
 * Builds, converts and stores 256-entry colour ramps. Each of the three builders (linear, L*a*b*
 * tone and HSV pointer ramp) increments changeCounter, gets the table through ensureTable and
 * fills every entry with RGB plus an alpha of 255. The static conversions feed setTone and
 * setRampFromRgb. read and write convert between the interleaved in-memory table and the planar
 * stored form.
 */
#include "Other/CColor.h"

#include <cmath>
#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Other/GraphicsRound.h"

namespace {

// The low 8 bits of a real rounded half away from zero. Callers pass values
// whose rounded form fits 64 bits.
std::uint8_t toByte(double x) {
    // For example, 200.5 rounds to 201 and stays 201 after the mask.
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(roundHalfAway(x)) & 0xFF);
}

// A component on the 0..255 scale clamped to 0..1 of full scale (not a number
// gives 0) and rounded to a byte.
std::uint8_t clampedByte(double c) {
    double s = c / 255.0;
    // The negated test also catches NaN, which fails every comparison.
    if (!(s >= 0.0)) s = 0.0;
    if (s > 1.0) s = 1.0;
    return toByte(s * 255.0);
}

// This is the CIE L*a*b* companding function: a cube root above 0.008856 and a straight line below
// it.
double labF(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

double labInverse(double f) {
    const double cube = f * f * f;
    return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

// The standard sRGB decoding curve, taking a 0..255 component to linear light 0..1.
double srgbToLinear(double c) {
    const double s = c / 255.0;
    return s > 0.04045 ? std::pow((s + 0.055) / 1.055, 2.4) : s / 12.92;
}

double linearToSrgb(double c) {
    return (c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c) * 255.0;
}

// Equal within the relative tolerance of the framework's real comparisons.
bool nearlyEqual(double a, double b) {
    // The tolerance scales with the operands' size; equal values always pass, including two zeros.
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16;
}

}  // namespace

CColor::~CColor() {
    if (table) memFree(table);
}

void CColor::ensureTable() {
    // The block is allocated only once; later builds overwrite it in place.
    if (!table) table = static_cast<std::uint8_t*>(memAlloc(kTableBytes));
}

void CColor::setLinear(std::int32_t r, std::int32_t g, std::int32_t b) {
    ++changeCounter;
    ensureTable();
    opacity = 1.0;
    for (int i = 0; i < kEntryCount; ++i) {
        // For example, r 200 at entry 128 gives 128 / 255 × 200 = 100.39, which becomes 100.
        const double t = i / 255.0;
        std::uint8_t* e = table + 4 * i;
        e[0] = toByte(t * r);
        e[1] = toByte(t * g);
        e[2] = toByte(t * b);
        e[3] = 255;
    }
}

void CColor::setTone(std::int32_t r, std::int32_t g, std::int32_t b, double contrast, double rampOpacity,
                     double brightness) {
    ++changeCounter;
    ensureTable();
    opacity = rampOpacity;
    // Contrast 0.5 gives k 1, so L* scales linearly. Contrast 0 gives k 4, which darkens the low
    // entries. Contrast 1 gives k 0, which makes every entry the tone itself.
    const double k = (2.0 - 2.0 * contrast) * (2.0 - 2.0 * contrast);
    const double rgb[3] = {double(r), double(g), double(b)};
    double lab[3];
    rgbToLab(rgb, lab);
    // Brightness shifts L* once, before the per-entry scaling.
    const double lightness = lab[0] + brightness;
    // Entries 0 to 8 share the shade of entry 8.
    for (int i = 8; i < kEntryCount; ++i) {
        const double t = std::pow(i / 255.0, k);
        const double shade[3] = {t * lightness, lab[1], lab[2]};
        double out[3];
        labToRgb(shade, out);
        std::uint8_t* e = table + 4 * i;
        e[0] = clampedByte(out[0]);
        e[1] = clampedByte(out[1]);
        e[2] = clampedByte(out[2]);
        e[3] = 255;
    }
    // This copy must run after entry 8 has been built.
    for (int i = 0; i < 8; ++i) std::memcpy(table + 4 * i, table + 4 * 8, 4);
}

void CColor::setRampFromRgb(double r, double g, double b) {
    ++changeCounter;
    ensureTable();
    opacity = 1.0;
    for (int i = 0; i < kEntryCount; ++i) {
        const double k = i * 0.00392156862745098;
        const double shade[3] = {r * k, g * k, b * k};
        double hsv[3];
        rgbToHsv(shade, hsv);
        // The factor is 1/49, so t rises from 0 at entry 193 to 1 at entry 242. At entry 218, t is
        // 25/49 ≈ 0.51, which adds about 32 % saturation and 18 % value.
        double t = (i - 193) * 0.0204081632653;
        if (t < 0.0) t = 0.0;
        if (t > 1.0) t = 1.0;
        const double s = hsv[1] * ((1.0 - t) * 0.65 + 1.0);
        const double v = hsv[2] * (t * 0.35 + 1.0);
        const double h6 = hsv[0] * 6.0;
        const double whole = std::floor(h6);
        // The double modulo keeps the sector in 0..5, so hue 1.0 (whole 6) falls into sector 0,
        // the same as hue 0.
        const int sector = ((static_cast<int>(whole) % 6) + 6) % 6;
        const double f = h6 - whole;
        const double p = v * (1.0 - s);
        const double q = v * (1.0 - f * s);
        const double u = v * (1.0 - (1.0 - f) * s);
        double out[3];
        switch (sector) {
        case 0: out[0] = v; out[1] = u; out[2] = p; break;
        case 1: out[0] = q; out[1] = v; out[2] = p; break;
        case 2: out[0] = p; out[1] = v; out[2] = u; break;
        case 3: out[0] = p; out[1] = q; out[2] = v; break;
        case 4: out[0] = u; out[1] = p; out[2] = v; break;
        default: out[0] = v; out[1] = p; out[2] = q; break;
        }
        std::uint8_t* e = table + 4 * i;
        for (int c = 0; c < 3; ++c) {
            double component = out[c];
            // A boosted saturation above 1 can make p, q or u negative, and a boosted value can
            // exceed 1; each component is clamped before it becomes a byte.
            if (!(component >= 0.0)) component = 0.0;
            if (component > 1.0) component = 1.0;
            e[c] = toByte(component * 255.0);
        }
        e[3] = 255;
    }
}

void CColor::hueToRgb(double rgb[3], double hue) {
    // Not a number counts as hue 0.
    if (!(hue >= 0.0)) hue = 0.0;
    if (hue > 1.0) hue = 1.0;
    const double h = hue * 6.0;
    const double whole = std::floor(h);
    // Hue 1.0 gives h 6, sector 0 and f 0: pure red, as hue 0 does.
    const int sector = static_cast<int>(whole) % 6;
    const double f = h - whole;
    const double q = std::fabs(1.0 - f);
    switch (sector) {
    case 0: rgb[0] = 1.0; rgb[1] = f;   rgb[2] = 0.0; break;
    case 1: rgb[0] = q;   rgb[1] = 1.0; rgb[2] = 0.0; break;
    case 2: rgb[0] = 0.0; rgb[1] = 1.0; rgb[2] = f;   break;
    case 3: rgb[0] = 0.0; rgb[1] = q;   rgb[2] = 1.0; break;
    case 4: rgb[0] = f;   rgb[1] = 0.0; rgb[2] = 1.0; break;
    default: rgb[0] = 1.0; rgb[1] = 0.0; rgb[2] = q;  break;
    }
}

void CColor::rgbToLab(const double rgb[3], double lab[3]) {
    const double r = srgbToLinear(rgb[0]);
    const double g = srgbToLinear(rgb[1]);
    const double b = srgbToLinear(rgb[2]);
    // Linear sRGB is converted to XYZ with Y on a 0..100 scale; the divisors below are the D65
    // white point.
    const double x = 41.24 * r + 35.76 * g + 18.05 * b;
    const double y = 21.26 * r + 71.52 * g + 7.22 * b;
    const double z = 1.93 * r + 11.92 * g + 95.05 * b;
    const double fx = labF(x / 95.047);
    const double fy = labF(y / 100.0);
    const double fz = labF(z / 108.883);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

void CColor::labToRgb(const double lab[3], double rgb[3]) {
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0;
    const double fz = fy - lab[2] / 200.0;
    const double x = 0.95047 * labInverse(fx);
    const double y = labInverse(fy);
    const double z = 1.08883 * labInverse(fz);
    // The results are not clamped; setTone clamps them with clampedByte.
    rgb[0] = linearToSrgb(3.2406 * x - 1.5372 * y - 0.4986 * z);
    rgb[1] = linearToSrgb(-0.9689 * x + 1.8758 * y + 0.0415 * z);
    rgb[2] = linearToSrgb(0.0557 * x - 0.2040 * y + 1.0570 * z);
}

void CColor::rgbToHsv(const double rgb[3], double hsv[3]) {
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double max = std::fmax(r, std::fmax(g, b));
    const double min = std::fmin(r, std::fmin(g, b));
    const double d = max - min;
    hsv[2] = max;
    // A grey has no hue or saturation; returning here also avoids dividing by d, which is zero.
    if (d == 0.0) {
        hsv[0] = 0.0;
        hsv[1] = 0.0;
        return;
    }
    hsv[1] = d / max;
    const double dr = ((max - r) / 6.0 + d / 2.0) / d;
    const double dg = ((max - g) / 6.0 + d / 2.0) / d;
    const double db = ((max - b) / 6.0 + d / 2.0) / d;
    double hue;
    if (nearlyEqual(r, max))
        hue = db - dg;
    else if (nearlyEqual(g, max))
        hue = dr - db + 1.0 / 3.0;
    else
        hue = dg - dr + 2.0 / 3.0;
    // Wraps the hue back into 0..1 when the red-max branch yields a small negative value.
    if (hue < 0.0) hue += 1.0;
    if (hue > 1.0) hue -= 1.0;
    hsv[0] = hue;
}

CError* CColor::read(CInputStream& stream) {
    TRV_CHECK(stream.readDouble(opacity));
    std::uint8_t planes[3 * kEntryCount];
    // The planes are read into a stack buffer before the table is touched, so a short read leaves
    // the table unchanged.
    TRV_CHECK(stream.read(planes, sizeof planes));
    ensureTable();
    for (int i = 0; i < kEntryCount; ++i) {
        std::uint8_t* e = table + 4 * i;
        // The stored form is planar: 256 red bytes, then 256 green, then 256 blue.
        e[0] = planes[i];
        e[1] = planes[kEntryCount + i];
        e[2] = planes[2 * kEntryCount + i];
        e[3] = 255;
    }
    return nullptr;
}

CError* CColor::write(COutputStream& stream) const {
    std::uint8_t planes[3 * kEntryCount];
    if (table) {
        for (int i = 0; i < kEntryCount; ++i) {
            const std::uint8_t* e = table + 4 * i;
            planes[i] = e[0];
            planes[kEntryCount + i] = e[1];
            planes[2 * kEntryCount + i] = e[2];
        }
    } else {
        std::memset(planes, kPlaceholderGrey, sizeof planes);
    }
    std::uint8_t bytes[8];
    std::uint64_t bits;
    // The opacity's bit pattern is written least significant byte first.
    std::memcpy(&bits, &opacity, 8);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    TRV_CHECK(stream.write(bytes, 8));
    TRV_CHECK(stream.write(planes, sizeof planes));
    return nullptr;
}
