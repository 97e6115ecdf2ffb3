#pragma once

#include <cstdint>

#include "Core/CString.h"

class CFilterContext;
class CFilterList;
struct CFilterGenParams;
struct CFilterKind;
struct CFilterOpDesc;

// Coefficients of the first-order low-pass and high-pass filters and the
// generation of one such stage from the parameter "freq".
//
// With w = 2 pi f / fs and c = cos w, k = c - 1 + sqrt((2 - c)^2 - 1) is the
// coefficient of the one-pole low-pass y += k (x - y) that is 3 dB down at f;
// its pole is 1 - k = -a1 with a1 = k - 1.
//   low-pass:            b = [k, 0],                a = [a1]
//   high-pass:           b = [1 - k, a1],           a = [a1]
//   high-pass with gain: b = [(1 - k) g, a1 g],     a = [a1], g pinning the
//                        response at f to -3 dB.
class CFilterLPHP1Design {
public:
    enum EType : std::int32_t { kLowPass = 0, kHighPass = 1, kHighPassGain = 2 };

    static constexpr std::int32_t kLowPassKindId = 9;
    static constexpr std::int32_t kHighPassKindId = 10;
    static constexpr std::int32_t kHighPassGainKindId = 16;
    static constexpr double kMinus3dB = 0.7079457843841379;  // 10^(-3/20)

    static bool isValidType(std::int32_t type) { return type >= kLowPass && type <= kHighPassGain; }
    // 9, 10 or 16; -1 for an invalid type.
    static std::int32_t getKindId(std::int32_t type);
    // The block op row of a type, or null for an invalid type.
    static const CFilterOpDesc* getProcessOp(std::int32_t type);

    // A cutoff above half the sample rate is brought down to it. A first-order
    // stage cannot go higher, and a stage that made no filter there would
    // leave the previous coefficients running while the control moves on.
    static double clampStageFrequency(double frequency, double sampleRate);

    // b (2 values) and a (1 value) for cutoff f. Half the sample rate is the
    // highest cutoff accepted; a higher or undefined one, a sample rate that
    // is not positive or an invalid type computes nothing and returns false.
    static bool computeCoefficients(double frequency, double sampleRate, std::int32_t type,
                                    double* b, double* a);

    // The kind that runs a type in that context's filter workspace, inserted
    // on first use; null without a context or for an invalid type.
    static CFilterKind* getKind(CFilterContext* context, std::int32_t type);

    // Appends one stage for the value of "freq", its cutoff clamped to half
    // the sample rate. Appends nothing when "freq" is missing, the coefficients
    // cannot be computed or the type is invalid. Without a context the
    // record's kind is null.
    static void generate(CFilterList& list, const CFilterGenParams& params, CFilterContext* context,
                         double sampleRate, std::int32_t type);
    // The same with the name "freq" made by the caller, who keeps it (a
    // generator runs at every cutoff change and need not build it each time).
    static void generate(CFilterList& list, const CFilterGenParams& params, CFilterContext* context,
                         double sampleRate, std::int32_t type, const CString& freqName);
};
