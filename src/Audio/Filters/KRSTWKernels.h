#pragma once

struct CFilterOpContext;

// Vector kernels of the filter op library, with the op calling convention:
// count samples, scalar s, views out = 0, a = 1, b = 2, c = 3, d = 4. Every
// kernel does nothing for a count below 1. a[0], c[0] and c[1] are single
// values read from the start of their block.
void KRSTW_vcopy(CFilterOpContext* op);       // out = a
void KRSTW_vadds(CFilterOpContext* op);       // out = a + s
void KRSTW_vacc0(CFilterOpContext* op);       // out = out + a[0]
void KRSTW_vadd2(CFilterOpContext* op);       // out = a + b
void KRSTW_vacc(CFilterOpContext* op);        // out = out + a
void KRSTW_vadd3(CFilterOpContext* op);       // out = a + b + c
void KRSTW_vadd4(CFilterOpContext* op);       // out = a + b + c + d
void KRSTW_vmulsadd(CFilterOpContext* op);    // out = a * s + b
void KRSTW_vaccmuls(CFilterOpContext* op);    // out = out + a * s
void KRSTW_vsub(CFilterOpContext* op);        // out = a - b
void KRSTW_vmax2(CFilterOpContext* op);       // out = max(a, b)
void KRSTW_vfill0(CFilterOpContext* op);      // out = a[0]
void KRSTW_vmax3(CFilterOpContext* op);       // out = max(a, b, c)
void KRSTW_vmax4(CFilterOpContext* op);       // out = max(a, b, c, d)
void KRSTW_vmin2(CFilterOpContext* op);       // out = min(a, b)
void KRSTW_vmin3(CFilterOpContext* op);       // out = min(a, b, c)
void KRSTW_vmin4(CFilterOpContext* op);       // out = min(a, b, c, d)
void KRSTW_vlerps(CFilterOpContext* op);      // out = b + (a - b) * s
void KRSTW_vmix2(CFilterOpContext* op);       // out = a * c[0] + b * c[1]
void KRSTW_vlerp(CFilterOpContext* op);       // out = b + (a - b) * c
void KRSTW_vlerpmuls(CFilterOpContext* op);   // out = (b + (a - b) * c) * s
void KRSTW_vsqrt(CFilterOpContext* op);       // out = sqrt(a)
void KRSTW_vaccmax(CFilterOpContext* op);     // out = max(out, a)
void KRSTW_vclamps(CFilterOpContext* op);     // out = a limited to -s..s; s for NaN
void KRSTW_vadd2muls(CFilterOpContext* op);   // out = (a + b) * s
void KRSTW_vadd3muls(CFilterOpContext* op);   // out = (a + b + c) * s
void KRSTW_vmuls(CFilterOpContext* op);       // out = a * s
void KRSTW_vscale(CFilterOpContext* op);      // out = out * s
void KRSTW_vmul(CFilterOpContext* op);        // out = a * b
void KRSTW_vaccmul(CFilterOpContext* op);     // out = out * a
void KRSTW_vaccmuladd(CFilterOpContext* op);  // out = out + a * b
void KRSTW_vdiv(CFilterOpContext* op);        // out = a / b
void KRSTW_vabs(CFilterOpContext* op);        // out = abs(a)
void KRSTW_vzero(CFilterOpContext* op);       // out = 0
void KRSTW_vfills(CFilterOpContext* op);      // out = s
