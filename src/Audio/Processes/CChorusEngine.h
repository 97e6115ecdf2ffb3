#pragma once

#include <cstdint>

// The per-channel signal engine of the chorus.
//
// The input, plus a signed amount of the previous output, goes into a 65 ms
// delay line (stored twice, so that a four-sample read never wraps) and is
// read back through four taps whose delays are swept by four sine LFOs at the
// rate ratios 1, 0.74915, 0.5 and 0.37458. The taps are Catmull-Rom
// interpolated, summed and scaled by 0.54, and a 10 Hz DC tracker is
// subtracted; the result is the output and the feedback source. Delay and
// depth changes glide over 50 ms through a four-stage smoothing filter.
//
// The engine does not allocate: the caller hands it a buffer of at least
// bufferSamplesFor(sample rate) samples at set-up and keeps it alive. The
// per-block call (process) takes no lock and calls no maths function; sin,
// cos, exp, sqrt and fmod run only at set-up, reset and parameter changes.
//
// Parameter values come from stored data (host chunks, preset files) and are
// kept inside their ranges: depth and delay 0 to 0.03 s, feedback -1 to 1,
// freq 0.1 to 10; a value that is not a number takes the default. Values
// inside the ranges are used unchanged.
class CChorusEngine {
public:
    static constexpr int kTapCount = 4;

    // Parameter ranges and defaults (stored units: Hz, seconds, fraction).
    static constexpr double kFreqMin = 0.1;
    static constexpr double kFreqMax = 10.0;
    static constexpr double kFreqDefault = 1.0;
    static constexpr double kDepthMax = 0.03;
    static constexpr double kDepthDefault = 0.01;
    static constexpr double kDelayMax = 0.03;
    static constexpr double kDelayDefault = 0.0;
    static constexpr double kFeedbackDefault = 0.0;

    // Lowest sample rate whose delay line holds the full delay and depth range.
    static constexpr double kMinSampleRate = 1000.0;

    // One-pole smoothing/tracking coefficient for a corner frequency (Hz).
    static double onePoleCoefficient(double freq, double sampleRate);
    // Signed gain applied to the previous output for a feedback fraction:
    // 0 below 1 %, otherwise sign x 8^|b| / 20.
    static double feedbackGain(double fraction);
    // Delay-line length in samples: 65 ms, rounded half away from zero.
    static int lineLengthFor(double sampleRate);
    // Samples the caller's buffer must hold: the line and its mirror and,
    // for the stereo-pair form, three lines of the interpolation terms (each
    // the line's length and a few samples), with room to align them.
    static std::int64_t bufferSamplesFor(double sampleRate) {
        return 5 * std::int64_t(lineLengthFor(sampleRate)) + 32;
    }

    CChorusEngine();

    // Store values without reacting to them (before a set-up).
    void setValues(double freq, double depth, double delay, double feedback);

    // Initial update: size the line for the sample rate, compute the
    // coefficients from the stored values and reset the state. Returns false,
    // leaving the engine silent, when the sample rate is below kMinSampleRate
    // or not a number, or when the buffer is missing or too small.
    bool setup(double sampleRate, int channelKey, double* buffer, int bufferSamples);

    // Clear the line, the oscillators, the smoothers and the DC tracker.
    void reset();

    // Parameter changes after the set-up: the frequency keeps the oscillator
    // phases; depth and delay glide; feedback takes effect at once. Before a
    // set-up these only store the value.
    // A frequency change may name a peer engine (another channel of the same
    // chorus, which gets the same frequency): where the peer's oscillator
    // increment has the very bits of this engine's new one, its recurrence
    // coefficient 2 cos(w) is taken over instead of computed again.
    void setFreq(double freq, const CChorusEngine* peer = nullptr);
    void setDepth(double seconds);
    void setDelay(double seconds);
    // A feedback change may likewise name a peer: a peer whose gain was made
    // from the very same fraction hands its gain over.
    void setFeedback(double fraction, const CChorusEngine* peer = nullptr);
    // Ends the depth and delay glides on their targets (as a reset leaves
    // them), keeping the line and the oscillators.
    void endGlides();

    // Produce count output samples from count input samples; out may equal in.
    // An input sample that is not a finite number counts as 0. A silent
    // engine (no successful set-up) writes zeros.
    void process(const double* in, double* out, int count);

    bool isReady() const { return m_buffer != nullptr; }
    int lineLength() const { return m_lineLength; }
    int channelKey() const { return m_channelKey; }
    double sampleRate() const { return m_sampleRate; }
    double freq() const { return m_freq; }
    double depth() const { return m_depth; }
    double delay() const { return m_delay; }
    double feedback() const { return m_feedback; }
    double feedbackGainValue() const { return m_feedbackGain; }
    // Current smoothed depth and delay in samples, and the glide samples left.
    double depthSamples() const { return m_depthSmoother.value; }
    double depthTarget() const { return m_depthSmoother.target; }
    int depthSamplesLeft() const { return m_depthSmoother.samplesLeft; }
    double delaySamples() const { return m_delaySmoother.value; }
    int delaySamplesLeft() const { return m_delaySmoother.samplesLeft; }
    // The value oscillator k (0..3) gives the next sample, and its increment.
    double lfoNext(int k) const { return m_lfoNext[k]; }
    double lfoIncrement(int k) const { return m_lfoIncrement[k]; }
    double dcLevel() const { return m_dcLevel; }

    // A stereo pair: a on inA into outA and b on inB into outB, count
    // samples, with exactly the bits of a.process(inA, outA, count) and
    // b.process(inB, outB, count). When both engines use the AVX2 form and
    // run in step (see inStep), the two channels run side by side in the
    // lanes of the same vector registers; otherwise one after the other.
    // outA may equal inA and outB inB; the blocks are otherwise apart.
    static void processPair(CChorusEngine& a, CChorusEngine& b, const double* inA, const double* inB, double* outA,
                            double* outB, int count);
    // Whether processPair runs a and b side by side: both set up, both using
    // a vector form, lines of one length written at the same place (which
    // engines set up and reset together always are).
    static bool inStep(const CChorusEngine& a, const CChorusEngine& b);

    // Whether process runs the AVX2 form of the taps (chosen when the engine
    // is made, if the processor has AVX2). Both forms give the same bits;
    // tests and benchmarks may pick the portable one.
    static bool hasAvx2();
    bool usesAvx2() const { return m_avx2; }
    void setUseAvx2(bool use) {
        m_avx2 = use && hasAvx2();
        refreshPairFlags();
    }
    // Whether processPair, when both engines allow it, runs the AVX-512
    // form of the side-by-side passes with feedback or while gliding
    // (chosen when the engine is made, if the processor has AVX-512 F, VL,
    // DQ and BW); same bits.
    static bool hasAvx512();
    bool usesAvx512() const { return m_avx512; }
    void setUseAvx512(bool use) {
        m_avx512 = use && hasAvx512();
        refreshPairFlags();
    }

private:
    struct CPairRunner;
    friend struct CPairRunner;
    struct CSmoother {
        double value;       // samples
        double target;      // samples (depth only; the delay target follows the stored delay)
        double glideTime;   // seconds
        int glideSamples;   // the glide time in samples, rounded
        double k[7];
        double s[4];
        int samplesLeft;
    };

    // What processPair asks of both engines at every call, in one byte:
    // set up with the AVX2 form, the AVX-512 form allowed, the input may be
    // written ahead, feedback gain not 0. Made again wherever one of these
    // changes.
    static constexpr std::uint8_t kPairReady = 1, kPairWide = 2, kPairWriteAhead = 4, kPairFeeds = 8;
    void refreshPairFlags() {
        const auto flags = std::uint8_t((m_buffer && m_avx2 ? kPairReady : 0) | (m_avx512 ? kPairWide : 0) |
                                        (m_writeAhead ? kPairWriteAhead : 0) |
                                        (m_feedbackGain != 0.0 ? kPairFeeds : 0));
        // A set-up that keeps the flags resets the engine, which clears the
        // pair's form too.
        if (flags != m_pairFlags) m_pairWith = nullptr;
        m_pairFlags = flags;
    }
    bool setUpLine(double sampleRate, int channelKey, double* buffer, int bufferSamples);
    static void startGlide(CSmoother& sm);
    void setupSmoother(CSmoother& sm);
    void setIncrements();
    void refreshRunLeft();
    // One run of n samples in which no index wraps; the glide form steps the
    // smoothers, the steady one holds delay and depth.
    void runSegment(const double* in, double* out, int n, bool feedback, bool glide);
    void runSegmentAvx2(const double* in, double* out, int n, bool feedback, bool glide);
    // Computes the terms lines from the line (after the one-channel form
    // has written it).
    void rebuildTerms();
    // Counts n samples written without their terms; past what can be made
    // up later, the terms lines are rebuilt before the next chunked run.
    void addPendingTerms(int n) {
        const int pending = m_termsPending + n;
        m_termsPending = m_termsPending >= 0 && pending <= m_lineLength - 4 ? pending : kTermsStale;
    }
    template <class Taps, bool kFeedback, bool kGlide, bool kWriteAhead>
    void runKernel(const double* in, double* out, int n);

    // Parameters as stored.
    double m_freq;
    double m_depth;
    double m_delay;
    double m_feedback;

    double m_sampleRate;
    double* m_buffer;           // 2L samples, the second half mirrors the first
    double* m_terms;            // per line position p the cubic and square terms and b2 - b0 of
                                // the window at p, in three lines of m_termsStride samples
                                // after the line; positions L..L+3 repeat 0..3
    int m_termsStride;
    // Samples the short pair form wrote without their terms: the line
    // positions from m_writeIndex + 1 up. The terms of a position depend
    // on it and the three older ones, which stay as they were while fewer
    // than L - 3 samples are pending; the chunked form makes them first.
    // kTermsStale: the terms lines do not match the line at all (after the
    // one-channel form) and are rebuilt. 0: they match.
    static constexpr int kTermsStale = -1;
    int m_termsPending;
    int m_lineLength;           // L
    int m_channelKey;
    int m_writeIndex;           // counts down, wraps from 0 to L - 1
    int m_tapBase[kTapCount];   // count down with the write index
    // Samples that run before the write index or a tap base wraps: the
    // lowest of them plus 1, made where they are set. The pair's chunked
    // runs count it down; 0 (after a wrap, or the pair's short form): made
    // again before the next chunked run.
    int m_runLeft;

    // The oscillators: next and previous value, recurrence coefficient
    // 2 cos(w), increment w and phase reference. All four advance together,
    // so one count of samples since the phase reference serves them all.
    double m_lfoNext[kTapCount];
    double m_lfoPrev[kTapCount];
    double m_lfoCoef[kTapCount];
    double m_lfoIncrement[kTapCount];
    double m_lfoPhaseRef[kTapCount];
    double m_lfoAmplitude;
    std::uint64_t m_lfoSamples;

    double m_dcLevel;
    double m_dcCoef;
    double m_prevOut;
    double m_feedbackGain;
    double m_feedbackGainFraction;  // the fraction m_feedbackGain was made from
    CSmoother m_depthSmoother;
    CSmoother m_delaySmoother;
    bool m_avx2;
    bool m_avx512;
    bool m_writeAhead;  // the line is long enough to write input ahead of the reads
    std::uint8_t m_pairFlags;  // see refreshPairFlags
    // The form the last pair run chose (kPairFeeds, kPairWide and
    // kPairWriteAhead of the pair), and the engine it ran with in step. Both
    // engines name each other while it holds; anything that changes the
    // flags or the step of one (a set-up, a setter of a flag, a reset, a
    // one-channel run) clears its m_pairWith, and the next pair run chooses
    // again.
    std::uint8_t m_pairForm;
    const CChorusEngine* m_pairWith;
};
