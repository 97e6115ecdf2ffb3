/*
 * Element-wise vector kernels in the op-table form. Each kernel reads the count, scalar and up to
 * five views from the op context, writes views[0], and returns at once when the count is below 1.
 * The acc forms read and update out in place. The 0 forms broadcast the first value of a. vmix2
 * takes its two weights from c[0] and c[1]. Index i of the output depends only on index i of each
 * input block, or on values read before the loop, so an output that is the same block as an input
 * gives the same result.
 */
#include "Audio/Filters/KRSTWKernels.h"

#include <cmath>

#include "Audio/Filters/CFilterOpContext.h"

namespace {

// On equal or unordered operands the first argument wins: max2(1, NaN) is 1 and max2(NaN, 1) is
// NaN, so the operand order in vmax2 to vmax4 and vaccmax decides whether a NaN survives;
// max2(-0.0, 0.0) is -0.0.
inline double max2(double x, double y) { return x < y ? y : x; }
// Same rule as max2: min2(1, NaN) is 1, min2(NaN, 1) is NaN, and on equal values the first operand
// is returned.
inline double min2(double x, double y) { return y < x ? y : x; }

}  // namespace

// Each kernel binds the views it uses and runs one loop over the samples;
// a count below 1 runs no iteration.
#define KRSTW_KERNEL(name, body)                                        \
    void name(CFilterOpContext* op) {                                   \
        const int n = op->count;                                        \
        const double s = op->scalar;                                    \
        double* const out = op->views[0];                               \
        const double* const a = op->views[1];                           \
        const double* const b = op->views[2];                           \
        const double* const c = op->views[3];                           \
        const double* const d = op->views[4];                           \
        (void)s; (void)a; (void)b; (void)c; (void)d;                    \
        if (n < 1) return;                                              \
        body                                                            \
    }

KRSTW_KERNEL(KRSTW_vcopy, for (int i = 0; i < n; ++i) out[i] = a[i];)
KRSTW_KERNEL(KRSTW_vadds, for (int i = 0; i < n; ++i) out[i] = a[i] + s;)
KRSTW_KERNEL(KRSTW_vacc0, const double v = a[0]; for (int i = 0; i < n; ++i) out[i] = out[i] + v;)
KRSTW_KERNEL(KRSTW_vadd2, for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];)
KRSTW_KERNEL(KRSTW_vacc, for (int i = 0; i < n; ++i) out[i] = out[i] + a[i];)
KRSTW_KERNEL(KRSTW_vadd3, for (int i = 0; i < n; ++i) out[i] = a[i] + b[i] + c[i];)
KRSTW_KERNEL(KRSTW_vadd4, for (int i = 0; i < n; ++i) out[i] = a[i] + b[i] + c[i] + d[i];)
KRSTW_KERNEL(KRSTW_vmulsadd, for (int i = 0; i < n; ++i) out[i] = a[i] * s + b[i];)
KRSTW_KERNEL(KRSTW_vaccmuls, for (int i = 0; i < n; ++i) out[i] = out[i] + a[i] * s;)
KRSTW_KERNEL(KRSTW_vsub, for (int i = 0; i < n; ++i) out[i] = a[i] - b[i];)
KRSTW_KERNEL(KRSTW_vmax2, for (int i = 0; i < n; ++i) out[i] = max2(a[i], b[i]);)
KRSTW_KERNEL(KRSTW_vfill0, const double v = a[0]; for (int i = 0; i < n; ++i) out[i] = v;)
KRSTW_KERNEL(KRSTW_vmax3, for (int i = 0; i < n; ++i) out[i] = max2(max2(a[i], b[i]), c[i]);)
KRSTW_KERNEL(KRSTW_vmax4,
             for (int i = 0; i < n; ++i) out[i] = max2(max2(a[i], b[i]), max2(c[i], d[i]));)
KRSTW_KERNEL(KRSTW_vmin2, for (int i = 0; i < n; ++i) out[i] = min2(a[i], b[i]);)
KRSTW_KERNEL(KRSTW_vmin3, for (int i = 0; i < n; ++i) out[i] = min2(min2(a[i], b[i]), c[i]);)
KRSTW_KERNEL(KRSTW_vmin4,
             for (int i = 0; i < n; ++i) out[i] = min2(min2(a[i], b[i]), min2(c[i], d[i]));)
KRSTW_KERNEL(KRSTW_vlerps, for (int i = 0; i < n; ++i) out[i] = b[i] + (a[i] - b[i]) * s;)
KRSTW_KERNEL(KRSTW_vmix2, const double c0 = c[0]; const double c1 = c[1];
             for (int i = 0; i < n; ++i) out[i] = a[i] * c0 + b[i] * c1;)
KRSTW_KERNEL(KRSTW_vlerp, for (int i = 0; i < n; ++i) out[i] = b[i] + (a[i] - b[i]) * c[i];)
KRSTW_KERNEL(KRSTW_vlerpmuls,
             for (int i = 0; i < n; ++i) out[i] = (b[i] + (a[i] - b[i]) * c[i]) * s;)
KRSTW_KERNEL(KRSTW_vsqrt, for (int i = 0; i < n; ++i) out[i] = std::sqrt(a[i]);)
KRSTW_KERNEL(KRSTW_vaccmax, for (int i = 0; i < n; ++i) out[i] = max2(out[i], a[i]);)
KRSTW_KERNEL(KRSTW_vclamps, for (int i = 0; i < n; ++i) {
    // v != v holds only for NaN, so a NaN sample is replaced by the upper bound s rather than
    // passed on.
    const double v = a[i];
    // Bounds each sample to [-s, s]; with s = 1, 2.5 becomes 1, -3 becomes -1, 0.4 stays 0.4 and
    // NaN becomes 1.
    out[i] = (v > s || v != v) ? s : (v < -s ? -s : v);
})
KRSTW_KERNEL(KRSTW_vadd2muls, for (int i = 0; i < n; ++i) out[i] = (a[i] + b[i]) * s;)
KRSTW_KERNEL(KRSTW_vadd3muls, for (int i = 0; i < n; ++i) out[i] = (a[i] + b[i] + c[i]) * s;)
KRSTW_KERNEL(KRSTW_vmuls, for (int i = 0; i < n; ++i) out[i] = a[i] * s;)
KRSTW_KERNEL(KRSTW_vscale, for (int i = 0; i < n; ++i) out[i] = out[i] * s;)
KRSTW_KERNEL(KRSTW_vmul, for (int i = 0; i < n; ++i) out[i] = a[i] * b[i];)
KRSTW_KERNEL(KRSTW_vaccmul, for (int i = 0; i < n; ++i) out[i] = out[i] * a[i];)
KRSTW_KERNEL(KRSTW_vaccmuladd, for (int i = 0; i < n; ++i) out[i] = out[i] + a[i] * b[i];)
KRSTW_KERNEL(KRSTW_vdiv, for (int i = 0; i < n; ++i) out[i] = a[i] / b[i];)
KRSTW_KERNEL(KRSTW_vabs, for (int i = 0; i < n; ++i) out[i] = std::fabs(a[i]);)
KRSTW_KERNEL(KRSTW_vzero, for (int i = 0; i < n; ++i) out[i] = 0.0;)
KRSTW_KERNEL(KRSTW_vfills, for (int i = 0; i < n; ++i) out[i] = s;)

#undef KRSTW_KERNEL
