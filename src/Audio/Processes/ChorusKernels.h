#pragma once

// The per-sample arithmetic of the chorus engine, shared by its one-channel
// forms (CChorusEngine.cpp) and its two-channel forms (CChorusEnginePair.cpp).
// Every form does these IEEE operations in this order, lane by lane, so all
// of them give the same bits. Internal to the engine.

#include <cstring>

namespace chorusdsp {

constexpr double kMinDelaySamples = 0.0001;
constexpr double kTapGain = 0.54;
// Samples of input written ahead of the reads when there is no feedback.
constexpr int kWriteAheadChunk = 32;

typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));

template <class V>
[[gnu::always_inline]] inline void loadVector(V& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

// Catmull-Rom on b0..b3 at fractions t, for every lane.
template <class V>
[[gnu::always_inline]] inline void catmullRom(V& tap, const V& b0, const V& b1, const V& b2, const V& b3,
                                              const V& t) {
    V cubic = 3.0 * (b1 - b2) + b3 - b0;
    V square = 2.0 * b0 - 5.0 * b1 + 4.0 * b2 - b3;
    tap = b1 + 0.5 * t * (b2 - b0 + t * (square + t * cubic));
}

// The four stages of a smoother, held in registers while it glides.
template <class T>
struct CStages {
    T s0, s1, s2, s3;
};

// One step of the four-stage smoother towards target (the result is stage 3).
template <class T>
[[gnu::always_inline]] inline void smootherStep(CStages<T>& st, const T* k, const T& target) {
    st.s0 = st.s0 + k[0] * (target - st.s0) + k[4] * (target - st.s3);
    st.s1 = st.s1 + k[1] * (st.s0 - st.s1) + k[5] * (st.s0 - st.s3);
    st.s2 = st.s2 + k[2] * (st.s1 - st.s2) + k[6] * (st.s1 - st.s3);
    st.s3 = st.s3 + k[3] * (st.s2 - st.s3);
}

}  // namespace chorusdsp
