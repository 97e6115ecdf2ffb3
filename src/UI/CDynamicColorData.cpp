/*
 * Computes and stores the colour ramps of one dynamic colour. update compares the seven inputs
 * with the stored ones and, only when one differs, rebuilds every gradient ramp by interpolating
 * between up to three tones, plus the hover ramp. write and read move the same values and ramps
 * through a byte stream in the layout the header describes, and read validates the ramp count and
 * hover flag before resizing or replacing anything.
 */
#include "UI/CDynamicColorData.h"

#include <cmath>

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/COwnedPtr.h"

namespace {

// An unset tone counts as white, so a colour with no tones starts from 255 in every channel before
// contrast, opacity and brightness apply.
void splitTone(std::uint32_t tone, std::int32_t rgb[3]) {
    if (tone == CDynamicColorData::kUnsetTone) {
        rgb[0] = rgb[1] = rgb[2] = 255;
        return;
    }
    rgb[0] = std::int32_t((tone >> 16) & 0xFF);
    rgb[1] = std::int32_t((tone >> 8) & 0xFF);
    rgb[2] = std::int32_t(tone & 0xFF);
}

// Rounds to nearest with halves away from zero: mix(0, 255, 0.5) and mix(255, 0, 0.5) both give
// 128.
std::int32_t mix(std::int32_t start, std::int32_t end, double fraction) {
    return std::int32_t(std::round(start + (end - start) * fraction));
}

}  // namespace

CDynamicColorData::CDynamicColorData(std::int32_t gradientSize, bool hoverable) {
    if (gradientSize > 0) ramps.setCount(gradientSize);
    if (hoverable) hover = new CColor();
}

CDynamicColorData::~CDynamicColorData() { delete hover; }

bool CDynamicColorData::isNear(double a, double b) {
    // The tolerance is two machine epsilons of the summed magnitudes, so only values equal up to
    // rounding count as unchanged; isNear(0, 0) is true.
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.220446049250313e-16;
}

bool CDynamicColorData::update(std::uint32_t newTone, std::uint32_t newTone2, std::uint32_t newTone3,
                               double newBrightness, double newContrast, double newOpacity,
                               double newHoverBrightness) {
    // With the defaults (reals -1, hover brightness 0, tones unset), a first call with exactly
    // those values builds nothing and returns false.
    if (isNear(newBrightness, brightness) && isNear(newContrast, contrast) && isNear(newOpacity, opacity) &&
        isNear(newHoverBrightness, hoverBrightness) && newTone == tone && newTone2 == tone2 &&
        newTone3 == tone3)
        return false;
    brightness = newBrightness;
    contrast = newContrast;
    opacity = newOpacity;
    hoverBrightness = newHoverBrightness;
    tone = newTone;
    tone2 = newTone2;
    tone3 = newTone3;

    std::int32_t c1[3], c2[3], c3[3];
    splitTone(tone, c1);
    splitTone(tone2, c2);
    splitTone(tone3, c3);
    // With tone3 set, the first half runs tone to tone2 and the second tone2 to tone3. For n = 5:
    // i = 0 is tone, i = 1 halfway to tone2, i = 2 exactly tone2, i = 4 tone3. An even n such as 4
    // has no exact middle: i = 1 sits 2/3 towards tone2 and i = 2 1/3 from tone2 towards tone3.
    const int n = ramps.count();
    if (n >= 2) {
        const double step = 1.0 / double(n - 1);
        for (int i = 0; i < n; ++i) {
            const double t = i * step;
            const std::int32_t *from = c1, *to = c2;
            double fraction = t;
            if (tone3 != kUnsetTone) {
                if (2 * i == n - 1) {
                    from = to = c2;
                    fraction = 0.0;
                } else if (t < 0.5) {
                    fraction = 2.0 * t;
                } else {
                    from = c2;
                    to = c3;
                    fraction = 2.0 * (t - 0.5);
                }
            }
            ramps[i].setTone(mix(from[0], to[0], fraction), mix(from[1], to[1], fraction),
                             mix(from[2], to[2], fraction), contrast, opacity, brightness);
        }
    } else if (n == 1) {
        // A single ramp holds only the first tone; with zero ramps only the hover ramp, if any, is
        // built.
        ramps[0].setTone(c1[0], c1[1], c1[2], contrast, opacity, brightness);
    }
    // The hover ramp ignores tone2 and tone3 and adds hoverBrightness to the base brightness.
    if (hover) hover->setTone(c1[0], c1[1], c1[2], contrast, opacity, brightness + hoverBrightness);
    return true;
}

CError* CDynamicColorData::write(COutputStream& stream) const {
    const double reals[4] = {brightness, contrast, hoverBrightness, opacity};
    TRV_CHECK(CAudioStreamIO::writeF64Array(stream, reals, 4));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, tone));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, tone2));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, tone3));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, std::uint32_t(ramps.count())));
    for (const CColor* ramp : ramps) TRV_CHECK(ramp->write(stream));
    const std::uint8_t hasHover = hover ? 1 : 0;
    TRV_CHECK(stream.write(&hasHover, 1));
    if (hover) TRV_CHECK(hover->write(stream));
    return nullptr;
}

CError* CDynamicColorData::read(CInputStream& stream) {
    double reals[4];
    TRV_CHECK(CAudioStreamIO::readF64Array(stream, reals, 4));
    brightness = reals[0];
    contrast = reals[1];
    hoverBrightness = reals[2];
    opacity = reals[3];
    TRV_CHECK(CAudioStreamIO::readU32(stream, &tone));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &tone2));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &tone3));
    std::int32_t count = 0;
    TRV_CHECK(CAudioStreamIO::readI32(stream, &count));
    // The count comes from a file: refuse one that is negative or that the
    // remaining bytes cannot hold (the hover byte included) before resizing.
    std::uint64_t left = 0;
    if (count < 0 || (stream.getBytesLeft(&left) && left < std::uint64_t(count) * CColor::kStoredSize + 1))
        return TRV_ERROR("@trvstr_CDynamicColorData_read_BadCount Invalid ramp count %1 in stored colour data.",
                         CString::fromInt(count));
    ramps.setCount(count);
    for (int i = 0; i < count; ++i) {
        CColor* fresh = new CColor();
        // Each slot gets a freshly constructed ramp to read into; the previous occupant is
        // released with ownedDestroy first.
        ownedDestroy(ramps.data()[i]);
        ramps.data()[i] = fresh;
        TRV_CHECK(fresh->read(stream));
    }
    std::uint8_t hasHover = 0;
    TRV_CHECK(stream.read(&hasHover, 1));
    if (hasHover > 1)
        return TRV_ERROR("@trvstr_CDynamicColorData_read_BadHover Invalid hover flag %1 in stored colour data.",
                         CString::fromInt(hasHover));
    // The old hover ramp is dropped only after the flag passed its check, so a bad flag leaves it
    // in place.
    delete hover;
    hover = nullptr;
    if (hasHover) {
        hover = new CColor();
        TRV_CHECK(hover->read(stream));
    }
    return nullptr;
}
