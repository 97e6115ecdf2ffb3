#pragma once

// A plain Lanczos resampler written for the tests, in double precision: each
// destination sample weighs the 2n source samples around its position with
// sinc(k x) sinc(k x / a) (k = 1 / step for a reduction, else 1; zero
// beyond a / k), normalised, the position's fraction quantised to 1/1000;
// samples outside the source repeat its edge. No caching, no bands, the
// vertical pass first, nothing clamped until the end.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace resizeref {

struct Axis {
    double start;  // source position of destination sample 0 (sample j sits at j)
    double step;   // source samples per destination sample
};

// The positions of an axis from a caller's scale and offset: a negative
// scale gives them directly; 0 means source / destination size; a scale of 0
// or above maps destination pixel centres onto source pixel centres with the
// offset as the source coordinate of the first edge.
inline Axis axisOf(double scale, double offset, int srcSize, int dstSize) {
    if (scale < 0) return {offset, -scale};
    const double step = scale == 0 ? double(srcSize) / dstSize : scale;
    // Edge coordinate offset + (i + 0.5) step is the centre of destination
    // pixel i; source sample j has its centre at edge coordinate j + 0.5.
    return {offset + 0.5 * step - 0.5, step};
}

inline double sinc(double x) {
    if (std::fabs(x) < 1e-12) return 1.0;
    return std::sin(M_PI * x) / (M_PI * x);
}

// The taps of one position: first source sample (unclamped) and weights.
struct Taps {
    long long first;
    std::vector<double> weights;
};

inline Taps tapsAt(double position, double step, double lobes) {
    const double k = step > 1.0 ? 1.0 / step : 1.0;
    const double radius = lobes / k;
    const int n = int(std::ceil(radius));
    const double f = std::floor(position);
    const int phase = int((position - f) * 1000.0 + 0.5);
    const double t = 1.0 - phase / 1000.0;
    Taps taps{(long long)f - n + 1, {}};
    double sum = 0.0;
    for (int j = -n; j < n; ++j) {
        const double x = j + t;
        const double w = std::fabs(x) > radius ? 0.0 : sinc(k * x) * sinc(k * x / lobes);
        taps.weights.push_back(w);
        sum += w;
    }
    for (double& w : taps.weights) w /= sum;
    return taps;
}

// Unclamped results, dstWidth x dstHeight x channels.
inline std::vector<double> resizeExact(const std::uint8_t* src, int srcWidth, int srcHeight, int srcStride,
                                       int channels, int dstWidth, int dstHeight, Axis x, Axis y, double lobes = 3.0) {
    auto clampIndex = [](long long i, int size) { return i < 0 ? 0 : i >= size ? size - 1 : int(i); };
    std::vector<double> columns(std::size_t(dstHeight) * srcWidth * channels);
    for (int r = 0; r < dstHeight; ++r) {
        const Taps taps = tapsAt(y.start + r * y.step, y.step, lobes);
        for (int c = 0; c < srcWidth * channels; ++c) {
            double v = 0.0;
            for (std::size_t j = 0; j < taps.weights.size(); ++j)
                v += taps.weights[j] * src[std::size_t(clampIndex(taps.first + j, srcHeight)) * srcStride + c];
            columns[std::size_t(r) * srcWidth * channels + c] = v;
        }
    }
    std::vector<double> out(std::size_t(dstHeight) * dstWidth * channels);
    for (int i = 0; i < dstWidth; ++i) {
        const Taps taps = tapsAt(x.start + i * x.step, x.step, lobes);
        for (int r = 0; r < dstHeight; ++r)
            for (int c = 0; c < channels; ++c) {
                double v = 0.0;
                for (std::size_t j = 0; j < taps.weights.size(); ++j)
                    v += taps.weights[j] *
                         columns[(std::size_t(r) * srcWidth + clampIndex(taps.first + j, srcWidth)) * channels + c];
                out[(std::size_t(r) * dstWidth + i) * channels + c] = v;
            }
    }
    return out;
}

inline std::uint8_t toByte(double v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

inline std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& b : bytes) b = std::uint8_t(random() & 0xFF);
    return bytes;
}

}  // namespace resizeref
