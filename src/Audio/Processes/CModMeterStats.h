#pragma once

#include <cstdint>

// The measuring state of a meter module: one-pole smoothed powers, a held
// extreme over a sliding window of chunks, and for loudness a two-stage
// weighting filter feeding a running window sum. The module owns the memory
// of the history and the window (pool blocks) and hands their data in.
//
// Readings are linear: level is the square root of a power (or of a power
// ratio), peak the held extreme in the same unit; both optionally inverted.
class CModMeterStats {
public:
    // The per-sample routine in use.
    enum Routine : std::uint8_t { kRoutineLevel = 0, kRoutineLoudness, kRoutineCompression, kRoutineDifference };

    // Direct form II biquad: v = x + c1 z1 + c2 z2; y = b0 v + b1 z1 + b2 z2.
    struct Stage {
        double b0, b1, b2, c1, c2;
        double z1, z2;
        double run(double x) {
            const double v = x + c1 * z1 + c2 * z2;
            const double y = b0 * v + b1 * z1 + b2 * z2;
            z2 = z1;
            z1 = v;
            return y;
        }
    };

    // Chunks of the hold window are 25 ms long.
    static constexpr double kChunkSeconds = 0.025;
    // Times below this mean no smoothing (coefficient 1).
    static constexpr double kMinTime = 0.0001;
    // Scale of the loudness level (-0.654522 dB).
    static constexpr double kLoudnessScale = 0.927414538975768;
    // Added to both powers of a difference so that silence gives a ratio of 1.
    static constexpr double kDiffFloor = 1e-15;

    // The one-pole coefficient whose cut-off is 1 / (1.362 t) Hz; with
    // allowBypass a time below kMinTime gives 1.0.
    static double coefficient(double t, double sampleRate, bool allowBypass);
    // The loudness weighting stages for a sample rate (state values 0).
    static Stage highPassStage(double sampleRate);
    static Stage shelfStage(double sampleRate);

    // Initial value, coefficients, routine; in loudness the weighting stages
    // and the window of windowSize (>= 1) entries. The history (holdCount
    // entries) is kept for restart.
    void setup(double* historyData, double* windowData, std::int32_t windowSize, double sampleRate);
    // Every statistic back to the initial value, the history filled with it;
    // in loudness the filter states, the window position and the sums.
    void restart();

    // The selected routine over count samples of the input x and the
    // reference r (r is read by the difference routine only). A sample that
    // is not a finite number counts as 0.
    void run(const double* x, const double* r, std::int32_t count);
    // The level and the peak reading.
    void getReadings(double* level, double* peak) const;

    // Closes a chunk with extreme v into the sliding maximum / minimum.
    void closeChunkMax(double v);
    void closeChunkMin(double v);

    // ---- Fields ----
    std::uint8_t isDiff, isCompression, isInverted;
    double gain;
    double peakGain;
    std::int32_t holdCount;     // N, chunks in the hold window (>= 1)
    std::int32_t chunkLength;   // samples per chunk
    double timeA, timeB, timeC;  // integration, release, bias averaging (s)
    std::uint8_t useBias, useLoudness;
    Routine routine;
    double initialValue;
    double coefA, coefB, coefC;
    double power1;       // smoothed input power; loudness: the window sum
    double power2;       // smoothed reference power
    double reading;
    double biasAverage;
    double heldExtreme;
    double chunkExtreme;
    std::int32_t chunkRemaining;
    double* history;
    double windowExtreme;
    std::int32_t holdAge;
    std::int32_t writeIndex;
    std::int32_t historyLength;
    std::int32_t lastIndex;
    Stage highPass;
    Stage shelf;
    double* window;
    std::int32_t windowLength;  // W
    std::int32_t windowIndex;
    std::int32_t fillCountdown;
    std::int32_t resumCountdown;
    double exactSum;

private:
    // One sample of a chunk: the reading rd joins the chunk's extreme ce;
    // at the chunk's end ce closes into the sliding extreme and the next
    // chunk starts from rd.
    void stepChunkMax(double rd, double& ce) {
        if (rd > ce) ce = rd;
        if (--chunkRemaining == 0) {
            closeChunkMax(ce);
            ce = rd;
            chunkRemaining = chunkLength;
        }
    }
    void stepChunkMin(double rd, double& ce) {
        if (rd < ce) ce = rd;
        if (--chunkRemaining == 0) {
            closeChunkMin(ce);
            ce = rd;
            chunkRemaining = chunkLength;
        }
    }

    void runLevel(const double* x, std::int32_t count);
    void runLoudness(const double* x, std::int32_t count);
    void runCompression(const double* x, std::int32_t count);
    void runDifference(const double* x, const double* r, std::int32_t count);
};
