/*
 * Computes first-order low-pass and high-pass coefficients and appends one stage per generation.
 * That stage's kind is shared in the context's workspace: the set-up and update ops are common to
 * all types, and the block op is chosen by type.
 */
#include "Audio/Filters/CFilterLPHP1Design.h"

#include <cmath>

#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterKind.h"
#include "Audio/Filters/CFilterList.h"
#include "Audio/Filters/CFilterOpDesc.h"
#include "Audio/Filters/CFirstOrderFilterState.h"
#include "Audio/Filters/CKRSTWFilterWorkspace.h"
#include "Core/CString.h"
#include "Core/MathConstants.h"


std::int32_t CFilterLPHP1Design::getKindId(std::int32_t type) {
    switch (type) {
        case kLowPass: return kLowPassKindId;
        case kHighPass: return kHighPassKindId;
        case kHighPassGain: return kHighPassGainKindId;
        default: return -1;
    }
}

const CFilterOpDesc* CFilterLPHP1Design::getProcessOp(std::int32_t type) {
    switch (type) {
        case kLowPass: return &filterOpTable[kFilterOpLP1];
        case kHighPass: return &filterOpTable[kFilterOpHP1];
        case kHighPassGain: return &filterOpTable[kFilterOpHP1Gain];
        default: return nullptr;
    }
}

double CFilterLPHP1Design::clampStageFrequency(double frequency, double sampleRate) {
    // Example: at fs = 48000, f = 30000 becomes 24000. Lower cutoffs pass unchanged.
    return 2.0 * frequency > sampleRate ? 0.5 * sampleRate : frequency;
}

bool CFilterLPHP1Design::computeCoefficients(double frequency, double sampleRate, std::int32_t type,
                                             double* b, double* a) {
    // The check !(2f <= fs) also rejects a NaN frequency. The clamp in generate keeps valid
    // cutoffs at or below fs / 2.
    if (!isValidType(type) || !(sampleRate > 0.0) || !(2.0 * frequency <= sampleRate)) return false;
    const double w = 2.0 * kPi * frequency / sampleRate;
    const double c = std::cos(w);
    // Example: at f = fs / 4, w = pi / 2 and c = 0, so k = -1 + sqrt(3) ≈ 0.732 and a1 ≈ -0.268.
    const double k = c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
    const double a1 = k - 1.0;
    switch (type) {
        case kLowPass:
            b[0] = k;
            b[1] = 0.0;
            break;
        case kHighPass:
            // The high-pass reuses the pole: b = [1 - k, a1] shares a1 with the feedback
            // coefficient.
            b[0] = 1.0 - k;
            b[1] = a1;
            break;
        default: {
            // g = 10^(-3/20) / |H_highpass(w)|
            // The sine takes a copy of w that the compiler cannot see
            // through: it would otherwise fuse cos(w) and sin(w) into one
            // sincos call on every path, which the other types pay for
            // without using the sine.
            const volatile double sw = w;
            const double s = std::sin(sw);
            const double re = c * a1 + 1.0 - k, im = s * a1, den = c * a1 + 1.0;
            // The value under the root is the squared magnitude ratio at w, so g scales that
            // magnitude to exactly 10^(-3/20).
            const double g = kMinus3dB / std::sqrt((re * re + im * im) / (den * den + im * im));
            b[0] = (1.0 - k) * g;
            b[1] = a1 * g;
            break;
        }
    }
    // The feedback coefficient is the same for every type.
    a[0] = a1;
    return true;
}

CFilterKind* CFilterLPHP1Design::getKind(CFilterContext* context, std::int32_t type) {
    // With no context, records get a null kind, but generation still appends them.
    if (!context || !isValidType(type)) return nullptr;
    // The kind is found or added by its type's id, so each type is inserted once per workspace.
    return getFilterWorkspace(context)->findOrAddKind(
        getKindId(type), &filterOpTable[kFilterOpLPHP1Init], &filterOpTable[kFilterOpLPHP1Update],
        getProcessOp(type), CFirstOrderFilterState::kStateBytes);
}

void CFilterLPHP1Design::generate(CFilterList& list, const CFilterGenParams& params,
                                  CFilterContext* context, double sampleRate, std::int32_t type) {
    // This overload builds the name "freq" on every call.
    generate(list, params, context, sampleRate, type, CString("freq"));
}

void CFilterLPHP1Design::generate(CFilterList& list, const CFilterGenParams& params, CFilterContext* context,
                                  double sampleRate, std::int32_t type, const CString& freqName) {
    double frequency = 0.0;
    // A missing "freq" appends nothing, and the list is left as it was.
    if (!params.findValue(freqName, &frequency)) return;
    // Clamping before computing keeps a cutoff above fs / 2 from being rejected, so a stage is
    // still made.
    frequency = clampStageFrequency(frequency, sampleRate);
    double b[2], a[1];
    if (!computeCoefficients(frequency, sampleRate, type, b, a)) return;
    // The record is added only after the coefficients have succeeded, so a failure leaves no empty
    // record.
    CFilterRecord* record = list.addRecord();
    record->kind = getKind(context, type);
    record->b.addList(b, 2);
    record->a.addList(a, 1);
}
