/*
 * Tests the first-order low-pass and high-pass design: type checks, coefficient formulas, the 3 dB
 * point at the cutoff, record and kind generation in a context, and clamping above half the sample
 * rate. Helpers build the {"freq"} parameter set and multiply per-stage magnitudes. They also run
 * a sine through the generated chain with each kind's own set-up and process ops, so measured gain
 * can be compared with the computed response. The twelve dB helper scales "freq" by a serial
 * adjust factor before each of two generate calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "Audio/Filters/CFilterContext.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterKind.h"
#include "Audio/Filters/CFilterLPHP1Design.h"
#include "Audio/Filters/CFilterList.h"
#include "Audio/Filters/CFilterOpDesc.h"
#include "Audio/Filters/CFilterSerialAdjust.h"
#include "Audio/Filters/CFirstOrderFilterState.h"
#include "Audio/Filters/CKRSTWFilterWorkspace.h"
#include "FilterGenTestSupport.h"

using flttest::magnitude;

namespace {

using D = CFilterLPHP1Design;

// The parameter set {"freq": f} as a module hands it to a generator.
struct FreqParams {
    CMap<CString, std::int32_t> names;
    CArray<double> values;
    explicit FreqParams(double f) {
        // "freq" maps to position 0 of the value vector, which the params view needs to find it.
        names.findOrInsert(CString("freq"))->value = 0;
        values.add(f);
    }
    CFilterGenParams params() const { return {&names, &values}; }
};

// Multiplies the stage magnitudes at f and converts to dB, so a cascade's gain is the sum of its
// stages' dB. Two stages of 0.708 each give 0.501, about -6.0 dB.
double chainMagnitudeDb(const CFilterList& list, double f, double fs) {
    double m = 1.0;
    for (const CFilterRecord* r : list) m *= magnitude(*r, f, fs);
    return 20.0 * std::log10(m);
}

// Runs a sine of frequency f through the generated chain with the kinds' own
// ops, in 512-sample blocks, and returns the steady-state gain in dB
// (measured over 100 whole periods at the end).
double chainGainDbThroughOps(CFilterContext& context, const CFilterList& list, double f, double fs,
                             int periods) {
    // The window spans the requested whole periods. 100 periods of 1000 Hz at 44100 Hz round to
    // 4410 samples, the last tenth of the run, well after the start-up transient.
    const int total = 44100, window = int(std::lround(periods * fs / f));
    std::vector<std::vector<double>> states;
    for (const CFilterRecord* r : list) {
        // Each record gets its own zeroed state block, counted in doubles. Its set-up op receives
        // the parameters that writeParams produced, together with the sample rate.
        states.emplace_back(CFirstOrderFilterState::kStateBytes / sizeof(double), 0.0);
        std::vector<double> params(size_t(r->getParamCount()));
        r->writeParams(params.data());
        runParamOp(&context, r->kind->setUpOp, r->getParamCount(), states.back().data(), params.data(), fs);
    }
    std::vector<double> in(total), out;
    for (int i = 0; i < total; ++i) in[size_t(i)] = std::sin(2.0 * std::numbers::pi * f * i / fs);
    std::vector<double> signal = in;
    // Stages run one after another, and each stage's whole output becomes the next stage's input.
    // Blocks hold at most 512 samples; the last is 44100 - 86*512 = 68 samples.
    for (int s = 0; s < list.count(); ++s) {
        out.assign(total, 0.0);
        for (int pos = 0; pos < total; pos += 512) {
            const int n = std::min(512, total - pos);
            runBlockOp(&context, list.at(s)->kind->processOp, n, &out[size_t(pos)], states[size_t(s)].data(),
                       &signal[size_t(pos)]);
        }
        signal = out;
    }
    // The energy ratio over the window is the power gain, and 10 log10 of it equals the amplitude
    // gain in dB for a steady sine.
    double eIn = 0, eOut = 0;
    for (int i = total - window; i < total; ++i) {
        eIn += in[size_t(i)] * in[size_t(i)];
        eOut += signal[size_t(i)] * signal[size_t(i)];
    }
    return 10.0 * std::log10(eOut / eIn);
}

// The 12 dB setting: two low-pass stages, each at 1.55380476 times "freq".
void generateTwelveDb(CFilterList& list, double freq, CFilterContext* context, double fs) {
    FreqParams p(freq);
    CFilterSerialAdjust item;
    // There is one factor and no exponent list, so apply multiplies only position 0 ("freq") by
    // 1.55380476 and leaves any other value as it is.
    item.setTexts(CString("1.55380476"), CString(""));
    CArray<double> adjusted;
    for (int stage = 0; stage < 2; ++stage) {
        // Each pass rebuilds adjusted from the unchanged p.values, so both stages get the same
        // scaled freq instead of the factor compounding.
        item.apply(p.values, adjusted);
        // The view pairs the original name map with the adjusted values, so "freq" still resolves
        // to position 0.
        D::generate(list, {&p.names, &adjusted}, context, fs, D::kLowPass);
    }
}

}  // namespace

TEST(CFilterLPHP1Design, Types) {
    const struct {
        int type;
        bool valid;
        int kindId;
        const CFilterOpDesc* process;
    } cases[] = {{-1, false, -1, nullptr},
                 {0, true, 9, &filterOpTable[kFilterOpLP1]},
                 {1, true, 10, &filterOpTable[kFilterOpHP1]},
                 {2, true, 16, &filterOpTable[kFilterOpHP1Gain]},
                 {3, false, -1, nullptr}};
    // Only types 0, 1 and 2 are valid; any other type gives kind id -1 and no process op.
    for (const auto& c : cases) {
        EXPECT_EQ(D::isValidType(c.type), c.valid) << c.type;
        EXPECT_EQ(D::getKindId(c.type), c.kindId) << c.type;
        EXPECT_EQ(D::getProcessOp(c.type), c.process) << c.type;
    }
}

TEST(CFilterLPHP1Design, CoefficientsUpToHalfTheSampleRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double f, fs;
        int type;
        bool accepted;
    } cases[] = {{1000, 44100, 0, true},        {22050, 44100, 0, true},  {22050.0001, 44100, 0, false},
                 {24000, 48000, 2, true},       {24000.01, 48000, 2, false}, {30000, 44100, 1, false},
                 {nan, 44100, 0, false},        {1000, 0, 0, false},      {1000, -44100, 0, false},
                 {1000, nan, 0, false},         {1000, 44100, 3, false},  {1000, 44100, -1, false}};
    // A call is accepted only for finite values with 0 < f <= fs/2 and a valid type. 22050 at
    // 44100 passes and 22050.0001 fails; NaN, a zero or negative rate, and types -1 and 3 all
    // fail.
    for (const auto& c : cases) {
        // The -9 sentinels show whether a rejected call wrote anything.
        double b[2] = {-9, -9}, a[1] = {-9};
        EXPECT_EQ(D::computeCoefficients(c.f, c.fs, c.type, b, a), c.accepted) << c.f << " / " << c.fs;
        if (!c.accepted) {
            EXPECT_EQ(b[0], -9.0);  // nothing written
        }
    }
}

TEST(CFilterLPHP1Design, CoefficientsByType) {
    double lb[2], la[1], hb[2], ha[1], gb[2], ga[1];
    ASSERT_TRUE(D::computeCoefficients(1000, 44100, D::kLowPass, lb, la));
    ASSERT_TRUE(D::computeCoefficients(1000, 44100, D::kHighPass, hb, ha));
    ASSERT_TRUE(D::computeCoefficients(1000, 44100, D::kHighPassGain, gb, ga));
    // k is the low-pass b0, and the expected value is computed from c = cos(2 pi f / fs). At 1000
    // Hz and 44100 Hz, c is about 0.98987, which gives k near 0.1326.
    const double k = lb[0];
    const double c = std::cos(2.0 * std::numbers::pi * 1000 / 44100);
    EXPECT_NEAR(k, c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0), 1e-15);
    // The low-pass numerator has no delayed term. All three types share a1 = k - 1, and the plain
    // high-pass numerator is (1 - k, k - 1).
    EXPECT_EQ(lb[1], 0.0);
    EXPECT_EQ(la[0], k - 1.0);
    EXPECT_EQ(hb[0], 1.0 - k);
    EXPECT_EQ(hb[1], k - 1.0);
    EXPECT_EQ(ha[0], k - 1.0);
    EXPECT_EQ(ga[0], k - 1.0);
    // The gain type scales both high-pass numerator terms by the same factor, so their ratio
    // matches the plain high-pass.
    EXPECT_NEAR(gb[0] / hb[0], gb[1] / hb[1], 1e-12);  // one gain on both numerator terms
}

// Low-pass 3.01 dB down (1/sqrt 2) and high-pass with gain 3 dB down (10^(-3/20))
// at the cutoff, up to half the sample rate.
TEST(CFilterLPHP1Design, MagnitudeAtTheCutoff) {
    // fs / 2 is included so the cutoff checks hold right at the upper limit; the low-pass must
    // also pass 0 Hz with unit gain.
    for (double fs : {44100.0, 48000.0}) {
        for (double f : {20.0, 1000.0, 5000.0, 14000.0, 20000.0, fs / 2}) {
            CFilterList lp, hpg;
            D::generate(lp, FreqParams(f).params(), nullptr, fs, D::kLowPass);
            D::generate(hpg, FreqParams(f).params(), nullptr, fs, D::kHighPassGain);
            ASSERT_EQ(lp.count(), 1);
            ASSERT_EQ(hpg.count(), 1);
            EXPECT_NEAR(magnitude(lp[0], f, fs), std::sqrt(0.5), 1e-9) << f;
            // kMinus3dB, about 0.7079, lies slightly above 1/sqrt 2 (0.7071). So the gain type is
            // 3.00 dB down at the cutoff where the low-pass is 3.01 dB down.
            EXPECT_NEAR(magnitude(hpg[0], f, fs), D::kMinus3dB, 1e-9) << f;
            EXPECT_NEAR(magnitude(lp[0], 0.0, fs), 1.0, 1e-12);
        }
    }
    EXPECT_DOUBLE_EQ(D::kMinus3dB, std::pow(10.0, -3.0 / 20.0));
}

TEST(CFilterLPHP1Design, SixDbLowPassThroughTheOps) {
    CFilterContext context;
    CFilterList list;
    D::generate(list, FreqParams(1000).params(), &context, 44100, D::kLowPass);
    ASSERT_EQ(list.count(), 1);
    // A single stage at its own cutoff gives -3.0103 dB, both from the transfer function and,
    // within 0.002 dB, from the sine run through the ops.
    EXPECT_NEAR(chainMagnitudeDb(list, 1000, 44100), -3.0103, 1e-4);
    EXPECT_NEAR(chainGainDbThroughOps(context, list, 1000, 44100, 100), -3.0103, 0.002);
}

// Two stages at 1.55380476 x 1000 Hz: together about 3.02 dB down at 1000 Hz.
TEST(CFilterLPHP1Design, TwelveDbLowPassThroughTheOps) {
    CFilterContext context;
    CFilterList list;
    generateTwelveDb(list, 1000, &context, 44100);
    ASSERT_EQ(list.count(), 2);
    // Each stage's cutoff is 1553.8 Hz, so each is about -1.51 dB at 1000 Hz and together they
    // give about -3.02 dB.
    EXPECT_NEAR(chainMagnitudeDb(list, 1000, 44100), -3.02, 0.005);
    EXPECT_NEAR(chainGainDbThroughOps(context, list, 1000, 44100, 100), -3.02, 0.006);
    EXPECT_LT(chainMagnitudeDb(list, 8000, 44100), -20.0);  // 12 dB per octave above
}

TEST(CFilterLPHP1Design, GenerateRecordsAndKinds) {
    CFilterContext context;
    const FreqParams p(2000);
    for (int type : {0, 1, 2}) {
        CFilterList list;
        D::generate(list, p.params(), &context, 44100, type);
        // Generating twice into one list appends two records. The second must reuse the kind
        // already registered in the workspace under the type's kind id.
        D::generate(list, p.params(), &context, 44100, type);
        ASSERT_EQ(list.count(), 2);
        const CFilterKind* kind = list[0].kind;
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(list[1].kind, kind);  // found, not inserted again
        EXPECT_EQ(getFilterWorkspace(&context)->findKind(D::getKindId(type)), kind);
        EXPECT_EQ(kind->setUpOp, &filterOpTable[kFilterOpLPHP1Init]);
        EXPECT_EQ(kind->updateOp, &filterOpTable[kFilterOpLPHP1Update]);
        EXPECT_EQ(kind->processOp, D::getProcessOp(type));
        // The state size matches the 128-byte first-order state block.
        EXPECT_EQ(kind->stateSize, 128);
        EXPECT_EQ(list[0].b.count(), 2);
        EXPECT_EQ(list[0].a.count(), 1);
        // The parameter block is three doubles in the order b0, b1, a[0]; three is also the count
        // the set-up op is given.
        double params[3];
        list[0].writeParams(params);
        EXPECT_EQ(params[0], list[0].b[0]);
        EXPECT_EQ(params[1], list[0].b[1]);
        EXPECT_EQ(params[2], list[0].a[0]);
    }
    // The three types gave three kinds, one per kind id, even though generate ran six times on
    // this context.
    EXPECT_EQ(getFilterWorkspace(&context)->getKindCount(), 3);

    CFilterList none;
    D::generate(none, p.params(), nullptr, 44100, D::kLowPass);  // no context: a record without kind
    ASSERT_EQ(none.count(), 1);
    EXPECT_EQ(none[0].kind, nullptr);

    CFilterList empty;
    CMap<CString, std::int32_t> otherNames;
    otherNames.findOrInsert(CString("gain"))->value = 0;
    D::generate(empty, {&otherNames, &p.values}, &context, 44100, D::kLowPass);  // no "freq"
    D::generate(empty, p.params(), &context, 44100, 3);                           // invalid type
    D::generate(empty, FreqParams(std::nan("")).params(), &context, 44100, D::kLowPass);
    // A missing "freq", an invalid type and a NaN freq each add nothing to the list.
    EXPECT_EQ(empty.count(), 0);
}

// A stage above half the sample rate runs at half the sample rate instead of
// making no filter (which would leave the last coefficients running).
TEST(CFilterLPHP1Design, StageAboveHalfTheSampleRateIsClamped) {
    double b[2], a[1];
    // These are the reference coefficients at exactly fs/2; every frequency at or above it must
    // produce the same values.
    ASSERT_TRUE(D::computeCoefficients(22050, 44100, D::kLowPass, b, a));
    for (double f : {22050.0, 22050.5, 23000.0, 30000.0, 1e9}) {
        EXPECT_EQ(D::clampStageFrequency(f, 44100), 22050.0);
        CFilterList list;
        D::generate(list, FreqParams(f).params(), nullptr, 44100, D::kLowPass);
        ASSERT_EQ(list.count(), 1) << f;
        EXPECT_EQ(list[0].b[0], b[0]);
        EXPECT_EQ(list[0].a[0], a[0]);
    }
    // Just below the limit, the frequency passes through unchanged.
    EXPECT_EQ(D::clampStageFrequency(22049.0, 44100), 22049.0);
}

// The 12 dB setting at 44100 Hz crosses half the sample rate from about
// 14191 Hz on (22050 / 1.55380476). Moving "freq" through that region keeps
// both stages generated, and a running stage follows every move.
TEST(CFilterLPHP1Design, TwelveDbStagesFollowTheControlPastHalfTheSampleRate) {
    const double fs = 44100;
    CFilterContext context;
    std::vector<double> stateBlock(CFirstOrderFilterState::kStateBytes / sizeof(double));
    // The 662-sample block equals the glide length at 44100 Hz, so each block finishes the glide
    // that the preceding update started.
    std::vector<double> x(662, 0.25), out(662);
    double halfK[2], halfA[1];
    ASSERT_TRUE(D::computeCoefficients(fs / 2, fs, D::kLowPass, halfK, halfA));

    bool first = true;
    // 10000 and 14000 stay below the crossing near 14191 Hz, 14500 and 21000 lie above it, and
    // 12000 comes back below.
    for (double freq : {10000.0, 14000.0, 14500.0, 21000.0, 12000.0}) {
        CFilterList list;
        generateTwelveDb(list, freq, &context, fs);
        ASSERT_EQ(list.count(), 2) << freq;
        double params[3];
        list[0].writeParams(params);
        // The shared state block runs set-up only on the first move; later moves update, so each
        // glides from the previous coefficients.
        runParamOp(&context, first ? list[0].kind->setUpOp : list[0].kind->updateOp, 3, stateBlock.data(),
                   params, fs);
        first = false;
        runBlockOp(&context, list[0].kind->processOp, 662, out.data(), stateBlock.data(), x.data());
        const auto* s = reinterpret_cast<const CFirstOrderFilterState*>(stateBlock.data());
        EXPECT_EQ(s->k, params[0]) << freq;  // the stage runs the newest coefficients
        // Above the crossing, the stage runs exactly the fs/2 coefficient; below it, k stays under
        // that value.
        if (freq * 1.55380476 > fs / 2) {
            EXPECT_EQ(s->k, halfK[0]) << freq;
        } else {
            EXPECT_LT(s->k, halfK[0]) << freq;
        }
    }
}
