#pragma once

#include <cstdint>

struct CFilterOpContext;

// State block of the first-order filters (one-pole low-pass y += k * (x - y)
// and the high-passes derived from it). A coefficient update after set-up is
// not applied at once: the coefficient in use glides to the new one over the
// ramp length (15 ms) along a raised cosine, produced by a two-term recursive
// oscillator c(m+1) = multiplier * c(m) - c(m-1) starting at c(0) = 0.5. An
// update that arrives during a glide waits as the pending pair and starts the
// next glide when the running one ends; a newer update replaces it.
struct CFirstOrderFilterState {
    static constexpr std::int32_t kStateBytes = 128;  // block size the kinds register
    static constexpr double kRampSeconds = 0.015;

    double k;           // smoothing coefficient in use
    double g;           // output gain in use (high-pass with gain only)
    double y;           // low-pass memory: the last low-pass output
    double targetK;     // where the running glide goes
    double targetG;
    double c;           // oscillator: current value
    double prevC;       // oscillator: previous value
    double amplitude;   // oscillator constants of the current glide; only the
    double multiplier;  // multiplier is read
    double step;
    double startPhase;
    double zero;
    std::int32_t remaining;  // samples left in the running glide (0 = none)
    double pendingK;         // newest update received during a glide
    double pendingG;
    std::uint8_t pending;
    std::int32_t rampLength;  // glide length in samples, fixed at set-up

    // 15 ms in samples, rounded half away from zero (662 at 44100 Hz, 720 at
    // 48000 Hz); at least 1 so that an update always completes.
    static std::int32_t rampLengthFor(double sampleRate);

    // params = [b0, b1, a1]: k = a1 + 1, g = b1 / a1. Set-up applies them at
    // once, clears the memory and drops any glide or pending update.
    void setUp(const double* params, double sampleRate);
    // Starts a glide to the new pair, or queues it while a glide runs.
    void update(const double* params);

    // Block processing; count <= 0 leaves the state unchanged. out may be in.
    // An input sample that is not a finite number counts as 0.
    void processLowPass(double* out, const double* in, std::int32_t count);
    void processHighPass(double* out, const double* in, std::int32_t count);
    void processHighPassGain(double* out, const double* in, std::int32_t count);

    // Whether a and b go through any block alike: every field that block
    // processing reads, except the memory y, holds the same bits (two
    // channels given the same updates at the same times always do).
    static bool inStep(const CFirstOrderFilterState& a, const CFirstOrderFilterState& b);
    // The low-pass of two states in step, side by side in the two lanes of
    // one vector: exactly the bits of a.processLowPass(outA, inA, count)
    // and b.processLowPass(outB, inB, count), with the coefficient glide
    // worked out once for both. outA may be inA and outB inB.
    static void processLowPassPair(CFirstOrderFilterState& a, CFirstOrderFilterState& b, double* outA,
                                   const double* inA, double* outB, const double* inB, std::int32_t count);

private:
    template <bool kChecked>
    static void runLowPassPair(CFirstOrderFilterState& a, CFirstOrderFilterState& b, double* outA,
                               const double* inA, double* outB, const double* inB, std::int32_t count);
    template <int kMode>
    void process(double* out, const double* in, std::int32_t count);
    // process for an input that is known to be finite throughout
    // (kChecked false) or that may hold samples to be read as 0.
    template <int kMode, bool kChecked>
    void runBlock(double* out, const double* in, std::int32_t count);
    void startGlide(double newK, double newG);
};

static_assert(sizeof(CFirstOrderFilterState) <= CFirstOrderFilterState::kStateBytes,
              "the first-order state must fit the registered state size");

// The first-order ops of the op table. Set-up and update take (state,
// parameters) and the sample rate as scalar; the block ops take (output,
// state, input) and the sample count.
void KRSTW_fltlphp1i(CFilterOpContext* op);
void KRSTW_fltlphp1u(CFilterOpContext* op);
void KRSTW_fltlp1(CFilterOpContext* op);
void KRSTW_flthp1(CFilterOpContext* op);
void KRSTW_flthp1g(CFilterOpContext* op);
