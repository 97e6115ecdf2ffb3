#pragma once

// Models of the chorus path, written from the formulas rather than from the
// modules: the chorus of one channel (through the chorus engine, which the
// audio tests check sample for sample against its formulas) and the wet
// low-pass, a first-order low-pass whose coefficient changes glide over
// 15 ms on a raised-cosine weight.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/Processes/CChorusEngine.h"

namespace chorusmodel {

// The chorus of one channel at the data set's default settings (or with the
// depth and delay given, in seconds, in force throughout), after
// leadingZeros silent samples (the start of processing runs one).
inline std::vector<double> chorusReference(double rate, int key, const std::vector<double>& in, int leadingZeros,
                                           double depth = 0.010, double delay = 0.0) {
    std::vector<double> buffer(std::size_t(CChorusEngine::bufferSamplesFor(rate)));
    CChorusEngine engine;
    engine.setValues(1.0, depth, delay, 0.0);
    EXPECT_TRUE(engine.setup(rate, key, buffer.data(), int(buffer.size())));
    double zero = 0.0, sink = 0.0;
    for (int i = 0; i < leadingZeros; ++i) engine.process(&zero, &sink, 1);
    std::vector<double> out(in.size());
    engine.process(in.data(), out.data(), int(in.size()));
    return out;
}

// The wet cut-off in hertz at a normalized value: 20 Hz to 21 kHz on a
// logarithmic scale.
inline double wetCutHz(double normalized) { return 20.0 * std::pow(21000.0 / 20.0, normalized); }

// Above this normalized cut-off the low-pass is out of the path ("Off").
constexpr double kWetCutOffAbove = 0.994;

// The wet low-pass of one channel (6 dB per octave, the slope the data set
// selects). Joining the path sets it up: coefficient at once, memory zero.
// A later cut-off change fades the coefficient over round(0.015 fs) samples
// with the weight 0.5 + 0.5 cos(pi m / n), made by a two-term oscillator; a
// change during a fade waits for its end (the newest one wins).
class LowPassModel {
public:
    explicit LowPassModel(double rate) : mRate(rate), mRamp(int(std::lround(rate * 0.015))) {}

    bool live() const { return mLive; }
    void join(double hz) {
        mLive = true;
        mK = coefficient(hz);
        mY = 0.0;
        mRemaining = 0;
        mPending = false;
    }
    void leave() { mLive = false; }
    void change(double hz) {
        const double k = coefficient(hz);
        if (mRemaining != 0) {
            mPendingK = k;
            mPending = true;
            return;
        }
        startFade(k);
    }
    // The wet path's sample: the input itself while out of the path.
    double step(double x) {
        if (!mLive) return x;
        if (mRemaining == 0) {
            mY += mK * (x - mY);
            return mY;
        }
        const double blended = (0.5 + mC) * mK + (0.5 - mC) * mTarget;
        mY += blended * (x - mY);
        const double next = mMultiplier * mC - mPreviousC;
        mPreviousC = mC;
        mC = next;
        if (--mRemaining == 0) {
            mK = mTarget;
            if (mPending) {
                mPending = false;
                startFade(mPendingK);
            }
        }
        return mY;
    }

private:
    // k = c - 1 + sqrt((2 - c)^2 - 1), c = cos(2 pi f / fs): 3 dB down at f.
    double coefficient(double hz) const {
        const double c = std::cos(2.0 * 3.141592653589793 * hz / mRate);
        return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
    }
    void startFade(double k) {
        const double x = 3.141592653589793 / double(mRamp);
        mTarget = k;
        mC = 0.5;
        mPreviousC = 0.5 * std::cos(x);
        mMultiplier = 2.0 * std::cos(x);
        mRemaining = mRamp;
    }

    double mRate;
    int mRamp;
    bool mLive = false;
    double mK = 0.0, mY = 0.0;
    double mTarget = 0.0, mC = 0.0, mPreviousC = 0.0, mMultiplier = 0.0;
    int mRemaining = 0;
    bool mPending = false;
    double mPendingK = 0.0;
};

}  // namespace chorusmodel
