/*
 * Runs each KRSTW kernel on fixed four-sample operands and compares the output buffer with
 * hand-worked results. It then checks the clamp kernel on its own, and that a count of zero or
 * below leaves the output untouched. Each kernel reads a CFilterOpContext that holds a count, a
 * scalar and operand pointers, with slot 0 the output and slots 1 to 4 the inputs. Each test sets
 * only the fields it needs and value-initializes the rest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Audio/Filters/CFilterOpContext.h"
#include "Audio/Filters/KRSTWKernels.h"

namespace {

using Vec = std::vector<double>;
// The NaN in the last slot of kA shows which kernels pass a NaN input through and which drop it;
// for example vaccmax keeps out's 0.5 and vclamps maps it to 3.
const double kKernelNaN = std::numeric_limits<double>::quiet_NaN();

// Fixed operands for every kernel (4 samples each); out starts as kOut. A
// NaN in the first operand of max and min passes through.
const Vec kOut = {1, -2, 3, 0.5};
const Vec kA = {4, -1, 9, kKernelNaN};
const Vec kB = {2, 5, -3, 1};
const Vec kC = {0.5, 0.25, 2, -4};
const Vec kD = {-6, 7, 1, 8};
const double kS = 3;

struct Case {
    const char* name;
    void (*kernel)(CFilterOpContext*);
    Vec expected;
};

// NaN never equals itself, so an expected NaN is checked with isnan; other values use
// EXPECT_DOUBLE_EQ, which allows a difference of a few units in the last place.
void expectSame(const Vec& got, const Vec& expected, const char* name) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(got[i])) << name << " [" << i << "]";
        else
            EXPECT_DOUBLE_EQ(got[i], expected[i]) << name << " [" << i << "]";
    }
}

}  // namespace

TEST(KRSTWKernels, EachKernelOnFixedOperands) {
    const double n = kKernelNaN;
    // Worked rows: vadds adds kS to kA, so 4 + 3 = 7; vmax2 takes max(kA, kB), so max(-1, 5) = 5;
    // vsqrt gives NaN for -1; vscale multiplies out by kS, so 0.5 * 3 = 1.5.
    const Case cases[] = {
        {"vcopy", KRSTW_vcopy, {4, -1, 9, n}},
        {"vadds", KRSTW_vadds, {7, 2, 12, n}},
        {"vacc0", KRSTW_vacc0, {5, 2, 7, 4.5}},
        {"vadd2", KRSTW_vadd2, {6, 4, 6, n}},
        {"vacc", KRSTW_vacc, {5, -3, 12, n}},
        {"vadd3", KRSTW_vadd3, {6.5, 4.25, 8, n}},
        {"vadd4", KRSTW_vadd4, {0.5, 11.25, 9, n}},
        {"vmulsadd", KRSTW_vmulsadd, {14, 2, 24, n}},
        {"vaccmuls", KRSTW_vaccmuls, {13, -5, 30, n}},
        {"vsub", KRSTW_vsub, {2, -6, 12, n}},
        {"vmax2", KRSTW_vmax2, {4, 5, 9, n}},
        {"vfill0", KRSTW_vfill0, {4, 4, 4, 4}},
        {"vmax3", KRSTW_vmax3, {4, 5, 9, n}},
        {"vmax4", KRSTW_vmax4, {4, 7, 9, n}},
        {"vmin2", KRSTW_vmin2, {2, -1, -3, n}},
        {"vmin3", KRSTW_vmin3, {0.5, -1, -3, n}},
        {"vmin4", KRSTW_vmin4, {-6, -1, -3, n}},
        {"vlerps", KRSTW_vlerps, {8, -13, 33, n}},
        {"vmix2", KRSTW_vmix2, {2.5, 0.75, 3.75, n}},
        {"vlerp", KRSTW_vlerp, {3, 3.5, 21, n}},
        {"vlerpmuls", KRSTW_vlerpmuls, {9, 10.5, 63, n}},
        {"vsqrt", KRSTW_vsqrt, {2, n, 3, n}},
        {"vaccmax", KRSTW_vaccmax, {4, -1, 9, 0.5}},
        {"vclamps", KRSTW_vclamps, {3, -1, 3, 3}},
        {"vadd2muls", KRSTW_vadd2muls, {18, 12, 18, n}},
        {"vadd3muls", KRSTW_vadd3muls, {19.5, 12.75, 24, n}},
        {"vmuls", KRSTW_vmuls, {12, -3, 27, n}},
        {"vscale", KRSTW_vscale, {3, -6, 9, 1.5}},
        {"vmul", KRSTW_vmul, {8, -5, -27, n}},
        {"vaccmul", KRSTW_vaccmul, {4, 2, 27, n}},
        {"vaccmuladd", KRSTW_vaccmuladd, {9, -7, -24, n}},
        {"vdiv", KRSTW_vdiv, {2, -0.2, -3, n}},
        {"vabs", KRSTW_vabs, {4, 1, 9, n}},
        {"vzero", KRSTW_vzero, {0, 0, 0, 0}},
        {"vfills", KRSTW_vfills, {3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        // Each case gets fresh copies, so one case's writes cannot change the operands of the
        // next.
        Vec out = kOut, a = kA, b = kB, cc = kC, d = kD;
        CFilterOpContext op{};
        op.count = 4;
        op.scalar = kS;
        double* views[] = {out.data(), a.data(), b.data(), cc.data(), d.data()};
        // args and views get the same buffers, so the expectations hold whichever of the two a
        // kernel reads.
        for (int i = 0; i < CFilterOpContext::kArgCount; ++i) {
            op.args[i] = views[i];
            op.views[i] = views[i];
        }
        c.kernel(&op);
        expectSame(out, c.expected, c.name);
    }
}

TEST(KRSTWKernels, ClampLimitsBothSidesAndMapsNaNToTheTop) {
    Vec a = {-10, -2, 0, 2, 10, kKernelNaN}, out(a.size());
    CFilterOpContext op{};
    op.count = int(a.size());
    op.scalar = 2.5;
    op.views[0] = out.data();
    op.views[1] = a.data();
    KRSTW_vclamps(&op);
    EXPECT_EQ(out, (Vec{-2.5, -2, 0, 2, 2.5, 2.5}));
}

TEST(KRSTWKernels, CountBelowOneDoesNothing) {
    // These kernels run with only views set, so args stay null from op{}.
    void (*const kernels[])(CFilterOpContext*) = {KRSTW_vcopy, KRSTW_vacc0, KRSTW_vfill0, KRSTW_vmix2,
                                                 KRSTW_vzero, KRSTW_vfills, KRSTW_vclamps};
    for (int count : {0, -3}) {
        for (auto kernel : kernels) {
            Vec out = kOut, a = kA, c = kC;
            CFilterOpContext op{};
            op.count = count;
            op.scalar = kS;
            op.views[0] = out.data();
            op.views[1] = a.data();
            op.views[2] = a.data();
            op.views[3] = c.data();
            kernel(&op);
            EXPECT_EQ(out, kOut);
        }
    }
}
