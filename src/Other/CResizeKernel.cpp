/*
 * Caches windowed-sinc filter weights: setup derives the kernel's shape from the lobe count, scale
 * and channels, and getWeights rounds a fractional position to one of kPhases + 1 phases,
 * computing that phase's vector once into the current block and returning the same pointer
 * afterwards. A new setup clears only the phase table and reuses the blocks.
 */
#include <cmath>
#include <cstdint>

#include "Other/CImageResizer.h"
#include "Other/ResizerMemory.h"

CResizeKernel::~CResizeKernel() {
    for (Block& block : blocks) delete[] block.raw;
    delete[] phaseTable;
}

bool CResizeKernel::setup(std::int32_t newChannels, double lobes, double scale) {
    if (lobes == keyLobes && scale == keyScale && newChannels == keyChannels) return false;
    // Above a scale of 1 the kernel widens by the scale: lobes 3, scale 1.5 gives k = 2/3, radius
    // 4.5, halfTaps 5, taps 10.
    const double k = scale > 1.0 ? 1.0 / scale : 1.0;
    freq1 = M_PI * k;
    freq2 = M_PI * k / lobes;
    radius = lobes / k;
    halfTaps = std::int32_t(std::ceil(radius));
    taps = 2 * halfTaps;
    phases = kPhases;
    channels = newChannels;
    // Rounded up to a multiple of 4 floats: 6 taps with 3 channels take 18 floats, stride 20.
    stride = (taps * newChannels + 3) & ~3;

    if (phaseTableCapacity < std::size_t(kPhases) + 1) {
        delete[] phaseTable;
        phaseTableCapacity = std::size_t(kPhases) + 1;
        phaseTable = new const float*[phaseTableCapacity];
    }
    // Every phase is marked unknown so vectors of the previous shape are not returned.
    for (std::size_t i = 0; i < phaseTableCapacity; ++i) phaseTable[i] = nullptr;
    const std::size_t blockFloats = std::size_t(kVectorsPerBlock) * std::size_t(stride) + 16;
    resizermem::ensureFloats(blocks[0].raw, blocks[0].capacity, blocks[0].aligned, blockFloats);
    currentBlock = 0;
    usedInBlock = 0;

    keyLobes = lobes;
    keyScale = scale;
    keyChannels = newChannels;
    ++buildCount;
    return true;
}

const float* CResizeKernel::getWeights(double frac) {
    // A frac near 1 rounds to kPhases, hence the table's extra entry.
    std::int32_t phase = std::int32_t(frac * kPhases + 0.5);
    if (phase < 0) phase = 0;
    if (phase > kPhases) phase = kPhases;
    if (const float* known = phaseTable[phase]) return known;

    float* vector = blocks[currentBlock].aligned + std::size_t(usedInBlock) * std::size_t(stride);
    phaseTable[phase] = vector;
    if (++usedInBlock == kVectorsPerBlock && currentBlock + 1 < kBlockCount) {
        ++currentBlock;
        usedInBlock = 0;
        Block& block = blocks[currentBlock];
        resizermem::ensureFloats(block.raw, block.capacity, block.aligned,
                                 std::size_t(kVectorsPerBlock) * std::size_t(stride) + 16);
    }

    // Tap j then lies at distance j + t from the source point, with t = 1 - phase / kPhases.
    computeWeights(vector, 1.0 - double(phase) / kPhases);
    // Each weight once per channel, from the last backwards (in place), and
    // the padding to the stride zeroed.
    if (channels > 1)
        for (std::int32_t j = taps - 1; j >= 0; --j) {
            // Going backwards keeps unread weights intact, since weight j lands at j x channels or
            // above.
            const float w = vector[j];
            for (std::int32_t c = channels - 1; c >= 0; --c) vector[j * channels + c] = w;
        }
    for (std::int32_t i = taps * channels; i < stride; ++i) vector[i] = 0.0f;
    return vector;
}

void CResizeKernel::computeWeights(float* out, double t) const {
    const std::int32_t n = halfTaps;
    const double w1 = freq1, w2 = freq2;
    const double twoCos1 = 2.0 * std::cos(w1), twoCos2 = 2.0 * std::cos(w2);
    // sin(w x) for the current tap's x and the one before, advanced by
    // sin(w (x + 1)) = 2 cos(w) sin(w x) - sin(w (x - 1)).
    const double first = t - n;
    double s1 = std::sin(w1 * first), s2 = std::sin(w2 * first);
    double p1 = std::sin(w1 * (first - 1.0)), p2 = std::sin(w2 * (first - 1.0));
    // With t at 0 or 1 one tap lies at x = 0, where the quotient is 0/0; its limit w1 x w2 is used
    // there.
    const bool atOne = std::fabs(t - 1.0) < 2.3e-13;
    const bool atCentre = atOne || std::fabs(t) < 2.3e-13;
    const std::int32_t centre = atOne ? -1 : 0;

    for (std::int32_t j = -n; j < n; ++j) {
        const double x = j + t;
        const double w = atCentre && j == centre ? w1 * w2 : s1 * s2 / (x * x);
        out[j + n] = float(w);
        const double n1 = twoCos1 * s1 - p1, n2 = twoCos2 * s2 - p2;
        p1 = s1;
        s1 = n1;
        p2 = s2;
        s2 = n2;
    }
    // Outer taps beyond the radius get no weight: with radius 4.5 and n 5, out[0] is cut when t <
    // 0.5 and the last when t > 0.5.
    if (first < -radius) out[0] = 0.0f;
    if (t + n - 1 > radius) out[2 * n - 1] = 0.0f;

    // Normalized so the weights sum to 1.
    double sum = 0.0;
    for (std::int32_t i = 0; i < 2 * n; ++i) sum += out[i];
    const double inverse = 1.0 / sum;
    for (std::int32_t i = 0; i < 2 * n; ++i) out[i] = float(double(out[i]) * inverse);
}
